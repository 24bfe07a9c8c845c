/*
 * Reads, writes, copies and converts to and from XML the SWF tags that describe fonts: glyph
 * outlines, character codes, metrics, names and alignment zones. The helpers at the top do the
 * shared work on one glyph's records and one name, and the tag classes build their bodies from
 * them. Glyph tables hold shared pointers, so one outline can serve several glyphs, and copying
 * and XML keep that sharing. Bytes that the parsed fields alone would not reproduce, such as odd
 * offset tables, gaps and original name bytes, are kept beside the fields. SWFVersion must be set
 * before a DefineFont2 or DefineFontInfo body is read, since it decides how names are encoded.
 */
#include "swf/font_tags.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "swf/xml_form.h"

namespace {

// The index widths packed as a glyph stores them: fill bits in the high four bits, line bits in
// the low four, so 0x10 is one fill bit and no line bits.
constexpr uint8_t kGlyphStyleBits = 0x10;

// The width list may be shorter than the glyph table, for instance after AddGlyph, which extends
// only the table; glyphs past its end get the usual widths.
uint8_t GlyphStyleBitsOf(const TSWFDefineFont& font, size_t glyph) {
    return glyph < font.GlyphStyleBits.size() ? font.GlyphStyleBits[glyph] : kGlyphStyleBits;
}

// Style-change records of a glyph select fill style 1, usually with one
// index bit and no line bits (widths: those read, raised to what the
// records select); a record in the middle of the list that ends the shape
// would cut the glyph short, so only the last one is written.
void WriteGlyphRecords(TBitsEngine& be, TSWFShapeRecordList& records, bool fixFirstFill, uint8_t widths) {
    // The first record's fill is fixed on a copy that stands in its place
    // while the glyph is written: the records may be a font's own, which
    // the tag only refers to, and they stay as they are.
    std::unique_ptr<TSWFShapeRecord> original;
    // Puts the original first record back when the function is left, also when a write throws. It
    // is declared after original and so destroyed before it, while the pointer it moves from still
    // exists.
    struct TRestore {
        TSWFShapeRecordList& records;
        std::unique_ptr<TSWFShapeRecord>& original;
        ~TRestore() {
            if (original) records.front() = std::move(original);
        }
    } restore{records, original};
    // The fix applies only when the glyph starts with a style change that selects no fill at all,
    // or selects fill style 1 with index 0. Either would leave the outline unfilled, so the copy
    // selects index 1 instead.
    if (fixFirstFill && !records.empty() && records.front()->RecordKind == kShapeRecordStyleChange) {
        const auto& first = static_cast<const TSWFStyleChangeRecord&>(*records.front());
        if ((!first.StateFillStyle0 && !first.StateFillStyle1) || (first.StateFillStyle1 && first.Fill1Id == 0)) {
            auto fixed = std::make_unique<TSWFStyleChangeRecord>();
            fixed->CopyFrom(first);
            fixed->StateFillStyle0 = false;
            fixed->StateLineStyle = true;
            fixed->SetFill1Id(1);
            original = std::exchange(records.front(), std::move(fixed));
        }
    }
    // The widths written must be able to hold the largest index in use, so the stored widths serve
    // as a minimum only. With stored widths 0x10 and records that need two fill bits and no line
    // bits, the byte becomes 0x20; with records that need one fill bit it stays 0x10.
    uint8_t fillBits, lineBits;
    SelectedIndexBits(records, fillBits, lineBits);
    fillBits = std::max<uint8_t>(fillBits, widths >> 4);
    lineBits = std::max<uint8_t>(lineBits, widths & 15);
    be.WriteByte(static_cast<uint8_t>(fillBits << 4 | lineBits));
    for (size_t i = 0; i < records.size(); ++i) {
        TSWFShapeRecord& record = *records[i];
        if (record.RecordKind == kShapeRecordEnd) {
            // An end record is written only in last place; any earlier one is passed over and the
            // records after it still go out.
            if (i + 1 == records.size()) record.WriteToStream(be);
            continue;
        }
        // A style change stores its indexes in the widths that the glyph's first byte announces. A
        // record still holding other widths would shift the bits of everything after it for a
        // reader.
        if (record.RecordKind == kShapeRecordStyleChange) {
            auto& change = static_cast<TSWFStyleChangeRecord&>(record);
            change.FillBits = fillBits;
            change.LineBits = lineBits;
        }
        record.WriteToStream(be);
    }
    // A list without a closing end record gets one here, so an empty list still yields a complete
    // glyph: the width byte followed by the end record.
    if (records.empty() || records.back()->RecordKind != kShapeRecordEnd) TSWFEndShapeRecord().WriteToStream(be);
    // Offsets count whole bytes, so the next glyph has to start on a byte boundary.
    be.FlushLastByte(true);
}

// Reads one glyph from the stream's current position and leaves the stream at the byte after it,
// which the callers take as the glyph's end. The width byte is handed back separately because the
// record list has no place for it, and writing the glyph back unchanged needs it.
std::shared_ptr<TSWFShapeRecordList> ReadGlyphRecords(TBitsEngine& be, uint8_t& widths) {
    auto records = std::make_shared<TSWFShapeRecordList>();
    widths = be.ReadByte();
    ReadShapeRecords(be, *records, widths >> 4, widths & 15, nullptr);
    be.FlushLastByte(false);
    return records;
}

// A name as its length byte counts it: UTF-8 from SWF 6 on. A name longer
// than the byte can count is cut at a character boundary rather than written
// with a length that does not match its bytes.
std::string StoredName(const std::string& name, bool utf8) {
    // Names are held in the ANSI code page in memory and converted only where they are stored, so
    // the length limit has to be checked on the converted bytes, which can be longer than the
    // name.
    std::string bytes = utf8 ? AnsiToUtf8(name) : name;
    if (bytes.size() > 255) {
        size_t cut = 255;
        // bytes[255] is the first byte to be dropped. While it is a UTF-8 continuation byte
        // (binary 10xxxxxx) the cut would split a character, so it moves back to that character's
        // lead byte. A two-byte character at 254 and 255 gives a cut of 254 and is dropped whole.
        if (utf8)
            while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.resize(cut);
    }
    return bytes;
}

// The bytes a name is stored as: those it was read with while it is
// unchanged.
std::string NameBytes(const std::string& name, bool utf8, const TSWFNameAsRead& kept) {
    // Converting to ANSI can lose characters, so the bytes read are preferred as long as the name
    // still equals the text they gave. Assigning another name needs no reset of the kept bytes:
    // the comparison fails and the new name is converted. Empty kept bytes count as nothing kept.
    return name == kept.Text && !kept.Bytes.empty() ? kept.Bytes : StoredName(name, utf8);
}

void WriteName(TBitsEngine& be, const std::string& name, bool utf8, const TSWFNameAsRead& kept) {
    std::string bytes = NameBytes(name, utf8, kept);
    be.WriteByte(static_cast<uint8_t>(bytes.size()));
    be.WriteString(bytes, false);
}

// Names are kept with every byte, a terminator that some producers count in
// the length included.
std::string ReadName(TBitsEngine& be, bool utf8, TSWFNameAsRead& kept) {
    // A length of 0 gives an empty name and empty kept bytes, which NameBytes treats as no kept
    // form. The text and the bytes are set together, because NameBytes relies on the one being the
    // conversion of the other.
    uint8_t length = be.ReadByte();
    std::string bytes(length, '\0');
    be.ReadBytes(bytes.data(), length);
    kept.Bytes = bytes;
    kept.Text = utf8 ? Utf8ToAnsi(bytes) : bytes;
    return kept.Text;
}

// XML attributes cannot hold a zero byte: trailing terminators travel as
// their count. The attribute holds the name itself (the document is UTF-8):
// from SWF 6 on the file's own bytes when they are UTF-8.
void SaveNameAttr(TXmlNode node, const std::string& attr, const std::string& name, bool utf8,
                  const TSWFNameAsRead& kept) {
    // Starting from the bytes that WriteName would store makes the document describe the same name
    // as the file. Below SWF 6, or when those bytes are not valid UTF-8, the in-memory name is
    // converted instead.
    std::string bytes = NameBytes(name, utf8, kept);
    std::string text = utf8 && IsValidUtf8(bytes) ? bytes : AnsiToUtf8(name);
    // Only the zeros at the end are split off: a name of "Sans" with one counted terminator gives
    // the attribute "Sans" and NameZeros 1. A name made only of zeros gives an empty attribute and
    // the full count.
    size_t end = text.find_last_not_of('\0');
    std::string shown = end == std::string::npos ? std::string() : text.substr(0, end + 1);
    node.SetAttrUtf8(attr, shown);
    if (shown.size() < text.size()) node.SetAttr("NameZeros", static_cast<int64_t>(text.size() - shown.size()));
}

// The reverse of SaveNameAttr: the counted zeros are put back before the name is converted. For
// UTF-8 names the attribute's bytes become the kept bytes, so characters that the ANSI code page
// lacks still reach the file. For older versions nothing is kept, and the name is converted when
// it is written.
std::string LoadNameAttr(const TXmlNode& node, const std::string& attr, bool utf8, TSWFNameAsRead& kept) {
    std::string text = node.AttrStrUtf8(attr);
    int64_t zeros = std::clamp<int64_t>(node.AttrIntDef("NameZeros", 0), 0, 255);
    text.append(static_cast<size_t>(zeros), '\0');
    kept = {};
    if (!utf8) return Utf8ToAnsi(text);
    kept.Bytes = text;
    kept.Text = Utf8ToAnsi(text);
    return kept.Text;
}

// The glyph's records in its element, or, where an earlier glyph holds the
// same list, that glyph's index ("Same"): shared glyphs stay shared, and
// their records are written once.
void SaveGlyphRecords(TXmlNode glyph, const TSWFGlyphList& table, size_t index,
                      std::unordered_map<const TSWFShapeRecordList*, size_t>& first,
                      const TXMLReadWriteSettings& settings) {
    // The map is keyed by the list's address, not its content: two glyphs with equal but separate
    // records are both written out in full. One map has to serve the whole table, as the indexes
    // stored in it are those of that table.
    const auto [at, fresh] = first.try_emplace(table[index].get(), index);
    if (fresh) SaveShapeRecordsToXml(glyph, *table[index], false, settings);
    else glyph.SetAttr("Same", static_cast<int64_t>(at->second));
}

// Appends exactly one entry to the table on each successful call, since "Same" and the parallel
// tables count glyphs by position.
void LoadGlyphRecords(const TXmlNode& glyph, TSWFGlyphList& table, const TXMLReadWriteSettings& settings) {
    if (!glyph.HasAttribute("Same")) {
        table.push_back(std::make_shared<TSWFShapeRecordList>());
        LoadShapeRecordsFromXml(glyph, *table.back(), false, settings);
        return;
    }
    const int64_t same = glyph.AttrInt("Same");
    // Only a glyph already loaded can be referred to. Glyph 3 may name 0 to 2; 3 itself would be
    // past the end of the table at this point.
    if (same < 0 || same >= static_cast<int64_t>(table.size()))
        throw EReadError(FormatStr("Glyph %zu is the same as glyph %lld, which does not come before it", table.size(),
                                   static_cast<long long>(same)));
    table.push_back(table[static_cast<size_t>(same)]);
}

const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

}  // namespace

// ---------------------------------------------------------------- DefineFont

TSWFShapeRecordList& TSWFDefineFont::AddGlyph() {
    // The reference stays valid when the table grows later, because the list is allocated on its
    // own and the table holds only a pointer to it. For DefineFont2, which writes as many glyphs
    // as it has codes, the caller also has to add a code.
    GlyphShapeTable.push_back(std::make_shared<TSWFShapeRecordList>());
    return *GlyphShapeTable.back();
}

void TSWFDefineFont::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineFont>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    FontId = other.FontId;
    Trailing = other.Trailing;
    GlyphShapeTable.clear();
    // Glyphs that share their records share the copy's.
    std::unordered_map<const TSWFShapeRecordList*, size_t> copied;
    for (const auto& glyph : other.GlyphShapeTable) {
        // The map leads from a source list to the index of its copy. The size is taken before
        // AddGlyph runs, so it is the index the new glyph will get. Copying the pointers
        // themselves would instead make edits in one font show up in the other.
        const auto [at, fresh] = copied.try_emplace(glyph.get(), GlyphShapeTable.size());
        if (fresh) CopyShapeRecords(*glyph, AddGlyph());
        else GlyphShapeTable.push_back(GlyphShapeTable[at->second]);
    }
    GlyphStyleBits = other.GlyphStyleBits;
}

void TSWFDefineFont::ReadBody(TBitsEngine& be) {
    const int64_t start = be.Stream.GetPosition();
    GlyphShapeTable.clear();
    GlyphStyleBits.clear();
    FontId = be.ReadWord();
    // The body holds no glyph count. The offsets count from the start of the offset table, so the
    // first one equals the table's size in bytes: a first offset of 6 means three 16-bit entries
    // and so three glyphs, and 0 means none.
    const uint16_t firstOffset = be.ReadWord();
    const size_t count = firstOffset / 2;
    // The other offsets are read only to get past them, starting at 1 because the first is already
    // taken. The glyphs are then read one after another from the end of the table.
    for (size_t i = 1; i < count; ++i) be.ReadWord();
    for (size_t i = 0; i < count; ++i) {
        uint8_t widths;
        GlyphShapeTable.push_back(ReadGlyphRecords(be, widths));
        GlyphStyleBits.push_back(widths);
    }
    // What the body holds after the last glyph is kept and written back by WriteTrailing.
    Trailing = ReadRestOfBody(be, start, BodySize);
}

void TSWFDefineFont::WriteBody(TBitsEngine& be) {
    WriteGlyphTable(be);
    WriteTrailing(be);
}

void TSWFDefineFont::WriteTrailing(TBitsEngine& be) {
    if (!Trailing.empty()) be.WriteBuffer(Trailing.data(), static_cast<int64_t>(Trailing.size()));
}

// Writes the font id, the offsets and the glyphs. A glyph that shares its records with an earlier
// one is written out again in full, because ReadBody reads the glyphs in sequence and does not
// follow the offsets.
void TSWFDefineFont::WriteGlyphTable(TBitsEngine& be) {
    be.WriteWord(FontId);
    if (GlyphShapeTable.empty()) {
        // A first offset of 0 is what ReadBody takes as a font without glyphs.
        be.WriteWord(0);
        return;
    }
    TMemoryStream glyphs;
    TBitsEngine glyphWriter(glyphs);
    std::vector<uint32_t> offsets;
    // The glyphs are written to a buffer first, as their sizes are needed for the table that
    // precedes them. With two glyphs the table takes 4 bytes, so if the first glyph is 10 bytes
    // long the offsets are 4 and 14.
    const uint32_t tableSize = static_cast<uint32_t>(GlyphShapeTable.size() * 2);
    for (size_t i = 0; i < GlyphShapeTable.size(); ++i) {
        offsets.push_back(tableSize + static_cast<uint32_t>(glyphs.GetSize()));
        WriteGlyphRecords(glyphWriter, *GlyphShapeTable[i], false, GlyphStyleBitsOf(*this, i));
    }
    // The offsets only rise, so checking the last one covers the table. This tag has no 32-bit
    // form to fall back on, so the write fails before any offset is truncated.
    if (offsets.back() > 0xFFFF)
        throw EWriteError(FormatStr("DefineFont %d: its glyphs need offsets beyond 16 bits", FontId));
    for (uint32_t offset : offsets) be.WriteWord(static_cast<uint16_t>(offset));
    be.WriteBuffer(glyphs.Memory(), glyphs.GetSize());
}

// Puts the glyphs into a file of their own and leaves a reference to it on the element. Format 1
// stores the tag's body as bytes; any other value stores an XML document.
void TSWFDefineFont::SaveFontFile(TXmlNode node, TXMLReadWriteSettings& settings) {
    std::string name = settings.GetNewFileName(kDataKindFont);
    std::string path = settings.GetDataFolder(kDataKindFont) + name;
    DeleteFileIfExists(path);
    if (settings.FontFormat == 1) {
        TMemoryStream body;
        TBitsEngine be(body);
        WriteBody(be);
        be.FlushLastByte(true);
        WriteFileBytes(path, body.Memory(), static_cast<size_t>(body.GetSize()));
    } else {
        // The glyph elements are built under the tag's own node so that its XML can serve as the
        // file's text, then removed again. The callers add their attributes only after this
        // function, which keeps those out of the file.
        SaveGlyphsToXml(node, settings);
        std::string text = kXmlDeclaration + node.XmlText();
        WriteFileBytes(path, text.data(), text.size());
        for (TXmlNode child : node.ChildNodes()) node.Raw().remove_child(child.Raw());
    }
    node.SetAttr("File", settings.GetRelativeDataFolder(kDataKindFont) + name);
    node.SetAttr("FileType", settings.FontFormat == 1 ? "bytecode" : "AC");
}

// Returns true when the font was read completely from a bytecode file, so the caller has nothing
// left to load. Otherwise it returns false and glyphs names the element to load from: the root of
// the external document, or the caller's own node when there is no File attribute. The caller
// supplies doc because glyphs points into it and must not outlive it.
bool TSWFDefineFont::LoadFontFile(const TXmlNode& node, TXMLReadWriteSettings& settings, TXmlDocument& doc,
                                  TXmlNode& glyphs) {
    if (!node.HasAttribute("File")) return false;
    std::string fileName = settings.GetFullFileName(kDataKindFont, node.AttrStr("File"));
    if (AnsiSameText(node.AttrStrDef("FileType", ""), "bytecode")) {
        std::vector<uint8_t> bytes = ReadFileBytes(fileName);
        // ReadBody replaces FontId with the one stored in the file, but the id of the element
        // decides, so it is put back afterwards.
        uint16_t id = FontId;
        TMemoryStream in(std::move(bytes));
        TBoundedStream view(in, 0, in.GetSize());
        TBitsEngine be(view);
        // ReadBody measures what is left of the body by BodySize, which here has to be the size of
        // the file rather than that of an earlier tag.
        BodySize = static_cast<int32_t>(in.GetSize());
        ReadBody(be);
        FontId = id;
        return true;
    }
    doc.LoadFromFile(fileName);
    glyphs = doc.DocumentElement();
    return false;
}

void TSWFDefineFont::SaveGlyphsToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    std::unordered_map<const TSWFShapeRecordList*, size_t> first;
    for (size_t i = 0; i < GlyphShapeTable.size(); ++i) {
        TXmlNode glyph = node.AddChild("Glyph");
        // Num is for people reading the document; the loaders count elements. Moving or deleting a
        // glyph element therefore changes what a later "Same" refers to.
        glyph.SetAttr("Num", static_cast<int64_t>(i));
        SaveGlyphStyleBits(glyph, i);
        SaveGlyphRecords(glyph, GlyphShapeTable, i, first, settings);
    }
}

void TSWFDefineFont::SaveGlyphStyleBits(TXmlNode glyph, size_t index) const {
    const uint8_t widths = GlyphStyleBitsOf(*this, index);
    // The usual widths are left out, and LoadGlyphStyleBits supplies the same value when the
    // attributes are missing.
    if (widths != kGlyphStyleBits) IndexBitsToAttrs(glyph, "FillBits", "LineBits", widths);
}

// Has to be called straight after LoadGlyphRecords has appended the glyph: the list is brought to
// one less than the table, then this glyph's widths go last. With an empty table the subtraction
// would wrap around.
void TSWFDefineFont::LoadGlyphStyleBits(const TXmlNode& glyph) {
    GlyphStyleBits.resize(GlyphShapeTable.size() - 1, kGlyphStyleBits);
    GlyphStyleBits.push_back(IndexBitsFromAttrs(glyph, "FillBits", "LineBits", kGlyphStyleBits));
}

void TSWFDefineFont::LoadGlyphsFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    for (const TXmlNode& child : node.ChildElements()) {
        LoadGlyphRecords(child, GlyphShapeTable, settings);
        LoadGlyphStyleBits(child);
    }
}

void TSWFDefineFont::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    const bool external = (settings.Options & kXmlExternalFonts) != 0;
    if (external) SaveFontFile(node, settings);
    else if (!GlyphShapeTable.empty()) SaveGlyphsToXml(node, settings);
    node.SetAttr("ID", static_cast<int>(FontId));
    SaveTrailingAttr(node);
}

void TSWFDefineFont::SaveTrailingAttr(TXmlNode node) const {
    if (!Trailing.empty()) node.SetAttr("Trailing", BinToHexStr(Trailing.data(), Trailing.size()));
}

void TSWFDefineFont::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    FontId = static_cast<uint16_t>(node.AttrInt("ID"));
    GlyphShapeTable.clear();
    GlyphStyleBits.clear();
    Trailing = HexStrToBin(node.AttrStrDef("Trailing", ""));
    TXmlDocument doc;
    TXmlNode glyphs = node;
    // The attributes are read before this call because it can finish the load, and for bytecode it
    // needs the FontId just set.
    if (LoadFontFile(node, settings, doc, glyphs)) return;
    LoadGlyphsFromXml(glyphs, settings);
}

// ---------------------------------------------------------------- DefineFont2 and DefineFont3

void TSWFDefineFont2::CopyFieldsFrom(const TBasedSWFObject& source) {
    TSWFDefineFont::CopyFieldsFrom(source);
    const auto& other = SourceAs<TSWFDefineFont2>(source, *this);
    FontFlagsHasLayout = other.FontFlagsHasLayout;
    FontFlagsShiftJIS = other.FontFlagsShiftJIS;
    FontFlagsSmallText = other.FontFlagsSmallText;
    FontFlagsANSI = other.FontFlagsANSI;
    FontFlagsWideOffsets = other.FontFlagsWideOffsets;
    FontFlagsWideCodes = other.FontFlagsWideCodes;
    FontFlagsItalic = other.FontFlagsItalic;
    FontFlagsBold = other.FontFlagsBold;
    LanguageCode = other.LanguageCode;
    FontName = other.FontName;
    NameAsRead = other.NameAsRead;
    SWFVersion = other.SWFVersion;
    KeepGlyphlessForm = other.KeepGlyphlessForm;
    GlyphlessCodeTableOffset = other.GlyphlessCodeTableOffset;
    CodeTable = other.CodeTable;
    GlyphGaps = other.GlyphGaps;
    GlyphTableAsRead = other.GlyphTableAsRead;
    // Layout tables are emptied first, so a source without layout leaves none behind in the
    // target.
    FontAdvanceTable.clear();
    FontBoundsTable.clear();
    kerningTable_.clear();
    if (other.FontFlagsHasLayout) {
        FontAscent = other.FontAscent;
        FontDescent = other.FontDescent;
        FontLeading = other.FontLeading;
        FontAdvanceTable = other.FontAdvanceTable;
        FontBoundsTable = other.FontBoundsTable;
        kerningTable_ = other.kerningTable_;
    }
}

void TSWFDefineFont2::ReadBody(TBitsEngine& be) {
    const int64_t start = be.Stream.GetPosition();
    GlyphShapeTable.clear();
    GlyphStyleBits.clear();
    GlyphGaps.clear();
    GlyphTableAsRead.clear();
    CodeTable.clear();
    FontAdvanceTable.clear();
    FontBoundsTable.clear();
    kerningTable_.clear();
    FontId = be.ReadWord();
    const uint8_t flags = be.ReadByte();
    FontFlagsHasLayout = flags & 0x80;
    FontFlagsShiftJIS = flags & 0x40;
    FontFlagsSmallText = flags & 0x20;
    FontFlagsANSI = flags & 0x10;
    FontFlagsWideOffsets = flags & 0x08;
    FontFlagsWideCodes = flags & 0x04;
    FontFlagsItalic = flags & 0x02;
    FontFlagsBold = flags & 0x01;
    LanguageCode = be.ReadByte();
    FontName = ReadName(be, SWFVersion >= 6, NameAsRead);
    const uint16_t count = be.ReadWord();
    // Offsets count from here, the first byte of the offset table, and not from the start of the
    // body.
    const int64_t tableStart = be.Stream.GetPosition();
    std::vector<uint32_t> offsets;
    // There is one entry more than glyphs; the last gives the place of the code table, so
    // offsets[i + 1] exists for every glyph. The index is 32 bits wide because a 16-bit one could
    // never exceed a count of 65,535 and the loop would not end.
    if (count > 0)
        for (uint32_t i = 0; i <= count; ++i) offsets.push_back(FontFlagsWideOffsets ? be.ReadDWord() : be.ReadWord());
    // Without glyphs some producers write the code-table offset and others
    // do not: it is there when the body holds exactly it and, with layout,
    // the metrics and an empty kerning table.
    KeepGlyphlessForm = count == 0;
    GlyphlessCodeTableOffset.reset();
    const int64_t width = FontFlagsWideOffsets ? 4 : 2;
    // The 8 bytes are three 16-bit metrics and the 16-bit kerning count. With layout and 16-bit
    // offsets, 10 bytes left mean that the offset is present, while 8 mean it was left out. An
    // unknown body size allows no such test, and the offset is taken as absent.
    if (count == 0 && BodySize > 0 && start + BodySize - tableStart == (FontFlagsHasLayout ? 8 : 0) + width)
        GlyphlessCodeTableOffset = FontFlagsWideOffsets ? be.ReadDWord() : be.ReadWord();
    // Glyphs one after another, each where the previous one (and the bytes
    // after it) ended, are written so again; any other table is kept.
    bool inOrder = count == 0 || offsets[0] == (count + 1) * width;
    // The furthest end of any glyph, which for glyphs out of order need not be that of the last
    // one.
    int64_t lastEnd = tableStart;
    // A glyph that an offset names again is read once and shared: 65,535
    // offsets naming one glyph are one glyph, not 65,535.
    std::unordered_map<uint32_t, size_t> firstAt;
    std::vector<int64_t> ends;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t widths;
        // The stream is moved to the end of the earlier reading, as if the glyph had been read
        // again, so the comparison with the next offset works alike in both cases.
        const auto [seen, fresh] = firstAt.try_emplace(offsets[i], i);
        if (fresh) {
            be.Stream.SetPosition(tableStart + offsets[i]);
            GlyphShapeTable.push_back(ReadGlyphRecords(be, widths));
        } else {
            GlyphShapeTable.push_back(GlyphShapeTable[seen->second]);
            widths = GlyphStyleBits[seen->second];
            be.Stream.SetPosition(ends[seen->second]);
        }
        GlyphStyleBits.push_back(widths);
        ends.push_back(be.Stream.GetPosition());
        const int64_t end = be.Stream.GetPosition(), next = tableStart + offsets[i + 1];
        lastEnd = std::max(lastEnd, end);
        // The next glyph, or the code table after the last glyph, starts before this glyph's end,
        // so the glyphs are out of order, overlap or share bytes. A repeated offset always leads
        // here at some point, as the offsets must step back to reach it.
        if (next < end) inOrder = false;
        GlyphGaps.emplace_back();
        // Bytes between a glyph and the next offset are kept as that glyph's gap. The limit to the
        // body keeps a wild 32-bit offset from asking for a huge buffer. After the last glyph,
        // reading the gap also brings the stream to the code table.
        if (next > end && (BodySize <= 0 || next <= start + BodySize)) {
            GlyphGaps.back().resize(static_cast<size_t>(next - end));
            be.ReadBytes(GlyphGaps.back().data(), next - end);
        }
    }
    const int64_t codeTableAt = be.Stream.GetPosition();
    // The raw copy is taken only if it contains all the glyphs, that is, if none ends after the
    // place where the codes begin. Reading it leaves the stream at the code table again, as the
    // loop below expects.
    if (!inOrder && lastEnd <= codeTableAt) {
        GlyphTableAsRead.resize(static_cast<size_t>(codeTableAt - tableStart));
        be.Stream.SetPosition(tableStart);
        be.ReadBytes(GlyphTableAsRead.data(), codeTableAt - tableStart);
        // The raw table already contains these bytes. If it is later given up because a glyph
        // changed, the gaps of an irregular table would be parts of other glyphs, so they are not
        // kept for a fresh one.
        for (auto& gap : GlyphGaps) gap.clear();
    }
    for (uint16_t i = 0; i < count; ++i) CodeTable.push_back(FontFlagsWideCodes ? be.ReadWord() : be.ReadByte());
    if (FontFlagsHasLayout) {
        FontAscent = static_cast<int16_t>(be.ReadWord());
        FontDescent = static_cast<int16_t>(be.ReadWord());
        FontLeading = static_cast<int16_t>(be.ReadWord());
        if (count > 0) {
            for (uint16_t i = 0; i < count; ++i) FontAdvanceTable.push_back(static_cast<int16_t>(be.ReadWord()));
            for (uint16_t i = 0; i < count; ++i) {
                TSWFRect bounds;
                bounds.ReadAsStored(be);
                FontBoundsTable.push_back(bounds);
            }
        }
        const uint16_t kerningCount = be.ReadWord();
        for (uint16_t i = 0; i < kerningCount; ++i) {
            TSWFKerningRecord record;
            record.Code1 = FontFlagsWideCodes ? be.ReadWord() : be.ReadByte();
            record.Code2 = FontFlagsWideCodes ? be.ReadWord() : be.ReadByte();
            record.Adjustment = static_cast<int16_t>(be.ReadWord());
            kerningTable_.push_back(record);
        }
    }
    Trailing = ReadRestOfBody(be, start, BodySize);
}

// Tells whether the raw glyph table still describes the font, by parsing it again and comparing it
// with the current glyphs. Editing code therefore need not clear GlyphTableAsRead: a changed
// outline, width byte or number of glyphs makes this return false and WriteBody builds a new
// table. The offset size must still be the one the table was read with.
bool TSWFDefineFont2::GlyphTableAsReadHolds() const {
    const size_t count = CodeTable.size();
    if (GlyphTableAsRead.empty() || count == 0 || GlyphShapeTable.size() != count) return false;
    try {
        TMemoryStream table(GlyphTableAsRead);
        TBitsEngine reader(table);
        std::vector<uint32_t> offsets;
        for (size_t i = 0; i < count; ++i) offsets.push_back(FontFlagsWideOffsets ? reader.ReadDWord() : reader.ReadWord());
        // Each glyph's bytes are read once, however many offsets name them.
        std::unordered_map<uint32_t, size_t> firstAt;
        for (size_t i = 0; i < count; ++i) {
            const auto [seen, fresh] = firstAt.try_emplace(offsets[i], i);
            if (!fresh) {
                const size_t j = seen->second;
                // Both glyphs come from the same bytes, so they must agree in widths and outline.
                // Comparing the pointers first spares a full comparison for glyphs that share one
                // list.
                if (GlyphStyleBitsOf(*this, i) != GlyphStyleBitsOf(*this, j) ||
                    (GlyphShapeTable[i] != GlyphShapeTable[j] &&
                     !SameShapeRecords(*GlyphShapeTable[i], *GlyphShapeTable[j])))
                    return false;
                continue;
            }
            table.SetPosition(offsets[i]);
            uint8_t widths;
            std::shared_ptr<TSWFShapeRecordList> glyph = ReadGlyphRecords(reader, widths);
            if (widths != GlyphStyleBitsOf(*this, i) || !SameShapeRecords(*glyph, *GlyphShapeTable[i])) return false;
        }
    } catch (const std::exception&) {
        // The table may come from an XML attribute and be cut short or altered; one that cannot be
        // parsed counts as no longer matching.
        return false;
    }
    return true;
}

void TSWFDefineFont2::WriteBody(TBitsEngine& be) {
    const size_t count = CodeTable.size();
    // A font without codes is written in the form it was read in, if it was read. One built in
    // memory gets a fixed form instead: no layout, the ANSI flag set and one offset to the empty
    // code table.
    const bool asRead = count == 0 && KeepGlyphlessForm;
    const bool hasLayout = FontFlagsHasLayout && (count > 0 || asRead);
    const bool ansi = FontFlagsANSI || (count == 0 && !asRead);
    if (GlyphTableAsReadHolds()) {
        WriteHead(be, count, hasLayout, ansi, FontFlagsWideOffsets);
        be.WriteBuffer(GlyphTableAsRead.data(), static_cast<int64_t>(GlyphTableAsRead.size()));
        WriteCodesAndLayout(be, count, hasLayout);
        return;
    }

    // The glyphs go first into a buffer of their own: only their offsets
    // tell whether 16-bit entries can hold them.
    TMemoryStream glyphs;
    TBitsEngine glyphWriter(glyphs);
    std::vector<uint32_t> positions;
    TSWFShapeRecordList empty;
    // Glyphs that share their records (and widths) share their bytes.
    std::unordered_map<const TSWFShapeRecordList*, size_t> first;
    for (size_t i = 0; i < count; ++i) {
        // The number of codes decides how many glyphs are written. A code without a glyph gets an
        // empty one, so the offsets and codes stay in step, and glyphs beyond the last code are
        // left out.
        if (i < GlyphShapeTable.size()) {
            const auto [at, fresh] = first.try_emplace(GlyphShapeTable[i].get(), i);
            // The width byte is part of the glyph's bytes, so a shared outline with different
            // widths needs a second copy.
            if (!fresh && GlyphStyleBitsOf(*this, i) == GlyphStyleBitsOf(*this, at->second)) {
                positions.push_back(positions[at->second]);
                continue;
            }
        }
        positions.push_back(static_cast<uint32_t>(glyphs.GetSize()));
        WriteGlyphRecords(glyphWriter, i < GlyphShapeTable.size() ? *GlyphShapeTable[i] : empty, true,
                          GlyphStyleBitsOf(*this, i));
        if (i < GlyphGaps.size() && !GlyphGaps[i].empty())
            glyphs.WriteBuffer(GlyphGaps[i].data(), static_cast<int64_t>(GlyphGaps[i].size()));
    }
    const uint32_t codeTableAt = static_cast<uint32_t>(glyphs.GetSize());
    // The largest offset is that of the code table: the 16-bit table plus the glyph bytes. With
    // 100 glyphs the table takes 202 bytes, so 65,333 glyph bytes still fit and one more needs
    // 32-bit offsets. The sum is made in 64 bits so that it cannot wrap.
    const bool wide = FontFlagsWideOffsets || (count + 1) * 2 + uint64_t(codeTableAt) > 0xFFFF;
    // Writing can switch this flag on but not off, and a later SaveToXml then records the wide
    // form.
    FontFlagsWideOffsets = wide;
    const uint32_t tableSize = static_cast<uint32_t>((count + 1) * (wide ? 4 : 2));

    WriteHead(be, count, hasLayout, ansi, wide);
    if (asRead) {
        // There are no positions in this case, so the loop below writes nothing. The stored offset
        // goes out as it was read, or not at all if the body had none.
        if (GlyphlessCodeTableOffset) {
            if (wide) be.WriteDWord(*GlyphlessCodeTableOffset);
            else be.WriteWord(static_cast<uint16_t>(*GlyphlessCodeTableOffset));
        }
    } else {
        positions.push_back(codeTableAt);
    }
    // Positions were measured within the glyph buffer, while the stored offsets also count the
    // table in front of it. With two glyphs and 16-bit entries the table takes 6 bytes, so
    // position 0 is written as 6.
    for (uint32_t position : positions) {
        if (wide) be.WriteDWord(tableSize + position);
        else be.WriteWord(static_cast<uint16_t>(tableSize + position));
    }
    be.WriteBuffer(glyphs.Memory(), glyphs.GetSize());
    WriteCodesAndLayout(be, count, hasLayout);
}

// The fields up to the glyph count.
void TSWFDefineFont2::WriteHead(TBitsEngine& be, size_t count, bool hasLayout, bool ansi, bool wide) {
    // The layout, ANSI and offset-size flags are passed in because WriteBody may choose values
    // other than the fields hold; the remaining flags come from the fields. The bit positions
    // match those ReadBody tests, with layout as 0x80 down to bold as 0x01.
    be.WriteWord(FontId);
    be.WriteByte(static_cast<uint8_t>(hasLayout << 7 | FontFlagsShiftJIS << 6 | FontFlagsSmallText << 5 | ansi << 4 |
                                      wide << 3 | FontFlagsWideCodes << 2 | FontFlagsItalic << 1 | FontFlagsBold));
    be.WriteByte(LanguageCode);
    WriteName(be, FontName, SWFVersion >= 6, NameAsRead);
    be.WriteWord(static_cast<uint16_t>(count));
}

// The fields after the glyphs.
void TSWFDefineFont2::WriteCodesAndLayout(TBitsEngine& be, size_t count, bool hasLayout) {
    // Readers find the layout only by counting past the codes, so the codes must all use the width
    // that the head's flag announced. Narrow codes keep their low eight bits.
    for (uint16_t code : CodeTable) {
        if (FontFlagsWideCodes) be.WriteWord(code);
        else be.WriteByte(static_cast<uint8_t>(code));
    }
    if (hasLayout) WriteLayout(be, count);
    WriteTrailing(be);
}

void TSWFDefineFont2::WriteLayout(TBitsEngine& be, size_t count) {
    // The metrics are signed but go out as 16-bit words with the same bits: -20 is written as
    // 65,516 and ReadBody's cast turns it back.
    be.WriteWord(static_cast<uint16_t>(FontAscent));
    be.WriteWord(static_cast<uint16_t>(FontDescent));
    be.WriteWord(static_cast<uint16_t>(FontLeading));
    // One advance and one rectangle per glyph, whatever the tables hold:
    // readers take exactly that many.
    for (size_t i = 0; i < count; ++i)
        be.WriteWord(static_cast<uint16_t>(i < FontAdvanceTable.size() ? FontAdvanceTable[i] : 0));
    for (size_t i = 0; i < count; ++i) {
        if (i < FontBoundsTable.size()) FontBoundsTable[i].Write(be);
        else be.WriteRect(TRect{});
    }
    be.WriteWord(static_cast<uint16_t>(kerningTable_.size()));
    for (const TSWFKerningRecord& record : kerningTable_) {
        if (FontFlagsWideCodes) {
            be.WriteWord(record.Code1);
            be.WriteWord(record.Code2);
        } else {
            be.WriteByte(static_cast<uint8_t>(record.Code1));
            be.WriteByte(static_cast<uint8_t>(record.Code2));
        }
        be.WriteWord(static_cast<uint16_t>(record.Adjustment));
    }
}

void TSWFDefineFont2::SaveGlyphsToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    std::unordered_map<const TSWFShapeRecordList*, size_t> first;
    // Runs over the codes, like WriteBody. A code that has no outline still gets its element, so
    // the positions that "Same" counts stay the same.
    for (size_t i = 0; i < CodeTable.size(); ++i) {
        TXmlNode glyph = node.AddChild("Glyph");
        glyph.SetAttr("Num", static_cast<int64_t>(i));
        glyph.SetAttr("Code", static_cast<int>(CodeTable[i]));
        if (i < GlyphGaps.size() && !GlyphGaps[i].empty())
            glyph.SetAttr("Gap", BinToHexStr(GlyphGaps[i].data(), GlyphGaps[i].size()));
        if (i < GlyphShapeTable.size()) {
            SaveGlyphStyleBits(glyph, i);
            SaveGlyphRecords(glyph, GlyphShapeTable, i, first, settings);
        }
        if (FontFlagsHasLayout) {
            // The advance is stored as an unsigned number, so -20 appears as 65516, and the
            // loader's cast to 16 signed bits restores it. The kerning adjustment below is stored
            // with its sign.
            if (i < FontAdvanceTable.size())
                glyph.SetAttr("Advance", static_cast<int>(static_cast<uint16_t>(FontAdvanceTable[i])));
            if (i < FontBoundsTable.size()) WriteRectAttrs(settings, glyph, FontBoundsTable[i]);
        }
    }
    for (const TSWFKerningRecord& record : kerningTable_) {
        TXmlNode kerning = node.AddChild("Kerning");
        kerning.SetAttr("KerningCode1", static_cast<int>(record.Code1));
        kerning.SetAttr("KerningCode2", static_cast<int>(record.Code2));
        kerning.SetAttr("KerningAdjustment", static_cast<int64_t>(record.Adjustment));
    }
}

void TSWFDefineFont2::LoadGlyphsFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    for (const TXmlNode& child : node.ChildElements()) {
        // Kerning elements are told apart by name; any other element counts as a glyph. Both may
        // stand in any order without disturbing the glyph positions.
        if (child.NodeName() == "Kerning") {
            TSWFKerningRecord record;
            record.Code1 = static_cast<uint16_t>(child.AttrInt("KerningCode1"));
            record.Code2 = static_cast<uint16_t>(child.AttrInt("KerningCode2"));
            record.Adjustment = static_cast<int16_t>(child.AttrInt("KerningAdjustment"));
            kerningTable_.push_back(record);
            continue;
        }
        const uint16_t code = static_cast<uint16_t>(child.AttrInt("Code"));
        CodeTable.push_back(code);
        // The flag as the document gives it (DefineFont3's default wide),
        // unless a code needs 16 bits.
        FontFlagsWideCodes = FontFlagsWideCodes || code > 255;
        LoadGlyphRecords(child, GlyphShapeTable, settings);
        LoadGlyphStyleBits(child);
        // An entry is added even without a gap, so that GlyphGaps keeps the same indexes as the
        // glyph table.
        GlyphGaps.push_back(HexStrToBin(child.AttrStrDef("Gap", "")));
        // An Advance attribute switches layout on even if the font element has no Ascent. From
        // then on each glyph adds both an advance and a rectangle, so the two tables grow
        // together.
        if (FontFlagsHasLayout || child.HasAttribute("Advance")) {
            FontFlagsHasLayout = true;
            FontAdvanceTable.push_back(static_cast<int16_t>(child.AttrInt("Advance")));
            TSWFRect bounds;
            ReadRectAttrs(settings, child, bounds);
            FontBoundsTable.push_back(bounds);
        }
    }
}

void TSWFDefineFont2::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    const bool external = (settings.Options & kXmlExternalFonts) != 0;
    if (external) SaveFontFile(node, settings);
    else if (!CodeTable.empty()) SaveGlyphsToXml(node, settings);
    node.SetAttr("ID", static_cast<int>(FontId));
    SaveNameAttr(node, "Name", FontName, SWFVersion >= 6, NameAsRead);
    node.SetAttrBool("SmallText", FontFlagsSmallText);
    node.SetAttrBool("ShiftJIS", FontFlagsShiftJIS);
    node.SetAttrBool("ANSI", FontFlagsANSI);
    node.SetAttrBool("Italic", FontFlagsItalic);
    node.SetAttrBool("Bold", FontFlagsBold);
    node.SetAttrBool("WideCodes", FontFlagsWideCodes);
    node.SetAttr("LanguageCode", static_cast<int>(LanguageCode));
    if (FontFlagsHasLayout) {
        node.SetAttr("Ascent", static_cast<int>(FontAscent));
        node.SetAttr("Descent", static_cast<int>(FontDescent));
        node.SetAttr("Leading", static_cast<int>(FontLeading));
    }
    // Kept so that a font read with 32-bit offsets is written as it was.
    if (FontFlagsWideOffsets) node.SetAttrBool("WideOffsets", true);
    if (!GlyphTableAsRead.empty()) node.SetAttr("GlyphTable", BinToHexStr(GlyphTableAsRead.data(), GlyphTableAsRead.size()));
    // The attribute tells three cases apart: missing when the font was not read without glyphs,
    // "none" when the body had no offset, and otherwise the offset's value.
    if (CodeTable.empty() && KeepGlyphlessForm)
        node.SetAttr("CodeTableOffset",
                     GlyphlessCodeTableOffset ? std::to_string(*GlyphlessCodeTableOffset) : std::string("none"));
    SaveTrailingAttr(node);
}

void TSWFDefineFont2::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    if (node.HasAttribute("ID")) FontId = static_cast<uint16_t>(node.AttrInt("ID"));
    GlyphShapeTable.clear();
    GlyphStyleBits.clear();
    GlyphGaps.clear();
    Trailing = HexStrToBin(node.AttrStrDef("Trailing", ""));
    CodeTable.clear();
    FontAdvanceTable.clear();
    FontBoundsTable.clear();
    kerningTable_.clear();
    FontName = LoadNameAttr(node, "Name", SWFVersion >= 6, NameAsRead);
    FontFlagsSmallText = node.AttrBoolDef("SmallText", false);
    FontFlagsShiftJIS = node.AttrBoolDef("ShiftJIS", false);
    FontFlagsANSI = node.AttrBoolDef("ANSI", true);
    FontFlagsItalic = node.AttrBoolDef("Italic", false);
    FontFlagsBold = node.AttrBoolDef("Bold", false);
    FontFlagsWideOffsets = node.AttrBoolDef("WideOffsets", false);
    // Taken over without a check here, since WriteBody compares it with the loaded glyphs and uses
    // it only if they agree. Editing a glyph in the document is therefore enough to have a new
    // table built.
    GlyphTableAsRead = HexStrToBin(node.AttrStrDef("GlyphTable", ""));
    KeepGlyphlessForm = node.HasAttribute("CodeTableOffset");
    GlyphlessCodeTableOffset.reset();
    if (KeepGlyphlessForm && node.AttrStr("CodeTableOffset") != "none")
        GlyphlessCodeTableOffset = static_cast<uint32_t>(node.AttrInt("CodeTableOffset"));
    // Without the attribute (older documents) the codes decide, and
    // DefineFont3 always has wide codes.
    FontFlagsWideCodes = node.AttrBoolDef("WideCodes", TagCode == 75);
    LanguageCode = static_cast<uint8_t>(node.AttrInt("LanguageCode"));
    // Starts out false so that the flag of an earlier font does not survive; the Ascent attribute
    // or, later, a glyph's Advance sets it.
    FontFlagsHasLayout = false;
    if (node.HasAttribute("Ascent")) {
        FontAscent = static_cast<int16_t>(node.AttrInt("Ascent"));
        FontDescent = static_cast<int16_t>(node.AttrInt("Descent"));
        FontLeading = static_cast<int16_t>(node.AttrInt("Leading"));
        FontFlagsHasLayout = true;
    }
    TXmlDocument doc;
    TXmlNode glyphs = node;
    if (LoadFontFile(node, settings, doc, glyphs)) return;
    // Has to come after the attributes, because the glyph loader builds on the layout and
    // wide-code flags set above.
    LoadGlyphsFromXml(glyphs, settings);
}

// ---------------------------------------------------------------- DefineFontInfo and DefineFontInfo2

void TSWFDefineFontInfo::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineFontInfo>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    FontId = other.FontId;
    FontName = other.FontName;
    NameAsRead = other.NameAsRead;
    FontFlagsSmallText = other.FontFlagsSmallText;
    FontFlagsShiftJIS = other.FontFlagsShiftJIS;
    FontFlagsANSI = other.FontFlagsANSI;
    FontFlagsItalic = other.FontFlagsItalic;
    FontFlagsBold = other.FontFlagsBold;
    FontFlagsWideCodes = other.FontFlagsWideCodes;
    SWFVersion = other.SWFVersion;
    CodeTable = other.CodeTable;
}

// The flag order differs from that of DefineFont2, so the two bytes cannot be exchanged: here
// small text and bold with wide codes give 0x20 + 0x02 + 0x01 = 0x23. The width is passed in
// because DefineFontInfo2 sets its bit whatever the field says.
static uint8_t FontInfoFlags(const TSWFDefineFontInfo& info, bool wideCodes) {
    return static_cast<uint8_t>(info.FontFlagsSmallText << 5 | info.FontFlagsShiftJIS << 4 | info.FontFlagsANSI << 3 |
                                info.FontFlagsItalic << 2 | info.FontFlagsBold << 1 | wideCodes);
}

static void ReadFontInfoFlags(TSWFDefineFontInfo& info, uint8_t flags) {
    info.FontFlagsSmallText = flags & 0x20;
    info.FontFlagsShiftJIS = flags & 0x10;
    info.FontFlagsANSI = flags & 0x08;
    info.FontFlagsItalic = flags & 0x04;
    info.FontFlagsBold = flags & 0x02;
    info.FontFlagsWideCodes = flags & 0x01;
}

// The codes run to the end of the body (their number is the described
// font's glyph count, which only the body's size tells here).
static void ReadFontInfoCodes(TBitsEngine& be, std::vector<uint16_t>& codes, bool wide) {
    codes.clear();
    const int64_t width = wide ? 2 : 1;
    // The stream has to end with the tag's body, as it does in the callers' use of Remaining. The
    // number of codes is worked out once, before the first is read: 7 bytes of wide codes give
    // three codes, and the odd byte is left unread.
    for (int64_t left = be.Stream.Remaining() / width; left > 0; --left)
        codes.push_back(wide ? be.ReadWord() : be.ReadByte());
}

void TSWFDefineFontInfo::ReadBody(TBitsEngine& be) {
    FontId = be.ReadWord();
    FontName = ReadName(be, SWFVersion >= 6, NameAsRead);
    // The flags must be read before the codes, since their lowest bit gives the width of a code.
    ReadFontInfoFlags(*this, be.ReadByte());
    ReadFontInfoCodes(be, CodeTable, FontFlagsWideCodes);
}

void TSWFDefineFontInfo::WriteBody(TBitsEngine& be) {
    be.WriteWord(FontId);
    WriteName(be, FontName, SWFVersion >= 6, NameAsRead);
    be.WriteByte(FontInfoFlags(*this, FontFlagsWideCodes));
    for (uint16_t code : CodeTable) {
        if (FontFlagsWideCodes) be.WriteWord(code);
        else be.WriteByte(static_cast<uint8_t>(code));
    }
}

static void SaveFontInfoGlyphs(TXmlNode node, const std::vector<uint16_t>& codes, bool wide) {
    for (size_t i = 0; i < codes.size(); ++i) {
        TXmlNode glyph = node.AddChild("Glyph");
        glyph.SetAttr("Num", static_cast<int64_t>(i));
        // Narrow codes are cut to the eight bits that WriteBody would store, so the document and
        // the file agree: 0x141 appears as 65.
        glyph.SetAttr("Code", static_cast<int>(wide ? codes[i] : codes[i] & 0xFF));
    }
}

void TSWFDefineFontInfo::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(FontId));
    SaveNameAttr(node, "Name", FontName, SWFVersion >= 6, NameAsRead);
    node.SetAttrBool("SmallText", FontFlagsSmallText);
    node.SetAttrBool("ShiftJIS", FontFlagsShiftJIS);
    node.SetAttrBool("ANSI", FontFlagsANSI);
    // Italic and bold appear only when set; LoadFontInfoCommon takes a missing one as false.
    if (FontFlagsItalic) node.SetAttrBool("Italic", true);
    if (FontFlagsBold) node.SetAttrBool("Bold", true);
    node.SetAttrBool("WideCodes", FontFlagsWideCodes);
    SaveFontInfoGlyphs(node, CodeTable, FontFlagsWideCodes);
}

// Loads what both tag versions have in common and empties the code table. The callers still have
// to set the wide-code flag and add the codes, and DefineFontInfo2 its language as well.
static void LoadFontInfoCommon(TSWFDefineFontInfo& info, const TXmlNode& node, bool utf8) {
    info.FontId = static_cast<uint16_t>(node.AttrInt("ID"));
    info.FontName = LoadNameAttr(node, "Name", utf8, info.NameAsRead);
    info.FontFlagsSmallText = node.AttrBoolDef("SmallText", false);
    info.FontFlagsShiftJIS = node.AttrBoolDef("ShiftJIS", false);
    info.FontFlagsANSI = node.AttrBoolDef("ANSI", true);
    info.FontFlagsItalic = node.AttrBoolDef("Italic", false);
    info.FontFlagsBold = node.AttrBoolDef("Bold", false);
    info.CodeTable.clear();
}

void TSWFDefineFontInfo::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    LoadFontInfoCommon(*this, node, SWFVersion >= 6);
    FontFlagsWideCodes = node.AttrBool("WideCodes");
    for (const TXmlNode& child : node.ChildElements())
        if (child.HasAttribute("Code")) CodeTable.push_back(static_cast<uint16_t>(child.AttrInt("Code")));
}

void TSWFDefineFontInfo2::CopyFieldsFrom(const TBasedSWFObject& source) {
    TSWFDefineFontInfo::CopyFieldsFrom(source);
    LanguageCode = SourceAs<TSWFDefineFontInfo2>(source, *this).LanguageCode;
}

// Differs from the first version in three ways: the name is UTF-8 whatever SWFVersion says, a
// language byte follows the flags, and the codes are read as 16-bit values even if the flag bit is
// clear.
void TSWFDefineFontInfo2::ReadBody(TBitsEngine& be) {
    FontId = be.ReadWord();
    FontName = ReadName(be, true, NameAsRead);
    ReadFontInfoFlags(*this, be.ReadByte());
    LanguageCode = be.ReadByte();
    ReadFontInfoCodes(be, CodeTable, true);
}

void TSWFDefineFontInfo2::WriteBody(TBitsEngine& be) {
    be.WriteWord(FontId);
    WriteName(be, FontName, true, NameAsRead);
    // The codes below are always written in 16 bits, so the flag is forced on to match them.
    be.WriteByte(FontInfoFlags(*this, true));
    be.WriteByte(LanguageCode);
    for (uint16_t code : CodeTable) be.WriteWord(code);
}

void TSWFDefineFontInfo2::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(FontId));
    SaveNameAttr(node, "Name", FontName, true, NameAsRead);
    node.SetAttrBool("SmallText", FontFlagsSmallText);
    node.SetAttrBool("ShiftJIS", FontFlagsShiftJIS);
    node.SetAttrBool("ANSI", FontFlagsANSI);
    node.SetAttrBool("Italic", FontFlagsItalic);
    node.SetAttrBool("Bold", FontFlagsBold);
    node.SetAttrBool("WideCodes", true);
    node.SetAttr("LanguageCode", static_cast<int>(LanguageCode));
    SaveFontInfoGlyphs(node, CodeTable, true);
}

void TSWFDefineFontInfo2::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    LoadFontInfoCommon(*this, node, true);
    FontFlagsWideCodes = true;
    LanguageCode = static_cast<uint8_t>(node.AttrInt("LanguageCode"));
    for (const TXmlNode& child : node.ChildElements()) CodeTable.push_back(static_cast<uint16_t>(child.AttrInt("Code")));
}

// ---------------------------------------------------------------- DefineFontAlignZones

void TSWFDefineFontAlignZones::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineFontAlignZones>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    FontId = other.FontId;
    CSMTableHint = other.CSMTableHint;
    ZoneTable = other.ZoneTable;
}

void TSWFDefineFontAlignZones::ReadBody(TBitsEngine& be) {
    ZoneTable.clear();
    FontId = be.ReadWord();
    // The hint sits in the top two bits, so 0x80 gives 2. The lower six bits are not kept and are
    // written as zero.
    CSMTableHint = be.ReadByte() >> 6;
    // Neither this tag nor its record stores how many glyphs follow, so the records run until the
    // bounded stream is used up.
    while (be.Stream.Remaining() > 0) {
        TSWFZoneRecord& record = ZoneTable.AddZoneRecord();
        const uint8_t entries = be.ReadByte();
        for (uint8_t i = 0; i < entries; ++i) {
            TSWFZoneData& data = record.AddZoneData();
            data.AlignmentCoordinate = be.ReadWord();
            data.Range = be.ReadWord();
        }
        record.NumZoneData = entries;
        const uint8_t mask = be.ReadByte();
        record.ZoneMaskX = mask & 0x01;
        record.ZoneMaskY = mask & 0x02;
    }
}

void TSWFDefineFontAlignZones::WriteBody(TBitsEngine& be) {
    be.WriteWord(FontId);
    be.WriteByte(static_cast<uint8_t>(CSMTableHint << 6));
    for (const TSWFZoneRecord& record : ZoneTable) {
        // The count written is the number of entries that follow it.
        be.WriteByte(static_cast<uint8_t>(std::min<size_t>(record.size(), 255)));
        for (size_t i = 0; i < record.size() && i < 255; ++i) {
            be.WriteWord(record[i].AlignmentCoordinate);
            be.WriteWord(record[i].Range);
        }
        // Bit 0 stands for X and bit 1 for Y, as ReadBody tests them: both set give 3. The other
        // bits of the byte read are not kept.
        be.WriteByte(static_cast<uint8_t>(record.ZoneMaskX | record.ZoneMaskY << 1));
    }
}

void TSWFDefineFontAlignZones::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(FontId));
    node.SetAttr("CSMTableHint", static_cast<int>(CSMTableHint));
    for (const TSWFZoneRecord& record : ZoneTable) {
        TXmlNode element = node.AddChild("ZoneRecord");
        element.SetAttrBool("MaskX", record.ZoneMaskX);
        element.SetAttrBool("MaskY", record.ZoneMaskY);
        for (size_t i = 0; i < record.size(); ++i) {
            // The pairs are numbered from 1 in the attribute names, which is how LoadFromXml looks
            // for them.
            element.SetAttr("Align" + std::to_string(i + 1), static_cast<int>(record[i].AlignmentCoordinate));
            element.SetAttr("Range" + std::to_string(i + 1), static_cast<int>(record[i].Range));
        }
    }
}

void TSWFDefineFontAlignZones::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    FontId = static_cast<uint16_t>(node.AttrInt("ID"));
    // Two bits are all that WriteBody has room for after shifting the hint up by six.
    CSMTableHint = static_cast<uint8_t>(node.AttrInt("CSMTableHint") & 3);
    ZoneTable.clear();
    for (const TXmlNode& child : node.ChildElements()) {
        TSWFZoneRecord& record = ZoneTable.AddZoneRecord();
        record.ZoneMaskX = child.AttrBool("MaskX");
        record.ZoneMaskY = child.AttrBool("MaskY");
        // The first missing number ends the list, so with Align1 and Align3 only the first pair is
        // loaded. The limit of 255 is the most that the count byte of a record can state.
        for (int n = 1; n <= 255 && child.HasAttribute("Align" + std::to_string(n)); ++n) {
            TSWFZoneData& data = record.AddZoneData();
            data.AlignmentCoordinate = static_cast<uint16_t>(child.AttrInt("Align" + std::to_string(n)));
            data.Range = static_cast<uint16_t>(child.AttrInt("Range" + std::to_string(n)));
        }
    }
}

// ---------------------------------------------------------------- DefineFontName

void TSWFDefineFontName::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineFontName>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    FontId = other.FontId;
    FontName = other.FontName;
    FontCopyright = other.FontCopyright;
}

void TSWFDefineFontName::ReadBody(TBitsEngine& be) {
    FontId = be.ReadWord();
    FontName = be.ReadString();
    FontCopyright = be.ReadString();
}

void TSWFDefineFontName::WriteBody(TBitsEngine& be) {
    be.WriteWord(FontId);
    be.WriteString(FontName);
    be.WriteString(FontCopyright);
}

void TSWFDefineFontName::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    // This tag names its id attribute FontID where the other font tags use ID, and LoadFromXml
    // expects that name.
    node.SetAttr("FontID", static_cast<int>(FontId));
    node.SetAttr("Font", FontName);
    node.SetAttr("Copyright", FontCopyright);
}

void TSWFDefineFontName::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    FontId = static_cast<uint16_t>(node.AttrInt("FontID"));
    FontName = node.AttrStr("Font");
    FontCopyright = node.AttrStr("Copyright");
}
