// The navigation bar's styles: the twenty default styles a bar's base view
// fills, a user style's assigned values overriding a default only where
// set, opacity and gradient settings, and the changes each setter reports.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"

namespace {

// System colours are kept unresolved: the high byte 0xFF marks them and the low bytes are the
// system's colour index, here 12 for COLOR_APPWORKSPACE. The default styles are compared in this
// form, so the test holds under any desktop colours.
constexpr TColor kAppWorkSpace = static_cast<TColor>(0xFF00000C);
constexpr TColor kBtnFace = static_cast<TColor>(0xFF00000F);
constexpr TColor kHighlight = static_cast<TColor>(0xFF00000D);
constexpr TColor kBtnHighlight = static_cast<TColor>(0xFF000014);
constexpr TColor kBtnText = static_cast<TColor>(0xFF000012);
constexpr TColor kInfoText = static_cast<TColor>(0xFF000017);
constexpr TColor kInfoBk = static_cast<TColor>(0xFF000018);
constexpr TColor kWindowText = static_cast<TColor>(0xFF000008);
constexpr TColor kWhite = 0xFFFFFF;

struct TChangeLog {
    std::vector<TkrNavBarChangeType> types;
    // The handler keeps a pointer to this log, so the log must not be moved or destroyed while the
    // style can still report. It replaces a handler set earlier.
    void Attach(TkrBaseNavBarStyle& style) {
        style.OnChange = [this](void*, TkrNavBarChangeType type) { types.push_back(type); };
    }
};

TEST(NavBarStyles, TheBaseViewFillsTheTwentyDefaultStyles) {
    TkrCustomNavBar bar(nullptr);
    TkrNavBarDefaultStyles& styles = *bar.DefaultStyles();
    ASSERT_EQ(styles.Count(), 20);
    struct TRow {
        int index;
        TColor back, back2;
        uint8_t alpha, alpha2;
        TColor fontColor;
        TkrBarStyleHAlignment h;
    };
    // Both colours are equal in each row but 18, so a gradient normally shows as a plain fill. Row
    // 5 leaves its colours open with clNone, and row 17 is the one translucent style, at alpha 60
    // on both ends.
    const TRow rows[] = {
        {0, kAppWorkSpace, kAppWorkSpace, 255, 255, kWindowText, haLeft},
        {1, kBtnFace, kBtnFace, 255, 255, kWindowText, haLeft},
        {2, kBtnFace, kBtnFace, 255, 255, kWindowText, haLeft},
        {3, kBtnFace, kBtnFace, 255, 255, kWindowText, haLeft},
        {4, kAppWorkSpace, kAppWorkSpace, 255, 255, kWindowText, haLeft},
        {5, clNone, clNone, 255, 255, kWindowText, haLeft},
        {6, kBtnFace, kBtnFace, 255, 255, kBtnText, haCenter},
        {7, kBtnFace, kBtnFace, 255, 255, kBtnText, haCenter},
        {8, kBtnFace, kBtnFace, 255, 255, kBtnText, haCenter},
        {9, kBtnFace, kBtnFace, 255, 255, kBtnText, haCenter},
        {10, kBtnFace, kBtnFace, 255, 255, kBtnText, haCenter},
        {11, kBtnFace, kBtnFace, 255, 255, kBtnText, haCenter},
        {12, kInfoBk, kInfoBk, 255, 255, kInfoText, haCenter},
        {13, kWhite, kWhite, 255, 255, kBtnHighlight, haCenter},
        {14, kWhite, kWhite, 255, 255, kBtnText, haCenter},
        {15, kWhite, kWhite, 255, 255, kBtnHighlight, haCenter},
        {16, kWhite, kWhite, 255, 255, kBtnHighlight, haCenter},
        {17, kHighlight, kHighlight, 60, 60, kWindowText, haLeft},
        {18, 0, kWhite, 255, 255, kWindowText, haLeft},
        {19, kWhite, kWhite, 255, 255, kWindowText, haLeft},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.index);
        const TkrNavBarDefaultStyle* style = styles.GetDefaultStyle(row.index);
        EXPECT_EQ(style->BackColor(), row.back);
        EXPECT_EQ(style->BackColor2(), row.back2);
        EXPECT_EQ(style->AlphaBlending(), row.alpha);
        EXPECT_EQ(style->AlphaBlending2(), row.alpha2);
        EXPECT_EQ(style->Font()->Color(), row.fontColor);
        EXPECT_EQ(style->HAlignment(), row.h);
        EXPECT_EQ(style->VAlignment(), vaCenter);
        EXPECT_EQ(style->GradientMode(), gmHorizontal);
        EXPECT_EQ(style->Font()->Name(), "MS Sans Serif");
        EXPECT_EQ(style->Font()->Size(), 8);
        // Eight points at 96 dots per inch are 8 * 96 / 72 = 10.67, rounded to 11; the minus sign
        // asks for character height rather than cell height.
        EXPECT_EQ(style->Font()->Height(), -11);
        EXPECT_EQ(style->Font()->Charset(), 1);
        EXPECT_TRUE(style->Image()->Empty());
        // Filling by the view must not count as the user's change, otherwise the defaults would
        // look edited.
        EXPECT_TRUE(style->DefaultValues);
    }
    // The named accessors and the index reach the same objects, so a change through one is seen
    // through the other. Valid indexes are 0 to 19.
    EXPECT_EQ(styles.NavigationPaneHeader(), styles.GetDefaultStyle(19));
    EXPECT_EQ(styles.ItemDisabled(), styles.GetDefaultStyle(14));
    EXPECT_THROW(styles.GetDefaultStyle(20), std::out_of_range);
}

// Values that change only the painting report doRedraw; the font and the image can change sizes
// and so report doRecalc. Each setter must mark its own flag alone.
TEST(NavBarStyles, SettersMarkTheValueAssignedAndReportTheirWeight) {
    TkrNavBarStyle style(nullptr);
    TChangeLog log;
    log.Attach(style);
    using TSet = std::function<void()>;
    const std::vector<std::tuple<const char*, TSet, TkrBarStyleAssignedValue, TkrNavBarChangeType>> cases = {
        {"alpha", [&] { style.SetAlphaBlending(100); }, savAlphaBlending, doRedraw},
        {"alpha2", [&] { style.SetAlphaBlending2(30); }, savAlphaBlending2, doRedraw},
        {"back", [&] { style.SetBackColor(0x123456); }, savBackColor, doRedraw},
        {"back2", [&] { style.SetBackColor2(0x654321); }, savBackColor2, doRedraw},
        {"gradient", [&] { style.SetGradientMode(gmBackwardDiagonal); }, savGradientMode, doRedraw},
        {"h", [&] { style.SetHAlignment(haRight); }, savHAlignment, doRedraw},
        {"v", [&] { style.SetVAlignment(vaBottom); }, savVAlignment, doRedraw},
        {"font colour in place", [&] { style.Font()->SetColor(0xFF); }, savFont, doRecalc},
        {"image", [&] {
             TPicture picture;
             TBitmap bitmap;
             bitmap.SetSize(4, 4);
             picture.Assign(bitmap);
             style.SetImage(picture);
         }, savImage, doRecalc},
    };
    for (const auto& [name, set, flag, weight] : cases) {
        SCOPED_TRACE(name);
        // SetAssignedValues reports a change itself, so the flags are cleared first and the log
        // after them; in the other order its report would be counted as the setter's.
        style.SetAssignedValues(0);
        log.types.clear();
        set();
        EXPECT_EQ(style.AssignedValues(), SavBit(flag));
        ASSERT_EQ(log.types.size(), 1u);
        EXPECT_EQ(log.types[0], weight);
    }
    // The same value again: no flag, no report.
    style.SetAssignedValues(0);
    log.types.clear();
    // These equal what the cases above left behind. A setter given the current value does not mark
    // it, so a value that equals the default becomes an assigned one only through
    // SetAssignedValues.
    style.SetBackColor(0x123456);
    style.SetAlphaBlending(100);
    style.SetGradientMode(gmBackwardDiagonal);
    EXPECT_EQ(style.AssignedValues(), 0);
    EXPECT_TRUE(log.types.empty());
    // The set as a whole reports a recalculation.
    style.SetAssignedValues(SavBit(savFont));
    ASSERT_EQ(log.types.size(), 1u);
    EXPECT_EQ(log.types[0], doRecalc);
    // Flags and values are stored apart: clearing a flag leaves the value that the cases set.
    EXPECT_EQ(style.GradientMode(), gmBackwardDiagonal);
    EXPECT_EQ(style.AlphaBlending(), 100);
    EXPECT_EQ(style.AlphaBlending2(), 30);
}

TEST(NavBarStyles, ResetClearsEveryFlagAndAssignCopiesTheSetExactly) {
    TkrNavBarStyle style(nullptr);
    style.SetBackColor(0x10);
    style.SetBackColor2(0x20);
    style.Font()->SetName("DejaVu Sans");
    style.Font()->SetSize(14);
    style.SetAssignedValues(savAll);
    style.ResetValues();
    EXPECT_EQ(style.AssignedValues(), 0);
    EXPECT_EQ(style.BackColor(), kWhite);
    EXPECT_EQ(style.BackColor2(), kWhite);
    EXPECT_EQ(style.Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(style.Font()->Size(), 8);
    EXPECT_EQ(style.Font()->Color(), kWindowText);

    TkrNavBarStyle source(nullptr);
    source.SetBackColor(0x0000FF);
    source.SetAssignedValues(SavBit(savBackColor));
    source.Font()->SetStyle(TFontStyles{1});
    // Changing the font style added savFont. The set is narrowed again, so the source has a bold
    // font whose flag is off, and the copy has to carry both facts.
    source.SetAssignedValues(SavBit(savBackColor));
    TkrNavBarStyle copy(nullptr);
    copy.Assign(source);
    // The font and picture copies would have added their flags.
    EXPECT_EQ(copy.AssignedValues(), SavBit(savBackColor));
    EXPECT_EQ(copy.BackColor(), 0x0000FF);
    EXPECT_TRUE(copy.Font()->Style().Has(TFontStyle::Bold));
}

TEST(NavBarStyles, AUserStyleOverridesOnlyItsAssignedValues) {
    TkrCustomNavBar bar(nullptr);
    TkrNavBarGroup* group = bar.Groups()->Add();
    TkrNavBarStyleItem* item = bar.Styles()->Add();
    item->Style()->SetBackColor(0x00FF00);
    item->Style()->SetAlphaBlending2(90);
    item->Style()->SetGradientMode(gmVertical);
    // The setters marked three values. Writing the set drops the flag for the second alpha, so 90
    // stays in the style but the default 255 is used.
    item->Style()->SetAssignedValues(SavBit(savBackColor) | SavBit(savGradientMode));
    group->SetStyleBackground(item);
    bar.Painter()->Prepare();
    TkrNavBarGroupViewInfo* info = bar.ViewInfo()->GroupViewInfoOf(group);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->BackgroundBackColor(), 0x00FF00);
    EXPECT_EQ(info->BackgroundBackColor2(), kAppWorkSpace);  // the default style's
    EXPECT_EQ(info->BackgroundGradientMode(), gmVertical);
    EXPECT_EQ(info->BackgroundAlphaBlending2(), 255);  // set but not assigned
    // The control falls back to the group background while its colours are clNone.
    EXPECT_EQ(info->ControlBackColor(), 0x00FF00);
    EXPECT_EQ(info->ControlGradientMode(), gmVertical);
    bar.DefaultStyles()->GroupControl()->SetBackColor(0x111111);
    bar.DefaultStyles()->GroupControl()->SetBackColor2(0x222222);
    // The view info reads the styles at each call, so the new default colours apply without
    // another Prepare. With colours of its own the control also stops following the group
    // background's gradient.
    EXPECT_EQ(info->ControlBackColor(), 0x111111);
    EXPECT_EQ(info->ControlGradientMode(), gmHorizontal);
}

TEST(NavBarStyles, DefaultStylesReportChangesOutsideResetsAndKeepTheUsersValues) {
    TkrCustomNavBar bar(nullptr);
    TkrNavBarDefaultStyles& styles = *bar.DefaultStyles();
    std::vector<TkrNavBarChangeType> reported;
    styles.OnChange = [&](void*, TkrNavBarChangeType type) { reported.push_back(type); };

    styles.ResetStyles(false);
    EXPECT_TRUE(reported.empty());
    for (int i = 0; i < styles.Count(); ++i) EXPECT_TRUE(styles.GetDefaultStyle(i)->DefaultValues);

    TkrNavBarDefaultStyle* header = styles.NavigationPaneHeader();
    // One changed value turns the style from a default into the user's, which IsStored then
    // reports and ResetStyles(true) respects.
    header->SetHAlignment(haCenter);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], doRedraw);
    EXPECT_FALSE(header->DefaultValues);
    EXPECT_TRUE(TkrNavBarDefaultStyles::IsStored(*header));
    styles.Background()->Font()->SetSize(12);
    EXPECT_EQ(reported.back(), doRecalc);

    // With true the reset passes over styles whose DefaultValues is off; with false it restores
    // them as well and turns the mark back on.
    styles.ResetStyles(true);
    EXPECT_EQ(header->HAlignment(), haCenter);
    EXPECT_FALSE(header->DefaultValues);
    EXPECT_EQ(styles.Background()->Font()->Size(), 12);
    styles.ResetStyles(false);
    EXPECT_EQ(header->HAlignment(), haLeft);
    EXPECT_TRUE(header->DefaultValues);
    EXPECT_EQ(styles.Background()->Font()->Size(), 8);
    // Two reports in all: one for the alignment and one for the font size. The resets stayed
    // silent.
    EXPECT_EQ(reported.size(), 2u);

    // Writing an indexed style copies the given one into it.
    TkrNavBarStyle given(nullptr);
    given.SetBackColor(0xABCDEF);
    styles.SetDefaultStyle(dsHint, given);
    EXPECT_EQ(styles.Hint()->BackColor(), 0xABCDEF);
    EXPECT_EQ(&*styles.Hint(), styles.GetDefaultStyle(12));
}

TEST(NavBarStyles, AStyleItemsChangeReachesTheBarAndItsRemovalClearsReferences) {
    TkrCustomNavBar bar(nullptr);
    TkrNavBarGroup* group = bar.Groups()->Add();
    TkrNavBarItem* item = bar.Items()->Add();
    TkrNavBarStyleItem* style = bar.Styles()->Add();
    group->SetStyleHeader(style);
    group->SetStyleControl(style);
    item->SetStyleHotTracked(style);
    bar.StyleHint = style;

    // Assigning the style to the group, the item and the bar may count as changes too, so the
    // starting number is read after them.
    const int32_t before = bar.ChangeCount();
    style->Style()->SetBackColor(0x0A0B0C);
    EXPECT_EQ(bar.ChangeCount(), before + 1);
    // The style itself reports only doRedraw for a colour, but the bar receives the change as the
    // heavier doRecalc.
    EXPECT_EQ(bar.LastChange(), doRecalc);  // a change of one style item

    // Deleting the item takes it out of the collection and out of each property that refers to it;
    // without that the group, the item and the bar would keep pointers to freed memory.
    delete style;
    EXPECT_EQ(bar.Styles()->Count(), 0);
    EXPECT_EQ(group->StyleHeader(), nullptr);
    EXPECT_EQ(group->StyleControl(), nullptr);
    EXPECT_EQ(item->StyleHotTracked(), nullptr);
    EXPECT_EQ(bar.StyleHint, nullptr);
}

}  // namespace
