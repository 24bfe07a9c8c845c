// The painters on Qt's offscreen plugin, where visual styles are on: the
// themed painter draws scroll-bar parts, buttons and headers with Qt's
// style and takes the classic drawing where a class has no counterpart;
// the Office 2003 painter's scroll bar is the themed one. The contact sheet
// of every painter in this look is saved to look at.
#include <gtest/gtest.h>

#include "navbar/lf_painters.h"
#include "navbar/lf_scrollbar.h"
#include "navbar/lf_theme.h"
#include "navbar/tests/lf_painter_sheet.h"
#include "platform/ui/qt/qt_testing.h"

using namespace painter_sheet;

namespace {

const TElement& ElementNamed(const std::vector<TElement>& elements, const std::string& name) {
    for (const TElement& e : elements)
        if (name == e.Name) return e;
    throw std::runtime_error("no element " + name);
}

TEST(ThemedPainters, ThemedPartsComeFromTheStyleAndMissingClassesFallBack) {
    ASSERT_TRUE(QtTesting::Running());
    ASSERT_TRUE(VisualStylesActive(totScrollBar));
    const std::vector<TElement> elements = Elements();
    for (const char* name : {"ScrollUp", "Thumb", "Track", "Button", "HeaderCell", "CheckBox"}) {
        SCOPED_TRACE(name);
        const TElement& e = ElementNamed(elements, name);
        const TBitmap themed = DrawElement(WinXPPainter(), e, esNormal);
        EXPECT_EQ(Outside(themed, e), 0);
        EXPECT_GT(Inked(themed), 0);
        EXPECT_FALSE(SamePixels(themed, DrawElement(StandardPainter(), e, esNormal)));
    }
    // Qt has no explorer bar: the caption expand button is the classic one.
    const TElement& caption = ElementNamed(elements, "CaptionExpand");
    EXPECT_TRUE(SamePixels(DrawElement(WinXPPainter(), caption, esNormal), DrawElement(StandardPainter(), caption, esNormal)));
    // The Office 2003 scroll bar is the themed one while styles are on.
    for (const char* name : {"ScrollUp", "ScrollRight", "Thumb", "ThumbH", "Track"}) {
        const TElement& e = ElementNamed(elements, name);
        for (TlfElementState s : {esNormal, esHot, esPressed})
            EXPECT_TRUE(SamePixels(DrawElement(Office11Painter(), e, s), DrawElement(WinXPPainter(), e, s))) << name;
    }
    // A themed thumb is painted even when disabled; the arrow's hot state
    // shows.
    EXPECT_GT(Inked(DrawElement(WinXPPainter(), ElementNamed(elements, "Thumb"), esDisabled)), 0);
}

TEST(ThemedPainters, SizesMarginsAndColoursAreTheThemeBindingsAnswers) {
    ASSERT_TRUE(QtTesting::Running());
    // A palette of other colours than the base painter's (a palette change
    // reopens the themes: the handles are taken after it), the style's own
    // face again afterwards.
    struct TPaletteScope {
        TPaletteScope() { QtTesting::ChangePalette(RGBColor(0xD0, 0xE0, 0xC0)); }
        ~TPaletteScope() { QtTesting::ChangePalette(RGBColor(0xEF, 0xEF, 0xEF)); }
    } palette;
    const TTheme button = AcquireThemeHandle(totButton), scroll = AcquireThemeHandle(totScrollBar),
                 combo = AcquireThemeHandle(totComboBox);
    ASSERT_NE(button, 0);
    ASSERT_NE(scroll, 0);
    ASSERT_NE(combo, 0);
    const TlfPainterClass themed = WinXPPainter();
    TSize check{}, radio{}, thumb{};
    ASSERT_EQ(GetThemePartSize(button, 3, 5, TS_TRUE, check), 0);
    ASSERT_EQ(GetThemePartSize(button, 2, 1, TS_TRUE, radio), 0);
    EXPECT_EQ(themed->CheckBoxSize().cx, check.cx);
    EXPECT_EQ(themed->CheckBoxSize().cy, check.cy);
    EXPECT_EQ(themed->CheckGlyphButtonSize().cx, check.cx);
    EXPECT_EQ(themed->RadioButtonExtent().cx, radio.cx);
    EXPECT_EQ(themed->RadioButtonExtent().cy, radio.cy);
    // The push button's frame: its content margins.
    TRect content{};
    ASSERT_EQ(GetThemeBackgroundContentRect(button, 1, 1, {0, 0, 100, 100}, content), 0);
    EXPECT_EQ(themed->ButtonFrameWidth(esNormal), content.Left);
    const TRect widths = themed->SegmentButtonFrameWidths(3, 1);
    const int shift = IsThemeBackgroundPartiallyTransparent(button, 1, 1) ? 1 : 0;
    EXPECT_EQ(widths, (TRect{content.Left - shift, content.Top - shift, 100 - content.Right - shift,
                             100 - content.Bottom - shift}));
    TBitmap picture;
    picture.SetSize(10, 10);
    TCanvas canvas(picture);
    TlfCanvas lf(canvas);
    TRect focus{};
    ASSERT_EQ(GetThemeBackgroundContentRect(button, 1, 1, {10, 10, 90, 40}, focus), 0);
    EXPECT_EQ(themed->ButtonFocusArea(lf, {10, 10, 90, 40}), focus);
    // Colours: the button's text for its glyphs, the combo box's border.
    TColor text = 0, disabled = 0, border = 0;
    ASSERT_EQ(GetThemeColor(button, 1, 1, 3803, text), 0);
    ASSERT_EQ(GetThemeColor(button, 1, 4, 3803, disabled), 0);
    ASSERT_EQ(GetThemeColor(combo, 1, 1, 3801, border), 0);
    EXPECT_EQ(themed->ButtonGlyphColor(esNormal, clDefault), text);
    EXPECT_EQ(themed->ButtonGlyphColor(esDisabled, clDefault), disabled);
    EXPECT_EQ(themed->DefaultColor(34), border);
    EXPECT_NE(themed->DefaultColor(34), StandardPainter()->DefaultColor(34));
    // The least thumb: the style's least slider along the bar, never below 8.
    ASSERT_EQ(GetThemePartSize(scroll, 3, 1, TS_MIN, thumb), 0);
    EXPECT_EQ(themed->MinScrollThumbSize(true), std::max(8, thumb.cy));
    EXPECT_GT(themed->MinScrollThumbSize(true), 8);
    ASSERT_EQ(GetThemePartSize(scroll, 2, 1, TS_MIN, thumb), 0);
    EXPECT_EQ(themed->MinScrollThumbSize(false), std::max(8, thumb.cx));
}

TEST(ThemedPainters, ALookAndFeelWithNativeStyleChoosesTheThemedPainter) {
    TlfScrollBar bar(nullptr);
    bar.LookAndFeel().SetNativeStyle(true);
    EXPECT_EQ(bar.Painter(), WinXPPainter());
    bar.LookAndFeel().SetNativeStyle(false);
    bar.LookAndFeel().SetKind(lfOffice11);
    EXPECT_EQ(bar.Painter(), Office11Painter());
    bar.SetPosition(40);
    bar.PaintToBitmap();
    TlfScrollBar themed(nullptr);
    themed.LookAndFeel().SetNativeStyle(true);
    themed.SetPosition(40);
    themed.PaintToBitmap();
    EXPECT_TRUE(SamePixels(bar.Bitmap(), themed.Bitmap()));
}

TEST(ThemedPainters, ContactSheetIsSavedToLookAt) {
    QtTesting::ChangePalette(RGBColor(0xEF, 0xEF, 0xEF));  // the style's own face, whatever tests before set
    QtTesting::ProcessEvents(50);
    SaveContactSheet({{"themed", WinXPPainter()}, {"office2003", Office11Painter()}, {"standard", StandardPainter()}},
                     std::string(TW_ARTIFACT_DIR) + "/painters-themed-sheet.png");
}

}  // namespace
