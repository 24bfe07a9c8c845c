/*
 * Holds image metadata in three forms: TIFF directories, DICOM tag lists and annotation marks. The
 * TIFF handler keeps a self-contained little-endian directory in data_ with its parsed entries
 * beside it; loading and each edit go through Fields and SetFields, which rebuild both. Writing
 * lays the same fields out again for an output position and byte order. SaveToTIFF depends on the
 * link position, byte order and next offset that a successful LoadFromTIFF left behind.
 * Annotations are read from and written to a stream of typed blocks that hang on marks.
 */
#include "imaging/core/ie_meta_tags.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_dib_exchange.h"

// Converts annotation font heights when marks are loaded and gives the scale when they are saved.
// It is a divisor both times, so it must stay above 0.
int32_t IEScreenPixelsPerInch = 96;

namespace {

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t LE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutLE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Rebuilds entries_ from data_, which starts with a 16-bit count followed by 12-byte entries. A
// count larger than the data holds is cut to the whole entries present. With empty data_ the
// entries stay as they are, which is why Clear and SetFields empty both themselves.
void TIETagsHandler::ReadIFD() {
    if (data_.empty()) return;
    entries_.clear();
    if (data_.size() < 2) return;
    const size_t count = static_cast<size_t>(data_[0] | data_[1] << 8);
    for (size_t i = 0; i < count && 2 + 12 * (i + 1) <= data_.size(); ++i) {
        const uint8_t* p = data_.data() + 2 + 12 * i;
        TEntry entry;
        entry.Tag = static_cast<uint16_t>(p[0] | p[1] << 8);
        entry.Type = static_cast<uint16_t>(p[2] | p[3] << 8);
        std::memcpy(&entry.Count, p + 4, 4);  // the directory is little-endian, as this machine
        std::memcpy(&entry.Value, p + 8, 4);
        entries_.push_back(entry);
    }
}

void TIETagsHandler::Clear() {
    data_.clear();
    entries_.clear();
    linkPosition_ = -1;
}

// Resolves every entry to its value bytes, always little-endian. The result owns copies, so
// callers can change it and hand it to SetFields, which replaces data_.
std::vector<TIETagsHandler::TField> TIETagsHandler::Fields() const {
    std::vector<TField> fields;
    for (const TEntry& entry : entries_) {
        const int32_t unit = IETIFFTypeSize(entry.Type);
        // Counted in 64 bits, since a 32-bit count times the type size can pass 32 bits.
        const uint64_t size = uint64_t{entry.Count} * static_cast<uint64_t>(unit);
        TField field{entry.Tag, entry.Type, entry.Count, {}};
        if (unit == 0) {
            // A type of unknown size keeps its entry bytes.
            for (int i = 0; i < 4; ++i) field.bytes.push_back(static_cast<uint8_t>(entry.Value >> (8 * i)));
        } else if (size <= 4) {
            // Short values sit in the entry itself, lowest byte first: a SHORT of 0x0102 gives the
            // bytes 02 01.
            for (uint64_t i = 0; i < size; ++i) field.bytes.push_back(static_cast<uint8_t>(entry.Value >> (8 * i)));
        } else if (entry.Value <= data_.size() && size <= data_.size() - entry.Value) {
            // The size was compared with the room left after the offset rather than added to it,
            // so the check cannot wrap around.
            field.bytes.assign(data_.begin() + entry.Value, data_.begin() + static_cast<std::ptrdiff_t>(entry.Value + size));
        } else {
            continue;  // a value outside the data is not kept
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

// A directory's bytes for a position of an output: count, entries sorted by
// tag, the link when asked for, then the values at even offsets.
std::vector<uint8_t> TIETagsHandler::Layout(std::vector<TField> fields, uint32_t position, bool littleEndian,
                                            bool withLink, uint32_t nextOffset) {
    // TIFF wants the entries in ascending tag order. The sort is stable, so fields with equal tags
    // keep their order.
    std::stable_sort(fields.begin(), fields.end(), [](const TField& a, const TField& b) { return a.tag < b.tag; });
    // Values follow directly after the table, so its size must be known before the first offset is
    // written. Two fields with a link take 2 + 24 + 4 = 30 bytes.
    const size_t tableSize = 2 + 12 * fields.size() + (withLink ? 4 : 0);
    std::vector<uint8_t> out, values;
    auto put16 = [&](uint16_t v) {
        if (littleEndian) PutLE16(out, v);
        else out.push_back(static_cast<uint8_t>(v >> 8)), out.push_back(static_cast<uint8_t>(v));
    };
    auto put32 = [&](uint32_t v) {
        if (littleEndian) PutLE32(out, v);
        else for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put16(static_cast<uint16_t>(fields.size()));
    for (TField& field : fields) {
        // Fields hold little-endian values, so they are swapped for big-endian output. The list
        // was passed by value, which leaves the caller's fields alone.
        if (!littleEndian) IETIFFSwapValues(field.type, field.bytes.data(), field.bytes.size());
        put16(field.tag);
        put16(field.type);
        put32(field.count);
        if (field.bytes.size() <= 4) {
            uint8_t raw[4] = {};
            // Values of up to four bytes are left-aligned in the entry and padded with zeros in
            // either byte order.
            std::copy(field.bytes.begin(), field.bytes.end(), raw);
            out.insert(out.end(), raw, raw + 4);
        } else {
            // Evenness counts from the directory's start, so the position has to be even for the
            // final offsets to be even. After a 30-byte table and a 5-byte value the next offset
            // would be 35, and one padding byte makes it 36.
            if ((tableSize + values.size()) & 1) values.push_back(0);
            put32(position + static_cast<uint32_t>(tableSize + values.size()));
            values.insert(values.end(), field.bytes.begin(), field.bytes.end());
        }
    }
    if (withLink) put32(nextOffset);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

std::vector<uint8_t> TIETagsHandler::BuildIFD(uint32_t position, bool littleEndian, uint32_t nextOffset,
                                              uint32_t maxValueSize) const {
    std::vector<TField> fields = Fields();
    // The limit itself is already too large: with 1024, values of up to 1023 bytes stay.
    std::erase_if(fields, [maxValueSize](const TField& f) { return f.bytes.size() >= maxValueSize; });
    return Layout(std::move(fields), position, littleEndian, true, nextOffset);
}

// All changes to the fields end here. Position 0 makes the value offsets indexes into data_, and
// no link is stored because ReadIFD does not look for one. linkPosition_ is left alone, unlike in
// Clear, so a loaded page can be edited and still be saved.
void TIETagsHandler::SetFields(std::vector<TField> fields) {
    if (fields.empty()) {
        data_.clear();
        entries_.clear();
        return;
    }
    data_ = Layout(std::move(fields), 0, true, false, 0);
    entries_.clear();
    ReadIFD();
}

// Reads the Exif maker note as a plain directory that starts at the block's first byte. Anything
// that does not look like one leaves the handler empty, while single entries with unusable values
// are merely skipped.
void TIETagsHandler::ReadMakerNote(const TIETIFFDirectory& exif) {
    Clear();
    const TIETIFFEntry* note = exif.Find(37500);
    if (!note || !exif.Stream || static_cast<int32_t>(note->Value) < 0) return;
    const std::vector<uint8_t> block = exif.GetRawData(*note);
    if (block.size() < 2) return;
    const bool little = exif.LittleEndian;
    const uint16_t count = little ? LE16(block.data()) : static_cast<uint16_t>(block[0] << 8 | block[1]);
    // Rejects a block that starts with something other than a directory, where the first two bytes
    // would often give an absurd count, and one too short for its entries.
    if (count > 256 || block.size() < 2 + 12 * size_t{count}) return;
    const int64_t streamSize = exif.Stream->GetSize();
    std::vector<TField> fields;
    TIETIFFDirectory table = exif;  // the same structure: offsets count from its base
    table.Entries.clear();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = block.data() + 2 + 12 * i;
        auto get16 = [&](const uint8_t* q) { return little ? LE16(q) : static_cast<uint16_t>(q[0] << 8 | q[1]); };
        auto get32 = [&](const uint8_t* q) {
            return little ? LE32(q)
                          : uint32_t{q[0]} << 24 | uint32_t{q[1]} << 16 | uint32_t{q[2]} << 8 | uint32_t{q[3]};
        };
        const TIETIFFEntry entry{get16(p), get16(p + 2), get32(p + 4), get32(p + 8)};
        // Types run from 1 to 12. One entry outside that range shows the block is not a plain
        // directory, so the entries already gathered are dropped as well.
        if (entry.Type > 12 || entry.Type == 0) {
            Clear();
            return;
        }
        if (int64_t{entry.Count} >= streamSize) continue;
        const uint64_t size = uint64_t{entry.Count} * static_cast<uint64_t>(IETIFFTypeSize(entry.Type));
        // A value longer than four bytes lies elsewhere in the stream, at an offset from the base,
        // and must end inside the stream before it is read.
        if (size > 4 && (entry.Value == 0 || exif.Base + entry.Value + int64_t(size) > streamSize)) continue;
        std::vector<uint8_t> bytes = table.GetLittleEndianData(entry);
        if (bytes.size() != size) continue;
        fields.push_back({entry.Tag, entry.Type, entry.Count, std::move(bytes)});
    }
    SetFields(std::move(fields));
}

std::vector<uint8_t> TIETagsHandler::MakerNoteBlock(uint32_t position) const {
    // One entry already takes 14 bytes, so a shorter block holds none and there is nothing to
    // write.
    if (data_.size() < 12) return {};
    return BuildIFD(position, true, 0, 1024);
}

// Clear runs first and sets linkPosition_ to -1, so after a failed load SaveToTIFF refuses to
// write. Values are converted to little-endian whatever the file's order, and tiffLittle_
// remembers that order for saving.
bool TIETagsHandler::LoadFromTIFF(TStream& stream, int32_t page) {
    Clear();
    bool little;
    uint32_t first;
    if (!IEReadTIFFHeader(stream, 0, little, first)) return false;
    TIETIFFDirectory directory;
    if (!directory.LoadPage(stream, 0, little, first, page)) return false;
    std::vector<TField> fields;
    for (const TIETIFFEntry& entry : directory.Entries) {
        if (IETIFFTypeSize(entry.Type) == 0) continue;
        std::vector<uint8_t> bytes = directory.GetLittleEndianData(entry);
        if (bytes.size() != uint64_t{entry.Count} * static_cast<uint64_t>(IETIFFTypeSize(entry.Type))) continue;
        fields.push_back({entry.Tag, entry.Type, entry.Count, std::move(bytes)});
    }
    SetFields(std::move(fields));
    tiffLittle_ = little;
    nextOffset_ = directory.NextOffset;
    // The link to this page: the header for the first, else the previous
    // page's next-directory field.
    linkPosition_ = 4;
    if (page > 0) {
        TIETIFFDirectory previous;
        previous.LoadPage(stream, 0, little, first, page - 1);
        // Skips the previous directory's count and entries: at offset 100 with 10 entries, the
        // link is at 100 + 2 + 120 = 222.
        linkPosition_ = int64_t{previous.Offset} + 2 + 12 * int64_t(previous.Entries.size());
    }
    return true;
}

// Returns the first entry with the tag or null. The pointer goes stale with the next edit or load,
// since those rebuild entries_.
const TIETagsHandler::TEntry* TIETagsHandler::FindTag(uint16_t tag) const {
    for (const TEntry& entry : entries_)
        if (entry.Tag == tag) return &entry;
    return nullptr;
}

// Empty for a missing tag and also for one whose value lies outside the data; FindTag tells the
// two apart.
std::vector<uint8_t> TIETagsHandler::GetTagData(uint16_t tag) const {
    for (TField& field : Fields())
        if (field.tag == tag) return std::move(field.bytes);
    return {};
}

// Only trailing zeros are removed, so a value made of several zero-separated strings keeps the
// inner ones. The type is not checked.
std::string TIETagsHandler::GetASCII(uint16_t tag) const {
    std::vector<uint8_t> bytes = GetTagData(tag);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Reads just the first value and does not extend signs: an SSHORT of -1 comes back as 65535. Other
// types give their first four bytes, which for a RATIONAL is the numerator. A value too short for
// its type counts as missing.
uint32_t TIETagsHandler::GetInteger(uint16_t tag, uint32_t missing) const {
    const TEntry* entry = FindTag(tag);
    if (!entry) return missing;
    const std::vector<uint8_t> bytes = GetTagData(tag);
    switch (entry->Type) {
        case ietBYTE: case ietSBYTE: case ietUNDEFINED: return bytes.empty() ? missing : bytes[0];
        case ietSHORT: case ietSSHORT: return bytes.size() < 2 ? missing : LE16(bytes.data());
        default: return bytes.size() < 4 ? missing : LE32(bytes.data());
    }
}

// Replaces every field with this tag by one new field. The data must be little-endian and hold at
// least count values; bytes beyond that are ignored. On false nothing has changed.
bool TIETagsHandler::SetTag(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* data, size_t size) {
    const int32_t unit = IETIFFTypeSize(type);
    if (unit == 0 || size < uint64_t{count} * static_cast<uint64_t>(unit)) return false;
    std::vector<TField> fields = Fields();
    std::erase_if(fields, [tag](const TField& f) { return f.tag == tag; });
    fields.push_back({tag, type, count, std::vector<uint8_t>(data, data + size_t{count} * static_cast<size_t>(unit))});
    SetFields(std::move(fields));
    return true;
}

void TIETagsHandler::SetASCII(uint16_t tag, const std::string& text) {
    // The terminating zero belongs to the TIFF count, so "abc" is stored with a count of 4.
    const std::string stored = text + '\0';
    SetTag(tag, ietASCII, static_cast<uint32_t>(stored.size()), reinterpret_cast<const uint8_t*>(stored.data()),
           stored.size());
}

void TIETagsHandler::SetShort(uint16_t tag, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    SetTag(tag, ietSHORT, 1, bytes, 2);
}

void TIETagsHandler::SetLong(uint16_t tag, uint32_t value) {
    std::vector<uint8_t> bytes;
    PutLE32(bytes, value);
    SetTag(tag, ietLONG, 1, bytes.data(), bytes.size());
}

bool TIETagsHandler::RemoveTag(uint16_t tag) {
    std::vector<TField> fields = Fields();
    const size_t removed = std::erase_if(fields, [tag](const TField& f) { return f.tag == tag; });
    // The directory is rebuilt only when something went. Removing the last field leaves it empty,
    // and SaveToTIFF then returns false.
    if (removed) SetFields(std::move(fields));
    return removed > 0;
}

// Appends a new directory and redirects the link to it; the old directory's bytes stay in place
// unreferenced. The stream must hold the file that was loaded, because the link position and next
// offset refer to it.
bool TIETagsHandler::SaveToTIFF(TStream& stream) const {
    if (linkPosition_ < 0 || entries_.empty()) return false;
    const int64_t end = stream.GetSize();
    // TIFF directories start at even offsets: a file of 101 bytes gets one zero byte and the
    // directory at 102.
    const auto position = static_cast<uint32_t>((end + 1) & ~int64_t{1});
    const std::vector<uint8_t> bytes = BuildIFD(position, tiffLittle_, nextOffset_);
    stream.SetPosition(end);
    if (position != end) {
        const uint8_t zero = 0;
        stream.WriteBuffer(&zero, 1);
    }
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Patched last, so the link never points at a directory that is not yet written.
    IETIFFPatch32(stream, linkPosition_, position, tiffLittle_);
    return true;
}

// Returns the new tag's index. A vr that is not two characters long is not stored, and a length of
// 0 or less stores no data.
int32_t TIEDICOMTags::AddTag(uint16_t group, uint16_t element, const std::string& vr, std::vector<uint8_t> data,
                             int32_t length) {
    TTag tag;
    tag.Group = group;
    tag.Element = element;
    if (vr.size() == 2) tag.VR = {vr[0], vr[1]};
    if (length > 0) {
        tag.Data = std::move(data);
        // One byte more than the length is kept, so data no longer than the length ends in a zero
        // byte. DataLength does not count it.
        tag.Data.resize(static_cast<size_t>(length) + 1, 0);
        tag.DataLength = length;
    }
    tags_.push_back(std::move(tag));
    return Count() - 1;
}

// Records the length of a value that is not held. Data stays empty, so DataLength must not be
// taken as the number of bytes available.
int32_t TIEDICOMTags::AddTagWithoutValue(uint16_t group, uint16_t element, const std::string& vr, int32_t length) {
    const int32_t index = AddTag(group, element, vr, {}, -1);
    tags_.back().DataLength = std::max(length, 0);
    return index;
}

// With duplicates, the first tag in order of adding is found; -1 means none.
int32_t TIEDICOMTags::IndexOf(uint16_t group, uint16_t element) const {
    for (size_t i = 0; i < tags_.size(); ++i)
        if (tags_[i].Group == group && tags_[i].Element == element) return static_cast<int32_t>(i);
    return -1;
}

// Destroying the owned image needs the complete TIEBitmap type, which this file includes.
TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

// The image is owned by a single object, so copying a mark makes a bitmap of its own.
TIEImagingObject::TIEImagingObject(const TIEImagingObject& source)
    : Attributes(source.Attributes), Points(source.Points), Text(source.Text) {
    if (source.Image) {
        Image = std::make_unique<TIEBitmap>();
        Image->Assign(*source.Image);
    }
}

// The type is the first four bytes of the attributes. They are copied out because a byte array
// promises no alignment for an integer.
int32_t TIEImagingObject::MarkType() const {
    int32_t type;
    std::memcpy(&type, Attributes.data(), 4);
    return type;
}

void TIEImagingAnnot::Assign(const TIEImagingAnnot& source) {
    // Without this test, Clear would destroy the marks about to be copied.
    if (&source == this) return;
    Clear();
    for (const auto& object : source.objects_) objects_.push_back(std::make_unique<TIEImagingObject>(*object));
}

namespace {

constexpr size_t kAttributesSize = 164;
// Byte offset in the attributes of the font height that loading rescales.
constexpr size_t kFontHeightOffset = 48;

// The named blocks gathered for one mark. Find returns the first of equal names, and its pointer
// holds until the list changes.
struct TNamedBlocks {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
    const std::vector<uint8_t>* Find(const std::string& name) const {
        for (const auto& [key, data] : blocks)
            if (key == name) return &data;
        return nullptr;
    }
};

// Stops at the size when there is no zero: an eight-letter name such as "OiAnoDat" fills its field
// completely.
std::string TextBefore0(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void PutNamedBlock(std::vector<uint8_t>& out, uint32_t type, const char* name, const std::vector<uint8_t>& data) {
    PutLE32(out, type);
    // The size of what precedes the data: eight bytes of name and four of data length.
    PutLE32(out, 12);
    char padded[8] = {};
    std::memcpy(padded, name, std::min(std::strlen(name), sizeof padded));
    out.insert(out.end(), padded, padded + 8);
    PutLE32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<uint8_t> TextData(const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

}  // namespace

// Adds the marks of a block stream behind those already held. A type 5 block opens a mark and the
// type 6 blocks after it belong to that mark, so a mark can be finished only when the next one
// opens or the data ends. Throughout, position never passes length, which keeps length - position
// from wrapping.
void TIEImagingAnnot::LoadFromBuffer(const uint8_t* data, size_t length) {
    if (length == 0) return;
    if (length < 8) {
        UserChanged = false;
        return;
    }
    const bool wideIntegers = LE32(data + 4) != 0;
    std::array<uint8_t, kAttributesSize> attributes{};
    TNamedBlocks defaults, mark;
    auto finishMark = [&]() {
        auto object = std::make_unique<TIEImagingObject>();
        object->Attributes = attributes;
        const int32_t type = object->MarkType();
        // Also covers the call made before the first mark, when the attributes are still zero.
        if (type < 1) return;
        if (type == 1) {
            if (const auto* dib = mark.Find("OiDIB")) {
                object->Image = std::make_unique<TIEBitmap>();
                // A mark whose picture cannot be decoded is kept, without an image.
                if (IEDIBToIEBitmap(dib->data(), dib->size(), *object->Image) == 0) object->Image.reset();
            }
        } else if (type == 3 || type == 4) {
            if (const auto* points = mark.Find("OiAnoDat"); points && points->size() >= 8) {
                // The stored count is held to the pairs that fit: a block of 40 bytes has room for
                // 4 points after its 8-byte head.
                const size_t count = std::min<size_t>(LE32(points->data() + 4), (points->size() - 8) / 8);
                for (size_t i = 0; i < count; ++i) {
                    const uint8_t* p = points->data() + 8 + 8 * i;
                    object->Points.emplace_back(static_cast<int32_t>(LE32(p)), static_cast<int32_t>(LE32(p + 4)));
                }
            }
        } else if (type >= 7 && type <= 10) {
            if (const auto* text = mark.Find("OiAnText"); text && text->size() >= 16) {
                object->Text = TextBefore0(text->data() + 16, text->size() - 16);
                const auto scale = static_cast<int32_t>(LE32(text->data() + 8));
                if (scale != 0) {
                    int32_t height;
                    std::memcpy(&height, object->Attributes.data() + kFontHeightOffset, 4);
                    // A damaged scale could ask for a height no font has:
                    // it is held to what the field can store.
                    const double scaled = std::nearbyint(72000.0 / scale * height / IEScreenPixelsPerInch);
                    height = static_cast<int32_t>(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
                    std::memcpy(object->Attributes.data() + kFontHeightOffset, &height, 4);
                }
            }
        }
        objects_.push_back(std::move(object));
    };
    size_t position = 8;
    bool stop = false;
    auto readNamed = [&](TNamedBlocks& into) {
        // Name and data size, then four more bytes when the header's second integer was zero.
        const size_t head = 8 + 4 + (wideIntegers ? 0 : 4);
        if (length - position < head) return false;
        std::string name = TextBefore0(data + position, 8);
        const size_t size = LE32(data + position + 8);
        position += head;
        if (size > length - position) return false;
        into.blocks.emplace_back(std::move(name), std::vector<uint8_t>(data + position, data + position + size));
        position += size;
        return true;
    };
    while (!stop && length - position >= 8) {
        const uint32_t type = LE32(data + position);
        position += 8;
        switch (type) {
            case 2: stop = !readNamed(defaults); break;
            case 5:
                finishMark();
                mark.blocks.clear();
                if (length - position < kAttributesSize) {
                    // Zeroed so that the finishMark after the loop adds no mark from attributes
                    // that were cut short.
                    attributes.fill(0);
                    stop = true;
                    break;
                }
                std::copy_n(data + position, kAttributesSize, attributes.begin());
                position += kAttributesSize;
                break;
            case 6: stop = !readNamed(mark); break;
            default: break;
        }
    }
    // No further type 5 block follows the last mark, so it is finished here.
    finishMark();
    UserChanged = false;
}

// Writes what LoadFromBuffer reads: an 8-byte header, then for each mark its attributes and named
// blocks. Without marks the buffer is empty, and loading that changes nothing.
std::vector<uint8_t> TIEImagingAnnot::SaveToBuffer() const {
    std::vector<uint8_t> out;
    if (objects_.empty()) return out;
    PutLE32(out, 0);
    // A nonzero second integer selects the block form without the four extra bytes, which is what
    // PutNamedBlock writes.
    PutLE32(out, 1);
    PutNamedBlock(out, 2, "OiGroup", TextData("0"));
    PutNamedBlock(out, 2, "OiIndex", TextData("1"));
    const auto ppi = static_cast<uint32_t>(IEScreenPixelsPerInch);
    for (size_t i = 0; i < objects_.size(); ++i) {
        const TIEImagingObject& object = *objects_[i];
        PutLE32(out, 5);
        PutLE32(out, kAttributesSize);
        out.insert(out.end(), object.Attributes.begin(), object.Attributes.end());
        const int32_t type = object.MarkType();
        if (type == 1) {
            std::vector<uint8_t> placement;
            for (uint32_t v : {1u, 1000u, ppi, ppi, ppi, ppi}) PutLE32(placement, v);
            placement.resize(56, 0);
            PutNamedBlock(out, 6, "OiAnoDat", placement);
            if (object.Image && !object.Image->IsEmpty())
                PutNamedBlock(out, 6, "OiDIB", _CopyBitmaptoDIBEx(*object.Image, 0, 0, 0, 0, 200, 200));
        } else if (type == 3 || type == 4) {
            std::vector<uint8_t> points;
            PutLE32(points, static_cast<uint32_t>(object.Points.size()));
            // The count goes out twice; loading takes the second.
            PutLE32(points, static_cast<uint32_t>(object.Points.size()));
            for (const auto& [x, y] : object.Points) PutLE32(points, static_cast<uint32_t>(x)), PutLE32(points, static_cast<uint32_t>(y));
            PutNamedBlock(out, 6, "OiAnoDat", points);
        } else if (type >= 7 && type <= 10) {
            std::vector<uint8_t> text;
            PutLE32(text, 0);
            PutLE32(text, 1000);
            // At 96 pixels per inch this is 750, and loading at the same resolution gives 72000 /
            // 750 / 96 = 1, an unchanged font height.
            PutLE32(text, static_cast<uint32_t>(72000 / IEScreenPixelsPerInch));
            PutLE32(text, static_cast<uint32_t>(object.Text.size()));
            const std::vector<uint8_t> body = TextData(object.Text);
            text.insert(text.end(), body.begin(), body.end());
            PutNamedBlock(out, 6, "OiAnText", text);
        }
        PutNamedBlock(out, 6, "OiGroup", TextData("0"));
        PutNamedBlock(out, 6, "OiIndex", TextData(std::to_string(i)));
    }
    return out;
}
