// The multi-image view over the input/output library's loader: the frames
// of an animated GIF made by ImageMagick become entries whose thumbnails
// show each frame, and playing steps through them on the headless clock
// with the file's frame delays, the window showing each frame in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ie_mview.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/test_support.h"

using namespace imaging_test;

namespace {

struct TFramesWindow {
    TCustomControl form{nullptr};
    TVidurErMView view{&form};
    TFramesWindow() {
        form.SetBounds(0, 0, 480, 160);
        form.Handle();
        view.SetBorderStyle(bsNone);
        view.SetScrollBars(ssNone);
        view.SetBounds(0, 0, 440, 120);
        view.Style = iemsFlat;
        view.SetParent(&form);
    }
    void Paint() {
        view.Invalidate();
        Application().ProcessMessages();
    }
    // 0xRRGGBB shown at the middle of an entry's cell.
    uint32_t CellColour(int32_t index) {
        const TIEImageInfo& e = *view.Entry(index);
        const int32_t x = e.X - view.ViewX() + view.ThumbWidth() / 2, y = e.Y - view.ViewY() + view.ThumbHeight() / 2;
        const uint8_t* p = view.NativeWindow()->Surface().ScanLine(y) + 4 * x;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
};

// Channels within a step of the wanted colour (the GIF palette and the
// fitted drawing may move them a little).
bool Near(uint32_t colour, uint32_t wanted) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((colour >> shift) & 0xFF) - static_cast<int>((wanted >> shift) & 0xFF)) > 8)
            return false;
    return true;
}

}  // namespace

TEST(MViewFrames, ToolsFramesOfAGifPlayWithTheirDelays) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("mview_frames_played");
    const std::string gif = (folder / "four.gif").string();
    int status = 0;
    RunCommand("convert -delay 20 -size 64x48 xc:red xc:lime xc:blue xc:yellow " + gif + " 2>&1", &status);
    ASSERT_EQ(status, 0);

    TFramesWindow w;
    TVidurErMView& v = w.view;
    ASSERT_NE(v.Loader(), nullptr) << "the input/output library's loader is registered";
    v.FillWithFrames(gif);
    ASSERT_EQ(v.EntryCount(), 4);
    EXPECT_EQ(v.GetEntryFileName(2), gif + "::2");
    w.Paint();
    const uint32_t frames[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(v.EntryHasPicture(i) || v.EntryHasRendered(i)) << i;
        EXPECT_TRUE(Near(w.CellColour(i), frames[i])) << i << ": " << std::hex << w.CellColour(i);
        EXPECT_EQ(v.GetEntryDelay(i), 200) << i;
    }

    // Playing shows one frame at a time, each for its 200 ms.
    THeadlessBackend* clock = HeadlessBackend();
    ASSERT_NE(clock, nullptr);
    std::vector<int32_t> played;
    v.OnPlayFrame = [&](TVidurErMView&, int32_t i) { played.push_back(i); };
    v.SetPlaying(true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.PlayTimerInterval(), 200u);
        ASSERT_FALSE(played.empty());
        EXPECT_TRUE(Near(w.CellColour(0), frames[played.back()]))
            << "the window shows frame " << played.back();
        clock->AdvanceTime(200);
        Application().ProcessMessages();
    }
    EXPECT_EQ(played, std::vector<int32_t>({0, 1, 2, 3, 0}));
    v.SetPlaying(false);
}

// Playing shows every entry in turn, one at a time: the store kept each
// frame whole and each rendered cell beside it (the 300 frames of a 640 x
// 480 animation 263 MB of disk, an 800-frame screencast 2.1 GB). A whole
// loop stays within the store's limit, every frame shown.
TEST(MViewFrames, PlayingALongFileKeepsTheStoreWithinItsLimit) {
    const std::string gif = TwSharedPath("reference-files/bad-input/kinds-11/gif-640x480-ball-300-frames.gif");
    if (!std::filesystem::exists(gif)) TW_SKIP_OR_FAIL() << "missing shared file " << gif;
    TFramesWindow w;
    TVidurErMView& v = w.view;
    v.StoreLimit = int64_t{8} << 20;
    v.FillWithFrames(gif);
    ASSERT_EQ(v.EntryCount(), 300);
    w.Paint();
    THeadlessBackend* clock = HeadlessBackend();
    ASSERT_NE(clock, nullptr);
    std::vector<int32_t> played;
    int64_t most = 0;
    v.OnPlayFrame = [&](TVidurErMView&, int32_t i) { played.push_back(i); };
    v.SetPlaying(true);
    while (played.size() < 301) {
        most = std::max(most, v.StoreBytes());
        clock->AdvanceTime(v.PlayTimerInterval());
        Application().ProcessMessages();
    }
    v.SetPlaying(false);
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(played[static_cast<size_t>(i)], i);
    for (int32_t i = 0; i < 300; ++i) EXPECT_FALSE(v.EntryCorrupted(i)) << i;
    EXPECT_LE(most, v.StoreLimit);
}
