// TIEDirectShow, the media source of the image library: it plays a video
// file into a frame grabber so that single frames can be taken out of it
// (count, seek, grab), and tells a window about new frames and the end of
// the file by posted messages (the object itself in LParam). FFmpeg's
// libraries read and decode the file (platform/video).
//
// Positions and lengths are given in the current time format: 1 counts
// frames from 0, 5 (the default) counts media time in 100-nanosecond units
// from the first frame. A file that cannot be played leaves the object
// unconnected with duration 0, and LastError says why; every operation then
// does nothing or gives 0.
//
// The image view sees the object through the input/output component
// (GetDirectShow): a view-drawing descendant in the extras library says
// RendersIntoView and draws its frame there. Live objects are known
// (IEDirectShowAlive), so that a message a destroyed object posted is
// ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/geometry.h"
#include "platform/ui/control.h"

// One capability of a capture stream's configuration (a video file has
// none).
struct TIEVideoFormat {
    std::string Format;
    std::string VideoStandards;
    int32_t BitRate = 0;
    int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
    int32_t GranularityX = 0, GranularityY = 0;
};

// Time formats of positions and lengths.
constexpr int32_t IETF_NONE = 0, IETF_FRAME = 1, IETF_SAMPLE = 2, IETF_FIELD = 3, IETF_BYTE = 4,
                  IETF_MEDIATIME = 5;
// The event message's WParam when the file has played to its end.
constexpr intptr_t IEEC_COMPLETE = 1;

class TIEDirectShow {
public:
    TIEDirectShow();
    virtual ~TIEDirectShow();
    TIEDirectShow(const TIEDirectShow&) = delete;
    TIEDirectShow& operator=(const TIEDirectShow&) = delete;

    // ------------------------------------------------------------ settings
    // The media file Connect opens (empty: no source).
    std::string FileInput;
    // Frames go to a grabber whose every new frame is announced to the
    // notify window (when there is one at Connect).
    bool EnableSampleGrabber = false;
    // Kept for capture clocks; a file's clock has no slave.
    int32_t ClockErrorTolerance = -1;
    // The video is drawn into the view's window by the object (RepaintVideo).
    bool RendersIntoView = false;
    // Connect decodes the first frame for the grabber (off: it only checks
    // that the file holds one, for a caller that grabs at positions it sets).
    bool CueFirstFrame = true;
    // Capture capabilities and crossbar inputs; empty for files.
    std::vector<std::unique_ptr<TIEVideoFormat>> VideoFormats;
    std::vector<std::string> VideoInputSources;
    // Why the last Connect left the object unconnected (empty otherwise).
    std::string LastError() const;

    // ------------------------------------------------------------ the graph
    // Opens FileInput with its first frame ready to grab; stopped.
    virtual void Connect();
    // Stops a running file and releases it.
    virtual void Disconnect();
    virtual bool Connected() const;
    // Plays from the current position at the file's frame rate.
    virtual void Run();
    virtual void Pause();
    // 0 stopped, 1 paused, 2 running; 0 without a file.
    virtual int32_t GetState() const;

    // ------------------------------------------------------------ positions
    // Codes other than 0 to 5 are ignored; formats 2, 3, 4 are accepted but
    // positions in them are 0.
    void SetTimeFormat(int32_t code);
    int32_t GetTimeFormat() const;
    int64_t GetDuration();
    int64_t GetPosition();
    // Moves to the frame at the position (the last one starting at or
    // before it) and puts it into the grabber; a position past the end
    // changes nothing. False when the object did not move there; a frame
    // the load's budget refuses raises its refusal (EWorkBudget).
    bool SetPosition(int64_t position);
    // The time a frame is shown, in 100-nanosecond units.
    int64_t GetAverageTimePerFrame();
    // The video's size; the name stays as given (a file has no stream
    // configuration to name its format).
    void GetCurrentVideoFormat(int32_t& width, int32_t& height, std::string& name);
    // The grabbed frame into bitmap, reallocated as ie24RGB of the video's
    // size when it is not; nothing without a frame.
    virtual void GetSample(TIEBitmap& bitmap);
    // The same, the grabber then let go of its frame (a caller that takes
    // each frame once need not have it kept twice).
    void TakeSample(TIEBitmap& bitmap);

    // ------------------------------------------------------------ notifications
    // Where the new-frame and event messages go (0: nowhere).
    virtual void SetNotifyWindow(HWND window, uint32_t newFrameMessage, uint32_t eventMessage);
    HWND NotifyWindow() const;
    // Messages posted since Connect (new frames, events).
    int64_t PostedFrames() const;

    // ------------------------------------------------------------ drawing into a window
    // Draws the current frame onto the window's canvas at the destination
    // given last; nothing unless the object renders into the view.
    virtual void RepaintVideo(TWinControl& /*window*/, TCanvas& /*canvas*/) {}
    virtual void GetNativeVideoSize(int32_t& width, int32_t& height) const { width = height = 0; }
    // Source in video pixels, destination in client pixels (left, top,
    // right, bottom each).
    virtual void SetVideoPosition(const TRect& /*source*/, const TRect& /*destination*/) {}

protected:
    // True to start again at the end of the file instead of stopping.
    virtual bool RepeatAtEnd() const { return false; }
    // The grabbed frame, guarded by FrameLock (the player thread replaces
    // it while running).
    mutable std::mutex FrameLock;
    TBitmap GrabbedFrame;

private:
    struct TGraph;
    std::unique_ptr<TGraph> graph_;
    void Play();
    void Post(bool newFrame);
    void StopThread();
};

bool IEDirectShowAlive(const TIEDirectShow* object);
using TIEDirectShowMaker = std::function<std::unique_ptr<TIEDirectShow>()>;
void IESetDirectShowMaker(TIEDirectShowMaker maker);
// A new video object from the registered maker (the plain media source
// without one).
std::unique_ptr<TIEDirectShow> IEMakeDirectShow();
