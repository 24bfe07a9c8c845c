/*
 * Turns text objects of a movie into SWF text tags and fills such objects from factories, copies
 * or XML. The setters convert movie units to twips and pass characters, usage flags and layout
 * needs on to the borrowed font while the object is being set up. Writing then goes from WriteTag
 * through MakeTag, which picks the static or the edit form by Dynamic. The setters act on the font
 * that is set at the time of the call, so Dynamic has to be settled first, then the font, then the
 * text.
 */
#include "movie/texts.h"

#include <algorithm>

#include "movie/flash_movie.h"
#include "movie/fonts.h"
#include "platform/codepage.h"
#include "platform/mathutil.h"
#include "swf/names.h"
#include "swf/xml_form.h"

namespace {

// The position in this table is the stored Align value: 0 left, 1 right, 2 center, 3 justify.
// MakeStaticTag tests these numbers and MakeEditTag writes them out, so the order must stay.
const char* const kAlignNames[] = {"Left", "Right", "Center", "Justify"};

int32_t Rnd(double x) { return static_cast<int32_t>(RoundHalfEven(x)); }

}  // namespace

// Font is still null here, so a text given to the constructor is stored without adding its
// characters to a font.
TFlashText::TFlashText(TFlashMovie* movie, const std::string& text) : TFlashVisualObject(movie) { SetText(text); }

TFlashText::~TFlashText() = default;

// Makes a static text, since Dynamic keeps its default of false. The font is set before the text
// so that SetWideText can add the characters to it; a null font is accepted, but MakeStaticTag
// throws later if the text is not empty.
std::unique_ptr<TFlashText> TFlashText::CreateAtPoint(TFlashMovie* movie, const std::u16string& text,
                                                      TSWFRGBAValue color, TFlashFont* font, const TPoint& point,
                                                      uint8_t align) {
    auto made = std::make_unique<TFlashText>(movie);
    made->SetFont(font);
    made->SetWideText(text);
    made->GetColor().SetRGBA(color);
    // The point comes in movie units and X is kept in twips: with a unit factor of 20, a point at
    // 50 is stored as 1000.
    made->X = point.X * made->GetUnitFactor();
    made->Y = point.Y * made->GetUnitFactor();
    made->SetAlign(align);
    made->AutoSize = true;
    made->AtPoint = true;
    if (font) {
        // Copied without the unit factor, because Size is in the same unit as TextHeight;
        // MakeStaticTag divides one by the other to get a scale.
        made->TextHeight = font->Size;
        made->UseOutlines = !font->AsDevice;
    }
    return made;
}

// Follows the order of CreateAtPoint, but with AtPoint false, so that both kinds of tag take their
// rectangle from Bounds. SetAlign is not called, which leaves HasLayout off.
std::unique_ptr<TFlashText> TFlashText::CreateInRect(TFlashMovie* movie, const std::u16string& text,
                                                     TSWFRGBAValue color, TFlashFont* font, const TRect& rect) {
    auto made = std::make_unique<TFlashText>(movie);
    made->SetFont(font);
    made->SetWideText(text);
    made->GetColor().SetRGBA(color);
    made->SetBounds(rect);
    made->X = rect.Left;
    made->Y = rect.Top;
    made->AutoSize = true;
    made->AtPoint = false;
    if (font) {
        made->TextHeight = font->Size;
        made->UseOutlines = !font->AsDevice;
    }
    return made;
}

// ---------------------------------------------------------------- setters

void TFlashText::SetText(const std::string& text) {
    // An unchanged text returns before the font is touched. Setting the same text again after a
    // change of font therefore does not add its characters to the new font.
    if (text == Text) return;
    if (Font) Font->AddChars(text);
    Text = text;
}

void TFlashText::SetWideText(const std::u16string& text) {
    if (text == WideText) return;
    if (Font) Font->AddCharsW(text);
    WideText = text;
    // Text is kept as the code page form of the wide text, for fonts without wide codes.
    // MakeStaticTag prefers WideText whenever it is not empty.
    Text = WideToAnsi(text);
}

void TFlashText::SetFont(TFlashFont* font) {
    Font = font;
    // The flag follows Dynamic as it is at this moment and is only added, never taken back.
    // Calling SetDynamic afterwards does not update the font.
    if (Font) Font->UsageFlags |= Dynamic ? kFontUsedByEditText : kFontUsedByStaticText;
}

void TFlashText::SetDynamic(bool on) {
    // Turning a text dynamic clears both flags, so a caller that wants ReadOnly or NoSelect must
    // set them after this call, as LoadFromXml does.
    if (on) ReadOnly = NoSelect = false;
    Dynamic = on;
}

void TFlashText::SetHTML(bool on) {
    // HTML exists only in edit tags, so it forces Dynamic. The field is set directly, which leaves
    // ReadOnly and NoSelect as they were; turning HTML off does not make the text static again.
    if (on) Dynamic = true;
    HTML = on;
}

void TFlashText::SetAlign(uint8_t align) {
    // Layout values reach an edit tag only when HasLayout is set, so each layout setter turns it
    // on, even for a value of zero.
    SetHasLayout(true);
    Align = align;
}

void TFlashText::SetHasLayout(bool on) {
    if (Font) Font->SetHasLayout(on);
    HasLayout = on;
}

void TFlashText::SetIndent(int32_t value) {
    SetHasLayout(true);
    Indent = value * GetUnitFactor();
}

void TFlashText::SetLeading(int32_t value) {
    SetHasLayout(true);
    Leading = value * GetUnitFactor();
}

void TFlashText::SetLeftMargin(int32_t value) {
    SetHasLayout(true);
    LeftMargin = value * GetUnitFactor();
}

void TFlashText::SetRightMargin(int32_t value) {
    SetHasLayout(true);
    RightMargin = value * GetUnitFactor();
}

void TFlashText::SetCharSpacing(int32_t value) { CharSpacing = value * GetUnitFactor(); }

// The product must fit in 16 bits: with a unit factor of 20, a height of 12 gives 240, and 3276 is
// the largest that fits.
void TFlashText::SetTextHeight(int32_t value) { TextHeight = static_cast<uint16_t>(value * GetUnitFactor()); }

void TFlashText::SetMaxLength(int32_t value) {
    HasMaxLength = true;
    MaxLength = value;
}

void TFlashText::SetBounds(const TRect& rect) {
    const int32_t factor = GetUnitFactor();
    Bounds.SetRect(TRect{rect.Left * factor, rect.Top * factor, rect.Right * factor, rect.Bottom * factor});
}

void TFlashText::SetUseOutlines(bool on) {
    UseOutlines = on;
    if (Font) Font->AsDevice = false;
}

// Handing out the reference marks the colour as set, even if the caller only reads it. Code that
// must not change what MakeEditTag writes reads color_ instead.
TSWFRGBA& TFlashText::GetColor() {
    HasColor = true;
    return color_;
}

// Creates the matrix on first use, and from then on it is written with a static text. HasMatrix
// asks without creating one.
TSWFMatrix& TFlashText::GetMatrix() {
    if (!matrix_) matrix_ = std::make_unique<TSWFMatrix>();
    return *matrix_;
}

// ---------------------------------------------------------------- copies

void TFlashText::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto* other = &CopySourceAs<TFlashText>(source, "a text");
    TFlashIDObject::CopyFieldsFrom(source);
    Align = other->Align;
    AutoSize = other->AutoSize;
    Border = other->Border;
    Bounds.CopyFrom(other->Bounds);
    Dynamic = other->Dynamic;
    // Fonts are borrowed, so the pointer is shared only within one movie; otherwise this text
    // keeps the font it had. This comes before SetText so that the characters go to the right
    // font.
    if (other->Owner == Owner) Font = other->Font;
    // A source without layout leaves the indent, leading and margins of this text untouched
    // instead of resetting them.
    if (other->HasLayout) {
        HasLayout = true;
        Indent = other->Indent;
        Leading = other->Leading;
        LeftMargin = other->LeftMargin;
        RightMargin = other->RightMargin;
    }
    HTML = other->HTML;
    if (other->matrix_) GetMatrix().CopyFrom(*other->matrix_);
    Multiline = other->Multiline;
    NoSelect = other->NoSelect;
    Password = other->Password;
    X = other->X;
    Y = other->Y;
    ReadOnly = other->ReadOnly;
    SetText(other->Text);
    // Assigned directly, because SetWideText would replace the Text just copied with a conversion
    // of the wide text.
    WideText = other->WideText;
    TextHeight = other->TextHeight;
    UseOutlines = other->UseOutlines;
    VariableName = other->VariableName;
    WordWrap = other->WordWrap;
    AtPoint = other->AtPoint;
    CharSpacing = other->CharSpacing;
    // The condition matters because GetColor would mark a colour as set that the source never had.
    // SetMaxLength below has the same effect on HasMaxLength.
    if (other->HasColor) GetColor().CopyFrom(other->color_);
    if (other->HasMaxLength) SetMaxLength(other->MaxLength);
}

// ---------------------------------------------------------------- writing

std::unique_ptr<TSWFDefineText> TFlashText::MakeStaticTag() {
    const bool wide = !WideText.empty();
    // Checked before the font, so an empty text without a font yields no tag instead of an
    // exception.
    if (!wide && Text.empty()) return nullptr;
    if (!Font) throw EConvertError("A text needs a font to be written");
    // DefineText colours have no alpha, so anything but a fully opaque colour needs DefineText2.
    std::unique_ptr<TSWFDefineText> tag =
        color_.A == 255 ? std::make_unique<TSWFDefineText>() : std::make_unique<TSWFDefineText2>();
    Font->LoadGlyphs();
    tag->CharacterIdValue = GetCharacterId();

    TRect r;
    if (AtPoint) {
        TSize extent;
        if (wide) {
            extent = Font->GetTextExtent(WideText);
        } else {
            extent = Font->GetTextExtentA(Text);
            // The narrow extent is measured at the font's own size and has to be scaled to this
            // text: Size 240 and TextHeight 480 give a scale of 2. A font size of zero falls back
            // to 1 to avoid the division.
            const double scale = Font->Size ? double(TextHeight) / Font->Size : 1.0;
            extent = TSize{Rnd(extent.cx * scale), Rnd(extent.cy * scale)};
        }
        r = TRect{X, Y, X + extent.cx, Y + extent.cy};
        int32_t shift = 0;
        // X is the anchor of the line. With X 1000 and a width of 300, Align 1 gives 700 to 1000,
        // so the line ends at the anchor; Align 2 or 3 gives 850 to 1150, centred on it.
        if (Align == 1) shift = extent.cx;
        else if (Align == 2 || Align == 3) shift = extent.cx / 2;
        r.Left -= shift;
        r.Right -= shift;
    } else {
        r = Bounds.GetRect();
    }
    tag->TextBounds.SetRect(r);
    if (matrix_) tag->TextMatrix.CopyFrom(*matrix_);

    TSWFTextRecord* record = &tag->AddTextRecord();
    record->SetFontId(Font->GetCharacterId());
    record->GetTextColor().CopyFrom(color_);
    record->SetTextHeight(TextHeight);
    // The record's Y offset is the baseline, not the top. Font metrics are on a 1024 unit em: an
    // ascent of 768 at height 240 puts the baseline 180 twips below the top.
    record->SetYOffset(r.Top + Rnd(Font->Ascent / 1024.0 * TextHeight));
    if (r.Left != 0) record->SetXOffset(r.Left);
    int32_t pen = r.Left;
    const size_t count = wide ? WideText.size() : Text.size();
    for (size_t i = 0; i < count; ++i) {
        // The cast to uint8_t stops sign extension: where char is signed, byte 0xE9 would
        // otherwise become code 0xFFE9 and miss its glyph.
        const uint16_t code = wide ? WideText[i] : static_cast<uint8_t>(Text[i]);
        const TFlashChar* glyph = Font->FindGlyph(code);
        // A character without a glyph is left out and the pen stays put, so it leaves no gap in
        // the line.
        if (!glyph) continue;
        // Glyph indexes are positions in the font's tag as the font writes
        // it; the font answers each from an index it builds once, so a text
        // costs its own characters, not the font's glyphs (a metafile's text
        // may be written as a text a character, each on one font of many).
        const int32_t index = Font->WrittenGlyphIndex(glyph);
        if (index < 0) continue;
        // A record counts its glyphs in one byte: a longer line goes on in
        // a new record that starts where the pen is.
        if (record->GlyphEntries.size() == TSWFTextRecord::kMaxGlyphs) {
            record = &tag->AddTextRecord();
            // Only the X offset is given, since font, colour, height and baseline carry over from
            // the previous record in the SWF format.
            record->SetXOffset(pen);
        }
        // For example, an advance of 512 at height 240 is 120 twips, and a CharSpacing of 20 makes
        // it 140. The pen adds up these rounded values, so a continued record starts exactly where
        // the written advances end.
        const int32_t advance = Rnd(glyph->Advance / 1024.0 * TextHeight) + CharSpacing;
        record->GlyphEntries.push_back(TSWFGlyphEntry{static_cast<uint16_t>(index), advance});
        pen += advance;
    }
    // Must follow the last glyph entry, because one glyph index width and one advance width hold
    // for all records of the tag.
    tag->ComputeBitCounts();
    return tag;
}

std::unique_ptr<TSWFDefineEditText> TFlashText::MakeEditTag() {
    auto tag = std::make_unique<TSWFDefineEditText>();
    tag->SWFVersion = Owner ? Owner->Version : 6;
    tag->CharacterIdValue = GetCharacterId();
    // A field at a point starts as an empty rectangle at that point. AutoSize, on by default for
    // such texts in CreateAtPoint and LoadFromXml, lets the player grow it around the text.
    if (AtPoint) tag->Bounds.SetRect(TRect{X, Y, X, Y});
    else tag->Bounds.CopyFrom(Bounds);
    tag->AutoSize = AutoSize;
    tag->Border = Border;
    tag->HTML = HTML;
    tag->Multiline = Multiline;
    tag->NoSelect = NoSelect;
    tag->Password = Password;
    tag->ReadOnly = ReadOnly;
    tag->WordWrap = WordWrap;
    tag->UseOutlines = UseOutlines || (Font && !Font->AsDevice);
    if (Font) {
        tag->HasFont = true;
        tag->FontId = Font->GetCharacterId();
        tag->FontHeight = TextHeight;
    }
    if (HasColor) tag->GetTextColor().CopyFrom(color_);
    if (HasMaxLength) {
        tag->HasMaxLength = true;
        tag->MaxLength = static_cast<uint16_t>(MaxLength);
    }
    if (HasLayout) {
        tag->HasLayout = true;
        tag->Align = Align;
        tag->LeftMargin = static_cast<uint16_t>(LeftMargin);
        tag->RightMargin = static_cast<uint16_t>(RightMargin);
        tag->Indent = static_cast<uint16_t>(Indent);
        // Negative leading survives the cast: -40 becomes 65496, the same 16 bits that the format
        // reads as a signed value.
        tag->Leading = static_cast<uint16_t>(Leading);
    }
    tag->VariableName = VariableName;
    std::string open, close;
    if (HTML && Font) {
        open = "<font face=\"" + Font->Name + "\">";
        if (Font->Bold) open += "<b>";
        if (Font->Italic) open += "<i>";
        // Closing tags are added in the reverse order of the opening ones, so that bold and italic
        // nest properly inside the font tag.
        if (Font->Italic) close += "</i>";
        if (Font->Bold) close += "</b>";
        close += "</font>";
    }
    // A font with wide codes takes WideText and any other case takes Text. SetWideText fills both,
    // so a text set through it works with either kind of font.
    if (Font && Font->IsWideCodes()) {
        if (!WideText.empty()) {
            tag->WideInitialText = AnsiToWide(open) + WideText + AnsiToWide(close);
            tag->HasText = true;
        }
    } else if (!Text.empty()) {
        tag->InitialText = open + Text + close;
        tag->HasText = true;
    }
    return tag;
}

std::unique_ptr<TSWFObject> TFlashText::MakeTag() {
    if (Dynamic) return MakeEditTag();
    return MakeStaticTag();
}

void TFlashText::WriteTag(TBitsEngine& be) {
    // A static text without text has no tag, and then nothing is written.
    if (std::unique_ptr<TSWFObject> tag = MakeTag()) tag->WriteTag(be);
}

// ---------------------------------------------------------------- XML

void TFlashText::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    TFlashIDObject::LoadFromXml(node, settings);
    // Comes before ReadOnly and NoSelect are read, since it clears them, and before SetFont, which
    // picks the usage flag by Dynamic. An XML text is dynamic unless it says otherwise.
    SetDynamic(node.AttrBoolDef("Dynamic", true));
    int align = 0;
    // A negative index, for a name not in the table, becomes 0 and so means left.
    if (node.HasAttribute("Align")) align = std::max(0, IndexOfPCharText(node.AttrStr("Align"), kAlignNames, 4));
    SetAlign(static_cast<uint8_t>(align));
    const int32_t factor = GetUnitFactor();
    // XMax decides the form: with it the text has a rectangle and YMax is read without a default,
    // without it XMin and YMin are the point.
    if (node.HasAttribute("XMax")) {
        TRect r{static_cast<int32_t>(node.AttrIntDef("XMin", 0)), static_cast<int32_t>(node.AttrIntDef("YMin", 0)),
                static_cast<int32_t>(node.AttrInt("XMax")), static_cast<int32_t>(node.AttrInt("YMax"))};
        SetBounds(r);
        // Bounds is already in twips after SetBounds, so the unit factor must not be applied
        // again.
        X = Bounds.Xmin;
        Y = Bounds.Ymin;
        AutoSize = node.AttrBoolDef("AutoSize", false);
        AtPoint = false;
    } else {
        X = static_cast<int32_t>(node.AttrIntDef("XMin", 0)) * factor;
        Y = static_cast<int32_t>(node.AttrIntDef("YMin", 0)) * factor;
        AutoSize = node.AttrBoolDef("AutoSize", true);
        AtPoint = true;
    }
    Border = node.AttrBoolDef("Border", false);
    if (node.HasAttribute("Color")) GetColor().SetRGBA(ReadRGBAAttr(node, "Color"));
    SetCharSpacing(static_cast<int32_t>(node.AttrIntDef("CharSpacing", 0)));
    SetHTML(node.AttrBoolDef("HTML", false));
    SetIndent(static_cast<int32_t>(node.AttrIntDef("Indent", 0)));
    SetLeading(static_cast<int32_t>(node.AttrIntDef("Leading", 0)));
    SetLeftMargin(static_cast<int32_t>(node.AttrIntDef("LeftMargin", 0)));
    SetRightMargin(static_cast<int32_t>(node.AttrIntDef("RightMargin", 0)));
    if (node.HasAttribute("MaxLength")) SetMaxLength(static_cast<int32_t>(node.AttrInt("MaxLength")));
    Multiline = node.AttrBoolDef("Multiline", false);
    NoSelect = node.AttrBoolDef("NoSelect", false);
    Password = node.AttrBoolDef("Password", false);
    ReadOnly = node.AttrBoolDef("ReadOnly", false);
    WordWrap = node.AttrBoolDef("WordWrap", false);
    if (node.HasAttribute("Variable")) VariableName = node.AttrStr("Variable");
    if (TXmlNode matrix = node.ChildNode("Matrix")) GetMatrix().SetRec(ReadMatrixNode(settings, node, "Matrix"));

    TFlashFont* font = nullptr;
    if (Owner) {
        // The first of the three sources that is present decides. If FontIDStr or FontID finds no
        // font, the later ones are not tried and the text keeps its current font.
        if (node.HasAttribute("FontIDStr")) {
            int32_t id = Owner->FindCharacterId(node.AttrStr("FontIDStr"));
            if (id >= 0) font = Owner->GetFonts().FindById(static_cast<uint16_t>(id));
        } else if (node.HasAttribute("FontID")) {
            font = Owner->GetFonts().FindById(static_cast<uint16_t>(node.AttrInt("FontID")));
        } else if (TXmlNode child = node.ChildNode("Font")) {
            Owner->AddFont()->LoadFromXml(child, settings);
            font = Owner->GetFonts().Last();
        }
    }
    if (font) SetFont(font);
    SetUseOutlines(node.AttrBoolDef("UseOutlines", true));
    // Height is in movie units. Without it the size of the font found above is used, or 12 if
    // there is none.
    SetTextHeight(static_cast<int32_t>(node.AttrIntDef("Height", font ? font->GetSizeInUnits() : 12)));
    // Read after SetFont, because the text setters add characters only to a font that is already
    // set.
    if (TXmlNode value = node.ChildNode("Value")) {
        std::vector<TXmlNode> children = value.ChildNodes();
        if (children.size() == 1 && children[0].NodeType() == TXmlNodeType::CData) {
            SetWideText(Utf8ToWide(children[0].Raw().value()));
        } else {
            SetWideText(Utf8ToWide(value.Raw().text().get()));
            if (value.NodeType() == TXmlNodeType::Element) SetText(value.Text());
        }
    }
    // Placing comes last, when the id and all fields have been loaded. Without an owner, Depth is
    // ignored.
    if (Owner && node.HasAttribute("Depth")) Owner->PlaceObject(this, static_cast<uint16_t>(node.AttrInt("Depth")));
}
