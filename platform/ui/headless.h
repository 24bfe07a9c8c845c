// The headless plugin: windows are in-memory surfaces, time moves only when
// the caller advances it, and input is injected. Same controls, same
// messages, no display.
#pragma once

#include <map>
#include <vector>

#include "platform/ui/backend.h"

class THeadlessBackend;

class THeadlessWindow : public TNativeWindow {
public:
    THeadlessWindow(TWinControl& control, TNativeWindow* parent) : control_(control), parent_(parent) {}
    void SetBounds(const TRect& bounds) override { bounds_ = bounds; }
    void SetVisible(bool visible) override { visible_ = visible; }
    TBitmap& Surface() override { return surface_; }
    void Present(const TRect& area) override { ++presents_; lastPresented_ = area; }
    void SetCursor(TCursor cursor) override { cursor_ = cursor; }
    void SetScrollBar(int bar, bool shown, bool enabled, int min, int max, int page, int position) override;
    int FramesShown() const override { return presents_; }
    void SetMdiClient(const std::optional<TRect>& area) override { mdiClient_ = area; }
    void SetLayered(std::optional<uint8_t> alpha, std::optional<uint32_t> transparentColor) override {
        alpha_ = alpha;
        transparentColor_ = transparentColor;
    }

    struct TBarState {
        bool Shown = false, Enabled = true;
        int Min = 0, Max = 0, Page = 0, Position = 0;
    };
    TWinControl& Control() const { return control_; }
    // The window it was made in (an MDI child's: its MDI form's).
    TNativeWindow* Parent() const { return parent_; }
    const std::optional<TRect>& MdiClient() const { return mdiClient_; }
    const std::optional<uint8_t>& Alpha() const { return alpha_; }
    const std::optional<uint32_t>& TransparentColor() const { return transparentColor_; }
    const TRect& Bounds() const { return bounds_; }
    bool Visible() const { return visible_; }
    TCursor Cursor() const { return cursor_; }
    int Presents() const { return presents_; }
    const TRect& LastPresented() const { return lastPresented_; }
    const TBarState& Bar(int bar) const { return bars_[bar == 0 ? 0 : 1]; }

private:
    TWinControl& control_;
    TNativeWindow* parent_;
    std::optional<TRect> mdiClient_;
    std::optional<uint8_t> alpha_;
    std::optional<uint32_t> transparentColor_;
    TRect bounds_{};
    bool visible_ = false;
    TBitmap surface_;
    TCursor cursor_ = 0;
    int presents_ = 0;
    TRect lastPresented_{};
    TBarState bars_[2];
};

class THeadlessBackend : public TUIBackend {
public:
    std::string Name() const override { return "headless"; }
    std::unique_ptr<TNativeWindow> CreateNativeWindow(TWinControl& control, TNativeWindow* parent) override;
    uint64_t Now() override { return now_; }
    // Never sleeps: the clock jumps to the timeout, so timers due by then
    // fire at once and tests stay fast.
    void WaitForEvents(int64_t timeoutMs) override;
    void Wake() override {}
    void PumpEvents() override {}
    int GetSystemMetric(TSystemMetric metric) const override;
    void RunUntil(const std::function<bool()>& done) override;
    // Without a test script the user cancels; with one, the script drives
    // a stand-in of the dialog (no standard controls, the request's panel
    // and notifications as on a real desktop).
    bool FileDialog(TFileDialogRequest& request) override;

    void AdvanceTime(uint64_t ms) { now_ += ms; }
    // Active unless a test says the desktop went to another program.
    bool ApplicationActive() const override { return active_; }
    void SetApplicationActive(bool active) { active_ = active; }

private:
    uint64_t now_ = 1;
    bool active_ = true;
};

// The running plugin when it is the headless one, else nullptr.
THeadlessBackend* HeadlessBackend();
