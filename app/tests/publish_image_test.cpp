// What a capture does without a player: the GIF's frame delays, and the
// movies it refuses before any work.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "app/avi_writer.h"
#include "app/project_file.h"
#include "app/publish_image.h"
#include "app/tests/app_fixture.h"
#include "app/tests/capture_test_support.h"
#include "app/tests/kit/background_movie.h"
#include "app/tests/kit/template_kit.h"
#include "pictures/tests/frame_fixtures.h"
#include "platform/testing/long_names.h"

// Whole centiseconds that keep to the movie's clock: every frame's delay is
// the rate's period rounded down or up, and the delays so far add up to the
// time the movie has played within half a centisecond, so a long movie ends
// when it should (one rounded delay for all, 3 cs at 30 frames per second,
// would play a minute in 54 seconds).
TEST(GifFrameDelay, DelaysAddUpToTheMoviesTime) {
    for (int fps : {1, 7, 10, 12, 24, 25, 30, 60, 100}) {
        SCOPED_TRACE(fps);
        const int low = 100 / fps, high = (100 + fps - 1) / fps;
        int64_t total = 0;
        for (int frame = 1; frame <= 60 * fps; ++frame) {
            const int delay = GifFrameDelay(frame, fps);
            ASSERT_TRUE(delay == low || delay == high) << "frame " << frame << ": " << delay;
            total += delay;
            ASSERT_LE(std::abs(double(total) - frame * 100.0 / fps), 0.5) << "frame " << frame;
        }
        EXPECT_EQ(total, 6000);
    }
    EXPECT_EQ(GifFrameDelay(1, 30), 3);
    EXPECT_EQ(GifFrameDelay(2, 30), 4);
    EXPECT_EQ(GifFrameDelay(3, 30), 3);
    EXPECT_EQ(GifFrameDelay(0, 30), 0);
}

// A request asks the player for as many frames as take a small part of a
// second, so that a Stop waiting for it is heard soon on a busy machine: a
// single frame when they are slow or before the first is timed, never
// more than eight when they are quick.
TEST(FramesForNextRequest, FollowsWhatAFrameTook) {
    const struct {
        double seconds;
        int frames;
    } cases[] = {{0, 1}, {-1, 1}, {0.0001, 8}, {0.01, 8}, {0.02, 7}, {0.04, 3}, {0.1, 1}, {0.25, 1}, {3, 1}};
    for (const auto& c : cases) EXPECT_EQ(FramesForNextRequest(c.seconds), c.frames) << c.seconds << " s a frame";
}

class CaptureRefusal : public AppFixture {};

// A project of one-letter text stages in the kit's template (written into
// the program folder), one by one, 320 x 240 at 24 frames a second.
struct TKitLetters {
    FontStyleRecord style;
    std::vector<std::unique_ptr<StageRecord>> stages;
    ProjectRecord project;

    explicit TKitLetters(const std::string& programFolder) {
        std::filesystem::create_directories(programFolder + "text/kit");
        WriteKitTemplate(programFolder + "text/kit/stage.swf", {});
        style.Name = u"default";
        project.Width = 320;
        project.Height = 240;
        project.FrameRate = 24;
        project.OneByOne = true;
        project.BgKind = bkSolid;
        project.FontStyles = {&style};
    }
    StageRecord& Add(float seconds) {
        auto stage = std::make_unique<StageRecord>();
        stage->Effect = std::make_unique<EffectRecord>();
        stage->Effect->ThemeName = u"kit";
        stage->Effect->TemplateName = u"stage.swf";
        stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">a</StrText>"
                               u"</Txt.StrLine></Txt.StrFormatedText>";
        stage->Duration = seconds;
        project.Stages.push_back(stage.get());
        stages.push_back(std::move(stage));
        return *stages.back();
    }
};

// Raised by a composing hook, so that an export that gets as far as
// composing goes no further.
struct TComposing {};

// Stops the form's exports at their first composing step, counting them.
void StopAtComposing(TFormPublishImage& form, int& steps) {
    form.OnComposing = [&steps](const std::string&, int) {
        ++steps;
        throw TComposing();
    };
}

// What exporting the project to out as a 24-frames-a-second GIF or AVI
// says: its refusal, "composing" when it got that far (StopAtComposing).
std::string RefusalOrComposing(TFormPublishImage& form, const ProjectRecord& project, TPublishKind kind,
                               const std::string& out) {
    TPublishOptions options;
    options.Kind = kind;
    options.SetFrameRate(24);
    try {
        PublishProjectImage(form, project, options, UcSystem::Utf8ToWide(out));
    } catch (const EPublishError& e) {
        return e.what();
    } catch (const TComposing&) {
        return "composing";
    }
    return {};
}

// A movie wider or taller than the player plays is refused as its GIF or
// AVI is asked for, before anything is composed or played, with the
// player's limit (the one its script holds); the file is not touched.
TEST_F(CaptureRefusal, AMovieLargerThanThePlayerPlaysIsRefusedBeforeTheWork) {
    std::ifstream script(std::filesystem::path(TW_SOURCE_DIR) / "platform/player/player.mjs");
    const std::string text(std::istreambuf_iterator<char>(script), {});
    EXPECT_NE(text.find("const maxPlayerSide = " + std::to_string(kPlayerMaxSide) + ";"), std::string::npos);
    EXPECT_EQ(CaptureSizeFault(pkAVI, kPlayerMaxSide, kPlayerMaxSide), "");
    TFormPublishImage form;
    ProjectRecord project;
    project.FrameRate = 10;
    project.BgKind = bkSolid;
    struct TCase {
        TPublishKind kind;
        int width, height;
        const char* said;
    };
    for (const TCase& c :
         {TCase{pkGIF, 4097, 300,
                "A GIF image is taken from the player, which plays movies of at most 4096 x 4096 pixels: this "
                "movie is 4097 x 300 pixels."},
          TCase{pkAVI, 320, 10000,
                "An AVI video is taken from the player, which plays movies of at most 4096 x 4096 pixels: this "
                "movie is 320 x 10000 pixels."}}) {
        project.Width = c.width;
        project.Height = c.height;
        TPublishOptions options;
        options.Kind = c.kind;
        const std::string out = root_ + (c.kind == pkGIF ? "/big.gif" : "/big.avi");
        std::ofstream(out) << "old";
        std::string message;
        try {
            PublishProjectImage(form, project, options, UcSystem::Utf8ToWide(out));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.said);
        std::ifstream in(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }
    // Nothing was composed for it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(UcSystem::WideToUtf8(GetProgramDataFolder()), error))
        EXPECT_NE(entry.path().filename().string().rfind("~capture.swf.", 0), 0u) << entry.path();
}

// An AVI of more bytes than an AVI file can hold is refused before the
// player starts, from the frames the stages' timing holds the movie for at
// least: two 40-second stages at 1920 x 1080 and 30 frames a second, or at
// 640 x 480 a second of movie past the 13,979 frames that fit (at one frame
// a second). One frame fewer passes to the disk's check, which follows it.
TEST_F(CaptureRefusal, AnAviPastWhatAnAviFileHoldsIsRefusedBeforeThePlayerStarts) {
    TFormPublishImage form;
    form.FreeDiskSpace = [](const std::string&) { return uint64_t(0); };
    int waits = 0;
    form.OnWaiting = [&waits](TFormPublishImage& sender) {
        ++waits;
        sender.BtnStopClick();
    };
    const std::string out = root_ + "/long.avi";
    const std::string lead = "Cannot write the AVI video \"" + out + "\": the movie runs at least ";
    struct TCase {
        int width, height, rate;
        double seconds;
        std::string said;
    };
    for (const TCase& c :
         {TCase{1920, 1080, 30, 80,
                lead + "2400 frames, and an AVI file of 1920 x 1080 pixels holds at most 2071 frames (4294967303 "
                "bytes). Export a smaller movie, fewer frames a second or a GIF image."},
          TCase{640, 480, 1, 13980,
                lead + "13980 frames, and an AVI file of 640 x 480 pixels holds at most 13979 frames (4294967303 "
                "bytes). Export a smaller movie, fewer frames a second or a GIF image."},
          TCase{640, 480, 1, 13979, "Not enough free disk space in \"" + root_ + "\" for the AVI video"}}) {
        SCOPED_TRACE(c.seconds);
        std::ofstream(out) << "old";
        TCaptureJob job;
        job.Kind = pkAVI;
        job.MoviePath = UcSystem::Utf8ToWide(root_ + "/movie.swf");
        job.OutputPath = UcSystem::Utf8ToWide(out);
        job.Width = c.width;
        job.Height = c.height;
        job.FramesPerSecond = c.rate;
        job.StageCount = 2;
        job.HeldSeconds = c.seconds;
        std::string message;
        try {
            ExportMovieImage(form, job);
        } catch (const EPublishError& e) {
            message = e.what();
        }
        EXPECT_EQ(message.substr(0, c.said.size()), c.said) << message;
        std::ifstream in(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }
    EXPECT_EQ(waits, 0) << "the player was started";
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        EXPECT_NE(entry.path().filename().string().rfind("~", 0), 0u) << entry.path();  // no work file left
}

// A project whose stages hold its movie past the frame cap of an export
// is refused before any of it is composed (no composing step told), with
// the sentence a composed movie past the cap gets: 2,000 one-letter stages
// of ten seconds each, 480,000 frames at 24 frames a second, against the
// 20,000 an export takes. A project within the cap is composed.
TEST_F(CaptureRefusal, AProjectPastTheFrameCapIsRefusedBeforeItIsComposed) {
    TKitLetters letters(programFolder_);
    ProjectRecord& project = letters.project;
    const auto addStages = [&](int count) {
        for (int i = 0; i < count; ++i) letters.Add(10);
    };
    TFormPublishImage form;
    form.OnWaiting = [](TFormPublishImage& sender) { sender.BtnStopClick(); };
    int steps = 0;
    StopAtComposing(form, steps);
    const auto exported = [&](TPublishKind kind) {
        return RefusalOrComposing(form, project, kind, root_ + (kind == pkGIF ? "/long.gif" : "/long.avi"));
    };
    addStages(2'000);
    for (const TPublishKind kind : {pkGIF, pkAVI}) {
        const std::string out = root_ + (kind == pkGIF ? "/long.gif" : "/long.avi");
        const std::string said = exported(kind);
        const std::string lead = (kind == pkGIF ? "Cannot write the GIF image \"" : "Cannot write the AVI video \"") +
                                 out + "\": the movie runs at least ";
        EXPECT_EQ(said.rfind(lead, 0), 0u) << said;
        const int64_t frames = std::atoll(said.c_str() + std::min(said.size(), lead.size()));
        EXPECT_GE(frames, 480'000) << said;
        EXPECT_NE(said.find(" s), and an export takes at most 20000 frames. Export fewer frames a second or a "
                            "shorter movie."),
                  std::string::npos)
            << said;
    }
    EXPECT_EQ(steps, 0);
    // Within the cap, the composing starts.
    project.Stages.clear();
    addStages(1);
    EXPECT_EQ(exported(pkGIF), "composing");
    EXPECT_EQ(steps, 1);
}

// A project past the frame cap whose background movie's scripts drive its
// main timeline may end at any frame: it is not refused ahead but composed
// (its capture stops at the cap if it runs that far), for a GIF and an
// AVI alike; a background movie that only stops itself leaves the refusal.
TEST_F(CaptureRefusal, AProjectPastTheFrameCapWhoseBackgroundMovieDrivesItIsComposed) {
    TKitLetters letters(programFolder_);
    for (int i = 0; i < 2'000; ++i) letters.Add(10);
    BgImageRecord background;
    background.FileName = UcSystem::Utf8ToWide(root_ + "/background.swf");
    letters.project.PicturesOn = true;
    letters.project.Pictures = {&background};
    TFormPublishImage form;
    int steps = 0;
    StopAtComposing(form, steps);
    for (const TPublishKind kind : {pkGIF, pkAVI}) {
        const std::string out = root_ + (kind == pkGIF ? "/long.gif" : "/long.avi");
        ASSERT_EQ(WriteKitScriptedBackgroundMovie(root_ + "/background.swf", 10, "_level0.play();"), "");
        EXPECT_EQ(RefusalOrComposing(form, letters.project, kind, out), "composing");
        ASSERT_EQ(WriteKitScriptedBackgroundMovie(root_ + "/background.swf", 10, "stop();"), "");
        EXPECT_NE(RefusalOrComposing(form, letters.project, kind, out).find("the movie runs at least "),
                  std::string::npos);
    }
    EXPECT_EQ(steps, 2);
}

// An AVI whose project holds its movie past what an AVI file of its size
// holds is refused as the late check refuses the composed movie, before
// anything is composed or a work file made: an AVI file of 320 x 240 pixels
// bounded to hold 100 frames, and a stage whose movie runs 101 of them (its
// three frames of its own after the first, and its stay). A stay one frame
// shorter is composed; a GIF of the longer one too.
TEST_F(CaptureRefusal, AnAviPastWhatItsFileHoldsIsRefusedBeforeItIsComposed) {
    TKitLetters letters(programFolder_);
    const ProjectRecord& project = letters.project;
    StageRecord& stage = letters.Add(0);

    TFormPublishImage form;
    form.OnWaiting = [](TFormPublishImage& sender) { sender.BtnStopClick(); };
    TAviWriter bounded;
    bounded.Width = 320;
    bounded.Height = 240;
    bounded.MaxRiffSize = TAviWriter::VideoFileBytes(320, 240, 100) - 8;
    ASSERT_EQ(bounded.MostFrames(), 100);
    form.AviMaxRiffSize = bounded.MaxRiffSize;
    int steps = 0;
    StopAtComposing(form, steps);
    const auto exported = [&](TPublishKind kind, int stayFrames) {
        stage.Duration = float(stayFrames) / 24;
        return RefusalOrComposing(form, project, kind, root_ + (kind == pkGIF ? "/long.gif" : "/long.avi"));
    };
    const std::string out = root_ + "/long.avi";
    EXPECT_EQ(exported(pkAVI, 98),
              "Cannot write the AVI video \"" + out + "\": the movie runs at least 101 frames, and an AVI file of 320 "
              "x 240 pixels holds at most 100 frames (" + std::to_string(bounded.MaxRiffSize + 8) + " bytes). Export "
              "a smaller movie, fewer frames a second or a GIF image.");
    EXPECT_EQ(steps, 0);
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        EXPECT_NE(entry.path().filename().string().rfind("~", 0), 0u) << entry.path();  // no work file
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(UcSystem::WideToUtf8(GetProgramDataFolder()), error))
        EXPECT_NE(entry.path().filename().string().rfind("~capture.swf.", 0), 0u) << entry.path();
    EXPECT_EQ(exported(pkAVI, 97), "composing");
    EXPECT_EQ(exported(pkGIF, 98), "composing");
    EXPECT_EQ(steps, 2);
}

// A GIF, an AVI or a published movie whose file cannot be made where it is
// to go, its folder missing or taking no files, a folder standing in its
// place, or a name longer than the folder takes, is refused before
// anything is composed or played, naming the user's file, never a work
// file beside it.
TEST_F(CaptureRefusal, ATargetNoFileCanTakeThePlaceOfIsRefusedAtOnceNamingIt) {
    TFormPublishImage form;
    form.OnWaiting = [](TFormPublishImage& sender) { sender.BtnStopClick(); };
    std::filesystem::create_directories(root_ + "/taken.gif");
    std::filesystem::create_directories(root_ + "/taken.avi");
    std::filesystem::create_directories(root_ + "/taken.swf");
    std::filesystem::create_directories(root_ + "/page.html");
    struct TCase {
        std::string target, reason;
    };
    // A name a byte longer than the folder takes: a work file beside it is
    // shortened to fit, so only the name itself tells.
    const std::vector<TCase> cases = {{root_ + "/missing/out", "No such file or directory"},
                                      {"/proc/sys/out", "No such file or directory"},
                                      {root_ + "/taken", "It is a folder."},
                                      {root_ + "/" + std::string(252, 'L'), "File name too long"}};
    ProjectRecord project;
    project.Width = 64;
    project.Height = 48;
    project.FrameRate = 10;
    for (const TCase& c : cases) {
        for (const TPublishKind kind : {pkGIF, pkAVI}) {
            const std::string target = c.target + (kind == pkGIF ? ".gif" : ".avi");
            SCOPED_TRACE(target);
            const std::string said = std::string(kind == pkGIF ? "Cannot write the GIF image \"" : "Cannot write the AVI video \"") +
                                     target + "\": " + c.reason;
            TPublishOptions options;
            options.Kind = kind;
            TCaptureJob job;
            job.Kind = kind;
            job.MoviePath = UcSystem::Utf8ToWide(root_ + "/movie.swf");
            job.OutputPath = UcSystem::Utf8ToWide(target);
            job.Width = 64;
            job.Height = 48;
            for (const bool prepared : {true, false}) {
                std::string message;
                try {
                    if (prepared) PublishProjectImage(form, project, options, job.OutputPath);
                    else ExportMovieImage(form, job);
                } catch (const EPublishError& e) {
                    message = e.what();
                }
                EXPECT_EQ(message, said);
            }
        }
        const std::string movie = c.target + ".swf";
        SCOPED_TRACE(movie);
        std::string message;
        try {
            PublishSwf(project, UcSystem::Utf8ToWide(movie));
        } catch (const EStreamError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Cannot create file \"" + movie + "\". " + c.reason);
    }
    // The page's place too, before the movie is made.
    std::string message;
    try {
        PublishSwf(project, UcSystem::Utf8ToWide(root_ + "/page.swf"));
    } catch (const EStreamError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Cannot create file \"" + root_ + "/page.html\". It is a folder.");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/page.swf"));
    // Nothing was composed for a capture, and no work file is left.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(UcSystem::WideToUtf8(GetProgramDataFolder()), error))
        EXPECT_NE(entry.path().filename().string().rfind("~capture.swf.", 0), 0u) << entry.path();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
        EXPECT_NE(entry.path().filename().string().rfind("~", 0), 0u) << entry.path();
}

class LongNames : public AppFixture {};

// Every command that writes its file through a work file beside it takes
// any name the folder takes: the AVI (its frame file and its video work
// file), the published movie and its page, and the project file, named in
// ASCII to the file system's 255 bytes, in two-, three- and four-byte
// characters up to it, and in 80 CJK characters (244 bytes). The published
// page's name is the movie's with ".html", a byte longer, so the movie's
// stops a byte short. (The GIF's capture is tried in the player.)
TEST_F(LongNames, EveryFileWrittenThroughAWorkFileTakesANameAtTheFileSystemsLimit) {
    TW_REQUIRE_TOOL("ffprobe");
    const std::string units[] = {"a", "\u00e9", "\u6f22", "\U0001F600"};
    ProjectRecord project;
    project.Width = 64;
    project.Height = 48;
    project.FrameRate = 10;
    const TBitmap frame = FilledBitmap(16, 12, [](int x, int y) { return TGIFColor{uint8_t(x * 9), uint8_t(y * 9), 77}; });
    std::vector<std::string> made;
    const auto each = [&](const std::string& extension, const std::function<void(const std::string&)>& write) {
        std::vector<std::string> names;
        for (const std::string& unit : units) names.push_back(NameOfBytes(unit, extension, 255 - (extension == ".swf")));
        names.push_back(NameOfBytes("\u6f22", extension, 240 + extension.size()));  // 80 characters
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string target = root_ + "/" + name;
            try {
                write(target);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            EXPECT_TRUE(std::filesystem::exists(target));
            made.push_back(name);
        }
    };
    each(".avi", [&](const std::string& target) {
        TAviWriter writer;
        writer.FileName = UcSystem::Utf8ToWide(target);
        writer.FramesPerSecond = 10;
        writer.Width = 16;
        writer.Height = 12;
        writer.BeginFrames();
        writer.AddFrame(frame);
        writer.AddFrame(frame);
        writer.WriteAvi();
        EXPECT_EQ(ProbeAvi(target)["nb_read_frames"], "2");
    });
    each(".swf", [&](const std::string& target) {
        PublishSwf(project, UcSystem::Utf8ToWide(target));
        const std::string page = std::filesystem::path(target).replace_extension(".html").string();
        EXPECT_TRUE(std::filesystem::exists(page)) << page;
        made.push_back(std::filesystem::path(page).filename().string());
    });
    each(".ini", [&](const std::string& target) { WriteProjectFile(UcSystem::Utf8ToWide(target), project); });
    // The files under their whole names, and no work file left beside them.
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
        const std::string name = entry.path().filename().string();
        if (name == "program" || name == "config" || name == "data" || name == "ruffle") continue;
        EXPECT_NE(std::find(made.begin(), made.end(), name), made.end()) << name;
    }
}

// A name one byte longer than the folder takes is refused by every command
// that writes a file, before it writes anything: the AVI (as its frames
// begin, before the capture), the GIF's check before its capture, the
// published movie and its page (the page's name a byte longer than a movie
// of 255 bytes, which stays as it was), and the project file. Each names
// the file and says why; the folder is left as it was.
TEST_F(LongNames, ANameLongerThanTheFolderTakesIsRefusedBeforeAnythingIsWritten) {
    ProjectRecord project;
    project.Width = 64;
    project.Height = 48;
    project.FrameRate = 10;
    const auto avi = [](const std::string& target) {
        TAviWriter writer;
        writer.FileName = UcSystem::Utf8ToWide(target);
        writer.FramesPerSecond = 10;
        writer.Width = 16;
        writer.Height = 12;
        writer.BeginFrames();
    };
    const std::string movie255 = root_ + "/" + NameOfBytes("L", ".swf", 255);
    std::ofstream(movie255, std::ios::binary) << "old movie";
    struct TCase {
        const char* writer;
        std::string target, named;  // the file the writer is given, the one refused
        std::function<void(const std::string&)> write;
    };
    const std::string tooLong = root_ + "/" + std::string(252, 'L');  // 256 bytes with the extension
    const TCase cases[] = {
        {"AVI", tooLong + ".avi", tooLong + ".avi", avi},
        {"GIF", tooLong + ".gif", tooLong + ".gif", [](const std::string& t) { CheckCaptureTarget(pkGIF, UcSystem::Utf8ToWide(t)); }},
        {"movie", tooLong + ".swf", tooLong + ".swf", [&](const std::string& t) { PublishSwf(project, UcSystem::Utf8ToWide(t)); }},
        {"page", movie255, std::filesystem::path(movie255).replace_extension(".html").string(),
         [&](const std::string& t) { PublishSwf(project, UcSystem::Utf8ToWide(t)); }},
        {"project", tooLong + ".ini", tooLong + ".ini",
         [&](const std::string& t) { WriteProjectFile(UcSystem::Utf8ToWide(t), project); }},
    };
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
            if (!entry.path().string().starts_with(root_ + "/program") && !entry.path().string().starts_with(root_ + "/config") &&
                !entry.path().string().starts_with(root_ + "/data"))
                names.push_back(entry.path().string() + " " + std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.writer);
        const std::vector<std::string> before = listing();
        std::string message;
        try {
            c.write(c.target);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("\"" + c.named + "\""), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with("File name too long")) << message;
        EXPECT_EQ(listing(), before);
    }
    std::ifstream in(movie255, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old movie");
}
