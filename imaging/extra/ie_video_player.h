// The video object that plays a video file into an image view: the media
// source's frames, decoded on its thread at the file's frame rate and each
// announced to the notify window by a posted new-frame message (the object
// in LParam), are drawn into the view's window where the view puts its
// current layer (RendersIntoView). The end of the file is announced by the
// event message; with Loop the file starts again instead.
#pragma once

#include <atomic>
#include <cstdint>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_view_services.h"

class TIEVideoFilePlayer : public TIEDirectShow {
public:
    TIEVideoFilePlayer();
    ~TIEVideoFilePlayer() override;

    std::atomic<bool> Loop{false};
    // Opens FileInput and shows its first frame (paused); raises with the
    // reason when the file cannot be played.
    void Connect() override;

    void RepaintVideo(TWinControl& window, TCanvas& canvas) override;
    void GetNativeVideoSize(int32_t& width, int32_t& height) const override;
    void SetVideoPosition(const TRect& source, const TRect& destination) override;

protected:
    bool RepeatAtEnd() const override { return Loop; }

private:
    // Guarded by FrameLock.
    TRect source_{}, destination_{};
};

// Installs the player as the maker of the input/output components' video
// objects (done when the program holds this library; calling it is safe).
void IEUseVideoFilePlayer();
