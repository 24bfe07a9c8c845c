/*
 * Turns 16-bit Windows metafiles into enhanced metafiles in memory, so that TMetafile holds a
 * single kind of picture whichever format it was given. The converter checks the header, lists the
 * records with their sizes proven, settles the picture's size and then translates the records in
 * file order into a TEmfRecorder. A copy of the file's object table runs alongside, because
 * records name objects by their place in it. Damage to the header or to a record's size raises
 * EMetafileError, while a record too short for its parameters is skipped.
 */
#include "platform/wmf.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "platform/codepage.h"
#include "platform/region.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
// Nine 16-bit words, the same size that Run demands of the header's own size field.
constexpr size_t kHeaderSize = 18;
// More objects than any picture needs: a larger table is damage.
constexpr size_t kMaxObjects = 65535;

// The parameters of these records often stand in the reverse order of the drawing call's
// arguments, which is why so many reads below take y before x and bottom before top.
enum : uint16_t {
    META_EOF = 0x0000, META_SAVEDC = 0x001E, META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104, META_SETPOLYFILLMODE = 0x0106, META_RESTOREDC = 0x0127, META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0, META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209, META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C, META_OFFSETWINDOWORG = 0x020F, META_LINETO = 0x0213, META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324, META_POLYLINE = 0x0325, META_ELLIPSE = 0x0418, META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F, META_POLYPOLYGON = 0x0538, META_DIBBITBLT = 0x0940, META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43, META_CREATEPALETTE = 0x00F7, META_CREATEPATTERNBRUSH = 0x01F9,
    META_DIBCREATEPATTERNBRUSH = 0x0142, META_CREATEREGION = 0x06FF, META_SETTEXTALIGN = 0x012E,
    META_ROUNDRECT = 0x061C, META_ARC = 0x0817, META_PIE = 0x081A, META_CHORD = 0x0830, META_TEXTOUT = 0x0521,
    META_EXTTEXTOUT = 0x0A32, META_EXCLUDECLIPRECT = 0x0415, META_INTERSECTCLIPRECT = 0x0416,
    META_OFFSETCLIPRGN = 0x0220, META_PATBLT = 0x061D, META_FLOODFILL = 0x0419, META_EXTFLOODFILL = 0x0548,
    META_FILLREGION = 0x0228, META_FRAMEREGION = 0x0429, META_INVERTREGION = 0x012A, META_PAINTREGION = 0x012B,
    META_BITBLT = 0x0922, META_STRETCHBLT = 0x0B23, META_SETDIBTODEV = 0x0D33, META_SELECTCLIPREGION = 0x012C,
};

// Records that draw and that the conversion cannot carry over, by name.
enum class TSlot : uint8_t { Free, Drawing, Other };

// One record's parameters (the words after its size and function), read
// with bounds.
class TParams {
public:
    TParams(const uint8_t* data, size_t size, uint16_t function) : data_(data), size_(size), function_(function) {}
    size_t Size() const { return size_; }
    // Little-endian, low byte first: the bytes 34 12 give 0x1234. The check comes before the read,
    // so a short record raises instead of reading into its neighbour.
    uint16_t U16(size_t offset) const {
        Need(offset, 2);
        return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }
    // Reads the same two bytes as a signed number: FF FF is -1, as coordinates left of or above
    // the origin need.
    int16_t I16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(size_t offset) const { return uint32_t{U16(offset)} | uint32_t{U16(offset + 2)} << 16; }
    // Checks the whole range once, so the caller may walk the returned bytes without further
    // tests. The pointer leads into the file's data and is valid as long as that is.
    const uint8_t* Bytes(size_t offset, size_t count) const {
        Need(offset, count);
        return data_ + offset;
    }

private:
    const uint8_t* data_;
    size_t size_;
    uint16_t function_;
    // Subtracts rather than adding offset and count, so that a huge count cannot wrap round and
    // pass. With 10 bytes, offset 8 and count 4, 4 exceeds the 2 left and it raises; a count of 0
    // at offset 10 is accepted.
    void Need(size_t offset, size_t count) const {
        if (offset > size_ || count > size_ - offset)
            throw EReadError(FormatStr("Metafile record 0x%04X is too short for its parameters", function_));
    }
};

// No bounds check here, unlike TParams: the caller must have made sure that the bytes are there.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t{Le16(p)} | uint32_t{Le16(p + 2)} << 16; }

// Converts one metafile per object: Run fills the record list, the object table and the counts,
// and LeftOut reports the counts afterwards. The data is not copied, so the caller's bytes must
// stay alive throughout.
class TConverter {
public:
    TConverter(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // One line for each kind of loss with its number, such as "META_BITBLT (a bitmap of palette
    // indexes) x2", sorted by name because the map is. Before Run the list is empty.
    std::vector<std::string> LeftOut() const {
        std::vector<std::string> out;
        for (const auto& [what, count] : leftOut_) out.push_back(FormatStr("%s x%d", what.c_str(), count));
        return out;
    }

    // Works in passes: header, record list, picture size, then the translation. The size must be
    // known before the first record is translated, since the recorder takes its frame when it is
    // made and the mapping records have to lead the output.
    std::vector<uint8_t> Run() {
        size_t pos = 0;
        bool placeable = false;
        int32_t left = 0, top = 0, right = 0, bottom = 0, inch = 96;
        // The placeable header is optional and stands before the normal one. It gives the
        // picture's rectangle and the units per inch, so a file that has it skips the search for a
        // window further down.
        if (size_ >= 4 && Le32(data_) == kPlaceableKey) {
            if (size_ < kPlaceableSize) throw EMetafileError("The placeable metafile header is cut short");
            left = static_cast<int16_t>(Le16(data_ + 6));
            top = static_cast<int16_t>(Le16(data_ + 8));
            right = static_cast<int16_t>(Le16(data_ + 10));
            bottom = static_cast<int16_t>(Le16(data_ + 12));
            inch = Le16(data_ + 14);
            // The units per inch divide the extents below, so zero has to be turned away here.
            if (inch == 0) throw EMetafileError("The placeable metafile header gives 0 units an inch");
            placeable = true;
            pos = kPlaceableSize;
        }
        // The subtraction cannot wrap: pos is 0, or 22 after a check that the file has at least 22
        // bytes.
        if (size_ - pos < kHeaderSize) throw EMetafileError("Not a Windows metafile: the header is cut short");
        const uint16_t type = Le16(data_ + pos), headerWords = Le16(data_ + pos + 2);
        if ((type != 1 && type != 2) || headerWords != 9)
            throw EMetafileError("Not a Windows metafile: the header's type or size is wrong");
        // The header's object count only sets the table's first size; Place enlarges the table
        // when the records create more.
        const size_t objects = Le16(data_ + pos + 10);
        slots_.assign(std::min(objects, kMaxObjects), TSlot::Free);
        slotFunctions_.assign(slots_.size(), 0);
        pos += kHeaderSize;
        // From here on the offsets and sizes in records_ are known to lie within the file, which
        // is why the loops below read each record's function without checks.
        records_ = Records(pos);

        if (!placeable) {
            // The window the records set is the picture, a unit a pixel.
            bool extent = false;
            // The last origin before the first extent counts, and the scan stops at that extent.
            // Both store y first: with an origin of 0, 0 and an extent record holding 100, 200 the
            // picture is 200 wide and 100 high. Later windows affect the drawing but not the
            // picture's size.
            for (const auto& [offset, words] : records_) {
                const uint16_t function = Le16(data_ + offset + 4);
                const TParams p(data_ + offset + 6, words * 2 - 6, function);
                if (function == META_SETWINDOWORG && p.Size() >= 4 && !extent) {
                    top = p.I16(0);
                    left = p.I16(2);
                } else if (function == META_SETWINDOWEXT && p.Size() >= 4) {
                    bottom = top + p.I16(0);
                    right = left + p.I16(2);
                    extent = true;
                    break;
                }
            }
        }
        // A negative extent means a mirrored axis. The picture's rectangle is put upright here;
        // the record that set the extent is still translated later with its sign, so the drawing
        // itself stays mirrored.
        if (right < left) std::swap(left, right);
        if (bottom < top) std::swap(top, bottom);
        if (right == left || bottom == top) throw EMetafileError("The Windows metafile gives its picture no size");

        // The frame in hundredths of a millimetre; the viewport in pixels of
        // the recorder's 96-per-inch device.
        const double widthPixels = (right - left) * 96.0 / inch, heightPixels = (bottom - top) * 96.0 / inch;
        // The frame's right and bottom edges are inclusive, hence the 1 taken off, and the max
        // keeps a tiny picture from going below zero. For example 1440 units at 1440 an inch are
        // 96 pixels, 2540 hundredths of a millimetre, and a right edge of 2539; LoadNamed adds the
        // 1 back and gets 96 pixels again.
        const int32_t frameRight = std::max(1, static_cast<int32_t>(std::lround(widthPixels * 2540.0 / 96.0))) - 1;
        const int32_t frameBottom = std::max(1, static_cast<int32_t>(std::lround(heightPixels * 2540.0 / 96.0))) - 1;
        TEmfRecorder recorder(TRect{0, 0, frameRight, frameBottom});
        // The recorder is local to this call; the member pointer lends it to Add and the other
        // helpers, which therefore work only while Run is translating.
        recorder_ = &recorder;
        // The mapping mode has to come before the extents: in the fixed modes, setting window and
        // viewport extents has no effect. The anisotropic mode also lets x and y scale
        // independently.
        Add(EMR_SETMAPMODE, {8});  // anisotropic
        Add(EMR_SETWINDOWORGEX, {left, top});
        Add(EMR_SETWINDOWEXTEX, {right - left, bottom - top});
        Add(EMR_SETVIEWPORTORGEX, {0, 0});
        Add(EMR_SETVIEWPORTEXTEX, {static_cast<int32_t>(std::lround(widthPixels)), static_cast<int32_t>(std::lround(heightPixels))});
        windowOrg_ = TPoint{left, top};
        // Object handles in the output are table places plus one, so a table of 3 slots uses
        // handles 1 to 3 and its size is the highest handle.
        recorder.UseHandle(static_cast<uint32_t>(slots_.size()));
        for (const auto& [offset, words] : records_) {
            const uint16_t function = Le16(data_ + offset + 4);
            // The try block surrounds a single record, so one that is too short costs only itself
            // and the loop goes on with the next.
            try {
                Convert(function, TParams(data_ + offset + 6, words * 2 - 6, function));
            } catch (const EReadError&) {
                // A damaged record is left out, as the enhanced player does.
            }
        }
        // The recorder dies with this call, so the pointer to it is dropped before returning.
        recorder_ = nullptr;
        return recorder.Finish();
    }

private:
    const uint8_t* data_;
    size_t size_;
    std::vector<std::pair<size_t, size_t>> records_;  // offset, size in words
    // Mirrors the metafile's object table by index. Drawing marks an object that has a handle in
    // the output, index plus one, since handle 0 is reserved there; Other marks one that merely
    // occupies its place, such as a palette or a region.
    std::vector<TSlot> slots_;
    std::vector<uint16_t> slotFunctions_;  // the record that made each object
    // Counts, by description, the bitmaps whose colours could not be carried over.
    std::map<std::string, int> leftOut_;
    TEmfRecorder* recorder_ = nullptr;
    // The current window origin in logical units. It is tracked because the offset record is
    // relative while the output gets absolute origins.
    TPoint windowOrg_;
    // The rectangles of the regions in the object table, in logical units.
    std::map<size_t, std::vector<TRect>> regions_;

    // Walks the file from the first record to the end marker, or to the end of the data when there
    // is none. A record's size counts 16-bit words including its 6-byte head, so 5 words are 10
    // bytes with 4 bytes of parameters. Any size that does not fit ends the conversion, because
    // the next record could not be found.
    std::vector<std::pair<size_t, size_t>> Records(size_t pos) const {
        std::vector<std::pair<size_t, size_t>> records;
        while (pos < size_) {
            if (size_ - pos < 6) throw EMetafileError(FormatStr("A metafile record at offset %zu is cut short", pos));
            const uint32_t words = Le32(data_ + pos);
            const uint16_t function = Le16(data_ + pos + 4);
            // At least 3 words keep the walk moving forward and keep words * 2 - 6 from wrapping
            // below zero in Run. The upper limit halves the bytes left instead of doubling words,
            // which could overflow 32 bits.
            if (words < 3 || words > (size_ - pos) / 2)
                throw EMetafileError(FormatStr("Metafile record 0x%04X at offset %zu has a size of %u words, which "
                                               "does not fit the %zu bytes of the file",
                                               function, pos, words, size_));
            if (function == META_EOF) break;
            records.emplace_back(pos, words);
            pos += size_t{words} * 2;
        }
        return records;
    }

    // Emits a record whose parameters are all 32-bit integers, in the order given. Arguments are
    // read from the source record before the call, so a short one raises before anything is
    // written.
    void Add(uint32_t type, std::initializer_list<int32_t> values) {
        std::vector<uint8_t> payload;
        for (int32_t v : values) PutI32(payload, v);
        recorder_->Add(type, payload);
    }

    // The lowest free place of the object table, as the system gives it;
    // -1 when the table is full.
    int64_t Place(TSlot kind, uint16_t function) {
        // Later records name objects by place, so the choice must match the system's exactly: with
        // places 0 and 1 taken and 0 deleted, the next object gets 0, not 2. Objects that yield no
        // output record need a place too, or the numbers after them would shift.
        auto free = std::find(slots_.begin(), slots_.end(), TSlot::Free);
        if (free == slots_.end()) {
            if (slots_.size() >= kMaxObjects) return -1;
            slots_.push_back(TSlot::Free);
            slotFunctions_.push_back(0);
            // Growing the vector may move it, so the iterator is taken afresh.
            free = slots_.end() - 1;
            // The table is larger now, so the highest handle given to the recorder has to rise
            // with it.
            recorder_->UseHandle(static_cast<uint32_t>(slots_.size()));
        }
        *free = kind;
        const size_t index = static_cast<size_t>(free - slots_.begin());
        slotFunctions_[index] = function;
        return static_cast<int64_t>(index);
    }

    // Takes a place for the object and emits its creation record, the handle first and then the
    // values. With the table full nothing is emitted.
    void Create(uint16_t function, uint32_t emfType, const std::vector<int32_t>& values) {
        const int64_t index = Place(TSlot::Drawing, function);
        if (index < 0) return;
        std::vector<uint8_t> payload;
        PutU32(payload, static_cast<uint32_t>(index) + 1);
        for (int32_t v : values) PutI32(payload, v);
        recorder_->Add(emfType, payload);
    }

    // A LOGFONT of the 16-bit format.
    static TLogFont LogFont(const TParams& p) {
        // The first five fields are words and must be present, or the record raises. The single
        // bytes from 10 on may be missing.
        TLogFont font;
        font.lfHeight = p.I16(0);
        font.lfWidth = p.I16(2);
        font.lfEscapement = p.I16(4);
        font.lfOrientation = p.I16(6);
        font.lfWeight = p.I16(8);
        // Reads past the end as 0, so a record cut off after its words still gives a font, without
        // italics, underline or a name.
        auto byte = [&p](size_t at) -> uint8_t { return at < p.Size() ? p.Bytes(at, 1)[0] : 0; };
        font.lfItalic = byte(10);
        font.lfUnderline = byte(11);
        font.lfStrikeOut = byte(12);
        font.lfCharSet = byte(13);
        font.lfQuality = byte(16);
        // The face name starts at byte 18 and runs to the first zero, the end of the record or 32
        // characters, whichever comes first.
        for (size_t i = 18; i < 18 + 32 && byte(i); ++i) font.lfFaceName.push_back(static_cast<char>(byte(i)));
        return font;
    }

    // Characters of the system code page, with advances (one a character,
    // or none).
    void Text(TPoint reference, const std::string& chars, uint32_t options, const TRect& box,
              const std::vector<int32_t>& advances) {
        TEmfText text;
        text.Reference = reference;
        text.Text = AnsiToWide(chars);
        text.Options = options;
        text.Box = box;
        // The advances came one for each byte. In a double-byte code page two bytes can become one
        // character, the counts then differ, and the advances are left out rather than applied to
        // the wrong characters.
        if (advances.size() == text.Text.size()) text.Spacing = advances;
        recorder_->Add(EMR_EXTTEXTOUTW, WriteTextRecord(text, TRect{0, 0, -1, -1}));
    }

    static void PutBounds(std::vector<uint8_t>& out, const std::vector<TPoint>& points) {
        PutRect(out, PointsBounds(points));
    }

    static std::vector<TPoint> Points(const TParams& p, size_t offset, size_t count) {
        // Checks the whole list before the vector is allocated, so a false count in a short record
        // raises without claiming the memory for it.
        p.Bytes(offset, count * 4);
        std::vector<TPoint> points(count);
        // Points in a list keep x before y, unlike the single coordinates of other records.
        for (size_t i = 0; i < count; ++i) points[i] = TPoint{p.I16(offset + i * 4), p.I16(offset + i * 4 + 2)};
        return points;
    }

    static void PutPoints16(std::vector<uint8_t>& out, const std::vector<TPoint>& points) {
        for (const TPoint& pt : points) {
            // Packs x into the low half and y into the high half. Both go through uint16_t first,
            // or the sign bits of a negative x would spill over y: -1, 2 becomes 0x0002FFFF.
            PutU32(out, static_cast<uint16_t>(pt.X) | static_cast<uint32_t>(static_cast<uint16_t>(pt.Y)) << 16);
        }
    }

    // A DIB's header and colour table, and its pixels: the rest of the record.
    // The rectangles are corners and extents (x, y, width, height).
    void Blit(const TParams& p, int32_t rop, TRect src, TRect dest, size_t dibAt) {
        // The min stops the subtraction from wrapping when the record ends before the DIB would
        // begin; the size is then 0 and the next line returns.
        const size_t dibSize = p.Size() - std::min(p.Size(), dibAt);
        if (dibSize < 40) return;
        BlitDib(rop, src, dest, p.Bytes(dibAt, dibSize), dibSize);
    }

    // Splits the DIB into header with colour table and pixels, and emits them as a stretch. As in
    // Blit, Right and Bottom of both rectangles hold a width and a height. A DIB whose parts do
    // not fit its size draws nothing.
    void BlitDib(int32_t rop, TRect src, TRect dest, const uint8_t* dib, size_t dibSize) {
        const uint32_t headerSize = Le32(dib);
        if (headerSize < 40 || headerSize > dibSize) return;
        const uint16_t bits = Le16(dib + 14);
        const uint32_t compression = Le32(dib + 16);
        const uint32_t used = Le32(dib + 32);
        // Up to 8 bits a pixel a colour table follows the header, and a used count of 0 means the
        // full table: 8 bits give 256 colours, so header and table take 40 + 256 * 4 = 1064 bytes.
        // Deeper pictures are taken to have no table.
        size_t colours = bits <= 8 ? (used != 0 ? std::min<uint32_t>(used, 256) : 1u << bits) : 0;
        size_t bmiSize = headerSize + colours * 4;
        // Compression 3 puts three 4-byte colour masks after a 40-byte header; longer headers hold
        // the masks within their own size.
        if (compression == 3 && headerSize == 40) bmiSize += 12;
        if (bmiSize >= dibSize) return;
        std::vector<uint8_t> payload;
        PutRect(payload, dest);
        PutI32(payload, dest.Left);
        PutI32(payload, dest.Top);
        PutI32(payload, src.Left);
        PutI32(payload, src.Top);
        PutI32(payload, src.Right);
        PutI32(payload, src.Bottom);
        // The fixed part of this record is 80 bytes including its 8-byte head, so the header goes
        // at 80 and the pixels follow it: at 1144 after a header and table of 1064 bytes. The
        // offsets must agree with the single insert of the whole DIB below.
        PutU32(payload, 80);
        PutU32(payload, static_cast<uint32_t>(bmiSize));
        PutU32(payload, static_cast<uint32_t>(80 + bmiSize));
        PutU32(payload, static_cast<uint32_t>(dibSize - bmiSize));
        PutU32(payload, 0);  // colours of the table
        PutI32(payload, rop);
        PutI32(payload, dest.Right);
        PutI32(payload, dest.Bottom);
        payload.insert(payload.end(), dib, dib + dibSize);
        recorder_->Add(EMR_STRETCHDIBITS, payload);
    }

    // A blit of the brush and the destination alone: no picture rides along.
    void BrushBlit(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
        std::vector<uint8_t> payload;
        // The bounds are inclusive: x 10 with width 5 ends at 14.
        PutRect(payload, TRect{x, y, x + width - 1, y + height - 1});
        for (int32_t v : {x, y, width, height}) PutI32(payload, v);
        PutU32(payload, rop);
        // Fills up the record's fixed fields with zeros: source corner, transform, background
        // colour and usage, then the offsets and sizes of the bitmap. Zero sizes there say that no
        // source picture follows.
        payload.resize(payload.size() + 8 + 24 + 8 + 16, 0);
        recorder_->Add(EMR_BITBLT, payload);
    }

    // A device-dependent bitmap of the 16-bit format (width, height, bytes a
    // row, planes and bits a pixel, then its rows from the top) as a DIB
    // (rows from the bottom). Two-colour bitmaps are black and white; false
    // for depths that carry no colours of their own (palette indexes).
    static bool DeviceBitmapToDib(const TParams& p, size_t at, size_t bitsAt, std::vector<uint8_t>& dib) {
        // Gives false, with dib untouched, for a form it does not convert; when the record ends
        // before the rows do, it raises instead. The two offsets are separate because the gap
        // between header and rows differs among the records.
        const int32_t width = p.I16(at + 2), height = p.I16(at + 4), rowBytes = p.I16(at + 6);
        const uint8_t planes = p.Bytes(at + 8, 1)[0], depth = p.Bytes(at + 9, 1)[0];
        if (width <= 0 || height <= 0 || planes != 1 || (depth != 1 && depth != 24 && depth != 32)) return false;
        // A row must hold all its pixels, or the copy below would run into the next row and past
        // the last one. Since width and depth are positive, this also rules out a zero or negative
        // row size.
        if (int64_t{rowBytes} * 8 < int64_t{width} * depth) return false;
        const uint8_t* rows = p.Bytes(bitsAt, static_cast<size_t>(rowBytes) * height);
        // DIB rows are padded to 4 bytes. A two-colour row of 10 pixels needs 2 bytes and gets (10
        // + 31) / 32 * 4 = 4.
        const size_t stride = (static_cast<size_t>(width) * depth + 31) / 32 * 4;
        dib.clear();
        for (uint32_t v : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) PutU32(dib, v);
        dib.insert(dib.end(), {1, 0, depth, 0});
        for (uint32_t v : {0u, static_cast<uint32_t>(stride * height), 0u, 0u, depth == 1 ? 2u : 0u, 0u}) PutU32(dib, v);
        if (depth == 1) {
            // The two table entries in order: a 0 bit is black, a 1 bit white.
            PutU32(dib, 0);
            PutU32(dib, 0xFFFFFF);
        }
        // Copies the last row first to turn the top-down bitmap into a bottom-up DIB. Only the
        // bytes holding pixels are taken, as the source pads its rows differently, and zeros fill
        // the rest of the stride.
        for (int32_t row = height - 1; row >= 0; --row) {
            const uint8_t* line = rows + static_cast<size_t>(row) * rowBytes;
            const size_t used = (static_cast<size_t>(width) * depth + 7) / 8;
            dib.insert(dib.end(), line, line + used);
            dib.resize(dib.size() + (stride - used), 0);
        }
        return true;
    }

    // The rectangles of a region object: its scans, each a count of x
    // values, a top and a bottom, pairs of left and right, the count again.
    static std::vector<TRect> RegionRects(const TParams& p) {
        // The scan count stands at byte 10 and the scans begin after a 22-byte head.
        const uint16_t scans = p.U16(10);
        std::vector<TRect> rects;
        size_t at = 22;
        for (uint16_t i = 0; i < scans; ++i) {
            const uint16_t count = p.U16(at);
            const int32_t top = p.I16(at + 2), bottom = p.I16(at + 4);
            // Proves the whole scan, its closing count included, to be within the record before
            // the x values are read.
            p.Bytes(at + 6, size_t{count} * 2 + 2);
            // Goes through the x values in pairs; a last one without a partner is ignored. The
            // values 10, 20, 30, 40 in a scan from 0 to 5 make two rectangles, 10 to 20 and 30 to
            // 40.
            for (uint16_t k = 0; k + 1 < count; k += 2) {
                const int32_t left = p.I16(at + 6 + size_t{k} * 2), right = p.I16(at + 8 + size_t{k} * 2);
                if (right > left && bottom > top) rects.push_back(TRect{left, top, right, bottom});
            }
            // A scan is 3 words, its x values and the repeated count: with 2 values, 6 + 4 + 2 =
            // 12 bytes.
            at += 6 + size_t{count} * 2 + 2;
        }
        return rects;
    }

    // The union of the rectangles, halves first so that many of them cost
    // no more than sorting them would.
    static TRegion Union(const std::vector<TRect>& rects, size_t from, size_t to) {
        // The range runs from from up to but not including to. A single rectangle ends the
        // recursion; five split into two and three.
        if (to - from == 1) return TRegion(rects[from]);
        if (to == from) return TRegion();
        TRegion region = Union(rects, from, from + (to - from) / 2);
        region.Combine(Union(rects, from + (to - from) / 2, to), RGN_OR);
        return region;
    }

    // The region's rectangles as the path (each a figure of its own).
    void RegionPath(const std::vector<TRect>& rects) {
        // Between the begin and the end of the path the polygons are collected, not drawn. The
        // caller has to follow with a record that uses the path, as FillRects and SelectClip do.
        Add(EMR_BEGINPATH, {});
        std::vector<TPoint> points;
        for (const TRect& r : rects)
            for (const TPoint& corner : {TPoint{r.Left, r.Top}, TPoint{r.Right, r.Top}, TPoint{r.Right, r.Bottom},
                                         TPoint{r.Left, r.Bottom}})
                points.push_back(corner);
        std::vector<uint8_t> payload;
        PutBounds(payload, points);
        PutU32(payload, static_cast<uint32_t>(rects.size()));
        PutU32(payload, static_cast<uint32_t>(points.size()));
        // Every rectangle is a figure of four corners: 3 rectangles give 3 figures, 12 points and
        // the counts 4, 4, 4.
        for (size_t i = 0; i < rects.size(); ++i) PutU32(payload, 4);
        PutPoints16(payload, points);
        recorder_->Add(EMR_POLYPOLYGON16, payload);
        Add(EMR_ENDPATH, {});
    }

    // Fills the rectangles with the brush in a slot of the table (-1: the
    // selected brush), the selection kept.
    void FillRects(const std::vector<TRect>& rects, int64_t brush) {
        if (rects.empty()) return;
        // Saving and restoring the state around the fill brings back the brush that the picture
        // had selected, on which its later records rely. The -1 in the restore undoes the latest
        // save.
        Add(EMR_SAVEDC, {});
        if (brush >= 0) Add(EMR_SELECTOBJECT, {static_cast<int32_t>(brush) + 1});
        RegionPath(rects);
        Add(EMR_FILLPATH, {0, 0, -1, -1});
        Add(EMR_RESTOREDC, {-1});
    }

    // Replaces the current clip with the rectangles rather than narrowing it, which is what
    // RGN_COPY stands for.
    void SelectClip(const std::vector<TRect>& rects) {
        RegionPath(rects);
        Add(EMR_SELECTCLIPPATH, {RGN_COPY});
    }

    // Null when the place holds no region, so callers can tell that from a region without
    // rectangles. The pointer leads into regions_ and holds until the entry is erased.
    const std::vector<TRect>* RegionAt(uint16_t index) const {
        const auto found = regions_.find(index);
        return found != regions_.end() ? &found->second : nullptr;
    }
    // A caller must test for the -1 itself before passing it on, because FillRects takes -1 to
    // mean the selected brush.
    int64_t BrushAt(uint16_t index) const {
        return index < slots_.size() && slots_[index] == TSlot::Drawing ? index : -1;
    }

    // A pattern brush from a DIB (or, for the pattern style, a device
    // bitmap) in the table.
    void PatternBrush(uint16_t function, const std::vector<uint8_t>& dib, uint32_t usage) {
        // The place is taken before the bitmap is looked at, so even an unusable one keeps the
        // numbering of later objects right.
        const int64_t index = Place(TSlot::Drawing, function);
        if (index < 0) return;
        if (dib.size() < 40) {
            // Nothing to paint with: the hollow brush keeps the slot.
            Add(EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(index) + 1, 1 /* hollow */, 0, 0});
            return;
        }
        const uint32_t header = Le32(dib.data());
        const uint16_t bits = Le16(dib.data() + 14);
        const uint32_t used = Le32(dib.data() + 32);
        const size_t colours = bits <= 8 ? (used != 0 ? std::min<uint32_t>(used, 256) : 1u << bits) : 0;
        // Table entries are 4-byte colours for usage 0 and 2-byte palette indexes otherwise. The
        // min keeps the pixel size, dib.size() - bmi, from wrapping when the table would reach
        // past the data.
        const size_t bmi = std::min(dib.size(), header + colours * (usage == 0 ? 4 : 2));
        std::vector<uint8_t> payload;
        // The fixed part is 32 bytes with the record's head, and the DIB follows. An 8 by 8
        // two-colour bitmap has 40 + 2 * 4 = 48 bytes of header and table, so its pixels start at
        // 80.
        for (uint32_t v : {static_cast<uint32_t>(index) + 1, usage, 32u, static_cast<uint32_t>(bmi),
                           static_cast<uint32_t>(32 + bmi), static_cast<uint32_t>(dib.size() - bmi)})
            PutU32(payload, v);
        payload.insert(payload.end(), dib.begin(), dib.end());
        // A two-colour device bitmap paints in the text and background
        // colours.
        recorder_->Add(function == META_CREATEPATTERNBRUSH && bits == 1 ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT,
                       payload);
    }

    // Translates one record. Offsets count bytes from the end of the record's 6-byte head, and a
    // function without a case adds nothing to the output.
    void Convert(uint16_t function, const TParams& p) {
        switch (function) {
            case META_SAVEDC: Add(EMR_SAVEDC, {}); break;
            // The value keeps its sign: a negative one counts back from the latest save.
            case META_RESTOREDC: Add(EMR_RESTOREDC, {p.I16(0)}); break;
            case META_SETBKMODE: Add(EMR_SETBKMODE, {p.U16(0)}); break;
            case META_SETROP2: Add(EMR_SETROP2, {p.U16(0)}); break;
            case META_SETPOLYFILLMODE: Add(EMR_SETPOLYFILLMODE, {p.U16(0)}); break;
            case META_SETBKCOLOR: Add(EMR_SETBKCOLOR, {static_cast<int32_t>(p.U32(0))}); break;
            case META_SETTEXTCOLOR: Add(EMR_SETTEXTCOLOR, {static_cast<int32_t>(p.U32(0))}); break;
            // The player keeps its own mapping: the window maps onto the picture.
            case META_SETMAPMODE: break;
            case META_SETWINDOWORG:
                windowOrg_ = TPoint{p.I16(2), p.I16(0)};
                Add(EMR_SETWINDOWORGEX, {windowOrg_.X, windowOrg_.Y});
                break;
            // Becomes an absolute origin: from 10, 20 a record holding 5, 3 (y first) leads to 13,
            // 25.
            case META_OFFSETWINDOWORG:
                windowOrg_ = TPoint{windowOrg_.X + p.I16(2), windowOrg_.Y + p.I16(0)};
                Add(EMR_SETWINDOWORGEX, {windowOrg_.X, windowOrg_.Y});
                break;
            // Extents are passed on with their sign, which preserves mirrored axes.
            case META_SETWINDOWEXT: Add(EMR_SETWINDOWEXTEX, {p.I16(2), p.I16(0)}); break;
            case META_MOVETO: Add(EMR_MOVETOEX, {p.I16(2), p.I16(0)}); break;
            case META_LINETO: Add(EMR_LINETO, {p.I16(2), p.I16(0)}); break;
            // The colour fills the first 4 bytes, so y follows at 4 and x at 6.
            case META_SETPIXEL: Add(EMR_SETPIXELV, {p.I16(6), p.I16(4), static_cast<int32_t>(p.U32(0))}); break;
            // Stored as bottom, right, top, left and emitted the other way round: the words 50,
            // 100, 10, 20 become left 20, top 10, right 100, bottom 50.
            case META_RECTANGLE: Add(EMR_RECTANGLE, {p.I16(6), p.I16(4), p.I16(2), p.I16(0)}); break;
            case META_ELLIPSE: Add(EMR_ELLIPSE, {p.I16(6), p.I16(4), p.I16(2), p.I16(0)}); break;
            case META_CREATEPENINDIRECT:
                // Of the style only the low four bits are kept. The width is a point of which both
                // halves are passed on, and the colour comes after it.
                Create(function, EMR_CREATEPEN,
                       {p.U16(0) & 0x0F, p.I16(2), p.I16(4), static_cast<int32_t>(p.U32(6))});
                break;
            case META_CREATEBRUSHINDIRECT:
                Create(function, EMR_CREATEBRUSHINDIRECT,
                       {p.U16(0), static_cast<int32_t>(p.U32(2)), p.U16(6)});
                break;
            case META_CREATEFONTINDIRECT:
                // The place is taken before the font is read, so a font record that proves too
                // short still occupies its number.
                if (const int64_t index = Place(TSlot::Drawing, function); index >= 0)
                    recorder_->Add(EMR_EXTCREATEFONTINDIRECTW, WriteLogFontW(static_cast<uint32_t>(index) + 1, LogFont(p)));
                break;
            // A palette produces no output but must hold its place; selecting it later does
            // nothing.
            case META_CREATEPALETTE: Place(TSlot::Other, function); break;
            case META_CREATEREGION: {
                // The slot is taken even when the region is damaged.
                std::vector<TRect> rects;
                try {
                    rects = RegionRects(p);
                } catch (const EReadError&) {
                }
                if (const int64_t index = Place(TSlot::Other, function); index >= 0)
                    regions_[static_cast<size_t>(index)] = std::move(rects);
                break;
            }
            case META_CREATEPATTERNBRUSH: {
                // A device bitmap's header (its pointer unused), 18 bytes
                // reserved, the rows.
                std::vector<uint8_t> dib;
                // The rows start at 32, after 14 bytes of header and the 18 reserved. When the
                // conversion gives false, dib stays empty and PatternBrush puts a hollow brush in
                // the place.
                if (!DeviceBitmapToDib(p, 0, 32, dib)) ++leftOut_["META_CREATEPATTERNBRUSH (a bitmap of palette indexes)"];
                PatternBrush(function, dib, 0);
                break;
            }
            case META_DIBCREATEPATTERNBRUSH: {
                // The style, the colour usage, the bitmap: a device bitmap
                // for the pattern style, else a DIB.
                std::vector<uint8_t> dib;
                // Style 3 is the pattern style. The bitmap's header starts after the two leading
                // words, and its rows follow those 14 bytes directly, without the reserved gap of
                // the older record.
                if (p.U16(0) == 3) {
                    if (!DeviceBitmapToDib(p, 4, 4 + 14, dib))
                        ++leftOut_["META_DIBCREATEPATTERNBRUSH (a bitmap of palette indexes)"];
                } else if (p.Size() > 4) {
                    dib.assign(p.Bytes(4, p.Size() - 4), p.Bytes(4, p.Size() - 4) + (p.Size() - 4));
                }
                // A converted device bitmap always has a table of real colours, so its usage is 0
                // whatever the record says.
                PatternBrush(function, dib, p.U16(0) == 3 ? 0 : p.U16(2));
                break;
            }
            case META_SELECTOBJECT: {
                const uint16_t index = p.U16(0);
                // The index comes from the file, so one beyond the table is ignored.
                if (index >= slots_.size()) break;
                if (slots_[index] == TSlot::Drawing) Add(EMR_SELECTOBJECT, {index + 1});
                // Selecting a region sets the clip, as the system does.
                else if (const auto* region = RegionAt(index)) SelectClip(*region);
                break;
            }
            // A place without a region takes the clip away: the record with 0 bytes of region data
            // and RGN_COPY resets it to the default.
            case META_SELECTCLIPREGION:
                if (const auto* region = RegionAt(p.U16(0))) SelectClip(*region);
                else Add(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
                break;
            case META_FILLREGION:
                // Both the region and the brush must exist; a missing brush would otherwise reach
                // FillRects as -1 and paint with the selected one.
                if (const auto* region = RegionAt(p.U16(0)); region && BrushAt(p.U16(2)) >= 0)
                    FillRects(*region, BrushAt(p.U16(2)));
                break;
            case META_PAINTREGION:
                if (const auto* region = RegionAt(p.U16(0))) FillRects(*region, -1);
                break;
            case META_FRAMEREGION: {
                // The region, the brush, the frame's height and width.
                const auto* region = RegionAt(p.U16(0));
                if (!region || region->empty() || BrushAt(p.U16(2)) < 0) break;
                // A frame is at least one unit thick, so zero and negative sizes count as 1.
                const int32_t height = std::max<int32_t>(1, p.I16(4)), width = std::max<int32_t>(1, p.I16(6));
                const TRegion whole = Union(*region, 0, region->size());
                TRegion inner = whole;
                // The inside is what remains of the region when shifted by the frame's size in all
                // four directions. For a region of 100 by 50 at 0, 0 with width 2 and height 1,
                // the shifts leave 2 to 98 across and 1 to 49 down; the frame is the region less
                // that.
                for (const TPoint shift : {TPoint{width, 0}, TPoint{-width, 0}, TPoint{0, height}, TPoint{0, -height}}) {
                    TRegion moved = whole;
                    moved.Offset(shift.X, shift.Y);
                    inner.Combine(moved, RGN_AND);
                }
                TRegion frame = whole;
                frame.Combine(inner, RGN_DIFF);
                FillRects(frame.Rects(), BrushAt(p.U16(2)));
                break;
            }
            case META_INVERTREGION:
                // Right and Bottom lie one past the rectangle, so the differences are the size
                // BrushBlit expects: 10 to 15 is 5 wide.
                if (const auto* region = RegionAt(p.U16(0)))
                    for (const TRect& r : *region) BrushBlit(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, 0x00550009);
                break;
            case META_FLOODFILL:
                // The colour, then the point (y, x): fills up to the colour.
                Add(EMR_EXTFLOODFILL, {p.I16(6), p.I16(4), static_cast<int32_t>(p.U32(0)), 0});
                break;
            case META_EXTFLOODFILL:
                // The mode, the colour, the point (y, x).
                Add(EMR_EXTFLOODFILL, {p.I16(8), p.I16(6), static_cast<int32_t>(p.U32(2)), p.U16(0)});
                break;
            case META_BITBLT: case META_STRETCHBLT: {
                // The raster operation, (for a stretch the source's height
                // and width,) the source's corner (y, x), the destination's
                // height, width and corner (y, x), then a device bitmap; a
                // record without one blits the brush (a reserved word after
                // the source's corner).
                const bool stretch = function == META_STRETCHBLT;
                const uint32_t rop = p.U32(0);
                // Size of a record that has no bitmap: the operation's 4 bytes, the source's
                // words, one reserved word and four words for the destination, 18 in all or 22 for
                // a stretch. The size is the only thing that tells the two forms apart.
                const size_t plain = stretch ? 22 : 18;
                const size_t dest = stretch ? 12 : 8;
                if (p.Size() == plain) {
                    // The reserved word shifts the destination by 2 bytes, so the height is at
                    // dest + 2 here but at dest when a bitmap follows.
                    BrushBlit(p.I16(dest + 8), p.I16(dest + 6), p.I16(dest + 4), p.I16(dest + 2), rop);
                    break;
                }
                const int32_t width = p.I16(dest + 2), height = p.I16(dest);
                const TRect to{p.I16(dest + 6), p.I16(dest + 4), width, height};
                // A plain blit has no source size of its own and takes the destination's, which
                // leaves the scale at one to one.
                const TRect from = stretch ? TRect{p.I16(10), p.I16(8), p.I16(6), p.I16(4)}
                                           : TRect{p.I16(6), p.I16(4), width, height};
                std::vector<uint8_t> dib;
                // The bitmap's header is 10 bytes here, without the pointer that the pattern brush
                // records carry, and the rows come straight after it.
                if (DeviceBitmapToDib(p, dest + 8, dest + 8 + 10, dib)) BlitDib(static_cast<int32_t>(rop), from, to, dib.data(), dib.size());
                else ++leftOut_[std::string(stretch ? "META_STRETCHBLT" : "META_BITBLT") + " (a bitmap of palette indexes)"];
                break;
            }
            // Goes out as a stretch with the same width and height on both sides, so the picture
            // keeps its size.
            case META_SETDIBTODEV:
                // Colour usage, scans, first scan, the source's corner
                // (y, x), height, width, the destination's corner (y, x), DIB.
                Blit(p, static_cast<int32_t>(0x00CC0020), TRect{p.I16(8), p.I16(6), p.I16(12), p.I16(10)},
                     TRect{p.I16(16), p.I16(14), p.I16(12), p.I16(10)}, 18);
                break;
            case META_SETTEXTALIGN: Add(EMR_SETTEXTALIGN, {p.U16(0)}); break;
            // Reversed like the rectangle: the edges come first in the output, then the corner's
            // width and height, which the record stores as its first two words.
            case META_ROUNDRECT: Add(EMR_ROUNDRECT, {p.I16(10), p.I16(8), p.I16(6), p.I16(4), p.I16(2), p.I16(0)}); break;
            // The three records share one layout: the end point, the start point and the box, all
            // reversed. The output has the box first, then start and end.
            case META_ARC: case META_PIE: case META_CHORD:
                Add(function == META_ARC ? EMR_ARC : function == META_PIE ? EMR_PIE : EMR_CHORD,
                    {p.I16(14), p.I16(12), p.I16(10), p.I16(8), p.I16(6), p.I16(4), p.I16(2), p.I16(0)});
                break;
            case META_TEXTOUT: {
                // The characters are padded to a whole word and the position follows them. Five
                // characters take 6 bytes, so y is at 8 and x at 10.
                const size_t count = static_cast<uint16_t>(p.I16(0)), padded = (count + 1) / 2 * 2;
                const uint8_t* chars = p.Bytes(2, count);
                Text(TPoint{p.I16(4 + padded), p.I16(2 + padded)}, std::string(chars, chars + count), 0,
                     TRect{0, 0, -1, -1}, {});
                break;
            }
            case META_EXTTEXTOUT: {
                constexpr uint16_t kOpaque = 2, kClipped = 4;
                const uint16_t count = p.U16(4), options = p.U16(6);
                TRect box{0, 0, -1, -1};
                size_t at = 8;
                // The rectangle is in the record only when one of these two options is set;
                // otherwise the characters begin at 8 already.
                if (options & (kOpaque | kClipped)) {
                    box = TRect{p.I16(8), p.I16(10), p.I16(12), p.I16(14)};
                    at = 16;
                }
                const uint8_t* chars = p.Bytes(at, count);
                at += (size_t{count} + 1) / 2 * 2;
                std::vector<int32_t> advances;
                // The advances are optional at the end of the record. They are used when there is
                // one for every character, else the list stays empty and Text sends none.
                if (p.Size() >= at + size_t{count} * 2)
                    for (size_t i = 0; i < count; ++i) advances.push_back(p.I16(at + i * 2));
                Text(TPoint{p.I16(2), p.I16(0)}, std::string(chars, chars + count), options & (kOpaque | kClipped),
                     box, advances);
                break;
            }
            case META_INTERSECTCLIPRECT: case META_EXCLUDECLIPRECT:
                Add(function == META_INTERSECTCLIPRECT ? EMR_INTERSECTCLIPRECT : EMR_EXCLUDECLIPRECT,
                    {p.I16(6), p.I16(4), p.I16(2), p.I16(0)});
                break;
            case META_OFFSETCLIPRGN: Add(EMR_OFFSETCLIPRGN, {p.I16(2), p.I16(0)}); break;
            case META_PATBLT:
                // The operation, height, width, y, x.
                BrushBlit(p.I16(10), p.I16(8), p.I16(6), p.I16(4), p.U32(0));
                break;
            case META_DELETEOBJECT: {
                const uint16_t index = p.U16(0);
                if (index >= slots_.size()) break;
                if (slots_[index] == TSlot::Drawing) Add(EMR_DELETEOBJECT, {index + 1});
                slots_[index] = TSlot::Free;
                // The entry has to go with the slot: the next object may be given this place, and
                // RegionAt would still find the old region there.
                regions_.erase(index);
                break;
            }
            case META_POLYGON: case META_POLYLINE: {
                // The count is read as unsigned, so lists of more than 32767 points are not
                // mistaken for negative ones.
                const auto points = Points(p, 2, static_cast<uint16_t>(p.I16(0)));
                std::vector<uint8_t> payload;
                PutBounds(payload, points);
                PutU32(payload, static_cast<uint32_t>(points.size()));
                PutPoints16(payload, points);
                recorder_->Add(function == META_POLYGON ? EMR_POLYGON16 : EMR_POLYLINE16, payload);
                break;
            }
            case META_POLYPOLYGON: {
                const uint16_t polys = p.U16(0);
                std::vector<uint32_t> counts;
                size_t total = 0;
                for (uint16_t i = 0; i < polys; ++i) {
                    counts.push_back(p.U16(2 + size_t{i} * 2));
                    total += counts.back();
                }
                // The points of all the polygons form one list after the counts. Two polygons of 3
                // and 4 points have their counts at 2 and 4 and their 7 points from 6 on.
                const auto points = Points(p, 2 + size_t{polys} * 2, total);
                std::vector<uint8_t> payload;
                PutBounds(payload, points);
                PutU32(payload, polys);
                PutU32(payload, static_cast<uint32_t>(total));
                for (uint32_t c : counts) PutU32(payload, c);
                PutPoints16(payload, points);
                recorder_->Add(EMR_POLYPOLYGON16, payload);
                break;
            }
            case META_STRETCHDIB:
                // rop, usage, source height, width, y, x, destination height, width, y, x, DIB.
                Blit(p, static_cast<int32_t>(p.U32(0)), TRect{p.I16(12), p.I16(10), p.I16(8), p.I16(6)},
                     TRect{p.I16(20), p.I16(18), p.I16(16), p.I16(14)}, 22);
                break;
            case META_DIBSTRETCHBLT:
                // rop, source height, width, y, x, destination height, width, y, x, DIB.
                Blit(p, static_cast<int32_t>(p.U32(0)), TRect{p.I16(10), p.I16(8), p.I16(6), p.I16(4)},
                     TRect{p.I16(18), p.I16(16), p.I16(14), p.I16(12)}, 20);
                break;
            // One width and height serve both source and destination, so bytes 8 and 10 are used
            // twice.
            case META_DIBBITBLT:
                // rop, source y, x, height, width, destination y, x, DIB.
                Blit(p, static_cast<int32_t>(p.U32(0)), TRect{p.I16(6), p.I16(4), p.I16(10), p.I16(8)},
                     TRect{p.I16(14), p.I16(12), p.I16(10), p.I16(8)}, 16);
                break;
            default: break;
        }
    }
};

}  // namespace

// The placeable key is enough by itself; without it type, header size and version must all fit,
// since a first word of 1 or 2 occurs in many other files. A true result does not promise that the
// conversion succeeds.
bool IsWindowsMetafile(const uint8_t* data, size_t size) {
    if (size >= 4 && Le32(data) == kPlaceableKey) return true;
    return size >= kHeaderSize && (Le16(data) == 1 || Le16(data) == 2) && Le16(data + 2) == 9 &&
           (Le16(data + 4) == 0x0100 || Le16(data + 4) == 0x0300);
}

// leftOut may be null. It is written after the conversion has succeeded, so an exception leaves
// the caller's list as it was.
std::vector<uint8_t> WindowsMetafileToEmf(const uint8_t* data, size_t size, std::vector<std::string>* leftOut) {
    TConverter converter(data, size);
    std::vector<uint8_t> emf = converter.Run();
    if (leftOut) *leftOut = converter.LeftOut();
    return emf;
}

void TMetafile::LoadFromBytes(std::vector<uint8_t> bytes) {
    LoadNamed(std::move(bytes), std::string());
}

// Builds the new picture in local variables and moves them into the members at the end, so a load
// that raises leaves the previous picture in place. Data that is not a Windows metafile is handed
// to TEnhMetafile, whose loader judges it.
void TMetafile::LoadNamed(std::vector<uint8_t> bytes, const std::string& name) {
    TEnhMetafile emf;
    bool enhanced = true;
    std::vector<std::string> leftOut;
    const int64_t given = static_cast<int64_t>(bytes.size());
    // The conversion and the records are charged to the bytes given.
    const TWorkBudgetScope work(name, given);
    emf.SetSource(name, given);
    if (IsWindowsMetafile(bytes.data(), bytes.size())) {
        emf.LoadFromBytes(WindowsMetafileToEmf(bytes.data(), bytes.size(), &leftOut));
        enhanced = false;
    } else {
        emf.LoadFromBytes(std::move(bytes));
    }
    emf.SetSource(name, given);
    // Screen pixels of the frame (0.01 mm, inclusive).
    const TRect& frame = emf.Frame;
    // The edges are inclusive, hence the 1 added, and the 64-bit difference cannot overflow. A
    // frame from 0 to 2539 is 2540 hundredths of a millimetre, which gives 96 pixels. The frame is
    // a reference into emf, so this must come before emf is moved away.
    const double width = static_cast<double>(int64_t{frame.Right} - frame.Left + 1) * 96.0 / 2540.0;
    const double height = static_cast<double>(int64_t{frame.Bottom} - frame.Top + 1) * 96.0 / 2540.0;
    // A frame whose edges are reversed would give a negative size; it becomes 0, and an oversized
    // one stops at the largest int32_t.
    auto pixels = [](double v) { return static_cast<int32_t>(std::clamp(std::lround(v), 0L, long{INT32_MAX})); };
    emf_ = std::move(emf);
    enhanced_ = enhanced;
    leftOut_ = std::move(leftOut);
    width_ = pixels(width);
    height_ = pixels(height);
}

void TMetafile::LoadFromStream(TStream& stream) {
    // Takes everything from the stream's current position to its end; a negative remainder counts
    // as nothing.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    LoadFromBytes(std::move(bytes));
}

void TMetafile::LoadFromFile(const std::string& fileName) {
    std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    try {
        LoadNamed(std::move(bytes), fileName);
    } catch (const EMetafileError& error) {
        throw EMetafileError(fileName + ": " + error.Message());
    }
}
