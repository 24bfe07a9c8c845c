#include "app/publish_image.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/app_utils.h"
#include "app/wording.h"
#include "app/written_files.h"
#include "pictures/color_reduction.h"
#include "pictures/dithering.h"
#include "pictures/gif_frame_helpers.h"
#include "platform/global_memory.h"
#include "platform/paths.h"
#include "swf/reader.h"

namespace {

// One capture at a time in the whole process: the player is the process's,
// and a second capture would step the first one's movie.
std::atomic<bool> captureRunning{false};

const char* kAlreadyRunning = "An export is already running: wait until it ends or stop it first.";

class TCaptureSlot {
public:
    TCaptureSlot() {
        if (captureRunning.exchange(true)) throw EPublishError(kAlreadyRunning);
    }
    ~TCaptureSlot() { captureRunning = false; }
    TCaptureSlot(const TCaptureSlot&) = delete;
    TCaptureSlot& operator=(const TCaptureSlot&) = delete;
};

// The shared player's start, in a thread of its own, so that the capture
// waiting for it can serve a window's queue and hear a Stop. A Stop calls
// the start off: the player process and its browser are ended before the
// capture returns, and the next capture starts afresh.
class TPlayerStart {
public:
    static TPlayerStart& Get() {
        // The harness's own statics first (SharedLoads makes them), so that
        // they are still there when this one ends.
        TPlayerHarness::SharedLoads();
        static TPlayerStart start;
        return start;
    }
    ~TPlayerStart() {
        cancel_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool Running() const { return running_; }
    // Returns once the player runs (true), or when stopped() says so first
    // (false, once everything the start began has ended), calling waiting()
    // meanwhile; a start that failed raises.
    bool Await(const std::function<bool()>& stopped, const std::function<void()>& waiting) {
        if (TPlayerHarness::SharedStarted()) return true;
        failure_.clear();
        cancel_ = false;
        running_ = true;
        thread_ = std::thread([this] {
            try {
                TPlayerHarness::Shared([this] { return bool(cancel_); });
            } catch (const EPlayerStartCancelled&) {
                // Nothing of it is left.
            } catch (const std::exception& e) {
                failure_ = e.what();
            }
            running_ = false;
        });
        // However this ends, the start is over when it returns.
        struct TJoin {
            TPlayerStart& start;
            ~TJoin() {
                if (start.running_) start.cancel_ = true;
                start.thread_.join();
            }
        } join{*this};
        while (running_) {
            if (stopped()) return false;
            if (waiting) waiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!failure_.empty())
            throw EFlashPlayerError("The Flash player could not be started: " + std::exchange(failure_, {}));
        return true;
    }

private:
    TPlayerStart() = default;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    std::string failure_;  // written by the thread before running_ falls
};

}  // namespace

bool CapturePlayerStarting() { return TPlayerStart::Get().Running(); }

// The frames taken go to the GIF or AVI writer in a thread of their own,
// which also decodes their pictures, so that this work overlaps the
// player's on the next frames. A bounded number of frames wait (their
// pictures still compressed), so memory stays flat however long the
// capture; the first error a frame meets is raised in the capture's thread
// at the next frame handed over, or when it waits for the writer to catch
// up.
//
// Once stopped says so (the user's Stop), no frame waiting is written any
// more: they are dropped, and only the one being written is finished, so
// that a Stop never waits for the encoding of the frames queued behind it.
// A Stop that comes before the first frame is written keeps that frame: the
// user saw frames, and the file holds at least one.
class TFrameWriterThread {
public:
    TFrameWriterThread(size_t waiting, std::function<void(TPlayerFrame&)> write, const std::atomic<bool>& stopped)
        : waitingMax_(std::max<size_t>(waiting, 1)), write_(std::move(write)), stopped_(stopped),
          thread_([this] { Run(); }) {}
    ~TFrameWriterThread() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            waiting_.clear();
        }
        changed_.notify_all();
        thread_.join();
    }
    TFrameWriterThread(const TFrameWriterThread&) = delete;
    TFrameWriterThread& operator=(const TFrameWriterThread&) = delete;

    void Write(TPlayerFrame frame) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return error_ || waiting_.size() < waitingMax_; });
        if (error_) std::rethrow_exception(error_);
        if (stopped_) return;
        waiting_.push_back(std::move(frame));
        changed_.notify_all();
    }
    // Returns once every frame handed over is written, or after a Stop,
    // once the frame being written is.
    void Finish() {
        std::unique_lock lock(mutex_);
        if (stopped_) DropAfterStop();
        changed_.wait(lock, [this] { return error_ || (waiting_.empty() && !busy_); });
        if (error_) std::rethrow_exception(error_);
    }
    // The frames written so far.
    int Written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    // Drops the frames waiting after a Stop, all but the first when no frame
    // is written or being written yet; returns whether none is left.
    bool DropAfterStop() {
        const size_t kept = written_ == 0 && !busy_ ? 1 : 0;
        if (waiting_.size() > kept) waiting_.resize(kept);
        return waiting_.empty();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || !waiting_.empty(); });
            if (quit_) return;
            if (stopped_ && DropAfterStop()) {
                changed_.notify_all();
                continue;
            }
            TPlayerFrame frame = std::move(waiting_.front());
            waiting_.pop_front();
            busy_ = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                write_(frame);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            if (error) {
                error_ = error;
                waiting_.clear();
            } else {
                ++written_;
            }
            changed_.notify_all();
        }
    }

    const size_t waitingMax_;
    std::function<void(TPlayerFrame&)> write_;
    const std::atomic<bool>& stopped_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TPlayerFrame> waiting_;
    bool busy_ = false;
    bool quit_ = false;
    int written_ = 0;
    std::exception_ptr error_;
    std::thread thread_;  // last: it starts once the rest stands
};

namespace {

// The room a capture's file needs is weighed after its first frame and then
// every so many.
constexpr int kRoomCheckEvery = 50;
// Frames asked of the player in one request at most: each request costs a
// round trip through the browser's automation channel.
constexpr int kFramesPerRequest = 8;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

WideString Decimal(int value) {
    return UcSystem::Utf8ToWide(std::to_string(value));
}

// The bytes of one frame of the uncompressed 8-bit video, rows padded as
// the AVI pads them.
uint64_t RawFrameBytes(const TCaptureJob& job) {
    return uint64_t(TAviWriter::AviBytesPerScanline(job.Width, 8, 32)) * uint64_t(job.Height);
}

// The size of an AVI of `frames` frames: each frame uncompressed with its
// chunk head and index entry.
uint64_t AviBytes(const TCaptureJob& job, int64_t frames) {
    return uint64_t(std::max<int64_t>(frames, 1)) * (RawFrameBytes(job) + 24) + 8192;
}

std::string Megabytes(uint64_t bytes) {
    return FormatStr("%.1f MB", double(bytes) / (1024.0 * 1024.0));
}

// The bytes free in the folder, none when the system cannot tell.
std::optional<uint64_t> FreeBytes(const TFormPublishImage& form, const std::string& folder) {
    if (form.FreeDiskSpace) return form.FreeDiskSpace(folder);
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error) return std::nullopt;
    return space.available;
}

// Raises when the folder has fewer bytes free than needed (at least that
// many, when the need is a least bound).
void CheckDiskSpace(const TFormPublishImage& form, const std::string& folder, uint64_t needed, const std::string& what,
                    bool atLeast = false) {
    const std::optional<uint64_t> room = FreeBytes(form, folder);
    // It cannot tell: a write that finds the disk full raises.
    if (!room) return;
    const uint64_t free = *room;
    if (free >= needed) return;
    throw EPublishError("Not enough free disk space in \"" + folder + "\" for " + what + ": it needs " +
                        (atLeast ? "at least " : "about ") + Megabytes(needed) + ", and " + Megabytes(free) +
                        " are free");
}

// A failure's text with the work files named by what they stand for (the
// target, the project's movie): their names mean nothing to the user. A
// stream's "Cannot write file "<work>". " (or "<target>") before its reason
// goes, for the message around it names the target.
std::string UserText(const std::exception& error, const std::vector<std::pair<std::string, std::string>>& works,
                     const std::string& target) {
    std::string text = error.what();
    const auto dropLead = [&text](const std::string& file) {
        for (const char* verb : {"Cannot write file \"", "Cannot open file \"", "Cannot create file \""}) {
            const std::string lead = verb + file + "\". ";
            if (text.rfind(lead, 0) == 0) text.erase(0, lead.size());
        }
    };
    dropLead(target);
    for (const auto& [work, what] : works) {
        if (work.empty()) continue;
        dropLead(work);
        for (const std::string& named : {"\"" + work + "\"", work})
            for (size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + what.size()))
                text.replace(at, named.size(), what);
    }
    return text;
}

// Thrown from the writer's progress when a Stop abandons the writing; no
// failure, so nothing wraps it.
struct TWritingAbandoned {};

}  // namespace

// Writes the AVI in a thread of its own while this one serves the window
// (OnWaiting) with the frames written, so that the window repaints, shows
// the writing's progress and hears a Stop, which abandons the file (false;
// the writer removes its work file and the old file stays).
bool WriteAviBeside(TFormPublishImage& form, TAviWriter& writer, int frames) {
    TCaptureSlot slot;
    form.FToWrite = frames;
    form.FWritten = 0;
    // A Stop from now on is one for the writing.
    form.FStopFlag = false;
    writer.OnProgress = [&form](int frame, int) {
        form.FWritten = frame;
        if (form.FStopFlag) throw TWritingAbandoned{};
    };
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    form.FWriting = true;
    std::thread thread([&] {
        try {
            writer.WriteAvi();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    // However this ends (a window's handler may raise), the writing has
    // ended when it returns.
    struct TJoin {
        TFormPublishImage& form;
        std::thread& thread;
        TAviWriter& writer;
        ~TJoin() {
            if (thread.joinable()) {
                form.FStopFlag = true;
                thread.join();
            }
            form.FWriting = false;
            writer.OnProgress = nullptr;
        }
    } join{form, thread, writer};
    while (!done) {
        if (form.OnWaiting) form.OnWaiting(form);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread.join();
    if (!failure) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const TWritingAbandoned&) {
        return false;
    }
}

int FramesForNextRequest(double secondsPerFrame) {
    // A Stop waits for the request under way, however busy the machine: a
    // request asks for no more frames than take about this long.
    constexpr double kRequestSeconds = 0.15;
    if (!(secondsPerFrame > 0)) return 1;
    return int(std::clamp(std::floor(kRequestSeconds / secondsPerFrame), 1.0, double(kFramesPerRequest)));
}

int64_t ProjectedFrames(const TCaptureJob& job, int maxFrames) {
    const int64_t cap = std::max(maxFrames, 1);
    if (job.StageCount <= 0) return std::min<int64_t>(kNoStageFrameLimit, cap);
    // A background movie's scripts may end it on its next frame.
    if (job.TimelineDriven) return 1;
    // The movie's time from the frame it loads with to its last: the frames
    // its preloader and stages hold it, and its main timeline's own, as the
    // composed movie's header states them or, before it is composed, as its
    // project gives them.
    double seconds = std::max(job.HeldSeconds, 0.0);
    double timeline = std::max(job.TimelineSeconds, 0.0);
    if (!job.MoviePath.empty()) {
        try {
            TSWFStreamReader movie(UcSystem::WideToUtf8(job.MoviePath));
            if (movie.Valid && movie.GetFrameRate() > 0)
                timeline = double(std::max<int>(movie.FrameCount, 1) - 1) / movie.GetFrameRate();
        } catch (const Exception&) {
            // The player says what is wrong with the movie.
        }
    }
    seconds += timeline;
    const double frames = seconds * job.FramesPerSecond;
    if (!(frames < double(cap))) return cap;
    // Less a hair, so that a whole number of frames reached by sums of
    // fractions is not taken for one more.
    return std::clamp<int64_t>(int64_t(std::ceil(frames - 1e-6)), 1, cap);
}

namespace {
// A count in a sentence, as the interface's language writes numbers.
std::string Said(int64_t value) { return UcSystem::WideToUtf8(AppNumber(value)); }
}  // namespace

std::string TAviTooLong::Message(const std::function<WideString(const WideString&)>& wording) const {
    const auto Text = [&wording](const WideString& english, std::initializer_list<std::string> values) {
        return WordedText(wording, english, values);
    };
    const std::string w = Said(Width), h = Said(Height), most = Said(Most), bytes = Said(Bytes);
    if (Taken)
        return Text(u"Cannot write the AVI video \"%s\": an AVI file of %s x %s pixels holds at most %s frames (%s "
                    u"bytes), and the movie goes on after frame %s. The capture stopped there; export a smaller "
                    u"movie, fewer frames a second or a GIF image.",
                    {Target, w, h, most, bytes, Said(Frames)});
    return Text(u"Cannot write the AVI video \"%s\": the movie runs at least %s frames, and an AVI file of %s x %s "
                u"pixels holds at most %s frames (%s bytes). Export a smaller movie, fewer frames a second or a GIF "
                u"image.",
                {Target, Said(Frames), w, h, most, bytes});
}

std::string TCaptureCut::Message(const std::function<WideString(const WideString&)>& wording) const {
    const bool gif = Kind == pkGIF;
    const std::string frames = Said(Frames),
                      seconds = FormatStr("%.1f", double(Frames) / std::max(FramesPerSecond, 1));
    if (Refused)
        return WordedText(wording,
                          gif ? u"Cannot write the GIF image \"%s\": the movie runs at least %s frames (%s s), and an "
                                u"export takes at most %s frames. Export fewer frames a second or a shorter movie."
                              : u"Cannot write the AVI video \"%s\": the movie runs at least %s frames (%s s), and an "
                                u"export takes at most %s frames. Export fewer frames a second or a shorter movie.",
                          {Target, frames, seconds, Said(MaxFrames)});
    // The cap, and the text of the kind that says it.
    std::string bound = Said(MaxFrames);
    const char16_t* english = gif ? u"The GIF image \"%s\" holds only the movie's first %s frames (%s s): an export "
                                    u"takes at most %s frames, and the movie went on."
                                  : u"The AVI video \"%s\" holds only the movie's first %s frames (%s s): an export "
                                    u"takes at most %s frames, and the movie went on.";
    if (Cap == TCaptureEnd::TimeCap) {
        bound = FormatStr("%g", MaxSeconds / 60);
        english = gif ? u"The GIF image \"%s\" holds only the movie's first %s frames (%s s): an export runs for at "
                        u"most %s minutes, and the movie went on."
                      : u"The AVI video \"%s\" holds only the movie's first %s frames (%s s): an export runs for at "
                        u"most %s minutes, and the movie went on.";
    } else if (Cap == TCaptureEnd::NoStageLimit) {
        // Said whether or not the main timeline reached its end: what such a
        // movie shows (its background effects) goes on, and nothing says
        // when to stop but the count.
        bound = Said(kNoStageFrameLimit);
        english = gif ? u"The GIF image \"%s\" holds the movie's first %s frames (%s s): a movie without stages has "
                        u"no end to wait for and is captured for %s frames."
                      : u"The AVI video \"%s\" holds the movie's first %s frames (%s s): a movie without stages has "
                        u"no end to wait for and is captured for %s frames.";
    }
    return WordedText(wording, english, {Target, frames, seconds, bound});
}

int GifFrameDelay(int frame, int framesPerSecond) {
    if (frame < 1 || framesPerSecond < 1) return 0;
    // Centiseconds from the start to the end of frame k, rounded: each
    // delay is the step between two of these.
    const auto end = [framesPerSecond](int64_t k) { return (k * 200 + framesPerSecond) / (2 * framesPerSecond); };
    return int(end(frame) - end(frame - 1));
}

TFormPublishImage::TFormPublishImage() {
    FPlayer.ScaleMode = smNoScale;
    FPlayer.SetMovie(u" ");
}

TFormPublishImage::~TFormPublishImage() = default;

void TFormPublishImage::CheckJob() const {
    if (FramesPerSecond < 1 || FramesPerSecond > 100)
        throw EPublishError("Frames per second must be from 1 to 100, not " + std::to_string(FramesPerSecond));
    if (FrameWidth <= 0 || FrameHeight <= 0)
        throw EPublishError("Invalid frame size " + std::to_string(FrameWidth) + " x " + std::to_string(FrameHeight));
}

bool TFormPublishImage::LoadMovie() {
    if (!TPlayerStart::Get().Await([this] { return bool(FStopFlag); }, [this] {
            if (OnWaiting) OnWaiting(*this);
        }))
        return false;
    FPlayer.Width = FrameWidth;
    FPlayer.Height = FrameHeight;
    FPlayer.ScaleMode = smNoScale;
    FPlayer.ReportFSCommands = true;
    // Drawn by the browser's own 2D rasteriser: the same work, and the same
    // pictures, whatever GL the machine has; WebGL on a software GL costs a
    // captured frame several times more, and more the busier the machine.
    FPlayer.Renderer = "canvas";
    FPlayer.SetMovie(u" ");
    FPlayer.SetMovie(MoviePath);
    FPlayer.Stop();
    if (FPlayer.ReadyState() != 4) throw EPublishError("The movie to capture did not load");
    return true;
}

int TFormPublishImage::MeasureFrames(int upTo) {
    TCaptureSlot slot;
    CheckJob();
    const int most = upTo > 0 ? std::min(upTo, MaxFrames) : MaxFrames;
    FStopFlag = false;
    if (!LoadMovie()) return 0;
    FPlayer.Play();
    // In slices of about a tenth of a second each, whatever a frame of the
    // movie costs, so that a Stop is heard between them at once.
    int slice = 4, frames = 0, done = 0;
    while (frames == 0 && done < most && !FStopFlag) {
        const int count = std::min(slice, most - done);
        const auto asked = std::chrono::steady_clock::now();
        frames = FPlayer.AdvancesUntilCommand(kEndFrameCommand, 1000.0 / FramesPerSecond, done, count);
        const double took = SecondsSince(asked);
        done += count;
        slice = std::clamp(int(count * 0.1 / std::max(took, 1e-3)), 1, std::min(2 * count + 2, 50));
        if (OnWaiting) OnWaiting(*this);
    }
    FPlayer.SetMovie(u" ");
    if (frames == 0 && FStopFlag) return 0;
    // Not ended within the cap: the capture stops there.
    return frames > 0 ? frames : most;
}

bool TFormPublishImage::TakeShownFrame(TBitmap& picture, int* number) {
    std::lock_guard lock(FShownLock);
    FShowWanted = true;
    if (FShownNumber == 0) return false;
    picture = std::move(FShown);
    FShown = {};
    if (number != nullptr) *number = FShownNumber;
    FShownNumber = 0;
    return true;
}

TCaptureEnd TFormPublishImage::CaptureMovie() {
    TCaptureSlot slot;
    if (OutputKind == pkGIF ? Gif == nullptr : OutputKind == pkAVI ? Avi == nullptr : true)
        throw EPublishError("The capture has no GIF image or AVI writer to fill");
    CheckJob();

    struct TEnd {
        TFormPublishImage& form;
        ~TEnd() {
            form.FCapturing = false;
            form.FCaption = u"Publish";
            form.FPlayer.OnFSCommand = nullptr;
        }
    } end{*this};
    FCapturing = true;
    {
        std::lock_guard lock(FShownLock);
        FShown = {};
        FShownNumber = 0;
        FShowWanted = true;  // the first frame, the sooner a window shows one
    }
    FFrameCounter = 0;
    FMovieClock = 0;
    FSecondsPerFrame = 0;
    FStopFlag = false;
    FEndSeen = false;
    // Every frame the capture adds counts against what the AVI holds.
    FMostFrames = OutputKind == pkAVI
                      ? std::max<int64_t>(Avi->MostFrames() - int64_t(Avi->Bitmaps.size()) - Avi->AddedFrames(), 0)
                      : std::numeric_limits<int64_t>::max();

    // The frame the player shows on loading may already say the movie has
    // ended; the frames taken after it say so each for itself (TakeFrames),
    // so that the end falls on its own frame of a request.
    FPlayer.OnFSCommand = [this](const std::string& command, const std::string&) {
        if (command == kEndFrameCommand) FEndSeen = true;
    };
    // A Stop while the movie loaded asks the player for nothing more.
    if (!LoadMovie() || FStopFlag) return TCaptureEnd::Stopped;
    FPlayer.OnFSCommand = nullptr;
    FPlayer.Play();

    FTimes = {};
    // Frames of a megabyte or more are taken and freed many times a second.
    KeepFreedMemory();
    // The writer's thread decodes and paints each picture, then hands it to
    // the GIF or the AVI writer; a picture the player gave as it gave the one
    // before (a movie holding still) is not decoded and painted again.
    TFrameWriterThread writer(2 * kFramesPerRequest, [this, kind = OutputKind, gif = Gif, avi = Avi, written = 0,
                                                      last = TPlayerFrame(),
                                                      bitmap = TBitmap()](TPlayerFrame& frame) mutable {
        if (OnWriterFrame) OnWriterFrame(written + 1);
        const auto start = std::chrono::steady_clock::now();
        if (bitmap.Empty() || frame.glPixels != last.glPixels || frame.width != last.width ||
            frame.height != last.height || frame.picture != last.picture) {
            TPlayerFrame given;
            given.glPixels = frame.glPixels;
            given.width = frame.width;
            given.height = frame.height;
            given.picture = frame.picture;
            DecodePlayerPicture(frame);
            // A picture that covers the frame is painted over the last one in
            // place, where a fresh bitmap a frame would be cleared and then
            // copied whole; a smaller one leaves the rest black.
            if (bitmap.Empty() || frame.width < FrameWidth || frame.height < FrameHeight)
                bitmap = MakeBitmap(FrameWidth, FrameHeight, TPixelFormat::pf24bit);
            PaintPlayerFrame(frame, bitmap);
            last = std::move(given);
        }
        frame = {};
        const auto decoded = std::chrono::steady_clock::now();
        ++written;
        if (FShowWanted.exchange(false)) {
            std::lock_guard lock(FShownLock);
            FShown = bitmap;
            FShownNumber = written;
        }
        if (kind == pkGIF)
            gif->AddFrame(bitmap, Transparent ? int64_t{TransparentColor} : -1, GifLoopCount,
                          10 * GifFrameDelay(written, FramesPerSecond));
        else
            avi->AddFrame(bitmap);
        // Read by the capture's thread only once the writer has caught up.
        FTimes.Decode += std::chrono::duration<double>(decoded - start).count();
        FTimes.Encode += SecondsSince(decoded);
    }, FStopFlag);
    FWriter = &writer;
    struct TWriterGone {
        TFormPublishImage& form;
        ~TWriterGone() { form.FWriter = nullptr; }
    } writerGone{*this};
    auto started = std::chrono::steady_clock::now();
    const std::function<std::optional<TCaptureEnd>()> ended = [&]() -> std::optional<TCaptureEnd> {
        if (FStopFlag) return TCaptureEnd::Stopped;
        // A movie without stages is captured for its 500 frames even when it
        // reaches its end frame before them (one by one, nothing waits there).
        if (StageCount <= 0) {
            if (FFrameCounter >= kNoStageFrameLimit) return TCaptureEnd::NoStageLimit;
        } else if (FEndSeen) {
            return TCaptureEnd::EndOfMovie;
        }
        if (FFrameCounter >= MaxFrames) return TCaptureEnd::FrameCap;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= MaxSeconds)
            return TCaptureEnd::TimeCap;
        return std::nullopt;
    };
    for (;;) {
        // No frame past a cap is asked for.
        int count = std::min(FramesForNextRequest(FSecondsPerFrame), MaxFrames - FFrameCounter);
        if (StageCount <= 0) count = std::min(count, kNoStageFrameLimit - FFrameCounter);
        count = int(std::min<int64_t>(count, FMostFrames - FFrameCounter));
        if (std::optional<TCaptureEnd> reason = TakeFrames(std::max(count, 1), ended)) {
            // After a Stop the frames still waiting for the writer are
            // dropped: the file holds those written.
            writer.Finish();
            const int written = writer.Written();
            if (written < FFrameCounter) {
                FFrameCounter = written;
                reason = TCaptureEnd::Stopped;
            }
            return *reason;
        }
    }
}

std::optional<TCaptureEnd> TFormPublishImage::TakeFrames(int count,
                                                         const std::function<std::optional<TCaptureEnd>()>& ended) {
    // Frame k shows the movie at k capture periods. The player's clock gets
    // there in steps of at most one frame of the movie's own: a player asked
    // for several frames in one step runs fewer of them when its frames take
    // long, which would make the frames taken depend on the machine's speed.
    const double movieFrame = FPlayer.FrameRate() > 0 ? 1000.0 / FPlayer.FrameRate() : 0;
    std::vector<std::vector<double>> steps;
    std::vector<double> clocks;  // the movie's time at each frame asked for
    double clock = FMovieClock;
    for (int i = 1; i <= count; ++i) {
        const double due = (FFrameCounter + i) * 1000.0 / FramesPerSecond;
        std::vector<double> periods;
        while (due - clock > 1e-6) {
            const double step = movieFrame > 0 ? std::min(movieFrame, due - clock) : due - clock;
            periods.push_back(step);
            clock += step;
        }
        if (periods.empty()) periods.push_back(1e-3);
        steps.push_back(std::move(periods));
        clocks.push_back(clock);
    }
    const auto asked = std::chrono::steady_clock::now();
    std::vector<TPlayerFrame> frames = FPlayer.AdvanceFrames(steps);
    const double took = SecondsSince(asked);
    FTimes.Player += took;
    if (frames.empty()) throw EPublishError("The player took no frame of the movie");
    FSecondsPerFrame = took / double(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        FMovieClock = clocks[std::min(i, clocks.size() - 1)];
        ++FFrameCounter;
        for (const TPlayerFSCommand& call : frames[i].fsCommands)
            if (call.command == kEndFrameCommand) FEndSeen = true;
        FCaption = (OutputKind == pkGIF ? u"Publish to GIF image (Frame:" : u"Publish to AVI video (Frame:") +
                   Decimal(FFrameCounter) + u")";
        FWriter->Write(std::move(frames[i]));
        // The room check reads the file the writer thread writes: it waits
        // until the frames so far are in.
        if (FAfterFrame && (FFrameCounter == 1 || FFrameCounter % kRoomCheckEvery == 0)) {
            FWriter->Finish();
            FAfterFrame();
        }
        if (OnFrame) OnFrame(*this);
        if (std::optional<TCaptureEnd> reason = ended()) return reason;
        // The movie goes on, and the AVI can take no frame more: said now,
        // not after the whole movie is taken.
        if (FFrameCounter >= FMostFrames)
            throw EAviTooLong(
                {FTarget, FFrameCounter, FMostFrames, FrameWidth, FrameHeight, Avi->MaxRiffSize + 8, true});
    }
    return std::nullopt;
}

namespace {

// The AVI writer of the job's export, as far as what its file holds goes.
void SetUpAviWriter(TAviWriter& writer, const TFormPublishImage& form, const TCaptureJob& job) {
    writer.MaxRiffSize = form.AviMaxRiffSize;
    writer.FileName = job.OutputPath;
    writer.FramesPerSecond = job.FramesPerSecond;
    writer.Width = job.Width;
    writer.Height = job.Height;
    writer.Stretch = true;
}

// Refuses (EAviTooLong) an AVI of more frames than the writer's file holds.
void RefusePastAvi(const TAviWriter& writer, int64_t frames) {
    if (frames > writer.MostFrames())
        throw EAviTooLong({UcSystem::WideToUtf8(writer.FileName), frames, writer.MostFrames(), writer.Width,
                           writer.Height, writer.MaxRiffSize + 8, false});
}

}  // namespace

void RefuseBeyondAvi(const TFormPublishImage& form, const TCaptureJob& job) {
    if (job.Kind != pkAVI) return;
    TAviWriter writer;
    SetUpAviWriter(writer, form, job);
    RefusePastAvi(writer, ProjectedFrames(job, form.MaxFrames));
}

TPublishImageResult ExportMovieImage(TFormPublishImage& form, const TCaptureJob& job) {
    if (captureRunning) throw EPublishError(kAlreadyRunning);
    if (job.Kind != pkGIF && job.Kind != pkAVI) throw EPublishError("Only GIF and AVI files are captured");
    if (job.OutputPath.empty()) throw EPublishError("No output file was chosen");
    if (const std::string fault = CaptureSizeFault(job.Kind, job.Width, job.Height); !fault.empty())
        throw EPublishError(fault);
    // The movie played is read to its end: the file is never written over it.
    CheckWrittenFiles({{UcSystem::WideToUtf8(job.OutputPath), job.Kind == pkAVI ? u"the AVI video" : u"the GIF image"}},
                      {UcSystem::WideToUtf8(job.MoviePath)});
    CheckCaptureTarget(job.Kind, job.OutputPath);
    try {
        // What captures killed on an earlier run left, their work files too.
        RemoveStaleCaptureFiles();
    } catch (const std::exception&) {
        // Left for the next time.
    }

    form.FFrameCounter = 0;
    form.FTarget = UcSystem::WideToUtf8(job.OutputPath);
    form.OutputKind = job.Kind;
    form.MoviePath = job.MoviePath;
    form.FrameWidth = job.Width;
    form.FrameHeight = job.Height;
    form.FramesPerSecond = job.FramesPerSecond;
    form.GifLoopCount = job.GifLoopCount;
    form.StageCount = job.StageCount;
    form.Transparent = job.Transparent;
    form.TransparentColor = job.TransparentColor;
    struct TTargets {
        TFormPublishImage& form;
        ~TTargets() {
            form.Gif = nullptr;
            form.Avi = nullptr;
        }
    } targets{form};

    const std::string target = UcSystem::WideToUtf8(job.OutputPath);
    // The capture's own movie is a work file; a caller's movie is named.
    const std::string movie = job.MovieFile ? UcSystem::WideToUtf8(job.MoviePath) : std::string();
    std::string folder = std::filesystem::path(target).parent_path().string();
    if (folder.empty()) folder = ".";
    const int64_t projected = ProjectedFrames(job, form.MaxFrames);
    // Known only without stages; a movie with stages ends when it says so,
    // and so does one whose background movie drives it.
    form.FExpectedFrames = job.StageCount > 0 || job.TimelineDriven ? 0 : static_cast<int>(projected);
    TPublishImageResult result;
    result.Warnings = job.Warnings;
    // A movie known to run past the frame cap is refused before the player
    // starts, not cut after a capture of minutes. One that stays for good,
    // or whose background movie drives it, has no end to know: it is
    // captured to its end, a cap or a Stop.
    const auto checkFrameCap = [&] { RefuseBeyondFrameCap(form, job); };
    // A cap that ended the capture while the movie went on, said once the
    // file holds the frames taken.
    const auto sayCut = [&] {
        const bool cut = result.End == TCaptureEnd::FrameCap || result.End == TCaptureEnd::TimeCap ||
                         result.End == TCaptureEnd::NoStageLimit;
        if (!cut) return;
        result.Warnings.push_back(UcSystem::Utf8ToWide(TCaptureCut{job.Kind, target, result.End, result.Frames,
                                                                   job.FramesPerSecond, form.MaxFrames,
                                                                   form.MaxSeconds, false}
                                                           .Message(form.Wording)));
    };
    struct TAfterFrame {
        TFormPublishImage& form;
        ~TAfterFrame() { form.FAfterFrame = nullptr; }
    } afterFrame{form};
    if (job.Kind == pkGIF) {
        TGIFImage settings;
        settings.ReductionMethod = rdOctree;
        settings.DitherMethod = dtFloydSteinberg;
        settings.CompressionMethod = cmLZW;
        if (job.Transparent) settings.BackgroundFillColor = 0xFFFFFF;
        // The GIF is written beside the target and put in its place once whole.
        // (Listed while it is written, and until after it is gone.)
        std::optional<TCaptureWorkFile> listed;
        struct TWorkFile {
            std::string path;
            std::unique_ptr<TFileStream> stream;
            ~TWorkFile() {
                stream.reset();
                if (!path.empty()) DeleteFileIfExists(path);
            }
        } work{"", nullptr};
        const std::string gifTarget = CaptureFailureLead(pkGIF, target);
        checkFrameCap();
        try {
            work.path = CreateWorkFileBeside(target, ".gif");
            listed.emplace(work.path);
            work.stream = std::make_unique<TFileStream>(work.path, TFileMode::OpenReadWrite);
        } catch (const EStreamError& e) {
            throw EPublishError(gifTarget + UserText(e, {{work.path, "\"" + target + "\""}}, target));
        }
        // What the frames so far took, times the frames still to come: a
        // GIF's frames are whole pictures of one size, so those taken tell
        // what the rest will take.
        form.FAfterFrame = [&] {
            const int taken = form.FrameCounter();
            const int64_t left = std::max<int64_t>(projected - taken, 0);
            const uint64_t written = uint64_t(std::max<int64_t>(work.stream->GetSize(), 0));
            CheckDiskSpace(form, folder, written / uint64_t(taken) * uint64_t(left) + 64 * 1024,
                           "the GIF image \"" + target + "\"");
        };
        try {
            TGIFFrameWriter writer(settings, *work.stream);
            form.Gif = &writer;
            result.End = form.CaptureMovie();
            result.Frames = form.FrameCounter();
            // Stopped before its first frame: the old file stays.
            if (result.Frames == 0) return result;
            writer.Finish();
            work.stream->Close();
            work.stream.reset();
            ReplaceFile(work.path, target);
            sayCut();
        } catch (const EStreamError& e) {
            throw EPublishError(gifTarget + UserText(e, {{work.path, "\"" + target + "\""}}, target));
        } catch (const EFlashPlayerError& e) {
            throw EFlashPlayerError(gifTarget + UserText(e, {{movie, "the project's movie"}}, target));
        }
    } else {
        // The writer's work files, listed while they are written and until
        // after the writer removed them.
        std::vector<std::unique_ptr<TCaptureWorkFile>> listed;
        TAviWriter writer;
        writer.OnWorkFile = [&listed](const std::string& path) { listed.push_back(std::make_unique<TCaptureWorkFile>(path)); };
        SetUpAviWriter(writer, form, job);
        const std::string aviTarget = CaptureFailureLead(pkAVI, target);
        const auto works = [&] {
            return std::vector<std::pair<std::string, std::string>>{{writer.FrameWorkFileName(), "\"" + target + "\""},
                                                                    {writer.WorkFileName(), "\"" + target + "\""},
                                                                    {movie, "the project's movie"}};
        };
        try {
            writer.BeginFrames();
        } catch (const EAviWriterError& e) {
            throw EPublishError(aviTarget + UserText(e, works(), target));
        }
        try {
            // The frame file is packed and small beside the video, whose size
            // the frame count gives. A movie with stages runs for at least
            // its own frames and those its preloader and stages hold it for
            // (ProjectedFrames), which are weighed at once; then, when the
            // disk might not hold the longest capture, the movie is played
            // through without pictures, so that a video the disk cannot hold
            // is refused before its first frame, not after all of them.
            // So is the most an AVI file can hold; a movie whose scripts run
            // it on past that anyway is stopped there (TakeFrames).
            const auto checkFits = [&](int64_t frames) { RefusePastAvi(writer, frames); };
            checkFits(projected);
            checkFrameCap();
            CheckDiskSpace(form, folder, AviBytes(job, projected), "the AVI video \"" + target + "\"",
                           job.StageCount > 0);
            if (job.StageCount > 0) {
                const std::optional<uint64_t> free = FreeBytes(form, folder);
                if (free && *free < AviBytes(job, form.MaxFrames)) {
                    const int measured = form.MeasureFrames(
                        int(std::min<int64_t>(writer.MostFrames() + 1, std::numeric_limits<int>::max())));
                    if (measured == 0) {
                        result.End = TCaptureEnd::Stopped;
                        return result;
                    }
                    checkFits(std::max<int64_t>(projected, measured));
                    CheckDiskSpace(form, folder, AviBytes(job, std::max<int64_t>(projected, measured)),
                                   "the AVI video \"" + target + "\"");
                }
            }
            form.Avi = &writer;
            result.End = form.CaptureMovie();
            result.Frames = form.FrameCounter();
            // Stopped before its first frame: the old file stays.
            if (result.Frames == 0) return result;
            // The video is written beside the frame file, which stays until
            // it is whole: the room it needs is known exactly by now.
            CheckDiskSpace(form, folder, AviBytes(job, result.Frames), "the AVI video \"" + target + "\"");
            const auto writing = std::chrono::steady_clock::now();
            if (!WriteAviBeside(form, writer, result.Frames)) {
                result.End = TCaptureEnd::Stopped;
                result.Frames = 0;
                return result;
            }
            form.FTimes.Finish = SecondsSince(writing);
            sayCut();
        } catch (const EAviWriterError& e) {
            throw EPublishError(aviTarget + UserText(e, works(), target));
        } catch (const EStreamError& e) {
            throw EPublishError(aviTarget + UserText(e, works(), target));
        } catch (const EFlashPlayerError& e) {
            throw EFlashPlayerError(aviTarget + UserText(e, works(), target));
        }
    }
    return result;
}

void RefuseBeyondFrameCap(const TFormPublishImage& form, const TCaptureJob& job) {
    if (std::isinf(job.HeldSeconds) || job.TimelineDriven || form.MaxFrames == std::numeric_limits<int>::max() ||
        ProjectedFrames(job, form.MaxFrames + 1) <= form.MaxFrames)
        return;
    throw EPublishError(TCaptureCut{job.Kind, UcSystem::WideToUtf8(job.OutputPath), TCaptureEnd::FrameCap,
                                    ProjectedFrames(job, std::numeric_limits<int>::max()), job.FramesPerSecond,
                                    form.MaxFrames, form.MaxSeconds, true}
                            .Message(form.Wording));
}

TCaptureJob PrepareFormCapture(TFormPublishImage& form, const ProjectRecord& project, const TPublishOptions& options,
                               const WideString& outputPath) {
    TCaptureSteps steps;
    steps.Weigh = [&form](const TCaptureJob& job) {
        RefuseBeyondAvi(form, job);
        RefuseBeyondFrameCap(form, job);
    };
    steps.OnComposing = form.OnComposing;
    return PrepareCapture(project, options, outputPath, steps);
}

TPublishImageResult PublishProjectImage(TFormPublishImage& form, const ProjectRecord& project,
                                        const TPublishOptions& options, const WideString& outputPath) {
    // Refused before anything is composed.
    if (captureRunning) throw EPublishError(kAlreadyRunning);
    return ExportMovieImage(form, PrepareFormCapture(form, project, options, outputPath));
}
