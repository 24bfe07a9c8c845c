/*
 * Supplies the look data that bars share: colours picked by desktop scheme, bitmaps from embedded
 * resources, and an explorer-bar style set read from a style module and its style sheet. The
 * bitmap and style sets count their users: the first Acquire loads, the last Release frees, and
 * Refresh reloads a set in use, so Acquire and Release must pair. Bitmap and font getters hand out
 * pointers into these sets, null while nothing is loaded, and such a pointer must not be kept
 * across a Refresh or the last Release. The state is file-wide and has no lock, so calls belong on
 * one thread.
 */
#include "navbar/nb_resources.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "navbar/lf_graphics.h"
#include "navbar/lf_office11.h"
#include "platform/errors.h"

namespace {

// Works byte by byte and keeps the length, so a position found in the result also holds in the
// original text; FindValue relies on this. The unsigned char matters because toupper is undefined
// for negative values.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string WithoutBlanks(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), IsBlank), text.end());
    return text;
}

bool SameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because equal walks the length of a and would otherwise run
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The toolkit's StrToInt of "$" followed by the text.
int HexPair(const std::string& text) {
    // Checked beforehand because strtol would take an empty text as 0 and stop quietly at a bad
    // digit. One digit is enough: "F" gives 15.
    const bool valid = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isxdigit(c) != 0;
    });
    if (!valid) throw EConvertError("'$" + text + "' is not a valid integer value");
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

// Red sits in the lowest byte: 0x12, 0x34, 0x56 give 0x563412.
constexpr TColor RGBColor(int r, int g, int b) { return TColor(r | g << 8 | b << 16); }

}  // namespace

// ------------------------------------------------------------------ files

const TkrEmbeddedResource* FindNavBarResource(std::string_view fileName) {
    // Names match in any letter case, and the first match wins.
    for (const TkrEmbeddedResource& resource : NavBarEmbeddedResources())
        if (SameText(resource.Name, fileName)) return &resource;
    return nullptr;
}

std::unique_ptr<TBitmap> LoadNavBarBitmap(const std::string& name) {
    const TkrEmbeddedResource* resource = FindNavBarResource(name + ".bmp");
    // A picture that is not embedded gives null, which the bitmap sets store as an empty slot.
    if (!resource) return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    ReadBitmapFile(*bitmap, resource->Data, resource->Size);
    return bitmap;
}

// ------------------------------------------------------------------ parser

TkrStyleSheetParser::TkrStyleSheetParser(const std::string& text) {
    // Trims blanks and control characters from both ends of the whole text, then cuts it into
    // lines. Blank text gives no lines, and every later lookup comes back empty.
    size_t first = 0, last = text.size();
    auto blank = [](unsigned char c) { return c <= ' '; };
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    size_t start = first;
    while (start < last) {
        size_t end = start;
        while (end < last && text[end] != '\r' && text[end] != '\n') ++end;
        lines_.push_back(text.substr(start, end - start));
        // A carriage return with its line feed counts as one break; without this step each such
        // pair would add an empty line. Either character alone ends a line too.
        if (end < last && text[end] == '\r' && end + 1 < last && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

std::string TkrStyleSheetParser::FindRule(const std::string& selector) const {
    // The selector must open the line, and the rule has to stand whole on that line, since nothing
    // after it is returned. The first match wins.
    const std::string wanted = Upper(selector);
    for (const std::string& line : lines_)
        if (Upper(line).starts_with(wanted)) return line;
    return {};
}

std::string TkrStyleSheetParser::FindValue(const std::string& rule, const std::string& key) {
    // Takes the text after the first occurrence of the key, up to the next semicolon, else the
    // closing brace, else the end. From "A{font-size:8pt;color:red}" the key "COLOR:" yields
    // "red". A missing key yields an empty text.
    const size_t at = Upper(rule).find(Upper(key));
    if (at == std::string::npos) return {};
    const std::string rest = rule.substr(at + key.size());
    size_t end = rest.find(';');
    if (end == std::string::npos) end = rest.find('}');
    return end == std::string::npos ? rest : rest.substr(0, end);
}

void TkrStyleSheetParser::ParseColor(const std::string& text, TColor& color) {
    // The mark may stand anywhere in the text, so a border value such as "1pxsolid#FF0000" works
    // as well.
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
        auto pair = [&](size_t i) {
            const size_t at = hash + 1 + 2 * i;
            // Past the end an empty pair is passed on, so HexPair throws the EConvertError that
            // LoadStyleSet catches, where substr could throw another type. "#F80" fails this way
            // at its third pair.
            return HexPair(at < text.size() ? text.substr(at, 2) : std::string());
        };
        // All three pairs are read before the colour is assigned, so a failure leaves the caller's
        // value alone. "#FF8000" gives 255, 128, 0 and thus 0x0080FF.
        const int red = pair(0), green = pair(1), blue = pair(2);
        color = RGBColor(red, green, blue);
        return;
    }
    TColor named = 0;
    // An unknown name also leaves the caller's value as it was.
    if (ColorByName(text, named)) color = named;
}

void TkrStyleSheetParser::ApplyFont(TCanvasFont& font, const std::string& selector) const {
    // Blanks go after the rule is found, because the selectors passed in end with a blank that
    // FindRule has to match.
    const std::string rule = WithoutBlanks(FindRule(selector));
    if (rule.empty()) return;
    std::string digits;
    for (char c : FindValue(rule, "FONT-SIZE:"))
        if (c >= '0' && c <= '9') digits += c;
    // A size of no points, or more than any screen shows, would leave the
    // text unreadable: such sizes are skipped.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // Four digits at most keep stoi from overflowing; the limit of 1000 then drops sizes such as
    // 1001.
    if (!digits.empty() && digits.size() <= 4) {
        const int size = std::stoi(digits);
        if (size <= 1000) font.SetSize(size);
    }
    const std::string weight = Upper(FindValue(rule, "FONT-WEIGHT:"));
    // Another weight, or none, keeps what an earlier selector set. The decoration works the same
    // way.
    if (weight == "BOLD") font.Bold = true;
    else if (weight == "NORMAL") font.Bold = false;
    const std::string decoration = Upper(FindValue(rule, "TEXT-DECORATION:"));
    if (decoration == "UNDERLINE") font.Underline = true;
    else if (decoration == "NONE") font.Underline = false;
    // The colour comes last, so when ParseColor throws, size, weight and decoration are already
    // applied.
    const std::string colour = FindValue(rule, "COLOR:");
    if (!colour.empty()) {
        TColor value = 0;
        ParseColor(colour, value);
        // Values above zero alone are taken. An unknown name leaves the 0 set above and changes
        // nothing, and so does black.
        if (static_cast<int32_t>(value) > 0) font.Color = value;
    }
}

TColor TkrStyleSheetParser::GetBorderColor(const std::string& selector) const {
    // The result without a rule, and also when the value holds no colour that ParseColor knows.
    TColor color = clNone;
    const std::string rule = WithoutBlanks(FindRule(selector));
    if (rule.empty()) return color;
    std::string value = FindValue(rule, "BORDER:");
    // Quotes are removed because ParseColor would not see past them when it looks up a name.
    value.erase(std::remove(value.begin(), value.end(), '\''), value.end());
    ParseColor(value, color);
    return color;
}

// ------------------------------------------------------------------ colours

uint8_t GetLunaScheme() { return DetectOffice11Scheme(); }

int32_t GetFontHeight(const TCanvasFont& font) {
    TCanvas& canvas = ScreenCanvas().Canvas();
    // The screen canvas is shared, so its font is kept and put back after the measuring. The
    // sample text has a capital and a descender.
    const TCanvasFont keep = canvas.Font;
    canvas.Font = font;
    const int32_t height = canvas.TextExtent(u"Wg").cy;
    canvas.Font = keep;
    return height;
}

TCanvasFont NavBarMessageFont() {
    TCanvasFont font;
    font.Name = "Tahoma";
    // By the Windows convention a negative height is that of the characters without the internal
    // leading; 11 pixels is about 8 points at 96 dots per inch.
    font.Height = -11;
    return font;
}

TkrAdvExplorerBarColors AdvExplorerBarColorsFor(uint8_t scheme) {
    TkrAdvExplorerBarColors c{};
    // Schemes 1 to 3 have a fixed row each, at scheme - 1. Any other value, 0 included, falls
    // through to colours derived from the system's.
    if (scheme >= 1 && scheme <= 3) {
        static const TColor table[3][12] = {
            {0xE7A27B, 0xD67563, 0xC65D21, 0xFF8E42, 0xF7DFD6, 0xFFFFFF, 0xF7D3C6, 0xB54900, 0xCE5D29, 0xA53C00, 0,
             0xFF8E42},
            {0xADD9CC, 0x84BDA5, 0x2D6656, 0x1D9272, 0xECF6F6, 0xECFCFF, 0xB8E7E0, 0x408C77, 0x67A896, 0x1C674B, 0,
             0xB8E7E0},
            {0xD4C8C4, 0xC8B3B1, 0x3D3D3F, 0x7C7C7E, 0xF5F1F0, 0xFFFFFF, 0xE0D7D6, 0x927777, 0xC7B6B4, 0x734431, 0,
             0xE6E6E6},
        };
        const TColor* t = table[scheme - 1];
        c.AdvExplorerBarBackgroundColor1 = t[0];
        c.AdvExplorerBarBackgroundColor2 = t[1];
        c.AdvExplorerBarLinkColor = c.AdvExplorerBarCaptionFontColor = t[2];
        c.AdvExplorerBarLinkHotColor = c.AdvExplorerBarCaptionFontHotColor = c.AdvExplorerBarSignHotColor =
            c.AdvExplorerBarSpecialSignHotColor = t[3];
        c.AdvExplorerBarGroupBackgroundColor = t[4];
        c.AdvExplorerBarCaptionColor1 = t[5];
        c.AdvExplorerBarCaptionColor2 = t[6];
        c.AdvExplorerBarSpecialCaptionColor1 = t[7];
        c.AdvExplorerBarSpecialCaptionColor2 = t[8];
        c.AdvExplorerBarSignColor = c.AdvExplorerBarSpecialSignColor = t[9];
        c.AdvExplorerBarSpecialCaptionFontColor = 0xFFFFFF;
        c.AdvExplorerBarSpecialCaptionFontHotColor = t[11];
        return c;
    }
    // Resolved to plain channel values first, since the shading below takes the bytes apart.
    const TColor inactive = ColorToRGB(SysColor(COLOR_INACTIVECAPTION));
    const TColor highlight = ColorToRGB(SysColor(COLOR_HIGHLIGHT));
    c.AdvExplorerBarBackgroundColor1 = c.AdvExplorerBarBackgroundColor2 = inactive;
    c.AdvExplorerBarGroupBackgroundColor = FadeColor(inactive, 40);
    c.AdvExplorerBarCaptionColor1 = ColorToRGB(SysColor(COLOR_WINDOW));
    c.AdvExplorerBarCaptionColor2 = FadeColor(highlight, 40);
    c.AdvExplorerBarSpecialCaptionColor1 = c.AdvExplorerBarSpecialCaptionColor2 = highlight;
    c.AdvExplorerBarSpecialSignColor = c.AdvExplorerBarSpecialSignHotColor = highlight;
    c.AdvExplorerBarSpecialCaptionFontColor = c.AdvExplorerBarSpecialCaptionFontHotColor =
        ColorToRGB(SysColor(COLOR_CAPTIONTEXT));
    // A darker shade of the highlight: red lowered by 10, green and blue by 15.
    auto shade = [](int v, int by) { return std::min(255, std::abs(v - by)); };
    // A highlight of 0xC56A31 has red 49, green 106 and blue 197, which become 39, 91 and 182, so
    // the link is 0xB65B27. The absolute value keeps a small channel from turning negative: red 4
    // gives 6.
    const TColor link =
        RGBColor(shade(highlight & 255, 10), shade((highlight >> 8) & 255, 15), shade((highlight >> 16) & 255, 15));
    c.AdvExplorerBarLinkColor = c.AdvExplorerBarCaptionFontColor = c.AdvExplorerBarSignColor = link;
    c.AdvExplorerBarLinkHotColor = c.AdvExplorerBarCaptionFontHotColor = c.AdvExplorerBarSignHotColor =
        FadeColor(link, 80);
    return c;
}

TkrTaskPaneColors TaskPaneColorsFor(uint8_t scheme) {
    if (scheme >= 1 && scheme <= 3) {
        // The rows, like the list returned below, fill the structure by position, so its fields
        // cannot be reordered without changing both.
        static const TkrTaskPaneColors table[3] = {
            {0xFADAC4, 0xC97A4A, 0xFEECDD, 0xF1D0BA, 0xF9DBC4, 0xE08F65, 0xFFFFFF, 0x862D00, 0xB23D00},
            {0xE7F2F3, 0x98C6BE, 0xFFFFFF, 0xE7F2F3, 0xAEDFD2, 0x80B0A1, 0xFFFFFF, 0x466B5A, 0x5E8674},
            {0xF4EEEE, 0xC3B0B1, 0xFCFBFB, 0xF5F0F0, 0xDFD0D0, 0xBFA8A9, 0xFFFFFF, 0x795B5C, 0x99797A},
        };
        return table[scheme - 1];
    }
    const TColor face = SysColor(COLOR_BTNFACE), window = SysColor(COLOR_WINDOW);
    return {MixRGB(face, window, 50), MixRGB(face, window, 100), MixRGB(face, window, 15),
            MixRGB(face, window, 20), MixRGB(face, window, 45), MixRGB(face, window, 70),
            MixRGB(face, window, 5),  0,                        0xFF0000};
}

// ------------------------------------------------------------------ sets

namespace {

// The flags let the colour getters compute on first use, without an Acquire. Releasing does not
// clear them, so the colours stay available afterwards.
struct TColourSets {
    bool AdvComputed = false, TaskComputed = false;
    TkrAdvExplorerBarColors Adv{};
    TkrTaskPaneColors Task{};
} gColours;

// The task-pane table applies only while the desktop draws with visual
// styles.
uint8_t TaskPaneScheme() {
    // Without visual styles the result is 0, which sends TaskPaneColorsFor to the system colours.
    const uint8_t scheme = GetLunaScheme();
    return Office11Themed() ? scheme : 0;
}

void ComputeAdv() {
    gColours.Adv = AdvExplorerBarColorsFor(GetLunaScheme());
    gColours.AdvComputed = true;
}

void ComputeTask() {
    gColours.Task = TaskPaneColorsFor(TaskPaneScheme());
    gColours.TaskComputed = true;
}

// Users counts the Acquire calls still open. A slot in Bitmaps may be null when its picture is
// missing, which keeps the other indexes in place.
struct TBitmapSet {
    int Users = 0;
    std::vector<std::unique_ptr<TBitmap>> Bitmaps;
};
TBitmapSet gAdvSet, gTaskSet, gNavPaneSet;

// The order is fixed by the sign getters: index 0 serves an expanded group, which offers to
// collapse, and index 1 a collapsed one.
const char* const kAdvNames[] = {"KRNAVBARADVEXPLORERBARGROUPCAPTIONCOLLAPSESIGN",
                                 "KRNAVBARADVEXPLORERBARGROUPCAPTIONEXPANDSIGN"};
const char* const kTaskNames[] = {"KRNAVBAROFFICE11COLLAPSESIGN", "KRNAVBAROFFICE11EXPANDSIGN"};
// NavPaneBitmap uses its enumeration value as the index, so these names must keep the order of
// TkrNavPaneBitmap.
const char* const kNavPaneNames[] = {"KRNAVBAROFFICE11NAVPANEOVERFLOW",   "KRNAVBAROFFICE11NAVPANESPLITTER",
                                     "KRNAVBAROFFICE11NAVPANEARROWUP",    "KRNAVBAROFFICE11NAVPANEARROWDOWN",
                                     "KRNAVBAROFFICE11NAVPANEDEFAULTLARGE", "KRNAVBAROFFICE11NAVPANEDEFAULTSMALL"};

template <size_t N>
void LoadSet(TBitmapSet& set, const char* const (&names)[N]) {
    set.Bitmaps.clear();
    for (const char* name : names) set.Bitmaps.push_back(LoadNavBarBitmap(name));
}

const TBitmap* SetBitmap(const TBitmapSet& set, size_t index) {
    // An unloaded set is empty, so any index gives null.
    return index < set.Bitmaps.size() ? set.Bitmaps[index].get() : nullptr;
}

// The explorer-bar style set.
struct TStyleSet {
    int Users = 0;
    // Tells a module never chosen, where the built-in one is used, from a null chosen on purpose,
    // which loads no bitmaps and no sheet.
    bool ModuleChosen = false;
    std::shared_ptr<const TkrShellStyleModule> Chosen;  // what the next load asks for
    std::shared_ptr<const TkrShellStyleModule> Module;  // what the last load found
    // Slot i belongs to the id at position i of kXPExplorerBarBitmapIds.
    std::array<std::unique_ptr<TBitmap>, kXPExplorerBarBitmapIds.size()> Bitmaps;
    std::unique_ptr<TCanvasFont> LinkFont, LinkHotFont, CaptionFont, CaptionHotFont;
    TColor BorderColor = clNone;
} gStyle;

class TBuiltInModule : public TkrShellStyleModule {
public:
    std::unique_ptr<TBitmap> LoadBitmap(int id) const override {
        // Id 100 asks for "STYLE100", to which the loader adds ".bmp".
        return LoadNavBarBitmap("STYLE" + std::to_string(id));
    }
    std::optional<std::string> StyleSheet() const override {
        const TkrEmbeddedResource* sheet = FindNavBarResource("explorer_bar.css");
        if (!sheet) return std::nullopt;
        // Built with an explicit size, so the data needs no closing zero.
        return std::string(reinterpret_cast<const char*>(sheet->Data), sheet->Size);
    }
};

// Frees bitmaps and fonts; Module and BorderColor keep their values until the next load or
// refresh.
void FreeStyleSet() {
    for (auto& bitmap : gStyle.Bitmaps) bitmap.reset();
    gStyle.LinkFont.reset();
    gStyle.LinkHotFont.reset();
    gStyle.CaptionFont.reset();
    gStyle.CaptionHotFont.reset();
}

void LoadStyleSet() {
    gStyle.Module = gStyle.ModuleChosen ? gStyle.Chosen : BuiltInShellStyleModule();
    std::optional<std::string> sheet;
    if (gStyle.Module) {
        for (size_t i = 0; i < kXPExplorerBarBitmapIds.size(); ++i)
            gStyle.Bitmaps[i] = gStyle.Module->LoadBitmap(kXPExplorerBarBitmapIds[i]);
        sheet = gStyle.Module->StyleSheet();
    }
    // The fonts are made even without a module or sheet, so their getters are not null while the
    // set is loaded. The sheet then changes just what it declares.
    gStyle.LinkFont = std::make_unique<TCanvasFont>(NavBarMessageFont());
    gStyle.LinkHotFont = std::make_unique<TCanvasFont>(NavBarMessageFont());
    gStyle.CaptionFont = std::make_unique<TCanvasFont>(NavBarMessageFont());
    gStyle.CaptionHotFont = std::make_unique<TCanvasFont>(NavBarMessageFont());
    gStyle.BorderColor = clNone;
    if (!sheet) return;
    const TkrStyleSheetParser parser(*sheet);
    // A malformed colour spoils only the declaration it is in: the rest of
    // the sheet still applies.
    auto apply = [&](TCanvasFont& font, std::initializer_list<const char*> selectors) {
        for (const char* selector : selectors) {
            // The try stands inside the loop, so a failing selector does not stop the ones after
            // it.
            try {
                parser.ApplyFont(font, selector);
            } catch (const EConvertError&) {
            }
        }
    };
    // Selectors apply in order, each over the result of the one before, so the hot fonts end with
    // the hover rule. The closing blank keeps "A " from matching a line that starts with
    // "A:HOVER".
    apply(*gStyle.LinkFont, {"BODY ", "A "});
    apply(*gStyle.LinkHotFont, {"BODY ", "A ", "A:HOVER "});
    apply(*gStyle.CaptionFont, {"BODY ", ".LEARNABOUTCAPTION "});
    apply(*gStyle.CaptionHotFont, {"BODY ", ".LEARNABOUTCAPTION ", "A:HOVER "});
    try {
        gStyle.BorderColor = parser.GetBorderColor(".LEARNABOUTBOX ");
    } catch (const EConvertError&) {
        gStyle.BorderColor = clNone;
    }
}

}  // namespace

const TkrAdvExplorerBarColors& AdvExplorerBarColors() {
    if (!gColours.AdvComputed) ComputeAdv();
    return gColours.Adv;
}

const TkrTaskPaneColors& TaskPaneColors() {
    if (!gColours.TaskComputed) ComputeTask();
    return gColours.Task;
}

const TBitmap* AdvExplorerBarSignBitmap(bool expanded) { return SetBitmap(gAdvSet, expanded ? 0 : 1); }
const TBitmap* TaskPaneSignBitmap(bool expanded) { return SetBitmap(gTaskSet, expanded ? 0 : 1); }
const TBitmap* NavPaneBitmap(TkrNavPaneBitmap which) { return SetBitmap(gNavPaneSet, which); }

void AcquireAdvExplorerBarResources() {
    // The count rises after the loading, so if that throws, it stays 0 and the next Acquire tries
    // again.
    if (gAdvSet.Users == 0) {
        ComputeAdv();
        LoadSet(gAdvSet, kAdvNames);
    }
    ++gAdvSet.Users;
}

void RefreshAdvExplorerBarResources() {
    // Colours are recomputed even without users, since their getter works without an Acquire;
    // bitmaps are reloaded just for a set in use.
    ComputeAdv();
    if (gAdvSet.Users > 0) LoadSet(gAdvSet, kAdvNames);
}

void ReleaseAdvExplorerBarResources() {
    // A surplus Release is ignored, so the count cannot go below zero.
    if (gAdvSet.Users == 0) return;
    if (--gAdvSet.Users == 0) gAdvSet.Bitmaps.clear();
}

void AcquireTaskPaneResources() {
    if (gTaskSet.Users == 0) {
        ComputeTask();
        LoadSet(gTaskSet, kTaskNames);
    }
    ++gTaskSet.Users;
}

void RefreshTaskPaneResources() {
    ComputeTask();
    if (gTaskSet.Users > 0) LoadSet(gTaskSet, kTaskNames);
}

void ReleaseTaskPaneResources() {
    if (gTaskSet.Users == 0) return;
    if (--gTaskSet.Users == 0) gTaskSet.Bitmaps.clear();
}

void AcquireNavPaneResources() {
    // This set has no colours of its own, so there are bitmaps alone to load and refresh.
    if (gNavPaneSet.Users == 0) LoadSet(gNavPaneSet, kNavPaneNames);
    ++gNavPaneSet.Users;
}

void RefreshNavPaneResources() {
    if (gNavPaneSet.Users > 0) LoadSet(gNavPaneSet, kNavPaneNames);
}

void ReleaseNavPaneResources() {
    if (gNavPaneSet.Users == 0) return;
    if (--gNavPaneSet.Users == 0) gNavPaneSet.Bitmaps.clear();
}

void AcquireXPExplorerBarResources() {
    if (gStyle.Users == 0) LoadStyleSet();
    ++gStyle.Users;
}

void RefreshXPExplorerBarResources() {
    // Without users there is nothing to reload; a newly chosen module waits for the next Acquire.
    if (gStyle.Users == 0) return;
    gStyle.Module.reset();
    // Bitmaps and fonts are destroyed and made anew here, so pointers fetched earlier must be
    // fetched again.
    FreeStyleSet();
    gStyle.BorderColor = clNone;
    LoadStyleSet();
}

void ReleaseXPExplorerBarResources() {
    if (gStyle.Users == 0) return;
    if (--gStyle.Users == 0) FreeStyleSet();
}

int AdvExplorerBarResourceUsers() { return gAdvSet.Users; }
int TaskPaneResourceUsers() { return gTaskSet.Users; }
int NavPaneResourceUsers() { return gNavPaneSet.Users; }
int XPExplorerBarResourceUsers() { return gStyle.Users; }

std::shared_ptr<const TkrShellStyleModule> BuiltInShellStyleModule() {
    // Made at the first call and shared by all callers from then on.
    static const auto module = std::make_shared<const TBuiltInModule>();
    return module;
}

void SetShellStyleModule(std::shared_ptr<const TkrShellStyleModule> module) {
    // The choice is just recorded; a set already loaded keeps its content until
    // RefreshXPExplorerBarResources is called. A null module is a valid choice.
    gStyle.ModuleChosen = true;
    gStyle.Chosen = std::move(module);
}

// Reports the module and not the users: after a load with a null module it is false, although the
// default fonts exist.
bool XPExplorerBarResourcesLoaded() { return gStyle.Module != nullptr; }

const TBitmap* XPExplorerBarBitmap(int id) {
    for (size_t i = 0; i < kXPExplorerBarBitmapIds.size(); ++i)
        if (kXPExplorerBarBitmapIds[i] == id) return gStyle.Bitmaps[i].get();
    return nullptr;
}

const TBitmap* XPExplorerBarSignBitmap(bool expanded, bool hot, bool special) {
    // The ids run from 100 to 107: 4 for special, 2 for collapsed, 1 for hot. A special,
    // collapsed, hot sign is 107 and a plain expanded one 100.
    const int id = 100 + (special ? 4 : 0) + (expanded ? 0 : 2) + (hot ? 1 : 0);
    return XPExplorerBarBitmap(id);
}

const TBitmap* XPExplorerBarCaptionButtonBitmap(bool special) {
    // A style without a special button falls back to the ordinary one, so null means that this is
    // missing too.
    if (special)
        if (const TBitmap* bitmap = XPExplorerBarBitmap(xpbSpecialCaptionButton)) return bitmap;
    return XPExplorerBarBitmap(xpbCaptionButton);
}

const TCanvasFont* XPExplorerBarLinkFont() { return gStyle.LinkFont.get(); }
const TCanvasFont* XPExplorerBarLinkHotFont() { return gStyle.LinkHotFont.get(); }
const TCanvasFont* XPExplorerBarCaptionFont() { return gStyle.CaptionFont.get(); }
const TCanvasFont* XPExplorerBarCaptionHotFont() { return gStyle.CaptionHotFont.get(); }
TColor XPExplorerBarBorderColor() { return gStyle.BorderColor; }
