/*
 * Holds the one active theme and the listeners for its changes, and draws theme parts onto a
 * canvas. A part is first drawn into a bitmap of its own and then blended pixel by pixel, so a
 * theme never writes to the canvas directly.
 */
#include "platform/ui/theme.h"

#include "platform/canvas.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// A static inside a function is built on first use, so code running during start-up can already
// reach it.
std::unique_ptr<TUITheme>& Theme() {
    static std::unique_ptr<TUITheme> theme;
    return theme;
}

// Ids only grow, so the map's key order is the order of adding.
std::map<int, std::function<void()>>& Listeners() {
    static std::map<int, std::function<void()>> listeners;
    return listeners;
}

}  // namespace

TUITheme* UITheme() { return Theme().get(); }

bool DrawThemePart(TCanvas& canvas, const std::string& className, int part, int state, const TRect& rect,
                   const TRect* clip) {
    if (!UITheme()) return false;
    const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    // An empty rectangle counts as drawn, so the caller does not fall back to its classic drawing.
    if (w <= 0 || h <= 0) return true;
    // Drawn at the canvas's density and laid on its own pixels.
    const int32_t scale = canvas.Scale();
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetDevicePixelRatio(scale);
    // At scale 2 a part of 10 by 20 gets 20 by 40 pixels, while DrawPart is still given 10 by 20.
    picture.SetSize(w * scale, h * scale);
    if (!UITheme()->DrawPart(className, part, state, picture, TRect{0, 0, w, h})) return false;
    TBitmap& target = canvas.Bitmap();
    // Premultiplied pixels over the canvas's.
    for (int32_t y = 0; y < h * scale; ++y) {
        const uint8_t* row = picture.ScanLine(y);
        const int32_t cy = rect.Top * scale + y;
        if (cy < 0 || cy >= target.Height()) continue;
        uint8_t* out = target.ScanLine(cy);
        for (int32_t x = 0; x < w * scale; ++x) {
            const int32_t cx = rect.Left * scale + x;
            // Clip is in layout pixels, and its right and bottom edges lie outside.
            if (clip && (cx < clip->Left * scale || cx >= clip->Right * scale || cy < clip->Top * scale ||
                         cy >= clip->Bottom * scale))
                continue;
            const uint8_t* p = row + x * 4;
            if (p[3] == 0 || !canvas.DevicePtVisible(cx, cy)) continue;
            const uint32_t under = target.PixelColor(out, cx);  // 0xRRGGBB
            uint32_t mixed = 0;
            for (int c = 0; c < 3; ++c) {
                const uint32_t source = p[c], back = (under >> (8 * c)) & 255;
                // The source already contains its alpha, so only the background is weighted:
                // source 64, alpha 128 and background 200 give 64 + 200 * 127 / 255 = 163. The
                // limit of 255 keeps a channel from spilling into the next.
                mixed |= std::min(255u, source + back * (255u - p[3]) / 255u) << (8 * c);
            }
            target.SetPixelColor(out, cx, mixed);
        }
    }
    return true;
}

void SetUITheme(std::unique_ptr<TUITheme> theme) { Theme() = std::move(theme); }

// Leaves the holder empty, so UITheme() returns nullptr until a theme is set again.
std::unique_ptr<TUITheme> TakeUITheme() { return std::move(Theme()); }

int AddThemeChangeListener(std::function<void()> listener) {
    static int next = 0;
    Listeners()[++next] = std::move(listener);
    return next;
}

void RemoveThemeChangeListener(int id) { Listeners().erase(id); }

void NotifyThemeChanged() {
    // A listener may remove itself (or others) while it is called.
    std::vector<int> ids;
    for (const auto& entry : Listeners()) ids.push_back(entry.first);
    for (int id : ids) {
        // Looked up afresh, since an earlier listener may have removed this id. Listeners added
        // during the round wait for the next.
        const auto found = Listeners().find(id);
        if (found != Listeners().end() && found->second) found->second();
    }
}
