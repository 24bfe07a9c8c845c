/*
 * Wraps the platform's rich edit window: character and paragraph attributes, line lists, RTF and
 * text streaming, undo, and marking of web and mail addresses. The attribute and line objects keep
 * a reference to the control and hold next to no text state of their own; each getter asks the
 * window by message and each setter sends back a structure whose mask names the fields to change.
 * The byte-string list converts through the control's code page and hands its work to the wide
 * list, while loading and saving run the other way, through StreamIn and StreamOut and a
 * converter. Settings are kept in fields so that CreateWnd can send them again, and DestroyWnd
 * keeps the content for the next window. Address scanning runs from Changed or StreamIn and
 * formats words through the selection, so it saves and restores selection, scroll position and
 * handlers.
 */
#include "controls/ui/richedit2.h"

#include <algorithm>
#include <cmath>

#include "controls/ucsystem.h"
#include "platform/codepage.h"

// ---------------------------------------------------------------- TTextAttributes98

void TTextAttributes98::InitCharFormat(CHARFORMAT2W& format) {
    // Clearing everything first matters: fields that a caller does not fill go out as zero, and
    // SetName relies on it for the end of its string.
    format = CHARFORMAT2W{};
    format.cbSize = sizeof(CHARFORMAT2W);
}

// Without a window the caller gets a cleared structure, so the getters built on Read report zeros.
// With one, the window also answers in dwMask which attributes are the same over the whole range
// asked about; that mask is kept for ConsistentAttributes.
void TTextAttributes98::GetCharFormat(CHARFORMAT2W& format) const {
    InitCharFormat(format);
    if (!richEdit_.HandleAllocated()) return;
    richEdit_.SendToWindow(EM_GETCHARFORMAT, kind_ == atSelected ? SCF_SELECTION : SCF_DEFAULT,
                           reinterpret_cast<intptr_t>(&format));
    lastMask_ = format.dwMask;
}

// The change is dropped when there is no window; nothing is stored here for a later one.
void TTextAttributes98::SetCharFormat(CHARFORMAT2W& format) {
    if (!richEdit_.HandleAllocated()) return;
    uintptr_t target = SCF_DEFAULT;
    if (kind_ == atSelected) {
        // SCF_USEUIRULES lets the window apply the change as if the user had made it from a
        // toolbar. SCF_WORD, added when nothing is selected, formats the word at the caret rather
        // than just the insertion point.
        target = SCF_SELECTION | SCF_USEUIRULES;
        if (richEdit_.WordFormatting && richEdit_.GetSelLength() == 0) target |= SCF_WORD;
    }
    richEdit_.SendToWindow(EM_SETCHARFORMAT, static_cast<intptr_t>(target), reinterpret_cast<intptr_t>(&format));
}

// Reads afresh so that the mask belongs to the present selection and not to an earlier read.
// Without a window the last mask stays.
uint32_t TTextAttributes98::ConsistentAttributes() const {
    Read();
    return lastMask_;
}

CHARFORMAT2W TTextAttributes98::Read() const {
    CHARFORMAT2W format;
    GetCharFormat(format);
    return format;
}

// The common path of the setters: the window changes just the attributes named in the mask, so the
// fill function must set the fields belonging to these bits and may ignore the rest.
void TTextAttributes98::Write(uint32_t mask, const std::function<void(CHARFORMAT2W&)>& fill) {
    CHARFORMAT2W format;
    InitCharFormat(format);
    format.dwMask = mask;
    fill(format);
    SetCharFormat(format);
}

bool TTextAttributes98::GetEffect(uint32_t effect) const { return (Read().dwEffects & effect) != 0; }

void TTextAttributes98::SetEffect(uint32_t effect, bool on) {
    // Effect bits and their mask bits have the same values, so one number serves as both: the bit
    // in the mask with a zero in dwEffects switches the effect off.
    Write(effect, [&](CHARFORMAT2W& f) { f.dwEffects = on ? effect : 0; });
}

TColor TTextAttributes98::GetColor() const {
    if (!richEdit_.HandleAllocated()) return 0;
    const CHARFORMAT2W f = Read();
    // With the automatic colour in force crTextColor has no meaning, so the effect bit is looked
    // at first and reported as clWindowText98. SetColor turns that value back into the automatic
    // colour.
    return (f.dwEffects & CFE_AUTOCOLOR) ? clWindowText98 : static_cast<TColor>(f.crTextColor);
}

void TTextAttributes98::SetColor(TColor color) {
    Write(CFM_COLOR, [&](CHARFORMAT2W& f) {
        // CFE_AUTOCOLOR has the same bit as CFM_COLOR, so the mask covers both cases: with the
        // effect the window takes its automatic colour, without it the given RGB value.
        if (color == clWindowText98) f.dwEffects = CFE_AUTOCOLOR;
        else f.crTextColor = static_cast<uint32_t>(ColorToRGB(color));
    });
}

std::string TTextAttributes98::GetName() const {
    const CHARFORMAT2W f = Read();
    return WideToAnsi(std::u16string(f.szFaceName));
}

void TTextAttributes98::SetName(const std::string& name) {
    Write(CFM_FACE, [&](CHARFORMAT2W& f) {
        // The face name field has room for 32 characters. Cutting at 31 leaves the last one at the
        // zero that InitCharFormat put there, which ends the string.
        const std::u16string wide = AnsiToWide(name).substr(0, 31);
        std::copy(wide.begin(), wide.end(), f.szFaceName);
    });
}

// The window measures in twips, 20 to the point: 12 points are 240. The division drops half
// points, so a height of 210 (10.5 points) reads as 10, and writing that back sends 200.
int TTextAttributes98::GetSize() const { return Read().yHeight / 20; }
void TTextAttributes98::SetSize(int points) {
    Write(CFM_SIZE, [&](CHARFORMAT2W& f) { f.yHeight = points * 20; });
}

TFontPitch TTextAttributes98::GetPitch() const {
    // The low two bits hold the pitch and the higher ones the font family, which is masked away.
    switch (Read().bPitchAndFamily & 3) {
        case 1: return fpFixed;
        case 2: return fpVariable;
        default: return fpDefault;
    }
}

// The window keeps the pitch with the face (one mask bit carries both), so
// a pitch alone is not sent: the face stays as it is.
void TTextAttributes98::SetPitch(TFontPitch pitch) {
    Write(0, [&](CHARFORMAT2W& f) { f.bPitchAndFamily = pitch == fpVariable ? 2 : pitch == fpFixed ? 1 : 0; });
}

int TTextAttributes98::GetWeight() const { return Read().wWeight; }
void TTextAttributes98::SetWeight(int weight) {
    Write(CFM_WEIGHT, [&](CHARFORMAT2W& f) { f.wWeight = static_cast<uint16_t>(weight); });
}

TColor TTextAttributes98::GetBackColor() const {
    const CHARFORMAT2W f = Read();
    // The automatic background is reported as clNone98, the value SetBackColor takes to bring it
    // back. Without a window the cleared structure's colour is returned instead.
    return (f.dwEffects & CFE_AUTOBACKCOLOR) && richEdit_.HandleAllocated() ? clNone98 : static_cast<TColor>(f.crBackColor);
}

void TTextAttributes98::SetBackColor(TColor color) {
    Write(CFM_BACKCOLOR, [&](CHARFORMAT2W& f) {
        if (color == clNone98) f.dwEffects = CFE_AUTOBACKCOLOR;
        else f.crBackColor = static_cast<uint32_t>(ColorToRGB(color));
    });
}

// The low word of a locale identifier is the language; the sort order above it is cut off.
TLanguage TTextAttributes98::GetLanguage() const { return static_cast<TLanguage>(Read().lcid & 0xFFFF); }
void TTextAttributes98::SetLanguage(TLanguage language) {
    Write(CFM_LCID, [&](CHARFORMAT2W& f) { f.lcid = language; });
}

int TTextAttributes98::GetSubSuperscript() const {
    // Subscript and superscript exclude each other, so they are folded into one number: 0 for
    // neither, 1 for subscript, 2 for superscript.
    const uint32_t effects = Read().dwEffects;
    return (effects & CFE_SUBSCRIPT) ? 1 : (effects & CFE_SUPERSCRIPT) ? 2 : 0;
}
void TTextAttributes98::SetSubSuperscript(int value) {
    // CFM_SUBSCRIPT covers both effect bits, so setting one clears the other, and any value
    // besides 1 and 2 clears both.
    Write(CFM_SUBSCRIPT, [&](CHARFORMAT2W& f) { f.dwEffects = value == 1 ? CFE_SUBSCRIPT : value == 2 ? CFE_SUPERSCRIPT : 0; });
}

double TTextAttributes98::GetOffset() const { return Read().yOffset / 20.0; }
void TTextAttributes98::SetOffset(double points) {
    // Rounds to the nearest twip instead of cutting: 1.5 points become 30, and 0.33 points (6.6)
    // become 7. Negative offsets lower the text below the base line.
    Write(CFM_OFFSET, [&](CHARFORMAT2W& f) { f.yOffset = static_cast<int32_t>(std::lround(points * 20)); });
}
double TTextAttributes98::GetSpacing() const { return Read().sSpacing / 20.0; }
void TTextAttributes98::SetSpacing(double points) {
    Write(CFM_SPACING, [&](CHARFORMAT2W& f) { f.sSpacing = static_cast<int16_t>(std::lround(points * 20)); });
}
double TTextAttributes98::GetKerning() const { return Read().wKerning / 20.0; }
void TTextAttributes98::SetKerning(double points) {
    Write(CFM_KERNING, [&](CHARFORMAT2W& f) { f.wKerning = static_cast<uint16_t>(std::lround(points * 20)); });
}

int TTextAttributes98::GetUnderlineType() const {
    const CHARFORMAT2W f = Read();
    // The type byte counts only while the underline effect is on, so it is reported as 0
    // otherwise.
    return (f.dwEffects & CFE_UNDERLINE) ? f.bUnderlineType : 0;
}
void TTextAttributes98::SetUnderlineType(int type) {
    Write(CFM_UNDERLINETYPE, [&](CHARFORMAT2W& f) { f.bUnderlineType = static_cast<uint8_t>(type); });
}

int TTextAttributes98::GetAnimation() const { return Read().bAnimation; }
void TTextAttributes98::SetAnimation(int animation) {
    Write(CFM_ANIMATION, [&](CHARFORMAT2W& f) { f.bAnimation = static_cast<uint8_t>(animation); });
}

int16_t TTextAttributes98::GetCharStyle() const { return Read().sStyle; }
void TTextAttributes98::SetCharStyle(int16_t style) {
    Write(CFM_STYLE, [&](CHARFORMAT2W& f) { f.sStyle = style; });
}

// The set's members have the values of the effect bits for bold, italic, underline and strikeout,
// the low four of dwEffects, so masking is the whole conversion. A change to the numbering of the
// set would break it.
TStyleSet98 TTextAttributes98::GetStyle() const { return static_cast<TStyleSet98>(Read().dwEffects & 0xF); }

void TTextAttributes98::SetStyle(TStyleSet98 style) {
    // Underline goes through its type rather than its effect bit. The mask names all four styles,
    // so those missing from the set are switched off.
    Write(CFM_BOLD | CFM_ITALIC | CFM_STRIKEOUT | CFM_UNDERLINETYPE, [&](CHARFORMAT2W& f) {
        f.dwEffects = style & (fsBold | fsItalic | fsStrikeOut);
        f.bUnderlineType = (style & fsUnderline) ? CFU_UNDERLINE : CFU_UNDERLINENONE;
    });
}

// Copies attribute by attribute, each with a read from the source's window and a write to this
// one, so a source with mixed formatting passes on what the window reports for its selection. If
// source and target are selections of the same control, both see the same range.
void TTextAttributes98::Assign(const TTextAttributes98& source) {
    SetColor(source.GetColor());
    SetName(source.GetName());
    SetSize(source.GetSize());
    SetPitch(source.GetPitch());
    SetWeight(source.GetWeight());
    SetBackColor(source.GetBackColor());
    SetLanguage(source.GetLanguage());
    SetSubSuperscript(source.GetSubSuperscript());
    SetOffset(source.GetOffset());
    SetSpacing(source.GetSpacing());
    SetKerning(source.GetKerning());
    SetUnderlineType(source.GetUnderlineType());
    SetBold(source.GetBold());
    SetItalic(source.GetItalic());
    SetStrikeOut(source.GetStrikeOut());
    SetAnimation(source.GetAnimation());
    SetSmallCaps(source.GetSmallCaps());
    SetAllCaps(source.GetAllCaps());
    SetHidden(source.GetHidden());
    SetOutline(source.GetOutline());
    SetShadow(source.GetShadow());
    SetEmboss(source.GetEmboss());
    SetImprint(source.GetImprint());
    SetLink(source.GetLink());
    SetCharStyle(source.GetCharStyle());
}

// Carries over what a canvas font can express; weight, spacing, offset and the other effects of
// the target stay as they were. FontChanged uses this to make the control's font the default
// format.
void TTextAttributes98::Assign(const TCanvasFont& font) {
    SetColor(static_cast<TColor>(font.Color));
    SetName(font.Name);
    SetSize(font.Size());
    SetPitch(fpDefault);
    SetBold(font.Bold);
    SetItalic(font.Italic);
    SetStrikeOut(font.StrikeOut);
    SetUnderlineType(font.Underline ? CFU_UNDERLINE : CFU_UNDERLINENONE);
}

void TTextAttributes98::AssignTo(TCanvasFont& font) const {
    const TColor color = GetColor();
    // A canvas font holds a plain RGB value, so the marker for the automatic colour is exchanged
    // before ColorToRGB resolves it.
    font.Color = static_cast<uint32_t>(ColorToRGB(color == clWindowText98 ? static_cast<TColor>(0x80000008) : color));
    font.Name = GetName();
    font.Bold = GetBold();
    if (GetItalic()) font.Italic = true;
    if (GetUnderlineType() != 0) font.Underline = true;
    font.SetSize(GetSize());
}

// ---------------------------------------------------------------- TParaAttributes98

PARAFORMAT2 TParaAttributes98::GetParaFormat() const {
    // Without a window the default structure is returned, and the getters derive their answers
    // from that.
    PARAFORMAT2 format;
    if (richEdit_.HandleAllocated()) richEdit_.SendToWindow(EM_GETPARAFORMAT, 0, reinterpret_cast<intptr_t>(&format));
    return format;
}

void TParaAttributes98::SetParaFormat(PARAFORMAT2& format) {
    if (richEdit_.HandleAllocated()) richEdit_.SendToWindow(EM_SETPARAFORMAT, 0, reinterpret_cast<intptr_t>(&format));
}

namespace {
// Starts a write with just the mask set. The window leaves the paragraph attributes outside the
// mask alone, so the other fields need no values.
PARAFORMAT2 ParaWrite(uint32_t mask) {
    PARAFORMAT2 format;
    format.dwMask = mask;
    return format;
}
}  // namespace

TAlignment98 TParaAttributes98::GetAlignment() const {
    const uint16_t alignment = GetParaFormat().wAlignment;
    // The window counts alignments from 1 and the enumeration from 0: PFA_LEFT (1) becomes 0 and
    // PFA_JUSTIFY (4) becomes 3. Values outside that range fall back to left.
    return alignment >= PFA_LEFT && alignment <= PFA_JUSTIFY ? static_cast<TAlignment98>(alignment - 1) : taLeftJustify;
}
void TParaAttributes98::SetAlignment(TAlignment98 alignment) {
    PARAFORMAT2 format = ParaWrite(PFM_ALIGNMENT);
    format.wAlignment = static_cast<uint16_t>(alignment + 1);
    SetParaFormat(format);
}
// Indents and tabs are held in twips like font sizes: 36 points are sent as 720, and a stored 730
// reads back as 36.
int TParaAttributes98::GetFirstIndent() const { return GetParaFormat().dxStartIndent / 20; }
void TParaAttributes98::SetFirstIndent(int points) {
    PARAFORMAT2 format = ParaWrite(PFM_STARTINDENT);
    format.dxStartIndent = points * 20;
    SetParaFormat(format);
}
int TParaAttributes98::GetLeftIndent() const { return GetParaFormat().dxOffset / 20; }
void TParaAttributes98::SetLeftIndent(int points) {
    PARAFORMAT2 format = ParaWrite(PFM_OFFSET);
    format.dxOffset = points * 20;
    SetParaFormat(format);
}
int TParaAttributes98::GetRightIndent() const { return GetParaFormat().dxRightIndent / 20; }
void TParaAttributes98::SetRightIndent(int points) {
    PARAFORMAT2 format = ParaWrite(PFM_RIGHTINDENT);
    format.dxRightIndent = points * 20;
    SetParaFormat(format);
}
TNumberingStyle TParaAttributes98::GetNumbering() const {
    return GetParaFormat().wNumbering == PFN_BULLET ? nsBullet : nsNone;
}
void TParaAttributes98::SetNumbering(TNumberingStyle numbering) {
    PARAFORMAT2 format = ParaWrite(PFM_NUMBERING);
    format.wNumbering = numbering == nsBullet ? PFN_BULLET : 0;
    SetParaFormat(format);
}
int TParaAttributes98::GetTab(int index) const {
    const PARAFORMAT2 format = GetParaFormat();
    // An index outside the fixed tab array gives 0. One inside it but past the tab count gives
    // whatever the window left in that slot, so callers go by GetTabCount.
    return index >= 0 && index < MAX_TAB_STOPS ? format.rgxTabs[index] / 20 : 0;
}
void TParaAttributes98::SetTab(int index, int points) {
    if (index < 0 || index >= MAX_TAB_STOPS) return;
    // The one mask bit covers the count and the whole array, so the present tabs are read first
    // and sent back with the change; starting from an empty structure would wipe the others.
    PARAFORMAT2 format = GetParaFormat();
    format.dwMask = PFM_TABSTOPS;
    // Setting a tab past the end raises the count to include it: index 3 with one tab makes four,
    // the slots between going out as they were read.
    if (format.cTabCount <= index) format.cTabCount = static_cast<int16_t>(index + 1);
    format.rgxTabs[index] = points * 20;
    SetParaFormat(format);
}
int TParaAttributes98::GetTabCount() const { return GetParaFormat().cTabCount; }
void TParaAttributes98::SetTabCount(int count) {
    PARAFORMAT2 format = GetParaFormat();
    format.dwMask = PFM_TABSTOPS;
    // The count is held between 0 and the array's size, as the window takes that many entries.
    // Lowering it drops the tabs at the end.
    format.cTabCount = static_cast<int16_t>(std::clamp(count, 0, MAX_TAB_STOPS));
    SetParaFormat(format);
}
void TParaAttributes98::Assign(const TParaAttributes98& source) {
    SetAlignment(source.GetAlignment());
    SetFirstIndent(source.GetFirstIndent());
    SetLeftIndent(source.GetLeftIndent());
    SetRightIndent(source.GetRightIndent());
    SetNumbering(source.GetNumbering());
    // The tabs go over in one piece: the structure read from the source is sent on with the mask
    // narrowed to the tab stops, so its other fields have no effect.
    PARAFORMAT2 tabs = source.GetParaFormat();
    tabs.dwMask = PFM_TABSTOPS;
    SetParaFormat(tabs);
}

// ---------------------------------------------------------------- conversions

namespace {

std::map<std::string, TConversionMaker>& Conversions() {
    // Built at the first call, so a RegisterConversionFormat during static initialisation finds
    // the map ready whatever the order of the source files.
    static std::map<std::string, TConversionMaker> conversions = {
        {"rtf", [] { return std::make_unique<TConversion>(); }},
        {"txt", [] { return std::make_unique<TConversion>(); }},
    };
    return conversions;
}

// Picks the converter by the part after the last dot, in lower case: "NOTES.TXT" looks up "txt".
// An unknown or missing extension gets the plain TConversion, so the result is not empty unless a
// registered maker returns nothing.
std::unique_ptr<TConversion> ConversionOf(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of('/');
    std::string extension;
    // A dot before the last slash belongs to a directory: in "a.b/readme" the dot is at 1 and the
    // slash at 3, so there is no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) extension = fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = Conversions().find(extension);
    return found != Conversions().end() ? found->second() : std::make_unique<TConversion>();
}

// What the stream callback works with.
struct TStreamCookie {
    // Plain pointers suffice: the cookie lives on the stack of StreamIn or StreamOut, and the
    // window makes its callbacks before the streaming message returns.
    TCustomRichEdit98* RichEdit;
    TStream* Stream;
    TConversion* Converter;
    bool Loading;
};

// The window calls this for each chunk until the data ends or it returns a nonzero value, which
// then shows up in dwError for StreamIn and StreamOut to examine. When loading, zero bytes in
// *done mark the end of the data.
uint32_t StreamCallback(uintptr_t cookie, uint8_t* buffer, int32_t count, int32_t* done) {
    auto* c = reinterpret_cast<TStreamCookie*>(cookie);
    try {
        if (c->Loading) {
            // Progress is reported before a chunk is read but after one is written, so in both
            // directions the position covers the chunks already finished.
            if (c->RichEdit->OnLoadProgress)
                c->RichEdit->OnLoadProgress(c->RichEdit, c->Stream->GetPosition(), c->Stream->GetSize());
            *done = c->Converter->ConvertReadStream(*c->Stream, buffer, count);
        } else {
            *done = c->Converter->ConvertWriteStream(*c->Stream, buffer, count);
            if (c->RichEdit->OnSaveProgress)
                c->RichEdit->OnSaveProgress(c->RichEdit, c->Stream->GetPosition(), c->Stream->GetSize());
        }
        return 0;
    } catch (...) {  // an exception may not cross the window: the chunk fails
        *done = 0;
        return 1;
    }
}

// ScanURLs uses this one set both to widen its range to whole words and to split the range into
// words. The two must agree, or a word at the edge would be judged by a fragment.
bool IsURLCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'/' || c == u':' || c == u'@' || c == u'\\';
}

}  // namespace

// Replaces an earlier maker for the same extension. ConversionOf looks up lower-case text without
// the dot, so the key has to be given in that form.
void RegisterConversionFormat(const std::string& extension, TConversionMaker maker) {
    Conversions()[extension] = std::move(maker);
}

// ---------------------------------------------------------------- TWideRichEditStrings98

WideString TWideRichEditStrings98::Get(int index) const {
    std::vector<char16_t> buffer(4096 + 1, 0);
    // EM_GETLINE has no parameter for the buffer size; it reads it from the first character of the
    // buffer. A line longer than 4096 characters is cut there. The extra element keeps a zero
    // behind a full line.
    buffer[0] = 4096;
    const intptr_t count = richEdit_.SendToWindow(EM_GETLINE, index, reinterpret_cast<intptr_t>(buffer.data()));
    WideString line(buffer.data(), static_cast<size_t>(std::clamp<intptr_t>(count, 0, 4096)));
    // The window may hand over the paragraph mark with the line; the list's strings go without it.
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    return line;
}

int TWideRichEditStrings98::GetCount() const {
    const int count = static_cast<int>(richEdit_.SendToWindow(EM_GETLINECOUNT));
    const intptr_t lastStart = richEdit_.SendToWindow(EM_LINEINDEX, count - 1);
    // The window counts an empty line after a final paragraph mark, and an empty text as one line.
    // That last empty line is left out, so "a\r" counts 1 and an empty control 0.
    return richEdit_.SendToWindow(EM_LINELENGTH, lastStart) == 0 ? count - 1 : count;
}

void TWideRichEditStrings98::Put(int index, const WideString& text) {
    // Replaces the characters of the line but not its paragraph mark, so the line count stays
    // unless the text has breaks of its own. The selection is moved there and stays behind the new
    // text. EM_LINEINDEX takes -1 for the caret's line, hence the check of the index as well.
    const intptr_t start = richEdit_.SendToWindow(EM_LINEINDEX, index);
    if (index < 0 || start == -1) return;
    const CHARRANGE range{static_cast<int32_t>(start),
                          static_cast<int32_t>(start + richEdit_.SendToWindow(EM_LINELENGTH, start))};
    richEdit_.SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&range));
    const WideString value = text + u'\0';
    richEdit_.SendToWindow(EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(value.c_str()));
}

// Inserts before an existing line or appends behind the last one; an index further out is ignored.
// The two cases place the paragraph mark on different sides of the text.
void TWideRichEditStrings98::Insert(int index, const WideString& text) {
    if (index < 0) return;
    intptr_t start = richEdit_.SendToWindow(EM_LINEINDEX, index);
    WideString inserted;
    if (start >= 0) {
        // The line exists, so the new text brings its mark and pushes the old line down. This also
        // covers an append at GetCount when the text ends with a mark, since the uncounted empty
        // line has a start.
        inserted = text + u'\r';
    } else {
        // There is no such line, so the text goes behind the one before it: with "ab" as the sole
        // line, index 1 gives start 0, length 2, and "\r" plus the text is inserted at 2.
        start = richEdit_.SendToWindow(EM_LINEINDEX, index - 1);
        if (start < 0) return;
        const intptr_t length = richEdit_.SendToWindow(EM_LINELENGTH, start);
        if (length == 0) return;
        start += length;
        inserted = u'\r' + text;
    }
    const CHARRANGE range{static_cast<int32_t>(start), static_cast<int32_t>(start)};
    richEdit_.SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&range));
    const WideString value = inserted + u'\0';
    richEdit_.SendToWindow(EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(value.c_str()));
    CHARRANGE after;
    richEdit_.SendToWindow(EM_EXGETSEL, 0, reinterpret_cast<intptr_t>(&after));
    // The caret has to stand right behind the inserted characters. Anywhere else means that the
    // window did not take them one for one, for instance because its text limit was reached.
    if (after.cpMin != start + static_cast<intptr_t>(inserted.size()))
        throw EOutOfResources("RichEdit line insertion error");
}

void TWideRichEditStrings98::Delete(int index) {
    if (index < 0) return;
    const intptr_t start = richEdit_.SendToWindow(EM_LINEINDEX, index);
    if (start == -1) return;
    // Selecting up to the start of the next line takes the paragraph mark along. The last line has
    // no next one, so just its characters go, leaving an empty last line that GetCount does not
    // count.
    intptr_t end = richEdit_.SendToWindow(EM_LINEINDEX, index + 1);
    if (end == -1) end = start + richEdit_.SendToWindow(EM_LINELENGTH, start);
    const CHARRANGE range{static_cast<int32_t>(start), static_cast<int32_t>(end)};
    richEdit_.SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&range));
    const char16_t empty[1] = {0};
    richEdit_.SendToWindow(EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(empty));
}

void TWideRichEditStrings98::SetTextStr(const WideString& text) {
    // Change notifications are held back while the base class rebuilds the text, as each step
    // would send one. The old mask must come back on failure too, or the control would no longer
    // hear of edits.
    const intptr_t mask = richEdit_.SendToWindow(EM_GETEVENTMASK);
    richEdit_.SendToWindow(EM_SETEVENTMASK, 0, mask & ~static_cast<intptr_t>(ENM_CHANGE));
    try {
        WStrList::TWideStrings::SetTextStr(text);
    } catch (...) {
        richEdit_.SendToWindow(EM_SETEVENTMASK, 0, mask);
        throw;
    }
    richEdit_.SendToWindow(EM_SETEVENTMASK, 0, mask);
}

void TWideRichEditStrings98::SetUpdateState(bool updating) {
    // Redrawing is off during an update and comes back at its end, where one CM_TEXTCHANGED stands
    // for all the changes.
    richEdit_.SendToWindow(WM_SETREDRAW, updating ? 0 : 1);
    // The control hears of the new text as the ANSI list's users do.
    if (!updating) richEdit_.Perform(CM_TEXTCHANGED);
}

void TWideRichEditStrings98::SetLocale(TLanguage locale) {
    WStrList::TWideStrings::SetLocale(locale);
    richEdit_.SetLanguage(locale);
}

void TWideRichEditStrings98::AddStrings(const WStrList::TWideStrings& strings) {
    // The added lines raise no OnChange or OnSelectionChange calls; Detached puts the handlers
    // back afterwards.
    richEdit_.Detached([&] { WStrList::TWideStrings::AddStrings(strings); });
}

void TWideRichEditStrings98::Clear() { richEdit_.Clear(); }
void TWideRichEditStrings98::LoadFromFile(const std::string& fileName) { richEdit_.Lines().LoadFromFile(fileName); }
void TWideRichEditStrings98::LoadFromStream(TStream& stream) { richEdit_.Lines().LoadFromStream(stream); }
void TWideRichEditStrings98::SaveToFile(const std::string& fileName) const { richEdit_.Lines().SaveToFile(fileName); }
void TWideRichEditStrings98::SaveToStream(TStream& stream) const { richEdit_.Lines().SaveToStream(stream); }

// ---------------------------------------------------------------- TRichEditStrings98

std::string TRichEditStrings98::Get(int index) const {
    // Strings cross between bytes and UTF-16 with the control's code page, which follows
    // SetLanguage. Characters that the page lacks do not survive the way through this list.
    return WideStringToStringCP(richEdit_.WideLines().Get(index), richEdit_.CodePage());
}
int TRichEditStrings98::GetCount() const { return richEdit_.WideLines().GetCount(); }
void TRichEditStrings98::Put(int index, const std::string& text) {
    richEdit_.WideLines().Put(index, StringToWideStringCP(text, richEdit_.CodePage()));
}
void TRichEditStrings98::Insert(int index, const std::string& text) {
    richEdit_.WideLines().Insert(index, StringToWideStringCP(text, richEdit_.CodePage()));
}
int TRichEditStrings98::Add(const std::string& text) {
    // The count must be taken before inserting, as it is both the place of the new line and the
    // index returned.
    const int index = GetCount();
    Insert(index, text);
    return index;
}
void TRichEditStrings98::Delete(int index) { richEdit_.WideLines().Delete(index); }
void TRichEditStrings98::Clear() { richEdit_.Clear(); }

void TRichEditStrings98::SetTextStr(const std::string& text) {
    richEdit_.WideLines().SetTextStr(StringToWideStringCP(text, richEdit_.CodePage()));
}

std::string TRichEditStrings98::GetTextStr() const {
    std::string text;
    // A line break follows every line, the last included, so lines "a" and "b" give "a\r\nb\r\n"
    // whether or not the window's text ends with a break.
    for (int i = 0; i < GetCount(); ++i) text += Get(i) + "\r\n";
    return text;
}

void TRichEditStrings98::BeginUpdate() {
    // Calls nest: the first stops the redrawing and the matching last EndUpdate starts it again.
    // An EndUpdate without a BeginUpdate does nothing.
    if (updating_++ == 0) richEdit_.SendToWindow(WM_SETREDRAW, 0);
}

void TRichEditStrings98::EndUpdate() {
    if (updating_ == 0 || --updating_ > 0) return;
    richEdit_.SendToWindow(WM_SETREDRAW, 1);
    richEdit_.Perform(CM_TEXTCHANGED);
}

void TRichEditStrings98::LoadFromStream(TStream& stream) {
    std::unique_ptr<TConversion> temporary;
    TConversion* converter = converter_.get();
    // The converter chosen by an earlier file call is used if there is one; otherwise a plain one
    // lives for this call, owned by the local pointer.
    if (!converter) converter = (temporary = std::make_unique<TConversion>()).get();
    richEdit_.StreamIn(stream, *converter);
}

void TRichEditStrings98::SaveToStream(TStream& stream) {
    std::unique_ptr<TConversion> temporary;
    TConversion* converter = converter_.get();
    if (!converter) converter = (temporary = std::make_unique<TConversion>()).get();
    richEdit_.StreamOut(stream, *converter);
}

void TRichEditStrings98::LoadFromFile(const std::string& fileName) {
    // The converter is chosen before the file is opened and stays after a success, so later stream
    // calls use it too. A failure drops it, and those calls go back to the plain one.
    converter_ = ConversionOf(fileName);
    try {
        TFileStream file(fileName, TFileMode::OpenRead);
        LoadFromStream(file);
    } catch (...) {
        converter_.reset();
        throw;
    }
}

void TRichEditStrings98::SaveToFile(const std::string& fileName) {
    converter_ = ConversionOf(fileName);
    try {
        TFileStream file(fileName, TFileMode::Create);
        SaveToStream(file);
    } catch (...) {
        converter_.reset();
        throw;
    }
}

// ---------------------------------------------------------------- TURLCollection

void TURLCollection::AddOrUpdate(const std::string& name, TColor color, bool underline, TCursor cursor) {
    // The name is the key. An existing entry is changed in place and keeps its position, which
    // matters because the scan treats the entry at index 0 as the e-mail type.
    for (TURLType& type : items_) {
        if (type.Name == name) {
            type.Color = color;
            type.Underline = underline;
            type.Cursor = cursor;
            return;
        }
    }
    items_.push_back({name, color, cursor, underline});
}

void TURLCollection::AddDefaultTypes() {
    // "e-mail" has to be first: ScanURLs and LinkNotified take index 0 for addresses with an at
    // sign and match the rest as schemes. The colour clWindowText98 and the cursor 0 mean that the
    // control's URLColor and URLCursor apply.
    for (const char* name : {"e-mail", "http", "file", "mailto", "ftp", "https", "gopher", "nntp", "prospero", "telnet",
                             "news", "wais"})
        AddOrUpdate(name, clWindowText98, true, 0);
}

// ---------------------------------------------------------------- TCustomRichEdit98

TCustomRichEdit98::TCustomRichEdit98(TComponent* owner) : TStandardControl(owner) {
    SetBounds(0, 0, 185, 89);
    // The helper objects work on this control by reference and are owned by it, so they do not
    // outlive it. No window exists yet; they need one only when they are used.
    selAttributes_ = std::make_unique<TTextAttributes98>(*this, atSelected);
    defAttributes_ = std::make_unique<TTextAttributes98>(*this, atDefaultText);
    paragraph_ = std::make_unique<TParaAttributes98>(*this);
    lines_ = std::make_unique<TRichEditStrings98>(*this);
    wideLines_ = std::make_unique<TWideRichEditStrings98>(*this);
    SetLanguage(static_cast<TLanguage>(UserDefaultLocale));
    customURLs_.AddDefaultTypes();
    HandleMessage(CN_COMMAND, [this](TMessage& m, const TMessageHandler& inherited) {
        // The window's notifications come back to the control as CN_ messages. Every text change
        // passes through Changed, which scans for addresses before it calls OnChange.
        if (HiWord(m.WParam) == EN_CHANGE) Changed();
        inherited(m);
    });
    HandleMessage(CN_NOTIFY, [this](TMessage& m, const TMessageHandler& inherited) {
        const auto* header = reinterpret_cast<const NMHDR*>(m.LParam);
        if (header && header->code == EN_LINK) LinkNotified(*reinterpret_cast<const ENLINK*>(m.LParam));
        else if (header && header->code == EN_SELCHANGE && OnSelectionChange) OnSelectionChange(this);
        inherited(m);
    });
    HandleMessage(WM_GETDLGCODE, [this](TMessage& m, const TMessageHandler& inherited) {
        // The inherited answer comes first, then the Tab bit is set or cleared by WantTabs, so
        // that the default cannot override it.
        inherited(m);
        if (WantTabs) m.Result |= DLGC_WANTTAB;
        else m.Result &= ~DLGC_WANTTAB;
    });
}

TCustomRichEdit98::~TCustomRichEdit98() = default;

// These are the parts of the state needed at creation; CreateWnd sends the rest once the window
// exists.
void TCustomRichEdit98::CreateParams(TCreateParams& params) {
    params.WinClassName = RICHEDIT_CLASS;
    params.Style |= WS_CHILD | ES_MULTILINE;
    if (readOnly_) params.Style |= ES_READONLY;
    params.ExStyle |= WS_EX_CLIENTEDGE;
}

// Sends the stored settings to the new window, then brings back kept content. The order matters:
// the text limit and the default format must be in force before the content arrives.
void TCustomRichEdit98::CreateWnd() {
    TStandardControl::CreateWnd();
    // A rich edit window sends no notifications until asked. Without this mask the handlers set up
    // in the constructor would not hear of changes, selections or links.
    SendToWindow(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_PROTECTED | ENM_REQUESTRESIZE | ENM_LINK);
    SendToWindow(EM_AUTOURLDETECT, autoURLDetect_ == adDefault ? 1 : 0);
    const intptr_t options = SendToWindow(EM_GETOPTIONS);
    SendToWindow(EM_SETOPTIONS, ECOOP_SET,
                 showSelectionBar_ ? options | ECO_SELECTIONBAR : options & ~static_cast<intptr_t>(ECO_SELECTIONBAR));
    SendToWindow(EM_SETLANGOPTIONS, 0, langOptions_);
    SendToWindow(EM_SETUNDOLIMIT, undoLimit_);
    // A stored 0 means no limit of our own, so the largest positive value is sent; the window
    // would take 0 as its own default limit.
    SendToWindow(EM_EXLIMITTEXT, 0, maxLength_ == 0 ? 0x7FFFFFFF : maxLength_);
    // With no target device, a line width of 0 wraps at the window's edge and 1 turns wrapping
    // off.
    SendToWindow(EM_SETTARGETDEVICE, 0, wordWrap_ ? 0 : 1);
    SendToWindow(EM_SHOWSCROLLBAR, SB_HORZ, scrollBars_ == ssHorizontal || scrollBars_ == ssBoth);
    SendToWindow(EM_SHOWSCROLLBAR, SB_VERT, scrollBars_ == ssVertical || scrollBars_ == ssBoth);
    FontChanged();
    if (!pendingRTF_.empty()) {
        // The window is made anew (a new parent, a changed border): its
        // content comes back with its formatting.
        const std::string rtf = std::move(pendingRTF_);
        pendingRTF_.clear();
        pendingText_.clear();
        Detached([&] { LoadWholeRTF(rtf); });
        // The selection is set after the text, as its positions refer to it. Emptying the undo
        // buffer keeps the user from undoing the reload itself.
        SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&pendingSelection_));
        SendToWindow(EM_EMPTYUNDOBUFFER);
    } else if (!pendingText_.empty()) {
        // Content without RTF is text set before there was a window, or kept when only the text
        // was saved.
        NativeWindow()->SetText(pendingText_);
        pendingText_.clear();
        SendToWindow(EM_EMPTYUNDOBUFFER);
    }
}

void TCustomRichEdit98::DestroyWnd() {
    // The content must be read before the base class destroys the window. The plain text is kept
    // in any case, so GetWideText can still answer afterwards.
    pendingText_ = GetWideText();
    pendingRTF_.clear();
    // A window that goes with its control (or its form) is not made again.
    bool goes = false;
    // A parent being destroyed takes this control along, so the whole chain is checked; the
    // costlier RTF copy is made only when a new window may follow.
    for (const TControl* at = this; at && !goes; at = at->Parent()) goes = at->HasState(csDestroying);
    if (!goes && !pendingText_.empty()) {
        pendingRTF_ = SaveWholeRTF();
        SendToWindow(EM_EXGETSEL, 0, reinterpret_cast<intptr_t>(&pendingSelection_));
    }
    TStandardControl::DestroyWnd();
}

namespace {

// The streaming options of the caller, put back however streaming ends.
struct TStreamingKept {
    // Edit must stay the first member: members are initialised in order of declaration, and the
    // ones below read the caller's options through it before the constructor body changes them.
    TCustomRichEdit98& Edit;
    TInputFormat Input = Edit.InputFormat;
    TOutputFormat Output = Edit.OutputFormat;
    bool Selected = Edit.SelectedInOut, Plain = Edit.PlainRTF;
    explicit TStreamingKept(TCustomRichEdit98& edit) : Edit(edit) {
        Edit.InputFormat = ifRTF;
        Edit.OutputFormat = ofRTF;
        Edit.SelectedInOut = Edit.PlainRTF = false;
    }
    ~TStreamingKept() {
        Edit.InputFormat = Input;
        Edit.OutputFormat = Output;
        Edit.SelectedInOut = Selected;
        Edit.PlainRTF = Plain;
    }
};

}  // namespace

// The whole content as RTF, and back, whatever formats the caller chose for
// its own streaming.
std::string TCustomRichEdit98::SaveWholeRTF() {
    // The guard sets RTF and whole content for the time of StreamOut. Without it a caller's
    // SelectedInOut or text format would lose part of the content when the window is made anew.
    const TStreamingKept kept(*this);
    TMemoryStream stream;
    TConversion converter;
    StreamOut(stream, converter);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

void TCustomRichEdit98::LoadWholeRTF(const std::string& rtf) {
    const TStreamingKept kept(*this);
    TMemoryStream stream(std::vector<uint8_t>(rtf.begin(), rtf.end()));
    TConversion converter;
    StreamIn(stream, converter);
}

intptr_t TCustomRichEdit98::SendToWindow(uint32_t msg, intptr_t wParam, intptr_t lParam) const {
    // Asking the window needs a non-const call although the control's own fields do not change;
    // the cast here lets the getters stay const.
    return const_cast<TCustomRichEdit98*>(this)->SendClassMessage(msg, wParam, lParam);
}

void TCustomRichEdit98::FontChanged() { defAttributes_->Assign(Font); }

WideString TCustomRichEdit98::GetWideText() const {
    if (!HandleAllocated()) return pendingText_;
    // The length and the text are asked for separately. The buffer has one character more for the
    // end, and cb counts bytes: 5 characters give 2 * 5 + 2 = 12. The count returned is clamped to
    // the buffer before use.
    GETTEXTLENGTHEX ask;
    const intptr_t length = SendToWindow(EM_GETTEXTLENGTHEX, reinterpret_cast<intptr_t>(&ask));
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
    GETTEXTEX get;
    get.cb = static_cast<uint32_t>(2 * length + 2);
    const intptr_t count = SendToWindow(EM_GETTEXTEX, reinterpret_cast<intptr_t>(&get), reinterpret_cast<intptr_t>(buffer.data()));
    return WideString(buffer.data(), static_cast<size_t>(std::clamp<intptr_t>(count, 0, length)));
}

void TCustomRichEdit98::SetWideText(const WideString& text) {
    if (!HandleAllocated()) {
        // The text waits for CreateWnd. Kept RTF has to go, as CreateWnd prefers it and would
        // bring back the old content over the new text.
        pendingText_ = text;
        pendingRTF_.clear();
        return;
    }
    NativeWindow()->SetText(text);
}

std::string TCustomRichEdit98::GetText() const { return WideStringToStringCP(GetWideText(), codePage_); }
void TCustomRichEdit98::SetText(const std::string& text) { SetWideText(StringToWideStringCP(text, codePage_)); }

int TCustomRichEdit98::GetSelStart() const {
    CHARRANGE range;
    SendToWindow(EM_EXGETSEL, 0, reinterpret_cast<intptr_t>(&range));
    return range.cpMin;
}

void TCustomRichEdit98::SetSelStart(int start) {
    // Start and end are the same, so setting the start drops any selection; a length has to be set
    // after it.
    const CHARRANGE range{start, start};
    SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&range));
}

int TCustomRichEdit98::GetSelLength() const {
    CHARRANGE range;
    SendToWindow(EM_EXGETSEL, 0, reinterpret_cast<intptr_t>(&range));
    return range.cpMax - range.cpMin;
}

void TCustomRichEdit98::SetSelLength(int length) {
    CHARRANGE range;
    SendToWindow(EM_EXGETSEL, 0, reinterpret_cast<intptr_t>(&range));
    // Keeps the start and moves the end. The window cuts an end beyond the text to what is there.
    range.cpMax = range.cpMin + length;
    SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&range));
}

WideString TCustomRichEdit98::GetSelText() const {
    std::vector<char16_t> buffer(static_cast<size_t>(GetSelLength()) + 1, 0);
    const intptr_t count = SendToWindow(EM_GETSELTEXT, 0, reinterpret_cast<intptr_t>(buffer.data()));
    return WideString(buffer.data(), static_cast<size_t>(std::clamp<intptr_t>(count, 0, GetSelLength())));
}

void TCustomRichEdit98::SetSelText(const WideString& text) {
    const WideString value = text + u'\0';
    // The 1 lets the user undo this replacement, unlike those of the line list, which pass 0.
    SendToWindow(EM_REPLACESEL, 1, reinterpret_cast<intptr_t>(value.c_str()));
}

void TCustomRichEdit98::SelectAll() { SendToWindow(EM_SETSEL, 0, -1); }
void TCustomRichEdit98::Clear() { SetWideText(WideString()); }
bool TCustomRichEdit98::CanUndo() const { return SendToWindow(EM_CANUNDO) != 0; }
void TCustomRichEdit98::Undo() { SendToWindow(EM_UNDO); }
void TCustomRichEdit98::ClearUndo() { SendToWindow(EM_EMPTYUNDOBUFFER); }

void TCustomRichEdit98::SetCustomURLs(const TURLCollection& urls) {
    customURLs_.Clear();
    for (int i = 0; i < urls.Count(); ++i) {
        const TURLType& type = urls.Items(i);
        customURLs_.AddOrUpdate(type.Name, type.Color, type.Underline, type.Cursor);
    }
}

void TCustomRichEdit98::SetAutoURLDetect(TURLDetect detect) {
    autoURLDetect_ = detect;
    SendToWindow(EM_AUTOURLDETECT, detect == adDefault ? 1 : 0);
}

// Keeps the code page in step with the language. It governs the conversions from now on; text
// already in the window is UTF-16 and is not converted.
void TCustomRichEdit98::SetLanguage(TLanguage language) {
    language_ = language;
    codePage_ = CodePageOfLocale(language);
}

void TCustomRichEdit98::SetLangOptions(TLangOptions options) {
    langOptions_ = options;
    SendToWindow(EM_SETLANGOPTIONS, 0, options);
}

void TCustomRichEdit98::SetShowSelectionBar(bool show) {
    showSelectionBar_ = show;
    // Changes the one option bit: OR with the bit switches it on, AND with its complement switches
    // it off and leaves the others.
    SendToWindow(EM_SETOPTIONS, show ? ECOOP_OR : ECOOP_AND,
                 show ? static_cast<intptr_t>(ECO_SELECTIONBAR) : ~static_cast<intptr_t>(ECO_SELECTIONBAR));
}

void TCustomRichEdit98::SetUndoLimit(int limit) {
    undoLimit_ = limit;
    SendToWindow(EM_SETUNDOLIMIT, limit);
}

void TCustomRichEdit98::SetMaxLength(int length) {
    maxLength_ = length;
    SendToWindow(EM_EXLIMITTEXT, 0, length == 0 ? 0x7FFFFFFF : length);
}

void TCustomRichEdit98::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    SendToWindow(EM_SETREADONLY, readOnly ? 1 : 0);
}

void TCustomRichEdit98::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    SendToWindow(EM_SETTARGETDEVICE, 0, wrap ? 0 : 1);
}

void TCustomRichEdit98::SetScrollBars(TScrollStyle bars) {
    scrollBars_ = bars;
    SendToWindow(EM_SHOWSCROLLBAR, SB_HORZ, bars == ssHorizontal || bars == ssBoth);
    SendToWindow(EM_SHOWSCROLLBAR, SB_VERT, bars == ssVertical || bars == ssBoth);
}

// Runs f with the change and selection handlers taken away, and puts them back on both ways out.
// Calls may nest, as an inner one saves and restores empty handlers. A handler assigned by f is
// overwritten at the end.
void TCustomRichEdit98::Detached(const std::function<void()>& f) {
    TNotifyEvent change = std::move(OnChange), selection = std::move(OnSelectionChange);
    OnChange = nullptr;
    OnSelectionChange = nullptr;
    try {
        f();
    } catch (...) {
        OnChange = std::move(change);
        OnSelectionChange = std::move(selection);
        throw;
    }
    OnChange = std::move(change);
    OnSelectionChange = std::move(selection);
}

void TCustomRichEdit98::StreamIn(TStream& stream, TConversion& converter) {
    // Asking for the handle creates the window if need be; the settings and kept content then
    // arrive before the stream does.
    Handle();
    TStreamCookie cookie{this, &stream, &converter, true};
    EDITSTREAM edit;
    edit.dwCookie = reinterpret_cast<uintptr_t>(&cookie);
    edit.pfnCallback = StreamCallback;
    uintptr_t flags = InputFormat == ifText ? SF_TEXT : InputFormat == ifRTF ? SF_RTF : SF_TEXT | SF_UNICODE;
    uintptr_t extra = (SelectedInOut ? SFF_SELECTION : 0) | (PlainRTF ? SFF_PLAINRTF : 0);
    // The start is noted because a failed RTF attempt has already consumed part of the stream, and
    // the second attempt as text must begin with the same bytes.
    const int64_t start = stream.GetPosition();
    SendToWindow(EM_STREAMIN, static_cast<intptr_t>(flags | extra), reinterpret_cast<intptr_t>(&edit));
    if (edit.dwError != 0 && InputFormat == ifRTF) {
        // Not RTF after all: the same bytes as plain text.
        stream.SetPosition(start);
        edit.dwError = 0;
        SendToWindow(EM_STREAMIN, static_cast<intptr_t>(SF_TEXT | extra), reinterpret_cast<intptr_t>(&edit));
        if (edit.dwError != 0) throw EOutOfResources("Failed to Load Stream");
    }
    // The text came in without the user's typing, so the whole of it is scanned. ScanURLs cuts the
    // end to the length it finds itself.
    if (autoURLDetect_ == adExtended) ScanURLs(0, static_cast<int>(SendToWindow(WM_GETTEXTLENGTH)));
}

void TCustomRichEdit98::StreamOut(TStream& stream, TConversion& converter) {
    Handle();
    TStreamCookie cookie{this, &stream, &converter, false};
    EDITSTREAM edit;
    edit.dwCookie = reinterpret_cast<uintptr_t>(&cookie);
    edit.pfnCallback = StreamCallback;
    // Indexed by OutputFormat, so the entries must stay in the order of that enumeration.
    static const uintptr_t formats[] = {SF_TEXT, SF_RTF, SF_RTFNOOBJS, SF_TEXTIZED, SF_TEXT | SF_UNICODE};
    const uintptr_t flags = formats[OutputFormat] | (SelectedInOut ? SFF_SELECTION : 0) | (PlainRTF ? SFF_PLAINRTF : 0);
    SendToWindow(EM_STREAMOUT, static_cast<intptr_t>(flags), reinterpret_cast<intptr_t>(&edit));
    if (edit.dwError != 0) throw EOutOfResources("Failed to Save Stream");
}

std::string TCustomRichEdit98::WriteRTFProperty() {
    // The property stands for the whole content, so SelectedInOut is switched off meanwhile and
    // restored on failure as well. OutputFormat and PlainRTF stay as the caller set them.
    TMemoryStream stream;
    const bool selected = SelectedInOut;
    SelectedInOut = false;
    try {
        Lines().SaveToStream(stream);
    } catch (...) {
        SelectedInOut = selected;
        throw;
    }
    SelectedInOut = selected;
    const std::vector<uint8_t>& bytes = stream.Bytes();
    std::string value(bytes.begin(), bytes.end());
    // The value ends before the first zero byte; without one, find gives npos and the whole string
    // is returned.
    return value.substr(0, value.find('\0'));
}

void TCustomRichEdit98::ReadRTFProperty(const std::string& value) {
    Detached([&] {
        Clear();
        // The default format is set again from the control's font before loading, so text without
        // formatting of its own appears in that font. No handler hears of the load.
        FontChanged();
        TMemoryStream stream(std::vector<uint8_t>(value.begin(), value.end()));
        Lines().LoadFromStream(stream);
    });
}

// ---------------------------------------------------------------- URLs

void TCustomRichEdit98::Changed() {
    // Formatting words is itself a change to the window, so scanning_ stops a scan from starting
    // another one.
    if (autoURLDetect_ == adExtended && customURLs_.Count() > 0 && !scanning_) {
        CHARRANGE selection;
        SendToWindow(EM_EXGETSEL, 0, reinterpret_cast<intptr_t>(&selection));
        // The range joins the present selection with that of the last change, so a word that the
        // caret has left since is judged again too. ScanURLs widens it to whole words.
        ScanURLs(std::min(selection.cpMin, lastScanned_.cpMin), std::max(selection.cpMax, lastScanned_.cpMax));
        lastScanned_ = selection;
    }
    if (OnChange) OnChange(this);
}

void TCustomRichEdit98::BeginScan() {
    // Only the outermost call saves state; an inner one would save the scan's own selection and
    // empty handlers over the user's.
    if (scanDepth_++ > 0) return;
    SendToWindow(WM_SETREDRAW, 0);
    SendToWindow(EM_EXGETSEL, 0, reinterpret_cast<intptr_t>(&scanSelection_));
    scanFirstLine_ = static_cast<int>(SendToWindow(EM_GETFIRSTVISIBLELINE));
    savedOnChange_ = std::move(OnChange);
    savedOnSelectionChange_ = std::move(OnSelectionChange);
    // A moved-from function need not be empty, so both handlers are cleared explicitly.
    OnChange = nullptr;
    OnSelectionChange = nullptr;
}

void TCustomRichEdit98::EndScan() {
    if (scanDepth_ == 0 || --scanDepth_ > 0) return;
    // The selection is restored first, as this may scroll the window; the lines are put right
    // afterwards, and redrawing comes last so that none of it shows.
    SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&scanSelection_));
    // Scrolls line by line towards the old first line. It stops when the window cannot scroll
    // further, and the bound ends the loop if neither condition is ever met.
    for (int guard = 0; guard < 100000; ++guard) {
        const int first = static_cast<int>(SendToWindow(EM_GETFIRSTVISIBLELINE));
        if (first == scanFirstLine_) break;
        if (SendToWindow(EM_SCROLL, first < scanFirstLine_ ? SB_LINEDOWN : SB_LINEUP) == 0) break;
    }
    SendToWindow(WM_SETREDRAW, 1);
    Invalidate();
    OnChange = std::move(savedOnChange_);
    OnSelectionChange = std::move(savedOnSelectionChange_);
}

void TCustomRichEdit98::ScanURLs(int start, int end) {
    const WideString text = GetWideText();
    const int length = static_cast<int>(text.size());
    if (start >= length) start = length - 1;
    if (start < 0) start = 0;
    while (start > 0 && IsURLCharacter(text[static_cast<size_t>(start - 1)])) --start;
    end = std::min(end, length);
    while (end < length && end >= 0 && IsURLCharacter(text[static_cast<size_t>(end)])) ++end;
    // The scan needs the e-mail type and a scheme; without them it marks
    // nothing (it may run inside the window's own event handling).
    if (end <= start || length <= 2 || customURLs_.Count() < 2) return;
    scanning_ = true;
    BeginScan();
    try {
        // Works on an upper-case copy so that case does not matter. Its positions are relative to
        // start, which is added again when a range is selected.
        WideString upper = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        for (char16_t& c : upper) c = WideCharToUpper(c);
        for (int at = 0; at < static_cast<int>(upper.size());) {
            if (!IsURLCharacter(upper[static_cast<size_t>(at)])) {
                ++at;
                continue;
            }
            int wordEnd = at;
            while (wordEnd < static_cast<int>(upper.size()) && IsURLCharacter(upper[static_cast<size_t>(wordEnd)])) ++wordEnd;
            const WideString word = upper.substr(static_cast<size_t>(at), static_cast<size_t>(wordEnd - at));
            const TURLType* type = nullptr;
            for (int t = 1; t < customURLs_.Count() && !type; ++t) {
                WideString prefix = AnsiToWide(customURLs_.Items(t).Name) + u':';
                for (char16_t& c : prefix) c = WideCharToUpper(c);
                if (word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0) type = &customURLs_.Items(t);
            }
            if (!type) {
                const size_t atSign = word.find(u'@', 1);
                if (atSign != WideString::npos && atSign + 1 < word.size()) {
                    const WideString host = word.substr(atSign + 1);
                    if (host.find(u'.', 1) != WideString::npos) type = &customURLs_.Items(0);
                }
            }
            // Attributes apply to the selection, so each word is selected in turn; BeginScan has
            // hidden this from the user and the handlers.
            const CHARRANGE range{start + at, start + wordEnd};
            SendToWindow(EM_EXSETSEL, 0, reinterpret_cast<intptr_t>(&range));
            if (type) {
                SelAttributes().SetLink(true);
                SelAttributes().SetColor(type->Color == clWindowText98 ? URLColor : type->Color);
                SelAttributes().SetUnderlineType(type->Underline ? 1 : 0);
            } else {
                // Plain words are reset as well, so that an address edited into something else
                // loses its link.
                SelAttributes().SetLink(false);
                SelAttributes().SetColor(clDefault98);
                SelAttributes().SetUnderlineType(0);
            }
            at = wordEnd;
        }
    } catch (...) {
        // EndScan comes before the flag is cleared, so that notifications sent while the state is
        // restored cannot start a new scan.
        EndScan();
        scanning_ = false;
        throw;
    }
    EndScan();
    scanning_ = false;
}

void TCustomRichEdit98::LinkNotified(const ENLINK& link) {
    const WideString text = GetWideText();
    // The notified range is clamped to the text read just now, with the end at least at the start,
    // so substr stays within bounds and its length is not negative.
    const int start = std::clamp(link.chrg.cpMin, 0, static_cast<int>(text.size()));
    const int end = std::clamp(link.chrg.cpMax, start, static_cast<int>(text.size()));
    const WideString url = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    const TURLType* type = nullptr;
    const size_t colon = url.find(u':', 1);
    if (colon != WideString::npos) {
        WideString scheme = url.substr(0, colon);
        for (char16_t& c : scheme) c = WideCharToLower(c);
        for (int t = 1; t < customURLs_.Count() && !type; ++t)
            if (AnsiToWide(customURLs_.Items(t).Name) == scheme) type = &customURLs_.Items(t);
    } else if (url.find(u'@', 1) != WideString::npos && customURLs_.Count() > 0) {
        type = &customURLs_.Items(0);
    }
    if (link.msg == WM_MOUSEMOVE) {
        // The type's own cursor comes first, then the control's URLCursor, then the hand; 0 means
        // not set at each step.
        TCursor cursor = type ? type->Cursor : 0;
        if (cursor == 0) cursor = URLCursor;
        if (cursor == 0) cursor = crHandPoint;
        if (NativeWindow()) NativeWindow()->SetCursor(cursor);
        if (OnURLMove && url.size() > 1) OnURLMove(this, url);
    } else if (link.msg == WM_LBUTTONUP) {
        // The click counts on release of the button. Links of a single character are not reported,
        // here or on a move.
        if (OnURLClick && url.size() > 1) OnURLClick(this, url);
    }
}
