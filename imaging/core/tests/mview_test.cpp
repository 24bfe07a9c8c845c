// The multi-image view on the headless toolkit: layout and hit tests,
// entries, selection by mouse and keyboard with its events, scrolling that
// keeps the focused entry visible, playing on the headless clock, and the
// painting of cells (checked by pixels and saved as a contact sheet).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ie_mview.h"
#include "imaging/core/tests/view_window.h"
#include "platform/colour.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"

namespace {

// A view of width x height in a form, no border, no bars, with count
// entries each holding a flat picture of its own colour.
struct TMViewWindow {
    TCustomControl form{nullptr};
    TVidurErMView view{&form};
    std::vector<int32_t> selected, deselected;

    TMViewWindow(int32_t width, int32_t height, int32_t count = 0, TScrollStyle bars = ssNone) {
        form.SetBounds(0, 0, width + 40, height + 40);
        form.Handle();
        view.SetBorderStyle(bsNone);
        view.SetScrollBars(bars);
        view.SetBounds(0, 0, width, height);
        view.SetParent(&form);
        view.OnImageSelect = [this](TVidurErMView&, int32_t i) { selected.push_back(i); };
        view.OnImageDeselect = [this](TVidurErMView&, int32_t i) { deselected.push_back(i); };
        view.LockPaint();
        for (int32_t i = 0; i < count; ++i) AddPicture(i, 40, 40, ColourOf(i));
        view.UnlockPaint();
        Paint();
    }
    static uint32_t ColourOf(int32_t i) { return static_cast<uint32_t>(((i * 53) % 200 + 30) << 16 | (i * 97 % 256) << 8 | 90); }
    void AddPicture(int32_t index, int32_t w, int32_t h, uint32_t colour) {
        view.InsertEntry(index);
        TIEBitmap picture(w, h, ie24RGB);
        picture.Fill(colour);
        view.SetEntryBitmap(index, &picture);
    }
    void Paint() {
        view.Invalidate();
        Application().ProcessMessages();
    }
    // 0xRRGGBB shown by the window.
    uint32_t Shown(int32_t x, int32_t y) {
        const uint8_t* p = view.NativeWindow()->Surface().ScanLine(y) + 4 * x;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    void Mouse(uint32_t msg, int32_t x, int32_t y, intptr_t keys = 0) { Application().MouseInput(form, msg, x, y, keys); }
    void Click(int32_t x, int32_t y, intptr_t keys = 0) {
        Mouse(WM_MOUSEMOVE, x, y, keys);
        Mouse(WM_LBUTTONDOWN, x, y, keys | MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y, keys);
    }
    void Key(uint16_t key, TShiftState shift = 0) { view.Perform(WM_KEYDOWN, key, shift); }
    // The client point at the middle of an entry's cell.
    int32_t CellX(int32_t index) { return view.Entry(index)->X - view.ViewX() + view.ThumbWidth() / 2; }
    int32_t CellY(int32_t index) { return view.Entry(index)->Y - view.ViewY() + view.ThumbHeight() / 2; }
    void ClearEvents() {
        selected.clear();
        deselected.clear();
    }
};

// A TColor (0xBBGGRR) as 0xRRGGBB.
uint32_t RGBOf(uint32_t color) { return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF); }

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}


}  // namespace

// ------------------------------------------------------------ layout

TEST(MViewLayout, GridWidthModesExtentsAndHitTests) {
    TMViewWindow w(500, 300, 30);
    TVidurErMView& v = w.view;
    // One row: every entry on row 0, the extent one cell plus a border high.
    EXPECT_EQ(v.GetEntryRow(29), 0);
    EXPECT_EQ(v.GetEntryColumn(29), 29);
    EXPECT_EQ(v.ExtentY(), 4 + 100 + 4);
    EXPECT_EQ(v.ExtentX(), 4 + 29 * 104 + 100 + 4);
    // As many columns as fit: (500 - 4) div 104 = 4.
    v.SetGridWidth(-1);
    EXPECT_EQ(v.ColumnCount(), 4);
    EXPECT_EQ(v.GetEntryRow(5), 1);
    EXPECT_EQ(v.GetEntryColumn(5), 1);
    EXPECT_EQ(v.Entry(5)->X, 4 + 104);
    EXPECT_EQ(v.Entry(5)->Y, 4 + 104);
    // Hit tests: the cell's right column is outside, its bottom row inside.
    struct {
        int32_t x, y, index;
    } const hits[] = {{4, 4, 0}, {103, 50, 0}, {104, 50, -1}, {108, 103, 1}, {105, 50, -1}, {2, 2, -1}, {420, 50, -1}, {60, 210, -1}, {60, 320, 12}};
    for (const auto& h : hits) EXPECT_EQ(v.EntryAt(h.x, h.y), h.index) << h.x << "," << h.y;
    EXPECT_EQ(v.EntryVisibility(0), 2);
    EXPECT_EQ(v.EntryVisibility(8), 1);  // row 2 reaches below the 300-pixel client
    EXPECT_EQ(v.EntryVisibility(29), 0);
    // One entry at a time: all at the origin.
    v.SetDisplayMode(mdSingle);
    for (int32_t i : {0, 7, 29}) EXPECT_EQ(v.Entry(i)->X + v.Entry(i)->Y, 0);
}

TEST(MViewEntries, DeletingKeepsTheSelectedPictureAndThumbStoreReduces) {
    TMViewWindow w(500, 300, 5);
    TVidurErMView& v = w.view;
    v.SetSelectedIndex(4);
    v.DeleteEntry(4);  // the selected last entry goes: the new last is selected
    EXPECT_EQ(v.SelectedIndex(), 3);
    const uint64_t key = v.EntryKey(2);
    v.SetSelectedIndex(2);
    v.DeleteEntry(0);  // an entry before it goes: the same picture stays selected
    EXPECT_EQ(v.SelectedIndex(), 1);
    EXPECT_EQ(v.EntryKey(1), key);
    v.InsertEntry(0);  // and an insertion before it keeps it too
    EXPECT_EQ(v.EntryKey(v.SelectedIndex()), key);
    EXPECT_FALSE(v.DeleteEntry(99));
    // Program changes fire no selection events.
    EXPECT_TRUE(w.selected.empty());
    EXPECT_TRUE(w.deselected.empty());

    // Thumbnail storing: 400 x 100 fits 100 x 25 and keeps its source size.
    v.StoreType = ietThumb;
    TIEBitmap big(400, 100, ie24RGB);
    big.Fill(0x3366CC);
    v.SetEntryBitmap(0, &big);
    TIEBitmap* stored = v.GetEntryBitmap(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetWidth(), 100);
    EXPECT_EQ(stored->GetHeight(), 25);
    v.ReleaseEntryBitmap(stored, false);
    EXPECT_EQ(v.GetEntryOriginalWidth(0), 400);
    EXPECT_EQ(v.GetEntryOriginalHeight(0), 100);
    v.Clear();
    EXPECT_EQ(v.EntryCount(), 0);
    EXPECT_EQ(v.SelectedIndex(), -1);
}

// ------------------------------------------------------------ selection by mouse

TEST(MViewSelection, ClickShiftRangeCtrlToggleAndEvents) {
    TMViewWindow w(440, 330, 12);
    TVidurErMView& v = w.view;
    v.SetGridWidth(4);
    v.EnableMultiSelect = true;
    w.Click(w.CellX(1), w.CellY(1));
    EXPECT_EQ(v.SelectedIndex(), 1);
    EXPECT_EQ(w.selected, std::vector<int32_t>({1}));
    // Shift-click from 1 to 6 selects 1..6.
    w.ClearEvents();
    w.Click(w.CellX(6), w.CellY(6), MK_SHIFT);
    EXPECT_EQ(Sorted(v.SelectedEntries()), std::vector<int32_t>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(v.SelectedIndex(), 6);
    EXPECT_EQ(Sorted(w.selected), std::vector<int32_t>({1, 2, 3, 4, 5, 6}));
    // Ctrl-click adds 9, then a Ctrl-click on it takes it away again and
    // leaves no current entry.
    w.Click(w.CellX(9), w.CellY(9), MK_CONTROL);
    EXPECT_TRUE(v.IsEntrySelected(9));
    w.ClearEvents();
    w.Click(w.CellX(9), w.CellY(9), MK_CONTROL);
    EXPECT_FALSE(v.IsEntrySelected(9));
    EXPECT_EQ(v.SelectedIndex(), -1);
    EXPECT_EQ(w.deselected, std::vector<int32_t>({9}));
    EXPECT_EQ(v.MultiSelectedCount(), 6);
    // A plain click on one of the selected entries keeps only it.
    w.ClearEvents();
    w.Click(w.CellX(3), w.CellY(3));
    EXPECT_EQ(v.SelectedEntries(), std::vector<int32_t>({3}));
    EXPECT_EQ(Sorted(w.deselected), std::vector<int32_t>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(w.selected, std::vector<int32_t>({3}));

    // Region: Shift from (row 0, column 1) to (row 2, column 3) takes the
    // nine cells of the rectangle.
    v.MultiSelectionOptions = IEMSO(iemoRegion);
    w.Click(w.CellX(1), w.CellY(1));
    w.Click(w.CellX(11), w.CellY(11), MK_SHIFT);
    EXPECT_EQ(Sorted(v.SelectedEntries()), std::vector<int32_t>({1, 2, 3, 5, 6, 7, 9, 10, 11}));

    // Without mmiSelect a click selects nothing.
    v.DeselectAll();
    v.SetMouseInteract(IEMMI(mmiScroll));
    w.Click(w.CellX(2), w.CellY(2));
    EXPECT_EQ(v.SelectedIndex(), -1);
}

TEST(MViewSelection, SelectOnMouseUpAndDraggedRange) {
    TMViewWindow w(440, 330, 8);
    TVidurErMView& v = w.view;
    v.SetGridWidth(4);
    v.EnableMultiSelect = true;
    // A drag from 0 to 5 selects the range 0..5.
    w.Mouse(WM_LBUTTONDOWN, w.CellX(0), w.CellY(0), MK_LBUTTON);
    w.Mouse(WM_MOUSEMOVE, w.CellX(5), w.CellY(5), MK_LBUTTON);
    w.Mouse(WM_LBUTTONUP, w.CellX(5), w.CellY(5));
    EXPECT_EQ(Sorted(v.SelectedEntries()), std::vector<int32_t>({0, 1, 2, 3, 4, 5}));
    // Selection on release: nothing changes until the button goes up.
    v.DeselectAll();
    v.MultiSelectionOptions = IEMSO(iemoSelectOnMouseUp);
    w.Mouse(WM_LBUTTONDOWN, w.CellX(7), w.CellY(7), MK_LBUTTON);
    EXPECT_EQ(v.SelectedIndex(), -1);
    w.Mouse(WM_LBUTTONUP, w.CellX(7), w.CellY(7));
    EXPECT_EQ(v.SelectedIndex(), 7);
}

// ------------------------------------------------------------ keyboard and scrolling

TEST(MViewKeyboard, MovesKeepTheFocusedEntryVisible) {
    // 3 columns of 100 + 4 in a 316 x 220 client: two rows show of ten.
    TMViewWindow w(316, 220, 30);
    TVidurErMView& v = w.view;
    v.SetGridWidth(3);
    std::vector<int32_t> changes;
    v.OnViewChange = [&](TVidurErMView&, int32_t c) { changes.push_back(c); };
    w.Key(VK_DOWN);  // nothing selected: the first entry
    EXPECT_EQ(v.SelectedIndex(), 0);
    w.Key(VK_RIGHT);
    w.Key(VK_DOWN);
    EXPECT_EQ(v.SelectedIndex(), 4);
    EXPECT_EQ(v.ViewY(), 0);
    w.Key(VK_DOWN);  // row 2 is below the client: the view follows
    EXPECT_EQ(v.SelectedIndex(), 7);
    EXPECT_EQ(v.EntryVisibility(7), 2);
    EXPECT_EQ(v.ViewY(), v.Entry(7)->Y + 100 + 4 - 220);
    w.Key(VK_NEXT);  // a page is 3 x 2 entries
    EXPECT_EQ(v.SelectedIndex(), 13);
    EXPECT_EQ(v.EntryVisibility(13), 2);
    w.Key(VK_END);
    EXPECT_EQ(v.SelectedIndex(), 29);
    EXPECT_EQ(v.EntryVisibility(29), 2);
    w.Key(VK_PRIOR);
    EXPECT_EQ(v.SelectedIndex(), 23);
    w.Key(VK_UP);
    EXPECT_EQ(v.SelectedIndex(), 20);
    EXPECT_EQ(v.EntryVisibility(20), 2);
    w.Key(VK_HOME);
    EXPECT_EQ(v.SelectedIndex(), 0);
    EXPECT_EQ(v.ViewY(), 0);
    EXPECT_FALSE(changes.empty());
    EXPECT_FALSE(w.selected.empty());
    // Shift extends the selection with multi-selection on.
    v.EnableMultiSelect = true;
    v.DeselectAll();
    v.SetSelectedIndex(0);
    w.Key(VK_RIGHT, ssShift);
    w.Key(VK_RIGHT, ssShift);
    EXPECT_EQ(Sorted(v.SelectedEntries()), std::vector<int32_t>({0, 1, 2}));
    // One row: Up and Down step to the previous and next entry.
    v.EnableMultiSelect = false;
    v.SetGridWidth(0);
    v.SetSelectedIndex(5);
    w.Key(VK_DOWN);
    EXPECT_EQ(v.SelectedIndex(), 6);
    EXPECT_EQ(v.EntryVisibility(6), 2);
    w.Key(VK_UP);
    EXPECT_EQ(v.SelectedIndex(), 5);
    // A page of one row still moves (by one entry at least).
    w.Key(VK_NEXT);
    EXPECT_GT(v.SelectedIndex(), 5);
    v.SetSelectedIndex(5);
    // Without mkiMoveSelected keys do nothing.
    v.SetKeyInteract(0);
    w.Key(VK_RIGHT);
    EXPECT_EQ(v.SelectedIndex(), 5);
}

TEST(MViewScrolling, WheelBarsAndClamping) {
    TMViewWindow w(340, 220, 30, ssBoth);
    TVidurErMView& v = w.view;
    v.SetGridWidth(3);
    EXPECT_TRUE(v.GetScrollInfo(SB_VERT).Shown);
    EXPECT_FALSE(v.GetScrollInfo(SB_HORZ).Shown);
    EXPECT_EQ(v.GetScrollInfo(SB_VERT).Max, 65535);
    w.Mouse(WM_MOUSEWHEEL, 50, 50, MakeWParam(0, -120));
    EXPECT_EQ(v.ViewY(), 104);
    w.Mouse(WM_MOUSEWHEEL, 50, 50, MakeWParam(0, 120));
    EXPECT_EQ(v.ViewY(), 0);
    v.Perform(WM_VSCROLL, SB_BOTTOM, 0);
    int32_t maxX = 0, maxY = 0;
    v.GetMaxViewXY(maxX, maxY);
    EXPECT_EQ(v.ViewY(), maxY);
    EXPECT_EQ(maxY, v.ExtentY() - v.ClientHeight());
    v.SetViewY(100000);
    EXPECT_EQ(v.ViewY(), maxY);
    // Dragging the content with mmiScroll.
    v.SetMouseInteract(IEMMI(mmiScroll));
    v.SetViewY(0);
    w.Mouse(WM_LBUTTONDOWN, 50, 150, MK_LBUTTON);
    w.Mouse(WM_MOUSEMOVE, 50, 100, MK_LBUTTON);
    w.Mouse(WM_LBUTTONUP, 50, 90);
    EXPECT_EQ(v.ViewY(), 60);
}

// ------------------------------------------------------------ playing

TEST(MViewPlaying, StepsThroughEntriesOnTheTimerAndLoops) {
    THeadlessBackend* clock = HeadlessBackend();
    ASSERT_NE(clock, nullptr);
    TMViewWindow w(200, 150, 3);
    TVidurErMView& v = w.view;
    v.SetEntryDelay(0, 0);
    v.SetEntryDelay(1, 50);
    v.SetEntryDelay(2, 200);
    v.SetSelectedIndex(1);
    std::vector<int32_t> frames;
    std::vector<uint32_t> intervals;
    v.OnPlayFrame = [&](TVidurErMView&, int32_t i) { frames.push_back(i); };
    v.SetPlaying(true);
    EXPECT_EQ(v.DisplayMode(), mdGrid);  // the mode to return to
    EXPECT_EQ(v.SelectedIndex(), -1);
    intervals.push_back(v.PlayTimerInterval());
    for (int i = 0; i < 3; ++i) {
        clock->AdvanceTime(v.PlayTimerInterval());
        Application().ProcessMessages();
        intervals.push_back(v.PlayTimerInterval());
    }
    EXPECT_EQ(frames, std::vector<int32_t>({0, 1, 2, 0}));
    EXPECT_EQ(intervals, std::vector<uint32_t>({10, 50, 200, 10}));
    // A later paint still shows the last played frame (entry 0).
    w.Paint();
    EXPECT_EQ(w.Shown(50, 50), RGBOf(TMViewWindow::ColourOf(0)));
    // Selection changes are ignored while playing; stopping restores.
    v.SetSelectedIndex(2);
    EXPECT_EQ(v.SelectedIndex(), -1);
    v.SetPlaying(false);
    EXPECT_FALSE(v.PlayTimerArmed());
    EXPECT_EQ(v.SelectedIndex(), 1);
    EXPECT_EQ(v.DisplayMode(), mdGrid);
    // No entries: the step ends and nothing is armed.
    v.Clear();
    v.SetPlaying(true);
    EXPECT_FALSE(v.PlayTimerArmed());
    v.SetPlaying(false);
}

// ------------------------------------------------------------ painting

TEST(MViewPainting, CellGeometryBordersSelectionAndTexts) {
    TMViewWindow w(300, 200);
    TVidurErMView& v = w.view;
    v.SetBackground(0x000000);
    v.ThumbnailsBackground = 0x00FF00;
    v.Style = iemsFlat;
    v.SetHorizBorder(10);
    v.SetVertBorder(10);
    w.AddPicture(0, 50, 30, 0x0000FF);  // BGR-stored red as TColor 0x0000FF
    w.Paint();
    // A 50 x 30 picture in a 100 x 100 cell is 100 x 60 at (0, 20).
    const int32_t cx = 10, cy = 10;
    EXPECT_EQ(w.Shown(cx + 50, cy + 19), 0x00FF00u);
    EXPECT_EQ(w.Shown(cx + 50, cy + 20), 0xFF0000u);
    EXPECT_EQ(w.Shown(cx + 99, cy + 79), 0xFF0000u);
    EXPECT_EQ(w.Shown(cx + 50, cy + 80), 0x00FF00u);
    EXPECT_TRUE(v.EntryHasRendered(0));
    // Two border rectangles, one and two pixels outside the cell.
    v.ThumbnailsBorderWidth = 2;
    v.ThumbnailsBorderColor = 0xFFFF00;  // cyan
    w.Paint();
    EXPECT_EQ(w.Shown(cx - 1, cy + 50), 0x00FFFFu);
    EXPECT_EQ(w.Shown(cx - 2, cy + 50), 0x00FFFFu);
    EXPECT_EQ(w.Shown(cx - 3, cy + 50), 0x000000u);
    // The selection frame is one pixel wide while the view has no focus.
    v.ThumbnailsBorderWidth = 0;
    v.SelectionColor = 0xFF00FF;
    v.SelectionWidth = 4;
    v.SetSelectedIndex(0);
    w.Paint();
    ASSERT_FALSE(v.Focused());
    EXPECT_EQ(w.Shown(cx + 50, cy), 0xFF00FFu);
    EXPECT_NE(w.Shown(cx + 50, cy + 2), 0xFF00FFu);
    // A long file name in a 60-pixel cell keeps its end behind "...".
    TBitmap scratch;
    scratch.SetSize(10, 10);
    TCanvas canvas(scratch);
    const std::string fitted = TVidurErMView::FitText(canvas, "/pictures/holiday/beach-at-sunset-0042.jpg", 60, true);
    EXPECT_EQ(fitted.substr(0, 3), "...");
    EXPECT_LE(canvas.TextWidth(fitted), 60);
    EXPECT_EQ(fitted.substr(fitted.size() - 4), ".jpg");
    EXPECT_EQ(TVidurErMView::FitText(canvas, "abcdefghijklmnop", 40, false).substr(0, 1), "a");
}

TEST(MViewPainting, ACD3DEdgesOnlyWhereTheyBelong) {
    TMViewWindow w(300, 200);
    TVidurErMView& v = w.view;
    v.SetBackground(0x000000);
    v.ThumbnailsBackground = 0x00FF00;
    v.Style = iemsACD;
    v.SetHorizBorder(10);
    v.SetVertBorder(10);
    w.AddPicture(0, 100, 50, 0x0000FF);
    w.Paint();
    // Gaps 0 and no bottom text: no raised edge at the cell's top-left.
    EXPECT_EQ(w.Shown(10, 10), 0x00FF00u);
    // A sunken edge round the picture: gray top-left, white bottom-right.
    EXPECT_EQ(w.Shown(10, 35), 0x808080u);
    EXPECT_EQ(w.Shown(109, 84), 0xFFFFFFu);
    v.UpperGap = 4;
    v.Update();
    w.Paint();
    EXPECT_EQ(w.Shown(10, 10), 0xFFFFFFu);  // the raised cell edge
    // iessACD colours a selected cell in the highlight colour, with a
    // one-pixel internal border round its picture when asked.
    v.SelectionStyle = iessACD;
    v.Style = iemsFlat;  // the picture's sunken edge would cover the border
    v.ThumbnailsInternalBorder = true;
    v.ThumbnailsInternalBorderColor = 0x00FFFF;  // yellow
    v.SetSelectedIndex(0);
    w.Paint();
    EXPECT_EQ(w.Shown(60, 20), RGBOf(ColorToRGB(SysColor(COLOR_HIGHLIGHT))));
    const int32_t top = 10 + 4 + (96 - 50) / 2;  // the 100 x 50 picture's top row
    EXPECT_EQ(w.Shown(60, top), 0xFFFF00u);
    EXPECT_EQ(w.Shown(60, top + 49), 0xFFFF00u);
    EXPECT_EQ(w.Shown(60, top + 1), 0xFF0000u);
}

// What a person sees: a grid of pictures with captions, the selection, a
// failed picture's mark, saved as build/*/artifacts/multi-view/contact-sheet.png.
TEST(MViewPainting, ContactSheetIsSavedAsAPicture) {
    TMViewWindow w(560, 380, 0, ssBoth);
    TVidurErMView& v = w.view;
    v.SetGridWidth(-1);
    v.SetThumbWidth(120);
    v.SetThumbHeight(110);
    v.BottomGap = 16;
    v.SetBackground(0x505050);
    v.EnableMultiSelect = true;
    v.LockPaint();
    for (int32_t i = 0; i < 10; ++i) {
        v.InsertEntry(i);
        const int32_t pw = 60 + (i % 3) * 50, ph = 40 + (i % 4) * 30;
        TIEBitmap picture(pw, ph, ie24RGB);
        for (int32_t y = 0; y < ph; ++y)
            for (int32_t x = 0; x < pw; ++x) {
                uint8_t* p = picture.GetPixelTRGBPtr(x, y);
                p[0] = static_cast<uint8_t>(x * 255 / pw);
                p[1] = static_cast<uint8_t>(y * 255 / ph);
                p[2] = static_cast<uint8_t>(i * 25);
            }
        if (i == 6) {
            v.SetEntryFileName(i, "/pictures/damaged-picture.png");
            v.DrawWrongImage(picture, i);
        }
        v.SetEntryBitmap(i, &picture);
        v.EntryText(i, 2)->Caption = "picture-" + std::to_string(i) + ".png";
        v.EntryText(i, 2)->BackgroundStyle = BS_NULL;
        v.EntryText(i, 1)->Font.Color = 0xFFFFFF;
        v.EntryText(i, 1)->Caption = std::to_string(pw) + " x " + std::to_string(ph);
        if (i == 0) v.EntryText(i, 0)->Caption = "a very long caption at the top of the cell";
    }
    v.UnlockPaint();
    v.SetSelectedIndex(1);
    w.Click(w.CellX(4), w.CellY(4), MK_CONTROL);
    ASSERT_EQ(Sorted(v.SelectedEntries()), std::vector<int32_t>({1, 4}));
    w.Paint();
    EXPECT_TRUE(SaveSurfacePicture(v.NativeWindow()->Surface(),
                                   std::filesystem::path(TW_ARTIFACT_DIR) / "multi-view" / "contact-sheet.png"));
    EXPECT_TRUE(v.EntryCorrupted(6));
    // The selection frame of entry 1 in the selection colour (0xFFA0A0 as BGR).
    EXPECT_EQ(w.Shown(w.CellX(1), v.Entry(1)->Y - v.ViewY()), 0xA0A0FFu);
}

// ------------------------------------------------------------ the loader hooks

namespace {

// A loader that queues what the view asks for and delivers each queued
// picture from a thread of its own, as the input/output library's does:
// names ending in "bad" fail.
class TFakeLoader : public TIEMViewLoader {
public:
    explicit TFakeLoader(TVidurErMView& view) : view_(view) {}
    ~TFakeLoader() override { StopLoading(); }
    bool QueueLoad(int32_t index) override {
        std::lock_guard<std::recursive_mutex> lock(view_.CriticalSection());
        if (view_.EntryHasPicture(index)) return true;
        Queued.push_back(view_.EntryKey(index));
        return true;
    }
    bool LoadEntryNow(int32_t index) override {
        ++SyncLoads;
        TIEBitmap picture;
        const bool bad = view_.GetEntryFileName(index).ends_with("bad");
        if (bad) view_.DrawWrongImage(picture, index);
        else MakePicture(picture, index);
        view_.SetEntryBitmap(index, &picture);
        return !bad;
    }
    void CancelEntryLoad(int32_t index) override {
        std::lock_guard<std::recursive_mutex> lock(view_.CriticalSection());
        std::erase(Queued, view_.EntryKey(index));
    }
    void StopLoading() override {
        if (worker_.joinable()) worker_.join();
    }
    // Delivers everything queued from another thread.
    void RunWorker() {
        std::vector<uint64_t> keys;
        {
            std::lock_guard<std::recursive_mutex> lock(view_.CriticalSection());
            keys.swap(Queued);
        }
        worker_ = std::thread([this, keys] {
            for (uint64_t key : keys) {
                TIEBitmap picture(64, 48, ie24RGB);
                std::string name;
                {
                    std::lock_guard<std::recursive_mutex> lock(view_.CriticalSection());
                    name = view_.GetEntryFileName(view_.IndexOfEntryKey(key));
                }
                picture.Fill(name.ends_with("bad") ? 0x0000FF : 0x2040C0);
                view_.DeliverPicture(key, picture, 0xFFFFFF, 640, 480, name.ends_with("bad"));
            }
        });
        worker_.join();
    }
    static void MakePicture(TIEBitmap& picture, int32_t) {
        picture.Allocate(64, 48, ie24RGB);
        picture.Fill(0x2040C0);
    }
    std::vector<uint64_t> Queued;
    int32_t SyncLoads = 0;

private:
    TVidurErMView& view_;
    std::thread worker_;
};

struct TLoaderScope {
    TFakeLoader* Loader = nullptr;
    TLoaderScope() {
        IESetMViewLoaderMaker([this](TVidurErMView& view) {
            auto loader = std::make_unique<TFakeLoader>(view);
            Loader = loader.get();
            return loader;
        });
    }
    ~TLoaderScope() { IESetMViewLoaderMaker({}); }
};

}  // namespace

TEST(MViewLoading, VisibleEntriesQueueAndDeliveredPicturesShow) {
    TLoaderScope scope;
    TMViewWindow w(316, 220);
    TVidurErMView& v = w.view;
    ASSERT_NE(scope.Loader, nullptr);
    v.SetGridWidth(3);
    int32_t allDisplayed = 0;
    v.OnAllDisplayed = [&](TComponent*) { ++allDisplayed; };
    v.LockPaint();
    for (int32_t i = 0; i < 40; ++i) {
        v.InsertEntry(i);
        v.SetEntryFileName(i, "/pictures/p" + std::to_string(i) + (i == 4 ? ".bad" : ".jpg"));
    }
    v.UnlockPaint();
    v.SetSelectedIndex(1);
    w.Paint();
    // The selected entry loads at once; the other visible cells are queued
    // (two rows of three), the rest wait.
    EXPECT_EQ(scope.Loader->SyncLoads, 1);
    EXPECT_TRUE(v.EntryHasPicture(1));
    EXPECT_EQ(scope.Loader->Queued.size(), 8u);  // the third row shows in part
    EXPECT_EQ(allDisplayed, 0);
    // An insertion before them moves the entries; the keys still find them.
    v.InsertEntry(0);
    v.SetEntryFileName(0, "/pictures/new.jpg");
    scope.Loader->RunWorker();
    Application().ProcessMessages();
    for (int32_t i : {1, 3, 4, 6}) EXPECT_TRUE(v.EntryHasPicture(i)) << i;
    EXPECT_EQ(v.GetEntryOriginalWidth(4), 640);
    EXPECT_EQ(v.GetEntryBackground(4), 0xFFFFFFu);
    // The window shows the delivered picture (64 x 48 in a 100 x 100 cell).
    w.Paint();
    const int32_t x = w.CellX(3), y = w.CellY(3);
    EXPECT_EQ(w.Shown(x, y), 0xC04020u);
    EXPECT_TRUE(v.EntryCorrupted(5));
    // With RemoveCorrupted a failed entry goes while painting, whether it
    // failed in the background or in a synchronous load.
    v.RemoveCorrupted = true;
    const int32_t before = v.EntryCount();
    w.Paint();
    EXPECT_EQ(v.EntryCount(), before - 1);
    v.ThreadPoolSize = 0;
    v.InsertEntry(2);
    v.SetEntryFileName(2, "/pictures/second.bad");
    w.Paint();
    EXPECT_EQ(v.EntryCount(), before - 1);
    for (int32_t i = 0; i < v.EntryCount(); ++i) EXPECT_FALSE(v.GetEntryFileName(i).ends_with("bad"));
    EXPECT_GE(allDisplayed, 1);
}

TEST(MViewLoading, IdentifierEntriesAskTheOwner) {
    TMViewWindow w(316, 220);
    TVidurErMView& v = w.view;
    std::vector<int32_t> asked;
    TIEBitmap owned(30, 30, ie24RGB);
    owned.Fill(0x00FF00);
    v.OnImageIDRequestEx = [&](TVidurErMView&, int32_t id, TIEBitmap*& bitmap) {
        asked.push_back(id);
        bitmap = &owned;
    };
    for (int32_t i = 0; i < 3; ++i) {
        v.InsertEntry(i);
        v.SetEntryID(i, 100 + i);
    }
    w.Paint();
    EXPECT_EQ(asked, std::vector<int32_t>({100, 101, 102}));
    EXPECT_TRUE(v.EntryHasPicture(2));
    // A file name resets the identifier.
    v.SetEntryFileName(0, "/pictures/a.png");
    EXPECT_EQ(v.GetEntryID(0), -1);
}

namespace {

// An icon of size x size with a ramp of colours and of opacity, and a
// mark of its own.
void Icon(TIEBitmap& icon, int32_t size, uint8_t mark) {
    icon.Allocate(size, size, ie24RGB);
    TIEBitmap& alpha = *icon.GetAlphaChannel();
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            uint8_t* p = icon.GetPixelTRGBPtr(x, y);
            p[0] = static_cast<uint8_t>(x * 7 + mark), p[1] = static_cast<uint8_t>(y * 5), p[2] = mark;
            alpha.GetScanline(y)[x] = static_cast<uint8_t>((x + y) * 255 / (2 * size - 2));
        }
    alpha.SetFullOpacity(false);
}

bool SamePicture(TIEBitmap& a, TIEBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat() ||
        a.GetHasAlphaChannel() || b.GetHasAlphaChannel())
        return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetScanline(y), b.GetScanline(y), 3 * static_cast<size_t>(a.GetWidth())) != 0) return false;
    return true;
}

}  // namespace

// The placeholder of a file that cannot be read is its type's icon made
// opaque over the cells' background. The one made last is kept for the
// next: it is the same picture as one made afresh, and another icon (of
// another type, of a theme changed meanwhile) or another background
// makes a new one.
TEST(MViewLoading, PlaceholderIconsAreTheIconsMadeOpaque) {
    uint8_t mark = 40;
    int32_t asked = 0;
    TVidurErMView::SetFileIconLoader([&](const std::string& name, TIEBitmap& icon, int32_t size) {
        ++asked;
        Icon(icon, size, name.ends_with(".gif") ? 200 : mark);
        return true;
    });
    TVidurErMView view(nullptr);
    view.SetThumbWidth(48);
    view.SetThumbHeight(48);
    for (const char* name : {"a.png", "b.png", "c.gif", "d.png::3"}) view.SetEntryFileName(view.AppendEntry(), name);
    const auto expected = [&](const std::string& name, TIEBitmap& icon) {
        Icon(icon, 48, name.ends_with(".gif") ? 200 : mark);
        icon.RemoveAlphaChannel(true, ColorToRGB(view.ThumbnailsBackground));
    };
    struct TStep {
        int32_t entry;
        const char* name;
        TColor background;
        uint8_t mark;
    };
    const TStep steps[] = {{0, "a.png", 0x102030, 40}, {1, "b.png", 0x102030, 40}, {2, "c.gif", 0x102030, 40},
                           {3, "d.png", 0x102030, 40}, {0, "a.png", 0xF0E0D0, 40}, {1, "b.png", 0xF0E0D0, 40},
                           {1, "b.png", 0xF0E0D0, 90}, {3, "d.png", 0xF0E0D0, 90}};
    for (const TStep& step : steps) {
        SCOPED_TRACE(std::to_string(step.entry) + " " + std::to_string(step.mark));
        view.ThumbnailsBackground = step.background;
        mark = step.mark;
        TIEBitmap placeholder;
        view.DrawWrongImage(placeholder, step.entry);
        TIEBitmap want;
        expected(step.name, want);
        EXPECT_TRUE(SamePicture(placeholder, want));
    }
    // The icon is asked for each time: it alone knows whether it changed.
    EXPECT_EQ(asked, 8);
    TVidurErMView::SetFileIconLoader(nullptr);
}
