// The navigation bar's element painters: every element inside its
// rectangle in every view, the states told apart, the fills, signs,
// arrows and clips the views rely on, and a contact sheet of them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "navbar/lf_theme.h"
#include "navbar/nb_element_painters.h"
#include "navbar/nb_resources.h"
#include "navbar/tests/nb_element_sheet.h"
#include "platform/ui/theme.h"

using namespace element_sheet;

namespace {

// A desktop look with the explorer-bar class and nothing it can draw: the
// explorer-bar painters then take the shipped style bitmaps.
class TExplorerBarOnlyTheme : public TUITheme {
public:
    // Upper-casing first makes the match ignore case. The lambda takes unsigned char because
    // toupper is undefined for the negative values a plain char may hold.
    bool HasClass(const std::string& name) const override {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return upper == "EXPLORERBAR";
    }
    bool DrawPart(const std::string&, int, int, TBitmap&, const TRect&) override { return false; }
};

// Each test body runs between one acquire and one release of the three shared resource sets. A set
// added to SetUp needs its release in TearDown too.
class ElementPainters : public ::testing::Test {
protected:
    void SetUp() override {
        AcquireAdvExplorerBarResources();
        AcquireTaskPaneResources();
        AcquireXPExplorerBarResources();
    }
    void TearDown() override {
        ReleaseAdvExplorerBarResources();
        ReleaseTaskPaneResources();
        ReleaseXPExplorerBarResources();
    }
};

// Keeps the theme installed for the life of the object. The destructor sets no theme rather than
// the previous one, so scopes must not nest: an inner one would leave the rest of the outer block
// without a theme.
struct ThemeScope {
    ThemeScope() {
        SetUITheme(std::make_unique<TExplorerBarOnlyTheme>());
        NotifyThemeChanged();
    }
    ~ThemeScope() {
        SetUITheme(nullptr);
        NotifyThemeChanged();
    }
};

// Gives the colour as 0xRRGGBB, while the toolkit colours handed to the painters are 0xBBGGRR. A
// fill with 0x0000FF therefore reads back as 0xFF0000; the sentinel, green, black and white read
// the same either way.
uint32_t Pixel(const TBitmap& b, int32_t x, int32_t y) { return b.PixelColor(b.ScanLine(y), x); }

// Counts exact matches over the whole bitmap, so an expected total catches both gaps inside a
// rectangle and paint of that colour spilled beyond it.
int CountColour(const TBitmap& b, uint32_t rrggbb) {
    int n = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) n += Pixel(b, x, y) == rrggbb;
    return n;
}

}  // namespace

// Covers 14 views, 13 elements and 6 states, once without and once with the theme: 2184 bitmaps.
TEST_F(ElementPainters, EveryElementOfEveryViewStaysInsideItsRectangle) {
    for (bool themed : {false, true}) {
        // The pointer makes the scope conditional: null in the first pass, a live theme in the
        // second. Declared inside the loop, it removes the theme again when the pass ends.
        std::unique_ptr<ThemeScope> theme = themed ? std::make_unique<ThemeScope>() : nullptr;
        for (const TViewPainters& view : Views()) {
            std::vector<TElement> elements = Elements();
            for (TElement& e : CommonElements()) elements.push_back(std::move(e));
            for (const TElement& e : elements)
                for (const TStateColumn& s : States()) {
                    const TBitmap b = DrawElement(view, e, s.State);
                    EXPECT_EQ(Outside(b, e), 0) << view.Name << " " << e.Name << " " << s.Name << " themed " << themed;
                }
        }
    }
}

TEST_F(ElementPainters, StatesAreToldApart) {
    // Each painter that draws states: pairs of states that must not look
    // the same.
    const TkrNavBarElementStates normal = 0, hot = NesBit(nesHotTracked), pressed = NesBit(nesPressed),
                                 selected = NesBit(nesSelected), active = NesBit(nesActive),
                                 expanded = NesBit(nesExpanded), disabled = NesBit(nesDisabled);
    // A pair missing from Differ is not checked either way, as with normal and hot for the
    // tool-box button. Element must be spelled as in Elements(), where it is looked up.
    struct TCase {
        const char* Name;
        const char* Element;
        TViewPainters View;
        std::vector<std::pair<TkrNavBarElementStates, TkrNavBarElementStates>> Differ;
    };
    // Rows are picked by position, which equals the number in the row's name: v[5] is "5 ToolBox".
    // A view inserted in the middle of Views() would point these cases at other painters.
    const std::vector<TViewPainters> v = Views();
    const std::vector<TCase> cases = {
        {"3-D button", "Button", v[0], {{normal, pressed}, {normal, active}}},
        {"flat button", "Button", v[1], {{normal, pressed}, {normal, hot}, {hot, pressed}, {normal, active}}},
        {"Office button", "Button", v[2], {{normal, pressed}, {normal, hot}, {hot, pressed}, {normal, active}}},
        {"tool-box button", "Button", v[5], {{normal, pressed}}},
        {"3-D selection", "Selection", v[0], {{normal, hot}, {normal, selected}, {hot, pressed}}},
        {"ultra-flat selection", "Selection", v[3], {{normal, hot}, {hot, pressed}}},
        {"tool-box selection", "Selection", v[5], {{normal, hot}, {normal, selected}, {hot, pressed}}},
        {"chevron sign", "Sign", v[8], {{normal, expanded}, {normal, hot}}},
        {"advanced sign", "Sign", v[10], {{normal, expanded}}},
        {"task-pane sign", "Sign", v[12], {{normal, expanded}}},
        {"scroll up", "ScrollUp", v[0], {{normal, pressed}, {normal, disabled}}},
        {"scroll down", "ScrollDown", v[1], {{normal, pressed}, {normal, disabled}}},
        {"image", "Image", v[0], {{normal, disabled}}},
    };
    for (const TCase& c : cases) {
        const std::vector<TElement> elements = Elements();
        const auto e = std::find_if(elements.begin(), elements.end(),
                                    [&](const TElement& x) { return std::string(x.Name) == c.Element; });
        // An assertion, because the iterator is dereferenced below and a misspelt name would leave
        // it at the end.
        ASSERT_NE(e, elements.end());
        for (const auto& [a, b] : c.Differ)
            EXPECT_FALSE(SamePixels(DrawElement(c.View, *e, a), DrawElement(c.View, *e, b)))
                << c.Name << ": states " << int(a) << " and " << int(b);
    }
    // The explorer views draw no selection and no scroll buttons at all.
    const TBitmap empty = Ground(40 + 2 * kMargin, 22 + 2 * kMargin, kSentinel);
    // Elements()[5] is the selection, 40 by 22, so the blank ground has the 48 by 30 size that
    // SamePixels also compares.
    EXPECT_TRUE(SamePixels(DrawElement(v[8], Elements()[5], selected), empty));
}

TEST_F(ElementPainters, BackgroundFills) {
    const auto painter = P<TkrNavBarBackgroundPainter>();
    TPicture picture;
    // Three 5-pixel tiles cover 15 of the rectangle's 16 pixels and a fourth is cut after one, so
    // the tiled case below also needs clipping at the right and bottom edges.
    picture.Assign(Ground(5, 5, 0x00FF00));
    // Equal opaque colours: one solid fill, over the picture too.
    TBitmap b = Ground(20, 20, kSentinel);
    {
        TCanvas c(b);
        painter->DrawBackground(c, TRect{2, 2, 18, 18}, &picture, true, 0xFFFFFF, 0x0000FF, 0x0000FF, 255, 255,
                                gmVertical);
    }
    EXPECT_EQ(CountColour(b, 0xFF0000), 16 * 16);
    // A picture is tiled from the rectangle's corner; clNone colours add
    // nothing over it.
    b = Ground(20, 20, kSentinel);
    {
        TCanvas c(b);
        painter->DrawBackground(c, TRect{2, 2, 18, 18}, &picture, true, 0xFFFFFF, clNone, clNone, 255, 255,
                                gmVertical);
    }
    EXPECT_EQ(CountColour(b, 0x00FF00), 16 * 16);
    // A vertical gradient runs from the first colour at the top to the
    // second at the bottom.
    b = Ground(20, 40, kSentinel);
    {
        TCanvas c(b);
        painter->DrawBackground(c, TRect{0, 0, 20, 40}, nullptr, false, clNone, 0xFFFFFF, 0x000000, 255, 255,
                                gmVertical);
    }
    // The low byte is enough, since everything between white and black is grey. One of the 40 rows
    // is a step of about 6.4, so both limits leave the end rows several steps of tolerance.
    EXPECT_GT(Pixel(b, 10, 0) & 255, 0xE0u);
    EXPECT_LT(Pixel(b, 10, 39) & 255, 0x20u);
    EXPECT_EQ(Pixel(b, 0, 20), Pixel(b, 19, 20));
}

TEST_F(ElementPainters, SoftwareGradientCellsAndModes) {
    // 300 pixels across: 256 columns of one or two pixels, the ends the
    // two colours.
    TBitmap b = Ground(300, 4, kSentinel);
    {
        TCanvas c(b);
        DrawSoftwareGradient(c, TRect{0, 0, 300, 4}, 0x000000, 0xFFFFFF, gmHorizontal);
    }
    std::set<uint32_t> columns;
    for (int32_t x = 0; x < 300; ++x) columns.insert(Pixel(b, x, 0));
    // Black to white has 256 greys, so this count leaves no column merged or skipped. Over 300
    // pixels, 44 columns are two pixels wide and 212 are one.
    EXPECT_EQ(columns.size(), 256u);
    EXPECT_EQ(Pixel(b, 0, 0), 0x000000u);
    EXPECT_EQ(Pixel(b, 299, 3), 0xFFFFFFu);
    // One row high in vertical mode: the first colour, no division by zero.
    b = Ground(10, 1, kSentinel);
    {
        TCanvas c(b);
        DrawSoftwareGradient(c, TRect{0, 0, 10, 1}, 0x0000FF, 0xFF0000, gmVertical);
    }
    EXPECT_EQ(CountColour(b, 0xFF0000), 10);
    // Diagonals: the corners differ the other way round.
    for (auto mode : {gmForwardDiagonal, gmBackwardDiagonal}) {
        b = Ground(32, 32, kSentinel);
        TCanvas c(b);
        DrawSoftwareGradient(c, TRect{0, 0, 32, 32}, 0x000000, 0xFFFFFF, mode);
        const bool forward = mode == gmForwardDiagonal;
        // Forward compares top left with bottom right, backward top right with bottom left; in
        // both, the darker start colour belongs to the top corner.
        EXPECT_LT(Pixel(b, forward ? 0 : 31, 0) & 255, Pixel(b, forward ? 31 : 0, 31) & 255);
    }
}

TEST_F(ElementPainters, HintDrawsNothingWithoutText) {
    TBitmap b = Ground(60, 30, kSentinel);
    TCanvas c(b);
    TFont font;
    P<TkrNavBarHintPainter>()->DrawHint(c, TRect{0, 0, 60, 30}, u"", nullptr, 0xFFFFFF, 0xFFFFFF, 255, 255,
                                        gmHorizontal, &font);
    // All 1800 pixels must still be the sentinel. The second hint goes onto the same canvas, so a
    // count of 0 afterwards means it covered its whole rectangle, corners included.
    EXPECT_EQ(CountColour(b, 0xFF00FF), 60 * 30);
    P<TkrNavBarHintPainter>()->DrawHint(c, TRect{0, 0, 60, 30}, u"Tip", nullptr, 0xE1FFFF, 0xE1FFFF, 255, 255,
                                        gmHorizontal, &font);
    EXPECT_EQ(CountColour(b, 0xFF00FF), 0);
}

TEST_F(ElementPainters, ScrollArrowSizeAndDisabledColour) {
    // A 16-pixel-high button: a = 4, an arrow 7 wide and 4 high; grey when
    // disabled, black otherwise.
    for (bool disabled : {false, true}) {
        TBitmap b = Ground(20, 16, kSentinel);
        TCanvas c(b);
        // The button painter is null and both back colours are 0: a black background would count
        // as ink in the enabled case and stretch the measured box to 20 by 16.
        P<TkrNavBarScrollButtonsPainter>()->DrawTopButton(c, TRect{0, 0, 20, 16}, nullptr, 0, 0, 255, 255,
                                                          gmVertical, 0, disabled ? NesBit(nesDisabled) : 0);
        // Swaps the red and blue bytes to match Pixel's order: 0x123456 would become 0x563412.
        const uint32_t ink = disabled ? (ColorToRGB(SysColor(COLOR_GRAYTEXT)) & 255) << 16 |
                                            (ColorToRGB(SysColor(COLOR_GRAYTEXT)) & 0xFF00) |
                                            (ColorToRGB(SysColor(COLOR_GRAYTEXT)) >> 16 & 255)
                                      : 0x000000;
        // The start values lie outside the bitmap, so the first ink pixel replaces all four. With
        // no ink the width would be -1 - 99 + 1 = -99 and the check would fail.
        int32_t left = 99, right = -1, top = 99, bottom = -1;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; ++x)
                if (Pixel(b, x, y) == ink) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_EQ(right - left + 1, 7) << disabled;
        EXPECT_EQ(bottom - top + 1, 4) << disabled;
        // 8 - 2 - 1 = 5, so the arrow fills rows 5 to 8.
        EXPECT_EQ(top, 16 / 2 - 4 / 2 - 1) << "the tip is at the top of an up arrow";
    }
}

TEST_F(ElementPainters, RoundedCaptionKeepsTheCallersClip) {
    // The caption's corner pixels stay unpainted, and a region the caller
    // excluded before stays excluded afterwards.
    TBitmap b = Ground(40, 20, kSentinel);
    TCanvas c(b);
    c.ExcludeClipRect(TRect{30, 10, 40, 20});
    const auto button = P<TkrNavBarAdvExplorerButtonPainter>();
    button->DrawButton(c, TRect{0, 0, 40, 20}, nullptr, 0x0000FF, 0x0000FF, 255, 255, gmHorizontal, 0, 0);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF00FFu);
    EXPECT_EQ(Pixel(b, 1, 0), 0xFF00FFu);
    EXPECT_EQ(Pixel(b, 0, 1), 0xFF00FFu);
    EXPECT_EQ(Pixel(b, 39, 0), 0xFF00FFu);
    EXPECT_EQ(Pixel(b, 1, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(b, 35, 15), 0xFF00FFu);
    // This second fill with the same canvas tests the restore. A painter that dropped the clip
    // when it finished would still pass the reads above, but here (35, 15) would turn green.
    c.Brush.Color = 0x00FF00;
    c.FillRect(TRect{0, 0, 40, 20});
    EXPECT_EQ(Pixel(b, 35, 15), 0xFF00FFu) << "the caller's clip was lost";
}

TEST_F(ElementPainters, BitmapSignsTakeTheGivenColours) {
    // The advanced sign's blue strokes take the fore colour; the task-pane
    // sign's shades run between the two back colours.
    const TViewPainters adv = Views()[10], task = Views()[12];
    const TElement sign = Elements()[4];
    ASSERT_STREQ(sign.Name, "Sign");
    TBitmap b = DrawElement(adv, sign, NesBit(nesExpanded));
    EXPECT_GT(CountColour(b, 0x003CA5), 10);  // 0xA53C00 as a toolkit colour
    b = Ground(30, 30, kSentinel);
    {
        TCanvas c(b);
        // Called directly, the sign gets no filled ground as it does in Elements(). On the bare
        // sentinel, green, red and black can come from the painter alone.
        P<TkrNavBarOffice11SignPainter>()->DrawSign(c, TRect{2, 2, 28, 28}, 0, 0x00FF00, 0x0000FF, 0);
    }
    EXPECT_GT(CountColour(b, 0x00FF00), 0);
    EXPECT_GT(CountColour(b, 0xFF0000), 0);
    EXPECT_GT(CountColour(b, 0x000000), 0) << "black chevrons stay black";
    (void)task;
}

TEST_F(ElementPainters, ExplorerBarStyleBitmapsOnlyWithTheTheme) {
    const TViewPainters xp = Views()[11], classic = Views()[8];
    const TElement sign = Elements()[4];
    // Without the desktop's explorer-bar class the classic chevrons.
    EXPECT_TRUE(SamePixels(DrawElement(xp, sign, 0), DrawElement(classic, sign, 0)));
    ThemeScope theme;
    ASSERT_TRUE(VisualStylesActive(totExplorerBar));
    EXPECT_FALSE(SamePixels(DrawElement(xp, sign, 0), DrawElement(classic, sign, 0)));
    // Without a style module the classic look comes back.
    SetShellStyleModule(nullptr);
    // The refresh must follow the change of module to take effect on the loaded bitmaps. The theme
    // is still active here, so the classic look comes from the missing bitmaps alone.
    RefreshXPExplorerBarResources();
    EXPECT_FALSE(XPExplorerBarResourcesLoaded());
    EXPECT_TRUE(SamePixels(DrawElement(xp, sign, 0), DrawElement(classic, sign, 0)));
    // The module setting outlives the test, so it is put back for later ones. The checks since its
    // removal are expectations, not assertions, so a failed one does not skip this.
    SetShellStyleModule(BuiltInShellStyleModule());
    RefreshXPExplorerBarResources();
    EXPECT_TRUE(XPExplorerBarResourcesLoaded());
}

TEST_F(ElementPainters, ContactSheetOfEveryViewsElements) {
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/../../artifacts/navbar";
    // Drawn outside any ThemeScope, so row 11 shows the classic signs here; the second sheet
    // repeats that one view with the theme.
    SaveContactSheet(Views(), folder + "/navbar-elements-sheet.png");
    {
        ThemeScope theme;
        std::vector<TViewPainters> themed = {Views()[11]};
        themed[0].Name = "11 XPExplorer*";
        SaveContactSheet(themed, folder + "/navbar-elements-explorer-style.png");
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/navbar-elements-sheet.png"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/navbar-elements-explorer-style.png"));
}
