/*
 * Runs one control over the player shared by the whole process. SetMovie opens a file and records
 * the player's load count, and that count is how later calls tell whether the player still holds
 * this control's movie. The calls that run the movie check it first, then send their request under
 * a temporary watchdog. A failed request empties the control and raises EFlashPlayerError, so
 * SetMovie must succeed again before the movie can be run. Painting works from the kept picture
 * alone and asks the player nothing.
 */
#include "app/flash_player.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The player's watchdog for one request, put back afterwards: the player is
// the whole process's.
class TWatchdogScope {
public:
    // The old limit is read before the new one is set, and the destructor puts it back even when
    // the request throws. A limit of 0 or less becomes 1 ms, and one hour is the most.
    TWatchdogScope(TPlayerHarness& player, int ms) : player_(player), old_(player.Watchdog()) {
        player.SetWatchdog(std::clamp(ms, 1, 3'600'000));
    }
    ~TWatchdogScope() { player_.SetWatchdog(old_); }
    TWatchdogScope(const TWatchdogScope&) = delete;
    TWatchdogScope& operator=(const TWatchdogScope&) = delete;

private:
    TPlayerHarness& player_;
    int old_;
};

// The kind of failure is known only by its wording: these phrases must match the player's
// messages, or a timeout is reported as a general failure.
bool TimedOut(const std::string& message) {
    return message.find("took longer than") != std::string::npos ||
           message.find("did not answer within") != std::string::npos;
}

// Drops trailing zeros: 60000 gives "60", 1500 gives "1.5".
std::string Seconds(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", ms / 1000.0);
    return text;
}

// An unknown mode falls back to showing the whole movie.
const char* ScaleName(int mode) {
    switch (mode) {
    case smNoBorder: return "noBorder";
    case smExactFit: return "exactFit";
    case smNoScale: return "noScale";
    default: return "showAll";
    }
}

}  // namespace

TPlayerHarness& TShockwaveFlash::Player() {
    try {
        return TPlayerHarness::Shared();
    } catch (const EPlayerError& e) {
        throw EFlashPlayerError(std::string("The Flash player could not be started: ") + e.what());
    }
}

// Clears only this control's record and sends the player nothing. FMovie stays, so PlayFailed can
// still name the file and CreateWnd can load it again.
void TShockwaveFlash::Unload() {
    FLoad = -1;
    FInfo = {};
    FPicture = {};
    FAdvanced = 0;
}

void TShockwaveFlash::SetMovie(const WideString& path) {
    // Emptying the control first means that a failure anywhere below leaves no earlier movie or
    // picture behind.
    Unload();
    FMovie = path;
    if (path.empty() || path == u" ") return;
    std::string file = UcSystem::WideToUtf8(path);
    TPlayerHarness& player = Player();
    TPlayerOpenOptions options;
    options.width = Width;
    options.height = Height;
    options.scale = ScaleName(ScaleMode);
    options.fsCommands = ReportFSCommands;
    options.renderer = Renderer;
    try {
        TWatchdogScope watchdog(player, LoadTimeoutMs);
        FInfo = player.Open(file, options);
    } catch (const EPlayerError& e) {
        FInfo = {};
        if (TimedOut(e.what()))
            throw EFlashPlayerError("The Flash player did not load \"" + file + "\" within " + Seconds(LoadTimeoutMs) +
                                    " s");
        throw EFlashPlayerError("The Flash player could not load \"" + file + "\": " + e.what());
    }
    FLoad = player.Loads();
    // Must come before the Advance below, which does nothing while stopped; it also restarts a
    // control stopped during its previous movie.
    FPlaying = true;
    // A loaded movie shows its first frame, as a player shows it on loading;
    // playing goes on from there.
    Advance();
}

int TShockwaveFlash::ReadyState() const {
    // An empty control's -1 is ruled out before the shared count is compared.
    if (FLoad < 0) return 0;
    // Another control loaded a movie into the shared player since, or the
    // player was ended.
    return TPlayerHarness::SharedLoads() == FLoad ? 4 : 0;
}

void TShockwaveFlash::RequireMovie() const {
    if (ReadyState() == 4) return;
    if (FLoad >= 0) throw EFlashPlayerError("The Flash player's movie was replaced by another player's");
    throw EFlashPlayerError("The Flash player has no movie loaded");
}

// The text in doing completes the message, as in: did not "run a frame" of the file within 30 s.
void TShockwaveFlash::PlayFailed(const EPlayerError& error, int timeoutMs, const char* doing) {
    std::string file = UcSystem::WideToUtf8(FMovie);
    Unload();
    if (TimedOut(error.what()))
        throw EFlashPlayerError("The Flash player did not " + std::string(doing) + " of \"" + file + "\" within " +
                                Seconds(timeoutMs) + " s");
    throw EFlashPlayerError("The Flash player failed while playing \"" + file + "\": " + error.what());
}

// Runs even while stopped, and leaves FAdvanced and the kept picture as they were.
int TShockwaveFlash::AdvancesUntilCommand(const std::string& command, double periodMs, int start, int count) {
    RequireMovie();
    TPlayerHarness& player = Player();
    try {
        TWatchdogScope watchdog(player, MeasureTimeoutMs);
        return player.AdvancesUntilCommand(periodMs, command, start, count);
    } catch (const EPlayerError& e) {
        PlayFailed(e, MeasureTimeoutMs, "play the movie through");
    }
}

void TShockwaveFlash::Advance(double periodMs) {
    RequireMovie();
    if (!FPlaying) return;
    TPlayerHarness& player = Player();
    TPlayerFrame frame;
    try {
        TWatchdogScope watchdog(player, StepTimeoutMs);
        frame = player.Advance(periodMs);
    } catch (const EPlayerError& e) {
        PlayFailed(e, StepTimeoutMs, "run a frame");
    }
    // The count and picture are updated before the events go out, so a handler sees the state
    // after this step. Trace lines go before commands.
    ++FAdvanced;
    FPicture = std::move(frame);
    if (OnTrace)
        for (const std::string& line : FPicture.trace) OnTrace(line);
    if (OnFSCommand)
        for (const TPlayerFSCommand& call : FPicture.fsCommands) OnFSCommand(call.command, call.args);
}

std::vector<TPlayerFrame> TShockwaveFlash::AdvanceFrames(const std::vector<std::vector<double>>& steps) {
    RequireMovie();
    if (!FPlaying || steps.empty()) return {};
    TPlayerHarness& player = Player();
    // Multiplied in 64 bits, then capped at an hour: with 30000 ms a step, 120 steps reach the
    // cap.
    std::vector<TPlayerFrame> frames;
    // The watchdog allows each frame the time of one Advance.
    const int timeoutMs = int(std::min<int64_t>(int64_t(StepTimeoutMs) * int64_t(steps.size()), 3'600'000));
    try {
        TWatchdogScope watchdog(player, timeoutMs);
        frames = player.Capture(steps);
    } catch (const EPlayerError& e) {
        PlayFailed(e, timeoutMs, "run a frame");
    }
    // Counts the frames that came back, which may be fewer than the steps asked for. Handlers
    // already see the full total during the first frame's events.
    FAdvanced += int(frames.size());
    for (const TPlayerFrame& frame : frames) {
        if (OnTrace)
            for (const std::string& line : frame.trace) OnTrace(line);
        if (OnFSCommand)
            for (const TPlayerFSCommand& call : frame.fsCommands) OnFSCommand(call.command, call.args);
    }
    return frames;
}

void TMyShockwaveFlash::CreateWnd() {
    // SetMovie reads Width and Height afresh, and the movie starts again from its first frame,
    // playing.
    WideString movie = Movie();
    if (movie.empty() || movie == u" ") return;
    SetMovie(movie);
}

void PaintFlashToCanvas(const TShockwaveFlash* control, TBitmap& canvas) {
    if (control != nullptr) PaintPlayerFrame(control->Picture(), canvas);
}

void PaintPlayerFrame(const TPlayerFrame& picture, TBitmap& canvas) {
    if (picture.rgba.empty() || canvas.Empty()) return;
    TPixelFormat format = canvas.PixelFormat();
    if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) {
        canvas.SetPixelFormat(TPixelFormat::pf24bit);
        format = TPixelFormat::pf24bit;
    }
    int step = format == TPixelFormat::pf24bit ? 3 : 4;
    // Only the overlap is painted; canvas pixels beyond the picture keep their content.
    int width = std::min(canvas.Width(), picture.width);
    int height = std::min(canvas.Height(), picture.height);
    for (int y = 0; y < height; ++y) {
        // Rows are found by the picture's full width, even when the canvas is narrower.
        const uint8_t* in = picture.rgba.data() + size_t(y) * size_t(picture.width) * 4;
        uint8_t* out = canvas.ScanLine(y);
        for (int x = 0; x < width; ++x, in += 4, out += step) {
            // A captured movie's pixels are nearly all opaque: their colour
            // as it stands, without the sums.
            if (in[3] == 255) {
                // The picture holds red, green, blue, alpha; the bitmap takes blue first.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (step == 4) out[3] = 255;
                continue;
            }
            // Over white: c + (255 - c) x (1 - alpha), rounded.
            unsigned a = in[3], rest = 255 - a;
            // Adding 127 rounds the division by 255. Colour 200 at alpha 128 gives (25600 + 32385
            // + 127) / 255 = 227; alpha 0 gives 255, plain white.
            auto over = [&](uint8_t c) { return static_cast<uint8_t>((c * a + 255 * rest + 127) / 255); };
            out[0] = over(in[2]);
            out[1] = over(in[1]);
            out[2] = over(in[0]);
            if (step == 4) out[3] = 255;
        }
    }
}
