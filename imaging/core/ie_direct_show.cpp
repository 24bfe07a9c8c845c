/*
 * Plays a video file on a worker thread that decodes a frame at a time and swaps it into the
 * grabber, where callers copy it or take it away. The graph's lock guards the file, the play state
 * and the notification settings, FrameLock guards the grabbed frame; where both are held, the
 * graph's lock is taken first. Connect opens the file, the first Run starts the thread, later
 * calls steer it through the state and the condition variable, and Disconnect joins it before the
 * file is released. A separate registry records which objects exist.
 */
#include "imaging/core/ie_direct_show.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <set>
#include <thread>

#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/video/video_file.h"
#include "platform/work_budget.h"

// ---------------------------------------------------------------- live objects

namespace {
// Built on first use, so an object constructed during the static initialisation of another file
// finds it ready.
std::mutex& AliveLock() {
    static std::mutex lock;
    return lock;
}
std::set<const TIEDirectShow*>& Alive() {
    static std::set<const TIEDirectShow*> alive;
    return alive;
}
TIEDirectShowMaker& DirectShowMaker() {
    static TIEDirectShowMaker maker;
    return maker;
}
}  // namespace

// The pointer is looked up by address and not dereferenced, so the address of a destroyed object
// may be passed.
bool IEDirectShowAlive(const TIEDirectShow* object) {
    std::lock_guard<std::mutex> hold(AliveLock());
    return object && Alive().count(object) != 0;
}

void IESetDirectShowMaker(TIEDirectShowMaker maker) { DirectShowMaker() = std::move(maker); }

std::unique_ptr<TIEDirectShow> IEMakeDirectShow() {
    if (DirectShowMaker()) return DirectShowMaker()();
    return std::make_unique<TIEDirectShow>();
}

// ---------------------------------------------------------------- the graph

// Everything but the grabbed frame is guarded by `lock`; the player thread
// decodes under it, one frame at a time.
struct TIEDirectShow::TGraph {
    mutable std::mutex lock;
    // Signalled after state or quit changes, so that the player thread looks at both again.
    std::condition_variable wake;
    std::unique_ptr<TVideoFile> file;
    std::thread thread;
    std::string lastError;
    // Neither Connect nor Disconnect resets it, so a chosen format carries over to the next file.
    int32_t timeFormat = IETF_MEDIATIME;
    // The player thread decodes while this is 2 and sets it to 1 itself at the end of the file.
    int32_t state = 0;
    bool quit = false;
    // Notifications: the window and messages, and whether new frames are
    // announced (a grabber with a window at Connect).
    HWND window = 0;
    uint32_t newFrameMessage = 0, eventMessage = 0;
    bool frameCallback = false;
    int64_t posted = 0;
};

TIEDirectShow::TIEDirectShow() : graph_(std::make_unique<TGraph>()) {
    std::lock_guard<std::mutex> hold(AliveLock());
    Alive().insert(this);
}

TIEDirectShow::~TIEDirectShow() {
    {
        // Taken off the registry before the teardown, so a message handled meanwhile no longer
        // finds the object alive.
        std::lock_guard<std::mutex> hold(AliveLock());
        Alive().erase(this);
    }
    TIEDirectShow::Disconnect();
}

std::string TIEDirectShow::LastError() const {
    std::lock_guard<std::mutex> hold(graph_->lock);
    return graph_->lastError;
}

// The lock is released before the join because the thread needs it to see quit; holding it here
// would deadlock. For the same reason a caller must not hold it, nor call this on the player
// thread. quit is cleared afterwards so that a later Run can start a new thread.
void TIEDirectShow::StopThread() {
    {
        std::lock_guard<std::mutex> hold(graph_->lock);
        graph_->quit = true;
    }
    graph_->wake.notify_all();
    if (graph_->thread.joinable()) graph_->thread.join();
    std::lock_guard<std::mutex> hold(graph_->lock);
    graph_->quit = false;
}

// Opens and decodes into locals without holding the lock and publishes the result at the end. On
// failure the object stays as Disconnect left it, with the reason in lastError.
void TIEDirectShow::Connect() {
    TIEDirectShow::Disconnect();
    TGraph& g = *graph_;
    std::unique_ptr<TVideoFile> file;
    std::string error;
    TBitmap first;
    if (FileInput.empty()) {
        error = "No media file to play";
    } else {
        try {
            file = std::make_unique<TVideoFile>(FileInput);
            // The first frame is cued for the grabber.
            if (CueFirstFrame ? !file->SeekFrame(0, first) : file->FrameCount() == 0)
                error = "The media file \"" + FileInput + "\" holds no frame";
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    }
    std::lock_guard<std::mutex> hold(g.lock);
    g.lastError = error;
    g.posted = 0;
    g.state = 0;
    // Fixed here until the next Connect or Disconnect: a window set later gets the end message but
    // no new-frame messages.
    g.frameCallback = EnableSampleGrabber && g.window != 0;
    if (!error.empty()) return;
    g.file = std::move(file);
    std::lock_guard<std::mutex> frame(FrameLock);
    // With CueFirstFrame off, first is empty, so a frame of an earlier file does not stay in the
    // grabber.
    GrabbedFrame = std::move(first);
}

void TIEDirectShow::Disconnect() {
    // The thread reads the file, so it has to be gone before the file is released. The grabbed
    // frame is kept and can still be sampled afterwards.
    StopThread();
    std::lock_guard<std::mutex> hold(graph_->lock);
    graph_->file.reset();
    graph_->state = 0;
    graph_->frameCallback = false;
}

bool TIEDirectShow::Connected() const {
    std::lock_guard<std::mutex> hold(graph_->lock);
    return graph_->file != nullptr;
}

void TIEDirectShow::Run() {
    TGraph& g = *graph_;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        if (!g.file) return;
        g.state = 2;
    }
    g.wake.notify_all();
    // A paused thread still exists and is woken by the notification above; a new one is needed on
    // the first Run after a Connect.
    if (!g.thread.joinable()) g.thread = std::thread([this] { Play(); });
}

void TIEDirectShow::Pause() {
    {
        std::lock_guard<std::mutex> hold(graph_->lock);
        if (graph_->file) graph_->state = 1;
    }
    graph_->wake.notify_all();
}

int32_t TIEDirectShow::GetState() const {
    std::lock_guard<std::mutex> hold(graph_->lock);
    return graph_->state;
}

// Takes the graph's lock itself, so it must be called without it. The window and message are
// copied out under the lock and posted after its release, so posting does not hold up the other
// methods.
void TIEDirectShow::Post(bool newFrame) {
    HWND window;
    uint32_t message;
    {
        std::lock_guard<std::mutex> hold(graph_->lock);
        if (newFrame && !graph_->frameCallback) return;
        window = graph_->window;
        message = newFrame ? graph_->newFrameMessage : graph_->eventMessage;
        if (window == 0 || message == 0) return;
        ++graph_->posted;
    }
    Application().PostMessage(window, message, newFrame ? 0 : IEEC_COMPLETE,
                              reinterpret_cast<intptr_t>(static_cast<TIEDirectShow*>(this)));
}

// Each pass waits until the file is running, waits for the frame's time, decodes under the graph's
// lock, then releases it to swap the frame into the grabber and announce it.
void TIEDirectShow::Play() {
    TGraph& g = *graph_;
    TBitmap next;
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        bool got = false, ended = false;
        {
            std::unique_lock<std::mutex> hold(g.lock);
            g.wake.wait(hold, [&] { return g.quit || g.state == 2; });
            if (g.quit) return;
            const double frameMs = g.file->FrameDuration();
            // Wait for the frame's time, waking early for a pause or the end.
            if (g.wake.wait_until(hold, due, [&] { return g.quit || g.state != 2; })) {
                if (g.quit) return;
                due = std::chrono::steady_clock::now();
                continue;
            }
            try {
                got = g.file->ReadFrame(next);
                // Rewound once per pass; if there is still no frame, the play ends instead of
                // looping for ever.
                if (!got && RepeatAtEnd()) {
                    g.file->Rewind();
                    got = g.file->ReadFrame(next);
                }
            } catch (const std::exception&) {
                got = false;  // a frame that cannot be decoded ends the play
            }
            ended = !got;
            if (ended) g.state = 1;  // the last frame stays
            // Counted from the planned time and not from now, so decoding time does not slow the
            // rate: 40 ms adds 40000 microseconds.
            due += std::chrono::microseconds(static_cast<int64_t>(frameMs * 1000));
            const auto now = std::chrono::steady_clock::now();
            // When decoding falls behind, the schedule restarts from now instead of rushing frames
            // out to catch up.
            if (due < now) due = now;
        }
        if (got) {
            {
                // Held for the swap alone, so a caller taking a sample does not wait for a decode.
                std::lock_guard<std::mutex> frame(FrameLock);
                std::swap(GrabbedFrame, next);
            }
            Post(true);
        }
        if (ended) Post(false);
    }
}

// ---------------------------------------------------------------- positions

void TIEDirectShow::SetTimeFormat(int32_t code) {
    if (code < IETF_NONE || code > IETF_MEDIATIME) return;
    std::lock_guard<std::mutex> hold(graph_->lock);
    // Ignored without a file, so the format has to be set after Connect.
    if (graph_->file) graph_->timeFormat = code;
}

int32_t TIEDirectShow::GetTimeFormat() const {
    std::lock_guard<std::mutex> hold(graph_->lock);
    return graph_->file ? graph_->timeFormat : 0;
}

int64_t TIEDirectShow::GetDuration() {
    std::lock_guard<std::mutex> hold(graph_->lock);
    TGraph& g = *graph_;
    if (!g.file) return 0;
    const int64_t frames = g.file->FrameCount();
    if (frames == 0) return 0;
    if (g.timeFormat == IETF_FRAME) return frames;
    if (g.timeFormat != IETF_MEDIATIME) return 0;
    // The last frame's start plus its time on screen.
    return g.file->FrameStart(frames - 1) + std::llround(g.file->FrameDuration() * 10000);
}

int64_t TIEDirectShow::GetPosition() {
    std::lock_guard<std::mutex> hold(graph_->lock);
    TGraph& g = *graph_;
    if (!g.file) return 0;
    // A negative position from the file counts as frame 0.
    const int64_t frame = std::max<int64_t>(0, g.file->Position());
    if (g.timeFormat == IETF_FRAME) return frame;
    if (g.timeFormat == IETF_MEDIATIME) return g.file->FrameStart(frame);
    return 0;
}

bool TIEDirectShow::SetPosition(int64_t position) {
    TGraph& g = *graph_;
    // Held for the whole seek, so the player thread cannot read the file between the checks and
    // the decode.
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.file || position < 0) return false;
    int64_t frame;
    if (g.timeFormat == IETF_FRAME) frame = position;
    else if (g.timeFormat == IETF_MEDIATIME) frame = g.file->FrameAt(position);
    else return false;
    if (frame >= g.file->FrameCount()) return false;
    // Asked again for the frame it holds (a load refused after the frame
    // was decoded, before it was taken): the decoder has moved past it.
    {
        std::lock_guard<std::mutex> grabbed(FrameLock);
        if (frame == g.file->Position() && !GrabbedFrame.Empty()) return true;
    }
    // Decoded straight into the grabber: a frame of a film is megabytes,
    // and the grabber's picture is copied out of it once (GetSample).
    // A frame that does not decode leaves the grabber empty.
    std::lock_guard<std::mutex> grabbed(FrameLock);
    try {
        // A refused budget empties the grabber and is passed on to the caller; other exceptions
        // end as false, like a seek that finds no frame.
        if (g.file->SeekFrame(frame, GrabbedFrame)) return true;
    } catch (const EWorkBudget&) {
        GrabbedFrame = TBitmap();
        throw;
    } catch (const std::exception&) {
    }
    GrabbedFrame = TBitmap();
    return false;
}

int64_t TIEDirectShow::GetAverageTimePerFrame() {
    std::lock_guard<std::mutex> hold(graph_->lock);
    return graph_->file ? std::llround(graph_->file->FrameDuration() * 10000) : 0;
}

void TIEDirectShow::GetCurrentVideoFormat(int32_t& width, int32_t& height, std::string& /*name*/) {
    std::lock_guard<std::mutex> hold(graph_->lock);
    // Without a file the caller's width and height stay as they were.
    if (!graph_->file) return;
    width = graph_->file->Width();
    height = graph_->file->Height();
}

void TIEDirectShow::GetSample(TIEBitmap& bitmap) {
    std::lock_guard<std::mutex> hold(FrameLock);
    if (GrabbedFrame.Empty()) return;
    bitmap.CopyFromTBitmap(GrabbedFrame);
    if (bitmap.GetPixelFormat() != ie24RGB) bitmap.SetPixelFormat(ie24RGB);
}

// Since the grabber is empty afterwards, SetPosition to the same frame decodes it again instead of
// returning early.
void TIEDirectShow::TakeSample(TIEBitmap& bitmap) {
    std::lock_guard<std::mutex> hold(FrameLock);
    if (GrabbedFrame.Empty()) return;
    // The frame's pixels become the bitmap's, not copied, where they can.
    bitmap.TakeFromTBitmap(GrabbedFrame);
    if (bitmap.GetPixelFormat() != ie24RGB) bitmap.SetPixelFormat(ie24RGB);
    // What is left given back (assigning an empty bitmap would keep it).
    GrabbedFrame.SetSize(0, 0);
}

// ---------------------------------------------------------------- notifications

void TIEDirectShow::SetNotifyWindow(HWND window, uint32_t newFrameMessage, uint32_t eventMessage) {
    std::lock_guard<std::mutex> hold(graph_->lock);
    graph_->window = window;
    graph_->newFrameMessage = newFrameMessage;
    graph_->eventMessage = eventMessage;
    // A grabber that had no window to call keeps quiet until Connect.
    if (window == 0) graph_->frameCallback = false;
}

HWND TIEDirectShow::NotifyWindow() const {
    std::lock_guard<std::mutex> hold(graph_->lock);
    return graph_->window;
}

int64_t TIEDirectShow::PostedFrames() const {
    std::lock_guard<std::mutex> hold(graph_->lock);
    return graph_->posted;
}
