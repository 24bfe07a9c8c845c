// The harness against movies it did not make: video written by ffmpeg,
// ActionScript 3 compiled by haxe, and ActionScript 1 assembled here byte by
// byte because no tool at hand writes it.
#include "platform/player/player_harness.h"

#include <gtest/gtest.h>

#include "platform/testing/test_support.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Without Chromium and the npm packages a developer's run skips these; CI
// runs setup.sh first, so there anything missing is a failure.
#define SKIP_OR_FAIL(why) TW_SKIP_OR_FAIL() << (why)

class PlayerHarnessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "tw-player-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    void SetUp() override {
        std::string why;
        if (!TPlayerHarness::Available(&why)) SKIP_OR_FAIL(why);
    }

    static TPlayerHarness& Player() { return TPlayerHarness::Shared(); }

    // A movie made by ffmpeg from one of its test sources (its flv1 video in
    // an SWF plays; see the notes on fixtures).
    static std::string FfmpegMovie(const std::string& name, const std::string& source) {
        std::string path = (fs::path(Dir) / name).string();
        if (!fs::exists(path)) {
            std::string command = "ffmpeg -loglevel error -y -f lavfi -i '" + source +
                                  "' -r 12 -c:v flv1 -f swf '" + path + "' </dev/null";
            if (std::system(command.c_str()) != 0 || !fs::exists(path)) return {};
        }
        return path;
    }

    static std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (fs::path(Dir) / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    static inline std::string Dir;
};

#define NEED_FFMPEG_MOVIE(var, name, source)                                  \
    std::string var = FfmpegMovie(name, source);                              \
    if (var.empty()) SKIP_OR_FAIL("ffmpeg could not make a test movie: run setup.sh")

// An uncompressed SWF 6 movie, 550 x 400 px at 12 fps, whose frame i runs
// one DoAction with the actions `frames[i]`:
//   "FWS", version 6, UI32 file length,
//   RECT 0..11000 x 0..8000 twips: 78 00 05 5F 00 00 0F A0 00,
//   UI16 frame rate 8.8 (00 0C = 12), UI16 frame count,
//   SetBackgroundColor (code 9) RGB,
//   per frame: DoAction (code 12) { actions; End (00) }, ShowFrame (40 00),
//   End (00 00).
// Tag headers are the short form, UI16 code << 6 | length, so actions stay short.
std::vector<uint8_t> Movie(const std::vector<std::vector<uint8_t>>& frames, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> movie = {'F', 'W', 'S', 6, 0, 0, 0, 0, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00,
                                  0x00, 0x0C, uint8_t(frames.size()), uint8_t(frames.size() >> 8),
                                  0x43, 0x02, r, g, b};
    for (const auto& actions : frames) {
        EXPECT_LT(actions.size() + 1, 63u) << "actions too long for a short tag header";
        uint16_t header = uint16_t(12 << 6 | (actions.size() + 1));
        movie.push_back(uint8_t(header));
        movie.push_back(uint8_t(header >> 8));
        movie.insert(movie.end(), actions.begin(), actions.end());
        movie.push_back(0x00);
        movie.push_back(0x40);
        movie.push_back(0x00);
    }
    movie.push_back(0x00);
    movie.push_back(0x00);
    uint32_t length = uint32_t(movie.size());
    for (int i = 0; i < 4; ++i) movie[4 + i] = uint8_t(length >> (8 * i));
    return movie;
}

// Push (96, UI16 length, type 0 = string, the text, NUL), then Trace (26).
std::vector<uint8_t> TraceAction(const std::string& line) {
    uint16_t length = uint16_t(line.size() + 2);
    std::vector<uint8_t> action = {0x96, uint8_t(length), uint8_t(length >> 8), 0x00};
    action.insert(action.end(), line.begin(), line.end());
    action.push_back(0x00);
    action.push_back(0x26);
    return action;
}

std::vector<uint8_t> TraceMovie(const std::vector<std::string>& lines, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<std::vector<uint8_t>> frames;
    for (const std::string& line : lines) frames.push_back(TraceAction(line));
    return Movie(frames, r, g, b);
}

TEST_F(PlayerHarnessTest, PlaysAMovieMadeByAnotherTool) {
    NEED_FFMPEG_MOVIE(red, "red.swf", "color=c=red:s=64x48:d=1");
    TPlayedMovie played = Player().Play(red, 3);

    EXPECT_EQ(played.info.width, 64);
    EXPECT_EQ(played.info.height, 48);
    EXPECT_EQ(played.info.frameRate, 12);
    EXPECT_EQ(played.info.playerWidth, 64);
    EXPECT_EQ(played.info.playerHeight, 48);
    ASSERT_EQ(played.frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TPlayerFrame& frame = played.frames[size_t(i)];
        EXPECT_EQ(frame.number, i + 1);
        ASSERT_EQ(frame.width, 64);
        ASSERT_EQ(frame.height, 48);
        // The video codec is lossy: red, not exactly FF0000.
        for (auto [x, y] : {std::pair{32, 24}, {0, 0}, {63, 47}}) {
            TPlayerPixel p = Pixel(frame, x, y);
            EXPECT_GT(p.r, 200) << "frame " << frame.number << " at " << x << "," << y;
            EXPECT_LT(p.g, 50);
            EXPECT_LT(p.b, 50);
            EXPECT_EQ(p.a, 255);
        }
    }
    EXPECT_TRUE(played.trace.empty());
    EXPECT_THROW(Pixel(played.frames[0], 64, 0), EPlayerError);
    EXPECT_THROW(Pixel(played.frames[0], 0, -1), EPlayerError);
}

TEST_F(PlayerHarnessTest, SizesThePlayerAsAsked) {
    NEED_FFMPEG_MOVIE(red, "red.swf", "color=c=red:s=64x48:d=1");
    TPlayedMovie played = Player().Play(red, 1, 128, 96);
    EXPECT_EQ(played.info.width, 64);
    EXPECT_EQ(played.info.playerWidth, 128);
    ASSERT_EQ(played.frames.size(), 1u);
    ASSERT_EQ(played.frames[0].width, 128);
    ASSERT_EQ(played.frames[0].height, 96);
    // Same aspect ratio, so the stage fills the player to its corners.
    for (auto [x, y] : {std::pair{64, 48}, {1, 1}, {126, 94}})
        EXPECT_GT(Pixel(played.frames[0], x, y).r, 200) << x << "," << y;
}

TEST_F(PlayerHarnessTest, TraceLinesComeWithTheFrameThatEmittedThem) {
    // Quotes, a backslash and a non-ASCII letter go through every layer as they are.
    const std::vector<std::string> lines = {"first", R"(say "hi" \ to Zoë)", "third"};
    std::string path = Write("trace.swf", TraceMovie(lines, 0x33, 0x66, 0x99));

    TPlayerMovieInfo info = Player().Load(path);
    EXPECT_EQ(info.swfVersion, 6);
    EXPECT_EQ(info.numFrames, 3);
    EXPECT_EQ(info.frameRate, 12);
    EXPECT_EQ(info.width, 550);
    EXPECT_EQ(info.height, 400);
    EXPECT_FALSE(info.isActionScript3);
    EXPECT_EQ(info.backgroundColor, "#336699");

    // Frame 1 is the first frame run: its line, and nothing before it.
    std::vector<TPlayerFrame> first = Player().Step(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].number, 1);
    EXPECT_EQ(first[0].trace, std::vector<std::string>{lines[0]});
    EXPECT_EQ(Pixel(first[0], 275, 200), (TPlayerPixel{0x33, 0x66, 0x99, 0xFF}));

    // Stepping goes on where it stopped, and the movie loops after its last frame.
    std::vector<TPlayerFrame> more = Player().Step(3);
    ASSERT_EQ(more.size(), 3u);
    EXPECT_EQ(more[0].number, 2);
    EXPECT_EQ(more[2].number, 4);
    EXPECT_EQ(more[0].trace, std::vector<std::string>{lines[1]});
    EXPECT_EQ(more[1].trace, std::vector<std::string>{lines[2]});
    EXPECT_EQ(more[2].trace, std::vector<std::string>{lines[0]});
    EXPECT_EQ(Player().Trace(), (std::vector<std::string>{lines[0], lines[1], lines[2], lines[0]}));

    // A new load starts the count and the trace afresh.
    TPlayedMovie again = Player().Play(path, 1);
    ASSERT_EQ(again.frames.size(), 1u);
    EXPECT_EQ(again.frames[0].number, 1);
    EXPECT_EQ(again.trace, std::vector<std::string>{lines[0]});
}

TEST_F(PlayerHarnessTest, ActionScript3TracesAndStepsOneFrameAtATime) {
    fs::path source = fs::path(Dir) / "Main.hx";
    std::ofstream(source) << R"hx(
class Main {
    static function main() {
        flash.Lib.trace("main");
        var n = 0;
        flash.Lib.current.addEventListener(flash.events.Event.ENTER_FRAME, function(_) {
            n++;
            flash.Lib.trace("enter " + n);
        });
    }
}
)hx";
    std::string movie = (fs::path(Dir) / "as3.swf").string();
    std::string command = "cd '" + Dir + "' && haxe -cp . -main Main -swf as3.swf -swf-version 10 "
                          "-swf-header 200:100:12:336699 >/dev/null 2>&1 </dev/null";
    if (std::system(command.c_str()) != 0 || !fs::exists(movie)) SKIP_OR_FAIL("haxe could not make a test movie: run setup.sh");

    TPlayedMovie played = Player().Play(movie, 4);
    EXPECT_TRUE(played.info.isActionScript3);
    ASSERT_EQ(played.frames.size(), 4u);
    EXPECT_EQ(played.frames[0].trace, std::vector<std::string>{"main"});
    // One enter-frame event a step: a tick that ran two frames would show here.
    EXPECT_EQ(played.frames[1].trace, std::vector<std::string>{"enter 1"});
    EXPECT_EQ(played.frames[3].trace, std::vector<std::string>{"enter 3"});
    EXPECT_EQ(played.trace, (std::vector<std::string>{"main", "enter 1", "enter 2", "enter 3"}));
    EXPECT_EQ(Pixel(played.frames[3], 100, 50), (TPlayerPixel{0x33, 0x66, 0x99, 0xFF}));

    // Only steps advance the movie: time spent between them runs no frame.
    Player().Load(movie);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Player().Step(1)[0].trace, std::vector<std::string>{"main"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Player().Step(1)[0].trace, std::vector<std::string>{"enter 1"});
}

TEST_F(PlayerHarnessTest, SameMovieGivesTheSameFramesEveryTime) {
    NEED_FFMPEG_MOVIE(pattern, "pattern.swf", "testsrc=s=160x120:d=1");
    NEED_FFMPEG_MOVIE(red, "red.swf", "color=c=red:s=64x48:d=1");
    TPlayedMovie once = Player().Play(pattern, 4);
    Player().Play(red, 2);
    TPlayedMovie twice = Player().Play(pattern, 4);
    ASSERT_EQ(once.frames.size(), 4u);
    ASSERT_EQ(twice.frames.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(once.frames[i].width, 160);
        EXPECT_TRUE(once.frames[i].rgba == twice.frames[i].rgba) << "frame " << i + 1 << " differs between runs";
    }
    // A test pattern, not a blank: the frames must show something.
    EXPECT_NE(Pixel(once.frames[0], 10, 10), Pixel(once.frames[0], 150, 10));
}

// GetURL (131) to "FSCommand:<command>" with an empty target.
std::vector<uint8_t> FSCommandAction(const std::string& command) {
    const std::string url = "FSCommand:" + command;
    const uint16_t length = uint16_t(url.size() + 2);
    std::vector<uint8_t> action = {0x83, uint8_t(length), uint8_t(length >> 8)};
    action.insert(action.end(), url.begin(), url.end());
    action.push_back(0x00);
    action.push_back(0x00);
    return action;
}

// The capture's requests take several frames in one round trip, with
// their pictures as PNG: decoded, they are the pictures Advance takes one
// by one, and a list ends with the frame that sent an FSCommand.
TEST_F(PlayerHarnessTest, CaptureTakesTheFramesAdvanceTakes) {
    NEED_FFMPEG_MOVIE(pattern, "capture.swf", "testsrc=s=160x120:d=1");
    TPlayerOpenOptions options;
    options.fsCommands = true;
    Player().Open(pattern, options);
    std::vector<TPlayerFrame> one;
    for (int i = 0; i < 4; ++i) one.push_back(Player().Advance());
    Player().Open(pattern, options);
    const double period = 1000.0 / 12;
    std::vector<TPlayerFrame> many = Player().Capture({{period}, {period}, {period / 2, period / 2}, {period}});
    ASSERT_EQ(many.size(), 4u);
    for (size_t i = 0; i < many.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(many[i].rgba.empty());
        // The player draws with WebGL: its pixels come as the GL reads them.
        EXPECT_TRUE(many[i].glPixels);
        DecodePlayerPicture(many[i]);
        EXPECT_EQ(many[i].number, one[i].number);
        ASSERT_EQ(many[i].width, 160);
        EXPECT_TRUE(many[i].rgba == one[i].rgba) << "frame " << i + 1 << " differs from the one Advance took";
    }

    // A capture whose frames would take more room than the page's frame
    // file is given comes as PNG, with the same pixels.
    NEED_FFMPEG_MOVIE(large, "capture-large.swf", "testsrc=s=1280x720:d=2");
    Player().Open(large, options);
    one.clear();
    for (int i = 0; i < 2; ++i) one.push_back(Player().Advance());
    Player().Open(large, options);
    many = Player().Capture(std::vector<std::vector<double>>(20, {period}));
    ASSERT_EQ(many.size(), 20u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(many[i].glPixels);
        DecodePlayerPicture(many[i]);
        EXPECT_TRUE(many[i].rgba == one[i].rgba) << "frame " << i + 1 << " differs from the one Advance took";
    }

    const std::string ending = Write("ending.swf", Movie({{}, {}, FSCommandAction("done"), {}, {}, {}}, 0, 0x80, 0));
    Player().Open(ending, options);
    std::vector<TPlayerFrame> frames = Player().Capture(std::vector<std::vector<double>>(6, {period}));
    ASSERT_FALSE(frames.empty());
    EXPECT_LT(frames.size(), 6u);
    EXPECT_EQ(frames.back().fsCommands, (std::vector<TPlayerFSCommand>{{"done", ""}}));
    for (size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_TRUE(frames[i].fsCommands.empty());
    DecodePlayerPicture(frames.back());
    EXPECT_EQ(Pixel(frames.back(), 5, 5), (TPlayerPixel{0, 0x80, 0, 255}));
}

TEST_F(PlayerHarnessTest, BadInputIsAnErrorAndThePlayerCarriesOn) {
    std::string notMovie = Write("not-a-movie.swf", {'h', 'e', 'l', 'l', 'o', '\n'});
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {(fs::path(Dir) / "missing.swf").string(), "cannot read"},
        {Dir, "is not a file"},
        {notMovie, "could not read the movie"},
    };
    for (const auto& c : cases) {
        try {
            Player().Play(c.path, 1);
            ADD_FAILURE() << c.path << " played";
        } catch (const EPlayerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.path << ": " << e.what();
        }
        EXPECT_THROW(Player().Step(1), EPlayerError) << "stepping after a failed load of " << c.path;
    }
    EXPECT_THROW(Player().Step(-1), EPlayerError);
    // A served page waits for its players' movies: one that cannot be read
    // is an error with the player's complaint, not a shot of an empty page.
    try {
        Player().ShowPage("<html><head>{{RUFFLE}}</head><body><embed src=\"bad.swf\" type=\"application/x-shockwave-flash\""
                          " width=\"100\" height=\"100\"></body></html>",
                          {{"bad.swf", notMovie}}, 200, 200, 100);
        ADD_FAILURE() << "a page with an unreadable movie was shown";
    } catch (const EPlayerError& e) {
        EXPECT_NE(std::string(e.what()).find("could not read its movie"), std::string::npos) << e.what();
    }

    std::string good = Write("after-errors.swf", TraceMovie({"still here"}, 0, 0, 0));
    EXPECT_EQ(Player().Play(good, 1).trace, std::vector<std::string>{"still here"});
}

TEST_F(PlayerHarnessTest, AMovieThatNeverYieldsIsStoppedByTheWatchdog) {
    // Jump (99, UI16 length 2, SI16 -5) lands on itself: the frame never ends.
    std::string runaway = Write("runaway.swf", Movie({{0x99, 0x02, 0x00, 0xFB, 0xFF}}, 0, 0, 0));
    std::string good = Write("after-runaway.swf", TraceMovie({"alive"}, 0, 0, 0));

    // A watchdog shorter than the player's own script timeout (15 s), but long
    // enough for a load on a busy machine.
    TPlayerHarness& player = Player();
    struct TRestore {
        TPlayerHarness& player;
        int ms;
        ~TRestore() { player.SetWatchdog(ms); }
    } restore{player, player.Watchdog()};
    player.SetWatchdog(10'000);
    try {
        // A busy player may already run the first frame while it loads.
        player.Load(runaway);
        player.Step(1);
        ADD_FAILURE() << "the endless frame came back";
    } catch (const EPlayerError& e) {
        EXPECT_NE(std::string(e.what()).find("took longer than 10000 ms"), std::string::npos) << e.what();
    }
    // The page is rebuilt after a runaway; on a busy machine that alone can
    // take longer than the short watchdog.
    player.SetWatchdog(restore.ms);
    EXPECT_THROW(player.Step(1), EPlayerError) << "the runaway movie must be unloaded";
    EXPECT_EQ(player.Play(good, 1).trace, std::vector<std::string>{"alive"});
}


// The processes whose parent is `parent`, with their command lines' first word.
std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t parent) {
    std::vector<std::pair<pid_t, std::string>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces and brackets.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string first;
        std::getline(cmdline, first, '\0');
        children.emplace_back(pid_t(std::stoi(name)), first);
    }
    return children;
}

// A browser that crashed or was killed between two movies costs nothing but
// the time to start another: the next movie plays.
TEST_F(PlayerHarnessTest, ABrowserThatWentAwayIsStartedAgainForTheNextMovie) {
    std::string good = Write("after-browser.swf", TraceMovie({"back"}, 0, 0, 0));
    ASSERT_EQ(Player().Play(good, 1).trace, std::vector<std::string>{"back"});

    std::vector<pid_t> browsers;
    for (const auto& [harness, command] : ChildrenOf(::getpid()))
        for (const auto& [child, program] : ChildrenOf(harness))
            if (program.find("chrom") != std::string::npos) browsers.push_back(child);
    ASSERT_FALSE(browsers.empty()) << "no browser below the harness";
    for (pid_t browser : browsers) ::kill(browser, SIGKILL);
    EXPECT_EQ(Player().Play(good, 1).trace, std::vector<std::string>{"back"});
    EXPECT_EQ(Player().Play(good, 1).trace, std::vector<std::string>{"back"});
}

// A player process that died between two movies is started again: the
// first request after it says so, and the next movie plays.
TEST_F(PlayerHarnessTest, APlayerProcessThatDiedIsStartedAgainForTheNextMovie) {
    std::string good = Write("after-player.swf", TraceMovie({"again"}, 0, 0, 0));
    ASSERT_EQ(Player().Play(good, 1).trace, std::vector<std::string>{"again"});
    bool killed = false;
    for (const auto& [harness, command] : ChildrenOf(::getpid()))
        if (command.find("node") != std::string::npos) killed = ::kill(harness, SIGKILL) == 0 || killed;
    ASSERT_TRUE(killed) << "no player process below the test";
    EXPECT_THROW(Player().Play(good, 1), EPlayerError);
    EXPECT_EQ(Player().Play(good, 1).trace, std::vector<std::string>{"again"});
}

// The browser draws the player on Mesa's software GL where Mesa is
// installed, and on its own where Mesa cannot start: the player still plays,
// and the frames are the movie's.
TEST_F(PlayerHarnessTest, DrawsOnMesaWhereItStartsAndOnTheBrowsersOwnGlWhereItDoesNot) {
    if (fs::exists("/usr/share/glvnd/egl_vendor.d/50_mesa.json")) EXPECT_EQ(Player().SoftwareGl(), "llvmpipe");
    const std::string movie = Write("gl-fallback.swf", TraceMovie({"one", "two"}, 0x20, 0x40, 0xC0));
    const char* before = std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", (fs::path(Dir) / "no-such-vendor.json").c_str(), 1);
    struct TRestore {
        bool had;
        std::string value;
        ~TRestore() {
            if (had) ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", value.c_str(), 1);
            else ::unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        }
    } restore{before != nullptr, saved};
    TPlayerHarness withoutMesa;
    EXPECT_EQ(withoutMesa.SoftwareGl(), "swiftshader");
    TPlayedMovie played = withoutMesa.Play(movie, 2);
    EXPECT_EQ(played.trace, (std::vector<std::string>{"one", "two"}));
    ASSERT_EQ(played.frames.size(), 2u);
    EXPECT_EQ(Pixel(played.frames[1], 10, 10), (TPlayerPixel{0x20, 0x40, 0xC0, 255}));
}

}  // namespace

// The player process's answers are another program's words: a frames answer
// may name only files in the folder the request gave, is judged by the
// sizes it claims before a byte is read, and what it names elsewhere is
// neither read nor removed (it removed any file it named). No player runs.
TEST(PlayerAnswers, FramesComeOnlyFromTheRequestsFolder) {
    std::string pattern = (fs::temp_directory_path() / "tw-player-answers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path outside = folder / "kept.rgba";
    auto write = [](const fs::path& path, size_t bytes) { std::ofstream(path, std::ios::binary) << std::string(bytes, '\x7f'); };
    const std::string prefix = (folder / "frames" / "frame-").string();
    fs::create_directories(folder / "frames");
    auto answer = [](const std::string& file, int width, int height) {
        return "{\"frames\":[{\"frame\":1,\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
               ",\"trace\":[\"t\"],\"file\":\"" + file + "\"}],\"trace\":[\"t\"]}";
    };
    std::vector<std::string> trace;
    write(prefix + "1", 16);
    const std::vector<TPlayerFrame> frames = PlayerAnswerFrames(answer(prefix + "1", 2, 2), prefix, trace);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rgba.size(), 16u);
    EXPECT_EQ(trace, std::vector<std::string>{"t"});
    EXPECT_FALSE(fs::exists(prefix + "1"));  // read, then removed

    const struct {
        const char* name;
        std::string file;
        int width, height;
    } refused[] = {{"a file elsewhere", outside.string(), 2, 2},
                   {"a way out of the folder", prefix + "../../kept.rgba", 2, 2},
                   {"sizes the file does not hold", prefix + "2", 65536, 65536},
                   {"no size", prefix + "2", 0, 4}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        write(outside, 16);
        write(prefix + "2", 16);
        EXPECT_THROW(PlayerAnswerFrames(answer(c.file, c.width, c.height), prefix, trace), EPlayerError);
        EXPECT_TRUE(fs::exists(outside));
    }
    // A capture's pictures are PNG files of the same folder, read whole, and
    // only a PNG of the frame's size decodes.
    write(prefix + "3", 16);
    std::vector<TPlayerFrame> captured = PlayerAnswerCapture(answer(prefix + "3", 2, 2), prefix);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].picture.size(), 16u);
    EXPECT_FALSE(fs::exists(prefix + "3"));
    EXPECT_THROW(DecodePlayerPicture(captured[0]), EPlayerError);
    write(outside, 16);
    EXPECT_THROW(PlayerAnswerCapture(answer(outside.string(), 2, 2), prefix), EPlayerError);
    EXPECT_TRUE(fs::exists(outside));

    // Or the canvas's pixels as its GL reads them: exactly width*height*4
    // bytes, rows bottom up, colours premultiplied by their alpha; they
    // decode top down and straight.
    auto glAnswer = [](const std::string& file, int width, int height, const char* kind) {
        return "{\"frames\":[{\"frame\":1,\"width\":" + std::to_string(width) + ",\"height\":" +
               std::to_string(height) + ",\"trace\":[],\"pixels\":\"" + kind + "\",\"file\":\"" + file + "\"}]}";
    };
    const std::vector<uint8_t> gl = {10, 20, 30, 255, 0, 0, 0, 0,     // bottom row: opaque, clear
                                     64, 32, 0, 128, 90, 200, 7, 200};  // top row: half, most
    std::ofstream(prefix + "4", std::ios::binary).write(reinterpret_cast<const char*>(gl.data()), std::streamsize(gl.size()));
    captured = PlayerAnswerCapture(glAnswer(prefix + "4", 2, 2, "gl"), prefix);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_TRUE(captured[0].glPixels);
    DecodePlayerPicture(captured[0]);
    EXPECT_EQ(captured[0].rgba, (std::vector<uint8_t>{128, 64, 0, 128, 115, 255, 9, 200, 10, 20, 30, 255, 0, 0, 0, 0}));
    EXPECT_TRUE(captured[0].picture.empty());
    // Frames that share a file stand at the offsets their entries give, and
    // must lie inside it.
    write(prefix + "6", 4 + 16);
    std::string shared = glAnswer(prefix + "6", 2, 2, "gl");
    shared.insert(shared.find("\"file\""), "\"offset\":4,");
    captured = PlayerAnswerCapture(shared, prefix);
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].picture, std::vector<uint8_t>(16, 0x7f));
    for (const auto& [pixels, columns, offset] : {std::tuple{"gl", 3, ""}, std::tuple{"gl", 2, "\"offset\":1,"},
                                                 std::tuple{"gl", 2, "\"offset\":-4,"}, std::tuple{"bgra", 2, ""}}) {
        SCOPED_TRACE(std::string(pixels) + " " + offset);
        write(prefix + "5", 16);
        std::string badAnswer = glAnswer(prefix + "5", columns, 2, pixels);
        badAnswer.insert(badAnswer.find("\"file\""), offset);
        EXPECT_THROW(PlayerAnswerCapture(badAnswer, prefix), EPlayerError);
        EXPECT_FALSE(fs::exists(prefix + "5"));
    }
    // A frames answer's entries name their pixels as a capture's do, and
    // come decoded: here two frames of one file, each at its offset.
    std::vector<uint8_t> two = gl;
    two.insert(two.end(), gl.rbegin(), gl.rend());
    std::ofstream(prefix + "7", std::ios::binary).write(reinterpret_cast<const char*>(two.data()), std::streamsize(two.size()));
    const std::string entry = ",\"width\":2,\"height\":2,\"trace\":[],\"pixels\":\"gl\",\"file\":\"" + prefix + "7\"";
    std::vector<TPlayerFrame> decoded;
    ASSERT_NO_THROW(decoded = PlayerAnswerFrames("{\"frames\":[{\"frame\":1,\"offset\":0" + entry + "},{\"frame\":2,\"offset\":16" +
                                                    entry + "}],\"trace\":[]}",
                                                prefix, trace));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].rgba, (std::vector<uint8_t>{128, 64, 0, 128, 115, 255, 9, 200, 10, 20, 30, 255, 0, 0, 0, 0}));
    EXPECT_EQ(decoded[1].rgba, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 10, 255, 20, 255, 90, 255, 0, 128, 64}));
    EXPECT_TRUE(decoded[1].picture.empty());
    EXPECT_FALSE(fs::exists(prefix + "7"));
    EXPECT_THROW(PlayerAnswerMeasure("{\"frames\":1e300}"), EPlayerError);
    EXPECT_EQ(PlayerAnswerMeasure("{\"frames\":3}"), 3);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// What a player's start leaves when it is called off is killed whole: the
// process, its children, and theirs (a browser's processes sit below the
// player's, in a group of their own). A shell that starts sleepers below
// sleepers stands in for them; no player runs.
TEST(PlayerProcesses, KillingAProcessTreeLeavesNoneOfItsProcesses) {
    const pid_t root = ::fork();
    ASSERT_GE(root, 0);
    if (root == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", "sleep 300 & (setsid sleep 301 & sleep 302) & wait", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Every process of the tree, as it stands once the sleepers are up.
    const auto below = [](pid_t top) {
        std::vector<pid_t> tree{top};
        for (size_t i = 0; i < tree.size(); ++i)
            for (const auto& [child, program] : ChildrenOf(tree[i])) tree.push_back(child);
        return tree;
    };
    std::vector<pid_t> tree;
    for (int i = 0; i < 250 && tree.size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tree = below(root);
    }
    ASSERT_GE(tree.size(), 4u) << "the sleepers did not start";
    KillProcessTree(root);
    int status = 0;
    ASSERT_EQ(::waitpid(root, &status, 0), root);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The others are the system's to reap: a moment, at most, as zombies.
    const auto living = [&tree] {
        int count = 0;
        for (pid_t pid : tree) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z') ++count;
        }
        return count;
    };
    for (int i = 0; i < 250 && living() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(living(), 0);
}
