// Projects published as GIF and AVI: composed with the end-frame command,
// played once in the real player and captured, judged by ffprobe, ffmpeg
// and ImageMagick. The stage is a kit template that waits a number of
// frames, then counts the stages down and lets the main timeline go on, as
// the real stage templates do.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/publish_image.h"
#include "app/tests/app_fixture.h"
#include "app/tests/capture_test_support.h"
#include "app/tests/kit/template_kit.h"
#include "platform/player/player_test_support.h"

namespace {

TFormPublishImage& Form() {
    static TFormPublishImage form;
    return form;
}

class ProjectExport : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        project_.Width = 80;
        project_.Height = 60;
        project_.FrameRate = 10;
        project_.BgKind = bkSolid;
        project_.SolidColor = RGBColor(0x33, 0x66, 0x99);
    }

    // A picture stage whose template waits `frames` frames, then counts down;
    // with kForItsTiming, the frames of delay and stay its timing gives, as
    // the shipped templates wait (they add an entrance and an exit).
    static constexpr int kForItsTiming = -1;
    StageRecord& WaitingStage(int frames, const std::string& picture) {
        std::string dir = programFolder_ + "image/wait";
        std::filesystem::create_directories(dir);
        TKitTemplate kit;
        kit.PictureStem = "wait";
        const std::string wait = frames == kForItsTiming
                                     ? "Number(pv(\"Img.DelayFrame\")) + Number(pv(\"Img.DurationFrame\"))"
                                     : std::to_string(frames);
        kit.Script = std::string(kKitParamsValueReader) +
                     "var n = 0;\n"
                     "var wait = " + wait + ";\n"
                     "this.onEnterFrame = function () {\n"
                     "  n = n + 1;\n"
                     "  if (n == wait) {\n"
                     "    _root.g_effectcount = _root.g_effectcount - 1;\n"
                     "    if (_root.g_effectcount <= 0) { _root.play(); }\n"
                     "  }\n"
                     "};\n";
        std::string file = frames == kForItsTiming ? "waittiming.swf" : "wait" + std::to_string(frames) + ".swf";
        WriteKitTemplate(dir + "/" + file, kit);
        auto stage = std::make_unique<StageRecord>();
        stage->PictureStage = true;
        stage->PictureFile = UcSystem::Utf8ToWide(picture);
        stage->Effect = std::make_unique<EffectRecord>();
        stage->Effect->ThemeName = u"wait";
        stage->Effect->TemplateName = UcSystem::Utf8ToWide(file);
        TEffectParam name;  // names the template's placeholders
        name.Name = u"Img.EffectName";
        name.Value = name.Default = u"wait";
        name.Type = u"const";
        stage->Effect->Params.push_back(name);
        stages_.push_back(std::move(stage));
        project_.Stages.push_back(stages_.back().get());
        return *stages_.back();
    }

    std::string Picture() {
        std::string path = root_ + "/picture.bmp";
        return MakeFixture(path, "convert -size 8x6 xc:red BMP3:{out}");
    }

    TPublishImageResult Publish(TPublishKind kind, const std::string& name, int fps) {
        TPublishOptions options;
        options.Kind = kind;
        options.SetFrameRate(fps);
        return ::PublishProjectImage(Form(), project_, options, UcSystem::Utf8ToWide(root_ + "/" + name));
    }

    std::string Out(const std::string& name) { return root_ + "/" + name; }

    ProjectRecord project_;
    std::vector<std::unique_ptr<StageRecord>> stages_;
};

// A 2-second stage at 10 frames per second: the AVI holds every frame the
// capture counted, at least the stage's 20; at 24 frames per second the
// rate is 24/1.
TEST_F(ProjectExport, AviOfATwoSecondStage) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    TW_REQUIRE_TOOL("convert");
    for (int fps : {10, 24}) {
        SCOPED_TRACE(fps);
        project_.FrameRate = fps;
        project_.Stages.clear();
        WaitingStage(2 * fps, Picture());
        TPublishImageResult result = Publish(pkAVI, "stage.avi", fps);
        EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
        EXPECT_GE(result.Frames, 2 * fps);
        EXPECT_LT(result.Frames, 2 * fps + 10);
        auto probe = ProbeAvi(Out("stage.avi"));
        EXPECT_EQ(probe["streams"], "1");
        EXPECT_EQ(probe["codec_name"], "rawvideo");
        EXPECT_EQ(probe["pix_fmt"], "pal8");
        EXPECT_EQ(probe["width"], "80");
        EXPECT_EQ(probe["height"], "60");
        EXPECT_EQ(probe["r_frame_rate"], fps == 10 ? "10/1" : "24/1");
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(result.Frames));
        EXPECT_EQ(DecodeErrors(Out("stage.avi")), "");
    }
    // The movie each capture composed for itself is gone with it.
    for (const auto& entry : std::filesystem::directory_iterator(UcSystem::WideToUtf8(GetProgramDataFolder())))
        EXPECT_NE(entry.path().filename().string().rfind("~capture.swf.", 0), 0u) << entry.path();
}

TEST_F(ProjectExport, GifOfSolidAndTransparentBackgrounds) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    WaitingStage(8, Picture());
    TPublishImageResult result = Publish(pkGIF, "solid.gif", 10);
    EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
    std::string list = CommandOutput("identify '" + Out("solid.gif") + "'");
    EXPECT_EQ(int(std::count(list.begin(), list.end(), '\n')), result.Frames);
    EXPECT_EQ(CommandOutput("convert '" + Out("solid.gif") + "[0]' -format '%[pixel:p{40,30}]' info:"),
              "srgb(51,102,153)");

    project_.BgKind = bkTransparent;
    result = Publish(pkGIF, "clear.gif", 10);
    std::string verbose = CommandOutput("identify -verbose '" + Out("clear.gif") + "[0]' 2>/dev/null");
    EXPECT_NE(verbose.find("Alpha: srgba(255,255,255,0)"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Dispose: Background"), std::string::npos);
}

// Without stages the capture takes 500 frames, whether the movie rests
// before its end (timed) or reaches it at once (one by one), and says so,
// naming the file. A stop after
// 30 frames gives 30. A stage whose picture is missing is left out, and the
// movie still reaches its end instead of running to a cap.
TEST_F(ProjectExport, StopRules) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("convert");
    project_.Width = 32;
    project_.Height = 24;
    TPublishImageResult result;
    for (bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne ? "one by one" : "timed");
        project_.OneByOne = oneByOne;
        result = Publish(pkGIF, "empty.gif", 10);
        EXPECT_EQ(result.End, TCaptureEnd::NoStageLimit);
        EXPECT_EQ(result.Frames, kNoStageFrameLimit);
        std::string list = CommandOutput("identify '" + Out("empty.gif") + "'");
        EXPECT_EQ(int(std::count(list.begin(), list.end(), '\n')), kNoStageFrameLimit);
        ASSERT_FALSE(result.Warnings.empty());
        EXPECT_EQ(UcSystem::WideToUtf8(result.Warnings.back()),
                  "The GIF image \"" + Out("empty.gif") +
                      "\" holds the movie's first 500 frames (50.0 s): a movie without stages has no end to wait for "
                      "and is captured for 500 frames.");
    }
    project_.OneByOne = false;

    WaitingStage(200, Picture());
    Form().OnFrame = [](TFormPublishImage& form) {
        if (form.FrameCounter() == 30) form.BtnStopClick();
    };
    result = Publish(pkAVI, "stopped.avi", 10);
    Form().OnFrame = nullptr;
    EXPECT_EQ(result.End, TCaptureEnd::Stopped);
    EXPECT_GE(result.Frames, 1);
    EXPECT_LE(result.Frames, 30);

    project_.Stages.clear();
    WaitingStage(5, root_ + "/no-such-picture.bmp");
    result = Publish(pkGIF, "missing.gif", 10);
    EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
    EXPECT_LT(result.Frames, 10);
}

// A capture only takes pictures: the address the project opens when it
// ends is not opened, neither for a GIF nor for an AVI.
TEST_F(ProjectExport, CaptureOpensNoAddress) {
    TW_REQUIRE_PLAYER();
    project_.CloseUrlOn = true;
    project_.CloseUrl = u"https://example.com/closed";
    project_.CloseUrlTarget = u"_self";
    WaitingStage(4, Picture());
    TPlayerHarness::Shared().TakeLog();
    for (TPublishKind kind : {pkGIF, pkAVI}) {
        TPublishImageResult result = Publish(kind, kind == pkGIF ? "closing.gif" : "closing.avi", 10);
        EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
    }
    for (const std::string& line : TPlayerHarness::Shared().TakeLog())
        EXPECT_EQ(line.find("opening a website"), std::string::npos) << line;
}

// A stage that holds the movie for 60 frames, to an AVI on a disk with
// room for about 20 of them: the movie's length is not in its main
// timeline, yet the video is refused before its first frame, naming the
// file; with room for all of them it is made.
TEST_F(ProjectExport, AnAviTheDiskCannotHoldIsRefusedBeforeTheFirstFrame) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("convert");
    WaitingStage(60, Picture());
    const uint64_t frameBytes = 80 * 60 + 24;
    int taken = 0;
    Form().OnFrame = [&](TFormPublishImage&) { ++taken; };
    for (uint64_t frames : {uint64_t{20}, uint64_t{80}}) {
        SCOPED_TRACE(frames);
        Form().FreeDiskSpace = [&](const std::string&) { return frames * frameBytes + 8192; };
        taken = 0;
        std::string message;
        TPublishImageResult result;
        try {
            result = Publish(pkAVI, "long.avi", 10);
        } catch (const EPublishError& e) {
            message = e.what();
        }
        Form().FreeDiskSpace = nullptr;
        if (frames == 20) {
            EXPECT_EQ(message.find("Not enough free disk space"), 0u) << message;
            EXPECT_NE(message.find("\"" + Out("long.avi") + "\""), std::string::npos) << message;
            EXPECT_EQ(taken, 0);
            EXPECT_FALSE(std::filesystem::exists(Out("long.avi")));
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
            EXPECT_GE(result.Frames, 60);
            EXPECT_EQ(taken, result.Frames);
        }
    }
    Form().OnFrame = nullptr;
}

// The stages' timing tells the least a movie with stages runs, which its
// own timeline of a frame or two does not: on a disk without room for that
// many frames an AVI is refused at once, before the player plays anything
// (nor is the movie played through to measure it), and a GIF after its
// first frame, which weighs what each frame takes. Both name the file and
// leave the old one whole.
TEST_F(ProjectExport, TheStagesTimingSaysAtOnceThatTheDiskIsTooSmall) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("convert");
    WaitingStage(kForItsTiming, Picture()).Duration = 30;  // 300 frames at 10 per second
    int taken = 0;
    Form().OnFrame = [&](TFormPublishImage&) { ++taken; };
    struct TCase {
        TPublishKind kind;
        const char* name;
        uint64_t free;
    };
    // Room for 100 of the AVI's frames; for the GIF, the 64 KB it keeps
    // spare and a few hundred bytes a frame.
    for (const TCase& c : {TCase{pkAVI, "held.avi", 100 * (80 * 60 + 24) + 8192},
                           TCase{pkGIF, "held.gif", (64 << 10) + 300 * 50}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(Out(c.name)) << "old";
        Form().FreeDiskSpace = [&](const std::string&) { return c.free; };
        taken = 0;
        const long loads = TPlayerHarness::SharedLoads();
        std::string message;
        try {
            Publish(c.kind, c.name, 10);
        } catch (const EPublishError& e) {
            message = e.what();
        }
        Form().FreeDiskSpace = nullptr;
        EXPECT_EQ(message.find("Not enough free disk space"), 0u) << message;
        EXPECT_NE(message.find("\"" + Out(c.name) + "\""), std::string::npos) << message;
        EXPECT_EQ(taken, 0);  // the GIF's first frame is weighed before it counts
        if (c.kind == pkAVI) EXPECT_EQ(TPlayerHarness::SharedLoads(), loads) << "a movie was played";
        std::ifstream in(Out(c.name));
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "old") << "the old file was replaced";
    }
    Form().OnFrame = nullptr;
}

// Stop while the movie is played through to learn how long it runs (the
// disk holds what the stage's timing says, not the longest capture): the
// export ends as stopped, with no frame taken and no file written, instead
// of a message about the room the longest capture would need.
TEST_F(ProjectExport, StopWhileTheMovieIsMeasuredEndsTheExportAsStopped) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("convert");
    WaitingStage(20'000, Picture());  // its timing says 1 s
    std::ofstream(Out("measured.avi")) << "old";
    Form().FreeDiskSpace = [](const std::string&) { return uint64_t{200} * (80 * 60 + 24) + 8192; };
    int taken = 0;
    Form().OnFrame = [&](TFormPublishImage&) { ++taken; };
    // Stop is pressed, from another thread, until the export returns.
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Form().BtnStopClick();
        }
    });
    std::string message;
    TPublishImageResult result;
    try {
        result = Publish(pkAVI, "measured.avi", 10);
    } catch (const EPublishError& e) {
        message = e.what();
    }
    ended = true;
    stopper.join();
    Form().FreeDiskSpace = nullptr;
    Form().OnFrame = nullptr;
    EXPECT_EQ(message, "");
    EXPECT_EQ(result.End, TCaptureEnd::Stopped);
    EXPECT_EQ(result.Frames, 0);
    EXPECT_EQ(taken, 0);
    std::ifstream in(Out("measured.avi"));
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "old") << "the old file was replaced";
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        EXPECT_NE(entry.path().filename().string().rfind("~", 0), 0u) << entry.path();  // no work file left
}

// What goes wrong during a capture is told of the user's file and the
// project's movie, never of the work files behind them: the player failing
// to run a frame, the GIF's work file meeting the file-size limit.
TEST_F(ProjectExport, FailuresNameTheTargetNotTheWorkFiles) {
    TW_REQUIRE_PLAYER();
    WaitingStage(30, Picture());
    TPlayerHarness::Shared();  // started before the limit below, which would bind it too
    struct TCase {
        const char* name;
        std::string file, said;
        std::function<void()> set, reset;
    };
    rlimit kept{};
    ::getrlimit(RLIMIT_FSIZE, &kept);
    const auto old = std::signal(SIGXFSZ, SIG_IGN);
    std::vector<TCase> cases = {
        {"player", Out("player.gif"), "The Flash player did not run a frame of the project's movie within",
         [] { Form().FlashPlayerImage().StepTimeoutMs = 1; }, [] { Form().FlashPlayerImage().StepTimeoutMs = 30'000; }},
        {"file size", Out("big.gif"), "File too large",
         [] {
             rlimit small = {20'000, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &kept); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        c.set();
        try {
            TPublishOptions options;
            options.Kind = pkGIF;
            options.SetFrameRate(10);
            ::PublishProjectImage(Form(), project_, options, UcSystem::Utf8ToWide(c.file));
        } catch (const std::exception& e) {
            message = e.what();
        }
        c.reset();
        EXPECT_EQ(message.find("Cannot write the GIF image \"" + c.file + "\": "), 0u) << message;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_EQ(message.find('~'), std::string::npos) << message;
    }
    std::signal(SIGXFSZ, old);
}

// The same project captured twice gives the same file, byte for byte.
TEST_F(ProjectExport, SameFramesEveryRun) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("convert");
    WaitingStage(12, Picture());
    Publish(pkAVI, "first.avi", 10);
    Publish(pkAVI, "second.avi", 10);
    std::ifstream first(Out("first.avi"), std::ios::binary), second(Out("second.avi"), std::ios::binary);
    std::string a((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
    std::string b((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
    EXPECT_GT(a.size(), size_t(12 * 80 * 60));
    EXPECT_TRUE(a == b);
}

}  // namespace
