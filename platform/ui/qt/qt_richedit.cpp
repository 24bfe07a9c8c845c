// The rich-edit window class "RICHEDIT20W" on a QTextEdit. Character
// positions are those of the QTextDocument: a block separator is the one CR
// that ends a paragraph, a line separator the 0x0B of a line break. What Qt's
// character format has no field for (the owner's style number, the
// underline type, the link effect, the locale, ...) travels as user
// properties of the format, and indents keep their twips in user
// properties beside the margins Qt draws with. RTF goes through the reader
// and writer of platform/rtf.h, and so do copying, pasting and dragging,
// which carry RTF beside the plain text; the window's own URL detection marks
// addresses without touching the document (they are drawn as extra
// selections).
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextList>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"
#include "platform/rtf.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/qt_widget_class.h"
#include "platform/ui/richedit.h"

namespace {

// Ids of the user properties kept on character formats, here UserProperty + 1 to + 16. A property
// that was never set reads back as 0 or false through intProperty and boolProperty, and
// ToCharFormat counts on that for unformatted text. The ids must stay distinct, since one property
// map holds them all.
enum TCharProperty : int {
    kStyle = QTextFormat::UserProperty + 1,
    kUnderlineType,
    kLink,
    kLcid,
    kOffset,
    kSpacing,
    kKerning,
    kAnimation,
    kProtected,
    kHidden,
    kOutline,
    kShadow,
    kEmboss,
    kImprint,
    kCharSet,
    kPitch,
};

// The paragraph's own ids, UserProperty + 40 to + 44, well clear of the character ones. The three
// indents are in twips and are the true values; the margins that Qt draws with are worked out from
// them in ApplyParaFormat.
enum TBlockProperty : int {
    kStartIndent = QTextFormat::UserProperty + 40,
    kRightIndent,
    kParaOffset,
    kNumbering,
    kNumberingStart,
};

// Twips per layout pixel (96 per inch).
constexpr double kTwipsPerPixel = 15.0;

// A colour of the window has red in its low byte, then green, then blue: 0x0080FF is red 255,
// green 128, blue 0. ToColorRef is the inverse and leaves the top byte 0.
QColor FromColorRef(uint32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }
uint32_t ToColorRef(const QColor& colour) {
    return static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
           static_cast<uint32_t>(colour.blue()) << 16;
}

// The text as the window reports it: CR between paragraphs, 0x0B for a
// line break.
QString WindowText(QString text) {
    // One character is swapped for one, so the length stays the same and an index into the result
    // is still a position in the document. Range, DetectURLs and the message handlers rely on
    // this.
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator) c = u'\r';
        else if (c == QChar::LineSeparator) c = QChar(0x0B);
    }
    return text;
}

// Text to insert: 0x0B becomes a line break (CR, LF and CR LF end
// paragraphs when inserted).
QString DocumentText(QString text) {
    // CR and LF are left alone because QTextCursor::insertText itself starts a new block at them;
    // only the line break has to be translated by hand.
    for (QChar& c : text)
        if (c == QChar(0x0B)) c = QChar::LineSeparator;
    return text;
}

// Ties an effect bit to the user property that holds it. The bit serves as its own mask bit too,
// so ApplyCharFormat can test the mask and the effects with one value.
struct TEffectProperty {
    uint32_t Effect;
    int Property;
};
// ToCharFormat and ApplyCharFormat both walk this table, so an effect added here is written and
// read back alike. Effects for which Qt has a field, such as italic or small caps, are handled by
// hand in those two functions.
const TEffectProperty kEffectProperties[] = {
    {CFE_PROTECTED, kProtected}, {CFE_LINK, kLink},       {CFE_HIDDEN, kHidden},  {CFE_OUTLINE, kOutline},
    {CFE_SHADOW, kShadow},       {CFE_EMBOSS, kEmboss},   {CFE_IMPRINT, kImprint},
};

// Describes a Qt format as the window's structure. What the format does not set itself is taken
// from base, the document's default font, so the result is complete; its mask claims every
// attribute but the character set. RangeFormat then takes bits out of the mask where a range is
// mixed.
CHARFORMAT2W ToCharFormat(const QTextCharFormat& f, const QFont& base) {
    CHARFORMAT2W cf;
    // bCharSet is filled in below, but its mask bit stays off: handing this structure to
    // ApplyCharFormat leaves the character set of the target alone.
    cf.dwMask = 0xFFFFFFFF & ~CFM_CHARSET;
    const int weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : base.weight();
    cf.wWeight = static_cast<uint16_t>(weight);
    // From 600 (DemiBold) up a weight counts as bold, while wWeight keeps the exact number. A
    // weight of 600 thus reports the bold effect and 600, which ToRtf needs to tell it from plain
    // bold.
    if (weight >= QFont::DemiBold) cf.dwEffects |= CFE_BOLD;
    if (f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : base.italic()) cf.dwEffects |= CFE_ITALIC;
    if (f.fontStrikeOut()) cf.dwEffects |= CFE_STRIKEOUT;
    // The type is ours; Qt's underline style is only how it is drawn (and
    // Qt's own underline flag is set for a single line alone).
    if (f.hasProperty(kUnderlineType) || f.underlineStyle() != QTextCharFormat::NoUnderline) {
        cf.dwEffects |= CFE_UNDERLINE;
        cf.bUnderlineType = f.hasProperty(kUnderlineType) ? static_cast<uint8_t>(f.intProperty(kUnderlineType)) : 1;
    }
    for (const TEffectProperty& e : kEffectProperties)
        if (f.boolProperty(e.Property)) cf.dwEffects |= e.Effect;
    if (f.fontCapitalization() == QFont::SmallCaps) cf.dwEffects |= CFE_SMALLCAPS;
    if (f.fontCapitalization() == QFont::AllUppercase) cf.dwEffects |= CFE_ALLCAPS;
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) cf.dwEffects |= CFE_SUBSCRIPT;
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) cf.dwEffects |= CFE_SUPERSCRIPT;
    const double points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : base.pointSizeF();
    // The height is in twips, 20 to the point: 10 points give 200, and 10.5 give 210.
    cf.yHeight = static_cast<int32_t>(std::lround(points * 20));
    const QStringList families = f.fontFamilies().toStringList();
    const QString face = families.isEmpty() ? base.family() : families.first();
    // At most 31 units are copied and no terminator is written, so the last place of the 32 must
    // already be 0 in a new structure.
    const std::u16string wide = face.left(31).toStdU16String();
    std::copy(wide.begin(), wide.end(), cf.szFaceName);
    // A format without a foreground brush means the automatic colour, which is why ApplyCharFormat
    // clears the brush for it instead of storing some default colour. The background works the
    // same way.
    if (f.hasProperty(QTextFormat::ForegroundBrush)) cf.crTextColor = ToColorRef(f.foreground().color());
    else cf.dwEffects |= CFE_AUTOCOLOR;
    if (f.hasProperty(QTextFormat::BackgroundBrush)) cf.crBackColor = ToColorRef(f.background().color());
    else cf.dwEffects |= CFE_AUTOBACKCOLOR;
    cf.lcid = static_cast<uint32_t>(f.intProperty(kLcid));
    cf.yOffset = f.intProperty(kOffset);
    cf.sSpacing = static_cast<int16_t>(f.intProperty(kSpacing));
    cf.wKerning = static_cast<uint16_t>(f.intProperty(kKerning));
    cf.bAnimation = static_cast<uint8_t>(f.intProperty(kAnimation));
    cf.sStyle = static_cast<int16_t>(f.intProperty(kStyle));
    cf.bCharSet = static_cast<uint8_t>(f.intProperty(kCharSet));
    cf.bPitchAndFamily = static_cast<uint8_t>(f.intProperty(kPitch));
    return cf;
}

// The mask bits of the attributes that two formats share.
uint32_t SameAttributes(const CHARFORMAT2W& a, const CHARFORMAT2W& b) {
    // Starts with every bit and takes out each attribute that differs. The character set is left
    // out from the start, as in ToCharFormat.
    uint32_t same = 0xFFFFFFFF & ~CFM_CHARSET;
    // The exclusive or leaves just the effects that one format has and the other lacks. Bold
    // against plain text clears CFM_BOLD here, and the weights 700 and 400 clear CFM_WEIGHT
    // further down.
    const uint32_t effects = a.dwEffects ^ b.dwEffects;
    same &= ~(effects & 0x1FFF);  // the effect bits are their own mask bits
    // Subscript and superscript share one mask bit pair, so a difference in either makes the whole
    // position attribute mixed.
    if (effects & (CFE_SUBSCRIPT | CFE_SUPERSCRIPT)) same &= ~CFM_SUBSCRIPT;
    if ((effects & CFE_AUTOCOLOR) || a.crTextColor != b.crTextColor) same &= ~CFM_COLOR;
    if ((effects & CFE_AUTOBACKCOLOR) || a.crBackColor != b.crBackColor) same &= ~CFM_BACKCOLOR;
    if (a.yHeight != b.yHeight) same &= ~CFM_SIZE;
    // Compares the full array, including what lies behind the terminator. That works for
    // structures made by ToCharFormat, where the rest of the array is as a new structure has it.
    if (std::memcmp(a.szFaceName, b.szFaceName, sizeof a.szFaceName) != 0) same &= ~CFM_FACE;
    if (a.wWeight != b.wWeight) same &= ~CFM_WEIGHT;
    if (a.lcid != b.lcid) same &= ~CFM_LCID;
    if (a.yOffset != b.yOffset) same &= ~CFM_OFFSET;
    if (a.sSpacing != b.sSpacing) same &= ~CFM_SPACING;
    if (a.wKerning != b.wKerning) same &= ~CFM_KERNING;
    if (a.bAnimation != b.bAnimation) same &= ~CFM_ANIMATION;
    if (a.sStyle != b.sStyle) same &= ~CFM_STYLE;
    if (a.bUnderlineType != b.bUnderlineType) same &= ~CFM_UNDERLINETYPE;
    return same;
}

void SetOrClear(QTextCharFormat& f, int property, bool on) {
    // Clearing differs from storing false: Qt compares formats by their stored properties, so a
    // stored false would make two formats that look alike unequal and split the text into more
    // fragments.
    if (on) f.setProperty(property, true);
    else f.clearProperty(property);
}

// How an underline type is drawn: Qt has one weight of line, and no double
// one.
QTextCharFormat::UnderlineStyle UnderlineStyle(uint8_t type) {
    // Thick, double and plain lines all end up in the default case. The exact type is not lost by
    // this, because ApplyCharFormat stores it in kUnderlineType and ToCharFormat reads it from
    // there.
    switch (type) {
        case CFU_UNDERLINENONE: return QTextCharFormat::NoUnderline;
        case CFU_UNDERLINEDOTTED:
        case CFU_UNDERLINETHICKDOTTED: return QTextCharFormat::DotLine;
        case CFU_UNDERLINEDASH:
        case CFU_UNDERLINELONGDASH:
        case CFU_UNDERLINETHICKDASH:
        case CFU_UNDERLINETHICKLONGDASH: return QTextCharFormat::DashUnderline;
        case CFU_UNDERLINEDASHDOT:
        case CFU_UNDERLINETHICKDASHDOT: return QTextCharFormat::DashDotLine;
        case CFU_UNDERLINEDASHDOTDOT:
        case CFU_UNDERLINETHICKDASHDOTDOT: return QTextCharFormat::DashDotDotLine;
        case CFU_UNDERLINEWAVE:
        case CFU_UNDERLINEDOUBLEWAVE:
        case CFU_UNDERLINEHEAVYWAVE: return QTextCharFormat::WaveUnderline;
        default: return QTextCharFormat::SingleUnderline;
    }
}

// A property that is absent when it is 0, so that formats that differ only
// there do not split the text's fragments.
void SetOrClearNumber(QTextCharFormat& f, int property, int value) {
    if (value != 0) f.setProperty(property, value);
    else f.clearProperty(property);
}

// Writes the attributes of the mask into a format; the others stay.
void ApplyCharFormat(const CHARFORMAT2W& cf, QTextCharFormat& f) {
    // The order of the steps matters where two mask bits set one Qt field: the later one wins.
    const uint32_t m = cf.dwMask;
    if (m & CFM_WEIGHT) f.setFontWeight(cf.wWeight);
    // Written after the weight, so with both bits in the mask the bold effect decides: wWeight 600
    // with CFE_BOLD ends as 700. A caller that wants 600 must leave CFM_BOLD out, as FromRtf does.
    if (m & CFM_BOLD) f.setFontWeight((cf.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (m & CFM_ITALIC) f.setFontItalic(cf.dwEffects & CFE_ITALIC);
    if (m & CFM_STRIKEOUT) f.setFontStrikeOut(cf.dwEffects & CFE_STRIKEOUT);
    // 0xFF means that the mask names neither underline bit, and the format's underline then stays.
    // When both are named the type overrides the plain on or off, so CFE_UNDERLINE with
    // CFU_UNDERLINEDOTTED gives a dotted line.
    uint8_t underline = 0xFF;
    if (m & CFM_UNDERLINE) underline = (cf.dwEffects & CFE_UNDERLINE) ? 1 : 0;
    if (m & CFM_UNDERLINETYPE) underline = cf.bUnderlineType;
    if (underline != 0xFF) {
        f.setUnderlineStyle(UnderlineStyle(underline));
        // Type 0 removes the property instead of storing 0, because ToCharFormat takes the mere
        // presence of the property as an underline.
        if (underline != 0) f.setProperty(kUnderlineType, underline);
        else f.clearProperty(kUnderlineType);
    }
    for (const TEffectProperty& e : kEffectProperties)
        if (m & e.Effect) SetOrClear(f, e.Property, cf.dwEffects & e.Effect);
    // The loop above has already set or cleared kLink. The anchor flag follows it, and since
    // setAnchor(false) would leave a stored false behind, the property is cleared as SetOrClear
    // does.
    if (m & CFM_LINK) {
        f.setAnchor(cf.dwEffects & CFE_LINK);
        if (!(cf.dwEffects & CFE_LINK)) f.clearProperty(QTextFormat::IsAnchor);
    }
    // Qt has a single capitalization field for two effects. The effect that is not in the mask is
    // read from the format first, so switching small caps off does not disturb all caps. All caps
    // wins when both are on.
    if (m & (CFM_SMALLCAPS | CFM_ALLCAPS)) {
        const bool small = (m & CFM_SMALLCAPS) ? (cf.dwEffects & CFE_SMALLCAPS) : f.fontCapitalization() == QFont::SmallCaps;
        const bool all = (m & CFM_ALLCAPS) ? (cf.dwEffects & CFE_ALLCAPS) : f.fontCapitalization() == QFont::AllUppercase;
        f.setFontCapitalization(all ? QFont::AllUppercase : small ? QFont::SmallCaps : QFont::MixedCase);
    }
    // The one mask covers subscript and superscript. With neither effect set the text goes back to
    // the normal line, and subscript is looked at first if both are set.
    if (m & CFM_SUBSCRIPT)
        f.setVerticalAlignment((cf.dwEffects & CFE_SUBSCRIPT)     ? QTextCharFormat::AlignSubScript
                               : (cf.dwEffects & CFE_SUPERSCRIPT) ? QTextCharFormat::AlignSuperScript
                                                                  : QTextCharFormat::AlignNormal);
    // Twips to points: 240 becomes 12. A height of 0 or less is ignored and the size stays.
    if ((m & CFM_SIZE) && cf.yHeight > 0) f.setFontPointSize(cf.yHeight / 20.0);
    if (m & CFM_FACE) {
        // The scan stops at 31 even when no terminator turned up, so a name that fills the whole
        // array is never read past its end.
        size_t length = 0;
        while (length < 31 && cf.szFaceName[length]) ++length;
        f.setFontFamilies(QStringList{QString::fromUtf16(cf.szFaceName, static_cast<qsizetype>(length))});
        // The mask bit of the face carries its pitch and family too.
        SetOrClearNumber(f, kPitch, cf.bPitchAndFamily);
    }
    if (m & CFM_COLOR) {
        if (cf.dwEffects & CFE_AUTOCOLOR) f.clearForeground();
        else f.setForeground(FromColorRef(cf.crTextColor));
    }
    if (m & CFM_BACKCOLOR) {
        if (cf.dwEffects & CFE_AUTOBACKCOLOR) f.clearBackground();
        else f.setBackground(FromColorRef(cf.crBackColor));
    }
    // The cast is needed: an unsigned value would be stored as another type, and intProperty gives
    // 0 for anything that is not an int.
    if (m & CFM_LCID) f.setProperty(kLcid, static_cast<int>(cf.lcid));
    // The offset, like the kerning, animation and style below, is only remembered so that it can
    // be reported and written to RTF again; no Qt drawing field is set from it.
    if (m & CFM_OFFSET) f.setProperty(kOffset, cf.yOffset);
    // Kept twice: in twips, so that it reads back exactly, and in pixels for Qt to draw with. A
    // spacing of 30 twips is drawn as 2 pixels.
    if (m & CFM_SPACING) {
        f.setProperty(kSpacing, cf.sSpacing);
        f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        f.setFontLetterSpacing(cf.sSpacing / kTwipsPerPixel);
    }
    if (m & CFM_KERNING) f.setProperty(kKerning, cf.wKerning);
    if (m & CFM_ANIMATION) f.setProperty(kAnimation, cf.bAnimation);
    if (m & CFM_STYLE) f.setProperty(kStyle, cf.sStyle);
    if (m & CFM_CHARSET) SetOrClearNumber(f, kCharSet, cf.bCharSet);
}

// The effects that RTF and the window keep as flags alike.
struct TRtfEffect {
    // Ties an effect bit to the flag of the RTF format by a pointer to member, so that one loop
    // can copy all such flags in either direction.
    uint32_t Effect;
    bool TRtfCharFormat::*Flag;
};
// FromRtf and ToRtf share the table, so a row added here survives both loading and saving.
const TRtfEffect kRtfEffects[] = {
    {CFE_PROTECTED, &TRtfCharFormat::Protected}, {CFE_LINK, &TRtfCharFormat::Link},
    {CFE_SMALLCAPS, &TRtfCharFormat::SmallCaps}, {CFE_ALLCAPS, &TRtfCharFormat::AllCaps},
    {CFE_HIDDEN, &TRtfCharFormat::Hidden},       {CFE_OUTLINE, &TRtfCharFormat::Outline},
    {CFE_SHADOW, &TRtfCharFormat::Shadow},       {CFE_EMBOSS, &TRtfCharFormat::Emboss},
    {CFE_IMPRINT, &TRtfCharFormat::Imprint},
};

// Translates a run's format from the RTF reader for ApplyCharFormat. Nearly every attribute is in
// the mask, also the ones that are off, so that a run does not inherit effects from the format it
// is applied to.
CHARFORMAT2W FromRtf(const TRtfCharFormat& r) {
    // Two parts of the mask depend on the run. With a weight given, CFM_WEIGHT takes the place of
    // CFM_BOLD, which would otherwise overwrite it. With no face name, the face and the character
    // set are left out and the target keeps its font.
    CHARFORMAT2W cf;
    // A weight of its own stands in for bold.
    cf.dwMask = (r.Weight != 0 ? CFM_WEIGHT : CFM_BOLD) | CFM_ITALIC | CFM_STRIKEOUT | CFM_UNDERLINETYPE |
                CFM_SUBSCRIPT | CFM_SIZE | CFM_COLOR | CFM_BACKCOLOR | CFM_STYLE |
                (r.FaceName.empty() ? 0 : CFM_FACE | CFM_CHARSET) |
                CFM_OFFSET | CFM_SPACING | CFM_KERNING | CFM_LCID | CFM_ANIMATION;
    for (const TRtfEffect& e : kRtfEffects) {
        cf.dwMask |= e.Effect;  // the effect bits are their own mask bits
        if (r.*e.Flag) cf.dwEffects |= e.Effect;
    }
    cf.wWeight = r.Weight;
    cf.yOffset = r.Offset;
    cf.sSpacing = r.Spacing;
    cf.wKerning = r.Kerning;
    cf.lcid = r.Language;
    cf.bAnimation = r.Animation;
    if (r.Bold) cf.dwEffects |= CFE_BOLD;
    if (r.Italic) cf.dwEffects |= CFE_ITALIC;
    if (r.StrikeOut) cf.dwEffects |= CFE_STRIKEOUT;
    // RTF's side has one number for the position: 1 is subscript, 2 superscript, 0 neither. ToRtf
    // uses the same numbers.
    if (r.SubSuperscript == 1) cf.dwEffects |= CFE_SUBSCRIPT;
    if (r.SubSuperscript == 2) cf.dwEffects |= CFE_SUPERSCRIPT;
    if (r.AutoColor) cf.dwEffects |= CFE_AUTOCOLOR;
    if (r.AutoBackColor) cf.dwEffects |= CFE_AUTOBACKCOLOR;
    cf.bUnderlineType = r.Underline;
    cf.yHeight = r.Height;
    cf.crTextColor = r.Color;
    cf.crBackColor = r.BackColor;
    cf.sStyle = r.Style;
    // Cut to 31 units for the same reason as in ToCharFormat: the last place holds the terminator.
    const std::u16string face = r.FaceName.substr(0, 31);
    std::copy(face.begin(), face.end(), cf.szFaceName);
    cf.bCharSet = r.CharSet;
    cf.bPitchAndFamily = r.PitchAndFamily;
    return cf;
}

// The way back from FromRtf, used when text is copied or streamed out. It ignores the mask, so it
// wants a complete structure such as ToCharFormat gives.
TRtfCharFormat ToRtf(const CHARFORMAT2W& cf) {
    TRtfCharFormat r;
    r.Bold = cf.dwEffects & CFE_BOLD;
    r.Italic = cf.dwEffects & CFE_ITALIC;
    r.StrikeOut = cf.dwEffects & CFE_STRIKEOUT;
    // The type counts only with the underline effect on; 0 stands for no underline, as FromRtf
    // expects.
    r.Underline = (cf.dwEffects & CFE_UNDERLINE) ? cf.bUnderlineType : 0;
    r.SubSuperscript = (cf.dwEffects & CFE_SUBSCRIPT) ? 1 : (cf.dwEffects & CFE_SUPERSCRIPT) ? 2 : 0;
    r.Height = cf.yHeight;
    r.FaceName = cf.szFaceName;
    r.CharSet = cf.bCharSet;
    r.PitchAndFamily = cf.bPitchAndFamily;
    r.AutoColor = cf.dwEffects & CFE_AUTOCOLOR;
    // An automatic colour is written as 0, so a stray value in the structure cannot make two
    // automatic formats differ.
    r.Color = r.AutoColor ? 0 : cf.crTextColor;
    r.AutoBackColor = cf.dwEffects & CFE_AUTOBACKCOLOR;
    r.BackColor = r.AutoBackColor ? 0 : cf.crBackColor;
    r.Style = cf.sStyle;
    for (const TRtfEffect& e : kRtfEffects) r.*e.Flag = cf.dwEffects & e.Effect;
    // The weight is written only when bold or not bold does not already say it. Weight 600 counts
    // as bold but is not 700, so it is stored; 700 with bold and 400 without are not, and FromRtf
    // then goes by the bold flag.
    if (cf.wWeight != (r.Bold ? 700 : 400)) r.Weight = cf.wWeight;
    r.Offset = cf.yOffset;
    r.Spacing = cf.sSpacing;
    r.Kerning = cf.wKerning;
    r.Language = static_cast<uint16_t>(cf.lcid);
    r.Animation = cf.bAnimation;
    return r;
}

// Any number without a case of its own is drawn as a bullet. Number 0 means no list at all and
// must be caught before, as ShowNumbering does.
QTextListFormat::Style ListStyle(int numbering) {
    switch (numbering) {
        case PFN_ARABIC: return QTextListFormat::ListDecimal;
        case PFN_LCLETTER: return QTextListFormat::ListLowerAlpha;
        case PFN_UCLETTER: return QTextListFormat::ListUpperAlpha;
        case PFN_LCROMAN: return QTextListFormat::ListLowerRoman;
        case PFN_UCROMAN: return QTextListFormat::ListUpperRoman;
        default: return QTextListFormat::ListDisc;
    }
}

// Describes a paragraph's format as the window's structure, with a full mask for the attributes
// kept here. The indents come from the user properties and not from Qt's margins, which are cut
// off at 0 and rounded to another unit.
PARAFORMAT2 ToParaFormat(const QTextBlockFormat& f) {
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_NUMBERING |
                PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_NUMBERINGSTART;
    // Only the horizontal flags are looked at, without the AlignAbsolute that ApplyParaFormat
    // adds. What matches none of the three tests is reported as left.
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    pf.wAlignment = (a & Qt::AlignJustify) ? PFA_JUSTIFY
                    : (a & Qt::AlignHCenter) ? PFA_CENTER
                    : (a & (Qt::AlignRight | Qt::AlignTrailing)) ? PFA_RIGHT
                                                                 : PFA_LEFT;
    pf.dxStartIndent = f.intProperty(kStartIndent);
    pf.dxRightIndent = f.intProperty(kRightIndent);
    pf.dxOffset = f.intProperty(kParaOffset);
    pf.wNumbering = static_cast<uint16_t>(f.intProperty(kNumbering));
    pf.wNumberingStart = static_cast<uint16_t>(f.intProperty(kNumberingStart));
    // Spacing has no user property of its own and is converted from pixels: a top margin of 8
    // pixels is 120 twips.
    pf.dySpaceBefore = static_cast<int32_t>(std::lround(f.topMargin() * kTwipsPerPixel));
    pf.dySpaceAfter = static_cast<int32_t>(std::lround(f.bottomMargin() * kTwipsPerPixel));
    const QList<QTextOption::Tab> tabs = f.tabPositions();
    for (const QTextOption::Tab& tab : tabs) {
        // The structure has room for MAX_TAB_STOPS tabs; later ones are not reported.
        if (pf.cTabCount >= MAX_TAB_STOPS) break;
        pf.rgxTabs[pf.cTabCount++] = static_cast<int32_t>(std::lround(tab.position * kTwipsPerPixel));
    }
    return pf;
}

uint32_t SameParagraph(const PARAFORMAT2& a, const PARAFORMAT2& b) {
    // Begins with the mask of a, not with every bit, so an attribute once found mixed stays mixed
    // when RangeParagraph compares the next paragraph.
    uint32_t same = a.dwMask;
    if (a.wAlignment != b.wAlignment) same &= ~PFM_ALIGNMENT;
    if (a.dxStartIndent != b.dxStartIndent) same &= ~PFM_STARTINDENT;
    if (a.dxRightIndent != b.dxRightIndent) same &= ~PFM_RIGHTINDENT;
    if (a.dxOffset != b.dxOffset) same &= ~PFM_OFFSET;
    if (a.wNumbering != b.wNumbering) same &= ~PFM_NUMBERING;
    if (a.wNumberingStart != b.wNumberingStart) same &= ~PFM_NUMBERINGSTART;
    if (a.dySpaceBefore != b.dySpaceBefore) same &= ~PFM_SPACEBEFORE;
    if (a.dySpaceAfter != b.dySpaceAfter) same &= ~PFM_SPACEAFTER;
    // Compares all places of the tab arrays, used or not, so the unused ones must hold the same
    // value in both; they do in structures fresh from ToParaFormat.
    if (a.cTabCount != b.cTabCount || std::memcmp(a.rgxTabs, b.rgxTabs, sizeof a.rgxTabs) != 0) same &= ~PFM_TABSTOPS;
    return same;
}

// Stores the attributes of the mask first and then works out all margins again from what is
// stored. A call that changes only the offset therefore still uses the start indent set earlier.
void ApplyParaFormat(const PARAFORMAT2& pf, QTextBlockFormat& f) {
    const uint32_t m = pf.dwMask;
    if (m & PFM_ALIGNMENT) {
        switch (pf.wAlignment) {
            // AlignAbsolute keeps left and right as they are said; without it Qt mirrors them in a
            // paragraph that runs from right to left.
            case PFA_RIGHT: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
            case PFA_CENTER: f.setAlignment(Qt::AlignHCenter); break;
            case PFA_JUSTIFY: f.setAlignment(Qt::AlignJustify); break;
            default: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
        }
    }
    // With PFM_OFFSETINDENT the value is added to the indent the paragraph has: 720 and a change
    // of 360 give 1080. Applied to several paragraphs this shifts each from its own place.
    if (m & PFM_STARTINDENT)
        f.setProperty(kStartIndent, (m & PFM_OFFSETINDENT) ? f.intProperty(kStartIndent) + pf.dxStartIndent : pf.dxStartIndent);
    if (m & PFM_RIGHTINDENT) f.setProperty(kRightIndent, pf.dxRightIndent);
    if (m & PFM_OFFSET) f.setProperty(kParaOffset, pf.dxOffset);
    if (m & PFM_NUMBERING) f.setProperty(kNumbering, static_cast<int>(pf.wNumbering));
    if (m & PFM_NUMBERINGSTART) f.setProperty(kNumberingStart, static_cast<int>(pf.wNumberingStart));
    if (m & PFM_SPACEBEFORE) f.setTopMargin(pf.dySpaceBefore / kTwipsPerPixel);
    if (m & PFM_SPACEAFTER) f.setBottomMargin(pf.dySpaceAfter / kTwipsPerPixel);
    if (m & PFM_TABSTOPS) {
        QList<QTextOption::Tab> tabs;
        // The count comes from the caller, so it is held to the size of the array before anything
        // is read.
        for (int i = 0; i < std::clamp<int>(pf.cTabCount, 0, MAX_TAB_STOPS); ++i)
            tabs.append(QTextOption::Tab(pf.rgxTabs[i] / kTwipsPerPixel, QTextOption::LeftTab));
        f.setTabPositions(tabs);
    }
    // What Qt draws: the first line at the start indent, the others offset
    // from it.
    const int start = f.intProperty(kStartIndent), offset = f.intProperty(kParaOffset);
    // With start 360 and offset 360 the left margin is 720 twips, or 48 pixels, and the text
    // indent -24 pixels: the first line begins at 24 and the others at 48. A sum below 0 is drawn
    // at 0, but the stored properties keep their values.
    f.setLeftMargin(std::max(0, start + offset) / kTwipsPerPixel);
    f.setTextIndent(-offset / kTwipsPerPixel);
    f.setRightMargin(std::max(0, f.intProperty(kRightIndent)) / kTwipsPerPixel);
}

// Spacing before and after and the start of the numbering are not in this mask, so a paragraph it
// is applied to keeps its own. The numbering always is, which also takes a paragraph out of a list
// when the RTF has none.
PARAFORMAT2 FromRtf(const TRtfParagraph& p) {
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS | PFM_NUMBERING;
    pf.wAlignment = p.Alignment == TRtfAlignment::Right    ? PFA_RIGHT
                    : p.Alignment == TRtfAlignment::Center  ? PFA_CENTER
                    : p.Alignment == TRtfAlignment::Justify ? PFA_JUSTIFY
                                                            : PFA_LEFT;
    // RTF indents every line by \li and the first by \fi more.
    pf.dxStartIndent = p.LeftIndent + p.FirstIndent;
    // The window counts from the first line, RTF from the others: a left indent of 720 with a
    // first line of -360 gives start 360 and offset 360.
    pf.dxOffset = -p.FirstIndent;
    pf.dxRightIndent = p.RightIndent;
    pf.wNumbering = p.Numbering;
    for (int32_t tab : p.Tabs)
        if (pf.cTabCount < MAX_TAB_STOPS) pf.rgxTabs[pf.cTabCount++] = tab;
    return pf;
}

// Undoes the conversion of FromRtf: start 360 and offset 360 give back a left indent of 720 and a
// first line of -360.
TRtfParagraph ToRtf(const PARAFORMAT2& pf) {
    TRtfParagraph p;
    p.Alignment = pf.wAlignment == PFA_RIGHT    ? TRtfAlignment::Right
                  : pf.wAlignment == PFA_CENTER  ? TRtfAlignment::Center
                  : pf.wAlignment == PFA_JUSTIFY ? TRtfAlignment::Justify
                                                 : TRtfAlignment::Left;
    p.LeftIndent = pf.dxStartIndent + pf.dxOffset;
    p.FirstIndent = -pf.dxOffset;
    p.RightIndent = pf.dxRightIndent;
    p.Numbering = pf.wNumbering;
    p.Tabs.assign(pf.rgxTabs, pf.rgxTabs + std::clamp<int>(pf.cTabCount, 0, MAX_TAB_STOPS));
    return p;
}

// A stream's bytes, chunk by chunk from the caller's callback.
bool ReadStream(EDITSTREAM& stream, std::string& bytes) {
    // True means that the stream was read to its end. On false the bytes gathered so far may be
    // incomplete, and StreamIn throws them away.
    if (!stream.pfnCallback) return false;
    uint8_t buffer[4096];
    for (;;) {
        int32_t done = 0;
        const uint32_t error = stream.pfnCallback(stream.dwCookie, buffer, sizeof buffer, &done);
        // The callback's own error code is passed back in the stream, where the sender of the
        // message finds it.
        if (error != 0) {
            stream.dwError = error;
            return false;
        }
        // A call that delivers nothing and reports no error is the end of the stream.
        if (done <= 0) return true;
        // A callback that claims more than the buffer holds is taken at the buffer's size.
        bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::min<int32_t>(done, sizeof buffer)));
    }
}

// Hands out the bytes in pieces of at most 4096. With nothing to write the callback is not called
// at all, and the result is still true.
bool WriteStream(EDITSTREAM& stream, const std::string& bytes) {
    if (!stream.pfnCallback) return false;
    size_t at = 0;
    while (at < bytes.size()) {
        // The piece is a copy because the callback takes a pointer it may write through, while
        // bytes is constant.
        std::string chunk = bytes.substr(at, 4096);
        int32_t done = 0;
        const uint32_t error = stream.pfnCallback(stream.dwCookie, reinterpret_cast<uint8_t*>(chunk.data()),
                                                  static_cast<int32_t>(chunk.size()), &done);
        if (error != 0) {
            stream.dwError = error;
            return false;
        }
        // Taking nothing without an error would repeat this piece for ever, so it ends the stream
        // as a failure.
        if (done <= 0) {
            stream.dwError = 1;
            return false;
        }
        // Goes on after what was really taken: if 1000 of 4096 bytes were, the next piece starts
        // at byte 1000.
        at += static_cast<size_t>(done);
    }
    return true;
}

// Copies text into a caller's buffer of room characters, NUL-terminated;
// the count of characters copied.
intptr_t CopyOut(const QString& text, char16_t* buffer, qsizetype room) {
    if (!buffer || room <= 0) return 0;
    // One place is kept for the terminator: six characters into room for five copy four and return
    // 4.
    const qsizetype count = std::min(text.size(), room - 1);
    std::memcpy(buffer, text.utf16(), static_cast<size_t>(count) * 2);
    buffer[count] = 0;
    return count;
}

// The MIME types RTF travels under on the clipboard and in drags.
constexpr const char* kRtfTypes[] = {"text/rtf", "application/rtf"};

// The first type whose data really looks like RTF wins. An empty result means there is none, and
// the paste code tests for just that.
std::string RtfOf(const QMimeData* source) {
    for (const char* type : kRtfTypes) {
        const QByteArray bytes = source->data(QString::fromLatin1(type));
        const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (LooksLikeRtf(view)) return std::string(view);
    }
    return {};
}

// How many of a text's first characters fit in room: never one half of a
// surrogate pair without the other.
qsizetype Fitting(const char16_t* text, qsizetype size, qsizetype room) {
    // With the units a, b, high half, low half and room for 3, the third is a high half, so only 2
    // fit. Negative room counts as 0, and a text that fits is taken whole without a look at its
    // last unit.
    if (room >= size) return size;
    room = std::max<qsizetype>(0, room);
    return room > 0 && QChar::isHighSurrogate(text[room - 1]) ? room - 1 : room;
}
QString Fitting(QString text, qsizetype room) {
    text.truncate(Fitting(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), room));
    return text;
}

// Cuts a document to its first characters (a paragraph end counts one).
void Truncate(TRtfDocument& doc, qsizetype room) {
    // Two paragraphs abc and def with room for 5: abc leaves 2, the paragraph end leaves 1, and
    // def is cut to d, which makes 5 with the paragraph end.
    size_t left = static_cast<size_t>(std::max<qsizetype>(0, room));
    for (size_t p = 0; p < doc.Paragraphs.size(); ++p) {
        if (p > 0) {
            // No room even for the end of the paragraph before: this paragraph and all that follow
            // go.
            if (left == 0) {
                doc.Paragraphs.resize(p);
                return;
            }
            --left;
        }
        TRtfList<TRtfRun>& runs = doc.Paragraphs[p].Runs;
        for (size_t r = 0; r < runs.size(); ++r) {
            std::u16string& text = runs[r].Text;
            if (text.size() <= left) {
                left -= text.size();
                continue;
            }
            // This run is the first that does not fit. It is cut, without splitting a surrogate
            // pair; if nothing of it is left the run goes too, and so does everything after it.
            const qsizetype size = static_cast<qsizetype>(text.size());
            text.resize(static_cast<size_t>(Fitting(text.data(), size, static_cast<qsizetype>(left))));
            runs.resize(text.empty() ? r : r + 1);
            doc.Paragraphs.resize(p + 1);
            return;
        }
    }
}

// The edit itself. ClassProc turns window messages into calls on the QTextDocument, and notices go
// back to the control through Perform. Code that alters text runs inside Change, code that alters
// only formats inside Quietly; both hold back the notices that Qt's signals would cause on the
// way. TextChanged and SelectionChanged are where those signals meet the event mask, and nothing
// is reported to the control for events it did not ask for.
class TQtRichEdit : public TQtTabsAsAsked<QTextEdit> {
public:
    // The signals are connected last, so that setting up the fonts reports no change.
    TQtRichEdit(TWinControl& control, QWidget* parent) : TQtTabsAsAsked<QTextEdit>(control, parent), control_(control) {
        // Qt's own rich paste is off; insertFromMimeData decides between RTF and plain text.
        setAcceptRichText(false);
        setUndoRedoEnabled(true);
        setReadOnly(control.Params().Style & ES_READONLY);
        // The default format and the document's default font must name the same face and size: new
        // text gets the one, and ToCharFormat falls back on the other for what a format leaves
        // open. SetCharFormat keeps them together later.
        defaultFormat_.setFontFamilies(QStringList{document()->defaultFont().family()});
        defaultFormat_.setFontPointSize(10);
        document()->setDefaultFont(QFont(document()->defaultFont().family(), 10));
        // Without tracking, moves arrive only while a button is held, and the pointer could not
        // change over a link. The filter goes on the viewport because that is the widget the mouse
        // events reach.
        viewport()->setMouseTracking(true);
        viewport()->installEventFilter(this);
        // Bound to the document directly, past the counters of Change and Quietly: a paragraph's
        // alignment may have changed even when no text has.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { FollowAlignment(); });
        connect(this, &QTextEdit::textChanged, this, [this] { TextChanged(); });
        // Moving the caret and changing the selection can both signal for one action.
        // SelectionChanged compares with the last range it reported and drops the second call.
        connect(this, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChanged(); });
        connect(this, &QTextEdit::selectionChanged, this, [this] { SelectionChanged(); });
    }
    ~TQtRichEdit() override {
        // The base class is destroyed after the members here are gone, and signals it or the
        // document still sends would run the lambdas above on them. So the connections are cut
        // now.
        dying_ = true;
        disconnect(this, nullptr, this, nullptr);
        disconnect(document(), nullptr, this, nullptr);
    }

    void SetText(const std::u16string& text) {
        // Goes in with the default format, and ReplaceAll leaves no way to undo it.
        ReplaceAll([&](QTextCursor& cursor) { cursor.insertText(DocumentText(ToQString(text)), defaultFormat_); });
    }
    // The raw text keeps non-breaking spaces, which toPlainText would turn into ordinary ones, and
    // has one character for each position.
    std::u16string Text() const { return FromQString(WindowText(document()->toRawText())); }

    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam);

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Qt's handler goes first, since FollowAlignment then sets the page width by the new size
        // of the viewport.
        QTextEdit::resizeEvent(event);
        FollowAlignment();
    }

    void keyPressEvent(QKeyEvent* event) override {
        PassKeyThroughControl(control_, event, [this](QKeyEvent* key) {
            // Only printable input is held to the limit, so Backspace and the arrow keys still
            // work in a full window. Room counts the selection as free, so typing over selected
            // text is possible at the limit. The key is accepted although nothing is inserted, so
            // Qt does not offer it to the parent.
            if (!key->text().isEmpty() && key->text().at(0).isPrint() && Room() < key->text().size()) {
                key->accept();
                return;
            }
            QTextEdit::keyPressEvent(key);
        });
    }

    // Pasted and dropped data: rich text when it carries some, else its
    // plain text; no more than the limit leaves room for.
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return source->hasText() || !RtfOf(source).empty();
    }
    void insertFromMimeData(const QMimeData* source) override {
        const qsizetype room = std::max<qsizetype>(0, Room());
        // Reading and cutting come before Change. Unreadable RTF thus throws while the document is
        // untouched, and the code goes on to the plain text of the same data.
        if (const std::string rtf = RtfOf(source); !rtf.empty()) {
            try {
                TRtfDocument doc = ReadRtf(rtf);
                Truncate(doc, room);
                Change([&] { ReplaceSelection(doc); });
                return;
            } catch (const ERtfError&) {  // its plain text, then
            }
        }
        if (!source->hasText()) return;
        // A selection is replaced by this, and Room has already counted its length as free.
        textCursor().insertText(Fitting(source->text(), room));
    }
    // What is copied or dragged: its text, and its formatting as RTF (for
    // this window and others) and HTML.
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        auto* mime = new QMimeData();
        const QTextDocumentFragment fragment = cursor.selection();
        mime->setText(fragment.toPlainText());
        mime->setHtml(fragment.toHtml());
        // The same bytes are stored under every name in kRtfTypes, as receivers may ask for any
        // one of them.
        const QByteArray rtf = QByteArray::fromStdString(Rtf(cursor.selectionStart(), cursor.selectionEnd()));
        for (const char* type : kRtfTypes) mime->setData(QString::fromLatin1(type), rtf);
        return mime;
    }

    // The drop's effect, by the keys held: link with Ctrl and Shift, copy
    // with Ctrl, else move; when the source does not offer that one, what
    // it offered stays.
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Qt decides first whether the data can be dropped here at all; only an accepted drag gets
        // its action changed.
        QTextEdit::dragEnterEvent(event);
        if (event->isAccepted()) ChooseDropAction(*event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        QTextEdit::dragMoveEvent(event);
        if (event->isAccepted()) ChooseDropAction(*event);
    }
    void dropEvent(QDropEvent* event) override {
        // The action is settled before Qt inserts the data, because Qt looks at it during the
        // drop. It is set once more afterwards since Qt's handling may put the proposed action in
        // its place, and the source of the drag acts on what stands at the end.
        ChooseDropAction(*event);
        const Qt::DropAction action = event->dropAction();
        QTextEdit::dropEvent(event);
        if (event->isAccepted()) event->setDropAction(action);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The events are only watched: whatever MouseOverLink does, they go on to Qt, so selecting
        // text that is a link still works.
        if (watched == viewport() && !dying_) {
            switch (event->type()) {
                case QEvent::MouseMove: MouseOverLink(static_cast<QMouseEvent*>(event), WM_MOUSEMOVE); break;
                case QEvent::MouseButtonPress:
                    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                        MouseOverLink(static_cast<QMouseEvent*>(event), WM_LBUTTONDOWN);
                    break;
                case QEvent::MouseButtonRelease:
                    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                        MouseOverLink(static_cast<QMouseEvent*>(event), WM_LBUTTONUP);
                    break;
                default: break;
            }
        }
        return QTextEdit::eventFilter(watched, event);
    }

private:
    static void ChooseDropAction(QDropEvent& event) {
        const Qt::KeyboardModifiers keys = event.modifiers();
        const Qt::DropAction wanted = (keys & Qt::ControlModifier) && (keys & Qt::ShiftModifier) ? Qt::LinkAction
                                      : (keys & Qt::ControlModifier)                             ? Qt::CopyAction
                                                                                                 : Qt::MoveAction;
        // The source's offer limits the choice: Ctrl asks for a copy, but from a source that
        // allows only a move the proposed action is used.
        if (event.possibleActions() & wanted) event.setDropAction(wanted);
        else event.setDropAction(event.proposedAction());
        event.accept();
    }

    // Lines that do not wrap are laid out as wide as the longest of them
    // (Qt widens the page to the window only for a document it laid out
    // with a paragraph aligned to the right or the middle, and looks again
    // only when the window is resized): a paragraph aligned later, pasted,
    // loaded or formatted, would stay at the left. Its alignment is to the
    // window, as with wrapped lines.
    void FollowAlignment() {
        // Wrapped lines already have the window's width, so only the unwrapped layout needs help.
        if (lineWrapMode() != QTextEdit::NoWrap || dying_) return;
        const qreal width = viewport()->width();
        if (document()->pageSize().width() == width) return;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            // One paragraph aligned to the right or the middle is enough to set the width for the
            // whole document, so the search ends there. The height of -1 leaves the document
            // without page breaks.
            if (block.blockFormat().alignment() & (Qt::AlignRight | Qt::AlignHCenter)) {
                document()->setPageSize(QSizeF(width, -1));
                return;
            }
        }
    }

    // Qt counts the end of the last paragraph as a character too, which the window does not: an
    // empty document has the count 1 and the length 0.
    int Length() const { return document()->characterCount() - 1; }
    qsizetype Room() const {
        const QTextCursor cursor = textCursor();
        // Limit 10, length 8 and 3 characters selected leave 10 - (8 - 3) = 5. The result is below
        // 0 when a text longer than the limit was set, so callers must cope with a negative
        // number.
        return static_cast<qsizetype>(limit_) - (Length() - (cursor.selectionEnd() - cursor.selectionStart()));
    }
    int Clamp(intptr_t position) const {
        return static_cast<int>(std::clamp<intptr_t>(position, 0, Length()));
    }
    QString Range(int start, int end) const {
        // An end before the start gives an empty text.
        return WindowText(document()->toRawText().mid(start, std::max(0, end - start)));
    }
    QTextCursor Selected(int start, int end) const {
        // A separate cursor on the document: the user's caret and selection do not move.
        QTextCursor cursor(document());
        cursor.setPosition(Clamp(start));
        cursor.setPosition(Clamp(end), QTextCursor::KeepAnchor);
        return cursor;
    }

    // A change of the text that the window reports once, when it is done.
    template <typename F>
    void Change(F&& change) {
        // A counter and not a flag, so that changes may nest; TextChanged does nothing until the
        // outermost is done. Work that can throw, such as reading RTF, belongs before the call,
        // because a throw would skip the counting down.
        ++changing_;
        change();
        --changing_;
        TextChanged();
    }
    // Formatting changes no text: no change notification.
    template <typename F>
    void Quietly(F&& change) {
        // Like Change but without the report at the end. Qt signals a change for formats as well
        // as for text, and the control would otherwise take every new colour for an edit.
        ++quiet_;
        change();
        --quiet_;
    }

    void ReplaceAll(const std::function<void(QTextCursor&)>& fill) {
        Change([&] {
            const bool undo = document()->isUndoRedoEnabled();
            // Switching undo off also empties Qt's undo history, so nobody can step back from the
            // new text into the old one.
            document()->setUndoRedoEnabled(false);
            document()->clear();
            QTextCursor cursor(document());
            cursor.setCharFormat(defaultFormat_);
            // The caller fills an empty document through this cursor, which already carries the
            // default format.
            fill(cursor);
            // Undo comes back only if it was on before and the limit allows any.
            document()->setUndoRedoEnabled(undo && undoLimit_ > 0);
            // The caret goes to the start, and what is typed next has the default format, not that
            // of the text just loaded.
            QTextCursor start(document());
            setTextCursor(start);
            setCurrentCharFormat(defaultFormat_);
        });
    }

    void TextChanged() {
        // The end of every text change, whether typed or made by code. Addresses are searched
        // before the control is told, so that its handler already sees the new links.
        if (dying_ || quiet_ > 0 || changing_ > 0) return;
        if (autoDetect_) DetectURLs();
        if (eventMask_ & ENM_CHANGE) QtDispatch([&] { control_.Perform(CN_COMMAND, MakeWParam(0, EN_CHANGE), 0); });
    }

    void SelectionChanged() {
        if (dying_ || !(eventMask_ & ENM_SELCHANGE)) return;
        const QTextCursor cursor = textCursor();
        const CHARRANGE range{cursor.selectionStart(), cursor.selectionEnd()};
        // The last range is remembered only while ENM_SELCHANGE is asked for. A selection that did
        // not move since the last report is not reported again.
        if (range.cpMin == lastSelection_.cpMin && range.cpMax == lastSelection_.cpMax) return;
        lastSelection_ = range;
        SELCHANGE change;
        change.nmhdr.code = EN_SELCHANGE;
        change.chrg = range;
        // Positions 3 to 3 give SEL_EMPTY, 3 to 4 SEL_TEXT, and 3 to 6 SEL_TEXT with
        // SEL_MULTICHAR.
        change.seltyp = range.cpMin == range.cpMax ? SEL_EMPTY : range.cpMax - range.cpMin > 1 ? SEL_TEXT | SEL_MULTICHAR : SEL_TEXT;
        // The structure lives on this stack frame, so a handler must copy what it wants to keep.
        QtDispatch([&] { control_.Perform(CN_NOTIFY, 0, reinterpret_cast<intptr_t>(&change)); });
    }

    // -------------------------------------------------------- URLs

    void DetectURLs() {
        // Everything is searched anew each time. The list is emptied even when detection is off,
        // which is how switching it off removes the old marks.
        autoLinks_.clear();
        if (autoDetect_) {
            // Built once and shared by all windows. The check in front refuses an address that
            // starts inside a word or follows an @ or a dot, so the host part of a mail address is
            // not taken for one of its own.
            static const QRegularExpression address(
                QStringLiteral("(?<![\\w@.])(?:(?:https?|ftp|file|mailto|news|nntp|telnet|gopher|wais|prospero):"
                               "[^\\s<>\"]+|www\\.[^\\s<>\"]+)"),
                QRegularExpression::CaseInsensitiveOption);
            // The separators have to become CR and 0x0B here: the white-space class of the pattern
            // covers those two, so an address ends where its line or paragraph does.
            const QString text = WindowText(document()->toRawText());
            for (auto match = address.globalMatch(text); match.hasNext();) {
                const QRegularExpressionMatch found = match.next();
                // Punctuation at the end belongs to the sentence, not to the address: from
                // news:abc). the last two characters are dropped.
                int end = static_cast<int>(found.capturedEnd());
                while (end > found.capturedStart() && QStringLiteral(".,;:!?)]}'").contains(text.at(end - 1))) --end;
                if (end - found.capturedStart() > 4) autoLinks_.push_back({static_cast<int>(found.capturedStart()), end});
            }
        }
        // Extra selections are drawn over the text without changing the document, so marking sends
        // no change signal that would lead back here. Setting the new list also replaces the old
        // marks.
        QList<QTextEdit::ExtraSelection> marks;
        for (const CHARRANGE& link : autoLinks_) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = Selected(link.cpMin, link.cpMax);
            mark.format.setForeground(QColor(0, 0, 255));
            mark.format.setFontUnderline(true);
            marks.append(mark);
        }
        setExtraSelections(marks);
    }

    const CHARRANGE* AutoLinkAt(int position) const {
        // The end is exclusive: a link of 5 to 12 covers position 11 but not 12. The pointer is
        // good only until the next DetectURLs, which rebuilds the list.
        for (const CHARRANGE& link : autoLinks_)
            if (position >= link.cpMin && position < link.cpMax) return &link;
        return nullptr;
    }

    // The format of the character at a position.
    QTextCharFormat FormatAt(int position) const {
        // The end of a paragraph and an empty paragraph lie in no fragment; for those the block's
        // own character format is the answer.
        const QTextBlock block = document()->findBlock(position);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (position >= fragment.position() && position < fragment.position() + fragment.length())
                return fragment.charFormat();
        }
        return block.charFormat();
    }

    bool LinkAt(int position, CHARRANGE& range) const {
        // Also catches the -1 that hitTest gives when the mouse is not on any character.
        if (position < 0 || position >= Length()) return false;
        // A detected address comes first and has its range ready. Text formatted as a link has to
        // be measured below.
        if (const CHARRANGE* link = AutoLinkAt(position)) {
            range = *link;
            return true;
        }
        if (!FormatAt(position).boolProperty(kLink)) return false;
        const QTextBlock block = document()->findBlock(position);
        // Grows the range one character at a time in both directions while the link property
        // holds, but never out of the paragraph. The block's length includes its separator, hence
        // the 1 taken off.
        int start = position, end = position + 1;
        while (start > block.position() && FormatAt(start - 1).boolProperty(kLink)) --start;
        while (end < block.position() + block.length() - 1 && FormatAt(end).boolProperty(kLink)) ++end;
        range = {start, end};
        return true;
    }

    void MouseOverLink(QMouseEvent* event, uint32_t msg) {
        // The event counts from the viewport's corner, the layout from the document's, so what is
        // scrolled away has to be added.
        const QPointF at = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int position = document()->documentLayout()->hitTest(at, Qt::ExactHit);
        CHARRANGE range;
        if (!LinkAt(position, range)) {
            // The text pointer is put back once, on leaving a link. Doing it on every move would
            // overwrite a cursor set through SetCursor.
            if (overLink_) viewport()->setCursor(Qt::IBeamCursor);
            overLink_ = false;
            return;
        }
        overLink_ = true;
        if (msg == WM_MOUSEMOVE) viewport()->setCursor(Qt::PointingHandCursor);
        // The hand pointer is shown in any case; only the notice to the control depends on the
        // mask.
        if (!(eventMask_ & ENM_LINK)) return;
        ENLINK link;
        link.nmhdr.code = EN_LINK;
        link.msg = msg;
        // The mouse position is sent as the viewport sees it, not with the scrolled distance
        // added.
        link.lParam = MakeLParam(event->position().toPoint().x(), event->position().toPoint().y());
        link.chrg = range;
        QtDispatch([&] { control_.Perform(CN_NOTIFY, 0, reinterpret_cast<intptr_t>(&link)); });
    }

    // -------------------------------------------------------- formats

    CHARFORMAT2W RangeFormat(int start, int end) const {
        const QFont base = document()->defaultFont();
        // With nothing selected the answer is the format the next typed character will get. The
        // detected address is looked up one position back, since the caret stands behind the
        // character it continues.
        if (start >= end) {
            CHARFORMAT2W cf = ToCharFormat(currentCharFormat(), base);
            if (start > 0 && AutoLinkAt(start - 1)) cf.dwEffects |= CFE_LINK;
            return cf;
        }
        bool first = true;
        CHARFORMAT2W result;
        // Every stretch of one format: the fragments, cut at the ends of
        // the range and of the detected addresses.
        for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int from = std::max(start, fragment.position());
                const int to = std::min(end, fragment.position() + fragment.length());
                if (from >= to) continue;
                CHARFORMAT2W cf = ToCharFormat(fragment.charFormat(), base);
                // A fragment 0 to 20 with an address at 5 to 12 is looked at as 0 to 5, 5 to 12
                // and 12 to 20, because the link effect is on only in the middle. Each round ends
                // at the nearest border, so at always moves on.
                for (int at = from; at < to;) {
                    const CHARRANGE* link = AutoLinkAt(at);
                    int next = to;
                    if (link) next = std::min(to, link->cpMax);
                    else
                        for (const CHARRANGE& l : autoLinks_)
                            if (l.cpMin > at && l.cpMin < next) next = l.cpMin;
                    CHARFORMAT2W piece = cf;
                    if (link) piece.dwEffects |= CFE_LINK;
                    if (first) {
                        result = piece;
                        first = false;
                    } else {
                        // The values stay those of the first piece; later ones only take away mask
                        // bits. A bit still set at the end therefore means that the whole range
                        // agrees on it.
                        result.dwMask &= SameAttributes(result, piece);
                    }
                    at = next;
                }
            }
        }
        // No fragment was met when the range holds nothing but paragraph ends; the format at its
        // start then speaks for it.
        return first ? ToCharFormat(FormatAt(start), base) : result;
    }

    void FormatRange(int start, int end, const CHARFORMAT2W& cf) {
        Quietly([&] {
            QTextCursor cursor(document());
            // The edit block makes the whole range one step of undo.
            cursor.beginEditBlock();
            for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
                 block = block.next()) {
                // The pieces are collected first, because setting a format can split and join
                // fragments while the iterator walks over them. Each keeps its own format with
                // only the masked attributes changed, so bold applied to a range leaves its
                // different colours.
                std::vector<std::pair<CHARRANGE, QTextCharFormat>> pieces;
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    const int from = std::max(start, fragment.position());
                    const int to = std::min(end, fragment.position() + fragment.length());
                    if (from >= to) continue;
                    QTextCharFormat format = fragment.charFormat();
                    ApplyCharFormat(cf, format);
                    pieces.push_back({{from, to}, format});
                }
                for (const auto& [range, format] : pieces) {
                    cursor.setPosition(range.cpMin);
                    cursor.setPosition(range.cpMax, QTextCursor::KeepAnchor);
                    cursor.setCharFormat(format);
                }
            }
            cursor.endEditBlock();
        });
    }

    intptr_t SetCharFormat(uintptr_t target, const CHARFORMAT2W& cf) {
        // SCF_DEFAULT is 0, so it can only be compared for, not tested as a bit. It must come
        // before the bit tests below.
        if (target == SCF_DEFAULT) {
            ApplyCharFormat(cf, defaultFormat_);
            // The document's font follows the default format, since ToCharFormat reports it for
            // text that has no font of its own.
            QFont font = document()->defaultFont();
            const QStringList families = defaultFormat_.fontFamilies().toStringList();
            if (!families.isEmpty()) font.setFamily(families.first());
            if (defaultFormat_.fontPointSize() > 0) font.setPointSizeF(defaultFormat_.fontPointSize());
            document()->setDefaultFont(font);
            // In an empty window the next typed text should show the new default at once. With
            // text present the caret keeps the format it has.
            if (Length() == 0) setCurrentCharFormat(defaultFormat_);
            return 1;
        }
        if (target & SCF_ALL) {
            FormatRange(0, Length(), cf);
            return 1;
        }
        QTextCursor cursor = textCursor();
        int start = cursor.selectionStart(), end = cursor.selectionEnd();
        // Without a selection the word at the caret is formatted. If there is no word either,
        // start and end stay equal and the next step sets the format for typing.
        if (start == end && (target & SCF_WORD)) {
            QTextCursor word = cursor;
            word.select(QTextCursor::WordUnderCursor);
            start = word.selectionStart();
            end = word.selectionEnd();
        }
        if (start == end) {
            // Nothing in the text changes here, only what is typed next at the caret.
            QTextCharFormat format = currentCharFormat();
            ApplyCharFormat(cf, format);
            Quietly([&] { setCurrentCharFormat(format); });
            return 1;
        }
        FormatRange(start, end, cf);
        return 1;
    }

    PARAFORMAT2 RangeParagraph(int start, int end) const {
        PARAFORMAT2 result = ToParaFormat(document()->findBlock(start).blockFormat());
        // The first paragraph is always read, even for an empty range, and gives the values; the
        // others only narrow the mask. A paragraph that begins right at the end of the range is
        // not counted.
        for (QTextBlock block = document()->findBlock(start).next(); block.isValid() && block.position() < end;
             block = block.next())
            result.dwMask &= SameParagraph(result, ToParaFormat(block.blockFormat()));
        return result;
    }

    // Makes Qt's list match the numbering stored in the paragraph. The block's format must be set
    // before the call, as the number is read from it.
    void ShowNumbering(QTextBlock block) {
        const int numbering = block.blockFormat().intProperty(kNumbering);
        QTextList* list = block.textList();
        // Already in a list of the right style: leaving and joining again could tear one list into
        // two.
        if (list && numbering != 0 && list->format().style() == ListStyle(numbering)) return;
        if (list) {
            // Qt gives a block that leaves a list the list's indent, to stay
            // where it was drawn; the margins here are the paragraph's own.
            list->remove(block);
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(0);
            QTextCursor(block).setBlockFormat(format);
        }
        if (numbering == 0) return;
        // Joining the list of the paragraph above lets the count run on: three decimal paragraphs
        // in a row become 1, 2 and 3. A list of another style above, or none, means a new one that
        // starts over.
        const QTextBlock previous = block.previous();
        if (previous.isValid() && previous.textList() &&
            previous.textList()->format().style() == ListStyle(numbering)) {
            previous.textList()->add(block);
            return;
        }
        QTextListFormat format;
        format.setStyle(ListStyle(numbering));
        // One level of indent: the room the marker is drawn in, left of the text.
        format.setIndent(1);
        QTextCursor(block).createList(format);
    }

    void SetParagraph(QTextCursor& cursor, const PARAFORMAT2& pf) {
        QTextBlockFormat format = cursor.blockFormat();
        // The format must be in place before ShowNumbering runs. The lists are touched only when
        // the mask names the numbering, so a change of alignment alone leaves them as they are.
        ApplyParaFormat(pf, format);
        cursor.setBlockFormat(format);
        if (pf.dwMask & PFM_NUMBERING) ShowNumbering(cursor.block());
    }

    void SetParaFormat(const PARAFORMAT2& pf) {
        Quietly([&] {
            const QTextCursor selection = textCursor();
            QTextCursor cursor(document());
            cursor.beginEditBlock();
            for (QTextBlock block = document()->findBlock(selection.selectionStart()); block.isValid();
                 block = block.next()) {
                cursor.setPosition(block.position());
                SetParagraph(cursor, pf);
                // Stops after the paragraph in which the selection ends, so at least one is
                // formatted even when nothing is selected. A selection that ends exactly at the
                // start of a paragraph includes that one as well.
                if (block.position() + block.length() > selection.selectionEnd()) break;
            }
            cursor.endEditBlock();
        });
    }

    // -------------------------------------------------------- streaming

    TRtfDocument ToDocument(int start, int end) const {
        // A range that ends just behind a paragraph's end gets one more paragraph without runs.
        // That empty one is how the mark is carried: selecting ab with its paragraph end gives ab
        // and an empty paragraph, and ReplaceSelection looks for this shape.
        TRtfDocument doc;
        const QFont base = document()->defaultFont();
        for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
             block = block.next()) {
            TRtfParagraph paragraph = ToRtf(ToParaFormat(block.blockFormat()));
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int from = std::max(start, fragment.position());
                const int to = std::min(end, fragment.position() + fragment.length());
                if (from >= to) continue;
                const QString text = WindowText(fragment.text().mid(from - fragment.position(), to - from));
                // The format comes from the document alone, so addresses that were merely detected
                // are not written as links.
                paragraph.Runs.push_back({FromQString(text), ToRtf(ToCharFormat(fragment.charFormat(), base))});
            }
            doc.Paragraphs.push_back(std::move(paragraph));
            if (block.position() + block.length() > end) break;
        }
        // The result has at least one paragraph, so callers may look at the last one without a
        // test.
        if (doc.Paragraphs.empty()) doc.Paragraphs.emplace_back();
        return doc;
    }

    void InsertDocument(QTextCursor& cursor, const TRtfDocument& doc, bool whole) {
        for (size_t i = 0; i < doc.Paragraphs.size(); ++i) {
            const TRtfParagraph& paragraph = doc.Paragraphs[i];
            // A new block starts with the format of the one before it, list included; setting the
            // paragraph's own format afterwards corrects that.
            if (i > 0) cursor.insertBlock();
            // Unless whole is set the last paragraph keeps the format of the place it lands in, as
            // its text only joins what stands there.
            if (whole || i + 1 < doc.Paragraphs.size()) SetParagraph(cursor, FromRtf(paragraph));
            for (const TRtfRun& run : paragraph.Runs) {
                // Each run starts again from the default format, so what its RTF does not say
                // comes from the default and not from the run before.
                QTextCharFormat format = defaultFormat_;
                ApplyCharFormat(FromRtf(run.Format), format);
                cursor.insertText(DocumentText(ToQString(run.Text)), format);
            }
        }
    }

    // The document in place of the selection, as one step of undo. Its last
    // paragraph has no mark of its own: it ends in the mark of the paragraph
    // where the selection ended, and has that one's format (the others have
    // their own). A document that ends in a mark (an empty last paragraph)
    // and lands at the end of this one ends in this one's end instead,
    // which takes its last paragraph's format.
    void ReplaceSelection(TRtfDocument& doc) {
        QTextCursor cursor = textCursor();
        // Read before the removal: when the selection spans paragraphs, removing it joins them,
        // and the format of the last could no longer be found.
        const QTextBlockFormat landing = document()->findBlock(cursor.selectionEnd()).blockFormat();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        // Judged after the removal, because only then is the caret known to stand at the
        // document's end. The empty last paragraph is dropped, for the document's own end takes
        // its place.
        const bool toTheEnd = cursor.atEnd() && doc.Paragraphs.size() > 1 && doc.Paragraphs.back().Runs.empty();
        if (toTheEnd) doc.Paragraphs.pop_back();
        InsertDocument(cursor, doc, toTheEnd);
        if (!toTheEnd && cursor.blockFormat() != landing) {
            // The inserted text brought other paragraph formats with it, so the last paragraph
            // gets back the one noted above, and its list is matched to it.
            cursor.setBlockFormat(landing);
            ShowNumbering(cursor.block());
        }
        cursor.endEditBlock();
        setTextCursor(cursor);
    }

    // A range as RTF. A range that holds the last paragraph whole (to the
    // document's end) ends in that paragraph's mark, which carries its
    // format to where it is pasted; any other ends without a mark, and its
    // last paragraph joins the one it lands in.
    std::string Rtf(int start, int end) const {
        TRtfWriteOptions options;
        options.DefaultFace = document()->defaultFont().family().toStdU16String();
        options.FinalParagraphMark = end >= Length() && start <= document()->lastBlock().position();
        return WriteRtf(ToDocument(start, end), options);
    }

    intptr_t StreamIn(uintptr_t format, EDITSTREAM* stream) {
        if (!stream) return 0;
        stream->dwError = 0;
        std::string bytes;
        // All of the stream is read before anything in the window changes, so a callback that
        // fails leaves the text as it was.
        if (!ReadStream(*stream, bytes)) return 0;
        const bool selection = format & SFF_SELECTION;
        // The low byte says what kind of data it is; the flags above it, such as the selection
        // flag, are tested on their own.
        const uintptr_t kind = format & 0xFF;
        TRtfDocument doc;
        if (kind == SF_RTF || kind == SF_RTFNOOBJS) {
            try {
                // RTF that cannot be read sets the stream's error and returns 0, still without
                // having touched the text.
                doc = ReadRtf(bytes);
            } catch (const ERtfError&) {
                stream->dwError = static_cast<uint32_t>(-16);
                return 0;
            }
            // The mark after the last paragraph of a whole document is the
            // document's own end.
            if (!selection && doc.Paragraphs.size() > 1 && doc.Paragraphs.back().Runs.empty()) doc.Paragraphs.pop_back();
        } else {
            std::u16string text;
            // Two bytes make one character, the low byte first. A single byte left over at the end
            // is ignored, and a byte order mark at the start is not taken for text.
            if (kind & SF_UNICODE) {
                for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
                if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
            } else {
                text = MultiByteToWide(bytes, 1252);
            }
            TRtfParagraph paragraph;
            // Plain text travels as one run in the default format, with its CR characters still
            // inside; they become paragraphs when InsertDocument inserts the run.
            paragraph.Runs.push_back({FromQString(DocumentText(ToQString(text))), ToRtf(ToCharFormat(defaultFormat_, document()->defaultFont()))});
            doc.Paragraphs.push_back(paragraph);
        }
        // Counted before the insertion, because ReplaceSelection may take the last paragraph off
        // the document. The result is in characters, not in the bytes read.
        const int length = static_cast<int>(doc.PlainText().size());
        if (selection) {
            Change([&] { ReplaceSelection(doc); });
        } else {
            ReplaceAll([&](QTextCursor& cursor) { InsertDocument(cursor, doc, true); });
        }
        return length;
    }

    intptr_t StreamOut(uintptr_t format, EDITSTREAM* stream) {
        if (!stream) return 0;
        stream->dwError = 0;
        const bool selection = format & SFF_SELECTION;
        const QTextCursor cursor = textCursor();
        const int start = selection ? cursor.selectionStart() : 0;
        const int end = selection ? cursor.selectionEnd() : Length();
        const uintptr_t kind = format & 0xFF;
        std::string bytes;
        if (kind == SF_RTF || kind == SF_RTFNOOBJS) {
            bytes = Rtf(start, end);
        } else {
            QString text = Range(start, end);
            // Plain text leaves with CR LF at the end of each paragraph, so the count returned can
            // be larger than the text's length in the window. RTF has its own marks and takes the
            // other branch.
            text.replace(u'\r', QStringLiteral("\r\n"));
            if (kind & SF_UNICODE) {
                for (QChar c : text) {
                    // The low byte first, as StreamIn reads it; no byte order mark is written.
                    bytes += static_cast<char>(c.unicode() & 0xFF);
                    bytes += static_cast<char>(c.unicode() >> 8);
                }
            } else {
                bytes = WideToMultiByte(FromQString(text), 1252);
            }
        }
        // The count is in bytes, and 0 also stands for a callback that failed; the stream's error
        // tells the two apart.
        return WriteStream(*stream, bytes) ? static_cast<intptr_t>(bytes.size()) : 0;
    }

    intptr_t ReplaceSelection(bool canUndo, const char16_t* text) {
        // No text means that the selection is just deleted. A text too long for the room is
        // shortened, not refused.
        const QString value = Fitting(text ? QString::fromUtf16(text) : QString(), Room());
        Change([&] {
            const bool undo = document()->isUndoRedoEnabled();
            // Switching undo off for the moment also empties the history, so after a change that
            // cannot be undone the earlier steps are gone as well.
            if (!canUndo) document()->setUndoRedoEnabled(false);
            QTextCursor cursor = textCursor();
            // Elsewhere the inserted text takes on the format at the caret; an empty window has no
            // text to take it from, so the default is given.
            if (Length() == 0) cursor.insertText(DocumentText(value), defaultFormat_);
            else cursor.insertText(DocumentText(value));
            setTextCursor(cursor);
            document()->setUndoRedoEnabled(undo);
        });
        return 0;
    }

    // Lines are counted as paragraphs here, as in all the line messages below: a paragraph that
    // wraps over three rows is one line.
    int FirstVisibleLine() const { return cursorForPosition(QPoint(0, 0)).blockNumber(); }

    TWinControl& control_;
    // The format for new and loaded text. A change to it must also reach the document's default
    // font, which SetCharFormat sees to.
    QTextCharFormat defaultFormat_;
    // The notices the control asked for. It starts at 0, so none is sent before EM_SETEVENTMASK.
    uint32_t eventMask_ = 0;
    uint32_t options_ = 0;
    uint32_t langOptions_ = 0;
    // Typing, pasting and EM_REPLACESEL are held to this many characters; SetText and StreamIn put
    // in what they are given.
    int64_t limit_ = 32767;
    // Only 0 or more than 0 makes a difference to the document: it switches undo off or on. The
    // number itself is kept and returned.
    intptr_t undoLimit_ = 100;
    bool autoDetect_ = false;
    // Whether the last mouse event was over a link, so that the text pointer is restored just once
    // after it.
    bool overLink_ = false;
    bool dying_ = false;
    // Above 0 while formats are being changed; TextChanged then reports nothing.
    int quiet_ = 0;
    int changing_ = 0;
    // No real selection has these positions, so the first one is always reported.
    CHARRANGE lastSelection_{-1, -1};
    // The addresses of the last search in ascending order and without overlap. The positions hold
    // until the text changes; TextChanged then has them searched again.
    std::vector<CHARRANGE> autoLinks_;
};

// Answers the messages of the class. Pointers arrive as integers in wParam or lParam, and their
// meaning depends on the message. Reading messages return a count, a position or a mask, and a
// message without a case here gives 0.
intptr_t TQtRichEdit::ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    QTextDocument* doc = document();
    switch (msg) {
        case WM_GETTEXTLENGTH: return Length();
        case EM_GETTEXTLENGTHEX: {
            const auto* ask = reinterpret_cast<const GETTEXTLENGTHEX*>(wParam);
            intptr_t length = Length();
            // Each paragraph end but the last's counts as two then: ab and cd in two paragraphs
            // are 5 long, or 6 with CR LF. The block count less 1 is the number of these ends.
            if (ask && (ask->flags & GTL_USECRLF)) length += doc->blockCount() - 1;
            return length;
        }
        case EM_GETTEXTEX: {
            const auto* ask = reinterpret_cast<const GETTEXTEX*>(wParam);
            if (!ask) return 0;
            QString text = WindowText(doc->toRawText());
            if (ask->flags & GT_USECRLF) text.replace(u'\r', QStringLiteral("\r\n"));
            // The caller gives the buffer's size in bytes, and a character takes two. The
            // terminator has to fit in as well.
            return CopyOut(text, reinterpret_cast<char16_t*>(lParam), static_cast<qsizetype>(ask->cb / 2));
        }
        case EM_GETSEL: {
            const QTextCursor cursor = textCursor();
            if (wParam) *reinterpret_cast<uint32_t*>(wParam) = static_cast<uint32_t>(cursor.selectionStart());
            if (lParam) *reinterpret_cast<uint32_t*>(lParam) = static_cast<uint32_t>(cursor.selectionEnd());
            return MakeWParam(cursor.selectionStart(), cursor.selectionEnd());
        }
        case EM_SETSEL:
        case EM_EXSETSEL: {
            // The two messages differ only in where the range comes from, the parameters or a
            // structure, and share all that follows.
            CHARRANGE range{static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)};
            if (msg == EM_EXSETSEL) {
                if (!lParam) return 0;
                range = *reinterpret_cast<const CHARRANGE*>(lParam);
            }
            QTextCursor cursor = textCursor();
            // A negative start drops the selection and leaves the caret in place. A negative end
            // means the end of the text, so 0 and -1 select everything.
            if (range.cpMin < 0) {
                cursor.clearSelection();
            } else {
                const int end = range.cpMax < 0 ? Length() : Clamp(range.cpMax);
                // The start becomes the anchor and the end the caret, so extending with Shift goes
                // on from the end.
                cursor.setPosition(Clamp(range.cpMin));
                cursor.setPosition(end, QTextCursor::KeepAnchor);
            }
            setTextCursor(cursor);
            return cursor.selectionEnd();
        }
        case EM_EXGETSEL: {
            const QTextCursor cursor = textCursor();
            if (auto* range = reinterpret_cast<CHARRANGE*>(lParam))
                *range = {cursor.selectionStart(), cursor.selectionEnd()};
            return 0;
        }
        case EM_REPLACESEL: return ReplaceSelection(wParam != 0, reinterpret_cast<const char16_t*>(lParam));
        case EM_GETSELTEXT: {
            const QTextCursor cursor = textCursor();
            const QString text = Range(cursor.selectionStart(), cursor.selectionEnd());
            // The message carries no buffer size. The sender must have room for the selected text
            // and its terminator, which it can learn from the selection's length.
            return CopyOut(text, reinterpret_cast<char16_t*>(lParam), text.size() + 1);
        }
        case EM_GETTEXTRANGE: {
            auto* range = reinterpret_cast<TEXTRANGEW*>(lParam);
            if (!range || !range->lpstrText) return 0;
            // Here too a negative end stands for the end of the text, and the buffer must hold the
            // whole range and a terminator.
            const int end = range->chrg.cpMax < 0 ? Length() : Clamp(range->chrg.cpMax);
            const QString text = Range(Clamp(range->chrg.cpMin), end);
            return CopyOut(text, range->lpstrText, text.size() + 1);
        }
        case EM_GETLINECOUNT: return doc->blockCount();
        case EM_LINEINDEX: {
            // -1 asks for the line with the caret; a number past the last line gives -1 back.
            const QTextBlock block = wParam < 0 ? textCursor().block() : doc->findBlockByNumber(static_cast<int>(wParam));
            return block.isValid() ? block.position() : -1;
        }
        case EM_LINELENGTH: {
            if (wParam > Length()) return 0;
            const QTextBlock block = wParam < 0 ? textCursor().block() : doc->findBlock(static_cast<int>(wParam));
            // The block's length includes its separator, which is not part of the line.
            return block.isValid() ? block.length() - 1 : 0;
        }
        case EM_LINEFROMCHAR:
        case EM_EXLINEFROMCHAR: {
            // The older message has its position in wParam, the newer in lParam; a negative one
            // means the caret's line.
            const intptr_t at = msg == EM_LINEFROMCHAR ? wParam : lParam;
            return (at < 0 ? textCursor().block() : doc->findBlock(Clamp(at))).blockNumber();
        }
        case EM_GETLINE: {
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            const QTextBlock block = doc->findBlockByNumber(static_cast<int>(wParam));
            if (!buffer || !block.isValid()) return 0;
            QString text = WindowText(block.text());
            if (block.next().isValid()) text += u'\r';
            // The first character of the buffer holds its size on entry, so it must be read before
            // the copy overwrites it. No terminator is added; the sender has to go by the returned
            // count.
            const qsizetype count = std::min<qsizetype>(text.size(), buffer[0]);
            std::memcpy(buffer, text.utf16(), static_cast<size_t>(count) * 2);
            return count;
        }
        case EM_GETCHARFORMAT: {
            auto* cf = reinterpret_cast<CHARFORMAT2W*>(lParam);
            if (!cf) return 0;
            // The assignment below replaces the whole structure, so the size the sender filled in
            // is noted here and put back.
            const uint32_t size = cf->cbSize;
            if (wParam == static_cast<intptr_t>(SCF_DEFAULT)) {
                *cf = ToCharFormat(defaultFormat_, doc->defaultFont());
            } else {
                const QTextCursor cursor = textCursor();
                *cf = RangeFormat(cursor.selectionStart(), cursor.selectionEnd());
            }
            cf->cbSize = size;
            // The mask tells the sender which attributes hold for the entire selection; the other
            // fields show the first piece only.
            return cf->dwMask;
        }
        case EM_SETCHARFORMAT:
            return lParam ? SetCharFormat(static_cast<uintptr_t>(wParam), *reinterpret_cast<const CHARFORMAT2W*>(lParam)) : 0;
        case EM_GETPARAFORMAT: {
            auto* pf = reinterpret_cast<PARAFORMAT2*>(lParam);
            if (!pf) return 0;
            const QTextCursor cursor = textCursor();
            *pf = RangeParagraph(cursor.selectionStart(), cursor.selectionEnd());
            // As with characters, a bit missing from the mask means that the selected paragraphs
            // differ in that attribute.
            return pf->dwMask;
        }
        case EM_SETPARAFORMAT:
            if (!lParam) return 0;
            SetParaFormat(*reinterpret_cast<const PARAFORMAT2*>(lParam));
            return 1;
        case EM_STREAMIN: return StreamIn(static_cast<uintptr_t>(wParam), reinterpret_cast<EDITSTREAM*>(lParam));
        case EM_STREAMOUT: return StreamOut(static_cast<uintptr_t>(wParam), reinterpret_cast<EDITSTREAM*>(lParam));
        case EM_GETEVENTMASK: return eventMask_;
        case EM_SETEVENTMASK: {
            // The old mask goes back to the sender, who can switch notices off for a while and
            // then restore it.
            const uint32_t old = eventMask_;
            eventMask_ = static_cast<uint32_t>(lParam);
            return old;
        }
        case EM_AUTOURLDETECT:
            autoDetect_ = wParam & 1;
            // Runs at once in both cases: to mark what is already in the text, or to take the
            // marks away.
            DetectURLs();
            return 0;
        case EM_SETUNDOLIMIT:
            undoLimit_ = std::max<intptr_t>(0, wParam);
            // A limit of 0 switches undo off, and the steps gathered so far go with it.
            doc->setUndoRedoEnabled(undoLimit_ > 0);
            return undoLimit_;
        case EM_CANUNDO: return doc->isUndoAvailable() ? 1 : 0;
        case EM_UNDO:
            if (!doc->isUndoAvailable()) return 0;
            undo();
            return 1;
        case EM_CANREDO: return doc->isRedoAvailable() ? 1 : 0;
        case EM_REDO:
            if (!doc->isRedoAvailable()) return 0;
            redo();
            return 1;
        case EM_EMPTYUNDOBUFFER:
            // Qt drops its history when undo is switched off, so off and on again leaves it empty,
            // unless the limit keeps it off.
            doc->setUndoRedoEnabled(false);
            doc->setUndoRedoEnabled(undoLimit_ > 0);
            return 0;
        // 0 or less asks for the default limit of 65536.
        case EM_EXLIMITTEXT: limit_ = lParam <= 0 ? 65536 : lParam; return 0;
        case EM_SETREADONLY: setReadOnly(wParam != 0); return 1;
        // The read-only state is taken from the widget, because EM_SETREADONLY changes it without
        // a note in options_.
        case EM_GETOPTIONS: return options_ | (isReadOnly() ? ECO_READONLY : 0);
        case EM_SETOPTIONS: {
            const auto options = static_cast<uint32_t>(lParam);
            // The operation says how the given bits meet those already set. Whatever comes out is
            // then applied as a whole, and an unknown operation changes nothing in options_.
            switch (wParam) {
                case ECOOP_SET: options_ = options; break;
                case ECOOP_OR: options_ |= options; break;
                case ECOOP_AND: options_ &= options; break;
                case ECOOP_XOR: options_ ^= options; break;
            }
            setReadOnly(options_ & ECO_READONLY);
            // The selection bar is a strip of 8 pixels left free beside the text.
            setViewportMargins((options_ & ECO_SELECTIONBAR) ? 8 : 0, 0, 0, 0);
            return options_;
        }
        case EM_SETLANGOPTIONS: langOptions_ = static_cast<uint32_t>(lParam); return 1;
        case EM_GETLANGOPTIONS: return langOptions_;
        case EM_SETTARGETDEVICE:
            setLineWrapMode(lParam == 1 ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
            // The help that unwrapped lines need with alignment may have become due with the new
            // mode, and no resize follows that would bring it.
            FollowAlignment();
            return 1;
        case EM_SHOWSCROLLBAR:
            // Shown means shown when needed: a bar with nothing to scroll stays away.
            if (wParam == SB_HORZ) setHorizontalScrollBarPolicy(lParam ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            else setVerticalScrollBarPolicy(lParam ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            return 0;
        case EM_HIDESELECTION: return 0;
        case EM_SETBKGNDCOLOR: {
            // The palette is this widget's own copy, so other windows keep their colour. A wParam
            // other than 0 asks for the application's normal background and ignores the colour in
            // lParam.
            QPalette colours = palette();
            colours.setColor(QPalette::Base, wParam ? QApplication::palette().color(QPalette::Base)
                                                    : FromColorRef(static_cast<uint32_t>(lParam)));
            setPalette(colours);
            return 0;
        }
        case WM_SETREDRAW:
            setUpdatesEnabled(wParam != 0);
            // What changed while painting was off has not been drawn, so the whole viewport is
            // painted again.
            if (wParam) viewport()->update();
            return 0;
        case EM_GETFIRSTVISIBLELINE: return FirstVisibleLine();
        case EM_SCROLL: {
            const int before = verticalScrollBar()->value();
            switch (wParam) {
                case SB_LINEUP: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
                case SB_LINEDOWN: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
                case SB_PAGEUP: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); break;
                case SB_PAGEDOWN: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
                default: return 0;
            }
            // The bar's value is compared because a step at either end moves nothing; 0 tells the
            // sender that there was no scrolling.
            return verticalScrollBar()->value() != before ? MakeWParam(1, 1) : 0;
        }
        case EM_POSFROMCHAR: {
            auto* point = reinterpret_cast<TPoint*>(wParam);
            if (!point) return 0;
            QTextCursor cursor(doc);
            cursor.setPosition(Clamp(lParam));
            // The place is relative to the viewport, as EM_CHARFROMPOS expects it, and can lie
            // outside when the character is scrolled away.
            const QRect r = cursorRect(cursor);
            *point = {r.left(), r.top()};
            return 0;
        }
        case EM_CHARFROMPOS: {
            const auto* point = reinterpret_cast<const TPoint*>(lParam);
            // The nearest caret position, also when the point lies beside or below the text.
            return point ? cursorForPosition(QPoint(point->X, point->Y)).position() : 0;
        }
        case EM_CANPASTE: return canPaste() ? 1 : 0;
        case WM_COPY: copy(); return 0;
        case WM_CUT: cut(); return 0;
        case WM_PASTE: paste(); return 0;
        case WM_CLEAR: textCursor().removeSelectedText(); return 0;
        case EM_GETOLEINTERFACE:
        case EM_SETOLECALLBACK: return 0;  // no embedded objects here
    }
    return 0;
}

// The window class over the edit; Qt owns the edit through its parent.
class TQtRichEditClass : public TQtWidgetClass {
public:
    // The edit becomes a child of parent, which deletes it; the pointer here must not be used
    // after that.
    TQtRichEditClass(TQtWindow& window, QWidget* parent)
        : TQtWidgetClass(window), edit_(new TQtRichEdit(window.Control(), parent)) {}
    QWidget* Widget() const override { return edit_; }
    // QTextEdit receives its mouse events on the viewport, so that widget is the one to watch. The
    // cursor below is set there for the same reason.
    QWidget* MouseWidget() const override { return edit_->viewport(); }
    void SetCursor(const QCursor& cursor) override { edit_->viewport()->setCursor(cursor); }
    void SetText(const std::u16string& text) override { edit_->SetText(text); }
    std::u16string Text() const override { return edit_->Text(); }
    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override {
        return edit_->ClassProc(msg, wParam, lParam);
    }

private:
    TQtRichEdit* edit_;
};

}  // namespace

// Must run before the first window of this class is made. The function registered here is then
// called for each such window and builds a new edit in it.
void RegisterQtRichEditClass() {
    RegisterQtWindowClass("RICHEDIT20W", [](TQtWindow& window, QWidget* parent) -> std::unique_ptr<TQtWidgetClass> {
        return std::make_unique<TQtRichEditClass>(window, parent);
    });
}
