// Frame capture in the real player, judged by ffprobe, ffmpeg and
// ImageMagick: AVI and GIF files of movies made with the movie builder, the
// stop rules, the errors, and frames that are the same on every run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/publish_image.h"
#include "app/tests/capture_test_support.h"
#include "app/tests/player/capture_movies.h"
#include "platform/player/player_test_support.h"
#include "platform/testing/long_names.h"

namespace {

std::string Scratch(const std::string& name) {
    return TestScratchFolder("capture-player") + "/" + name;
}

std::string Movie(const std::string& name, const TCaptureMovie& m) {
    std::string path = Scratch(name);
    WriteCaptureMovie(path, m);
    return path;
}

// One capture window for the whole binary, as the application keeps one.
TFormPublishImage* madeForm = nullptr;
TFormPublishImage& Form() {
    static TFormPublishImage form;
    madeForm = &form;
    return form;
}

// A test that ends by an exception leaves none of its hooks on the window
// for the tests after it.
class TFormHooksReset : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        if (!madeForm) return;
        madeForm->OnFrame = nullptr;
        madeForm->OnWaiting = nullptr;
        madeForm->FreeDiskSpace = nullptr;
        madeForm->MaxFrames = 20'000;
        madeForm->MaxSeconds = 3600;
        madeForm->AviMaxRiffSize = 0xFFFFFFFFu;
    }
};
const bool kFormHooksReset = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TFormHooksReset);
    return true;
}();

TPublishImageResult Export(const std::string& movie, const TCaptureMovie& m, TPublishKind kind, const std::string& out,
                           int fps, int stages = 1, int loop = 0) {
    TCaptureJob job;
    job.Kind = kind;
    job.MoviePath = UcSystem::Utf8ToWide(movie);
    job.OutputPath = UcSystem::Utf8ToWide(out);
    job.Width = m.Width;
    job.Height = m.Height;
    job.FramesPerSecond = fps;
    job.GifLoopCount = loop;
    job.StageCount = stages;
    job.Transparent = m.Transparent;
    return ExportMovieImage(Form(), job);
}

// The work files of exports into the scratch folder ("~<target>...").
std::vector<std::string> WorkFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Scratch("")))
        if (entry.path().filename().string().rfind("~", 0) == 0) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A capture movie of the size and the frames.
TCaptureMovie SizedMovie(int width, int height, int frames, bool ends = true) {
    TCaptureMovie m;
    m.Width = width;
    m.Height = height;
    m.Frames = frames;
    m.EndCommand = ends;
    return m;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int GifFrames(const std::string& path) {
    std::string list = CommandOutput("identify '" + path + "' 2>/dev/null");
    return int(std::count(list.begin(), list.end(), '\n'));
}

// The count of the looping extension as the file holds it (ImageMagick
// reports it plus one, in some versions), -1 when there is none.
int LoopCount(const std::string& path) {
    std::string bytes = ReadFile(path);
    size_t at = bytes.find("NETSCAPE2.0");
    if (at == std::string::npos || at + 15 > bytes.size() || bytes[at + 11] != 3 || bytes[at + 12] != 1) return -1;
    return uint8_t(bytes[at + 13]) | uint8_t(bytes[at + 14]) << 8;
}

// A 2-second movie at 10 frames per second: one pal8 stream of the movie's
// size at 10/1, every frame the capture counted; at 24 frames per second
// the rate is 24/1, so the video lasts exactly as long as the movie.
TEST(CaptureExport, AviOfTheWholeMovie) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    struct TCase {
        float movieRate;
        int fps;
        const char* rate;
    };
    for (TCase c : {TCase{10, 10, "10/1"}, TCase{24, 24, "24/1"}}) {
        SCOPED_TRACE(c.rate);
        TCaptureMovie m;
        m.FrameRate = c.movieRate;
        m.Frames = int(2 * c.movieRate) + 1;  // two seconds after the first frame
        std::string avi = Scratch("whole.avi");
        TPublishImageResult result = Export(Movie("whole.swf", m), m, pkAVI, avi, c.fps);
        EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
        // Every frame after the first, which the player shows on loading.
        EXPECT_EQ(result.Frames, m.Frames - 1);
        auto probe = ProbeAvi(avi);
        EXPECT_EQ(probe["streams"], "1");
        EXPECT_EQ(probe["codec_name"], "rawvideo");
        EXPECT_EQ(probe["pix_fmt"], "pal8");
        EXPECT_EQ(probe["width"], std::to_string(m.Width));
        EXPECT_EQ(probe["height"], std::to_string(m.Height));
        EXPECT_EQ(probe["r_frame_rate"], c.rate);
        EXPECT_EQ(probe["duration"], std::to_string(double(result.Frames) / c.fps));
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(result.Frames));
        EXPECT_EQ(DecodeErrors(avi), "");
    }
}

// Once an AVI's frames are taken they are written in a thread of their
// own, the capture's thread serving the window meanwhile with the frames
// written of those to write; a Stop then abandons the file at the next
// frame written, not once it is whole: the old file stays, and no work
// file is left.
TEST(CaptureExport, AnAvisWritingShowsItsProgressAndAStopAbandonsItKeepingTheOldFile) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    const TCaptureMovie m = SizedMovie(320, 240, 31);
    const std::string movie = Movie("written.swf", m), avi = Scratch("written.avi");
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while written" : "written whole");
        std::ofstream(avi) << "old";
        std::vector<int> written;
        int toWrite = 0;
        Form().OnWaiting = [&](TFormPublishImage& form) {
            if (!form.Writing()) return;
            written.push_back(form.WrittenFrames());
            toWrite = form.FramesToWrite();
            EXPECT_TRUE(form.Capturing());
            if (stop) form.BtnStopClick();
        };
        const TPublishImageResult result = Export(movie, m, pkAVI, avi, 10);
        Form().OnWaiting = nullptr;
        EXPECT_FALSE(Form().Writing());
        ASSERT_FALSE(written.empty()) << "the window was not served while the frames were written";
        EXPECT_EQ(toWrite, 30);
        EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
        EXPECT_EQ(WorkFiles(), std::vector<std::string>());
        if (stop) {
            EXPECT_EQ(result.End, TCaptureEnd::Stopped);
            EXPECT_EQ(result.Frames, 0);
            EXPECT_LT(Form().WrittenFrames(), 30) << "written whole before the Stop was heard";
            EXPECT_EQ(ReadFile(avi), "old");
        } else {
            EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
            EXPECT_EQ(Form().WrittenFrames(), 30);
            EXPECT_EQ(ProbeAvi(avi)["nb_read_frames"], "30");
        }
    }
}

// A capture at half the movie's rate takes every other frame of the movie
// and still ends at its last one, however long the player takes for its
// frames: the player's clock is stepped a movie frame at a time.
TEST(CaptureExport, SlowerRateSamplesTheMovieTime) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    TCaptureMovie m;
    m.FrameRate = 20;
    m.Frames = 40;
    std::string avi = Scratch("half.avi");
    TPublishImageResult result = Export(Movie("half.swf", m), m, pkAVI, avi, 10);
    EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
    EXPECT_EQ(result.Frames, 20);
    EXPECT_EQ(ProbeAvi(avi)["r_frame_rate"], "10/1");
}

TEST(CaptureExport, GifFramesBackgroundAndTransparency) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    TCaptureMovie solid;
    solid.Frames = 12;
    std::string gif = Scratch("solid.gif");
    TPublishImageResult result = Export(Movie("solid.swf", solid), solid, pkGIF, gif, 10, 1, 3);
    EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
    EXPECT_EQ(GifFrames(gif), result.Frames);
    EXPECT_EQ(result.Frames, 11);
    EXPECT_EQ(CommandOutput("convert '" + gif + "[0]' -format '%[pixel:p{40,40}]' info:"), "srgb(51,102,153)");
    std::string verbose = CommandOutput("identify -verbose '" + gif + "[0]' 2>/dev/null");
    EXPECT_EQ(LoopCount(gif), 3);
    EXPECT_NE(verbose.find("Delay: 10x100"), std::string::npos);
    EXPECT_EQ(verbose.find("Dispose: Background"), std::string::npos);

    TCaptureMovie clear = solid;
    clear.Transparent = true;
    gif = Scratch("transparent.gif");
    result = Export(Movie("transparent.swf", clear), clear, pkGIF, gif, 10);
    EXPECT_EQ(GifFrames(gif), result.Frames);
    verbose = CommandOutput("identify -verbose '" + gif + "[0]' 2>/dev/null");
    EXPECT_NE(verbose.find("Dispose: Background"), std::string::npos) << verbose;
    // The movie's empty background comes out white, and white is the frame's transparent entry.
    EXPECT_NE(verbose.find("Alpha: srgba(255,255,255,0)"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("(255,255,255,0) #FFFFFF00"), std::string::npos);
    EXPECT_EQ(LoopCount(gif), 0);
    EXPECT_EQ(CommandOutput("convert '" + gif + "[0]' -format '%[fx:p{40,40}.a]' info:"), "0");
}

// At 30 frames per second a second of movie is a second of GIF: the
// delays are 3 and 4 centiseconds in turn, not 3 throughout.
TEST(CaptureExport, GifDelaysKeepToTheMoviesTime) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    TCaptureMovie m;
    m.FrameRate = 30;
    m.Frames = 31;
    std::string gif = Scratch("thirty.gif");
    TPublishImageResult result = Export(Movie("thirty.swf", m), m, pkGIF, gif, 30);
    ASSERT_EQ(result.Frames, 30);
    std::string delays = CommandOutput("identify -format '%T ' '" + gif + "' 2>/dev/null");
    int total = 0, count = 0;
    std::istringstream in(delays);
    for (int delay; in >> delay; ++count) {
        EXPECT_TRUE(delay == 3 || delay == 4) << delays;
        total += delay;
    }
    EXPECT_EQ(count, 30);
    EXPECT_EQ(total, 100) << delays;
}

// Without stages the capture ends at 500 frames; a stop ends it at the
// frame where it was pressed, and the frames taken are written.
TEST(CaptureExport, StopRules) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    TCaptureMovie endless;
    endless.Width = 32;
    endless.Height = 24;
    endless.Frames = 10;
    endless.EndCommand = false;  // loops and never says it has ended
    std::string movie = Movie("endless.swf", endless);
    TPublishImageResult result = Export(movie, endless, pkGIF, Scratch("nostages.gif"), 25, 0);
    EXPECT_EQ(result.End, TCaptureEnd::NoStageLimit);
    EXPECT_EQ(result.Frames, kNoStageFrameLimit);
    EXPECT_EQ(GifFrames(Scratch("nostages.gif")), kNoStageFrameLimit);

    // The movie with stages that never ends is loaded once and captured at
    // once: it is not played through (to the frame cap) before.
    Form().OnFrame = [](TFormPublishImage& form) {
        if (form.FrameCounter() == 30) form.BtnStopClick();
    };
    const long loads = TPlayerHarness::Shared().Loads();
    result = Export(movie, endless, pkAVI, Scratch("stopped.avi"), 25, 1);
    Form().OnFrame = nullptr;
    EXPECT_EQ(TPlayerHarness::Shared().Loads() - loads, 1);
    // The frames written when Stop came: those still waiting for the
    // writer were dropped.
    EXPECT_EQ(result.End, TCaptureEnd::Stopped);
    EXPECT_GE(result.Frames, 1);
    EXPECT_LE(result.Frames, 30);
    EXPECT_EQ(ProbeAvi(Scratch("stopped.avi"))["nb_read_frames"], std::to_string(result.Frames));

    // A movie with stages that never ends stops at the frame cap (past the
    // 23 frames it is known to run).
    Form().MaxFrames = 30;
    result = Export(movie, endless, pkGIF, Scratch("capped.gif"), 25, 2);
    Form().MaxFrames = 20'000;
    EXPECT_EQ(result.End, TCaptureEnd::FrameCap);
    EXPECT_EQ(result.Frames, 30);
}

// Every cap of a capture, in a GIF and an AVI: a movie known to run past
// the frame cap is refused before the player starts, the old file kept and
// no work file left; one that runs on past what it is known to run, or for
// longer than an export may take, is written up to the cap and the cut is
// said, naming the file; so is a movie without stages, captured for its 500
// frames whether it goes on or reached its end before them. A movie with
// stages that ends within the caps is told nothing.
TEST(CaptureExport, EveryCapThatCutsAMovieIsSaidNamingTheFile) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    TW_REQUIRE_TOOL("ffprobe");
    const TCaptureMovie ending = SizedMovie(32, 24, 40), endless = SizedMovie(32, 24, 10, false);
    const std::string ends = Movie("cap-ending.swf", ending), loops = Movie("cap-endless.swf", endless);
    struct TCase {
        const char* what;
        const std::string& movie;
        int stages, maxFrames;
        double maxSeconds;
        bool refused;
        TCaptureEnd end;
        int frames;
        std::string says;  // with the file's name for %s; empty: nothing
    };
    const TCase cases[] = {
        {"known to run past the frame cap", ends, 1, 20, 3600, true, TCaptureEnd::FrameCap, 0,
         "Cannot write the %k \"%s\": the movie runs at least 39 frames (3.9 s), and an export takes at most 20 "
         "frames. Export fewer frames a second or a shorter movie."},
        {"running on past its weight to the frame cap", loops, 1, 30, 3600, false, TCaptureEnd::FrameCap, 30,
         "The %k \"%s\" holds only the movie's first 30 frames (3.0 s): an export takes at most 30 frames, and the "
         "movie went on."},
        {"running on past the time cap", loops, 1, 20'000, 0.6, false, TCaptureEnd::TimeCap, -1,
         "The %k \"%s\" holds only the movie's first "},
        {"without stages, going on past 500 frames", loops, 0, 20'000, 3600, false, TCaptureEnd::NoStageLimit, 500,
         "The %k \"%s\" holds the movie's first 500 frames (50.0 s): a movie without stages has no end to wait for "
         "and is captured for 500 frames."},
        {"without stages, ending before 500 frames", ends, 0, 20'000, 3600, false, TCaptureEnd::NoStageLimit, 500,
         "The %k \"%s\" holds the movie's first 500 frames (50.0 s): a movie without stages has no end to wait for "
         "and is captured for 500 frames."},
        {"ending within the caps", ends, 1, 40, 3600, false, TCaptureEnd::EndOfMovie, 39, ""},
    };
    const auto fill = [](std::string text, TPublishKind kind, const std::string& target) {
        for (const auto& [mark, value] : std::vector<std::pair<std::string, std::string>>{
                 {"%k", kind == pkGIF ? "GIF image" : "AVI video"}, {"%s", target}})
            if (const size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
        return text;
    };
    for (const TCase& c : cases)
        for (const TPublishKind kind : {pkGIF, pkAVI}) {
            const std::string target = Scratch(std::string("capped") + (kind == pkGIF ? ".gif" : ".avi"));
            SCOPED_TRACE(std::string(c.what) + ", " + target);
            std::ofstream(target) << "old";
            Form().MaxFrames = c.maxFrames;
            Form().MaxSeconds = c.maxSeconds;
            const long loads = TPlayerHarness::Shared().Loads();
            const std::string said = fill(c.says, kind, target);
            if (c.refused) {
                try {
                    Export(c.movie, endless, kind, target, 10, c.stages);
                    ADD_FAILURE() << "exported";
                } catch (const EPublishError& e) {
                    EXPECT_EQ(e.what(), said);
                }
                EXPECT_EQ(TPlayerHarness::Shared().Loads(), loads) << "the player was asked";
                EXPECT_EQ(ReadFile(target), "old");
                EXPECT_EQ(WorkFiles(), std::vector<std::string>());
                continue;
            }
            const TPublishImageResult result = Export(c.movie, endless, kind, target, 10, c.stages);
            EXPECT_EQ(result.End, c.end);
            if (c.frames >= 0) EXPECT_EQ(result.Frames, c.frames);
            const int written =
                kind == pkGIF ? GifFrames(target) : std::atoi(ProbeAvi(target)["nb_read_frames"].c_str());
            EXPECT_EQ(written, result.Frames);
            if (said.empty()) {
                EXPECT_TRUE(result.Warnings.empty());
            } else {
                ASSERT_EQ(result.Warnings.size(), 1u);
                const std::string warning = UcSystem::WideToUtf8(result.Warnings.back());
                EXPECT_EQ(warning.substr(0, said.size()), said);
                if (c.end == TCaptureEnd::TimeCap)
                    EXPECT_NE(warning.find("minutes, and the movie went on."), std::string::npos) << warning;
            }
        }
    Form().MaxFrames = 20'000;
    Form().MaxSeconds = 3600;
}

TEST(CaptureExport, ClearErrors) {
    TW_REQUIRE_PLAYER();
    TCaptureMovie m;
    m.Frames = 6;
    std::string movie = Movie("errors.swf", m);
    std::string gif = Scratch("errors.gif");

    // A second export while one runs is refused, the first goes on.
    std::string refusal;
    Form().OnFrame = [&](TFormPublishImage&) {
        if (!refusal.empty()) return;
        try {
            Export(movie, m, pkGIF, Scratch("second.gif"), 10);
            refusal = "accepted";
        } catch (const EPublishError& e) {
            refusal = e.what();
        }
    };
    TPublishImageResult result = Export(movie, m, pkGIF, gif, 10);
    Form().OnFrame = nullptr;
    EXPECT_EQ(refusal, "An export is already running: wait until it ends or stop it first.");
    EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
    EXPECT_FALSE(std::filesystem::exists(Scratch("second.gif")));

    // A player that does not load in time, and a file that is not a movie,
    // end with the reason and keep the old output.
    std::ofstream(gif) << "old";
    std::ofstream(Scratch("junk.swf")) << "not a movie at all";
    struct TCase {
        const char* name;
        std::string movie;
        int timeoutMs;
        const char* says;
    };
    for (const TCase& c : {TCase{"timeout", movie, 1, "did not load"}, TCase{"junk", Scratch("junk.swf"), 60'000, "could not load"},
                           TCase{"missing", Scratch("absent.swf"), 60'000, "could not load"}}) {
        SCOPED_TRACE(c.name);
        Form().FlashPlayerImage().LoadTimeoutMs = c.timeoutMs;
        try {
            Export(c.movie, m, pkGIF, gif, 10);
            ADD_FAILURE() << "exported";
        } catch (const EFlashPlayerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(gif), "old");
        EXPECT_FALSE(Form().Capturing());
    }
    Form().FlashPlayerImage().LoadTimeoutMs = 60'000;
    // The player works on after them.
    EXPECT_EQ(Export(movie, m, pkGIF, gif, 10).End, TCaptureEnd::EndOfMovie);
}

// Each frame goes to the work file beside the target as it is taken, so
// memory holds one frame whatever the length; the work file makes way for
// the target at the end. (The file grows by the file system's buffer, so
// the frames are large enough that ten of them fill one.) The work file is
// the export's own, named after its target: files of the user's that bear
// the names other exports might use are never touched.
TEST(CaptureExport, FramesGoToTheWorkFileAsTheyAreTaken) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    TCaptureMovie m;
    m.Width = 480;
    m.Height = 360;
    m.Frames = 31;
    std::string movie = Movie("streamed.swf", m);
    const std::vector<std::string> users = {"~FlashTemp.avi", "~FlashTemp.frames", "~FlashTemp.gif"};
    for (const std::string& name : users) std::ofstream(Scratch(name)) << "the user's " << name;
    for (TPublishKind kind : {pkGIF, pkAVI}) {
        const std::string out = Scratch(kind == pkGIF ? "streamed.gif" : "streamed.avi");
        SCOPED_TRACE(out);
        std::string work;
        std::vector<int64_t> sizes;
        Form().OnFrame = [&](TFormPublishImage& form) {
            if (form.FrameCounter() % 10 != 0) return;
            std::vector<std::string> works = WorkFiles();
            works.erase(std::remove_if(works.begin(), works.end(),
                                       [&](const std::string& n) { return std::count(users.begin(), users.end(), n) > 0; }),
                        works.end());
            ASSERT_EQ(works.size(), 1u);
            EXPECT_EQ(works[0].rfind("~" + std::filesystem::path(out).filename().string() + ".", 0), 0u) << works[0];
            work = Scratch(works[0]);
            std::error_code error;
            auto size = std::filesystem::file_size(work, error);
            sizes.push_back(error ? -1 : int64_t(size));
        };
        TPublishImageResult result = Export(movie, m, kind, out, 10);
        Form().OnFrame = nullptr;
        EXPECT_EQ(result.Frames, 30);
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_GE(sizes[0], 0);
        EXPECT_GE(sizes[1], sizes[0]);
        EXPECT_GT(sizes[2], sizes[0]);
        EXPECT_FALSE(std::filesystem::exists(work));
        if (kind == pkGIF) EXPECT_EQ(GifFrames(out), 30);
        else EXPECT_EQ(ProbeAvi(out)["nb_read_frames"], "30");
        EXPECT_EQ(WorkFiles(), users);
    }
    for (const std::string& name : users) {
        EXPECT_EQ(ReadFile(Scratch(name)), "the user's " + name);
        std::filesystem::remove(Scratch(name));
    }
}

// A folder that cannot be written and a disk without room for the projected
// file are found before the first frame is shown (an AVI's before it is
// taken, a GIF's once its size is known); the old file stays.
TEST(CaptureExport, UnwritableFolderAndFullDiskEndItBeforeTheFirstFrame) {
    TW_REQUIRE_PLAYER();
    TCaptureMovie m;
    m.Frames = 6;
    std::string movie = Movie("early.swf", m);
    int taken = 0;
    Form().OnFrame = [&](TFormPublishImage&) { ++taken; };
    for (TPublishKind kind : {pkGIF, pkAVI}) {
        const std::string name = kind == pkGIF ? "early.gif" : "early.avi";
        SCOPED_TRACE(name);
        const std::string missing = Scratch("no-such-folder/" + name);
        try {
            Export(movie, m, kind, missing, 10);
            ADD_FAILURE() << "exported";
        } catch (const EPublishError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + missing + "\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
        }

        const std::string out = Scratch(name);
        std::ofstream(out) << "old";
        std::string asked;
        Form().FreeDiskSpace = [&](const std::string& folder) {
            asked = folder;
            return uint64_t{4096};
        };
        std::string message;
        try {
            Export(movie, m, kind, out, 10);
            ADD_FAILURE() << "exported";
        } catch (const EPublishError& e) {
            message = e.what();
        }
        Form().FreeDiskSpace = nullptr;
        EXPECT_EQ(asked + "/", Scratch(""));
        EXPECT_EQ(message.find("Not enough free disk space in \"" + asked + "\""), 0u) << message;
        EXPECT_EQ(ReadFile(out), "old");
        EXPECT_NE(message.find("\"" + out + "\""), std::string::npos) << message;
        EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
    }
    Form().OnFrame = nullptr;
    EXPECT_EQ(taken, 0);
}

// The room a GIF needs is weighed by what its frames really take: a movie
// of flat colour fits in a little room (far less than a byte a pixel a
// frame), and a disk that holds less than its first frame's share is told.
TEST(CaptureExport, GifRoomIsWeighedByItsRealFrames) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("identify");
    TCaptureMovie m;
    m.Width = 320;
    m.Height = 240;
    m.Frames = 61;
    std::string movie = Movie("room.swf", m);
    const std::string out = Scratch("room.gif");
    std::vector<uint64_t> asked;
    for (uint64_t free : {uint64_t{2} << 20, uint64_t{16} << 10}) {
        SCOPED_TRACE(free);
        asked.clear();
        Form().FreeDiskSpace = [&](const std::string&) {
            asked.push_back(free);
            return free;
        };
        std::string message;
        try {
            Export(movie, m, pkGIF, out, 10);
        } catch (const EPublishError& e) {
            message = e.what();
        }
        Form().FreeDiskSpace = nullptr;
        EXPECT_FALSE(asked.empty());
        if (free > (uint64_t{1} << 20)) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(GifFrames(out), 60);
            EXPECT_LT(std::filesystem::file_size(out), free);
        } else {
            EXPECT_EQ(message.find("Not enough free disk space"), 0u) << message;
        }
        EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
    }
}

// The same movie captured twice gives the same frames, byte for byte.
TEST(CaptureExport, FramesAreTheSameEveryRun) {
    TW_REQUIRE_PLAYER();
    TCaptureMovie m;
    m.Frames = 15;
    std::string movie = Movie("twice.swf", m);
    Export(movie, m, pkAVI, Scratch("first.avi"), 10);
    Export(movie, m, pkAVI, Scratch("second.avi"), 10);
    std::string first = ReadFile(Scratch("first.avi"));
    EXPECT_GT(first.size(), size_t(14 * 80 * 60));  // the frames after the first
    EXPECT_TRUE(first == ReadFile(Scratch("second.avi")));
}

}  // namespace

namespace {

// The program plays its captures in the player the build installs beside it
// ("player", its script with its packages), not in the checkout's: with the
// program's folder moved elsewhere, the copy there plays.
// A GIF and an AVI take any name the folder takes: ASCII and three-byte
// characters to the file system's 255 bytes, and 80 CJK characters (244
// bytes). The work files beside them shorten their own names, never the
// user's, and none is left.
TEST(CaptureExport, NamesAtTheFileSystemsLimitTakeTheirGifAndAvi) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    TCaptureMovie m;
    m.Frames = 5;
    const std::string movie = Movie("long names.swf", m);
    for (const TPublishKind kind : {pkGIF, pkAVI}) {
        const std::string extension = kind == pkGIF ? ".gif" : ".avi";
        for (const std::string& name : {NameOfBytes("a", extension, 255), NameOfBytes("\u6f22", extension, 255),
                                        NameOfBytes("\u6f22", extension, 244)}) {
            SCOPED_TRACE(name);
            const std::string target = Scratch(name);
            const TPublishImageResult result = Export(movie, m, kind, target, 10);
            EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
            EXPECT_EQ(result.Frames, m.Frames - 1);
            if (kind == pkGIF) EXPECT_EQ(GifFrames(target), result.Frames);
            else EXPECT_EQ(ProbeAvi(target)["nb_read_frames"], std::to_string(result.Frames));
            std::filesystem::remove(target);
        }
    }
    EXPECT_TRUE(WorkFiles().empty());
}

// Every frame the capture adds counts against what the AVI holds (a
// tighter bound than the format's 4 GB stands in for it): a movie that goes
// on past it is stopped the moment its frames reach it, before the frame
// past it is asked of the player, saying so, and the old file stays; a
// movie that ends on the last frame the file holds is written whole.
TEST(CaptureExport, AnAviStopsTheMomentItsFramesReachWhatTheFileHolds) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffprobe");
    TCaptureMovie endless;
    endless.Width = 32;
    endless.Height = 24;
    endless.Frames = 10;  // weighed at 9 frames: it passes the check up front
    endless.EndCommand = false;
    const std::string movie = Movie("past.swf", endless);
    const std::string out = Scratch("past.avi");
    std::ofstream(out) << "old";
    Form().AviMaxRiffSize = TAviWriter::VideoFileBytes(32, 24, 12) - 8;
    int last = 0;
    Form().OnFrame = [&last](TFormPublishImage& form) { last = form.FrameCounter(); };
    try {
        Export(movie, endless, pkAVI, out, 10);
        ADD_FAILURE() << "the movie was taken past what the file holds";
    } catch (const EAviTooLong& e) {
        EXPECT_TRUE(e.Said.Taken);
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write the AVI video \"" + out + "\": an AVI file of 32 x 24 pixels holds at most 12 frames (" +
                      std::to_string(TAviWriter::VideoFileBytes(32, 24, 12)) +
                      " bytes), and the movie goes on after frame 12. The capture stopped there; export a smaller "
                      "movie, fewer frames a second or a GIF image.");
    }
    EXPECT_EQ(last, 12);
    EXPECT_FALSE(Form().Capturing());
    EXPECT_EQ(ReadFile(out), "old");
    EXPECT_TRUE(WorkFiles().empty());

    // On a disk too small for the longest capture the movie is played
    // through first, and that stops one frame past what the file holds
    // too: before the first frame is taken, not after the frame cap's.
    Form().FreeDiskSpace = [](const std::string&) { return uint64_t(1) << 20; };
    last = 0;
    try {
        Export(movie, endless, pkAVI, out, 10);
        ADD_FAILURE() << "the movie was taken past what the file holds";
    } catch (const EAviTooLong& e) {
        EXPECT_FALSE(e.Said.Taken);
        EXPECT_EQ(e.Said.Frames, 13);
    }
    EXPECT_EQ(last, 0);
    EXPECT_EQ(ReadFile(out), "old");
    Form().FreeDiskSpace = nullptr;

    TCaptureMovie twelve = endless;
    twelve.Frames = 13;  // its end shows on the capture's twelfth frame
    twelve.EndCommand = true;
    const TPublishImageResult result = Export(Movie("twelve.swf", twelve), twelve, pkAVI, out, 10);
    EXPECT_EQ(result.End, TCaptureEnd::EndOfMovie);
    EXPECT_EQ(result.Frames, 12);
    EXPECT_EQ(ProbeAvi(out)["nb_read_frames"], "12");
    EXPECT_EQ(std::filesystem::file_size(out), TAviWriter::VideoFileBytes(32, 24, 12));
}

// The export's pictures do not depend on the GL the machine gives the
// browser: the capture draws with the player's canvas renderer, rasterised
// by the browser itself, so that a browser drawing WebGL on Mesa and one
// drawing it on its own software GL write the same file. (With WebGL, the
// two GLs' anti-aliased edges differ.) Nor on how the browser compiles the
// player's wasm: the second browser also takes the other of the two ways
// (the test suites run the quicker one, users the optimising one). It runs
// last of the exports, just before the start that a Stop calls off, which
// ends the shared player anyway: the player started afresh after it serves
// both.
TEST(CaptureExport, PicturesAreTheSameWhateverGlAndWasmCompilerTheBrowserHas) {
    TW_REQUIRE_PLAYER();
    TCaptureMovie m;
    m.Width = 120;
    m.Height = 90;
    m.Frames = 8;
    const std::string movie = Scratch("soft-edges.swf");
    {
        TFlashMovie made(0, 0, m.Width, m.Height, m.FrameRate, true);
        made.SetVersion(8);
        TFlashShape* background = made.AddRectangle(0, 0, m.Width, m.Height);
        background->AddSolidFillColor(m.Background);
        made.PlaceObject(background, 1);
        TFlashShape* ball = made.AddEllipse(0, 0, 50, 40);
        ball->AddRadialGradient(SWFRGBA(0x30, 0x50, 0xE0, 230), SWFRGBA(255, 255, 255, 40));
        for (int i = 0; i < m.Frames; ++i) {
            TFlashPlaceObject* place = i == 0 ? made.PlaceObject(ball, 2) : made.PlaceDepth(2);
            if (i > 0) place->SetMove(true);
            place->SetTranslate(10 + 7 * i, 20 + 3 * i);
            place->SetRotate(11.0f * float(i));
            if (i + 1 == m.Frames) {
                made.GetFrameActions().FSCommand(kEndFrameCommand, "");
                made.GetFrameActions().Stop();
            }
            made.ShowFrame();
        }
        made.MakeStream();
        made.SaveToFile(movie);
    }
    Export(movie, m, pkGIF, Scratch("on-the-first-gl.gif"), 10);
    const std::string first = TPlayerHarness::Shared().SoftwareGl();
    const auto wasmOf = [](const TPlayerHarness& player) {
        return player.ReadyLine().find("\"wasm\":\"baseline\"") != std::string::npos ? "baseline" : "optimizing";
    };
    const std::string firstWasm = wasmOf(TPlayerHarness::Shared());
    const std::string otherWasm = firstWasm == "baseline" ? "optimizing" : "baseline";

    // The same export once more in a player whose browser draws WebGL on
    // its own GL and compiles the wasm the other way; the shared player is
    // started afresh, as before, after.
    struct TSetting {
        const char* name;
        const char* was = std::getenv(name);
        std::string saved = was != nullptr ? was : "";
        TSetting(const char* variable, const std::string& value) : name(variable) { ::setenv(name, value.c_str(), 1); }
        ~TSetting() {
            if (was != nullptr) ::setenv(name, saved.c_str(), 1);
            else ::unsetenv(name);
        }
    };
    struct TOtherBrowser {
        TOtherBrowser() { TPlayerHarness::EndShared(); }
        ~TOtherBrowser() { TPlayerHarness::EndShared(); }
    } otherBrowser;
    TSetting otherGl("TW_PLAYER_GL", "swiftshader"), otherCompiler("TW_PLAYER_WASM", otherWasm);
    Export(movie, m, pkGIF, Scratch("on-the-second-gl.gif"), 10);
    EXPECT_EQ(wasmOf(TPlayerHarness::Shared()), otherWasm);
    const std::string bytes = ReadFile(Scratch("on-the-first-gl.gif"));
    EXPECT_EQ(GifFrames(Scratch("on-the-first-gl.gif")), m.Frames - 1);  // the frames after the first
    EXPECT_TRUE(bytes == ReadFile(Scratch("on-the-second-gl.gif")));
    if (first == "swiftshader") GTEST_SKIP() << "Mesa cannot draw here: both exports drew on the browser's own GL";
    EXPECT_EQ(TPlayerHarness::Shared().SoftwareGl(), "swiftshader");
}

// A process as /proc tells it: its parent, state and start time (which
// tells it from a later one of the same number), and its command line.
struct TProcess {
    pid_t pid = 0, parent = 0;
    char state = '?';
    std::string started, command;
};

std::vector<TProcess> Processes() {
    std::vector<TProcess> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and the reads: its files
        // then fail to read, and it is no longer there to count.
        std::string stat, command;
        try {
            stat = ReadFile(entry.path() / "stat");
            command = ReadFile(entry.path() / "cmdline");
        } catch (const std::exception&) {
            continue;
        }
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        TProcess process;
        process.pid = pid_t(std::stol(name));
        std::string field;
        fields >> process.state >> process.parent;
        for (int i = 5; i <= 22 && fields >> field; ++i) process.started = field;
        process.command = std::move(command);
        std::replace(process.command.begin(), process.command.end(), '\0', ' ');
        all.push_back(process);
    }
    return all;
}

std::vector<TProcess> Below(pid_t root) {
    const std::vector<TProcess> all = Processes();
    std::vector<TProcess> below;
    std::vector<pid_t> parents{root};
    for (size_t i = 0; i < parents.size(); ++i)
        for (const TProcess& process : all)
            if (process.parent == parents[i]) {
                below.push_back(process);
                parents.push_back(process.pid);
            }
    return below;
}

// A Stop while the player starts calls the start off: once the export has
// returned, the player process and the browser it had started are gone (a
// killed process may stay a moment for the system to reap it) and nothing
// starts again; the next export starts the player afresh.
TEST(CapturePlayer, AStopWhileThePlayerStartsEndsTheProcessesItStarted) {
    TW_REQUIRE_PLAYER();
    TPlayerHarness::EndShared();
    ASSERT_FALSE(TPlayerHarness::SharedStarted());
    TCaptureMovie m;
    m.Frames = 4;
    const std::string movie = Movie("start-stopped.swf", m);
    const std::string out = Scratch("start-stopped.gif");
    // The start's processes name a temporary folder of its own.
    const std::string temp = Scratch("start-temp");
    std::filesystem::create_directories(temp);
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before != nullptr ? before : "";
    setenv("TMPDIR", temp.c_str(), 1);
    std::vector<TProcess> started;
    Form().OnWaiting = [&started](TFormPublishImage& form) {
        if (!started.empty()) return;
        const std::vector<TProcess> below = Below(::getpid());
        if (std::none_of(below.begin(), below.end(),
                         [](const TProcess& p) { return p.command.find("chrom") != std::string::npos; }))
            return;
        started = below;
        form.BtnStopClick();
    };
    const TPublishImageResult result = Export(movie, m, pkGIF, out, 10);
    Form().OnWaiting = nullptr;
    if (before != nullptr) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_FALSE(started.empty()) << "the player started before its browser was seen";
    EXPECT_EQ(result.End, TCaptureEnd::Stopped);
    EXPECT_EQ(result.Frames, 0);
    EXPECT_FALSE(CapturePlayerStarting());
    EXPECT_FALSE(TPlayerHarness::SharedStarted());
    const auto living = [&] {
        std::string left;
        for (const TProcess& process : Processes()) {
            if (process.state == 'Z') continue;
            const bool mine = std::any_of(started.begin(), started.end(), [&](const TProcess& p) {
                return p.pid == process.pid && p.started == process.started;
            });
            if (mine || process.command.find(temp) != std::string::npos)
                left += std::to_string(process.pid) + " " + process.command.substr(0, 120) + "\n";
        }
        return left;
    };
    std::string left = living();
    for (int i = 0; i < 250 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = living();
    }
    EXPECT_EQ(left, "") << started.size() << " processes had started";
    EXPECT_FALSE(std::filesystem::exists(out));

    EXPECT_EQ(Export(movie, m, pkGIF, out, 10).End, TCaptureEnd::EndOfMovie);
}

TEST(CapturePlayer, InstalledBesideTheProgramAndPlaysWhereverItGoes) {
    TW_REQUIRE_PLAYER();
    namespace fs = std::filesystem;
    const fs::path installed = fs::path(TW_PROGRAM_DIR) / "player";
    ASSERT_TRUE(fs::is_regular_file(installed / "player.mjs"));
    EXPECT_EQ(TPlayerHarness::ScriptFor((fs::path(TW_PROGRAM_DIR) / "tamblewick").string()),
              (installed / "player.mjs").string());

    const fs::path moved = fs::path(Scratch("moved")) / "player";
    fs::remove_all(moved.parent_path());
    fs::create_directories(moved.parent_path());
    fs::copy(installed, moved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    EXPECT_EQ(TPlayerHarness::ScriptFor((moved.parent_path() / "tamblewick").string()), (moved / "player.mjs").string());
    // A folder without the player stays with the build's own.
    EXPECT_NE(TPlayerHarness::ScriptFor(Scratch("nowhere/tamblewick")), (moved / "player.mjs").string());

    TCaptureMovie m;
    m.Frames = 3;
    const std::string movie = Movie("moved.swf", m);
    setenv("TW_PLAYER_DIR", moved.c_str(), 1);
    try {
        TPlayerHarness player;
        EXPECT_EQ(player.Script(), (moved / "player.mjs").string());
        TPlayedMovie played = player.Play(movie, 2);
        EXPECT_EQ(played.frames.size(), 2u);
    } catch (const EPlayerError& e) {
        ADD_FAILURE() << e.what();
    }
    unsetenv("TW_PLAYER_DIR");
    fs::remove_all(moved.parent_path());
}

}  // namespace
