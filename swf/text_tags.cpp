/*
 * Reads, writes and copies the text tags of a SWF movie (static text, editable fields and text
 * rendering settings) and turns them into XML and back. Static text is a list of records whose
 * glyph entries are packed with two bit widths that the tag holds for all of them; the tag reads
 * each record's flags byte and hands the widths and the alpha setting down. Optional fields hang
 * on Has flags, which come from the flag bits in a file or from the attributes present in XML.
 * Reading and writing must keep the same field order. Writing does not work out the widths, so
 * they must fit the entries beforehand.
 */
#include "swf/text_tags.h"

#include <algorithm>
#include <cctype>

#include "platform/codepage.h"
#include "swf/names.h"
#include "swf/xml_form.h"

// Gives the width for one index. A tag has a single width for all its entries, so callers keep the
// largest result.
uint8_t GlyphIndexBits(uint32_t index) { return static_cast<uint8_t>(GetBitsCount(static_cast<int32_t>(index))); }

// Advances are stored as signed fields, so the width has to include a sign bit: an advance of 5
// needs four bits (0101), where an index of 5 needs three.
uint8_t AdvanceBitsFor(int32_t advance) { return static_cast<uint8_t>(GetSignedBitsCount(advance, 1)); }

// ---------------------------------------------------------------- text records

TSWFRGBA& TSWFTextRecord::GetTextColor() {
    // The color is made on first use and the flag is set with it, even if the caller only wants to
    // read. Code that must not add a color has to test StyleFlagsHasColor first.
    if (!textColor_) textColor_ = std::make_unique<TSWFRGBA>(true);
    StyleFlagsHasColor = true;
    return *textColor_;
}

void TSWFTextRecord::CopyFrom(const TSWFTextRecord& source) {
    StyleFlagsHasFont = source.StyleFlagsHasFont;
    FontId = source.FontId;
    TextHeight = source.TextHeight;
    StyleFlagsHasXOffset = source.StyleFlagsHasXOffset;
    XOffset = source.XOffset;
    StyleFlagsHasYOffset = source.StyleFlagsHasYOffset;
    YOffset = source.YOffset;
    WithAlpha = source.WithAlpha;
    // The old color goes first, so a source without one leaves none behind. GetTextColor turns the
    // flag on as a side effect, which is why the source's own flag is copied after it: a source
    // may hold a color while its flag is off.
    textColor_.reset();
    StyleFlagsHasColor = false;
    if (source.textColor_) GetTextColor().CopyFrom(*source.textColor_);
    StyleFlagsHasColor = source.StyleFlagsHasColor;
    GlyphEntries = source.GlyphEntries;
}

void TSWFTextRecord::WriteToStream(TBitsEngine& be, uint8_t glyphBits, uint8_t advanceBits) {
    // Checked before the first byte is written, so a refused record leaves nothing half done in
    // the stream. Without it the count would wrap, and 256 glyphs would be stored as 0.
    if (GlyphEntries.size() > kMaxGlyphs)
        throw EWriteError(FormatStr("A text record holds %zu glyphs; its count is one byte", GlyphEntries.size()));
    // Bit 80 hex is set in every record, so this byte can never be the zero that ends the list. A
    // record with font and color alone gives 80 + 08 + 04 = 8C.
    be.WriteByte(static_cast<uint8_t>(0x80 | StyleFlagsHasFont << 3 | StyleFlagsHasColor << 2 |
                                      StyleFlagsHasYOffset << 1 | StyleFlagsHasXOffset));
    if (StyleFlagsHasFont) be.WriteWord(FontId);
    if (StyleFlagsHasColor) {
        TSWFRGBA& color = GetTextColor();
        if (WithAlpha) be.WriteRGBA(color.GetRGBA());
        else be.WriteRGB(color.GetRGB());
    }
    // Offsets are signed but stored as plain words: -20 is written as FFEC, and the cast to
    // int16_t in ReadFromStream makes it -20 again.
    if (StyleFlagsHasXOffset) be.WriteWord(static_cast<uint16_t>(XOffset));
    if (StyleFlagsHasYOffset) be.WriteWord(static_cast<uint16_t>(YOffset));
    // The height depends on the font flag but comes after the color and the offsets, apart from
    // the font number. ReadFromStream follows the same order.
    if (StyleFlagsHasFont) be.WriteWord(TextHeight);
    be.WriteByte(static_cast<uint8_t>(GlyphEntries.size()));
    // The entries are packed without a check against the widths, so the caller must pass widths
    // that hold the largest index and advance.
    for (const TSWFGlyphEntry& entry : GlyphEntries) {
        be.WriteBits(entry.GlyphIndex, glyphBits);
        be.WriteSBits(entry.GlyphAdvance, advanceBits);
    }
    // Fills up the last byte, because the next record, or the closing zero, starts on a whole
    // byte.
    be.FlushLastByte(true);
}

// The caller has already read the flags byte, since it must look at it to find the end of the
// list. WithAlpha must be set before the call: it decides whether the color takes three bytes or
// four.
void TSWFTextRecord::ReadFromStream(TBitsEngine& be, uint8_t flags, uint8_t glyphBits, uint8_t advanceBits) {
    StyleFlagsHasFont = flags & 0x08;
    StyleFlagsHasYOffset = flags & 0x02;
    StyleFlagsHasXOffset = flags & 0x01;
    if (StyleFlagsHasFont) FontId = be.ReadWord();
    if (flags & 0x04) {
        // Also sets StyleFlagsHasColor, which is why that flag is not taken from the byte with the
        // others.
        TSWFRGBA& color = GetTextColor();
        if (WithAlpha) color.SetRGBA(be.ReadRGBA());
        else color.SetRGB(be.ReadRGB());
    }
    if (StyleFlagsHasXOffset) XOffset = static_cast<int16_t>(be.ReadWord());
    if (StyleFlagsHasYOffset) YOffset = static_cast<int16_t>(be.ReadWord());
    if (StyleFlagsHasFont) TextHeight = be.ReadWord();
    const uint8_t count = be.ReadByte();
    GlyphEntries.clear();
    for (uint8_t i = 0; i < count; ++i) {
        TSWFGlyphEntry entry;
        entry.GlyphIndex = static_cast<uint16_t>(be.GetBits(glyphBits));
        entry.GlyphAdvance = be.GetSBits(advanceBits);
        GlyphEntries.push_back(entry);
    }
    // Drops the filling bits after the last entry, so that the next flags byte is read from a byte
    // boundary.
    be.FlushLastByte(false);
}

// The flags are not saved by name: an attribute is present when its flag is set. An offset of 0
// with its flag on is still written and so differs from no offset at all.
void TSWFTextRecord::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    if (StyleFlagsHasFont) node.SetAttr("FontID", static_cast<int>(FontId));
    if (StyleFlagsHasColor) {
        if (WithAlpha) SetRGBAAttr(node, GetTextColor().GetRGBA(), 2, "Color");
        else SetRGBAttr(node, 2, "Color", GetTextColor().GetRGB());
    }
    if (StyleFlagsHasXOffset) WriteCoordAttr(settings, node, "X", XOffset);
    if (StyleFlagsHasYOffset) WriteCoordAttr(settings, node, "Y", YOffset);
    if (StyleFlagsHasFont) node.SetAttr("Height", static_cast<int>(TextHeight));
    for (const TSWFGlyphEntry& entry : GlyphEntries) {
        TXmlNode glyph = node.AddChild("Glyph");
        glyph.SetAttr("Index", static_cast<int>(entry.GlyphIndex));
        glyph.SetAttr("Advance", static_cast<int64_t>(entry.GlyphAdvance));
    }
}

// The two widths are both input and output. They only grow, so passing the same pair to each
// record of a tag leaves the widths that suit them all.
void TSWFTextRecord::LoadFromXml(const TXmlNode& node, uint8_t& glyphBits, uint8_t& advanceBits,
                                 const TXMLReadWriteSettings& settings) {
    if (node.HasAttribute("FontID")) SetFontId(static_cast<uint16_t>(node.AttrInt("FontID")));
    if (node.HasAttribute("Color")) {
        if (WithAlpha) GetTextColor().SetRGBA(ReadRGBAAttr(node, "Color"));
        else GetTextColor().SetRGB(ReadRGBAttr(node, "Color"));
    }
    if (node.HasAttribute("X")) SetXOffset(ReadCoordAttr(settings, node, "X"));
    if (node.HasAttribute("Y")) SetYOffset(ReadCoordAttr(settings, node, "Y"));
    if (node.HasAttribute("Height")) SetTextHeight(static_cast<uint16_t>(node.AttrInt("Height")));
    GlyphEntries.clear();
    // Every child element is taken as a glyph, whatever its name.
    for (const TXmlNode& child : node.ChildElements()) {
        TSWFGlyphEntry entry;
        entry.GlyphIndex = static_cast<uint16_t>(child.AttrInt("Index"));
        entry.GlyphAdvance = static_cast<int32_t>(child.AttrInt("Advance"));
        glyphBits = std::max(glyphBits, GlyphIndexBits(entry.GlyphIndex));
        advanceBits = std::max(advanceBits, AdvanceBitsFor(entry.GlyphAdvance));
        GlyphEntries.push_back(entry);
    }
}

// ---------------------------------------------------------------- DefineText and DefineText2

TSWFTextRecord& TSWFDefineText::AddTextRecord() {
    TextRecords.push_back(std::make_unique<TSWFTextRecord>());
    // Set at once, because reading and loading a record choose between RGB and RGBA by it. The
    // returned reference stays valid when more records are added, as the list holds pointers and
    // not the records themselves.
    TextRecords.back()->WithAlpha = WithAlpha;
    return *TextRecords.back();
}

// Only widens: with GlyphBits at 8 and entries that need 5, it stays 8. Call it after adding
// glyphs by hand and before writing the tag.
void TSWFDefineText::ComputeBitCounts() { NeededBitCounts(GlyphBits, AdvanceBits); }

// Raises the given widths to what the entries need and never lowers them. Start from zero to learn
// the exact need, as SaveToXml does.
void TSWFDefineText::NeededBitCounts(uint8_t& glyphBits, uint8_t& advanceBits) const {
    for (const auto& record : TextRecords)
        for (const TSWFGlyphEntry& entry : record->GlyphEntries) {
            glyphBits = std::max(glyphBits, GlyphIndexBits(entry.GlyphIndex));
            advanceBits = std::max(advanceBits, AdvanceBitsFor(entry.GlyphAdvance));
        }
}

void TSWFDefineText::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineText>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    CharacterIdValue = other.CharacterIdValue;
    GlyphBits = other.GlyphBits;
    AdvanceBits = other.AdvanceBits;
    WithAlpha = other.WithAlpha;
    TextBounds.CopyFrom(other.TextBounds);
    TextMatrix.CopyFrom(other.TextMatrix);
    TextRecords.clear();
    // Makes a new record for each one of the source, so the two tags share no records or colors.
    for (const auto& record : other.TextRecords) AddTextRecord().CopyFrom(*record);
}

void TSWFDefineText::ReadBody(TBitsEngine& be) {
    // Taken before the first field, because BodySize counts from here.
    const int64_t start = be.Stream.GetPosition();
    TextRecords.clear();
    CharacterIdValue = be.ReadWord();
    TextBounds.ReadAsStored(be);
    TextMatrix.SetRec(be.ReadMatrix());
    GlyphBits = be.ReadByte();
    AdvanceBits = be.ReadByte();
    // An entry is read into 32 bits at most. Wider fields are refused before any record is read.
    if (GlyphBits > 32 || AdvanceBits > 32)
        throw EReadError(FormatStr("DefineText %d: glyph entries of %d and %d bits do not fit 32", CharacterIdValue,
                                   GlyphBits, AdvanceBits));
    // Each record starts with its flags byte, and a zero in that place ends the list.
    for (uint8_t flags = be.ReadByte(); flags != 0; flags = be.ReadByte())
        AddTextRecord().ReadFromStream(be, flags, GlyphBits, AdvanceBits);
    // Goes to the end of the body even if bytes are left after the list, so the next tag starts in
    // the right place. With a BodySize of 0 the position stays where reading stopped.
    if (BodySize > 0) be.Stream.SetPosition(start + BodySize);
}

// Writes the widths as they are held and does not compute them anew, so a tag read with wider
// fields than it needs keeps its bytes.
void TSWFDefineText::WriteBody(TBitsEngine& be) {
    be.WriteWord(CharacterIdValue);
    TextBounds.Write(be);
    be.WriteMatrix(TextMatrix.GetRec());
    be.WriteByte(GlyphBits);
    be.WriteByte(AdvanceBits);
    for (auto& record : TextRecords) {
        // The setting may have changed on the tag since the record was added, and all records of a
        // tag must store their colors in the same form.
        record->WithAlpha = WithAlpha;
        record->WriteToStream(be, GlyphBits, AdvanceBits);
    }
    be.WriteByte(0);
}

void TSWFDefineText::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(CharacterIdValue));
    // Entry widths wider than the entries need, as a producer chose them.
    uint8_t glyphBits = 0, advanceBits = 0;
    // Starts from zero to get the exact need. If the file had 8 bits and the entries need 5,
    // GlyphBits="8" is saved; if they agree, the attribute is left out and loading works the width
    // out again.
    NeededBitCounts(glyphBits, advanceBits);
    if (GlyphBits != glyphBits) node.SetAttr("GlyphBits", static_cast<int>(GlyphBits));
    if (AdvanceBits != advanceBits) node.SetAttr("AdvanceBits", static_cast<int>(AdvanceBits));
    WriteRectAttrs(settings, node, TextBounds);
    WriteMatrixNode(settings, node, TextMatrix.GetRec(), "Matrix");
    for (auto& record : TextRecords) {
        record->WithAlpha = WithAlpha;
        record->SaveToXml(node.AddChild("TextRecord"), settings);
    }
}

void TSWFDefineText::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    CharacterIdValue = static_cast<uint16_t>(node.AttrInt("ID"));
    ReadRectAttrs(settings, node, TextBounds);
    TextMatrix.SetRec(ReadMatrixNode(settings, node, "Matrix"));
    TextRecords.clear();
    // Must come before the records are loaded, as each of them only raises these widths; an old
    // value would otherwise live on.
    GlyphBits = 0;
    AdvanceBits = 0;
    // The name is tested because the matrix is a child element here too.
    for (const TXmlNode& child : node.ChildElements())
        if (child.NodeName() == "TextRecord") AddTextRecord().LoadFromXml(child, GlyphBits, AdvanceBits, settings);
    // The attribute can widen the fields but never make them too narrow for the entries. It is
    // clamped before the cast: 300 becomes 32, where a bare cast to one byte would make it 44.
    GlyphBits = std::max(GlyphBits, static_cast<uint8_t>(std::clamp<int64_t>(node.AttrIntDef("GlyphBits", 0), 0, 32)));
    AdvanceBits =
        std::max(AdvanceBits, static_cast<uint8_t>(std::clamp<int64_t>(node.AttrIntDef("AdvanceBits", 0), 0, 32)));
}

// ---------------------------------------------------------------- DefineEditText

namespace {

// The position of a name is its value in the file, so the order must not change. SaveToXml and
// LoadFromXml both count on exactly four names.
const char* const kAlignNames[] = {"Left", "Right", "Center", "Justify"};

// The element's CDATA section is written as UTF-8 from 16-bit text, which
// the code-page form of the XML layer could not carry whole.
void AddUtf8CData(TXmlNode node, const std::string& utf8) {
    // pugixml copies the text, so the caller may pass a temporary string.
    node.Raw().append_child(pugi::node_cdata).set_value(utf8.c_str());
}

}  // namespace

TSWFRGBA& TSWFDefineEditText::GetTextColor() {
    // As with a text record, asking for the color creates it and turns its flag on, so test
    // HasTextColor before a mere read.
    if (!textColor_) textColor_ = std::make_unique<TSWFRGBA>(true);
    HasTextColor = true;
    return *textColor_;
}

int TSWFDefineEditText::RequiredVersion() const {
    // A font class counts only when the tag is already meant for version 9 or later. For a lower
    // version WriteBody drops the class, so the tag then needs just 6 with AutoSize or 4 without.
    if (SWFVersion >= 9 && !FontClass.empty()) return 9;
    return AutoSize ? 6 : 4;
}

void TSWFDefineEditText::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineEditText>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    CharacterIdValue = other.CharacterIdValue;
    Bounds.CopyFrom(other.Bounds);
    HasText = other.HasText;
    WordWrap = other.WordWrap;
    Multiline = other.Multiline;
    Password = other.Password;
    ReadOnly = other.ReadOnly;
    HasTextColor = other.HasTextColor;
    HasMaxLength = other.HasMaxLength;
    HasFont = other.HasFont;
    HasFontClass = other.HasFontClass;
    AutoSize = other.AutoSize;
    HasLayout = other.HasLayout;
    NoSelect = other.NoSelect;
    Border = other.Border;
    WasStatic = other.WasStatic;
    HTML = other.HTML;
    UseOutlines = other.UseOutlines;
    // The flags are copied above, and the values behind them only where the flag is set. For font,
    // color, length and layout, a value whose flag is off keeps what this tag held before.
    if (HasFont) {
        FontId = other.FontId;
        FontHeight = other.FontHeight;
    }
    if (HasFontClass) FontClass = other.FontClass;
    if (HasTextColor && other.textColor_) GetTextColor().CopyFrom(*other.textColor_);
    if (HasMaxLength) MaxLength = other.MaxLength;
    if (HasLayout) {
        Align = other.Align;
        LeftMargin = other.LeftMargin;
        RightMargin = other.RightMargin;
        Indent = other.Indent;
        Leading = other.Leading;
    }
    VariableName = other.VariableName;
    if (HasText) InitialText = other.InitialText;
}

void TSWFDefineEditText::ReadBody(TBitsEngine& be) {
    const int64_t start = be.Stream.GetPosition();
    CharacterIdValue = be.ReadWord();
    Bounds.ReadAsStored(be);
    const uint8_t flags1 = be.ReadByte();
    const uint8_t flags2 = be.ReadByte();
    HasText = flags1 & 0x80;
    WordWrap = flags1 & 0x40;
    Multiline = flags1 & 0x20;
    Password = flags1 & 0x10;
    ReadOnly = flags1 & 0x08;
    HasTextColor = flags1 & 0x04;
    HasMaxLength = flags1 & 0x02;
    HasFont = flags1 & 0x01;
    // A tag read from a file (version 0) takes the flag as the file has it.
    HasFontClass = (SWFVersion == 0 || SWFVersion >= 9) && (flags2 & 0x80);
    AutoSize = flags2 & 0x40;
    HasLayout = flags2 & 0x20;
    NoSelect = flags2 & 0x10;
    Border = flags2 & 0x08;
    WasStatic = flags2 & 0x04;
    HTML = flags2 & 0x02;
    UseOutlines = flags2 & 0x01;
    // The class name stands between the font number and the height, so these cannot be read as one
    // group. The height belongs to HasFont: a field with a font class alone has none.
    if (HasFont) FontId = be.ReadWord();
    if (HasFontClass) FontClass = be.ReadString();
    if (HasFont) FontHeight = be.ReadWord();
    if (HasTextColor) GetTextColor().SetRGBA(be.ReadRGBA());
    if (HasMaxLength) MaxLength = be.ReadWord();
    if (HasLayout) {
        Align = be.ReadByte();
        LeftMargin = be.ReadWord();
        RightMargin = be.ReadWord();
        Indent = be.ReadWord();
        Leading = be.ReadWord();
    }
    // Has no flag and is present in every tag; an unnamed field still holds the terminator of an
    // empty string.
    VariableName = be.ReadString();
    if (HasText) InitialText = be.ReadString();
    if (BodySize > 0) be.Stream.SetPosition(start + BodySize);
}

void TSWFDefineEditText::WriteBody(TBitsEngine& be) {
    // Strings are written as UTF-8 from version 6 on. With version 0, a tag whose version is not
    // set, this is false.
    const bool utf8 = SWFVersion >= 6;
    // With a known version the flag is worked out again: a class name in a version 8 movie gives
    // false, and the name is not written. With version 0 the flag stays as it was read.
    if (SWFVersion != 0) HasFontClass = SWFVersion >= 9 && !FontClass.empty();
    be.WriteWord(CharacterIdValue);
    Bounds.Write(be);
    // The shifts need flags that are exactly 0 or 1. HasText and HasFont alone give 80 + 01 = 81
    // hex. The places must match the masks in ReadBody.
    be.WriteByte(static_cast<uint8_t>(HasText << 7 | WordWrap << 6 | Multiline << 5 | Password << 4 | ReadOnly << 3 |
                                      HasTextColor << 2 | HasMaxLength << 1 | HasFont));
    be.WriteByte(static_cast<uint8_t>(HasFontClass << 7 | AutoSize << 6 | HasLayout << 5 | NoSelect << 4 |
                                      Border << 3 | WasStatic << 2 | HTML << 1 | UseOutlines));
    if (HasFont) be.WriteWord(FontId);
    if (HasFontClass) be.WriteString(FontClass);
    if (HasFont) be.WriteWord(FontHeight);
    if (HasTextColor) be.WriteRGBA(GetTextColor().GetRGBA());
    if (HasMaxLength) be.WriteWord(MaxLength);
    if (HasLayout) {
        be.WriteByte(Align);
        be.WriteWord(LeftMargin);
        be.WriteWord(RightMargin);
        be.WriteWord(Indent);
        be.WriteWord(Leading);
    }
    be.WriteString(VariableName, true, utf8);
    if (HasText) {
        // The wide text wins if there is one. It is turned into UTF-8 here, so WriteString gets no
        // request to convert it, while InitialText asks for that from version 6 on unless it is
        // HTML.
        if (!WideInitialText.empty()) be.WriteString(WideToUtf8(WideInitialText), true);
        else be.WriteString(InitialText, true, utf8 && !HTML);
    }
}

void TSWFDefineEditText::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(CharacterIdValue));
    WriteRectAttrs(settings, node, Bounds);
    // AutoSize and UseOutlines are written even when false, because LoadFromXml reads them without
    // a default. The other switches have the default false and are saved only when true.
    node.SetAttrBool("AutoSize", AutoSize);
    if (HasFontClass && !FontClass.empty()) node.SetAttr("ClassName", FontClass);
    if (WordWrap) node.SetAttrBool("WordWrap", true);
    if (Multiline) node.SetAttrBool("Multiline", true);
    if (Password) node.SetAttrBool("Password", true);
    if (ReadOnly) node.SetAttrBool("ReadOnly", true);
    if (NoSelect) node.SetAttrBool("NoSelect", true);
    if (Border) node.SetAttrBool("Border", true);
    if (WasStatic) node.SetAttrBool("WasStatic", true);
    if (HTML) node.SetAttrBool("HTML", true);
    node.SetAttrBool("UseOutlines", UseOutlines);
    if (HasFont) {
        node.SetAttr("FontID", static_cast<int>(FontId));
        node.SetAttr("Height", static_cast<int>(FontHeight));
    }
    if (HasTextColor) SetRGBAAttr(node, GetTextColor().GetRGBA(), 2, "Color");
    if (HasMaxLength) node.SetAttr("MaxLength", static_cast<int>(MaxLength));
    if (!VariableName.empty()) node.SetAttr("Variable", VariableName);
    if (HasLayout) {
        TXmlNode layout = node.AddChild("Layout");
        // Values beyond the four names keep their number.
        if (Align < 4) layout.SetAttr("Align", kAlignNames[Align]);
        else layout.SetAttr("Align", static_cast<int>(Align));
        layout.SetAttr("LeftMargin", static_cast<int>(LeftMargin));
        layout.SetAttr("RightMargin", static_cast<int>(RightMargin));
        layout.SetAttr("Indent", static_cast<int>(Indent));
        layout.SetAttr("Leading", static_cast<int>(Leading));
    }
    // An empty text keeps its element, so that the flag survives. A text
    // with a carriage return goes into an attribute: XML turns every CR of
    // element text into LF when it is read.
    if (HasText || !WideInitialText.empty() || !InitialText.empty()) {
        TXmlNode value = node.AddChild("Value");
        if (HasText && !WideInitialText.empty()) AddUtf8CData(value, WideToUtf8(WideInitialText));
        else if (InitialText.find('\r') != std::string::npos) value.SetAttr("Text", InitialText);
        else if (!InitialText.empty()) value.AddCData(InitialText);
    }
}

void TSWFDefineEditText::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    CharacterIdValue = static_cast<uint16_t>(node.AttrInt("ID"));
    ReadRectAttrs(settings, node, Bounds);
    FontClass = node.AttrStrDef("ClassName", "");
    // The flag has no attribute of its own: a missing or empty ClassName means no font class.
    HasFontClass = !FontClass.empty();
    AutoSize = node.AttrBool("AutoSize");
    WordWrap = node.AttrBoolDef("WordWrap", false);
    Multiline = node.AttrBoolDef("Multiline", false);
    Password = node.AttrBoolDef("Password", false);
    ReadOnly = node.AttrBoolDef("ReadOnly", false);
    NoSelect = node.AttrBoolDef("NoSelect", false);
    Border = node.AttrBoolDef("Border", false);
    WasStatic = node.AttrBoolDef("WasStatic", false);
    HTML = node.AttrBoolDef("HTML", false);
    UseOutlines = node.AttrBool("UseOutlines");
    HasFont = node.HasAttribute("FontID");
    if (HasFont) {
        FontId = static_cast<uint16_t>(node.AttrInt("FontID"));
        FontHeight = static_cast<uint16_t>(node.AttrInt("Height"));
    }
    // Clears the color of an earlier load first. If the attribute is there, GetTextColor makes a
    // new one and sets the flag again.
    HasTextColor = false;
    textColor_.reset();
    if (node.HasAttribute("Color")) GetTextColor().SetRGBA(ReadRGBAAttr(node, "Color"));
    HasMaxLength = node.HasAttribute("MaxLength");
    if (HasMaxLength) MaxLength = static_cast<uint16_t>(node.AttrInt("MaxLength"));
    if (node.HasAttribute("Variable")) VariableName = node.AttrStr("Variable");
    HasLayout = false;
    if (TXmlNode layout = node.ChildNode("Layout")) {
        const std::string align = layout.AttrStr("Align");
        // A name gives its position, so "Center" is 2. Text made of digits only is taken as a
        // number and cut to one byte: "7" gives 7 and "300" gives 44. Anything else, an empty text
        // included, becomes 255.
        int found = IndexOfPCharText(align, kAlignNames, 4);
        if (found < 0 && !align.empty() && std::all_of(align.begin(), align.end(), ::isdigit))
            found = static_cast<int>(StrToInt64(align) & 0xFF);
        Align = static_cast<uint8_t>(found < 0 ? 255 : found);
        LeftMargin = static_cast<uint16_t>(layout.AttrInt("LeftMargin"));
        RightMargin = static_cast<uint16_t>(layout.AttrInt("RightMargin"));
        Indent = static_cast<uint16_t>(layout.AttrInt("Indent"));
        Leading = static_cast<uint16_t>(layout.AttrInt("Leading"));
        HasLayout = true;
    }
    InitialText.clear();
    HasText = false;
    if (TXmlNode value = node.ChildNode("Value")) {
        // The element alone sets the flag, so an empty one means a text that is present but empty.
        HasText = true;
        std::vector<TXmlNode> children = value.ChildNodes();
        // Follows the forms that SaveToXml writes: the attribute comes first, as it holds texts
        // with a carriage return. A lone CDATA node is read directly; other content is taken as
        // the text of the element.
        if (value.HasAttribute("Text")) InitialText = value.AttrStr("Text");
        else if (children.size() == 1 && children[0].NodeType() == TXmlNodeType::CData) InitialText = children[0].Text();
        else InitialText = value.Text();
    }
}

// ---------------------------------------------------------------- CSMTextSettings

void TSWFCSMTextSettings::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFCSMTextSettings>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    TextId = other.TextId;
    UseFlashType = other.UseFlashType;
    GridFit = other.GridFit;
    Thickness = other.Thickness;
    Sharpness = other.Sharpness;
}

void TSWFCSMTextSettings::ReadBody(TBitsEngine& be) {
    TextId = be.ReadWord();
    const uint8_t bits = be.ReadByte();
    // The top two bits are UseFlashType and the next three GridFit: 50 hex gives 1 and 2. The low
    // three bits are not kept.
    UseFlashType = bits >> 6;
    GridFit = (bits >> 3) & 7;
    Thickness = be.ReadFloat();
    Sharpness = be.ReadFloat();
    // The last byte is read only to move past it; WriteBody puts a zero there.
    be.ReadByte();
}

void TSWFCSMTextSettings::WriteBody(TBitsEngine& be) {
    be.WriteWord(TextId);
    // The masks keep a value that is too large out of its neighbor's bits: a GridFit of 9 is
    // stored as 1.
    be.WriteByte(static_cast<uint8_t>((UseFlashType & 3) << 6 | (GridFit & 7) << 3));
    be.WriteFloat(Thickness);
    be.WriteFloat(Sharpness);
    be.WriteByte(0);
}

void TSWFCSMTextSettings::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(TextId));
    node.SetAttr("UseFlashType", static_cast<int>(UseFlashType));
    node.SetAttr("GridFit", static_cast<int>(GridFit));
    node.SetAttr("Thickness", static_cast<double>(Thickness));
    node.SetAttr("Sharpness", static_cast<double>(Sharpness));
}

void TSWFCSMTextSettings::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    TextId = static_cast<uint16_t>(node.AttrInt("ID"));
    // Cut to the same two and three bits as in the file, so a loaded tag holds what WriteBody will
    // store.
    UseFlashType = static_cast<uint8_t>(node.AttrInt("UseFlashType") & 3);
    GridFit = static_cast<uint8_t>(node.AttrInt("GridFit") & 7);
    Thickness = static_cast<float>(node.AttrFloat("Thickness"));
    Sharpness = static_cast<float>(node.AttrFloat("Sharpness"));
}
