// Plays SWF movies in a real player so that tests can judge what the project
// writes by what a player shows and traces.
//
// The player is Ruffle (version pinned in package.json) running in headless
// Chromium, driven by player.mjs in a Node child process over JSON lines. One
// harness keeps one browser for any number of movies; starting it costs a few
// seconds, a movie after that a fraction of one. Frames are stepped one at a
// time under our own clock, so the same movie always gives the same pixels.
//
// What it leaves out: sound, keyboard input, mouse input other than a click,
// and movies that load other files. Networking is off unless a load asks for
// it; then a movie may open addresses (only the loopback server's "/hit/"
// addresses answer, and the harness lists the requests that reached them)
// and send FSCommands.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The widest and the tallest a movie plays, in pixels: player.mjs holds the
// same number (maxPlayerSide) and refuses a larger size ("width must be an
// integer from 1 to 4096").
constexpr int kPlayerMaxSide = 4096;

// The player or the harness around it failed; the text says what and, where it
// has one, carries the player's own complaint.
class EPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A start given up on at its caller's word: every process it had started
// has ended.
class EPlayerStartCancelled : public EPlayerError {
public:
    using EPlayerError::EPlayerError;
};

// What the player read from the movie's header.
struct TPlayerMovieInfo {
    double width = 0;               // stage size in pixels
    double height = 0;
    double frameRate = 0;
    int numFrames = 0;
    int swfVersion = 0;
    std::string backgroundColor;    // as the player reports it; empty if the movie sets none
    bool isActionScript3 = false;
    int playerWidth = 0;            // size of the player's canvas, which frames have
    int playerHeight = 0;
};

struct TPlayerPixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const TPlayerPixel&) const = default;
};

// A call the movie made with FSCommand (a getURL to "FSCommand:<command>").
struct TPlayerFSCommand {
    std::string command;
    std::string args;
    bool operator==(const TPlayerFSCommand&) const = default;
};

struct TPlayerFrame {
    int number = 0;                  // 1 is the first frame run after the load
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;       // width*height*4 bytes, rows top down, not premultiplied
    // Capture's pictures come as the file the player wrote, rgba left empty
    // until DecodePlayerPicture: a PNG as the browser encodes the canvas,
    // (glPixels) the canvas's pixels as its GL holds them: width*height*4
    // bytes, rows bottom up, premultiplied, or (plainPixels) a 2D canvas's:
    // the same bytes as rgba.
    std::vector<uint8_t> picture;
    bool glPixels = false;
    bool plainPixels = false;
    std::vector<std::string> trace;  // trace lines the movie emitted while this frame ran
    std::vector<TPlayerFSCommand> fsCommands;  // only after Open with fsCommands on
};

// How Open plays a movie.
struct TPlayerOpenOptions {
    int width = 0;           // the player's size; 0 takes the stage's
    int height = 0;
    std::string scale;       // "showAll", "noBorder", "exactFit" or "noScale"; empty: the player's own
    bool fsCommands = false; // report the movie's FSCommand calls with its frames
    // The player's renderer: "canvas" (drawn by the browser's own 2D
    // rasteriser) or "webgl"; empty: the player's own choice (WebGL).
    std::string renderer;
};

struct TPlayedMovie {
    TPlayerMovieInfo info;
    std::vector<TPlayerFrame> frames;
    std::vector<std::string> trace;  // every trace line since the load, in order
};

// The pixel at (x, y) of a frame; throws EPlayerError outside the frame.
TPlayerPixel Pixel(const TPlayerFrame& frame, int x, int y);

// How a movie is loaded.
struct TPlayerLoadOptions {
    int width = 0;  // 0: the movie's stage size
    int height = 0;
    // The movie's FlashVars (variables of its root timeline), in order.
    std::vector<std::pair<std::string, std::string>> flashVars;
    // Lets the movie open addresses (getURL into new windows) and send
    // FSCommands.
    bool network = false;
};

// What the movies did outside themselves since the last call.
struct TPlayerEvents {
    std::vector<std::string> hits;              // paths (with query) that reached HitUrl addresses
    std::vector<TPlayerFSCommand> fsCommands;  // of the loaded movie
};

class TPlayerHarness {
public:
    // Starts Node, the browser and the player, and waits until the player has
    // shown it can be stepped. Throws EPlayerError when it cannot. While it
    // waits, cancelled (when given) is asked every few hundredths of a
    // second: once it says so, the player process and every process below
    // it (the browser's) are killed at once, and EPlayerStartCancelled is
    // thrown when none is left.
    explicit TPlayerHarness(const std::function<bool()>& cancelled = {});
    // Asks the child to quit, and kills it, with every process below it, if
    // it does not; always reaps it.
    ~TPlayerHarness();
    TPlayerHarness(const TPlayerHarness&) = delete;
    TPlayerHarness& operator=(const TPlayerHarness&) = delete;

    // Whether everything the harness needs is installed; if not, says what is
    // missing and how to get it. Starts nothing.
    static bool Available(std::string* why = nullptr);

    // One harness for the whole process, started on first use (and again on
    // the first use after EndShared); a start that cancelled calls off ends
    // as the constructor's does, and the next use starts afresh.
    static TPlayerHarness& Shared(const std::function<bool()>& cancelled = {});
    // Whether Shared's harness runs (its first use returned, and it was not
    // ended since).
    static bool SharedStarted();
    // The running shared harness's Loads(), -1 when none runs; starts
    // nothing.
    static long SharedLoads();
    // Ends the shared harness's player process and browser, if they run;
    // the movies loaded in it are gone. Only while nothing uses it.
    static void EndShared();
    // The same once no request has been made of it for idleMs; returns
    // whether it ended it. An idle player still takes a share of a core and
    // hundreds of MB; kept a while, it spares the next movie its start.
    static bool EndSharedIfIdle(int idleMs);
    // The player script a program at path runs: $TW_PLAYER_DIR's, the one
    // installed (with its packages) in "player" beside the program, else
    // the checkout's, for programs the build does not install it beside.
    static std::string ScriptFor(const std::string& program);
    // The one this harness runs (ScriptFor this process's program).
    const std::string& Script() const { return FScript; }
    // The software GL the browser draws the player with: "llvmpipe" (Mesa,
    // when it is installed and starts) or "swiftshader" (the browser's own).
    const std::string& SoftwareGl() const { return FSoftwareGl; }
    // The player's "ready" line as it came: the browser's version, the GL
    // renderer a page gets, Mesa's version, the start-up's ms (for the
    // benchmarks to say what they ran on).
    const std::string& ReadyLine() const { return FReadyLine; }

    // Loads a movie and runs its first `frames` frames. A width or height of 0
    // sizes the player to the movie's stage.
    TPlayedMovie Play(const std::string& swfPath, int frames, int width = 0, int height = 0);

    // The same in two steps, for tests that look between frames: Load replaces
    // any movie loaded before, Step runs the next `count` frames of it.
    TPlayerMovieInfo Load(const std::string& swfPath, int width = 0, int height = 0);
    TPlayerMovieInfo Load(const std::string& swfPath, const TPlayerLoadOptions& options);
    // An address on the harness's own loopback server that answers every
    // request with nothing and notes its path for TakeEvents.
    std::string HitUrl(const std::string& path);
    TPlayerEvents TakeEvents();
    // The player's own warning and error lines (a script that failed, a font
    // it could not find, ...) since the last call; each Load starts afresh.
    std::vector<std::string> TakeLog();
    // Serves a page (its text "{{RUFFLE}}" replaced by Ruffle's settings and
    // script, which take over its <object> and <embed> elements; or, for a
    // page that loads Ruffle itself, its text "{{HOOKS}}" replaced by what
    // steps the players) with the named files beside it (names may hold
    // folders, "ruffle/ruffle.js") from the loopback server, waits until each
    // player has read its movie, plays waitMs of the first movie's time (at
    // least one frame) under the harness's clock and returns a screenshot of
    // the page: the same picture on every run. Starting the player in a new
    // page takes seconds, so put the movies of one check into one page.
    // players receives how many players Ruffle put in place of the page's
    // elements.
    TPlayerFrame ShowPage(const std::string& html, const std::vector<std::pair<std::string, std::string>>& files,
                          int width, int height, int waitMs, int* players = nullptr);
    // Opens an address as a visitor would (an "http://127.0.0.1:..." page
    // of another loopback server, or a "file:" page), lets the page play in
    // real time until every player it holds has read its movie and the
    // first has drawn it, or until the page shows untilText (when not
    // empty), and returns a screenshot. What the page reports is waited on,
    // not a time: only a page that never gets there meets the watchdog's
    // bound. The page's visible text goes to text, how many players it
    // holds and whether each read its movie to players and played.
    struct TVisit {
        TPlayerFrame shot;
        std::string text;
        int players = 0;
        bool played = false;
    };
    TVisit Visit(const std::string& url, int width, int height, const std::string& untilText = "");
    std::vector<TPlayerFrame> Step(int count);
    // Clicks the loaded movie at stage point (x, y), in movie pixels: the
    // pointer moves there, presses and releases. No frame runs; returns the
    // lines the click made the movie trace (they join Trace() too).
    std::vector<std::string> Click(double x, double y);
    // Every trace line since the last Load, in order.
    const std::vector<std::string>& Trace() const { return FTrace; }

    // For the application's player: Load with a scale mode and FSCommand
    // calls reported, and one step of periodMs milliseconds of the movie's
    // time (its own frame period when 0), which runs exactly one frame when
    // the period is the movie's own and none or several when it is not.
    TPlayerMovieInfo Open(const std::string& swfPath, const TPlayerOpenOptions& options);
    TPlayerFrame Advance(double periodMs = 0);
    // For frame capture: for each entry of steps, runs the movie opened on
    // by each of its periods (ms) in turn, as Advance calls would, and takes
    // the picture after them, all in one round trip. The frames keep their
    // pictures as the player wrote them (DecodePlayerPicture), so that
    // decoding can wait for a thread with time. The list ends early after the first frame that sent
    // an FSCommand (which needs an Open with fsCommands), so that nothing
    // runs past it.
    std::vector<TPlayerFrame> Capture(const std::vector<std::vector<double>>& steps);
    // Runs the movie opened on as Advance(periodMs) calls start + 1 ..
    // start + count would (start of them were run by earlier calls), without
    // pictures, until it sends the FSCommand `command` (which needs an Open
    // with fsCommands); returns the advance in which it did, 0 when it did
    // not. The movie has moved on afterwards.
    int AdvancesUntilCommand(double periodMs, const std::string& command, int start, int count);
    // Counts the loads and opens this harness has begun, so that players
    // sharing it can tell whether the movie loaded is still theirs.
    long Loads() const { return FLoads; }

    // A request (a Load, or a Step of all its frames) that takes longer than
    // this fails, and its movie is unloaded; the harness carries on with the
    // next Load. 1 ms to 1 hour; 60 s to start with.
    void SetWatchdog(int milliseconds);
    int Watchdog() const { return FWatchdogMs; }

private:
    struct TReply;
    TReply Request(const std::string& json);
    // Gives up, as the constructor says, once cancelled says so.
    std::string ReadLine(int timeoutMs, const std::function<bool()>& cancelled = {});
    // Closes the pipes and reaps the child: after a moment for it to end by
    // itself, unless at once, it and every process below it are killed.
    void Kill(bool atOnce = false);
    std::string LogTail() const;

    pid_t FPid = -1;
    int FToChild = -1;
    int FFromChild = -1;
    std::string FPending;   // bytes read from the child past the last line
    std::string FTempDir;   // frames and the child's stderr live here
    std::string FScript;
    std::string FSoftwareGl;
    std::string FReadyLine;
    long FNextId = 1;
    int FWatchdogMs = 60'000;
    std::vector<std::string> FTrace;
    std::string FOrigin;
    long FLoads = 0;
    std::chrono::steady_clock::time_point FLastRequest = std::chrono::steady_clock::now();
};

// Kills a process and every process below it, stopping each as it is found
// so that none can start another first; reaps none of them.
void KillProcessTree(pid_t root);

// How the harness reads the player process's answers (JSON lines from
// another program), also for the fuzz target that hands it any text: a load's
// answer as the movie's header, a frames or advance answer as frames whose
// pixels come from the files they name (only files whose names begin with
// prefix, in its folder, are read and then removed), a measure's answer as
// its count. A malformed answer raises EPlayerError.
TPlayerMovieInfo PlayerAnswerMovieInfo(const std::string& answer);
std::vector<TPlayerFrame> PlayerAnswerFrames(const std::string& answer, const std::string& prefix,
                                             std::vector<std::string>& trace);
TPlayerFrame PlayerAnswerAdvance(const std::string& answer, const std::string& prefix);
int PlayerAnswerMeasure(const std::string& answer);
// A capture's answer as frames whose pictures come from the files it names
// (as PlayerAnswerFrames reads them).
std::vector<TPlayerFrame> PlayerAnswerCapture(const std::string& answer, const std::string& prefix);

// Fills a captured frame's rgba from its picture and drops the picture: a
// PNG (8-bit RGB or RGBA, not interlaced, as the browser writes them) or
// the GL's pixels; raises EPlayerError for anything else, or a picture of
// another size than the frame says.
void DecodePlayerPicture(TPlayerFrame& frame);
