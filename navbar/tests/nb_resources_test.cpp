// The navigation bar's shared resources: the style-sheet parser (our
// shipped sheet, the declarations it reads, malformed sheets), the colour
// sets by scheme, and the counted bitmap and style sets.
#include <gtest/gtest.h>

#include "navbar/lf_office11.h"
#include "navbar/nb_resources.h"
#include "platform/errors.h"

namespace {

// Serves one given sheet and no bitmaps, so a test chooses the text that the style set parses.
// LoadBitmap returns null for each id, which lets a set be loaded while its bitmaps are missing.
class TSheetModule : public TkrShellStyleModule {
public:
    explicit TSheetModule(std::string sheet) : sheet_(std::move(sheet)) {}
    std::unique_ptr<TBitmap> LoadBitmap(int) const override { return nullptr; }
    std::optional<std::string> StyleSheet() const override { return sheet_; }

private:
    std::string sheet_;
};

// Loads the style set from a module for the test's length.
struct StyleSetScope {
    // The module has to be in place before the acquire, since the style set is loaded from
    // whichever module is current at that moment.
    explicit StyleSetScope(std::shared_ptr<const TkrShellStyleModule> module) {
        SetShellStyleModule(std::move(module));
        AcquireXPExplorerBarResources();
    }
    // Releases the set before the built-in module returns, so that this scope's use of the test's
    // module ends first and the next test starts from the shipped sheet.
    ~StyleSetScope() {
        ReleaseXPExplorerBarResources();
        SetShellStyleModule(BuiltInShellStyleModule());
    }
};

}  // namespace

TEST(StyleSheet, ShippedSheetGivesFourFontsAndTheBorderColour) {
    StyleSetScope scope(BuiltInShellStyleModule());
    ASSERT_TRUE(XPExplorerBarResourcesLoaded());
    const TCanvasFont *link = XPExplorerBarLinkFont(), *linkHot = XPExplorerBarLinkHotFont(),
                      *caption = XPExplorerBarCaptionFont(), *captionHot = XPExplorerBarCaptionHotFont();
    ASSERT_TRUE(link && linkHot && caption && captionHot);
    EXPECT_EQ(link->Size(), 8);
    // TColor keeps red in the low byte and blue in the third, so the sheet's red 21, green 5d and
    // blue c6 are read back in reverse order as 0xC65D21.
    EXPECT_EQ(link->Color, 0xC65D21u);  // #215dc6
    EXPECT_FALSE(link->Underline);
    EXPECT_FALSE(link->Bold);
    EXPECT_EQ(linkHot->Color, 0xFF8E42u);  // #428eff
    EXPECT_TRUE(linkHot->Underline);
    EXPECT_TRUE(caption->Bold);
    EXPECT_FALSE(caption->Underline);
    EXPECT_EQ(caption->Color, 0xC65D21u);
    EXPECT_TRUE(captionHot->Bold);
    EXPECT_TRUE(captionHot->Underline);
    EXPECT_EQ(XPExplorerBarBorderColor(), 0xFFFFFFu);
    for (int id : kXPExplorerBarBitmapIds) EXPECT_NE(XPExplorerBarBitmap(id), nullptr) << id;
}

// Each row is parsed on its own and applied to a font with known values, so what a row leaves
// alone can be told from what it sets. Selectors are passed in upper case with a trailing space,
// which keeps a lookup for A from taking the A:HOVER rule.
TEST(StyleSheet, DeclarationsAsTheParserReadsThem) {
    struct TCase {
        const char* Sheet;
        const char* Selector;
        int Size;            // -1: unchanged
        int Bold, Underline;  // -1: unchanged
        TColor Color;         // the colour after, starting from 0x123456
    };
    // Names and keywords match in either case, 1.5em comes out as size 15, and sizes that are a
    // word, zero or too large for an integer change nothing. Black, written as a name or as
    // #000000, leaves the colour as it was. With two rules for one selector the first wins, so 9pt
    // beats 11pt, and a block without its closing brace is still read.
    const TCase cases[] = {
        {"A {font-size:8pt}", "A ", 8, -1, -1, 0x123456},
        {"A {font-size:1.5em}", "A ", 15, -1, -1, 0x123456},
        {"A {font-size:large}", "A ", -1, -1, -1, 0x123456},
        {"A {font-size:0pt}", "A ", -1, -1, -1, 0x123456},
        {"A {font-size:123456789012345678901234567890px}", "A ", -1, -1, -1, 0x123456},
        {"a {FONT-WEIGHT: Bold}", "A ", -1, 1, -1, 0x123456},
        {"A {font-weight:normal;text-decoration:underline}", "A ", -1, 0, 1, 0x123456},
        {"A {text-decoration:none}", "A ", -1, -1, 0, 0x123456},
        {"A {text-decoration:overline}", "A ", -1, -1, -1, 0x123456},
        {"A {color:black}", "A ", -1, -1, -1, 0x123456},
        {"A {color:#000000}", "A ", -1, -1, -1, 0x123456},
        {"A {color:red}", "A ", -1, -1, -1, 0x0000FF},
        {"A {color:#0a0B0c}", "A ", -1, -1, -1, 0x0C0B0A},
        {"A:HOVER {color:#ff0000}", "A ", -1, -1, -1, 0x123456},
        {"A:HOVER {text-decoration:underline}", "A:HOVER ", -1, -1, 1, 0x123456},
        {"A {color:#00ff00", "A ", -1, -1, -1, 0x00FF00},
        {"  x {}\n\nA {font-size:9pt}\nA {font-size:11pt}  ", "A ", 9, -1, -1, 0x123456},
        {"", "A ", -1, -1, -1, 0x123456},
        {"{{{{;;;:::", "A ", -1, -1, -1, 0x123456},
        {"A", "A ", -1, -1, -1, 0x123456},
        {"A {color:}", "A ", -1, -1, -1, 0x123456},
    };
    for (const TCase& c : cases) {
        TCanvasFont font;
        font.Height = -17;
        font.Color = 0x123456;
        const int sizeBefore = font.Size();
        TkrStyleSheetParser(c.Sheet).ApplyFont(font, c.Selector);
        EXPECT_EQ(font.Size(), c.Size < 0 ? sizeBefore : c.Size) << c.Sheet;
        if (c.Bold >= 0) EXPECT_EQ(font.Bold, c.Bold == 1) << c.Sheet;
        else EXPECT_FALSE(font.Bold) << c.Sheet;
        if (c.Underline >= 0) EXPECT_EQ(font.Underline, c.Underline == 1) << c.Sheet;
        else EXPECT_FALSE(font.Underline) << c.Sheet;
        EXPECT_EQ(font.Color, c.Color) << c.Sheet;
    }
}

TEST(StyleSheet, BorderColours) {
    // Only a hexadecimal colour in the border declaration counts: the name red gives clNone here
    // although ApplyFont understands it, and color or background are not taken for a border.
    // Quotes around the value do no harm, so '#00FF00' gives 0x00FF00.
    const struct {
        const char* Sheet;
        TColor Border;
    } cases[] = {
        {".learnaboutbox {border: 1px solid #ff0000}", 0x0000FF},
        {".learnaboutbox {border: 1px solid red}", clNone},
        {".LearnAboutBox {border:'#00FF00'; color:#0000ff}", 0x00FF00},
        {".learnaboutbox {background:#ffffff}", clNone},
        {".learnaboutbox", clNone},
        {"body {border:1px solid #ffffff}", clNone},
        {"", clNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TkrStyleSheetParser(c.Sheet).GetBorderColor(".LEARNABOUTBOX "), c.Border) << c.Sheet;
}

TEST(StyleSheet, MalformedHexadecimalColoursAreRefused) {
    // The values cover letters outside hexadecimal, too few digits, none at all, a blank and a
    // minus sign among the digits. ParseColor has to throw before it writes, so the caller's
    // colour is still 0x123456 afterwards.
    for (const char* value : {"#zz0000", "#ff", "#", "#12 456", "#-10000"}) {
        TColor colour = 0x123456;
        EXPECT_THROW(TkrStyleSheetParser::ParseColor(value, colour), EConvertError) << value;
        EXPECT_EQ(colour, 0x123456u) << value;
    }
    TCanvasFont font;
    EXPECT_THROW(TkrStyleSheetParser("A {color:#gg0000}").ApplyFont(font, "A "), EConvertError);
    // The message is checked too, so the exception is caught by hand. The digits are converted in
    // pairs with a $ in front: #xyz fails on its first pair, and the text names $xy.
    try {
        TkrStyleSheetParser(".LEARNABOUTBOX {border:1px solid #xyz}").GetBorderColor(".LEARNABOUTBOX ");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'$xy' is not a valid integer value");
    }
}

// ApplyFont and GetBorderColor throw on values such as #qq0000 and #12, so the loading has to
// contain each failure or the scope's constructor would throw here.
TEST(StyleSheet, ABadDeclarationSpoilsOnlyItself) {
    // The set still loads: the other rules apply, the border stays unset.
    StyleSetScope scope(std::make_shared<TSheetModule>(
        "BODY {font-size:10pt}\nA {color:#qq0000}\nA:HOVER {text-decoration:underline}\n"
        ".LEARNABOUTCAPTION {font-weight:bold}\n.LEARNABOUTBOX {border:1px solid #12}\n"));
    EXPECT_TRUE(XPExplorerBarResourcesLoaded());
    EXPECT_EQ(XPExplorerBarLinkFont()->Size(), 10);
    EXPECT_EQ(XPExplorerBarLinkFont()->Color, NavBarMessageFont().Color);
    EXPECT_TRUE(XPExplorerBarLinkHotFont()->Underline);
    EXPECT_TRUE(XPExplorerBarCaptionFont()->Bold);
    EXPECT_EQ(XPExplorerBarBorderColor(), clNone);
    EXPECT_EQ(XPExplorerBarBitmap(xpbBackground), nullptr);
}

// Without a module the fonts still exist and equal the message font, so callers can use them
// without asking whether the set is loaded; the bitmaps are null and the border is clNone.
TEST(StyleSheet, WithoutAStyleModuleNothingIsLoaded) {
    StyleSetScope scope(nullptr);
    EXPECT_FALSE(XPExplorerBarResourcesLoaded());
    for (int id : kXPExplorerBarBitmapIds) EXPECT_EQ(XPExplorerBarBitmap(id), nullptr);
    ASSERT_NE(XPExplorerBarLinkFont(), nullptr);
    EXPECT_EQ(*XPExplorerBarCaptionFont(), NavBarMessageFont());
    EXPECT_EQ(XPExplorerBarBorderColor(), clNone);
}

TEST(SharedResources, ColourSetsBySchemeAndFromTheSystem) {
    const TkrAdvExplorerBarColors blue = AdvExplorerBarColorsFor(1), olive = AdvExplorerBarColorsFor(2),
                                  silver = AdvExplorerBarColorsFor(3);
    EXPECT_EQ(blue.AdvExplorerBarBackgroundColor1, 0xE7A27Bu);
    EXPECT_EQ(olive.AdvExplorerBarLinkHotColor, 0x1D9272u);
    EXPECT_EQ(olive.AdvExplorerBarSpecialSignHotColor, 0x1D9272u);
    EXPECT_EQ(silver.AdvExplorerBarSpecialCaptionFontHotColor, 0xE6E6E6u);
    EXPECT_EQ(silver.AdvExplorerBarSpecialCaptionFontColor, 0xFFFFFFu);
    EXPECT_EQ(blue.AdvExplorerBarSignColor, 0xA53C00u);
    EXPECT_EQ(TaskPaneColorsFor(2).TaskPaneCaptionFontColor, 0x466B5Au);
    EXPECT_EQ(TaskPaneColorsFor(3).TaskPaneLinkColor, 0x99797Au);
    // Here the desktop has no scheme: the sets follow the system colours.
    EXPECT_EQ(GetLunaScheme(), 0);
    const TkrAdvExplorerBarColors& adv = AdvExplorerBarColors();
    EXPECT_EQ(adv.AdvExplorerBarCaptionColor1, ColorToRGB(SysColor(COLOR_WINDOW)));
    EXPECT_EQ(adv.AdvExplorerBarBackgroundColor1, ColorToRGB(SysColor(COLOR_INACTIVECAPTION)));
    EXPECT_EQ(adv.AdvExplorerBarLinkHotColor, FadeColor(adv.AdvExplorerBarLinkColor, 80));
    const TColor h = ColorToRGB(SysColor(COLOR_HIGHLIGHT));
    // The low byte is red. The link takes the highlight's red less 10 as an absolute value, so 51
    // gives 41 and 4 gives 6.
    EXPECT_EQ(adv.AdvExplorerBarLinkColor & 255, static_cast<TColor>(std::min(255, std::abs(int(h & 255) - 10))));
    const TColor face = SysColor(COLOR_BTNFACE), window = SysColor(COLOR_WINDOW);
    EXPECT_EQ(TaskPaneColors().TaskPaneBackgroundColor1, MixRGB(face, window, 50));
    EXPECT_EQ(TaskPaneColors().TaskPaneLinkColor, 0xFF0000u);
}

// The set is loaded by the first acquire and freed by the last release. Here the count runs 1, 2,
// 1, 0, and the refresh in between has to leave it at 1, or the next release would not free the
// bitmaps.
TEST(SharedResources, BitmapSetsAreCounted) {
    EXPECT_EQ(NavPaneBitmap(npbOverflow), nullptr);
    AcquireNavPaneResources();
    AcquireNavPaneResources();
    for (int i = npbOverflow; i <= npbDefaultSmall; ++i)
        EXPECT_NE(NavPaneBitmap(static_cast<TkrNavPaneBitmap>(i)), nullptr) << i;
    EXPECT_EQ(NavPaneBitmap(npbDefaultLarge)->Width(), 24);
    ReleaseNavPaneResources();
    RefreshNavPaneResources();
    EXPECT_NE(NavPaneBitmap(npbSplitter), nullptr);
    ReleaseNavPaneResources();
    EXPECT_EQ(NavPaneBitmap(npbSplitter), nullptr);
    ReleaseNavPaneResources();  // one release too many changes nothing
    // The count stops at zero. At -1 the next acquire would only bring it back to 0 and the set
    // would count as unused.
    EXPECT_EQ(NavPaneResourceUsers(), 0);

    AcquireAdvExplorerBarResources();
    AcquireTaskPaneResources();
    for (bool expanded : {false, true}) {
        ASSERT_NE(AdvExplorerBarSignBitmap(expanded), nullptr);
        ASSERT_NE(TaskPaneSignBitmap(expanded), nullptr);
        // The key colour sits in the corner of every sign.
        const TBitmap* sign = AdvExplorerBarSignBitmap(expanded);
        EXPECT_EQ(sign->PixelColor(sign->ScanLine(0), 0), 0xFF00FFu);
    }
    ReleaseAdvExplorerBarResources();
    ReleaseTaskPaneResources();
    EXPECT_EQ(AdvExplorerBarSignBitmap(true), nullptr);
    EXPECT_EQ(TaskPaneSignBitmap(false), nullptr);
    // The colours stay valid without users.
    EXPECT_EQ(AdvExplorerBarColors().AdvExplorerBarSpecialCaptionColor1, ColorToRGB(SysColor(COLOR_HIGHLIGHT)));
}

// The height is in pixels and depends on the installed fonts, so only a lower bound and the order
// of the two sizes are fixed.
TEST(SharedResources, FontHeightIsMeasuredWithOurFonts) {
    TCanvasFont small = NavBarMessageFont(), large = NavBarMessageFont();
    large.SetSize(20);
    EXPECT_GT(GetFontHeight(small), 8);
    EXPECT_GT(GetFontHeight(large), GetFontHeight(small));
}
