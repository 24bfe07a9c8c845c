/*
 * Builds fonts for a movie: collects the characters its texts use, fills their outlines from an
 * installed face or a DefineFont2, and turns the used ones into one tag. Characters enter through
 * AddChar, which inserts them by Unicode value; LoadGlyphs then reads the outlines that used
 * glyphs still lack, and BuildTag calls it before copying records. Counters of list, use and
 * source changes tell the cached look-ups when they are stale, so code that alters one of these
 * must advance its counter. Outlines and metrics stay in em units; the font size only scales
 * measurements.
 */
#include "movie/fonts.h"

#include <algorithm>

#include "movie/flash_movie.h"
#include "platform/codepage.h"
#include "platform/mathutil.h"
#include "platform/work_budget.h"
#include "swf/reader.h"

namespace {

// Faces are opened at this height, so outlines, advances and metrics arrive in these units,
// whatever the font's own size.
constexpr int32_t kEmUnits = 1024;

TPoint FixedPointToInteger(const TFixedPoint& p) { return TPoint{FixedToInteger(p.X), FixedToInteger(p.Y)}; }

// The sum is taken in double because two 16.16 values can exceed 32 bits. For 65536 and 131072
// (1.0 and 2.0) the middle is 1.5, which rounds to the even 2.
int32_t Midpoint(int32_t a, int32_t b) { return static_cast<int32_t>(RoundHalfEven((double(a) + b) / 2 / 65536.0)); }

// The integer part of a 16.16 value, its fraction dropped (toward minus
// infinity, as the signed integer half of the value is).
int32_t IntegerPart(int32_t fixed) { return fixed >> 16; }

std::u32string ToUtf32(const std::u16string& text) { return std::u32string(text.begin(), text.end()); }

// The Unicode character of a code-page byte.
uint16_t CodePageCharacter(uint16_t code) {
    std::u16string text = AnsiToWide(std::string(1, static_cast<char>(code)));
    // An empty conversion leaves the byte standing for itself.
    return text.empty() ? code : text.front();
}

}  // namespace

// 0x18000 is 1.5 and gives 2; 0x28000 is 2.5 and gives 2 as well. Whole values skip the
// floating-point step.
int32_t FixedToInteger(int32_t fixed) {
    if ((fixed & 0xFFFF) == 0) return fixed >> 16;
    return static_cast<int32_t>(RoundHalfEven(fixed / 65536.0));
}

void GlyphOutlineToEdges(const TGlyphOutline& outline, TFlashEdges& edges) {
    for (const TOutlinePolygon& polygon : outline.Polygons) {
        TPoint start = FixedPointToInteger(polygon.Start);
        edges.MoveTo(start.X, start.Y);
        for (const TOutlineRecord& record : polygon.Records) {
            switch (record.Curve) {
                case TOutlineCurve::Line:
                    for (const TFixedPoint& p : record.Points) edges.LineTo(FixedPointToInteger(p));
                    break;
                case TOutlineCurve::QSpline: {
                    // Between two controls the curve passes through their
                    // midpoint; the last point lies on the curve.
                    TFixedPoint control = record.Points.front();
                    // With points A, B and C, the first curve has control A and ends halfway
                    // between A and B; the second has control B and ends on C. A record of a
                    // single point draws nothing.
                    for (size_t i = 1; i < record.Points.size(); ++i) {
                        const TFixedPoint& p = record.Points[i];
                        TPoint anchor = i + 1 < record.Points.size()
                                            ? TPoint{Midpoint(control.X, p.X), Midpoint(control.Y, p.Y)}
                                            : TPoint{IntegerPart(p.X), IntegerPart(p.Y)};
                        TPoint c = FixedPointToInteger(control);
                        edges.CurveTo(c.X, c.Y, anchor.X, anchor.Y);
                        control = p;
                    }
                    break;
                }
                case TOutlineCurve::Cubic:
                    // Points are taken in threes, two controls and an end; one or two left over at
                    // the tail are not drawn.
                    for (size_t i = 0; i + 2 < record.Points.size(); i += 3)
                        edges.MakeCubicBezier(FixedPointToInteger(record.Points[i]),
                                              FixedPointToInteger(record.Points[i + 1]),
                                              FixedPointToInteger(record.Points[i + 2]));
                    break;
            }
        }
        edges.CloseShape();
    }
    // The outline's y axis points up, the glyph's down.
    edges.MakeMirror(false, true);
}

// ---------------------------------------------------------------- TFlashChar

TFlashChar::TFlashChar(uint16_t code, bool wide) : Code(code), IsWide(wide) {
    // The condition groups as (code > 255 || wide), so only a narrow one-byte code goes through
    // the code page.
    WideCode = code > 255 || wide ? code : CodePageCharacter(code);
    // The edges write into this glyph's own Records, the list the tag is later built from.
    edges_ = std::make_unique<TFlashEdges>(Records);
}

void TFlashChar::CopyFrom(const TFlashChar& source) {
    Code = source.Code;
    IsWide = source.IsWide;
    OutlineReady = source.OutlineReady;
    // A glyph without an outline keeps its defaults here; LoadGlyphs of the new font reads it when
    // it is used.
    if (!OutlineReady) return;
    Advance = source.Advance;
    Kerning.CopyFrom(source.Kerning);
    TSWFShapeRecordList copy;
    // A leading style change that also moves the pen survives the trim below, since the edges
    // after it start from that move.
    CopyShapeRecords(source.Records, copy);
    // After this glyph's own first style-change record.
    if (!copy.empty() && copy.front()->RecordKind == kShapeRecordStyleChange &&
        !static_cast<TSWFStyleChangeRecord&>(*copy.front()).StateMoveTo)
        copy.erase(copy.begin());
    for (auto& record : copy) Records.push_back(std::move(record));
}

// ---------------------------------------------------------------- TFlashFont

TFlashFont::TFlashFont(TFlashMovie* movie) : TFlashIDObject(movie) {}

TFlashFont::~TFlashFont() = default;

std::unique_ptr<TFlashFont> TFlashFont::CreateFont(TFlashMovie* movie, bool asDevice, const std::string& name,
                                                   bool bold, bool italic, uint16_t size) {
    auto font = std::make_unique<TFlashFont>(movie);
    font->AsDevice = asDevice;
    font->Name = name;
    font->Bold = bold;
    font->Italic = italic;
    font->SetSize(size);
    return font;
}

// The value is in movie units: in a pixel movie, with unit factor 20, size 12 is stored as 240
// twips. Without an owner it is taken as twips already.
void TFlashFont::SetSize(int32_t value) {
    Size = static_cast<uint16_t>(Owner ? value * Owner->UnitFactor : value);
}

void TFlashFont::SetHasLayout(bool on) {
    // Only the change from off to on reads the face; setting the flag again leaves the metrics as
    // they are.
    if (on && !HasLayout) ReadMetrics();
    HasLayout = on;
}

void TFlashFont::SetLogFont(const TLogFont& logFont) {
    LogFont = logFont;
    Bold = logFont.lfWeight == 700;
    Name = logFont.lfFaceName;
    Italic = logFont.lfItalic != 0;
    SetSize(std::abs(logFont.lfHeight));
    SetCharset(logFont.lfCharSet);
    // The size now lives in Size, so the description kept for opening the face is set to one
    // unrotated em of natural width. A negative height asks for the em height rather than the cell
    // height.
    LogFont.lfHeight = -kEmUnits;
    LogFont.lfWidth = LogFont.lfEscapement = LogFont.lfOrientation = 0;
}

void TFlashFont::SetCharset(uint8_t charset) {
    if (charset == Charset) return;
    switch (charset) {
        case kAnsiCharset:
        case kSymbolCharset:
            LanguageCode = 0;
            EncodingType = kEncodingANSI;
            break;
        case kDefaultCharset:
            LanguageCode = 0;
            EncodingType = kEncodingUnicode;
            break;
        case kShiftJisCharset:
            LanguageCode = 2;
            EncodingType = kEncodingShiftJIS;
            break;
        // For these three the encoding stays what it was before the call.
        case kHangulCharset: LanguageCode = 3; break;
        case kGB2312Charset: LanguageCode = 4; break;
        case kChineseBig5Charset: LanguageCode = 5; break;
        default:
            LanguageCode = 64;
            EncodingType = kEncodingUnicode;
            break;
    }
}

void TFlashFont::AddChars(const std::string& text) {
    // The unsigned type matters where char is signed: byte 0xE9 must stay 233 and not widen to
    // 65513, which would turn the font wide.
    for (unsigned char c : text) AddChar(c);
}

void TFlashFont::AddWideChars(const std::u16string& text) {
    if (text.empty()) return;
    // Set before the characters go in, so that codes below 256 are also taken as Unicode values
    // and not as code-page bytes.
    Wide = true;
    for (char16_t c : text) AddChar(c);
}

// Returns true when a glyph was made. An existing one is only marked used again, which is how a
// glyph loaded from an SWF file comes to be written once a text needs it.
bool TFlashFont::AddChar(uint16_t code) {
    if (code >= 256) Wide = true;
    bool added = true;
    if (glyphs_.empty()) {
        glyphs_.push_back(std::make_unique<TFlashChar>(code, Wide));
    } else {
        // The list is ordered by Unicode value, so a narrow code is converted before the search.
        // With a Windows-1252 code page, byte 128 is looked up as 8364.
        const uint16_t key = Wide ? code : CodePageCharacter(code);
        size_t at = glyphs_.size();
        TFlashChar* found = nullptr;
        if (ordered_) {
            // Below 128 a glyph's code is its Unicode value, and above it
            // both are: comparing either finds the same place.
            const auto place = std::lower_bound(glyphs_.begin(), glyphs_.end(), key,
                                                [](const auto& glyph, uint16_t k) { return glyph->WideCode < k; });
            at = static_cast<size_t>(place - glyphs_.begin());
            if (place != glyphs_.end() && (*place)->WideCode == key) found = place->get();
        } else {
            // The scan may visit every glyph, so its cost is charged before it starts.
            ChargeWork(static_cast<int64_t>(glyphs_.size()));
            for (size_t i = 0; i < glyphs_.size(); ++i) {
                TFlashChar& glyph = *glyphs_[i];
                const uint16_t compared = code >= 128 ? glyph.WideCode : glyph.Code;
                if (compared == key) {
                    found = &glyph;
                    break;
                }
                if (key < compared) {
                    at = i;
                    break;
                }
            }
        }
        if (found) {
            // Counted only when the flag really changes; otherwise each repeated character would
            // make the cached glyph order stale.
            if (!found->Used) ++usedChanges_;
            found->Used = true;
            added = false;
        } else {
            auto glyph = std::make_unique<TFlashChar>(code, Wide);
            // The code's first glyph in the list: in order, the one of the
            // lowest Unicode value.
            if (byCodeChanges_ == listChanges_ && ordered_) {
                // Two glyphs can share a code: byte 128, added while the font was narrow, may have
                // the Unicode value 8364, and code 128, added once it is wide, has the value 128.
                // The second then takes the entry.
                TFlashChar*& first = byCode_[glyph->Code];
                if (!first || glyph->WideCode < first->WideCode) first = glyph.get();
                // Keeps pace with the step of listChanges_ below, so FindGlyph still sees the
                // index as current and need not rebuild it after each added character.
                ++byCodeChanges_;
            }
            glyphs_.insert(glyphs_.begin() + static_cast<std::ptrdiff_t>(at), std::move(glyph));
        }
    }
    if (added) {
        ++listChanges_;
        ChargeWork(static_cast<int64_t>(sizeof(TFlashChar)));
    }
    // Wide codes hold Unicode text, which SWF supports from version 6 on. The movie's version is
    // only ever raised here.
    if (Wide && Owner && Owner->Version < 6) Owner->SetVersion(6);
    return added;
}

// Looks up by Code, not by Unicode value, so a glyph added from byte 128 is found under 128
// whatever character it shows.
TFlashChar* TFlashFont::FindGlyph(uint16_t code) const {
    if (byCodeChanges_ != listChanges_) {
        ChargeWork(static_cast<int64_t>(glyphs_.size()));
        byCode_.clear();
        // emplace keeps the entry already there, so of several glyphs with one code the earliest
        // in the list wins, as in AddChar's own update of the index.
        for (const auto& glyph : glyphs_) byCode_.emplace(glyph->Code, glyph.get());
        byCodeChanges_ = listChanges_;
    }
    const auto found = byCode_.find(code);
    return found == byCode_.end() ? nullptr : found->second;
}

bool TFlashFont::IsWideCodes() const {
    if (Wide) return true;
    if (AsDevice || glyphs_.empty()) return false;
    // CopyFieldsFrom copies each glyph's wide flag but not the font's, so the glyphs have to be
    // asked too.
    return std::any_of(glyphs_.begin(), glyphs_.end(), [](const auto& g) { return g->IsWide; });
}

// An advance of 512 em units at a size of 240 twips gives 512 / 1024 * 240 = 120 twips.
int32_t TFlashFont::ScaleToSize(int32_t value) const {
    return static_cast<int32_t>(RoundHalfEven(double(value) / kEmUnits * Size));
}

// The reverse of SetSize: 240 twips in a pixel movie give 12. The integer division drops any
// remainder.
int32_t TFlashFont::GetSizeInUnits() const { return Owner ? Size / Owner->UnitFactor : Size; }

TLogFont TFlashFont::BuildLogFont() const {
    TLogFont logFont;
    logFont.lfCharSet = Charset;
    logFont.lfFaceName = Name;
    logFont.lfHeight = -kEmUnits;
    logFont.lfWeight = Bold ? 700 : 400;
    logFont.lfItalic = Italic;
    logFont.lfQuality = SmallText ? 3 : 4;
    return logFont;
}

std::string TFlashFont::FaceKey() const {
    // A face name in LogFont takes precedence: Name, Bold and Italic then no longer choose the
    // face. Height and quality are not part of the key, so a change of SmallText alone does not
    // open another face.
    const TLogFont logFont = LogFont.lfFaceName.empty() ? BuildLogFont() : LogFont;
    return logFont.lfFaceName + '\n' + std::to_string(logFont.lfWeight) + '\n' + std::to_string(logFont.lfItalic) +
           '\n' + std::to_string(logFont.lfCharSet);
}

void TFlashFont::UseFace(std::shared_ptr<const TPlatformFont> face) {
    face_ = std::move(face);
    // Ties the given face to the present description; once that changes, Face opens one of its
    // own. It also does so when the face given is null.
    faceKey_ = FaceKey();
}

// The reference is good only while face_ holds the face: a later call, made after the description
// changed, may replace it.
const TPlatformFont& TFlashFont::Face() const {
    const std::string key = FaceKey();
    if (!face_ || key != faceKey_) {
        face_ = TPlatformFont::Open(LogFont.lfFaceName.empty() ? BuildLogFont() : LogFont);
        faceKey_ = key;
    }
    return *face_;
}

void TFlashFont::ReadMetrics() {
    TFontMetrics metrics = Face().GetMetrics();
    Ascent = static_cast<int16_t>(metrics.Ascent);
    Descent = static_cast<int16_t>(metrics.Descent);
    Leading = static_cast<int16_t>(metrics.InternalLeading);
}

TSize TFlashFont::GetTextExtent(const std::u16string& text) const {
    TSize size;
    Face().GetTextExtent(ToUtf32(text), size.cx, size.cy);
    // The text is measured as a whole in em units and scaled once, so this step adds no rounding
    // error per character.
    return TSize{ScaleToSize(size.cx), ScaleToSize(size.cy)};
}

TSize TFlashFont::GetTextExtentA(const std::string& text) const { return GetTextExtent(AnsiToWide(text)); }

void TFlashFont::ReadGlyph(const TPlatformFont& face, TFlashChar& glyph) {
    // Set even when the face returns no outline, so that a blank character is not asked for again
    // on every walk. It still gets its advance.
    glyph.OutlineReady = true;
    TGlyphOutline outline;
    const char32_t shown = glyph.Source != 0 ? glyph.Source : glyph.WideCode;
    if (face.GetGlyphOutline(shown, outline)) GlyphOutlineToEdges(outline, glyph.Edges());
    glyph.Advance = face.GetAdvance(shown);
}

void TFlashFont::CarryChar(uint16_t code, char32_t source) {
    AddChar(code);
    auto from = glyphs_.begin(), to = glyphs_.end();
    if (ordered_) {
        from = std::lower_bound(glyphs_.begin(), glyphs_.end(), code,
                                [](const auto& glyph, uint16_t k) { return glyph->WideCode < k; });
        // In an ordered list at most one glyph can match. lower_bound may stop at a greater value
        // instead, so the loop still compares.
        to = from == glyphs_.end() ? from : from + 1;
    }
    for (auto glyph = from; glyph != to; ++glyph)
        if ((*glyph)->WideCode == code) {
            (*glyph)->Source = source;
            (*glyph)->OutlineReady = false;
            // Without this step LoadGlyphs would take its early return and keep showing the old
            // outline.
            ++sourceChanges_;
        }
}

void TFlashFont::LoadGlyphs() {
    ReadMetrics();
    // Every text placed asks again: the list is walked only when a glyph was
    // added, used or given another source since the last walk, so that a
    // font of many glyphs shown in many texts costs its glyphs once.
    const TLoadedState state{listChanges_, usedChanges_, sourceChanges_};
    if (state == loadedState_) return;
    ChargeWork(static_cast<int64_t>(glyphs_.size()));
    const TPlatformFont* face = nullptr;
    for (auto& glyph : glyphs_) {
        // Glyphs filled from an SWF file are already marked ready, so the installed face never
        // replaces their outlines here.
        if (!glyph->Used || glyph->OutlineReady) continue;
        // Fetched once for the walk, because Face builds and compares its key on each call.
        if (!face) face = &Face();
        ReadGlyph(*face, *glyph);
    }
    // Stored only after the walk, so an exception part way leaves the remaining glyphs to the next
    // call.
    loadedState_ = state;
}

// Static text refers to glyphs by their index in the font, so even a device font must write them
// once such a text uses it.
bool TFlashFont::WritesGlyphs() const { return (!AsDevice || (UsageFlags & kFontUsedByStaticText)) && !glyphs_.empty(); }

std::vector<TFlashChar*> TFlashFont::WrittenGlyphs() const {
    std::vector<TFlashChar*> written;
    if (!WritesGlyphs()) return written;
    ChargeWork(static_cast<int64_t>(glyphs_.size()));
    for (const auto& glyph : glyphs_)
        if (glyph->Used) written.push_back(glyph.get());
    // DefineFont2 lists its codes in ascending order. Wide codes follow the list's Unicode order,
    // but bytes may not: in Windows-1252, byte 128 (8364) stands after byte 233 (233) in the list
    // and must come before it in the tag.
    const bool wideCodes = EncodingType == kEncodingUnicode || IsWideCodes();
    if (!wideCodes)
        std::stable_sort(written.begin(), written.end(),
                         [](const TFlashChar* a, const TFlashChar* b) { return (a->Code & 0xFF) < (b->Code & 0xFF); });
    return written;
}

int32_t TFlashFont::WrittenGlyphIndex(const TFlashChar* glyph) const {
    // A text asks for every glyph in turn: the list is built and sorted
    // once for the font as it stands.
    const TWrittenState state{listChanges_, usedChanges_, AsDevice, Wide, UsageFlags, EncodingType};
    if (!(state == writtenState_)) {
        const std::vector<TFlashChar*> written = WrittenGlyphs();
        writtenIndex_.clear();
        for (size_t i = 0; i < written.size(); ++i) writtenIndex_.emplace(written[i], static_cast<int32_t>(i));
        writtenState_ = state;
    }
    const auto found = writtenIndex_.find(glyph);
    return found == writtenIndex_.end() ? -1 : found->second;
}

std::unique_ptr<TSWFDefineFont2> TFlashFont::MakeTag() { return BuildTag(false); }

std::unique_ptr<TSWFDefineFont2> TFlashFont::BuildTag(bool sharesGlyphs) {
    auto tag = std::make_unique<TSWFDefineFont2>();
    tag->SWFVersion = Owner ? Owner->Version : 6;
    tag->FontId = GetCharacterId();
    // The player lays out edit texts itself, so a font they use gets the layout tables even with
    // HasLayout off.
    const bool layout = HasLayout || (UsageFlags & kFontUsedByEditText);
    tag->FontFlagsHasLayout = layout;
    tag->FontFlagsShiftJIS = EncodingType == kEncodingShiftJIS;
    tag->FontFlagsSmallText = SmallText;
    tag->FontFlagsANSI = EncodingType == kEncodingANSI;
    tag->FontFlagsWideOffsets = false;
    tag->FontFlagsWideCodes = EncodingType == kEncodingUnicode || IsWideCodes();
    tag->FontFlagsItalic = Italic;
    tag->FontFlagsBold = Bold;
    tag->LanguageCode = LanguageCode;
    tag->FontName = Name;
    // Three zeros count as metrics not yet read. A font with neither layout nor glyphs does not
    // open a face for them.
    if ((layout || !glyphs_.empty()) && Ascent == 0 && Descent == 0 && Leading == 0) ReadMetrics();
    if (layout) {
        // Taken before LoadGlyphs runs below, since that call reads the installed face's metrics
        // into these same fields.
        tag->FontAscent = Ascent;
        tag->FontDescent = Descent;
        tag->FontLeading = Leading;
    }
    // A tag without glyphs still carries the name, style and language of a device font.
    if (!WritesGlyphs()) return tag;
    LoadGlyphs();
    std::vector<TFlashChar*> written = WrittenGlyphs();
    for (TFlashChar* glyph : written) {
        // The pointer made in the sharing branch has an empty owner, so it neither keeps the
        // records alive nor deletes them.
        if (sharesGlyphs) {
            // Refers to the glyph's own records, which outlive the tag.
            tag->GlyphShapeTable.emplace_back(std::shared_ptr<void>(), &glyph->Records);
        } else {
            CopyShapeRecords(glyph->Records, tag->AddGlyph());
        }
        // Each pass adds one entry to every table in use, so that one index means the same glyph
        // in all of them.
        tag->CodeTable.push_back(tag->FontFlagsWideCodes ? glyph->WideCode : glyph->Code);
        if (layout) {
            // The glyph's control box, where a layout of empty boxes would
            // tell a player nothing.
            TRect box = glyph->Edges().GetBoundsRect();
            TSWFRect bounds;
            bounds.SetRect(box);
            tag->FontBoundsTable.push_back(bounds);
            // The tag stores a signed 16-bit advance: 40000 is held at 32767 instead of wrapping
            // to a negative width.
            tag->FontAdvanceTable.push_back(static_cast<int16_t>(std::clamp<int32_t>(glyph->Advance, -32768, 32767)));
        }
    }
    if (layout && HasKerning) {
        // Pairs kept with glyphs taken from an SWF file, else those of the
        // installed face between the glyphs written.
        for (TFlashChar* glyph : written)
            if (glyph->Kerning.Adjustment != 0) tag->GetKerningTable().push_back(glyph->Kerning);
        // Glyphs taken from a file get no pairs from the installed face, whose spacing belongs to
        // other outlines.
        if (tag->GetKerningTable().empty() && !fromSWF_) {
            std::u32string characters;
            for (TFlashChar* glyph : written) characters += static_cast<char32_t>(glyph->WideCode);
            for (const TKerningPair& pair : Face().GetKerningPairs(characters)) {
                // The face names pairs by Unicode value, the tag by the codes in its code table:
                // in a narrow Windows-1252 font 8364 goes back to 128. A character that is not
                // written gives 0.
                auto codeOf = [&](char32_t c) -> uint16_t {
                    for (TFlashChar* glyph : written)
                        if (glyph->WideCode == c) return tag->FontFlagsWideCodes ? glyph->WideCode : glyph->Code;
                    return 0;
                };
                tag->GetKerningTable().push_back(
                    TSWFKerningRecord{codeOf(pair.First), codeOf(pair.Second), pair.Adjustment});
            }
        }
    }
    return tag;
}

// A font of tens of thousands of glyphs is written without a second copy of
// their outlines.
void TFlashFont::WriteTag(TBitsEngine& be) { BuildTag(true)->WriteTag(be); }

// ---------------------------------------------------------------- fonts from SWF files

void TFlashFont::LoadFromDefineFont2(const TSWFDefineFont2& tag) {
    SetHasLayout(tag.FontFlagsHasLayout);
    // The later tests win, so a tag with wide codes ends as Unicode whatever its other flags say.
    // With none of the three set, the encoding stays as it was.
    if (tag.FontFlagsShiftJIS) EncodingType = kEncodingShiftJIS;
    SmallText = tag.FontFlagsSmallText;
    if (tag.FontFlagsANSI) EncodingType = kEncodingANSI;
    if (tag.FontFlagsWideCodes) EncodingType = kEncodingUnicode;
    Italic = tag.FontFlagsItalic;
    Bold = tag.FontFlagsBold;
    LanguageCode = tag.LanguageCode;
    fromSWF_ = true;
    // Some producers count a terminator in the name.
    Name = tag.FontName.substr(0, tag.FontName.find('\0'));
    if (tag.FontFlagsHasLayout) {
        // These replace the installed face's metrics, which SetHasLayout may have read above.
        Ascent = tag.FontAscent;
        Descent = tag.FontDescent;
        Leading = tag.FontLeading;
    }
    for (size_t i = 0; i < tag.CodeTable.size() && i < tag.GlyphShapeTable.size(); ++i) {
        AddChar(tag.CodeTable[i]);
        TFlashChar* glyph = FindGlyph(tag.CodeTable[i]);
        // AddChar may have returned a glyph that was there before; one that already has an outline
        // keeps it, also when a code repeats within the tag.
        if (!glyph || glyph->OutlineReady) continue;
        TSWFShapeRecordList copy;
        CopyShapeRecords(*tag.GlyphShapeTable[i], copy);
        for (auto& record : copy) glyph->Records.push_back(std::move(record));
        // AddChar marked the glyph used. It is set back, so that of a large loaded font only the
        // characters asked for later are written.
        if (glyph->Used) ++usedChanges_;
        glyph->Used = false;
        glyph->OutlineReady = true;
        if (tag.FontFlagsHasLayout && i < tag.FontAdvanceTable.size()) glyph->Advance = tag.FontAdvanceTable[i];
        if (HasKerning && i < tag.GetKerningTable().size()) glyph->Kerning.CopyFrom(tag.GetKerningTable()[i]);
    }
}

void TFlashFont::LoadFromSWFFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    LoadFromSWFStream(file);
}

// Accepts a whole SWF file or the bare body of a DefineFont2, told apart by the first three bytes:
// FWS or CWS means a file. The position is put back afterwards, so that either reader starts from
// the beginning.
void TFlashFont::LoadFromSWFStream(TStream& stream) {
    const int64_t start = stream.GetPosition();
    char lead[3] = {};
    const int64_t got = stream.Read(lead, 3);
    stream.SetPosition(start);
    const bool swf = got == 3 && (lead[0] == 'F' || lead[0] == 'C') && lead[1] == 'W' && lead[2] == 'S';
    if (!swf) {
        TSWFDefineFont2 tag;
        tag.SWFVersion = Owner ? Owner->Version : 6;
        TBoundedStream view(stream, start, stream.GetSize() - start);
        TBitsEngine be(view);
        // A bare body has no tag header to give its length, so everything up to the end of the
        // stream counts as the body.
        tag.BodySize = static_cast<int32_t>(view.GetSize());
        tag.ReadBody(be);
        LoadFromDefineFont2(tag);
        return;
    }
    TSWFStreamReader reader;
    reader.LoadFromStream(stream);
    reader.ParseTags(true, false);
    for (const auto& info : reader.Tags) {
        auto* tag = dynamic_cast<const TSWFDefineFont2*>(info->Object);
        // Tag 48 is DefineFont2; an object of a derived class with another code is passed over.
        if (!tag || tag->TagCode != 48) continue;
        const std::string name = tag->FontName.substr(0, tag->FontName.find('\0'));
        // A font without a name takes the first DefineFont2 of the file; a named one needs the
        // same name and style. Without a match the font stays unchanged and no error is raised.
        if (Name.empty() || (name == Name && tag->FontFlagsItalic == Italic && tag->FontFlagsBold == Bold)) {
            LoadFromDefineFont2(*tag);
            return;
        }
    }
}

// ---------------------------------------------------------------- copies and XML

void TFlashFont::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto* other = &CopySourceAs<TFlashFont>(source, "a font");
    TFlashIDObject::CopyFieldsFrom(source);
    Name = other->Name;
    Size = other->Size;
    Bold = other->Bold;
    Italic = other->Italic;
    AsDevice = other->AsDevice;
    SmallText = other->SmallText;
    EncodingType = other->EncodingType;
    LanguageCode = other->LanguageCode;
    SetCharset(other->Charset);
    SetHasLayout(other->HasLayout);
    HasKerning = other->HasKerning;
    // Copied after SetHasLayout, which may have filled these fields from the installed face.
    Ascent = other->Ascent;
    Descent = other->Descent;
    Leading = other->Leading;
    UsageFlags = other->UsageFlags;
    glyphs_.clear();
    for (const auto& glyph : other->glyphs_) {
        // The constructor works out WideCode from the source font's width, as CopyFrom does not
        // set it.
        glyphs_.push_back(std::make_unique<TFlashChar>(glyph->Code, other->Wide));
        glyphs_.back()->CopyFrom(*glyph);
    }
    // Makes the cached look-ups stale; they would otherwise keep pointers to glyphs that clear has
    // just destroyed.
    ++listChanges_;
    // Glyphs made at another width may stand in another order of their
    // Unicode values.
    ordered_ = std::adjacent_find(glyphs_.begin(), glyphs_.end(), [](const auto& a, const auto& b) {
                   return a->WideCode >= b->WideCode;
               }) == glyphs_.end();
}

void TFlashFont::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    TFlashIDObject::LoadFromXml(node, settings);
    // Here the node describes the tag itself, and the attributes read further down are not
    // consulted.
    if (node.AttrBoolDef("SWFFormat", false)) {
        TSWFDefineFont2 tag;
        tag.SWFVersion = Owner ? Owner->Version : 6;
        tag.LoadFromXml(node, settings);
        LoadFromDefineFont2(tag);
        return;
    }
    AsDevice = node.AttrBoolDef("Device", true);
    Name = node.AttrStrDef("Name", "Arial");
    SetSize(static_cast<int32_t>(node.AttrIntDef("Size", 12)));
    Bold = node.AttrBoolDef("Bold", false);
    Italic = node.AttrBoolDef("Italic", false);
    LanguageCode = static_cast<uint8_t>(node.AttrIntDef("LanguageCode", 1));
    // Compared without regard to case; any other text, or no attribute, means Unicode.
    const std::string encoding = node.AttrStrDef("EncodingType", "Unicode");
    if (AnsiSameText(encoding, "ANSI")) EncodingType = kEncodingANSI;
    else if (AnsiSameText(encoding, "ShiftJIS")) EncodingType = kEncodingShiftJIS;
    else EncodingType = kEncodingUnicode;
    // Comes last because the file is searched by the name and style set above; the tag found then
    // replaces the style, language and, where its flags say so, the encoding.
    if (node.HasAttribute("File")) LoadFromSWFFile(settings.GetFullFileName(kDataKindFont, node.AttrStr("File")));
}

// Sizes are compared in whole movie units: 250 twips in a pixel movie match a size of 12.
TFlashFont* FindFont(const TFlashObjectList<TFlashFont>& fonts, const TFontDescription& font, bool compareSize) {
    for (TFlashFont* item : fonts)
        if (item->Name == font.Name && item->Bold == font.Bold && item->Italic == font.Italic &&
            (!compareSize || item->GetSizeInUnits() == font.Size))
            return item;
    return nullptr;
}
