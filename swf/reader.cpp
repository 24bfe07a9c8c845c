#include "swf/reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/codepage.h"
#include "platform/diagnostics.h"
#include "platform/mathutil.h"
#include "platform/zinflate.h"
#include "platform/zstream.h"
#include "swf/control_tags.h"
#include "swf/names.h"
#include "swf/sound_tags.h"
#include "swf/tag_table.h"
#include "swf/tag_xml.h"

// ---------------------------------------------------------------- descriptor

TSWFTagInfo::TSWFTagInfo(uint16_t tagCode) : TagCode(tagCode) {}

TSWFTagInfo::~TSWFTagInfo() {
    Children.clear();  // they borrow objects owned by Object
}

void TSWFTagInfo::SetObject(std::unique_ptr<TSWFObject> obj) {
    Children.clear();  // they borrowed from the object being replaced
    owned_ = std::move(obj);
    Object = owned_.get();
}

void TSWFTagInfo::SetBorrowedObject(TSWFObject* obj) {
    if (owned_.get() != obj) {
        Children.clear();
        owned_.reset();
    }
    Object = obj;
}

std::unique_ptr<TSWFObject> TSWFTagInfo::ReleaseObject() {
    Children.clear();
    Object = nullptr;
    return std::move(owned_);
}

void TSWFTagInfo::AddChildrenOf(TSWFObject& sprite) {
    const auto* children = sprite.ChildTags();
    if (!children) return;
    for (const auto& child : *children) {
        auto info = std::make_unique<TSWFTagInfo>(child->TagCode);
        info->BodySize = child->BodySize;
        info->SetBorrowedObject(child.get());
        Children.push_back(std::move(info));
    }
}

// ---------------------------------------------------------------- loading

TSWFStreamReader::TSWFStreamReader() = default;

TSWFStreamReader::TSWFStreamReader(const std::string& fileName) {
    if (!fileName.empty()) LoadFromFile(fileName);
}

std::unique_ptr<TSWFStreamReader> TSWFStreamReader::CreateFromStream(TStream& stream) {
    auto reader = std::make_unique<TSWFStreamReader>();
    reader->LoadFromStream(stream);
    return reader;
}

bool TSWFStreamReader::CheckSignature(TStream& stream) {
    Valid = false;
    stream.SetPosition(0);
    char lead[4];
    if (stream.Read(lead, 4) == 4 && (lead[0] == 'F' || lead[0] == 'C') && lead[1] == 'W' && lead[2] == 'S') {
        Valid = true;
        Compressed = lead[0] == 'C';
    }
    return Valid;
}

void TSWFStreamReader::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    Load(file, fileName);
}

namespace {

struct TTagTally {
    int64_t FileTags = 0;  // the file's own, without the sprites'
    int64_t Memory = 0;
};

// What reading a tag of code costs beyond its fields: its descriptor, its
// slot in the list, its object, and the allocator's share of both blocks.
int64_t TagMemory(uint16_t code) {
    constexpr int64_t kBlockOverhead = 16;
    return static_cast<int64_t>(sizeof(TSWFTagInfo) + sizeof(std::unique_ptr<TSWFTagInfo>) + TagObjectSize(code)) +
           2 * kBlockOverhead;
}

// The record header at at in a body that ends at end, which holds two bytes
// of it at least: the tag's code, where its body starts and its length, cut
// to what the body holds. A long header whose length is cut off is taken
// as a short one over what is left.
struct TRecordHeader {
    uint16_t Code = 0;
    bool Long = false;
    // Both bytes 0: the End tag a sprite's tags end with.
    bool Zero = false;
    // The length declared runs past the body's end.
    bool RunsPast = false;
    int64_t BodyStart = 0;
    int64_t Length = 0;
};

TRecordHeader ReadRecordHeader(const uint8_t* bytes, int64_t at, int64_t end) {
    const uint16_t word = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    TRecordHeader record;
    record.Code = static_cast<uint16_t>(word >> 6);
    record.Zero = word == 0;
    record.BodyStart = at + 2;
    record.Length = word & 0x3F;
    if (record.Length == 0x3F) {
        if (end - record.BodyStart < 4) {
            record.Length = end - record.BodyStart;
        } else {
            const uint8_t* l = bytes + record.BodyStart;
            record.Length = int64_t{l[0]} | int64_t{l[1]} << 8 | int64_t{l[2]} << 16 | int64_t{l[3]} << 24;
            record.BodyStart += 4;
            record.Long = true;
        }
    }
    record.RunsPast = record.Length > end - record.BodyStart;
    if (record.RunsPast) record.Length = end - record.BodyStart;
    return record;
}

// The tags of a body as the reader splits it (the file's up to its end,
// a sprite's up to its End tag), walked by their lengths: nothing is
// allocated but the list of the sprites open.
TTagTally TallyTags(const uint8_t* bytes, int64_t size) {
    struct TOpenSprite {
        int64_t Resume, End;
    };
    std::vector<TOpenSprite> open;
    TTagTally tally;
    int64_t at = 0, end = size;
    for (;;) {
        if (end - at < 2) {
            if (open.empty()) return tally;
            at = open.back().Resume;
            end = open.back().End;
            open.pop_back();
            continue;
        }
        const TRecordHeader record = ReadRecordHeader(bytes, at, end);
        if (open.empty()) ++tally.FileTags;
        tally.Memory += TagMemory(record.Code);
        at = record.BodyStart + record.Length;
        if (record.Zero && !open.empty()) {
            at = end;
        } else if (record.Code == TagCodes::DefineSprite && record.Length >= 4) {
            open.push_back({at, end});
            end = at;
            at = record.BodyStart + 4;
        }
    }
}

// The running load's budget, or else the movie's own: loading and parsing
// are one load, and a movie read inside another load is part of that one.
class TMovieBudgetScope {
public:
    explicit TMovieBudgetScope(TWorkBudget* own) {
        if (own && !CurrentWorkBudget()) scope_.emplace(*own);
    }

private:
    std::optional<TWorkBudgetScope> scope_;
};

// Refuses, before the work, what the running load cannot afford.
void AskForWork(int64_t units) {
    if (const TWorkBudget* budget = CurrentWorkBudget(); budget && !budget->Affords(units))
        throw EWorkBudget(budget->RefusalText());
}

// The compressed part of a file from the stream's position on: inflated
// where it lies when the stream holds it in memory, else read first.
class TBodyInflater {
public:
    explicit TBodyInflater(TStream& source) {
        const int64_t left = std::max<int64_t>(0, source.GetSize() - source.GetPosition());
        in_ = left > 0 ? source.ContiguousBytes(left) : nullptr;
        if (in_) {
            source.Seek(left, TSeekOrigin::Current);
            inLeft_ = static_cast<size_t>(left);
        } else if (left > 0) {
            held_.resize(static_cast<size_t>(left));
            held_.resize(static_cast<size_t>(std::max<int64_t>(0, source.Read(held_.data(), left))));
            in_ = held_.data();
            inLeft_ = held_.size();
        }
        // The body is read up to the length its header declares and never
        // to the data's end, where zlib would compare its checksum: the
        // stream head is checked here and the deflate data inflated raw, so
        // that no checksum is computed that nothing compares.
        if (inLeft_ < 2) {
            inLeft_ = 0;
            return;
        }
        const unsigned cmf = in_[0], flg = in_[1];
        if ((cmf & 0x0F) != Z_DEFLATED || (cmf << 8 | flg) % 31 != 0 || (cmf >> 4) + 8 > MAX_WBITS)
            throw EZDecompressionError("Decompression error: incorrect header check");
        if (flg & 0x20) throw EZDecompressionError("Decompression error: need dictionary");
        in_ += 2;
        inLeft_ -= 2;
    }

    // What the compressed bytes left inflate to in a movie that compresses
    // as well as movies do (a bomb inflates further, in steps).
    int64_t LikelyLeft() const { return static_cast<int64_t>(inLeft_) * 64 + (1 << 20); }

    // Inflates up to count bytes to at; returns how many came (fewer only
    // where the data ends).
    size_t Inflate(uint8_t* at, size_t count) {
        size_t outLeft = count;
        while (outLeft > 0 && !inflater_.Ended()) {
            const int code = inflater_.Step(in_, inLeft_, at, outLeft);
            if (code == Z_STREAM_END) break;
            if (code < 0 && code != Z_BUF_ERROR)
                throw EZDecompressionError("Decompression error: " + inflater_.Message(code));
            if (inLeft_ == 0) break;
        }
        return count - outLeft;
    }

private:
    std::vector<uint8_t> held_;
    const uint8_t* in_ = nullptr;
    size_t inLeft_ = 0;
    TInflater inflater_{TInflater::TFormat::Raw};
};

// The body of a compressed file, inflated up to the End tag that ends the
// movie, so that memory and time follow the tags it holds and not the
// length its header declares: it is inflated in steps while the tags it
// holds are walked, and each tag is asked for, twice its length (inflated,
// then read into its object), before its body is inflated. What follows
// the End tag up to that length is kept as it is in a plain file (written
// back as read) while it is no more than the movie before it, or 64 KB:
// beyond that it is left compressed, and the movie keeps the length
// declared as a plain file does that declares more than it holds. Short of
// the End tag, the data must give the declared length. The bytes of the
// frame header that came in the first step (head) start the body.
std::vector<uint8_t> InflateTags(TBodyInflater& inflater, std::vector<uint8_t> body, int64_t declared) {
    // Steps that stay in the cache between their zero fill and the inflate.
    constexpr int64_t kStep = 1 << 18;
    // One block for the body as the header declares it, where the data is
    // likely to fill it (growing it would fault its pages in twice), taken
    // once the first step's tags have been asked for.
    auto reserve = [&] {
        int64_t room = std::min(declared, inflater.LikelyLeft() + static_cast<int64_t>(body.size()));
        if (const TWorkBudget* budget = CurrentWorkBudget()) room = std::min(room, budget->Left());
        if (room > static_cast<int64_t>(body.capacity())) body.reserve(static_cast<size_t>(room));
    };
    body.reserve(static_cast<size_t>(std::min(declared, kStep + static_cast<int64_t>(body.size()))));
    int steps = 0;
    int64_t walked = 0;  // where the next tag header starts
    int64_t endsAt = -1;  // just after the End tag, once found
    auto walk = [&] {
        const int64_t size = static_cast<int64_t>(body.size());
        while (endsAt < 0 && walked < declared && size - walked >= 2) {
            const uint16_t header = static_cast<uint16_t>(body[walked] | body[walked + 1] << 8);
            int64_t length = header & 0x3F, at = walked + 2;
            if (length == 0x3F) {
                if (size - walked < 6) return;
                const uint8_t* l = body.data() + walked + 2;
                length = int64_t{l[0]} | int64_t{l[1]} << 8 | int64_t{l[2]} << 16 | int64_t{l[3]} << 24;
                at += 4;
            }
            length = std::min(length, declared - at);
            if (at + length > size) AskForWork(2 * length);
            walked = at + length;
            if (header >> 6 == TagCodes::End) endsAt = walked;
        }
    };
    walk();
    for (;;) {
        const int64_t size = static_cast<int64_t>(body.size());
        if (endsAt >= 0 && size >= endsAt && declared - endsAt > std::max<int64_t>(endsAt, 1 << 16)) {
            body.resize(static_cast<size_t>(endsAt));
            break;
        }
        if (size >= declared) break;
        const int64_t want = std::min(declared - size, kStep);
        if (steps++ == 1) reserve();
        body.resize(static_cast<size_t>(size + want));
        const size_t got = inflater.Inflate(body.data() + size, static_cast<size_t>(want));
        body.resize(static_cast<size_t>(size) + got);
        walk();
        if (static_cast<int64_t>(got) < want) {
            if (endsAt >= 0 && static_cast<int64_t>(body.size()) >= endsAt &&
                declared - endsAt > std::max<int64_t>(endsAt, 1 << 16)) {
                body.resize(static_cast<size_t>(endsAt));
                break;
            }
            throw EZDecompressionError(FormatStr("Decompression error: the compressed data ends %lld bytes early",
                                                 static_cast<long long>(declared - static_cast<int64_t>(body.size()))));
        }
    }
    if (body.capacity() > 2 * body.size() + (1 << 16)) body.shrink_to_fit();
    return body;
}

}  // namespace

void TSWFStreamReader::LoadFromStream(TStream& stream) { Load(stream, ""); }

void TSWFStreamReader::Load(TStream& stream, const std::string& name) {
    if (!CheckSignature(stream)) return;
    budget_ = std::make_unique<TWorkBudget>(name, stream.GetSize());
    TMovieBudgetScope scope(budget_.get());
    stream.SetPosition(0);
    auto body = std::make_unique<TMemoryStream>();
    if (Compressed) {
        ReadHeader(stream, THeaderPart::Leading);
        if (FileLength <= 8)
            throw EReadError(
                FormatStr("Invalid SWF file: the header gives a file length of %u bytes", FileLength));
        // The frame header comes with the first bytes, which then start
        // the body: the body is never copied.
        TBodyInflater inflater(stream);
        const int64_t unpacked = static_cast<int64_t>(FileLength) - 8;
        std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(unpacked, 64)));
        head.resize(inflater.Inflate(head.data(), head.size()));
        int32_t headerSize = 0;
        {
            TMemoryStream frame(head);
            headerSize = ReadHeader(frame, THeaderPart::Frame);
        }
        if (headerSize > unpacked) throw EReadError("Invalid SWF file: the file ends inside its header");
        head.erase(head.begin(), head.begin() + headerSize);
        body = std::make_unique<TMemoryStream>(InflateTags(inflater, std::move(head), unpacked - headerSize));
        LoadedFileBytes = 8 + headerSize + body->GetSize();
    } else {
        int32_t headerSize = ReadHeader(stream, THeaderPart::Whole);
        LoadedFileBytes = stream.GetSize();
        int64_t rest = stream.GetSize() - headerSize;
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, rest)));
        stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        body = std::make_unique<TMemoryStream>(std::move(bytes));
    }
    // Millions of empty tags fit in a few megabytes, and each costs far more
    // as an object than as bytes: refused before any is read. The budget
    // lets a byte back what deflate can make of it, far more than objects
    // that producers' records make of theirs: past the budget's floor, a
    // movie whose tags take more than kTagMemoryPerByte a byte of its body
    // has gone past what its bytes can back too.
    const int64_t tags = TallyTags(body->Memory(), body->GetSize()).Memory;
    AskForWork(tags);
    if (tags > TWorkBudget::kFloor && tags > kTagMemoryPerByte * body->GetSize()) {
        const TWorkBudget* budget = CurrentWorkBudget();
        const std::string what = budget->Name().empty() ? "The movie" : "The file \"" + budget->Name() + "\"";
        throw EWorkBudget(FormatStr("%s holds more tags than its %lld bytes can back (they would take %lld MB): "
                                    "refused as damaged or hostile",
                                    what.c_str(), static_cast<long long>(body->GetSize()),
                                    static_cast<long long>(tags >> 20)));
    }
    SetBodyStream(std::move(body));
    KeepDeclaredLength(LoadedFileBytes);
}

// ---------------------------------------------------------------- parsing

static void GiveContext(TSWFObject& obj, uint16_t code, const TTagReadContext& context) {
    const TTagDescriptor* row = FindTagDescriptor(code);
    if (!row) return;
    if (row->Has(kNeedsParseActions)) obj.SetParseActions(context.ParseActions);
    if (row->Has(kNeedsVersion)) obj.SetSWFVersion(context.SWFVersion);
    if (row->Has(kNeedsStreamSoundFormat)) obj.SetStreamSoundFormat(context.StreamSoundFormat);
}

bool ReadTagObject(std::unique_ptr<TSWFObject>& obj, uint16_t code, TStream& body, int64_t start, int32_t size,
                   TTagReadContext& context) {
    ChargeWork(TagMemory(code));
    GiveContext(*obj, code, context);
    obj->BodySize = size;
    try {
        TBoundedStream view(body, start, size);
        TBitsEngine be(view);
        be.SharedBytes = context.SharedBody;
        obj->ReadBody(be);
        if (auto* head = dynamic_cast<const TSWFSoundStreamHead*>(obj.get()))
            context.StreamSoundFormat = head->StreamSoundCompression;
        return true;
    } catch (const EWorkBudget&) {
        throw;  // the load is refused, not the tag
    } catch (const std::exception& failure) {
        auto raw = std::make_unique<TSWFByteCodeTag>();
        raw->Name = failure.what();
        raw->RealCode = code;
        raw->BodySize = size;
        TBoundedStream view(body, start, size);
        TBitsEngine be(view);
        be.SharedBytes = context.SharedBody;
        raw->ReadBody(be);
        obj = std::move(raw);
        return false;
    }
}

void TSWFStreamReader::ParseTags(bool parseObjects, bool parseActions) {
    TMovieBudgetScope scope(budget_.get());
    Tags.clear();
    TMemoryStream& body = GetBodyStream();
    const int64_t size = body.GetSize();
    int64_t position = 0;
    uint16_t frame = 1;
    // Payloads are views of a body of our own: it is never written again
    // while they hold it (MakeStream then writes a fresh one).
    TTagReadContext context{parseActions, Version, 0, SharedBody()};
    Tags.reserve(static_cast<size_t>(TallyTags(body.Memory(), size).FileTags));

    // A refused movie leaves no tags behind.
    try {
        while (position + 2 <= size) {
            if (OnProgress) ReportProgress(static_cast<int32_t>(RoundHalfEven(double(position) / size * 100.0)), kProgressSplitting);
            const TRecordHeader record = ReadRecordHeader(body.Memory(), position, size);
            auto info = std::make_unique<TSWFTagInfo>(record.Code);
            info->Offset = static_cast<int32_t>(position);
            info->LongHeader = record.Long;
            // A length that runs past the body ends the loop after this tag; its
            // body is what the file still holds.
            const int64_t bodySize = record.Length;
            const bool runsPast = record.RunsPast;
            info->BodySize = static_cast<int32_t>(bodySize);
            info->KeepFraming = FramedOddly(info->TagCode, bodySize, info->LongHeader);
            info->Frame = frame;
            if (info->TagCode == TagCodes::ShowFrame) ++frame;
            const int64_t start = record.BodyStart;

            bool parse = parseObjects;
            if (parse && OnBeforeParseTag) OnBeforeParseTag(*info, parse);
            std::unique_ptr<TSWFObject> obj;
            if (parse) obj = CreateTagByCode(info->TagCode);
            bool read = false;
            // An empty body is read too: a tag that takes it (an empty DoAction)
            // must not be written back with fields it never had.
            if (obj) {
                read = ReadTagObject(obj, info->TagCode, body, start, info->BodySize, context);
                if (!read) info->TagCode = kErrorTagCode;
            }
            if (obj) info->SetObject(std::move(obj));
            if (read) info->AddChildrenOf(*info->Object);
            position = start + bodySize;
            Tags.push_back(std::move(info));
            if (runsPast) break;
        }
    } catch (...) {
        Tags.clear();
        Tags.shrink_to_fit();
        throw;
    }
}

// ---------------------------------------------------------------- look-ups

int32_t TSWFStreamReader::GetFrameTagIndex(uint16_t frame) {
    if (frame == 0 || Tags.empty()) return 0;
    uint16_t seen = 0;
    for (size_t i = 0; i < Tags.size(); ++i)
        if (Tags[i]->TagCode == TagCodes::ShowFrame && ++seen == frame) return static_cast<int32_t>(i);
    return static_cast<int32_t>(Tags.size() - 1);
}

int32_t TSWFStreamReader::FindCharacterTag(uint16_t characterId) {
    size_t count = std::min<size_t>(Tags.size(), 65536);
    for (size_t i = 0; i < count; ++i) {
        const TSWFTagInfo& info = *Tags[i];
        if (!info.Object) continue;
        uint16_t code = info.Object->TagCode;
        if (code == TagCodes::ImportAssets || code == TagCodes::ImportAssets2) {
            if (auto* imports = dynamic_cast<const TSWFImportAssets*>(info.Object))
                for (const TSWFAssetEntry& asset : imports->Assets)
                    if (asset.Id == characterId) return static_cast<int32_t>(i);
        } else if (TagHasTrait(code, kDefinesCharacter) && info.Object->CharacterId() == characterId) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

TSWFObject* TSWFStreamReader::GetCharacterObject(uint16_t characterId) {
    int32_t index = FindCharacterTag(characterId);
    return index < 0 ? nullptr : Tags[static_cast<size_t>(index)]->Object;
}

TSWFObject* TSWFStreamReader::FindObjectByName(const std::string& name) {
    for (const auto& info : Tags) {
        TSWFObject* obj = info->Object;
        if (!obj) continue;
        TPlacementInfo placement;
        if (obj->GetPlacementInfo(placement) && placement.HasName &&
            placement.Name == name) {
            if (TSWFObject* found = GetCharacterObject(placement.CharacterId)) return found;
        } else if (obj->ChildTags()) {
            for (const auto& child : *obj->ChildTags()) {
                TPlacementInfo inner;
                if (child->GetPlacementInfo(inner) &&
                    inner.HasName && inner.HasCharacter && inner.Name == name)
                    if (TSWFObject* found = GetCharacterObject(inner.CharacterId)) return found;
            }
        } else if (obj->TagCode == TagCodes::ExportAssets) {
            for (const TSWFAssetEntry& asset : static_cast<TSWFExportAssets*>(obj)->Assets)
                if (asset.Name == name)
                    if (TSWFObject* found = GetCharacterObject(asset.Id)) return found;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- writing

void TSWFStreamReader::MakeStream() {
    TMemoryStream& current = GetBodyStream();
    // When every tag is an object and no object views the body (payloads
    // read from it do, until the body is written anew), nothing is copied
    // from the body, and a body of our own is written again in its memory. A
    // fresh body of tens of megabytes cost more to fault in than to fill (a
    // quarter of deflating it). A failed write leaves no body, as there is
    // none it could stand for.
    const bool inPlace = OwnsBody() && !BodyViewed() &&
                         std::all_of(Tags.begin(), Tags.end(), [](const std::unique_ptr<TSWFTagInfo>& info) {
                             return info->Object != nullptr;
                         });
    std::unique_ptr<TMemoryStream> fresh;
    if (!inPlace) {
        fresh = std::make_unique<TMemoryStream>();
        fresh->Reserve(current.GetSize() + 1024);
    }
    TMemoryStream& out = inPlace ? current : *fresh;
    out.SetSize(0);
    try {
        TBitsEngine be(out);
        const size_t n = Tags.size();
        for (size_t i = 0; i < n; ++i) {
            if (OnProgress)
                ReportProgress(static_cast<int32_t>(RoundHalfEven(double(i + 1) / n * 100.0)), kProgressBuilding);
            TSWFTagInfo& info = *Tags[i];
            if (info.Object && info.KeepFraming) {
                WriteTagFramed(be, *info.Object, info.LongHeader);
            } else if (info.Object) {
                info.Object->WriteTag(be);
            } else {
                int64_t end = int64_t(info.Offset) + info.GetFullSize();
                if (info.Offset < 0 || end > current.GetSize())
                    throw EWriteError("A tag descriptor points outside the body it was read from");
                out.WriteBuffer(current.Memory() + info.Offset, info.GetFullSize());
            }
        }
    } catch (...) {
        if (inPlace) current.SetSize(0);
        throw;
    }
    if (fresh) SetBodyStream(std::move(fresh));
}

// ---------------------------------------------------------------- XML form

bool TSWFStreamReader::LoadFromXml(const TXmlNode& node, bool readHeader) {
    TXmlNode root = node.ChildNode("SWF");
    if (!root) return false;
    SetSystemCoord(!AnsiSameText(root.AttrStrDef("SystemCoord", ""), "Twips"));
    Settings.SetCoordDivisor(UnitFactor);
    if (readHeader) {
        ReadHeaderAttrs(Settings, root, false, true);
        LoadDeclaredLength(root);
        FrameCount = 0;
        Tags.clear();
    }
    bool result = true;
    std::vector<TXmlNode> elements = root.ChildElements();
    const size_t n = elements.size();
    for (size_t i = 0; i < n; ++i) {
        if (OnProgress) ReportProgress(static_cast<int32_t>(RoundHalfEven(double(i + 1) / n * 100.0)), kProgressLoadingXml);
        try {
            std::unique_ptr<TSWFObject> tag = LoadTagElement(elements[i], Version, Settings);
            if (!tag) continue;
            auto info = std::make_unique<TSWFTagInfo>(tag->TagCode == kErrorTagCode ? tag->WrittenCode() : tag->TagCode);
            if (std::optional<bool> longHeader = LoadHeaderForm(elements[i])) {
                info->LongHeader = *longHeader;
                info->KeepFraming = true;
            }
            if (tag->TagCode == TagCodes::ShowFrame) ++FrameCount;
            info->SetObject(std::move(tag));
            info->AddChildrenOf(*info->Object);
            Tags.push_back(std::move(info));
        } catch (const std::exception&) {
            result = false;
            ShowMessageBox("", FormatStr("Error reading node: %d\r %s", static_cast<int>(i),
                                         elements[i].XmlText().c_str()));
        }
    }
    // The count the file had, which producers do not always make the number
    // of frames; without one, the frames are counted.
    if (readHeader && root.HasAttribute("FrameCount")) FrameCount = static_cast<uint16_t>(root.AttrInt("FrameCount"));
    return result;
}

void TSWFStreamReader::SaveToXml(TXmlNode node) {
    // What the file's bytes make in the document (blocks parsed for it, the
    // elements) is part of its load.
    TMovieBudgetScope scope(budget_.get());
    Settings.SetCoordDivisor(UnitFactor);
    TXmlNode root = node.AddChild("SWF");
    root.SetAttr("SystemCoord", UsePixels ? "Pix" : "Twips");
    TSWFRect bounds;
    bounds.SetRectAsRead(Bounds);
    bounds.Bits = BoundsBits;
    WriteRectAttrs(Settings, root, bounds);
    root.SetAttr("FPS", static_cast<double>(GetFrameRate()));
    root.SetAttr("Version", static_cast<int64_t>(Version));
    root.SetAttrBool("Compressed", Compressed);
    root.SetAttr("FrameCount", static_cast<int>(FrameCount));
    SaveDeclaredLength(root);
    TMemoryStream& body = GetBodyStream();
    for (const auto& info : Tags) {
        if (info->Object) {
            TXmlNode element = SaveTagElement(root, *info->Object, Settings);
            if (info->KeepFraming) SaveHeaderForm(element, info->LongHeader);
        } else {
            // A tag that was not parsed is kept as its body bytes.
            TSWFByteCodeTag raw;
            raw.RealCode = info->TagCode;
            int64_t start = int64_t(info->Offset) + info->GetFullSize() - info->BodySize;
            raw.SetBorrowedData(body.Memory() + start, info->BodySize);
            TXmlNode element = root.AddChild("tag" + std::to_string(info->TagCode));
            raw.SaveToXml(element, Settings);
            if (info->KeepFraming) SaveHeaderForm(element, info->LongHeader);
        }
    }
}
