/*
 * Turns the packed bit records of an SWF shape into a list of objects and back, and also copies,
 * compares, prices and stores them as XML. The reader appends objects until it meets the end
 * record, swapping the index widths in mid-list when a record brings new styles; on the way out
 * each record writes itself. Widths and edge forms met in the input are kept beside the values,
 * because several encodings give the same drawing and the original bytes should come back. A style
 * change needs its FillBits and LineBits set before it is written, since reading does not fill
 * them. Memory is charged to the current work budget when lists are read or copied.
 */
#include "swf/shape_records.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/work_budget.h"
#include "swf/shape_tags.h"
#include "swf/xml_form.h"

namespace {

// The cast is valid because RecordKind stands for the concrete class, as CreateShapeRecord pairs
// them, so the kinds must be compared first. The target serves for its kind alone.
template <class T>
const T& RecordAs(const TSWFShapeRecord& source, const TSWFShapeRecord& target) {
    if (source.RecordKind != target.RecordKind)
        throw EConvertError(FormatStr("Cannot copy a shape record of kind %d into one of kind %d", source.RecordKind,
                                      target.RecordKind));
    return static_cast<const T&>(source);
}

// The width of a signed field holding v: the bits of |v| and a sign bit.
uint8_t SignedWidth(int32_t v) { return static_cast<uint8_t>(GetSignedBitsCount(v, 1)); }

// The width an edge is written with: what its deltas need, at least 2, and
// at least the width it was read with.
uint8_t EdgeWidth(int32_t largest, uint8_t asRead, const char* what) {
    // A delta of 100 needs 7 bits and a sign, so 8; a delta of 0 or 1 is raised to the minimum of
    // 2 below.
    uint8_t bits = SignedWidth(largest);
    // The record stores the width less 2 in four bits, so the widest edge is 15 + 2 = 17 bits.
    if (bits > 17)
        throw EWriteError(FormatStr("A %s delta of %d twips cannot be written: edges hold at most %d", what, largest,
                                    kMaxEdgeDelta));
    // A width of 0 marks an edge that was not read and leaves the choice to the deltas. Capping
    // the read width at 17 keeps the stored value within its four bits. A delta of 5 needs 4 bits,
    // but is written with 9 if it was read with 9.
    return std::max<uint8_t>({bits, 2, std::min<uint8_t>(asRead, 17)});
}

// An index too large for its field would lose its high bits and select another style, so it is
// refused: in 3 bits 7 is written and 8 raises EWriteError. From 16 bits on, every index fits.
void WriteIndex(TBitsEngine& be, uint16_t index, uint8_t bits, const char* what) {
    // A width of 0 writes nothing, which reads back as index 0.
    if (bits < 16 && index >= (1u << bits))
        throw EWriteError(FormatStr("The %s index %u does not fit in %u bits", what, index, bits));
    be.WriteBits(index, bits);
}

// An edge's width as read, when wider than its deltas need (or, always, for
// a curve of zero deltas, which is written only when it was read).
void SaveEdgeBits(TXmlNode element, uint8_t bits, int32_t largest, bool always) {
    // With a delta of 100 a width of 8 is left out, because the writer arrives at it alone, while
    // a width of 10 is stored. A width of 0 was not read from a file and has nothing to keep.
    if (bits > 0 && (always || bits > std::max<uint8_t>(SignedWidth(largest), 2)))
        element.SetAttr("Bits", static_cast<int>(bits));
}

// Without the attribute the result is 0, which makes the writer take the width the deltas need.
// Clamping comes before the narrowing to a byte, so 300 becomes 17 and not 44.
uint8_t LoadEdgeBits(const TXmlNode& element) {
    return static_cast<uint8_t>(std::clamp<int64_t>(element.AttrIntDef("Bits", 0), 0, 17));
}

// The range is checked on the 64-bit value, because narrowing first would turn 65536 into index 0
// unnoticed.
uint16_t IndexAttr(const TXmlNode& node, const std::string& name) {
    int64_t value = node.AttrInt(name);
    if (value < 0 || value > 0xFFFF) throw EConvertError(FormatStr("%s=%lld is not a style index", name.c_str(),
                                                                    static_cast<long long>(value)));
    return static_cast<uint16_t>(value);
}

}  // namespace

// The casts by RecordKind throughout this code rely on this pairing of kind and class. A new kind
// needs its case here and in the memory, comparison and XML code too, whose defaults pass over
// unknown kinds in silence.
std::unique_ptr<TSWFShapeRecord> CreateShapeRecord(uint8_t kind) {
    switch (kind) {
        case kShapeRecordEnd: return std::make_unique<TSWFEndShapeRecord>();
        case kShapeRecordStyleChange: return std::make_unique<TSWFStyleChangeRecord>();
        case kShapeRecordStraightEdge: return std::make_unique<TSWFStraightEdgeRecord>();
        case kShapeRecordCurvedEdge: return std::make_unique<TSWFCurvedEdgeRecord>();
        default: throw EConvertError(FormatStr("%d is not a shape record kind", kind));
    }
}

// ---------------------------------------------------------------- end

void TSWFEndShapeRecord::WriteToStream(TBitsEngine& be) { be.WriteBits(0, 6); }

// ---------------------------------------------------------------- straight edge

void TSWFStraightEdgeRecord::CopyFrom(const TSWFShapeRecord& source) {
    const auto& other = RecordAs<TSWFStraightEdgeRecord>(source, *this);
    DeltaX = other.DeltaX;
    DeltaY = other.DeltaY;
    // The read width and form travel with the deltas, since without them a copy could be written
    // with other bytes than its source.
    Bits = other.Bits;
    Form = other.Form;
}

// An edge along one axis stores a single delta. For (0, 20) the width is 6, so the record is 2
// type bits, 4 width bits, the two flags 0 and 1, and 6 bits of delta: 14 bits, against 19 in the
// general form.
void TSWFStraightEdgeRecord::WriteToStream(TBitsEngine& be) {
    uint8_t bits = EdgeWidth(MaxAbs2(DeltaX, DeltaY), Bits, "straight edge");
    be.WriteBits(0x3, 2);
    // EdgeWidth returns at least 2, so this unsigned subtraction cannot wrap.
    be.WriteBits(bits - 2u, 4);
    // An edge read in the general form stays general even when one of its deltas is 0, where the
    // short form would do.
    if ((DeltaX != 0 && DeltaY != 0) || Form == kEdgeFormGeneral) {
        be.WriteBit(true);
        be.WriteSBits(DeltaX, bits);
        be.WriteSBits(DeltaY, bits);
    } else {
        // With both deltas 0 the axis cannot be told from the values: such an edge is written as
        // vertical unless Form says it was read as horizontal. The reader therefore marks the
        // horizontal case and leaves the vertical one unmarked.
        bool vertical = DeltaX == 0 && (DeltaY != 0 || Form != kEdgeFormHorizontal);
        be.WriteBit(false);
        be.WriteBit(vertical);
        be.WriteSBits(vertical ? DeltaY : DeltaX, bits);
    }
}

// ---------------------------------------------------------------- style change

void TSWFStyleChangeRecord::CopyFrom(const TSWFShapeRecord& source) {
    const auto& other = RecordAs<TSWFStyleChangeRecord>(source, *this);
    DeltaX = other.DeltaX;
    DeltaY = other.DeltaY;
    FillBits = other.FillBits;
    LineBits = other.LineBits;
    Fill0Id = other.Fill0Id;
    Fill1Id = other.Fill1Id;
    LineId = other.LineId;
    StateFillStyle0 = other.StateFillStyle0;
    StateFillStyle1 = other.StateFillStyle1;
    StateLineStyle = other.StateLineStyle;
    StateMoveTo = other.StateMoveTo;
    StateNewStyles = other.StateNewStyles;
    HasAlpha = other.HasAlpha;
    MoveBits = other.MoveBits;
    NewStyleBits = other.NewStyleBits;
    // Clearing first keeps styles already in this record from being mixed with the source's. The
    // styles are then cloned, so that the two records share no style object.
    NewFillStyles.clear();
    NewLineStyles.clear();
    if (StateNewStyles) {
        for (const auto& fill : other.NewFillStyles) NewFillStyles.push_back(CloneFillStyle(*fill));
        for (const auto& line : other.NewLineStyles) NewLineStyles.push_back(CloneLineStyle(*line));
    }
}

// FillBits and LineBits must hold the widths in force at this place of the list before the call.
// When the record brings new styles they come out changed, so they have to be set again before the
// same record is written once more.
void TSWFStyleChangeRecord::WriteToStream(TBitsEngine& be) {
    // Five zero flags are an end record, so a record that changes nothing
    // must carry a move-to; one that brings new styles is already told apart
    // and keeps its pen where it is.
    bool moveTo = StateMoveTo || !(StateFillStyle0 || StateFillStyle1 || StateLineStyle || StateNewStyles);
    be.WriteBit(false);
    be.WriteBit(StateNewStyles);
    be.WriteBit(StateLineStyle);
    be.WriteBit(StateFillStyle1);
    be.WriteBit(StateFillStyle0);
    be.WriteBit(moveTo);
    if (moveTo) {
        uint8_t bits = SignedWidth(MaxAbs2(DeltaX, DeltaY));
        // The width field has five bits, so a read width counts up to 31. A coordinate of 2^30
        // needs 31 bits and a sign, which makes 32, and is refused below.
        if (bits <= 31) bits = std::max<uint8_t>(bits, std::min<uint8_t>(MoveBits, 31));
        if (bits > 31)
            throw EWriteError(FormatStr("The move-to point (%d, %d) cannot be written", DeltaX, DeltaY));
        be.WriteBits(bits, 5);
        be.WriteSBits(DeltaX, bits);
        be.WriteSBits(DeltaY, bits);
    }
    // The record's own selections use the old widths even when it brings new styles; the widths
    // written at the end apply from the next record on.
    if (StateFillStyle0) WriteIndex(be, Fill0Id, FillBits, "fill style 0");
    if (StateFillStyle1) WriteIndex(be, Fill1Id, FillBits, "fill style 1");
    if (StateLineStyle) WriteIndex(be, LineId, LineBits, "line style");
    if (StateNewStyles) {
        // The style arrays and the width byte after them begin on byte boundaries. The reader
        // drops the rest of the byte at the same two places, so both sides must keep these flushes
        // in step.
        be.FlushLastByte(true);
        WriteFillStyleArray(be, NewFillStyles, HasAlpha);
        WriteLineStyleArray(be, NewLineStyles, HasAlpha);
        be.FlushLastByte(true);
        // The fill width sits in the high four bits and the line width in the low four: 0x31 means
        // 3 bits for a fill index and 1 for a line index. A width byte that was read wins over the
        // one derived from the array sizes.
        const uint8_t widths = NewStyleBits.value_or(CountIndexBits(NewFillStyles.size(), NewLineStyles.size()));
        FillBits = widths >> 4;
        LineBits = widths & 15;
        be.WriteBits(FillBits, 4);
        be.WriteBits(LineBits, 4);
    }
}

// ---------------------------------------------------------------- curved edge

void TSWFCurvedEdgeRecord::CopyFrom(const TSWFShapeRecord& source) {
    const auto& other = RecordAs<TSWFCurvedEdgeRecord>(source, *this);
    ControlDeltaX = other.ControlDeltaX;
    ControlDeltaY = other.ControlDeltaY;
    AnchorDeltaX = other.AnchorDeltaX;
    AnchorDeltaY = other.AnchorDeltaY;
    Bits = other.Bits;
}

void TSWFCurvedEdgeRecord::WriteToStream(TBitsEngine& be) {
    // A curve without movement that was not read from a file leaves no bits at all. One that was
    // read has a width of at least 2 in Bits and is written again.
    if (ControlDeltaX == 0 && ControlDeltaY == 0 && AnchorDeltaX == 0 && AnchorDeltaY == 0 && Bits == 0) return;
    uint8_t bits = EdgeWidth(MaxAbs4(ControlDeltaX, ControlDeltaY, AnchorDeltaX, AnchorDeltaY), Bits, "curved edge");
    be.WriteBits(0x2, 2);
    // All four deltas share this one width, so the largest of them decides it for the others.
    be.WriteBits(bits - 2u, 4);
    be.WriteSBits(ControlDeltaX, bits);
    be.WriteSBits(ControlDeltaY, bits);
    be.WriteSBits(AnchorDeltaX, bits);
    be.WriteSBits(AnchorDeltaY, bits);
}

// ---------------------------------------------------------------- list reader

namespace {

// What a record of kind holds: its object, the allocator's share and its
// slot in the list.
int64_t ShapeRecordMemory(uint8_t kind) {
    constexpr int64_t kBlockOverhead = 16;
    size_t size = sizeof(TSWFEndShapeRecord);
    // These sizes cover the record object itself; the style objects that a style change holds in
    // its lists are not included.
    if (kind == kShapeRecordStyleChange) size = sizeof(TSWFStyleChangeRecord);
    else if (kind == kShapeRecordStraightEdge) size = sizeof(TSWFStraightEdgeRecord);
    else if (kind == kShapeRecordCurvedEdge) size = sizeof(TSWFCurvedEdgeRecord);
    return static_cast<int64_t>(size + sizeof(std::unique_ptr<TSWFShapeRecord>)) + kBlockOverhead;
}

// Bits of a block in memory, from the engine's pending bits on: positions
// count from the first of them, as bits of the byte before the block.
class TBitWalk {
public:
    // With 3 bits pending the walk starts at position 5, on the low three bits of the pending
    // byte; with none it starts at 8, the first bit of the block. The engine itself is not moved,
    // so the real reading can start from the same place afterwards.
    TBitWalk(const TBitsEngine& be, const uint8_t* bytes, int64_t size)
        : bytes_(bytes), size_(static_cast<uint64_t>(size)), at_(8u - be.PendingCount),
          total_(8 + static_cast<uint64_t>(size) * 8), pending_(be.PendingByte) {}

    // The unsigned difference is right only while the position is within the total. Take and Skip
    // do not check it, so their callers must ask here first.
    bool Holds(uint64_t bits) const { return bits <= total_ - at_; }
    void Skip(uint64_t bits) { at_ += bits; }
    // At most 32 bits the walk holds.
    uint32_t Take(unsigned bits) {
        // Eight bytes at once where the block holds them.
        const uint64_t first = (at_ >> 3) - 1;
        // While the position is still in the pending byte, the index computed above has wrapped
        // round, which is why that test comes first.
        if (at_ >= 8 && first + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, bytes_ + first, 8);
            // The swap puts the block's first byte at the top of the word, and the shift drops the
            // bits of it already taken. At most 7 are lost, so at least 57 remain for a request of
            // up to 32.
            word = __builtin_bswap64(word) << (at_ & 7);
            at_ += bits;
            // A request for 0 bits would shift by 64, which is undefined, so bits must be at least
            // 1 here. At position 11 a request for 5 yields the low five bits of the block's first
            // byte.
            return static_cast<uint32_t>(word >> (64 - bits));
        }
        uint32_t value = 0;
        // Each turn takes what one byte can give. From position 6 a request for 5 bits takes the
        // last 2 of the pending byte, then the top 3 of the block's first byte.
        while (bits > 0) {
            const unsigned inByte = at_ & 7, k = std::min(8 - inByte, bits);
            const uint8_t byte = at_ < 8 ? pending_ : bytes_[(at_ >> 3) - 1];
            value = value << k | ((byte >> (8 - inByte - k)) & ((1u << k) - 1));
            at_ += k;
            bits -= k;
        }
        return value;
    }

private:
    const uint8_t* bytes_;
    uint64_t size_, at_, total_;
    uint8_t pending_;
};

// How many records the list at the engine's position holds up to its end
// record or its first record of new styles (whose arrays are not walked),
// counted over its bytes without making them. A list cut short counts what
// it holds; a stream that does not hold its bytes in one block counts as
// the most its bits could hold.
int64_t CountShapeRecords(TBitsEngine& be, uint8_t fillBits, uint8_t lineBits) {
    const int64_t size = be.Stream.Remaining();
    const uint8_t* bytes = be.Stream.ContiguousBytes(size);
    // No record is shorter than 6 bits, so 30 bytes with nothing pending count as 240 / 6 + 1 = 41
    // records.
    if (!bytes) return (size * 8 + be.PendingCount) / 6 + 1;
    TBitWalk walk(be, bytes, size);
    // Starts at 1 for the record at which the walk stops, because every exit from the loop comes
    // before the increment.
    int64_t count = 1;
    while (walk.Holds(6)) {
        uint64_t rest = 0;
        if (walk.Take(1)) {
            const bool straight = walk.Take(1);
            const uint64_t bits = walk.Take(4) + 2;
            // A curve has four deltas, a general line two and a line along an axis one.
            uint64_t deltas = 4;
            if (straight) {
                if (!walk.Holds(1)) break;
                deltas = 2;
                if (!walk.Take(1)) {
                    deltas = 1;
                    // The flag that tells vertical from horizontal is skipped along with the
                    // delta: an axis line of width 6 leaves 1 + 6 = 7 bits to pass over.
                    rest = 1;
                }
            }
            rest += deltas * bits;
        } else {
            const uint32_t flags = walk.Take(5);
            // Stopping at new styles also means that the two index widths given by the caller hold
            // for the whole walk.
            if (flags == 0 || (flags & 0x10)) break;
            if (flags & 0x01) {
                if (!walk.Holds(5)) break;
                rest = 2 * uint64_t{walk.Take(5)};
            }
            rest += ((flags & 0x02) ? fillBits : 0) + ((flags & 0x04) ? fillBits : 0) + ((flags & 0x08) ? lineBits : 0);
        }
        // A record that runs past the bytes present is not counted, since reading it would fail
        // anyway.
        if (!walk.Holds(rest)) break;
        walk.Skip(rest);
        ++count;
    }
    return count;
}

// Refuses, before any is made, a list whose records the load could not
// afford, when its bits could hold more than the load has left (an edge
// takes ten bits, and a flood of them packs a thousand to one).
void AskForShapeRecords(TBitsEngine& be, uint8_t fillBits, uint8_t lineBits) {
    const TWorkBudget* budget = CurrentWorkBudget();
    if (!budget) return;
    const int64_t most = (be.Stream.Remaining() * 8 + be.PendingCount) / 6 + 1;
    const int64_t each = ShapeRecordMemory(kShapeRecordStraightEdge);
    // The cheap upper bound settles most of the question: 10000 bytes can hold no more than 13334
    // records, and if those are affordable the bytes need not be walked. All kinds are priced as
    // straight edges here; the exact sizes are charged as the records are made.
    if (most * each <= budget->Left()) return;
    if (!budget->Affords(CountShapeRecords(be, fillBits, lineBits) * each))
        throw EWorkBudget(budget->RefusalText());
}

}  // namespace

// Records are appended to what the list already holds, and the end record becomes its last
// element. The two widths are the function's own copies, so a change of styles inside the list
// does not reach the caller.
void ReadShapeRecords(TBitsEngine& be, TSWFShapeRecordList& list, uint8_t fillBits, uint8_t lineBits,
                      const TSWFDefineShape* owner) {
    // Without an owning shape tag, colours in new styles are read with alpha and line styles in
    // the older layout.
    const bool hasAlpha = owner ? owner->HasAlpha : true;
    const bool lineStyle2 = owner && owner->TagCode == TagCodes::DefineShape4;
    // An edge of ten bits becomes an object of tens of bytes: the records
    // are asked for when there could be more than the load affords, and
    // charged as they are made, a batch at a time.
    AskForShapeRecords(be, fillBits, lineBits);
    // Sums the memory of records already made and charges it once 64 KiB have gathered, which
    // saves a call for each small object. What is left at the end is paid after the loop.
    int64_t unpaid = 0;
    auto charge = [&unpaid](uint8_t kind) {
        unpaid += ShapeRecordMemory(kind);
        if (unpaid >= 1 << 16) {
            ChargeWork(unpaid);
            unpaid = 0;
        }
    };
    // Every record takes at least six bits, and every bit read is bounded by
    // the body, so a list without an end record ends in EReadError.
    for (;;) {
        if (be.GetBit()) {
            bool straight = be.GetBit();
            // The stored four bits give widths from 2 to 17.
            int bits = static_cast<int>(be.GetBits(4)) + 2;
            if (straight) {
                auto edge = std::make_unique<TSWFStraightEdgeRecord>();
                edge->Bits = static_cast<uint8_t>(bits);
                if (be.GetBit()) {
                    edge->DeltaX = be.GetSBits(bits);
                    edge->DeltaY = be.GetSBits(bits);
                    // Marked because the writer would otherwise pick the shorter form for an edge
                    // with a zero delta, and the bytes would change. With two nonzero deltas the
                    // general form follows from the values.
                    if (edge->DeltaX == 0 || edge->DeltaY == 0) edge->Form = kEdgeFormGeneral;
                } else if (be.GetBit()) {
                    edge->DeltaY = be.GetSBits(bits);
                } else {
                    edge->DeltaX = be.GetSBits(bits);
                    // A horizontal edge of length 0 would be written as vertical without this
                    // mark.
                    if (edge->DeltaX == 0) edge->Form = kEdgeFormHorizontal;
                }
                list.push_back(std::move(edge));
                charge(kShapeRecordStraightEdge);
            } else {
                auto curve = std::make_unique<TSWFCurvedEdgeRecord>();
                curve->Bits = static_cast<uint8_t>(bits);
                curve->ControlDeltaX = be.GetSBits(bits);
                curve->ControlDeltaY = be.GetSBits(bits);
                curve->AnchorDeltaX = be.GetSBits(bits);
                curve->AnchorDeltaY = be.GetSBits(bits);
                list.push_back(std::move(curve));
                charge(kShapeRecordCurvedEdge);
            }
            continue;
        }
        uint32_t flags = be.GetBits(5);
        if (flags == 0) {
            list.push_back(std::make_unique<TSWFEndShapeRecord>());
            charge(kShapeRecordEnd);
            break;
        }
        auto change = std::make_unique<TSWFStyleChangeRecord>();
        change->HasAlpha = hasAlpha;
        if (flags & 0x01) {
            int bits = static_cast<int>(be.GetBits(5));
            int32_t x = be.GetSBits(bits);
            int32_t y = be.GetSBits(bits);
            change->SetMoveTo(x, y);
            // Kept because files may store the point wider than it needs, and the writer would
            // otherwise choose the narrowest width.
            change->MoveBits = static_cast<uint8_t>(bits);
        }
        // The fields follow in this fixed order, which is not that of the flags in the header. The
        // indexes are read with the widths in force before this record's own styles.
        if (flags & 0x02) change->SetFill0Id(static_cast<uint16_t>(be.GetBits(fillBits)));
        if (flags & 0x04) change->SetFill1Id(static_cast<uint16_t>(be.GetBits(fillBits)));
        if (flags & 0x08) change->SetLineId(static_cast<uint16_t>(be.GetBits(lineBits)));
        if (flags & 0x10) {
            be.FlushLastByte(false);
            ReadFillStyleArray(be, change->GetNewFillStyles(), hasAlpha);
            ReadLineStyleArray(be, change->GetNewLineStyles(), hasAlpha, lineStyle2);
            be.FlushLastByte(false);
            uint8_t widths = be.ReadByte();
            // From the next record on, the indexes have these widths: 0x42 gives 4 bits to a fill
            // index and 2 to a line index.
            fillBits = widths >> 4;
            lineBits = widths & 15;
            change->NewStyleBits = widths;
        }
        list.push_back(std::move(change));
        charge(kShapeRecordStyleChange);
    }
    ChargeWork(unpaid);
    // Drops the unused bits of the last byte, so that the caller goes on reading at a byte
    // boundary.
    be.FlushLastByte(false);
}

// Finds the widths needed by the selections that share one pair of widths: from the given record
// up to and including the next one with new styles. For the stretch after that, call again with
// the following position.
void SelectedIndexBits(const TSWFShapeRecordList& list, uint8_t& fillBits, uint8_t& lineBits, size_t from) {
    fillBits = lineBits = 0;
    for (size_t i = from; i < list.size(); ++i) {
        const auto& record = list[i];
        if (record->RecordKind != kShapeRecordStyleChange) continue;
        const auto& change = static_cast<const TSWFStyleChangeRecord&>(*record);
        if (change.StateFillStyle0) fillBits = std::max(fillBits, StyleIndexBits(change.Fill0Id));
        if (change.StateFillStyle1) fillBits = std::max(fillBits, StyleIndexBits(change.Fill1Id));
        if (change.StateLineStyle) lineBits = std::max(lineBits, StyleIndexBits(change.LineId));
        // The break comes after the record's own selections have been counted, because those are
        // still written with the old widths.
        if (change.StateNewStyles) break;
    }
}

namespace {

// What decides the bytes of an edge beyond its deltas: the width written
// (0 for a curve not written at all) and, for a straight edge, its form.
uint8_t WrittenEdgeBits(int32_t largest, uint8_t asRead, bool written = true) {
    // No written edge has a width below 2, so 0 cannot be mistaken for one.
    if (!written) return 0;
    return std::max<uint8_t>({SignedWidth(largest), 2, asRead});
}

// Repeats the choice made when a straight edge is written and has to change along with it. Here
// kEdgeFormAny stands for the vertical form, including an edge of length 0 not marked as
// horizontal.
uint8_t WrittenForm(const TSWFStraightEdgeRecord& edge) {
    if ((edge.DeltaX != 0 && edge.DeltaY != 0) || edge.Form == kEdgeFormGeneral) return kEdgeFormGeneral;
    return edge.DeltaX == 0 && (edge.DeltaY != 0 || edge.Form != kEdgeFormHorizontal) ? kEdgeFormAny
                                                                                       : kEdgeFormHorizontal;
}

uint8_t WrittenMoveBits(const TSWFStyleChangeRecord& change) {
    return std::max<uint8_t>(SignedWidth(MaxAbs2(change.DeltaX, change.DeltaY)), change.MoveBits);
}

}  // namespace

// Compares what the records would write, not their raw fields: for a delta of 100 a Bits of 0 and
// one of 8 both give 8 bits and count as equal. The index widths FillBits and LineBits are left
// out of the comparison.
bool SameShapeRecords(const TSWFShapeRecordList& a, const TSWFShapeRecordList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const TSWFShapeRecord& x = *a[i];
        const TSWFShapeRecord& y = *b[i];
        if (x.RecordKind != y.RecordKind) return false;
        switch (x.RecordKind) {
            case kShapeRecordStyleChange: {
                const auto& p = static_cast<const TSWFStyleChangeRecord&>(x);
                const auto& q = static_cast<const TSWFStyleChangeRecord&>(y);
                // Style arrays are not compared, so two lists with new styles count as different
                // even when their contents match. A result of false therefore does not prove a
                // difference.
                if (p.StateNewStyles || q.StateNewStyles) return false;
                if (p.StateFillStyle0 != q.StateFillStyle0 || p.StateFillStyle1 != q.StateFillStyle1 ||
                    p.StateLineStyle != q.StateLineStyle || p.StateMoveTo != q.StateMoveTo)
                    return false;
                // An index or a point counts only when its flag is set, since otherwise it is not
                // written and may hold anything.
                if ((p.StateFillStyle0 && p.Fill0Id != q.Fill0Id) || (p.StateFillStyle1 && p.Fill1Id != q.Fill1Id) ||
                    (p.StateLineStyle && p.LineId != q.LineId))
                    return false;
                if (p.StateMoveTo &&
                    (p.DeltaX != q.DeltaX || p.DeltaY != q.DeltaY || WrittenMoveBits(p) != WrittenMoveBits(q)))
                    return false;
                break;
            }
            case kShapeRecordStraightEdge: {
                const auto& p = static_cast<const TSWFStraightEdgeRecord&>(x);
                const auto& q = static_cast<const TSWFStraightEdgeRecord&>(y);
                // Taking the value from one edge is enough: the widths are compared only after the
                // deltas have proved equal.
                const int32_t largest = MaxAbs2(p.DeltaX, p.DeltaY);
                if (p.DeltaX != q.DeltaX || p.DeltaY != q.DeltaY ||
                    WrittenEdgeBits(largest, p.Bits) != WrittenEdgeBits(largest, q.Bits) ||
                    WrittenForm(p) != WrittenForm(q))
                    return false;
                break;
            }
            case kShapeRecordCurvedEdge: {
                const auto& p = static_cast<const TSWFCurvedEdgeRecord&>(x);
                const auto& q = static_cast<const TSWFCurvedEdgeRecord&>(y);
                if (p.ControlDeltaX != q.ControlDeltaX || p.ControlDeltaY != q.ControlDeltaY ||
                    p.AnchorDeltaX != q.AnchorDeltaX || p.AnchorDeltaY != q.AnchorDeltaY)
                    return false;
                const int32_t largest = MaxAbs4(p.ControlDeltaX, p.ControlDeltaY, p.AnchorDeltaX, p.AnchorDeltaY);
                // The extra argument repeats the writer's rule that a curve without deltas and
                // without a read width is left out, so such a curve differs from one that was read
                // with zero deltas.
                if (WrittenEdgeBits(largest, p.Bits, largest != 0 || p.Bits != 0) !=
                    WrittenEdgeBits(largest, q.Bits, largest != 0 || q.Bits != 0))
                    return false;
                break;
            }
            default:
                break;
        }
    }
    return true;
}

// Gives the widths the selections need, widened to those that were read so that the same bytes
// come back. With needs of 3 and 4 and a read byte of 0x53 the result is 5 and 4; a read byte of 0
// changes nothing.
void KeptIndexBits(const TSWFShapeRecordList& list, size_t from, uint8_t asRead, uint8_t& fillBits,
                   uint8_t& lineBits) {
    SelectedIndexBits(list, fillBits, lineBits, from);
    fillBits = std::max<uint8_t>(fillBits, asRead >> 4);
    lineBits = std::max<uint8_t>(lineBits, asRead & 15);
}

// Index 0 selects no style and the first style is 1, so the number of styles is also the highest
// index the field must hold.
uint8_t CountIndexBits(size_t fills, size_t lines) {
    return static_cast<uint8_t>(StyleIndexBits(fills) << 4 | StyleIndexBits(lines));
}

// A field of width 0 can hold index 0 alone, and writing any other would raise an error, so such a
// selection is switched off. A selected 0 stays, as it takes no bits and reads back as 0. FillBits
// and LineBits must be set before the call.
void DropUnwritableSelections(TSWFStyleChangeRecord& change) {
    if (change.FillBits == 0) {
        if (change.Fill0Id != 0) change.StateFillStyle0 = false;
        if (change.Fill1Id != 0) change.StateFillStyle1 = false;
    }
    if (change.LineBits == 0 && change.LineId != 0) change.StateLineStyle = false;
}

// ---------------------------------------------------------------- copy

void CopyShapeRecords(const TSWFShapeRecordList& source, TSWFShapeRecordList& target) {
    if (source.empty()) {
        target.clear();
        return;
    }
    // The whole price is charged before the first copy is made, so a list the budget cannot bear
    // is refused before any memory goes into it.
    int64_t cost = 0;
    for (const auto& record : source) cost += ShapeRecordMemory(record->RecordKind);
    ChargeWork(cost);
    for (const auto& record : source) {
        std::unique_ptr<TSWFShapeRecord> copy = CreateShapeRecord(record->RecordKind);
        copy->CopyFrom(*record);
        target.push_back(std::move(copy));
    }
}

// ---------------------------------------------------------------- XML

void SaveShapeRecordsToXml(TXmlNode node, TSWFShapeRecordList& list, bool hasAlpha,
                           const TXMLReadWriteSettings& settings) {
    for (auto& record : list) {
        switch (record->RecordKind) {
            case kShapeRecordEnd:
                node.AddChild("End");
                break;
            case kShapeRecordStyleChange: {
                auto& change = static_cast<TSWFStyleChangeRecord&>(*record);
                // Every style change gets this element, whether it moves the pen or not. An
                // attribute stands for its flag, so a selected index 0 is written too, and is told
                // apart from no selection when loaded.
                TXmlNode element = node.AddChild("MoveTo");
                if (change.StateLineStyle) element.SetAttr("Line", static_cast<int>(change.LineId));
                if (change.StateFillStyle0) element.SetAttr("Fill0", static_cast<int>(change.Fill0Id));
                if (change.StateFillStyle1) element.SetAttr("Fill1", static_cast<int>(change.Fill1Id));
                if (change.StateMoveTo) {
                    WriteCoordAttr(settings, element, "X", change.DeltaX);
                    WriteCoordAttr(settings, element, "Y", change.DeltaY);
                    if (change.MoveBits > SignedWidth(MaxAbs2(change.DeltaX, change.DeltaY)))
                        element.SetAttr("Bits", static_cast<int>(change.MoveBits));
                }
                if (change.StateNewStyles) {
                    // Index widths after the styles wider than they need.
                    if (change.NewStyleBits &&
                        *change.NewStyleBits != CountIndexBits(change.NewFillStyles.size(), change.NewLineStyles.size()))
                        IndexBitsToAttrs(element, "NewFillBits", "NewLineBits", *change.NewStyleBits);
                    if (!change.NewLineStyles.empty())
                        SaveLineStylesToXml(element.AddChild("NewLineStyles"), change.NewLineStyles, settings);
                    // Empty new arrays still reset the styles: an empty
                    // element keeps that record from losing its flag.
                    if (!change.NewFillStyles.empty() || change.NewLineStyles.empty())
                        SaveFillStylesToXml(element.AddChild("NewFillStyles"), change.NewFillStyles, hasAlpha,
                                            settings);
                }
                break;
            }
            case kShapeRecordStraightEdge: {
                auto& edge = static_cast<TSWFStraightEdgeRecord&>(*record);
                TXmlNode element = node.AddChild("Line");
                WriteCoordAttr(settings, element, "X", edge.DeltaX);
                WriteCoordAttr(settings, element, "Y", edge.DeltaY);
                SaveEdgeBits(element, edge.Bits, MaxAbs2(edge.DeltaX, edge.DeltaY), false);
                // The form is stored just where the deltas do not settle it: General for an edge
                // such as (0, 20) that was read with both deltas, Horizontal for one of length 0.
                const bool general = edge.Form == kEdgeFormGeneral && (edge.DeltaX == 0 || edge.DeltaY == 0);
                if (general || (edge.Form == kEdgeFormHorizontal && edge.DeltaX == 0 && edge.DeltaY == 0))
                    element.SetAttr("Form", general ? "General" : "Horizontal");
                break;
            }
            case kShapeRecordCurvedEdge: {
                auto& curve = static_cast<TSWFCurvedEdgeRecord&>(*record);
                TXmlNode element = node.AddChild("Curve");
                WriteCoordAttr(settings, element, "ControlX", curve.ControlDeltaX);
                WriteCoordAttr(settings, element, "ControlY", curve.ControlDeltaY);
                WriteCoordAttr(settings, element, "AnchorX", curve.AnchorDeltaX);
                WriteCoordAttr(settings, element, "AnchorY", curve.AnchorDeltaY);
                const int32_t largest =
                    MaxAbs4(curve.ControlDeltaX, curve.ControlDeltaY, curve.AnchorDeltaX, curve.AnchorDeltaY);
                // For a curve of zero deltas even the smallest width must be stored: loaded
                // without it, Bits would be 0 and the writer would drop the curve.
                SaveEdgeBits(element, curve.Bits, largest, largest == 0);
                break;
            }
            default:
                break;
        }
    }
}

void LoadShapeRecordsFromXml(const TXmlNode& node, TSWFShapeRecordList& list, bool hasAlpha,
                             const TXMLReadWriteSettings& settings) {
    // Tracks whether the last record added is an end record, so that one is supplied when the XML
    // lacks it.
    bool endedWithEnd = false;
    for (const TXmlNode& child : node.ChildElements()) {
        std::string name = child.NodeName();
        if (AnsiSameText(name, "End")) {
            list.push_back(std::make_unique<TSWFEndShapeRecord>());
            endedWithEnd = true;
            continue;
        }
        if (AnsiSameText(name, "MoveTo")) {
            auto change = std::make_unique<TSWFStyleChangeRecord>();
            change->HasAlpha = hasAlpha;
            if (child.HasAttribute("Line")) change->SetLineId(IndexAttr(child, "Line"));
            if (child.HasAttribute("Fill0")) change->SetFill0Id(IndexAttr(child, "Fill0"));
            if (child.HasAttribute("Fill1")) change->SetFill1Id(IndexAttr(child, "Fill1"));
            // X decides whether there is a move-to at all; a Y without it is ignored.
            if (child.HasAttribute("X"))
                change->SetMoveTo(ReadCoordAttr(settings, child, "X"), ReadCoordAttr(settings, child, "Y"));
            // The limit of 31 is the largest value of the five-bit width field.
            if (child.HasAttribute("Bits")) change->MoveBits = static_cast<uint8_t>(std::clamp<int64_t>(child.AttrInt("Bits"), 0, 31));
            // When this holds no value, the writer works the widths out from the sizes of the new
            // arrays.
            change->NewStyleBits = OptionalIndexBitsFromAttrs(child, "NewFillBits", "NewLineBits");
            for (const TXmlNode& styles : child.ChildElements()) {
                if (AnsiSameText(styles.NodeName(), "NewLineStyles"))
                    LoadLineStylesFromXml(styles, change->GetNewLineStyles(), hasAlpha, settings);
                else if (AnsiSameText(styles.NodeName(), "NewFillStyles"))
                    LoadFillStylesFromXml(styles, change->GetNewFillStyles(), hasAlpha, settings);
            }
            list.push_back(std::move(change));
        } else if (AnsiSameText(name, "Line")) {
            auto edge = std::make_unique<TSWFStraightEdgeRecord>();
            edge->DeltaX = ReadCoordAttr(settings, child, "X");
            edge->DeltaY = ReadCoordAttr(settings, child, "Y");
            edge->Bits = LoadEdgeBits(child);
            // A missing or unknown form leaves the edge as constructed, and its deltas then decide
            // how it is written.
            const std::string form = child.AttrStrDef("Form", "");
            if (AnsiSameText(form, "General")) edge->Form = kEdgeFormGeneral;
            else if (AnsiSameText(form, "Horizontal")) edge->Form = kEdgeFormHorizontal;
            list.push_back(std::move(edge));
        } else if (AnsiSameText(name, "Curve")) {
            auto curve = std::make_unique<TSWFCurvedEdgeRecord>();
            curve->ControlDeltaX = ReadCoordAttr(settings, child, "ControlX");
            curve->ControlDeltaY = ReadCoordAttr(settings, child, "ControlY");
            curve->AnchorDeltaX = ReadCoordAttr(settings, child, "AnchorX");
            curve->AnchorDeltaY = ReadCoordAttr(settings, child, "AnchorY");
            curve->Bits = LoadEdgeBits(child);
            list.push_back(std::move(curve));
        } else {
            // Unknown elements are passed over before the flag is reset, so one that follows the
            // End element does not cause a second end record.
            continue;
        }
        endedWithEnd = false;
    }
    // A node without any records yields a list of a single end record, so a loaded list is not
    // left without its terminator.
    if (!endedWithEnd) list.push_back(std::make_unique<TSWFEndShapeRecord>());
}
