/*
 * Offers the calls of the Windows visual-style interface on top of the application's current look.
 * A theme handle is a number that a table maps to a class name; drawing and measuring calls look
 * the name up, pass it to the look and report failure for an unknown handle. Above that sits a
 * manager that shares one handle per themed object type. It starts on first use once a look
 * exists, and on a theme change it drops its handles and then calls the registered notificators,
 * which can acquire fresh ones.
 */
#include "navbar/lf_theme.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/theme.h"

namespace {

// Indexed directly by TkrThemedObjectType, so the order here has to follow that enumeration.
constexpr const char* kClassLists[kThemedObjectTypeCount] = {
    "Button", "Clock", "ComboBox", "Edit", "ExplorerBar", "Header", "ListBox", "ListView", "Menu",
    "Page", "Progress", "Rebar", "ScrollBar", "Spin", "StartPanel", "Status", "Tab", "TaskBand",
    "TaskBar", "ToolBar", "ToolTip", "TrackBar", "TrayNotify", "TreeView", "Window",
};

// Changes a to z only; other letters have to match exactly. Used for comparing lists, not for
// storing them.
std::u16string UpperWide(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Open themes: the class of the look each stands for.
std::map<TTheme, std::string>& OpenThemes() {
    static std::map<TTheme, std::string> themes;
    return themes;
}

// A handle of 0 means none is open for that type. Lists holds the class list it was opened with
// and outlives ReleaseAllThemeHandles, so the type can be reopened the same way after a theme
// change.
struct TManager {
    bool Started = false;
    bool Active = false;
    int Listener = 0;
    TTheme Handles[kThemedObjectTypeCount] = {};
    std::u16string Lists[kThemedObjectTypeCount];
    std::vector<TkrThemeChangedNotificator*> Notificators;
} gManager;

void ThemeChanged() {
    // Old handles go first, so that a notificator asking for one gets it from the new look.
    ReleaseAllThemeHandles();
    gManager.Active = IsThemeActive();
    // Callbacks may create or destroy notificators, so the loop runs over a copy and looks each
    // pointer up in the live list before touching it. One added meanwhile waits for the next
    // change.
    const std::vector<TkrThemeChangedNotificator*> notificators = gManager.Notificators;
    for (TkrThemeChangedNotificator* n : notificators)
        if (std::find(gManager.Notificators.begin(), gManager.Notificators.end(), n) != gManager.Notificators.end() &&
            n->OnThemeChanged)
            n->OnThemeChanged();
}

// The manager starts with the first use after the look is there.
void EnsureStarted() {
    // Without a look nothing is marked as started, so a later call tries again.
    if (gManager.Started || !ThemeLibraryBound()) return;
    gManager.Started = true;
    gManager.Active = IsThemeActive();
    gManager.Listener = AddThemeChangeListener(ThemeChanged);
}

}  // namespace

const char* ThemeClassList(TkrThemedObjectType type) { return kClassLists[type]; }

bool ThemeLibraryBound() { return UITheme() != nullptr; }

bool IsThemeActive() { return UITheme() != nullptr; }

// Takes a semicolon-separated list and opens the first class the look knows: with "Foo;Button" and
// no Foo, the handle stands for Button. Each success gives a new number, even for a class already
// open, and needs its own CloseThemeData. Numbers start at 1, as 0 means failure.
TTheme OpenThemeData(const std::u16string& classList) {
    TUITheme* theme = UITheme();
    if (!theme) return 0;
    static TTheme next = 0;
    // The first class of the list the look can draw.
    size_t start = 0;
    // The <= lets an empty list or a trailing semicolon pass once with an empty name, which is
    // skipped; start then lies past the end and the loop stops.
    while (start <= classList.size()) {
        size_t end = classList.find(u';', start);
        if (end == std::u16string::npos) end = classList.size();
        const std::string name = WideToUtf8(classList.substr(start, end - start));
        if (!name.empty() && theme->HasClass(name)) {
            OpenThemes()[++next] = name;
            return next;
        }
        start = end + 1;
    }
    return 0;
}

// Erasing gives the count removed, so an open handle returns 0 and an unknown or already closed
// one returns 1.
int32_t CloseThemeData(TTheme theme) { return OpenThemes().erase(theme) ? 0 : 1; }

int32_t DrawThemeBackground(TTheme theme, TCanvas& canvas, int part, int state, const TRect& rect, const TRect* clip) {
    const auto found = OpenThemes().find(theme);
    if (found == OpenThemes().end()) return 1;
    return DrawThemePart(canvas, found->second, part, state, rect, clip) ? 0 : 1;
}

int32_t DrawThemeText(TTheme theme, TCanvas& canvas, int part, int state, const std::u16string& text, uint32_t format,
                      const TRect& rect) {
    // The handle only has to be open; its class, the part and the state do not affect the text,
    // which is drawn with the canvas's own settings.
    if (OpenThemes().find(theme) == OpenThemes().end()) return 1;
    TRect r = rect;
    const int32_t keep = canvas.Brush.Style;
    canvas.Brush.Style = BS_NULL;
    canvas.DrawText(text, r, format);
    canvas.Brush.Style = keep;
    return 0;
}

int32_t DrawThemeText(TTheme theme, TCanvas& canvas, int part, int state, const std::string& text, uint32_t format,
                      const TRect& rect) {
    return DrawThemeText(theme, canvas, part, state, AnsiToWide(text), format, rect);
}

namespace {

// The class of an open theme, or nullptr.
const std::string* ThemeClass(TTheme theme) {
    // Also gives nullptr when there is no look, so callers may use UITheme() unchecked after a
    // result. The pointer holds until the handle is closed.
    const auto found = OpenThemes().find(theme);
    return found == OpenThemes().end() || !UITheme() ? nullptr : &found->second;
}

// The part drawn alone into a picture with alpha; false when it has no
// counterpart.
bool DrawAlone(const std::string& cls, int part, int state, int32_t w, int32_t h, TBitmap& picture) {
    if (w <= 0 || h <= 0) return false;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    // A ratio of 1 makes one unit one pixel, so callers can walk the rows by w and h, four bytes a
    // pixel with alpha in the last.
    picture.SetDevicePixelRatio(1);
    picture.SetSize(w, h);
    return UITheme()->DrawPart(cls, part, state, picture, TRect{0, 0, w, h});
}

}  // namespace

int32_t GetThemeBackgroundContentRect(TTheme theme, int part, int state, const TRect& bounding, TRect& content) {
    content = bounding;
    const std::string* cls = ThemeClass(theme);
    TRect margins{};
    if (!cls || !UITheme()->PartMargins(*cls, part, state, margins)) return kThemeFailed;
    content = TRect{bounding.Left + margins.Left, bounding.Top + margins.Top, bounding.Right - margins.Right,
                    bounding.Bottom - margins.Bottom};
    // Margins wider than the rectangle give an empty content, not an inverted one: 10 pixels from
    // 0 with margins of 6 on both sides would give 6 to 4 and become 6 to 6.
    if (content.Right < content.Left) content.Right = content.Left;
    if (content.Bottom < content.Top) content.Bottom = content.Top;
    return 0;
}

int32_t GetThemePartSize(TTheme theme, int part, int state, const TRect* rect, int kind, TSize& size) {
    size = TSize{0, 0};
    const std::string* cls = ThemeClass(theme);
    if (!cls) return kThemeFailed;
    // The drawn size is that of the target rectangle. Other kinds, or a call without a rectangle,
    // get the look's own size for the part.
    if (kind == TS_DRAW && rect) {
        size = TSize{rect->Right - rect->Left, rect->Bottom - rect->Top};
        return 0;
    }
    return UITheme()->PartSize(*cls, part, state, size) ? 0 : kThemeFailed;
}

int32_t GetThemePartSize(TTheme theme, int part, int state, int kind, TSize& size) {
    return GetThemePartSize(theme, part, state, nullptr, kind, size);
}

// Draws the part alone and collects the pixels whose alpha is not 0. The region is emptied first,
// so it is empty on failure too.
int32_t GetThemeBackgroundRegion(TTheme theme, int part, int state, const TRect& rect, TRegion& region) {
    region = TRegion();
    const std::string* cls = ThemeClass(theme);
    TBitmap picture;
    if (!cls || !DrawAlone(*cls, part, state, rect.Right - rect.Left, rect.Bottom - rect.Top, picture)) return kThemeFailed;
    // Runs of covered pixels a row.
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.ScanLine(y);
        for (int32_t x = 0; x < picture.Width();) {
            if (row[x * 4 + 3] == 0) {
                ++x;
                continue;
            }
            const int32_t start = x;
            while (x < picture.Width() && row[x * 4 + 3] != 0) ++x;
            // x already stands one past the run, as the exclusive right edge needs: pixels 2 to 5
            // with rect.Left = 10 give 12 to 16.
            region.Combine(TRegion(TRect{rect.Left + start, rect.Top + y, rect.Left + x, rect.Top + y + 1}), RGN_OR);
        }
    }
    return 0;
}

int32_t DrawThemeEdge(TTheme theme, TCanvas& canvas, int part, int state, const TRect& rect, uint32_t edge,
                      uint32_t flags, TRect* content) {
    (void)part;
    (void)state;
    if (!ThemeClass(theme)) return kThemeFailed;
    // Outer edge first, then the inner one, each a pixel wide.
    TRect r = rect;
    const struct {
        uint32_t Raised, Sunken;
        int LightRaised, DarkRaised, LightSunken, DarkSunken;
    } rings[] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
    };
    const TCanvasBrush keep = canvas.Brush;
    canvas.Brush.Style = BS_SOLID;
    for (const auto& ring : rings) {
        // A ring that is not asked for takes no space. If both its bits are set, sunken wins.
        if (!(edge & (ring.Raised | ring.Sunken)) || r.Right <= r.Left || r.Bottom <= r.Top) continue;
        const bool sunken = (edge & ring.Sunken) != 0;
        const TColor light = GetSysColor(sunken ? ring.LightSunken : ring.LightRaised);
        const TColor dark = GetSysColor(sunken ? ring.DarkSunken : ring.DarkRaised);
        canvas.Brush.Color = static_cast<uint32_t>(light);
        if (flags & BF_LEFT) canvas.FillRect(TRect{r.Left, r.Top, r.Left + 1, r.Bottom});
        if (flags & BF_TOP) canvas.FillRect(TRect{r.Left, r.Top, r.Right, r.Top + 1});
        // Dark sides are filled after the light ones and so own the top right and bottom left
        // corners.
        canvas.Brush.Color = static_cast<uint32_t>(dark);
        if (flags & BF_RIGHT) canvas.FillRect(TRect{r.Right - 1, r.Top, r.Right, r.Bottom});
        if (flags & BF_BOTTOM) canvas.FillRect(TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom});
        // Only the sides drawn move inward, and the next ring starts from there. Both rings on all
        // four sides turn 0..20 into 2..18.
        if (flags & BF_LEFT) ++r.Left;
        if (flags & BF_TOP) ++r.Top;
        if (flags & BF_RIGHT) --r.Right;
        if (flags & BF_BOTTOM) --r.Bottom;
    }
    if ((flags & BF_MIDDLE) && r.Right > r.Left && r.Bottom > r.Top) {
        canvas.Brush.Color = static_cast<uint32_t>(GetSysColor(COLOR_BTNFACE));
        canvas.FillRect(r);
    }
    canvas.Brush = keep;
    if (content) *content = (flags & BF_ADJUST) ? r : rect;
    return 0;
}

// Judges by a 32 by 32 sample: one pixel that is not fully opaque is enough. A part that cannot be
// drawn counts as not transparent.
bool IsThemeBackgroundPartiallyTransparent(TTheme theme, int part, int state) {
    const std::string* cls = ThemeClass(theme);
    TBitmap picture;
    if (!cls || !DrawAlone(*cls, part, state, 32, 32, picture)) return false;
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x)
            if (picture.ScanLine(y)[x * 4 + 3] != 255) return true;
    return false;
}

int32_t GetThemeColor(TTheme theme, int part, int state, int property, TColor& color) {
    const std::string* cls = ThemeClass(theme);
    if (!cls || !UITheme()->PartColor(*cls, part, state, property, color)) return kThemeFailed;
    return 0;
}

bool GetCurrentThemeName(std::string& fileName, std::string& colorName, std::string& sizeName) {
    // Qt's styles are not visual-style files: they carry no such names.
    fileName.clear();
    colorName.clear();
    sizeName.clear();
    return false;
}

// Starts the manager if need be, so the answer can turn from false to true once a look exists.
bool ThemeActive() {
    EnsureStarted();
    return gManager.Started && gManager.Active;
}

// Needs a handle for each class given, and an empty list passes if themes are active. The handles
// acquired on the way stay open in the manager.
bool VisualStylesActive(std::initializer_list<TkrThemedObjectType> classes) {
    if (!ThemeActive() || !ThemeLibraryBound()) return false;
    for (TkrThemedObjectType type : classes)
        if (AcquireThemeHandle(type) == 0) return false;
    return true;
}

bool VisualStylesActive(TkrThemedObjectType type) { return VisualStylesActive({type}); }

// The handle belongs to the manager and is shared by all callers for the type, so they should not
// close it. Asking with a different list closes the old handle, and copies of it stop working.
TTheme AcquireThemeHandle(TkrThemedObjectType type, const std::u16string& classList) {
    if (!ThemeActive() || !ThemeLibraryBound()) return 0;
    TTheme& handle = gManager.Handles[type];
    std::u16string& stored = gManager.Lists[type];
    if (handle) {
        if (classList.empty() || UpperWide(classList) == UpperWide(stored)) return handle;
        CloseThemeData(handle);
        handle = 0;
    }
    std::u16string list = classList;
    // With no list given, the last one that worked is used again, or else the type's default. A
    // failed open forgets the list, so the next such call starts from the default.
    if (list.empty()) list = stored.empty() ? Utf8ToWide(kClassLists[type]) : stored;
    handle = OpenThemeData(list);
    if (handle) stored = list;
    else stored.clear();
    return handle;
}

// Unlike ReleaseAllThemeHandles this also forgets the class list. Having nothing open counts as
// success.
intptr_t ReleaseThemeHandle(TkrThemedObjectType type) {
    if (!ThemeActive() || !ThemeLibraryBound()) return 1;
    TTheme& handle = gManager.Handles[type];
    if (!handle) return 0;
    const intptr_t result = CloseThemeData(handle);
    handle = 0;
    gManager.Lists[type].clear();
    return result;
}

// Does not ask whether themes are active, so it also works after the look has gone.
void ReleaseAllThemeHandles() {
    for (TTheme& handle : gManager.Handles)
        if (handle) {
            CloseThemeData(handle);
            handle = 0;
        }
}

TkrThemeChangedNotificator::TkrThemeChangedNotificator() {
    EnsureStarted();
    if (gManager.Started) {
        gManager.Notificators.push_back(this);
        listed_ = true;
    }
}

// The manager holds plain pointers, so a listed notificator must leave before it dies;
// ThemeChanged relies on this to skip one destroyed during its round.
TkrThemeChangedNotificator::~TkrThemeChangedNotificator() {
    if (listed_) gManager.Notificators.erase(std::remove(gManager.Notificators.begin(), gManager.Notificators.end(), this),
                                             gManager.Notificators.end());
}
