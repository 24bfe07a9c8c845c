// GIF and AVI exports from the main window: the publish dialog's choices
// drive the capture, which shows its progress in the capture window, takes
// the Stop button's click while it runs, and writes files that ImageMagick
// and ffprobe read. The movies play in the real player.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "app/program/form_publish_image.h"
#include "app/publish_image.h"
#include "app/program/tests/publish_window_fixture.h"
#include "app/tests/capture_test_support.h"
#include "platform/player/player_test_support.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace {

class CaptureWindow : public PublishWindow {
protected:
    // The main window with an example project cut to its first `stages`
    // stages (none: all of them), 160 x 120 at 10 frames per second.
    TFormMain& CreateWithProject(size_t stages) {
        TFormMain& f = Create();
        EXPECT_TRUE(f.ReadProjectFile(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/examples/Welcome Banner.ini")));
        auto& list = f.Project().LbxText;
        EXPECT_GT(list.size(), stages);
        if (stages > 0 && list.size() > stages) list.resize(stages);
        f.EditMovieWidth->SetText(u"160");
        f.EditMovieHeight->SetText(u"120");
        f.EditFrameRate->SetText(u"10");
        return f;
    }
    // The publish dialog answered with these choices and OK.
    void Choose(TPublishKind kind, int fps, int loopCount) {
        answer = [=](TUcForm& dialog) {
            auto& d = dynamic_cast<TFormPublish&>(dialog);
            (kind == pkGIF ? d.RdoPublishGIF : d.RdoPublishAVI)->SetChecked(true);
            d.EditFrameRate->SetText(UcSystem::Utf8ToWide(std::to_string(fps)));
            (loopCount > 0 ? d.RdoLoopCount : d.RdoLoopForever)->SetChecked(true);
            if (loopCount > 0) d.EditLoopCount->SetText(UcSystem::Utf8ToWide(std::to_string(loopCount)));
            d.BtnOk->Click();
        };
    }
};

// The processes this one started, with theirs, as "pid command line" (the
// command line's arguments joined by blanks); Qt's own web processes (the
// preview window's) left out.
std::vector<std::string> ChildProcesses() {
    std::vector<std::string> found;
    std::vector<std::string> parents{std::to_string(::getpid())};
    while (!parents.empty()) {
        const std::string parent = parents.back();
        parents.pop_back();
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + parent + "/task", error)) {
            std::ifstream children(task.path() / "children");
            for (std::string child; children >> child;) {
                std::string line = FileText("/proc/" + child + "/cmdline");
                std::replace(line.begin(), line.end(), '\0', ' ');
                if (line.find("QtWebEngineProcess") != std::string::npos) continue;
                found.push_back(child + " " + line);
                parents.push_back(child);
            }
        }
    }
    return found;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The count of the looping extension as the file holds it, -1 without one.
int GifLoopCount(const std::string& bytes) {
    size_t at = bytes.find("NETSCAPE2.0");
    if (at == std::string::npos || at + 15 > bytes.size()) return -1;
    return uint8_t(bytes[at + 13]) | uint8_t(bytes[at + 14]) << 8;
}

}  // namespace

// A one-stage project to GIF at 10 frames per second, looping three times:
// the window shows each frame with the count in its caption and the bar,
// the capture ends at the movie's end frame, and the GIF holds every frame
// counted with a delay of 10 hundredths each.
TEST_F(CaptureWindow, GifExportShowsProgressAndEndsAtTheMoviesEnd) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    TFormMain& f = CreateWithProject(1);
    TFormPublishImageWindow& w = *f.FormPublishImage();
    w.Capture().MaxFrames = 400;
    std::vector<std::u16string> captions;
    std::vector<int> progress, expected;
    bool visible = true, mainPaused = true;
    TBitmap midway;
    TRect barArea{};
    int midwayExpected = 0;
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    w.OnFrameShown = [&](TFormPublishImageWindow& sender) {
        captions.push_back(QtTesting::WindowTitle(sender));
        progress.push_back(sender.ProgressCapture->Done());
        expected.push_back(sender.ProgressCapture->Expected());
        visible = visible && QtTesting::WindowVisible(sender);
        mainPaused = mainPaused && !f.Enabled() && !f.PreviewTimer->Enabled();
        if (captions.size() == 8) {
            // What the screen shows now, as the loop painted it: nothing is
            // painted for the picture.
            EXPECT_TRUE(QtTesting::SaveScreenPicture(sender, (pictures / "capture-window.png").string()));
            EXPECT_TRUE(QtTesting::GrabScreen(sender, midway));
            midwayExpected = sender.ProgressCapture->Expected();
            const TRect window = QtTesting::ScreenGeometry(sender), bar = QtTesting::ScreenGeometry(*sender.ProgressCapture);
            barArea = {bar.Left - window.Left, bar.Top - window.Top, bar.Right - window.Left, bar.Bottom - window.Top};
        }
    };
    Choose(pkGIF, 10, 3);
    chosen = (out / "banner.gif").string();
    f.BtnPublish->Click();
    EXPECT_FALSE(fs::exists(messages)) << FileText(messages);
    EXPECT_EQ(filters.back(), u"GIF image (*.gif)|*.gif");
    EXPECT_EQ(w.LastResult.End, TCaptureEnd::EndOfMovie);
    const int frames = w.LastResult.Frames;
    ASSERT_GT(frames, 12);
    ASSERT_EQ(int(captions.size()), frames);
    EXPECT_EQ(captions[11], u"Publish to GIF image (Frame:12)");
    EXPECT_EQ(progress[11], 12);
    // The stage keeps the movie's main timeline waiting for as long as its
    // script says: the movie is not played through to learn it, so the bar
    // counts frames and seconds without an end.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 0), frames);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(mainPaused);
    // On the screen at the eighth frame: the movie's frame above, and the
    // bar empty (a row above its text), for no end is known.
    ASSERT_GT(midway.Width(), 0);
    EXPECT_EQ(midwayExpected, 0);
    std::set<uint32_t> frameColours;
    for (int y = 0; y < 120; y += 4)
        for (int x = 0; x < 160; x += 4) frameColours.insert(midway.PixelColor(midway.ScanLine(y), x + 50));
    EXPECT_GT(frameColours.size(), 3u) << "the movie's frame is not shown";
    const int inner = barArea.Right - barArea.Left - 2;
    int filled = 0;
    for (int x = barArea.Left + 1; x < barArea.Right - 1; ++x)
        filled += midway.PixelColor(midway.ScanLine(barArea.Top + 2), x) != 0xFFFFFF;
    EXPECT_EQ(filled, 0) << "of " << inner;
    EXPECT_TRUE(f.Enabled());
    EXPECT_TRUE(f.PreviewTimer->Enabled());
    EXPECT_FALSE(QtTesting::WindowVisible(w));  // closed at the end
    EXPECT_EQ(w.Caption(), u"Publish");

    const std::string gif = (out / "banner.gif").string();
    std::string list = CommandOutput("identify -format '%T\\n' '" + gif + "' 2>/dev/null");
    EXPECT_EQ(int(std::count(list.begin(), list.end(), '\n')), frames);
    EXPECT_EQ(list.find_first_not_of("10\n"), std::string::npos) << list;  // every delay 10
    EXPECT_EQ(GifLoopCount(FileText(gif)), 3);

    // A disk without room for the frames the movie runs at least is found
    // before the first frame is shown: the AVI's before it is taken, the
    // GIF's once the first frame tells its size. The message names the
    // file; the old one stays.
    for (TPublishKind kind : {pkGIF, pkAVI}) {
        const std::string name = kind == pkGIF ? "banner.gif" : "full.avi";
        SCOPED_TRACE(name);
        std::ofstream(out / name) << "old";
        w.Capture().FreeDiskSpace = [&](const std::string&) { return uint64_t{4096}; };
        Choose(kind, 10, 3);
        chosen = (out / name).string();
        const size_t shown = captions.size();
        fs::remove(messages);
        f.BtnPublish->Click();
        w.Capture().FreeDiskSpace = nullptr;
        EXPECT_EQ(captions.size(), shown);
        const std::string said = FileText(messages);
        EXPECT_NE(said.find("Not enough free disk space"), std::string::npos) << said;
        EXPECT_NE(said.find(chosen), std::string::npos) << said;
        EXPECT_EQ(FileText(out / name), "old");
    }
}

// While it captures, the window shows the frames being taken (every few),
// not the player's picture from before the first; once the export has
// ended and the player has been idle for its while, the player's process
// and its browser end: no process the export started outlives it by more.
TEST_F(CaptureWindow, TheWindowShowsTheFramesTakenAndThePlayerEndsAfterTheExport) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("convert");
    TFormMain& f = CreateWithProject(1);
    TFormPublishImageWindow& w = *f.FormPublishImage();
    w.PlayerIdleMs = 1'500;
    std::set<int> shown;
    int checked = 0;
    TBitmap picture;
    w.OnFrameShown = [&](TFormPublishImageWindow& sender) {
        const int number = sender.PanelPlayer->FrameNumber;
        if (number > 0) shown.insert(number);
        // A frame well into the movie, as the panel holds it to paint.
        if (number >= 10 && checked == 0) {
            checked = number;
            picture = sender.PanelPlayer->Frame;
        }
    };
    Choose(pkGIF, 10, 0);
    chosen = (out / "shown.gif").string();
    f.BtnPublish->Click();
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(fs::exists(messages)) << FileText(messages);
    const int frames = w.LastResult.Frames;
    ASSERT_GT(frames, 12);
    // Every few frames: the capture runs faster than the movie plays, and
    // the window paints what it has when it can, at least one in eight.
    EXPECT_GE(int(shown.size()), frames / 8) << shown.size() << " of " << frames;
    EXPECT_GT(checked, 0);
    if (checked > 0) {
        SCOPED_TRACE("frame " + std::to_string(checked));
        ASSERT_EQ(picture.Width(), 160);
        ASSERT_EQ(picture.Height(), 120);
        // The frame shown is the GIF's frame of that number, but for its
        // palette and dithering.
        const std::string raw = (out / "frame.rgb").string();
        ASSERT_EQ(std::system(("convert '" + chosen + "[" + std::to_string(checked - 1) + "]' -depth 8 rgb:'" + raw + "'").c_str()), 0);
        const std::string gif = FileText(raw);
        ASSERT_EQ(gif.size(), size_t(160 * 120 * 3));
        double difference = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const uint32_t colour = picture.PixelColor(picture.ScanLine(y), x);  // 0xRRGGBB
                for (int c = 0; c < 3; ++c)
                    difference += std::abs(int(uint8_t(gif[(size_t(y) * 160 + size_t(x)) * 3 + size_t(c)])) -
                                           int((colour >> (16 - 8 * c)) & 0xFF));
            }
        EXPECT_LT(difference / (160 * 120 * 3), 12) << "frame " << checked;
    }

    // The player's processes (node and its browser) are there right after
    // the export, kept for the next one, and end within the idle while.
    const std::vector<std::string> after = ChildProcesses();
    EXPECT_NE(Lines(after).find("player.mjs"), std::string::npos) << Lines(after);
    EXPECT_TRUE(QtTesting::WaitUntil([] { return ChildProcesses().empty(); }, w.PlayerIdleMs + 8'000))
        << Lines(ChildProcesses());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count(),
              w.PlayerIdleMs / 1000.0 + 8);
    EXPECT_FALSE(TPlayerHarness::SharedStarted());

    // The next export starts the player again.
    chosen = (out / "again.gif").string();
    f.BtnPublish->Click();
    EXPECT_FALSE(fs::exists(messages)) << FileText(messages);
    EXPECT_EQ(w.LastResult.Frames, frames);
}

// The Stop button, clicked as the user clicks it (the click waits in the
// window system's queue) while a long project (every stage of the example)
// is exported to AVI, ends the capture within a frame or two; the AVI holds
// the frames taken and ffprobe reads it.
TEST_F(CaptureWindow, StopButtonEndsALongAviExportWithAValidFile) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    TFormMain& f = CreateWithProject(0);
    TFormPublishImageWindow& w = *f.FormPublishImage();
    w.OnFrameShown = [&](TFormPublishImageWindow& sender) {
        if (sender.Capture().FrameCounter() == 5) QtTesting::PostMouseClick(*sender.BtnStop, 20, 10);
    };
    Choose(pkAVI, 12, 0);
    chosen = (out / "banner.avi").string();
    f.BtnPublish->Click();
    // The example's clip art is not installed beside the test program: the
    // warning that its stage is left out is the only message.
    if (fs::exists(messages)) {
        const std::string said = FileText(messages);
        EXPECT_NE(said.find("is missing: the stage is left out"), std::string::npos) << said;
        EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    }
    EXPECT_EQ(w.LastResult.End, TCaptureEnd::Stopped);
    EXPECT_GE(w.LastResult.Frames, 1);
    EXPECT_LE(w.LastResult.Frames, 7);
    auto probe = ProbeAvi((out / "banner.avi").string());
    EXPECT_EQ(probe["width"], "160");
    EXPECT_EQ(probe["height"], "120");
    EXPECT_EQ(probe["r_frame_rate"], "12/1");
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(w.LastResult.Frames));
    EXPECT_EQ(DecodeErrors((out / "banner.avi").string()), "");
    EXPECT_FALSE(QtTesting::WindowVisible(w));
}

// Stop waits for no frame behind the one being written: the writer is
// held in the first frame while the player hands over more, Stop is
// clicked, and the capture ends with the first frame alone, the frames
// waiting never written; the AVI holds that one frame.
TEST_F(CaptureWindow, StopDropsTheFramesWaitingForTheWriter) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    TFormMain& f = CreateWithProject(0);
    TFormPublishImageWindow& w = *f.FormPublishImage();
    std::mutex lock;
    std::condition_variable changed;
    bool clicked = false;
    std::vector<int> writing;
    w.Capture().OnWriterFrame = [&](int frame) {
        std::unique_lock held(lock);
        writing.push_back(frame);
        // Held until Stop (a bound only against a hang).
        if (frame == 1) changed.wait_for(held, std::chrono::minutes(2), [&] { return clicked; });
    };
    w.OnFrameShown = [&](TFormPublishImageWindow& sender) {
        if (sender.Capture().FrameCounter() != 4) return;
        sender.BtnStop->Click();
        std::lock_guard held(lock);
        clicked = true;
        changed.notify_all();
    };
    Choose(pkAVI, 12, 0);
    chosen = (out / "held.avi").string();
    f.BtnPublish->Click();
    w.OnFrameShown = nullptr;
    w.Capture().OnWriterFrame = nullptr;
    EXPECT_TRUE(clicked);
    EXPECT_EQ(w.LastResult.End, TCaptureEnd::Stopped);
    EXPECT_EQ(w.LastResult.Frames, 1);
    EXPECT_EQ(writing, std::vector<int>{1});
    EXPECT_EQ(ProbeAvi((out / "held.avi").string())["nb_read_frames"], "1");
    EXPECT_FALSE(QtTesting::WindowVisible(w));
}

// Once Stop has ended the capture, the AVI's frames are written with the
// window showing their progress and its button as Cancel, in the
// interface's language; Cancel abandons the file at once: the old one
// stays, nothing is said, and the window closes (picture
// capture-window-writing.png).
TEST_F(CaptureWindow, CancelWhileAnAvisFramesAreWrittenKeepsTheOldFile) {
    TW_REQUIRE_PLAYER();
    TFormMain& f = CreateWithProject(0);
    TFormPublishImageWindow& w = *f.FormPublishImage();
    SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    w.OnFrameShown = [&](TFormPublishImageWindow& sender) {
        if (sender.Capture().FrameCounter() == 60) sender.BtnStop->Click();
    };
    WideString caption, button;
    bool enabled = false;
    int shown = 0, toWrite = 0;
    w.OnWritingShown = [&](TFormPublishImageWindow& sender) {
        if (shown++ > 0) return;
        caption = sender.Caption();
        button = sender.BtnStop->Caption();
        enabled = sender.BtnStop->Enabled();
        toWrite = sender.ProgressCapture->Expected();
        EXPECT_TRUE(QtTesting::SaveWindowPicture(sender, (pictures / "capture-window-writing.png").string()));
        sender.BtnStop->Click();
    };
    Choose(pkAVI, 12, 0);
    const fs::path avi = out / "cancelled.avi";
    std::ofstream(avi) << "old";
    chosen = avi.string();
    fs::remove(messages);
    f.BtnPublish->Click();
    w.OnFrameShown = nullptr;
    w.OnWritingShown = nullptr;
    EXPECT_EQ(caption, u"Das AVI-Video wird geschrieben");
    EXPECT_EQ(button, u"Abbrechen");
    EXPECT_TRUE(enabled);
    // The frames still waiting for the writer when Stop came are dropped.
    EXPECT_GE(toWrite, 1);
    EXPECT_LE(toWrite, 60);
    EXPECT_EQ(w.LastResult.End, TCaptureEnd::Stopped);
    EXPECT_EQ(w.LastResult.Frames, 0);
    EXPECT_EQ(FileText(avi), "old");
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_NE(entry.path().filename().string()[0], '~') << entry.path();
    if (fs::exists(messages)) EXPECT_EQ(FileText(messages).find("rror"), std::string::npos) << FileText(messages);
    EXPECT_FALSE(QtTesting::WindowVisible(w));
}

// Stop clicked while the window says the player is starting: heard while it
// starts, so the export ends as stopped with no frame, shows no message and
// leaves the old file whole; the window meanwhile shows none of the frames
// of the export before. The next export starts the player afresh (the
// stopped one called its start off) and takes its frames.
TEST_F(CaptureWindow, StopWhileThePlayerStartsEndsTheExportWithNoFile) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    TFormMain& f = CreateWithProject(1);
    TFormPublishImageWindow& w = *f.FormPublishImage();
    Choose(pkGIF, 10, 0);
    chosen = (out / "before.gif").string();
    f.BtnPublish->Click();
    ASSERT_GT(w.LastResult.Frames, 10);
    ASSERT_FALSE(w.PanelPlayer->Frame.Empty());

    TPlayerHarness::EndShared();
    const std::string old = "old file";
    std::ofstream(out / "stopped.gif") << old;
    chosen = (out / "stopped.gif").string();
    WideString note;
    int takenAtStop = -1;
    TBitmap shown;
    TRect panel{};
    TTimer stopper(nullptr);
    stopper.SetInterval(50);
    int ticks = 0;
    stopper.OnTimer = [&](TComponent*) {
        // Once the window has been shown a while (and painted).
        if (!QtTesting::WindowVisible(w) || ++ticks < 4) return;
        stopper.SetEnabled(false);
        note = w.ProgressCapture->Note();
        takenAtStop = w.ProgressCapture->Done();
        EXPECT_TRUE(QtTesting::GrabScreen(w, shown));
        const TRect window = QtTesting::ScreenGeometry(w), area = QtTesting::ScreenGeometry(*w.PanelPlayer);
        panel = {area.Left - window.Left, area.Top - window.Top, area.Right - window.Left, area.Bottom - window.Top};
        QtTesting::PostMouseClick(*w.BtnStop, 20, 10);
    };
    stopper.SetEnabled(true);
    f.BtnPublish->Click();
    EXPECT_FALSE(fs::exists(messages)) << FileText(messages);
    EXPECT_EQ(note, u"Starting the player");
    EXPECT_EQ(takenAtStop, 0);
    EXPECT_EQ(w.LastResult.End, TCaptureEnd::Stopped);
    EXPECT_EQ(w.LastResult.Frames, 0);
    EXPECT_TRUE(FileText(out / "stopped.gif") == old) << "the old file was replaced";
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_NE(entry.path().filename().string().rfind("~", 0), 0u) << entry.path();  // no work file left
    EXPECT_FALSE(QtTesting::WindowVisible(w));
    // The panel, as the screen showed it while the player started: one
    // colour, no movie's frame.
    ASSERT_GT(shown.Width(), 0);
    ASSERT_GT(panel.Bottom - panel.Top, 10);
    std::set<uint32_t> colours;
    for (int y = panel.Top + 2; y < panel.Bottom - 2; y += 3)
        for (int x = panel.Left + 2; x < panel.Right - 2; x += 3) colours.insert(shown.PixelColor(shown.ScanLine(y), x));
    EXPECT_EQ(colours.size(), 1u) << "the frame of the export before is shown";

    chosen = (out / "after.gif").string();
    f.BtnPublish->Click();
    EXPECT_FALSE(fs::exists(messages)) << FileText(messages);
    EXPECT_EQ(w.LastResult.End, TCaptureEnd::EndOfMovie);
    EXPECT_GT(w.LastResult.Frames, 10);
}

// The frames a capture really takes for a stage of each shipped template:
// never fewer than the least an AVI is weighed from before the player
// starts, and no more than the few the player takes to place the stage and
// end the movie.
TEST_F(CaptureWindow, EveryShippedTemplatesStageTakesAtLeastTheFramesItIsWeighedFrom) {
    TW_REQUIRE_PLAYER();
    TFormMain& f = Create();
    const std::string picture = (out / "picture.png").string();
    CommandOutput("convert -size 24x16 xc:'#cc3300' '" + picture + "'");
    ASSERT_TRUE(fs::exists(picture));
    TFormPublishImage& capture = f.FormPublishImage()->Capture();
    for (const std::string& name : ShippedStageTemplates()) {
        SCOPED_TRACE(name);
        TOneStageProject one(name, 64, 48, 10, 1, picture);
        TPublishOptions options;
        options.Kind = pkGIF;
        options.SetFrameRate(10);
        const TCaptureJob job = PrepareCapture(one.Project, options, UcSystem::Utf8ToWide((out / "weighed.gif").string()));
        const long least = std::lround(job.HeldSeconds * 10);
        EXPECT_GT(least, 10);
        const TPublishImageResult result = ExportMovieImage(capture, job);
        EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
        EXPECT_GE(result.Frames, least);
        EXPECT_LE(result.Frames, least + 5);
    }
}
