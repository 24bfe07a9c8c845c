/*
 * Shows the current grabbed video frame in an image view. Connecting sets the source rectangle to
 * the whole frame, the view supplies the destination, and repainting stretches one onto the other.
 * FrameLock guards the frame and both rectangles.
 */
#include "imaging/extra/ie_video_player.h"

#include "platform/errors.h"

TIEVideoFilePlayer::TIEVideoFilePlayer() {
    RendersIntoView = true;
    EnableSampleGrabber = true;
}

TIEVideoFilePlayer::~TIEVideoFilePlayer() { Disconnect(); }

void TIEVideoFilePlayer::Connect() {
    TIEDirectShow::Connect();
    if (!Connected()) throw Exception(LastError());
    {
        // The lock ends with this block, so Pause runs without it.
        std::lock_guard<std::mutex> hold(FrameLock);
        source_ = {0, 0, GrabbedFrame.Width(), GrabbedFrame.Height()};
    }
    Pause();
}

void TIEVideoFilePlayer::RepaintVideo(TWinControl&, TCanvas& canvas) {
    std::lock_guard<std::mutex> hold(FrameLock);
    // The destination stays empty until SetVideoPosition is first called, so earlier repaints draw
    // nothing.
    if (GrabbedFrame.Empty() || destination_.Right <= destination_.Left || destination_.Bottom <= destination_.Top)
        return;
    canvas.StretchMode = HALFTONE;
    canvas.CopyRect(destination_, GrabbedFrame, source_);
}

void TIEVideoFilePlayer::GetNativeVideoSize(int32_t& width, int32_t& height) const {
    const bool connected = Connected();
    std::lock_guard<std::mutex> hold(FrameLock);
    width = connected ? GrabbedFrame.Width() : 0;
    height = connected ? GrabbedFrame.Height() : 0;
}

void TIEVideoFilePlayer::SetVideoPosition(const TRect& source, const TRect& destination) {
    std::lock_guard<std::mutex> hold(FrameLock);
    source_ = source;
    destination_ = destination;
}

namespace {
[[maybe_unused]] const bool installed = (IEUseVideoFilePlayer(), true);
}

void IEUseVideoFilePlayer() {
    IESetDirectShowMaker([] { return std::make_unique<TIEVideoFilePlayer>(); });
}
