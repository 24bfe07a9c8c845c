/*
 * Keeps the registry of image file formats and recognises a stream's format from its bytes.
 * IEInitFileFormats fills the shared list from a fixed table and has to run before lookups by
 * number or extension can find a built-in format. IEDetectFormatFromStream tries signature tests
 * in a fixed order, then the test functions of the registered records, and IEFindFileFormat weighs
 * that answer against the file's extension. The stream tests defined here put the position back,
 * so they can be called one after another on the same stream. Other functions use the records to
 * word refusals, resolution notes and format descriptions.
 */
#include "imaging/io/ie_file_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "imaging/core/ie_layers_stream.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_pxm.h"
#include "imaging/io/ie_raw.h"
#include "imaging/io/ie_tga.h"
#include "platform/errors.h"

// Lookups walk this list from the front, so the earlier of two records with the same number or
// extension wins. The records are held by pointer: growing the list leaves addresses handed out by
// the lookups valid, while clearing it or removing a record ends them.
std::vector<std::unique_ptr<TIEFileFormatInfo>> IEFileFormats;

// Stands in the record of a built-in format that can be read. It leaves the bitmap alone; what
// matters is that the pointer is not null, which is how the table's read flag is stored.
void IEDummyRead(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&, bool) {}
void IEDummyWrite(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&) {}
// Answers false for every stream, so the loop over TryFunction in IEDetectFormatFromStream passes
// over the built-in records; those formats are recognised by the fixed tests ahead of it.
bool IEDummyTest(TStream&, int32_t) { return false; }

namespace {

std::string Lower(std::string text) {
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Assembles the little-endian value byte by byte, so p needs no alignment and the byte order of
// the machine does not matter.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more shifted by
    // 24 would run into the sign bit.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Puts the stream back where it was, however the test leaves.
class TPositionKeeper {
public:
    explicit TPositionKeeper(TStream& stream) : stream_(stream), position_(stream.GetPosition()) {}
    ~TPositionKeeper() { stream_.SetPosition(position_); }
    // A copy would reset the position a second time, at a moment its holder does not expect. The
    // keeper holds a reference, so the stream has to outlive it.
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;
    int64_t Position() const { return position_; }

private:
    TStream& stream_;
    int64_t position_;
};

// Up to count bytes from the position (zeros past the end); the number read.
int64_t Peek(TStream& stream, uint8_t* buffer, int64_t count) {
    TPositionKeeper keep(stream);
    // Clearing the whole buffer first lets callers compare fixed offsets even after a short read;
    // they check the returned count where the difference matters.
    std::memset(buffer, 0, static_cast<size_t>(count));
    return std::max<int64_t>(stream.Read(buffer, count), 0);
}

// The first five bytes read as a zero-terminated text equal magic.
bool TextIs(const uint8_t* head, const char* magic) {
    // The sixth byte stays zero and ends the text for strcmp. A shorter magic therefore needs a
    // zero byte after it in the data: "PCX" matches P, C, X, 0 but not P, C, X, 2, which is left
    // to "PCX2".
    char text[6] = {};
    std::memcpy(text, head, 5);
    return std::strcmp(text, magic) == 0;
}

bool IsIconDirectory(TStream& stream, uint16_t type) {
    TPositionKeeper keep(stream);
    // A directory header of 6 bytes, one entry of 16 and at least one byte of picture make 23.
    if (stream.GetSize() - stream.GetPosition() < 23) return false;
    uint8_t header[6];
    if (stream.Read(header, 6) != 6 || Get16(header) != 0 || Get16(header + 2) != type || Get16(header + 4) == 0) return false;
    // Picture offsets in the entries count from the start of the directory, not from the start of
    // the stream.
    const int64_t start = stream.GetPosition() - 6;
    for (int32_t i = 0; i < Get16(header + 4); ++i) {
        uint8_t entry[16];
        if (stream.Read(entry, 16) != 16) return false;
        // Each entry needs a zero reserved byte, a picture size above zero and an offset that does
        // not point before the end of the entries read so far. The first entry must point to byte
        // 22 or later, the second to byte 38 or later. The sum is 64-bit, so a large offset cannot
        // wrap.
        if (entry[3] != 0 || Get32(entry + 8) == 0 || start + Get32(entry + 12) < stream.GetPosition()) return false;
    }
    return true;
}

// The first directory of a TIFF structure at the position: its entries, or
// nothing when the header or the directory does not read whole.
struct TTiffEntry {
    // For a SHORT, value is the number itself; for other types it is the four bytes of the field
    // read as one number, which may be an offset to data elsewhere.
    uint16_t tag, type;
    uint32_t count, value;
};

// Fills entries only on success. header8, when given, receives the eight header bytes as soon as
// they are read, even if the directory then proves unusable. The magic number in bytes 2 and 3 is
// not compared, so structures with another number there are read too.
bool ReadFirstTIFFDirectory(TStream& stream, std::vector<TTiffEntry>& entries, uint8_t* header8) {
    TPositionKeeper keep(stream);
    const int64_t size = stream.GetSize() - keep.Position();
    uint8_t h[8];
    if (size < 8 || stream.Read(h, 8) != 8) return false;
    if (header8) std::memcpy(header8, h, 8);
    const bool big = h[0] == 'M' && h[1] == 'M';
    if (!big && !(h[0] == 'I' && h[1] == 'I')) return false;
    auto get16 = [big](const uint8_t* p) { return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : Get16(p); };
    auto get32 = [big](const uint8_t* p) {
        return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3] : Get32(p);
    };
    const uint32_t offset = get32(h + 4);
    // Offsets count from the start of the structure, and the directory cannot overlap the 8-byte
    // header. The sum is made in 64 bits because an offset near the 32-bit limit would otherwise
    // wrap and pass.
    if (offset < 8 || int64_t{offset} + 2 > size) return false;
    stream.SetPosition(keep.Position() + offset);
    uint8_t countBytes[2];
    if (stream.Read(countBytes, 2) != 2) return false;
    const uint16_t count = get16(countBytes);
    // The count is checked against the stream before the table is allocated, so a damaged count
    // cannot ask for more memory than the stream has bytes. Ten entries at offset 8 need 8 + 2 +
    // 120 = 130 bytes.
    if (count == 0 || int64_t{offset} + 2 + int64_t{count} * 12 > size) return false;
    std::vector<uint8_t> table(size_t{count} * 12);
    if (stream.Read(table.data(), static_cast<int64_t>(table.size())) != static_cast<int64_t>(table.size())) return false;
    entries.clear();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = table.data() + 12 * i;
        const uint16_t type = get16(e + 2);
        // A SHORT value sits in the first two bytes of the value field.
        const uint32_t value = type == 3 ? get16(e + 8) : get32(e + 8);
        // With big-endian data, a SHORT stored as 00 64 00 00 arrives here as 100; read as a full
        // 32-bit number it would be 6553600.
        entries.push_back({get16(e), type, get32(e + 4), value});
    }
    return true;
}

// The result points into entries and holds only while that vector is unchanged. Of duplicate tags
// the first is found.
const TTiffEntry* FindTag(const std::vector<TTiffEntry>& entries, uint16_t tag) {
    for (const TTiffEntry& entry : entries)
        if (entry.tag == tag) return &entry;
    return nullptr;
}


// The position of the first JPEG start-of-image marker followed by another
// marker, within the first 64 KB; -1 when there is none.
int64_t FindJPEGStart(TStream& stream) {
    TPositionKeeper keep(stream);
    std::vector<uint8_t> data(65536);
    int64_t got = stream.Read(data.data(), static_cast<int64_t>(data.size()));
    // The result counts from the current position, not from the start of the stream. The bound
    // asks for one more byte after the three compared, and a failed or empty read leaves the loop
    // without a pass.
    for (int64_t i = 0; i + 3 < got; ++i)
        if (data[static_cast<size_t>(i)] == 0xFF && data[static_cast<size_t>(i) + 1] == 0xD8 && data[static_cast<size_t>(i) + 2] == 0xFF)
            return i;
    return -1;
}

// What the writers' fields hold. The formats without a bound hold any
// bitmap: TIFF's and JPEG 2000's sizes are 32-bit, PNG's 31-bit, PNM,
// PostScript and PDF write them as text and WBMP as multibyte integers; an
// icon's entries are resampled to the sizes asked, which its writer checks.
// DICOM's 16-bit rows and columns are not written here.
TIEWriteSizeLimit SixteenBitSides(const TIOParamsVals&) { return {65535, 65535, nullptr}; }  // GIF, Targa
// libjpeg's bound, below the 16-bit fields of the frame header.
TIEWriteSizeLimit JPEGSides(const TIOParamsVals&) { return {65500, 65500, nullptr}; }
// An OS/2 1.x header has 16-bit sides; the others 32-bit signed ones.
TIEWriteSizeLimit BMPSides(const TIOParamsVals& params) {
    // The text goes into the message of IEWriteRefusal, right after the format name: "A Windows
    // Bitmap file with an OS/2 1.x header holds at most ...".
    if (params.BmpVersion == 2) return {65535, 65535, "with an OS/2 1.x header"};
    return {};
}
// Row byte counts of the packed channels are 16-bit; larger documents
// are another format (PSB) this library does not write.
TIEWriteSizeLimit PSDSides(const TIOParamsVals&) { return {30000, 30000, nullptr}; }

// The numbers are the ones IEDetectFormatFromStream returns and IEParamsToFormatText switches on,
// so they have to stay in step. Number 15, the detection's answer for AVI, has no row, and a
// lookup of it gives nullptr unless a record is added. The first extension of a row is the one
// shown in format texts.
const struct {
    int32_t fileType;
    const char* name;
    const char* extensions;
    bool read, write;
    uint16_t page;
    // Rows that leave out the last columns get no size check and, with a dpiMost of 0, no
    // resolution note.
    TIEWriteSizeLimitProc sizeLimit = nullptr;
    int32_t dpiMost = 0;
} kBuiltInFormats[] = {
    {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, 8, nullptr, INT32_MAX},
    {2, "CompuServe Bitmap", "GIF", true, true, 16, SixteenBitSides},
    {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, 4, JPEGSides, kIEDpiIn16Bits},
    {4, "PaintBrush", "PCX", true, true, 64, IEPCXWriteSizeLimit, kIEDpiIn16Bits},
    {5, "Windows Bitmap", "BMP;DIB;RLE", true, true, 32, BMPSides, kIEDpiInPixelsPerMetre},
    {6, "Windows Icon", "ICO", true, true, 0, nullptr, kIEDpiInPixelsPerMetre},
    {7, "Windows Cursor", "CUR", true, false, 0},
    {8, "Portable Network Graphics", "PNG", true, true, 128, nullptr, kIEDpiInPixelsPerMetre},
    {28, "DICOM Bitmap", "DCM;DIC;DICOM", true, false, 0},
    {9, "Windows Metafile", "WMF", true, false, 0},
    {10, "Enhanced Windows Metafile", "EMF", true, false, 0},
    {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, 256, SixteenBitSides},
    {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM;PAM;PNM", true, true, 0},
    {16, "Wireless Bitmap", "WBMP", true, true, 0},
    {13, "JPEG2000", "JP2", true, true, 512},
    {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, 512},
    {17, "PostScript Level 2", "PS;EPS", false, true, 0},
    {18, "Adobe PDF", "PDF", false, true, 0},
    {19, "Multipage PCX", "DCX", true, true, 0, IEPCXWriteSizeLimit, kIEDpiIn16Bits},
    {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG", true, false, 0},
    {24, "Photoshop PSD", "PSD", true, true, 0, PSDSides, kIEDpiIn16Bits},
    {25, "Vectorial objects", "IEV", true, true, 0},
    {26, "Layers", "LYR", true, true, 0},
    {27, "Layers and objects", "ALL", true, true, 0},
};

}  // namespace

void IEInitFileFormats() {
    // A second call starts afresh: added records are dropped and pointers from earlier lookups
    // become invalid.
    IEFileFormats.clear();
    for (const auto& row : kBuiltInFormats) {
        TIEFileFormatInfo info;
        info.FileType = row.fileType;
        info.FullName = row.name;
        info.Extensions = row.extensions;
        info.InternalFormat = true;
        info.DialogPage = row.page;
        // GIF gets both functions here whatever its hooks hold, so IEUpdateGIFRegistration has its
        // effect only when called after this.
        info.ReadFunction = row.read ? IEDummyRead : nullptr;
        info.WriteFunction = row.write ? IEDummyWrite : nullptr;
        info.TryFunction = IEDummyTest;
        info.WriteSizeLimit = row.sizeLimit;
        info.WriteDpiMost = row.dpiMost;
        IEFileFormatAdd(info);
    }
}

void IEFreeFileFormats() { IEFileFormats.clear(); }

// The record stays owned by the list; callers may change it in place, as IEUpdateGIFRegistration
// does, but must not delete it.
TIEFileFormatInfo* IEFileFormatGetInfo(int32_t fileType) {
    for (auto& info : IEFileFormats)
        if (info->FileType == fileType) return info.get();
    return nullptr;
}

namespace {

// The index-th extension of a record's list; empty past the end.
std::string ExtensionOf(const TIEFileFormatInfo& info, int32_t index) {
    if (index < 0) return {};
    std::string rest = info.Extensions, piece;
    // Cuts one piece off the front in each pass. For "TIF;TIFF" and index 1 the first pass takes
    // TIF and leaves TIFF, the second takes TIFF and leaves nothing; index 2 then finds the rest
    // empty.
    for (int32_t i = 0; i <= index; ++i) {
        if (rest.empty()) return {};
        size_t cut = rest.find(';');
        piece = rest.substr(0, cut);
        rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    }
    return piece;
}

}  // namespace

std::string IEFileFormatGetExt(int32_t fileType, int32_t index) {
    TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    return info ? ExtensionOf(*info, index) : std::string();
}

int32_t IEFileFormatGetExtCount(int32_t fileType) {
    // Counts up to the first empty piece, so an empty piece inside a list hides whatever follows
    // it. An unknown file type gives 0.
    int32_t count = 0;
    while (!IEFileFormatGetExt(fileType, count).empty()) ++count;
    return count;
}

TIEFileFormatInfo* IEFileFormatFindByExt(const std::string& extension) {
    std::string wanted = Lower(extension);
    // Takes "jpg", ".JPG" and the like; one leading dot is dropped, and a name that is empty after
    // that matches nothing.
    if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
    if (wanted.empty()) return nullptr;
    // Asked for every frame a view loads: each list is walked once, in
    // place, up to its first empty piece as ExtensionOf counts them.
    for (auto& info : IEFileFormats) {
        std::string_view rest = info->Extensions;
        while (!rest.empty()) {
            const size_t cut = rest.find(';');
            const std::string_view piece = rest.substr(0, cut);
            if (piece.empty()) break;
            if (piece.size() == wanted.size() &&
                std::equal(piece.begin(), piece.end(), wanted.begin(), [](char a, char b) {
                    // Only the list's side is lowered here, since wanted already is.
                    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
                }))
                return info.get();
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        }
    }
    return nullptr;
}

// Stores a copy at the end of the list without looking for duplicates, so a record that repeats a
// number or extension stays hidden behind the earlier one.
void IEFileFormatAdd(const TIEFileFormatInfo& record) { IEFileFormats.push_back(std::make_unique<TIEFileFormatInfo>(record)); }

void IEFileFormatRemove(int32_t fileType) {
    // Takes out the first record with the number only; a later duplicate then becomes visible to
    // lookups. An unknown number changes nothing.
    auto found = std::find_if(IEFileFormats.begin(), IEFileFormats.end(), [&](const auto& info) { return info->FileType == fileType; });
    if (found != IEFileFormats.end()) IEFileFormats.erase(found);
}

void IEUpdateGIFRegistration() {
    // Makes the record follow the two hooks, so it has to be called again whenever either is set
    // or cleared. Without a GIF record it does nothing.
    if (TIEFileFormatInfo* gif = IEFileFormatGetInfo(2)) {
        gif->ReadFunction = GIFLZWDecompressorHook ? IEDummyRead : nullptr;
        gif->WriteFunction = GIFLZWCompressorHook ? IEDummyWrite : nullptr;
    }
}

// An empty result means there is no objection. The empty-picture check comes before the record is
// needed, so it also holds for an unregistered type, which is then called "image".
std::string IEWriteRefusal(int32_t fileType, TIEBitmap& bitmap, const TIOParamsVals& params) {
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    const std::string name = info ? info->FullName : "image";
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width <= 0 || height <= 0) return "The picture is empty (" + size + "): nothing can be saved as " + name;
    if (!info || !info->WriteSizeLimit) return {};
    const TIEWriteSizeLimit limit = info->WriteSizeLimit(params);
    // A bound of zero or less means that side is unlimited, and side() below writes it as "any". A
    // 70000 x 100 picture saved as GIF fails on width alone: 70000 is above 65535.
    if ((limit.Width <= 0 || width <= limit.Width) && (limit.Height <= 0 || height <= limit.Height)) return {};
    auto side = [](int32_t bound) { return bound > 0 ? std::to_string(bound) : std::string("any"); };
    return "A " + name + " file" + (limit.Form ? std::string(" ") + limit.Form : std::string()) + " holds at most " +
           side(limit.Width) + " x " + side(limit.Height) + " pixels; the picture is " + size;
}

std::string IEWriteResolutionNote(int32_t fileType, const TIOParamsVals& params) {
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    if (!info || info->WriteDpiMost <= 0) return {};
    const std::string asked = std::to_string(params.DpiX) + " x " + std::to_string(params.DpiY) + " dpi";
    // Negative values are handled before IEWrittenDpi is asked, and this note names no upper bound
    // because the size of the number is not what was wrong.
    if (params.DpiX < 0 || params.DpiY < 0) return "A resolution below 0 dpi is none: " + asked + " was written as none";
    const int32_t most = info->WriteDpiMost;
    const TIEWrittenDpi written = IEWrittenDpi(params.DpiX, params.DpiY, most);
    // No note when the written resolution is not known or equals the one asked for on both axes; a
    // difference on one axis is enough for a note.
    if (!written.Known() || (written.x == params.DpiX && written.y == params.DpiY)) return {};
    return "A " + info->FullName + " file holds a resolution of at most " + std::to_string(most) + " dpi: " + asked +
           " was written as " + std::to_string(written.x) + " x " + std::to_string(written.y) + " dpi";
}

// Joins the format name, its first extension in capitals and one detail of the type: a JPEG with
// colour space 2 gives "JPEG Bitmap (JPG) YCbCr". For an unregistered type the name part is
// missing, but the detail is still added.
std::string IEParamsToFormatText(const TIOParamsVals& params) {
    std::string text;
    if (const TIEFileFormatInfo* info = IEFileFormatGetInfo(params.FileType)) {
        std::string extension = ExtensionOf(*info, 0);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        text = info->FullName + " (" + extension + ")";
    }
    // Picks the entry of a table, nothing past its end.
    auto pick = [](auto& table, int32_t index) -> std::string {
        return index >= 0 && index < static_cast<int32_t>(std::size(table)) ? table[index] : "";
    };
    // The position in each table is the parameter's value, so entries cannot be reordered. The
    // leading blank separates the detail from the closing bracket before it.
    static const char* const kTiff[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                        " Group 4 Fax", " LZW", " Jpeg v.5", " Jpeg", " PackBits RLE", " ZIP",
                                        " Deflate"};
    static const char* const kJpeg[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
    static const char* const kBmp[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
    static const char* const kJ2000[] = {" Gray level", " RGB", " YCbCr"};
    switch (params.FileType) {
        case 1: text += pick(kTiff, params.TiffCompression); break;
        case 2: if (params.GifInterlaced) text += " Interlaced"; break;
        case 3: text += pick(kJpeg, params.JpegColorSpace); break;
        case 4: if (!params.PcxCompressed) text += " Uncompressed"; break;
        case 5: text += pick(kBmp, params.BmpVersion); break;
        case 8: if (params.PngInterlaced) text += " Interlaced"; break;
        case 11: text += params.TgaCompressed ? " Compressed" : " Uncompressed"; break;
        case 13:
        case 14: text += pick(kJ2000, params.J2000ColorSpace); break;
        case 20: text += " (" + params.RawCamera + ")"; break;
        default: break;
    }
    return text;
}

bool IEIsAVIStream(TStream& stream) {
    uint8_t h[12];
    // Bytes 4 to 7 hold the RIFF chunk's length and are left out of the comparison.
    return Peek(stream, h, 12) == 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0;
}

bool IEIsEMFStream(TStream& stream) {
    uint8_t h[100];
    // A header record has type 1 and carries the signature " EMF" at byte 40, which read as a
    // little-endian number is 0x464D4520. 44 bytes are enough to reach its end.
    return Peek(stream, h, 100) >= 44 && Get32(h) == 1 && Get32(h + 40) == 0x464D4520;
}

bool IEIsWMFStream(TStream& stream) {
    uint8_t h[40];
    int64_t got = Peek(stream, h, 40);
    // A placeable metafile starts with this key and puts 22 bytes before the standard header. The
    // 18 bytes of that header then end at byte 40, exactly the size of the buffer.
    const int64_t at = Get32(h) == 0x9AC6CDD7 ? 22 : 0;
    if (got < at + 18) return false;
    // The standard header gives type 1, its own length as 9 words (18 bytes) and zero in its last
    // word.
    return Get16(h + at) == 1 && Get16(h + at + 2) == 9 && Get16(h + at + 16) == 0;
}

bool IEIsICOStream(TStream& stream) { return IsIconDirectory(stream, 1); }
bool IEIsCURStream(TStream& stream) { return IsIconDirectory(stream, 2); }

bool IEIsPXMStream(TStream& stream) {
    uint8_t h[512];
    int64_t got = Peek(stream, h, 512);
    // PAM names its dimensions by keyword, so it is tested apart from P1 to P6, whose two numbers
    // follow the magic directly.
    if (got >= 3 && IEIsPAMHeader(h, static_cast<size_t>(got))) return true;
    if (got < 3 || h[0] != 'P' || h[1] < '1' || h[1] > '6') return false;
    // Width and height follow, between blanks and "#" comments.
    int64_t i = 2;
    int64_t values[2] = {0, 0};
    for (int64_t& value : values) {
        // Blanks and comments may alternate, so the search restarts after each comment. "P5", a
        // comment line and "640 480" give 640 and 480. Only the first 512 bytes count: a comment
        // that runs past them makes the stream no match.
        for (;;) {
            while (i < got && std::isspace(h[i])) ++i;
            if (i < got && h[i] == '#') {
                while (i < got && h[i] != '\n' && h[i] != '\r') ++i;
                continue;
            }
            break;
        }
        if (i >= got || !std::isdigit(h[i])) return false;
        while (i < got && std::isdigit(h[i]) && value < 1000000000) value = value * 10 + (h[i++] - '0');
    }
    return values[0] > 0 && values[1] > 0;
}

bool IEIsTIFFStream(TStream& stream) {
    std::vector<TTiffEntry> entries;
    uint8_t h[8];
    // A big-endian header followed by 0xBA is not a TIFF directory.
    uint8_t ninth = 0;
    {
        // The inner block ends this keeper before the directory is read; without it
        // ReadFirstTIFFDirectory would start nine bytes too far on.
        TPositionKeeper keep(stream);
        uint8_t nine[9];
        if (stream.Read(nine, 9) != 9) return false;
        ninth = nine[8];
    }
    if (!ReadFirstTIFFDirectory(stream, entries, h)) return false;
    if (h[0] == 'M' && ninth == 0xBA) return false;
    // Width (256) and height (257) are both required in the first directory; a readable directory
    // alone is not enough.
    return FindTag(entries, 256) && FindTag(entries, 257);
}

// Any of three signs is enough: a DNG version tag of four bytes, a photometric value for sensor
// data (32803 colour filter array, 34892 linear raw), or a first directory that has
// sub-directories (330) and tag 37398 and describes a picture under 200 pixels on both sides.
bool IEIsTIFFRawStream(TStream& stream) {
    std::vector<TTiffEntry> entries;
    if (!ReadFirstTIFFDirectory(stream, entries, nullptr)) return false;
    const TTiffEntry* dngVersion = FindTag(entries, 50706);
    if (dngVersion && dngVersion->type == 1 && dngVersion->count == 4) return true;
    const TTiffEntry* photometric = FindTag(entries, 262);
    if (photometric && photometric->type == 3 && photometric->count == 1 &&
        (photometric->value == 32803 || photometric->value == 34892))
        return true;
    const TTiffEntry* width = FindTag(entries, 256);
    const TTiffEntry* height = FindTag(entries, 257);
    return FindTag(entries, 330) && FindTag(entries, 37398) && width && height && width->value < 200 &&
           height->value < 200;
}

namespace {

// Value representations of DICOM data elements.
bool IsDICOMVR(const uint8_t* p) {
    static const char* const kVRs[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                       "LT", "OB", "OD", "OF", "OL", "OW", "PN", "SH", "SL", "SQ", "SS",
                                       "ST", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "OV", "SV", "UV"};
    for (const char* vr : kVRs)
        if (p[0] == vr[0] && p[1] == vr[1]) return true;
    return false;
}

// The length of the little-endian data element at p (explicit or implicit
// representation) with its header; 0 when it does not look like one. An
// undefined length counts as the header alone.
int64_t DICOMElementLength(const uint8_t* p, int64_t available) {
    // The result may exceed available, since only the header is sure to lie in the buffer; the
    // caller has to compare before stepping on by it.
    if (available < 8) return 0;
    if (IsDICOMVR(p + 4)) {
        static const char* const kLongForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                 "SV", "UC", "UN", "UR", "UT", "UV"};
        bool longForm = false;
        for (const char* vr : kLongForms) longForm = longForm || (p[4] == vr[0] && p[5] == vr[1]);
        // The short explicit form has a 4-byte tag, two letters and a 16-bit length: "UL" with
        // length 4 makes 8 + 4 = 12.
        if (!longForm) return 8 + Get16(p + 6);
        if (available < 12) return 0;
        // The long forms have two reserved bytes after the letters and a 32-bit length at byte 8,
        // hence a header of 12.
        const uint32_t length = Get32(p + 8);
        return length == 0xFFFFFFFF ? 12 : 12 + int64_t{length};
    }
    // Without a known pair of letters the four bytes after the tag are taken as the length, the
    // implicit form. The 64-bit sum keeps lengths near the 32-bit limit from wrapping.
    const uint32_t length = Get32(p + 4);
    return length == 0xFFFFFFFF ? 8 : 8 + int64_t{length};
}

}  // namespace

bool IEIsDICOMStream(TStream& stream) {
    uint8_t h[256];
    const int64_t got = Peek(stream, h, sizeof h);
    if (got >= 132 && std::memcmp(h + 128, "DICM", 4) == 0) return true;
    // A data set without the preamble: its first two elements read whole,
    // the first of the file meta group 0002 or the identifying group 0008,
    // with ascending tags.
    const uint16_t group = Get16(h);
    if (group != 0x0002 && group != 0x0008) return false;
    const int64_t first = DICOMElementLength(h, got);
    // The next element's 8-byte header has to fit in the bytes read, or the reads through next
    // would leave the buffer.
    if (first < 8 || first + 8 > got) return false;
    const uint8_t* next = h + first;
    // Group and element are joined into one number so that tags compare in file order: (0002,0000)
    // is 0x00020000 and sorts before (0002,0001), 0x00020001.
    const uint32_t tag1 = uint32_t{group} << 16 | Get16(h + 2), tag2 = uint32_t{Get16(next)} << 16 | Get16(next + 2);
    // The second element's value may reach past the 256 bytes; its header is what has to lie
    // inside them.
    return tag2 > tag1 && DICOMElementLength(next, got - first) >= 8;
}

bool IEIsIEVStream(TStream& stream) {
    uint8_t h[4];
    // The fourth byte is a version character from '1' up to 'P'.
    return Peek(stream, h, 4) == 4 && std::memcmp(h, "IEV", 3) == 0 && h[3] > '0' && h[3] <= 'P';
}

bool IEIsAllStream(TStream& stream) {
    TPositionKeeper keep(stream);
    uint8_t h[4];
    if (stream.Read(h, 4) != 4) return false;
    // The stored position counts from the start of the whole stream.
    const int64_t iev = static_cast<int32_t>(Get32(h));
    if (iev < 0 || iev > stream.GetSize() || !IETryLayersStream(stream)) return false;
    stream.SetPosition(iev);
    return IEIsIEVStream(stream);
}

// Returns 0 for an unrecognised stream and also when a read raises: the exception ends here,
// answer keeps its 0 and the keeper restores the position.
int32_t IEDetectFormatFromStream(TStream& stream) {
    TPositionKeeper keep(stream);
    int32_t answer = 0;
    try {
        const int64_t size = stream.GetSize() - stream.GetPosition();
        uint8_t h[132];
        Peek(stream, h, sizeof h);
        // The first match wins, so the order is part of the result. Short or loose tests are tied
        // to a minimum size, because h holds zeros past the end of the stream.
        auto found = [&]() -> int32_t {
            if (size > 12 && TextIs(h, "JFIF")) return 3;
            if (size > 13 && h[0] == 'G' && h[1] == 'I' && h[2] == 'F') return 2;
            if (size > 12 && TextIs(h, "PCX2")) return 4;
            if (size > 4 && TextIs(h, "PCX")) return 4;
            // 19778 is 0x4D42, the letters "BM" read as a little-endian number.
            if (size > 14 && Get16(h) == 19778) return 5;
            if (size > 128 && h[0] == 10 && h[1] <= 5) return 4;
            if (size > 12 && TextIs(h, "TIFF")) return 1;
            // A TIFF structure with the marks of a camera file is not answered here but goes on to
            // the later tests, the last of which is the RAW one.
            if (IEIsTIFFStream(stream) && !IEIsTIFFRawStream(stream)) return 1;
            if (size > 8 && IEIsPNGStream(stream)) return 8;
            if (IEIsDICOMStream(stream)) return 28;
            if (IEIsICOStream(stream)) return 6;
            if (IEIsCURStream(stream)) return 7;
            if (IEIsTGAHeader(h, size)) return 11;
            if (IEIsPXMStream(stream)) return 12;
            // Looks through up to 64 KB instead of at the start only, so it can match a JPEG
            // embedded in something else. The tests above get their turn first; moving it up would
            // take streams from them.
            if (FindJPEGStart(stream) >= 0) return 3;
            if (size >= 12 && std::memcmp(h, "\0\0\0\x0CjP  \r\n\x87\n", 12) == 0) return 13;
            if (size >= 4 && h[0] == 0xFF && h[1] == 0x4F && h[2] == 0xFF && h[3] == 0x51) return 14;
            if (IEIsAVIStream(stream)) return 15;
            if (IEIsDCXStream(stream)) return 19;
            if (IEIsWMFStream(stream)) return 9;
            if (IEIsEMFStream(stream)) return 10;
            // The version is stored big-endian, so version 1, bytes 00 01, reads as 0x0100 here.
            // The large document form has version 2 and does not match.
            if (size >= 26 && std::memcmp(h, "8BPS", 4) == 0 && Get16(h + 4) == 0x0100) return 24;
            if (IEIsIEVStream(stream)) return 25;
            if (IETryLayersStream(stream)) return 26;
            if (IEIsAllStream(stream)) return 27;
            for (auto& info : IEFileFormats) {
                if (!info->TryFunction) continue;
                // A registered test may leave the stream anywhere, so each one starts from the
                // original position again, as does the RAW test after the loop. A test function
                // must not add or remove records while this loop runs.
                stream.SetPosition(keep.Position());
                if (info->TryFunction(stream, info->FileType)) return info->FileType;
            }
            stream.SetPosition(keep.Position());
            return IEIsRAWStream(stream) ? 20 : 0;
        };
        answer = found();
    } catch (const std::exception&) {
    }
    return answer;
}

// Content decides and the extension refines it. 0 stands for a missing, unreadable or unrecognised
// file, and in strict mode also for an extension that does not fit the content.
int32_t IEFindFileFormat(const std::string& fileName, bool strict) {
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName)) return 0;
    int32_t answer = 0;
    try {
        TFileStream file(fileName, TFileMode::OpenRead);
        answer = IEDetectFormatFromStream(file);
    } catch (const std::exception&) {
        answer = 0;
    }
    TIEFileFormatInfo* record = IEFileFormatFindByExt(std::filesystem::path(fileName).extension().string());
    // Many camera files are TIFF structures, so content found to be TIFF under a camera extension
    // such as NEF counts as RAW.
    if (record && record->FileType == 20 && answer == 1) answer = 20;
    // For a format added from outside the extension alone decides, even over a different answer
    // from the content and in strict mode.
    if (record && !record->InternalFormat) return record->FileType;
    // A PNG stream named photo.jpg has answer 8 and a record of type 3: strict gives 0, otherwise
    // 8 is returned.
    if (strict && answer != 0) {
        if (!record) return 0;
        if (answer == 6 || answer == 7) return record->FileType;
        if (record->FileType != answer) return 0;
    }
    return answer;
}
