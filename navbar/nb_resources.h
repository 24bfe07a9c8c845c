// The resources several navigation-bar views share: the bitmaps of the
// explorer-bar and task-pane signs and of the navigation pane, the colour
// sets of the advanced explorer bar and the task pane (which follow the
// desktop's blue, olive or silver scheme), and the explorer-bar style set:
// eleven bitmaps and a style sheet from which four fonts and a border
// colour are read. Every set is counted: a view takes it when it starts,
// refreshes it when the desktop's colours change and lets it go at the end.
//
// The bitmaps and the style sheet are files of navbar/resources built into
// the library. The style set comes from a style module; the program ships
// one (the built-in files) and tests may put another in its place or
// take it away.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "navbar/lf_graphics.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/colour.h"

// A file of navbar/resources, built in.
struct TkrEmbeddedResource {
    const char* Name;  // the file name with its extension
    const uint8_t* Data;
    size_t Size;
};
std::span<const TkrEmbeddedResource> NavBarEmbeddedResources();
// By file name, without regard to case; nullptr when there is none.
const TkrEmbeddedResource* FindNavBarResource(std::string_view fileName);
// The program's bitmap of that name (the file "<name>.bmp"); nullptr when
// it has none.
std::unique_ptr<TBitmap> LoadNavBarBitmap(const std::string& name);
// The colour of the pixels of the shipped bitmaps that stay transparent.
constexpr TColor kNavBarBitmapKeyColor = 0xFF00FF;

// A style sheet, one rule to a line: "SELECTOR {KEY:VALUE; ...}". Rules are
// found by the start of their line, declarations by their key; a colour is
// "#rrggbb" or a colour name.
class TkrStyleSheetParser {
public:
    explicit TkrStyleSheetParser(const std::string& text);

    // Size, weight, decoration and colour of the rule of the selector (the
    // selector with its trailing blank, "A " does not find "A:HOVER").
    // EConvertError when a hexadecimal colour is malformed.
    void ApplyFont(TCanvasFont& font, const std::string& selector) const;
    // The colour of the rule's "BORDER:" declaration; clNone when there is
    // none or it names no colour. EConvertError as above.
    TColor GetBorderColor(const std::string& selector) const;

    // The first line that starts with the selector (any case); empty when none.
    std::string FindRule(const std::string& selector) const;
    // The value of the key in the rule, up to the first ';' (else '}', else
    // the end); empty when the key is absent.
    static std::string FindValue(const std::string& rule, const std::string& key);
    // Converts "...#rrggbb..." or a colour name into color; an unknown name
    // leaves it unchanged. EConvertError for a malformed hexadecimal pair.
    static void ParseColor(const std::string& text, TColor& color);

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// The desktop's blue (1), olive (2) or silver (3) scheme, 0 for none.
uint8_t GetLunaScheme();
// The text-metric height of the font on the screen.
int32_t GetFontHeight(const TCanvasFont& font);
// The system's message font, which the style-set fonts start from.
TCanvasFont NavBarMessageFont();

struct TkrAdvExplorerBarColors {
    TColor AdvExplorerBarBackgroundColor1, AdvExplorerBarBackgroundColor2;
    TColor AdvExplorerBarLinkColor, AdvExplorerBarLinkHotColor;
    TColor AdvExplorerBarCaptionFontColor, AdvExplorerBarCaptionFontHotColor;
    TColor AdvExplorerBarSignColor, AdvExplorerBarSignHotColor;
    TColor AdvExplorerBarSpecialSignColor, AdvExplorerBarSpecialSignHotColor;
    TColor AdvExplorerBarGroupBackgroundColor;
    TColor AdvExplorerBarCaptionColor1, AdvExplorerBarCaptionColor2;
    TColor AdvExplorerBarSpecialCaptionColor1, AdvExplorerBarSpecialCaptionColor2;
    TColor AdvExplorerBarSpecialCaptionFontColor, AdvExplorerBarSpecialCaptionFontHotColor;
};
struct TkrTaskPaneColors {
    TColor TaskPaneBackgroundColor1, TaskPaneBackgroundColor2;
    TColor TaskPaneGroupBackgroundColor1, TaskPaneGroupBackgroundColor2;
    TColor TaskPaneCaptionColor1, TaskPaneCaptionColor2;
    TColor TaskPaneGroupBorderColor, TaskPaneCaptionFontColor, TaskPaneLinkColor;
};
// The colours for a scheme (0: from the system colours).
TkrAdvExplorerBarColors AdvExplorerBarColorsFor(uint8_t scheme);
TkrTaskPaneColors TaskPaneColorsFor(uint8_t scheme);
// The current values (computed on first use, again on every refresh).
const TkrAdvExplorerBarColors& AdvExplorerBarColors();
const TkrTaskPaneColors& TaskPaneColors();

// The bitmaps of the sets; nullptr while a set is not taken (or a bitmap
// is missing).
const TBitmap* AdvExplorerBarSignBitmap(bool expanded);   // collapse sign when expanded
const TBitmap* TaskPaneSignBitmap(bool expanded);         // collapse sign when expanded
enum TkrNavPaneBitmap : uint8_t {
    npbOverflow = 0, npbSplitter = 1, npbArrowUp = 2, npbArrowDown = 3, npbDefaultLarge = 4, npbDefaultSmall = 5,
};
const TBitmap* NavPaneBitmap(TkrNavPaneBitmap which);

void AcquireAdvExplorerBarResources();
void RefreshAdvExplorerBarResources();
void ReleaseAdvExplorerBarResources();
void AcquireTaskPaneResources();
void RefreshTaskPaneResources();
void ReleaseTaskPaneResources();
void AcquireNavPaneResources();
void RefreshNavPaneResources();
void ReleaseNavPaneResources();
void AcquireXPExplorerBarResources();
void RefreshXPExplorerBarResources();
void ReleaseXPExplorerBarResources();
int AdvExplorerBarResourceUsers();
int TaskPaneResourceUsers();
int NavPaneResourceUsers();
int XPExplorerBarResourceUsers();

// A style module: numbered bitmaps and the style sheet.
class TkrShellStyleModule {
public:
    virtual ~TkrShellStyleModule() = default;
    // nullptr when the module has no bitmap of that number.
    virtual std::unique_ptr<TBitmap> LoadBitmap(int id) const = 0;
    // nullopt when the module has no style sheet.
    virtual std::optional<std::string> StyleSheet() const = 0;
};
// The module the program ships (the built-in files).
std::shared_ptr<const TkrShellStyleModule> BuiltInShellStyleModule();
// The module the style set loads from at its next load (nullptr: none).
void SetShellStyleModule(std::shared_ptr<const TkrShellStyleModule> module);

// Bitmap numbers of the style set.
enum TkrXPExplorerBarBitmap : int {
    xpbExpandedSign = 100, xpbExpandedSignHot = 101, xpbCollapsedSign = 102, xpbCollapsedSignHot = 103,
    xpbSpecialExpandedSign = 104, xpbSpecialExpandedSignHot = 105, xpbSpecialCollapsedSign = 106,
    xpbSpecialCollapsedSignHot = 107, xpbSpecialCaptionButton = 110, xpbCaptionButton = 112, xpbBackground = 114,
};
constexpr std::array<int, 11> kXPExplorerBarBitmapIds = {100, 101, 102, 103, 104, 105, 106, 107, 110, 112, 114};

// A style module was found when the set was last loaded.
bool XPExplorerBarResourcesLoaded();
const TBitmap* XPExplorerBarBitmap(int id);
// The sign bitmap for the state.
const TBitmap* XPExplorerBarSignBitmap(bool expanded, bool hot, bool special);
// The caption-button bitmap: the special one when asked for and present,
// else the normal one.
const TBitmap* XPExplorerBarCaptionButtonBitmap(bool special);
// The four fonts (nullptr while the set is not loaded) and the border
// colour (clNone when the sheet gives none).
const TCanvasFont* XPExplorerBarLinkFont();
const TCanvasFont* XPExplorerBarLinkHotFont();
const TCanvasFont* XPExplorerBarCaptionFont();
const TCanvasFont* XPExplorerBarCaptionHotFont();
TColor XPExplorerBarBorderColor();
