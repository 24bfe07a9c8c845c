/*
 * Moves image, JPEG table and binary data tags between their stream form and an XML form, with the
 * payload as opaque bytes. ReadBody takes the small header and hands the rest to ReadPayload;
 * WriteBody puts the same layout back. The JPEG data of images passes through ReadJPEGPart and
 * WriteJPEGPart, which strip and restore the framing bytes and share the Markers field to remember
 * which framing was met. In XML a payload stands in an external file or as hexadecimal text.
 * Markers are loaded after the payload, because that step looks at the bytes.
 */
#include "swf/bitmap_tags.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "swf/names.h"
#include "swf/xml_form.h"

namespace {

// The FF D9 FF D8 prefix read as a little-endian word.
constexpr uint16_t kLeadingEOIWord = 0xD9FF;

bool BeginsWithSOI(const uint8_t* data, int32_t size) {
    return size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// The first half of the PNG signature is enough, and GIF8 covers both GIF87a and GIF89a. Shorter
// data answers false before memcmp could read past its end.
bool IsPNGOrGIF(const uint8_t* data, int32_t size) {
    static const uint8_t png[4] = {0x89, 'P', 'N', 'G'};
    return size >= 4 && (std::memcmp(data, png, 4) == 0 || std::memcmp(data, "GIF8", 4) == 0);
}

// ---- payloads in the XML form: an external data file or hexadecimal text

bool SavesToFile(const TXMLReadWriteSettings& settings, uint8_t kind) {
    uint8_t bit = kind == kDataKindNotIdent ? kXmlExternalRawTags : kXmlExternalImages;
    return (settings.Options & bit) != 0;
}

// Saves the bytes either as the "File" attribute of node or as the text of
// textNode (node itself or a child).
void SavePayload(TXmlNode node, TXMLReadWriteSettings& settings, uint8_t kind, const uint8_t* data, size_t size,
                 const char* childName) {
    // An empty payload stays in the XML even when files are asked for, so no zero-length file is
    // made.
    if (SavesToFile(settings, kind) && size > 0) {
        node.SetAttr("File", settings.SaveDataFile(kind, data, size));
        return;
    }
    TXmlNode target = childName ? node.AddChild(childName) : node;
    target.SetText(BinToHexStr(data, size));
}

// The bytes of "File" (empty when the file is missing) or of the hex text;
// false when the element carries neither.
bool LoadPayload(const TXmlNode& node, TXMLReadWriteSettings& settings, uint8_t kind, const char* childName,
                 std::vector<uint8_t>& bytes) {
    // Cleared first, so a File attribute whose file cannot be loaded answers true with no bytes
    // and the caller sets an empty payload. A false answer leaves the caller's payload as it was.
    bytes.clear();
    if (node.HasAttribute("File")) {
        if (auto loaded = settings.LoadDataFile(kind, node.AttrStr("File"))) bytes = std::move(*loaded);
        return true;
    }
    TXmlNode source = childName ? node.ChildNode(childName) : node;
    if (source.IsNull()) return false;
    std::string text = source.Text();
    if (text.empty()) return false;
    bytes = HexStrToBin(text);
    return true;
}

}  // namespace

uint8_t BitmapFormatFromName(const std::string& name) {
    // Tested apart from the list because it shares the value 5 with "24bit".
    if (AnsiSameText(name, "32bit")) return 5;
    static const std::vector<std::string> names = {"8bit", "15bit", "24bit"};
    int index = IndexOfText(name, names);
    // The list begins at format 3, so its order must follow the format numbers: "15bit" is at
    // index 1 and gives 4.
    return static_cast<uint8_t>(index < 0 ? 2 : index + 3);
}

// ---------------------------------------------------------------- image tag base

void TSWFImageTag::CopyFieldsFrom(const TBasedSWFObject& source) {
    // The base copy handles the inherited part and this method adds its own fields. The copies
    // below follow the same pattern, so a new field must be added to its class's copy or it is
    // lost.
    const auto& other = SourceAs<TSWFImageTag>(source, *this);
    TSWFDataObject::CopyFieldsFrom(source);
    CharId = other.CharId;
}

// ---------------------------------------------------------------- DefineBits, DefineBitsJPEG2

void TSWFDefineBits::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineBits>(source, *this);
    TSWFImageTag::CopyFieldsFrom(source);
    Markers = other.Markers;
}

// Peeks at both ends of the part, returns to its start, then reads the payload without the framing
// found. The stream must allow seeking. On return it stands right behind the part, where the JPEG3
// reader expects its alpha data.
void TSWFDefineBits::ReadJPEGPart(TBitsEngine& be, int64_t partLength) {
    if (partLength < 0)
        throw EReadError(FormatStr("The JPEG data of tag %d is shorter than its markers", TagCode));
    // Looked at before reading: only a part framed one of the two JPEG ways
    // loses its markers, any other part is kept whole.
    uint8_t head[4] = {0, 0, 0, 0}, tail[2] = {0, 0};
    const int64_t start = be.Stream.GetPosition();
    // For a part under four bytes head and tail are not read, and it ends in the unframed branch.
    if (partLength >= 4) {
        be.ReadBytes(head, 4);
        be.Stream.SetPosition(start + partLength - 2);
        be.ReadBytes(tail, 2);
        be.Stream.SetPosition(start);
    }
    // Both framings cost four bytes, so a framed part of 100 bytes leaves a payload of 96.
    const int32_t inner = static_cast<int32_t>(std::max<int64_t>(partLength - 4, 0));
    if (partLength >= 4 && head[0] == 0xFF && head[1] == 0xD9 && head[2] == 0xFF && head[3] == 0xD8) {
        Markers = TMarkers::Prefixed;
        be.Stream.SetPosition(start + 4);
        ReadPayload(be, inner);
    } else if (partLength >= 4 && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9) {
        Markers = TMarkers::Wrapped;
        be.Stream.SetPosition(start + 2);
        ReadPayload(be, inner);
        // The payload ends two bytes before the part does. Stepping over the closing FF D9 keeps
        // the next read from starting on it.
        be.Stream.SetPosition(start + partLength);
    } else {
        Markers = TMarkers::None;
        ReadPayload(be, static_cast<int32_t>(partLength));
    }
}

void TSWFDefineBits::WriteJPEGPart(TBitsEngine& be) {
    // A handler replaces the whole JPEG part, so it has to write the framing markers itself.
    if (OnWrite) {
        OnWrite(*this, be);
        return;
    }
    TMarkers markers = Markers;
    // With no framing remembered, the payload decides: bytes that open with FF D8 get the prefix,
    // others are taken as stripped of their markers and get wrapped. An empty payload comes out as
    // FF D8 FF D9, which reads back as wrapped and empty.
    if (markers == TMarkers::Chosen) markers = BeginsWithSOI(Data(), DataSize()) ? TMarkers::Prefixed : TMarkers::Wrapped;
    if (markers == TMarkers::Prefixed) {
        static const uint8_t prefix[] = {0xFF, 0xD9, 0xFF, 0xD8};
        be.WriteBuffer(prefix, 4);
        if (DataSize() > 0) be.WriteBuffer(Data(), DataSize());
    } else if (markers == TMarkers::Wrapped) {
        be.WriteWord(0xD8FF);
        if (DataSize() > 0) be.WriteBuffer(Data(), DataSize());
        be.WriteWord(0xD9FF);
    } else if (DataSize() > 0) {
        be.WriteBuffer(Data(), DataSize());
    }
}

void TSWFDefineBits::SaveMarkersToXml(TXmlNode node) const {
    // Indexed by the enum's value, so the names must keep the order of TMarkers. Chosen writes no
    // attribute, and a missing attribute loads back as Chosen.
    static const char* const names[] = {"", "Prefixed", "Wrapped", "None"};
    if (Markers != TMarkers::Chosen) node.SetAttr("Markers", names[static_cast<int>(Markers)]);
}

void TSWFDefineBits::LoadMarkersFromXml(const TXmlNode& node) {
    std::string name = node.AttrStrDef("Markers", "");
    Markers = AnsiSameText(name, "Prefixed") ? TMarkers::Prefixed
            : AnsiSameText(name, "Wrapped")  ? TMarkers::Wrapped
            : AnsiSameText(name, "None")     ? TMarkers::None
                                             : TMarkers::Chosen;
    // Overrides the attribute, since JPEG markers around a PNG or GIF would spoil it. Callers must
    // set the data first.
    if (IsPNGOrGIF(Data(), DataSize())) Markers = TMarkers::None;
}

void TSWFDefineBits::ReadBody(TBitsEngine& be) {
    CharId = be.ReadWord();
    // BodySize counts the two bytes of CharId, so a body of 102 holds a JPEG part of 100.
    ReadJPEGPart(be, int64_t{BodySize} - 2);
}

void TSWFDefineBits::WriteBody(TBitsEngine& be) {
    be.WriteWord(CharId);
    WriteJPEGPart(be);
}

void TSWFDefineBits::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    CharId = static_cast<uint16_t>(node.AttrInt("ID"));
    std::vector<uint8_t> bytes;
    if (LoadPayload(node, settings, kDataKindImage, nullptr, bytes)) SetData(std::move(bytes));
    LoadMarkersFromXml(node);
}

void TSWFDefineBits::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(CharId));
    SaveMarkersToXml(node);
    if (DataSize() > 0) SavePayload(node, settings, kDataKindImage, Data(), static_cast<size_t>(DataSize()), nullptr);
}

// ---------------------------------------------------------------- JPEGTables

void TSWFJPEGTables::ReadBody(TBitsEngine& be) {
    // The writer leaves the body empty for empty tables; read that back as such.
    if (BodySize == 0) {
        ClearData();
        return;
    }
    if (BodySize < 4) throw EReadError("The JPEG tables are shorter than their markers");
    uint16_t first = be.ReadWord();
    // The first word alone tells the framings apart. FF D9 means the prefix, whose second word is
    // dropped too; otherwise the first and last words are taken as the markers. Either way a body
    // of 300 leaves 296 bytes. Unlike in ReadJPEGPart, there is no unframed case.
    if (first == kLeadingEOIWord) {
        be.ReadWord();
        ReadPayload(be, BodySize - 4);
    } else {
        ReadPayload(be, BodySize - 4);
        be.ReadWord();
    }
}

void TSWFJPEGTables::WriteBody(TBitsEngine& be) {
    if (OnWrite) {
        OnWrite(*this, be);
        return;
    }
    if (DataSize() == 0) return;
    // The framing met on reading is not stored for this tag, so it is derived from the payload
    // again.
    if (BeginsWithSOI(Data(), DataSize())) {
        static const uint8_t prefix[] = {0xFF, 0xD9, 0xFF, 0xD8};
        be.WriteBuffer(prefix, 4);
        be.WriteBuffer(Data(), DataSize());
    } else {
        be.WriteWord(0xD8FF);
        be.WriteBuffer(Data(), DataSize());
        be.WriteWord(0xD9FF);
    }
}

void TSWFJPEGTables::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    std::vector<uint8_t> bytes;
    if (LoadPayload(node, settings, kDataKindImage, nullptr, bytes)) SetData(std::move(bytes));
}

void TSWFJPEGTables::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    if (DataSize() > 0) SavePayload(node, settings, kDataKindImage, Data(), static_cast<size_t>(DataSize()), nullptr);
}

// ---------------------------------------------------------------- DefineBitsJPEG3

void TSWFDefineBitsJPEG3::SetAlphaData(std::vector<uint8_t> bytes) {
    // OwnsAlphaData tells how alpha_ was filled last: true after Set, false after Borrow.
    alpha_.Set(std::move(bytes));
    OwnsAlphaData = true;
}

void TSWFDefineBitsJPEG3::SetBorrowedAlphaData(const uint8_t* data, int32_t size) {
    alpha_.Borrow(data, size);
    OwnsAlphaData = false;
}

void TSWFDefineBitsJPEG3::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineBitsJPEG3>(source, *this);
    TSWFDefineBits::CopyFieldsFrom(source);
    // A source with a write handler passes on the handler and not its bytes. Otherwise the bytes
    // are copied into a new vector.
    if (other.OnWriteAlpha) {
        OnWriteAlpha = other.OnWriteAlpha;
    } else {
        const uint8_t* alpha = other.AlphaData();
        SetAlphaData(std::vector<uint8_t>(alpha, alpha + other.AlphaDataSize()));
        OwnsAlphaData = other.OwnsAlphaData;
    }
}

void TSWFDefineBitsJPEG3::ReadBody(TBitsEngine& be) {
    OwnsData = true;
    OwnsAlphaData = true;
    CharId = be.ReadWord();
    uint32_t alphaDataOffset = be.ReadDWord();
    // CharId and the offset take six bytes. The offset counts from behind itself and so equals the
    // JPEG length: a body of 1000 with offset 700 leaves 294 bytes of alpha. In 64 bits a huge
    // offset turns the result negative instead of wrapping to a plausible size.
    int64_t alphaSize = int64_t{BodySize} - 6 - alphaDataOffset;
    if (alphaSize < 0 || alphaSize > be.Stream.Remaining())
        throw EReadError(FormatStr("The alpha data offset %u of a DefineBitsJPEG3 lies past the body", alphaDataOffset));
    ReadJPEGPart(be, alphaDataOffset);
    alpha_.Read(be, static_cast<int32_t>(alphaSize));
}

void TSWFDefineBitsJPEG3::WriteBody(TBitsEngine& be) {
    be.WriteWord(CharId);
    // The JPEG length is known once its part is written, so a zero holds the place and is patched
    // afterwards. WriteWord leaves no bits pending, which makes this position exact.
    int64_t offsetAt = be.Stream.GetPosition();
    be.WriteDWord(0);
    WriteJPEGPart(be);
    // A write handler may leave bits pending. Unflushed, they would be missing from the measured
    // length and be written over the offset field by WriteDWord.
    be.FlushLastByte(true);
    int64_t end = be.Stream.GetPosition();
    be.Stream.SetPosition(offsetAt);
    // The field's own four bytes are not counted: with the field at 2 and the end at 706, the
    // offset is 700.
    be.WriteDWord(static_cast<uint32_t>(end - offsetAt - 4));
    be.Stream.SetPosition(end);
    if (OnWriteAlpha)
        OnWriteAlpha(*this, be);
    else if (AlphaDataSize() > 0)
        be.WriteBuffer(AlphaData(), AlphaDataSize());
}

void TSWFDefineBitsJPEG3::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    CharId = static_cast<uint16_t>(node.AttrInt("ID"));
    // One file holds both parts, the alpha bytes behind the JPEG bytes, and the Alpha attribute
    // gives the length of that tail. With 1000 bytes and Alpha 294, the image takes the first 706.
    if (node.HasAttribute("File")) {
        std::string fileName = settings.GetFullFileName(kDataKindImage, node.AttrStr("File"));
        auto loaded = settings.LoadDataFile(kDataKindImage, node.AttrStr("File"));
        // A file that cannot be loaded leaves payload, alpha and markers at their earlier values.
        if (!loaded) return;
        std::vector<uint8_t> bytes = std::move(*loaded);
        int64_t alphaSize = node.AttrInt("Alpha");
        if (alphaSize < 0 || alphaSize > static_cast<int64_t>(bytes.size()))
            throw EConvertError(FormatStr("The alpha length %lld does not fit the file \"%s\"",
                                          static_cast<long long>(alphaSize), fileName.c_str()));
        size_t jpegSize = bytes.size() - static_cast<size_t>(alphaSize);
        // The tail is copied out before resize discards it.
        SetAlphaData(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(jpegSize), bytes.end()));
        bytes.resize(jpegSize);
        SetData(std::move(bytes));
    } else {
        TXmlNode data = node.ChildNode("Data");
        if (!data.IsNull()) SetData(HexStrToBin(data.Text()));
        TXmlNode alpha = node.ChildNode("AlphaData");
        if (!alpha.IsNull()) SetAlphaData(HexStrToBin(alpha.Text()));
    }
    LoadMarkersFromXml(node);
}

void TSWFDefineBitsJPEG3::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(CharId));
    SaveMarkersToXml(node);
    // A PNG or GIF payload has no alpha plane: the image alone is saved.
    if (DataSize() == 0) return;
    if (SavesToFile(settings, kDataKindImage)) {
        std::vector<uint8_t> both(Data(), Data() + DataSize());
        both.insert(both.end(), AlphaData(), AlphaData() + AlphaDataSize());
        // Both parts go into a single file, so Alpha is written even when it is 0: LoadFromXml
        // needs it to find the split.
        node.SetAttr("File", settings.SaveDataFile(kDataKindImage, both.data(), both.size()));
        node.SetAttr("Alpha", static_cast<int>(AlphaDataSize()));
        return;
    }
    node.AddChild("Data").SetText(BinToHexStr(Data(), static_cast<size_t>(DataSize())));
    if (AlphaDataSize() > 0)
        node.AddChild("AlphaData").SetText(BinToHexStr(AlphaData(), static_cast<size_t>(AlphaDataSize())));
}

// ---------------------------------------------------------------- DefineBitsLossless(2)

void TSWFDefineBitsLossless::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineBitsLossless>(source, *this);
    TSWFImageTag::CopyFieldsFrom(source);
    BitmapFormat = other.BitmapFormat;
    BitmapWidth = other.BitmapWidth;
    BitmapHeight = other.BitmapHeight;
    BitmapColorTableSize = other.BitmapColorTableSize;
}

void TSWFDefineBitsLossless::ReadBody(TBitsEngine& be) {
    CharId = be.ReadWord();
    BitmapFormat = be.ReadByte();
    BitmapWidth = be.ReadWord();
    BitmapHeight = be.ReadWord();
    // Two bytes for CharId, one for the format and four for width and height. Format 3 adds the
    // colour table byte, so its body of 1008 leaves 1000 bytes of payload.
    int32_t header = 7;
    if (BitmapFormat == kBitmapColorMapped8) {
        BitmapColorTableSize = be.ReadByte();
        header = 8;
    }
    ReadPayload(be, BodySize - header);
}

void TSWFDefineBitsLossless::WriteBody(TBitsEngine& be) {
    be.WriteWord(CharId);
    be.WriteByte(BitmapFormat);
    be.WriteWord(BitmapWidth);
    be.WriteWord(BitmapHeight);
    if (BitmapFormat == kBitmapColorMapped8) be.WriteByte(BitmapColorTableSize);
    WritePayload(be);
}

std::string TSWFDefineBitsLossless::FormatName() const {
    // A format outside 3 to 5 gets an empty name and loads back as 2.
    switch (BitmapFormat) {
        case 3: return "8bit";
        case 4: return "15bit";
        case 5: return "24bit";
        default: return "";
    }
}

std::string TSWFDefineBitsLossless2::FormatName() const {
    // DefineBitsLossless2 has no 15-bit form: format 4 is saved empty and
    // so loads back as 2.
    switch (BitmapFormat) {
        // Being virtual, these names reach the XML through the SaveToXml inherited from the base
        // class.
        case 3: return "8bit";
        case 5: return "32bit";
        default: return "";
    }
}

void TSWFDefineBitsLossless::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    CharId = static_cast<uint16_t>(node.AttrInt("ID"));
    BitmapWidth = static_cast<uint16_t>(node.AttrInt("Width"));
    BitmapHeight = static_cast<uint16_t>(node.AttrInt("Height"));
    // Set before the test below, which depends on it. Names of both lossless classes are
    // understood, so they share this loader.
    BitmapFormat = BitmapFormatFromName(node.AttrStr("BitmapFormat"));
    if (BitmapFormat == kBitmapColorMapped8 && node.HasAttribute("BitmapColorTableSize"))
        BitmapColorTableSize = static_cast<uint8_t>(node.AttrInt("BitmapColorTableSize"));
    std::vector<uint8_t> bytes;
    if (LoadPayload(node, settings, kDataKindImage, "Data", bytes)) SetData(std::move(bytes));
}

void TSWFDefineBitsLossless::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(CharId));
    node.SetAttr("Width", static_cast<int>(BitmapWidth));
    node.SetAttr("Height", static_cast<int>(BitmapHeight));
    node.SetAttr("BitmapFormat", FormatName());
    if (BitmapFormat == kBitmapColorMapped8) node.SetAttr("BitmapColorTableSize", static_cast<int>(BitmapColorTableSize));
    if (DataSize() > 0) SavePayload(node, settings, kDataKindImage, Data(), static_cast<size_t>(DataSize()), "Data");
}

// ---------------------------------------------------------------- DefineBinaryData

void TSWFDefineBinaryData::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineBinaryData>(source, *this);
    TSWFDataObject::CopyFieldsFrom(source);
    CharId = other.CharId;
}

void TSWFDefineBinaryData::ReadBody(TBitsEngine& be) {
    CharId = be.ReadWord();
    be.ReadDWord();  // reserved
    ReadPayload(be, BodySize - 6);
}

void TSWFDefineBinaryData::WriteBody(TBitsEngine& be) {
    be.WriteWord(CharId);
    // ReadBody does not keep the reserved value, so zero is written whatever the source held.
    be.WriteDWord(0);
    WritePayload(be);
}

void TSWFDefineBinaryData::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    CharId = static_cast<uint16_t>(node.AttrInt("ID"));
    std::vector<uint8_t> bytes;
    // Empty text makes LoadPayload answer false, and the payload then stays as it was.
    if (LoadPayload(node, settings, kDataKindNotIdent, nullptr, bytes)) SetData(std::move(bytes));
}

void TSWFDefineBinaryData::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    // The kind is kDataKindNotIdent, so kXmlExternalRawTags, not the image option, decides about a
    // file.
    node.SetAttr("ID", static_cast<int>(CharId));
    // Unlike the pictures, empty data still gets its (empty) text.
    if (SavesToFile(settings, kDataKindNotIdent) && DataSize() > 0)
        node.SetAttr("File", settings.SaveDataFile(kDataKindNotIdent, Data(), static_cast<size_t>(DataSize())));
    else
        node.SetText(BinToHexStr(Data(), static_cast<size_t>(DataSize())));
}
