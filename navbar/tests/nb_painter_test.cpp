// The painter's drawing steps over a laid-out bar: the order and the
// custom-draw events, the links drawn and skipped, captions cut at the
// link's edges, and a sheet of one bar drawn through each view family's
// element painters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "navbar/kr_gdiplus.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_resources.h"
#include "navbar/tests/nb_element_sheet.h"

using element_sheet::TViewPainters;

namespace {

// Counts the selections asked for.
class TCountingSelectionPainter : public TkrBaseSelectionPainter {
public:
    // Static because the painter is handed over as a class, through PainterClassOf, so a test has
    // no instance to ask. The count therefore outlives a single bar, and a test sets it to 0
    // before the Paint it measures.
    static inline int Calls = 0;

protected:
    // Draws nothing, so a bar painted while counting shows no selections. The method is const,
    // which a static counter allows.
    void DoDrawSelection(TCanvas&, TRect&, TColor, TkrNavBarElementStates) const override { ++Calls; }
};

// A painter that draws with one view family's element painters and
// records the steps it runs.
class TTestPainter : public TkrNavBarPainter {
public:
    TTestPainter(TkrCustomNavBar* bar, TViewPainters view) : TkrNavBarPainter(bar), view_(view) {}
    // Grows with each Paint and is not emptied by it; a test that paints twice clears it in
    // between to see the second pass alone.
    std::vector<std::string> Steps;
    // Read whenever SelectionPainterClass is called, so it is set after construction but before
    // the first Paint.
    bool CountSelections = false;

    TkrBackgroundPainterClass BackgroundPainterClass() const override { return view_.Background; }
    TkrButtonPainterClass ButtonPainterClass() const override { return view_.Button; }
    TkrGroupBackgroundPainterClass GroupBackgroundPainterClass() const override { return view_.GroupBackground; }
    TkrGroupBorderPainterClass GroupBorderPainterClass() const override { return view_.GroupBorder; }
    TkrSignPainterClass SignPainterClass() const override { return view_.Sign; }
    TkrSelectionPainterClass SelectionPainterClass() const override {
        return CountSelections ? PainterClassOf<TCountingSelectionPainter>() : view_.Selection;
    }
    TkrScrollButtonsPainterClass ScrollButtonsPainterClass() const override { return view_.ScrollButtons; }
    TkrImagePainterClass ImagePainterClass() const override { return PainterClassOf<TkrNavBarImagePainter>(); }

    // This override and those below record a step and then run the inherited drawing, so the
    // buffer gets the normal picture. A step whose method is never called leaves no entry, which
    // is how the tests recognise a skipped step.
    void DrawBackground() override { Record("background", [&] { TkrNavBarPainter::DrawBackground(); }); }
    void DrawGroupBackground(TkrNavBarGroupViewInfo* g) override {
        Record("group background", [&] { TkrNavBarPainter::DrawGroupBackground(g); });
    }
    void DrawGroupBorder(TkrNavBarGroupViewInfo* g) override {
        Record("group border", [&] { TkrNavBarPainter::DrawGroupBorder(g); });
    }
    void DrawGroupItems(TkrNavBarGroupViewInfo* g) override {
        Record("links", [&] { TkrNavBarPainter::DrawGroupItems(g); });
    }
    void DrawGroupCaption(TkrNavBarGroupViewInfo* g) override {
        Record("caption", [&] { TkrNavBarPainter::DrawGroupCaption(g); });
    }
    void DrawLinkImage(TkrNavBarLinkViewInfo* l) override {
        Record("image", [&] { TkrNavBarPainter::DrawLinkImage(l); });
    }

private:
    // The name goes in before the drawing runs, so an outer step stands ahead of the steps it
    // calls: "links" comes before the "image" entries of its links.
    template <class F>
    void Record(const char* step, F&& draw) {
        Steps.push_back(step);
        draw();
    }
    // Kept by value, so the list a test took the entry from need not outlive the painter.
    TViewPainters view_;
};

// A bar 300 pixels high with two groups of three links, painted by a TTestPainter. In each group
// link 0 has the icon, link 1 has none, and link 2 has the icon and an overlong caption. Tests
// rely on these positions.
struct TPaintedBar {
    explicit TPaintedBar(TViewPainters view, int32_t width = 160) : bar(nullptr), images(16, 16) {
        TBitmap image;
        image.SetPixelFormat(TPixelFormat::pf24bit);
        image.SetSize(16, 16);
        {
            TCanvas c(image);
            // Green reads the same in either byte order, so the pixel checks can compare with this
            // very number.
            c.Brush.Color = 0x00A000;
            c.FillRect(TRect{0, 0, 16, 16});
        }
        images.Add(image);
        bar.SetBounds(0, 0, width, 300);
        bar.SetSmallImages(&images);
        bar.SetLargeImages(&images);
        for (int g = 0; g < 2; ++g) {
            TkrNavBarGroup* group = bar.Groups()->Add();
            group->SetCaption(g == 0 ? "Pictures" : "Text");
            group->SetLinksUseSmallImages(true);
            for (int i = 0; i < 3; ++i) {
                TkrNavBarItem* item = bar.Items()->Add();
                item->SetCaption(i == 2 ? "A link caption much wider than the bar itself" : "Link " + std::to_string(i));
                item->SetSmallImageIndex(i == 1 ? -1 : 0);
                group->CreateLink(item);
            }
        }
        bar.SetActiveGroup(bar.Groups()->GetGroup(0));
        // The bar takes ownership of the painter; the raw pointer kept here is valid only as long
        // as the bar holds that painter.
        auto made = std::make_unique<TTestPainter>(&bar, view);
        painter = made.get();
        bar.SetPainter(std::move(made));
    }
    // Can be called again after the bar has changed: Update(0) comes first so that Prepare makes a
    // fresh pass, and the tests compare the counts of two passes.
    void Paint() {
        painter->Update(0);
        painter->Prepare();
    }
    TkrCustomNavBar bar;
    TlfImageList images;
    TTestPainter* painter = nullptr;
    const TBitmap& Buffer() { return bar.BackBuffer(); }
};

// The result has red in the high byte, whereas a TColor has it in the low byte: a brush of
// 0x0000FF is read back as 0xFF0000.
uint32_t Pixel(const TBitmap& b, int32_t x, int32_t y) { return b.PixelColor(b.ScanLine(y), x); }

}  // namespace

TEST(NavBarPainter, DrawsTheStepsInOrderThroughTheElementPainters) {
    TPaintedBar p(element_sheet::Views()[0]);
    p.Paint();
    const std::vector<std::string>& s = p.painter->Steps;
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), "background");
    // Per group: client background, border, links, caption.
    const std::vector<std::string> group = {"group background", "group border", "links"};
    // std::search looks for an unbroken run, so any step recorded between these three would fail
    // the test. One group with the run is enough.
    EXPECT_TRUE(std::search(s.begin(), s.end(), group.begin(), group.end()) != s.end());
    EXPECT_EQ(std::count(s.begin(), s.end(), "caption"), 2);
    // Link 1 has no image; the others of the open group have one.
    EXPECT_EQ(std::count(s.begin(), s.end(), "image"), 2);
    // The open group's image is on the buffer, in green.
    TkrNavBarLinkViewInfo* first = p.bar.ViewInfo()->GroupViewInfos(0)->LinkViewInfos(0);
    // Adding 8 to each side lands in the middle of the 16 x 16 icon.
    const TRect image = first->ImageRect();
    EXPECT_EQ(Pixel(p.Buffer(), image.Left + 8, image.Top + 8), 0x00A000u);
}

TEST(NavBarPainter, CustomDrawEventsSkipTheirStepsOnly) {
    TPaintedBar p(element_sheet::Views()[0]);
    int backgrounds = 0;
    p.bar.CustomDraw.OnCustomDrawGroupClientBackground = [&](TkrCustomNavBar*, TCanvas&, TkrNavBarGroupViewInfo*,
                                                             bool& handled) {
        ++backgrounds;
        handled = true;
    };
    // Paints the whole client area red in place of the painter's background.
    p.bar.CustomDraw.OnCustomDrawBackground = [](TkrCustomNavBar*, TCanvas& canvas, TkrNavBarViewInfo* v,
                                                 bool& handled) {
        canvas.Brush.Color = 0x0000FF;
        canvas.FillRect(TRect{0, 0, v->ClientWidth(), v->ClientHeight()});
        handled = true;
    };
    p.Paint();
    const std::vector<std::string>& s = p.painter->Steps;
    EXPECT_EQ(backgrounds, 2);
    EXPECT_EQ(std::count(s.begin(), s.end(), "group background"), 0);
    EXPECT_EQ(std::count(s.begin(), s.end(), "group border"), 0) << "the border goes with the background";
    EXPECT_EQ(std::count(s.begin(), s.end(), "background"), 0);
    EXPECT_GE(std::count(s.begin(), s.end(), "links"), 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), "caption"), 2);
    // The bottom right corner still has the handler's red, since no later step has painted over
    // it.
    EXPECT_EQ(Pixel(p.Buffer(), p.bar.ClientWidth() - 1, p.bar.ClientHeight() - 1), 0xFF0000u);
    // A link handled by its event draws nothing of its own.
    p.painter->Steps.clear();
    p.bar.CustomDraw.OnCustomDrawLink = [](TkrCustomNavBar*, TCanvas&, TkrNavBarLinkViewInfo*, bool& handled) {
        handled = true;
    };
    p.Paint();
    EXPECT_EQ(std::count(p.painter->Steps.begin(), p.painter->Steps.end(), "image"), 0);
}

// Compares two passes over the same bar. Item 0 has a single link, the first of the active group,
// so disabling it must lower the count by exactly one.
TEST(NavBarPainter, DisabledLinksHaveNoSelection) {
    TPaintedBar p(element_sheet::Views()[0]);
    p.painter->CountSelections = true;
    TCountingSelectionPainter::Calls = 0;
    p.Paint();
    const int enabled = TCountingSelectionPainter::Calls;
    EXPECT_GT(enabled, 0);
    p.bar.Items()->GetItem(0)->SetEnabled(false);
    TCountingSelectionPainter::Calls = 0;
    p.Paint();
    EXPECT_EQ(TCountingSelectionPainter::Calls, enabled - 1);
}

// Uses a bar of 120 pixels and link 2, whose caption is far too long for it.
TEST(NavBarPainter, LinkCaptionsStopAtTheLinksEdges) {
    TPaintedBar p(element_sheet::Views()[0], 120);
    p.Paint();
    TkrNavBarGroupViewInfo* g = p.bar.ViewInfo()->GroupViewInfos(0);
    ASSERT_GE(g->LinkViewInfoCount(), 3);
    const TRect link = g->LinkViewInfos(2)->Rect();
    // The buffer right of the link's edge holds only the group background.
    const uint32_t ground = Pixel(p.Buffer(), link.Right, link.Top + 1);
    // Right is the first column outside the link, so the scan starts there and runs to the client
    // edge. One sample stands for the whole strip, which requires a flat group background, as the
    // first view has here.
    for (int32_t y = link.Top; y < link.Bottom; ++y)
        for (int32_t x = link.Right; x < p.bar.ClientWidth(); ++x)
            EXPECT_EQ(Pixel(p.Buffer(), x, y), ground) << x << "," << y;
}

TEST(NavBarPainter, SheetOfABarInEveryViewFamily) {
    // Both resource sets are acquired before any bar is painted and released after the loop. Each
    // TPaintedBar lives inside the loop body, so none is left when they go.
    AcquireAdvExplorerBarResources();
    AcquireTaskPaneResources();
    const std::vector<TViewPainters> views = element_sheet::Views();
    const int32_t w = 160, h = 300, gap = 6;
    // Each bar takes a column of 160 + 6 pixels after a first gap of 6, so bar 1 starts at x =
    // 172. The 24 extra rows hold the name at 4 and let the bar start at 20, with 4 to spare
    // below.
    TBitmap sheet = element_sheet::Ground(static_cast<int32_t>(views.size()) * (w + gap) + gap, h + 24, 0xC8C8C8);
    TCanvas canvas(sheet);
    canvas.Font.Name = "DejaVu Sans";
    canvas.Font.Height = -9;
    canvas.Brush.Style = BS_NULL;
    for (size_t i = 0; i < views.size(); ++i) {
        TPaintedBar p(views[i], w);
        // One link is hot and the second group is closed, so each bar on the sheet shows those
        // states beside the normal ones.
        p.bar.HotTrackedLink = p.bar.Groups()->GetGroup(0)->Links()->GetLink(0);
        p.bar.Groups()->GetGroup(1)->SetExpanded(false);
        p.Paint();
        const int32_t x = gap + static_cast<int32_t>(i) * (w + gap);
        canvas.Brush.Style = BS_NULL;
        canvas.TextOut(x, 4, views[i].Name);
        canvas.Draw(x, 20, p.Buffer());
    }
    ReleaseAdvExplorerBarResources();
    ReleaseTaskPaneResources();
    const std::string path = std::string(TW_FIXTURE_DIR) + "/../../artifacts/navbar/navbar-painted-bars.png";
    // Makes the missing parent folders and does nothing if they are already there.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TkrPNGImage png;
    png.LoadFromBitmap(sheet);
    png.SaveToFile(path);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(NavBarPainter, LinksBelowTheClientAreaAreSkippedOrClipped) {
    TPaintedBar p(element_sheet::Views()[0]);
    // Forces a client height of 30 on both groups, too little for three links with 16-pixel icons.
    p.bar.OnCalcGroupClientHeight = [](TkrCustomNavBar*, TkrNavBarGroupViewInfo*, int32_t& height) { height = 30; };
    p.Paint();
    TkrNavBarGroupViewInfo* g = p.bar.ViewInfo()->GroupViewInfos(0);
    const TRect items = g->ItemsRect();
    int shown = 0;
    // Adds one for each link whose top lies within the items area, even if its bottom is cut off.
    // With an area from 40 to 70, tops at 40 and 60 count and one at 80 does not.
    for (int i = 0; i < g->LinkViewInfoCount(); ++i)
        shown += g->LinkViewInfos(i)->Rect().Top <= items.Bottom && g->LinkViewInfos(i)->Rect().Top >= items.Top;
    // Makes sure at least one link really falls outside; otherwise the checks below would prove
    // nothing.
    ASSERT_LT(shown, g->LinkViewInfoCount());
    const std::vector<std::string>& s = p.painter->Steps;
    // An upper bound rather than an equality, because link 1 counts as shown but has no icon to
    // draw.
    EXPECT_LE(std::count(s.begin(), s.end(), "image"), shown);
    // Nothing of a link (its green image) shows below the client area.
    const TRect image = g->LinkViewInfos(0)->ImageRect();
    // Scans down the middle column of the first icon for at most 20 rows, stopping at the group's
    // own bottom so that the next group is not examined.
    for (int32_t y = items.Bottom; y < std::min(items.Bottom + 20, g->Rect().Bottom); ++y)
        EXPECT_NE(Pixel(p.Buffer(), image.Left + 8, y), 0x00A000u) << y;
}
