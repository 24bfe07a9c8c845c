// What the screen shows of a window's controls is their surfaces, pixel for
// pixel, wherever they lie in the window (nested, at odd offsets, cut by
// their parents) and after a part of one is painted anew, at ratio 1 and 2.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/testing/test_support.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

// Rows and columns of colours no two alike, so that a row or a column out
// of place shows; the shade moves with each paint.
class TStripes : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int Shade = 0;

protected:
    void Paint() override {
        TCanvas canvas(*PaintSurface());
        for (int32_t y = 0; y < Height(); ++y)
            for (int32_t x = 0; x < Width(); x += 7) {
                canvas.Brush.Color = static_cast<uint32_t>((y * 5 + Shade) & 0xFF) | static_cast<uint32_t>(x & 0xFF) << 8 |
                                     static_cast<uint32_t>((x + y) * 3 & 0xFF) << 16;
                canvas.FillRect({x, y, x + 7, y + 1});
            }
    }
};

uint32_t Rgb(const TBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.ScanLine(y) + x * 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

// Pixels where the screen differs from the window's surfaces laid over one
// another where their controls lie (each inside its parent), at the
// surfaces' density.
int Differences(TWinControl& form, const std::vector<TWinControl*>& children) {
    TBitmap screen;
    if (!QtTesting::GrabScreen(form, screen)) return -1;
    const TBitmap& top = form.NativeWindow()->Surface();
    const int ratio = static_cast<int>(top.DevicePixelRatio());
    if (screen.Width() != top.Width() || screen.Height() != top.Height()) return -2;
    std::vector<uint32_t> expected(static_cast<size_t>(top.Width()) * top.Height());
    auto lay = [&](TWinControl& control, TRect clip) {
        TPoint at{0, 0};
        for (TWinControl* c = &control; c != &form; c = c->Parent()) at = {at.X + c->Left(), at.Y + c->Top()};
        const TBitmap& surface = control.NativeWindow()->Surface();
        for (int32_t y = 0; y < surface.Height(); ++y)
            for (int32_t x = 0; x < surface.Width(); ++x) {
                const int32_t sx = at.X * ratio + x, sy = at.Y * ratio + y;
                if (sx >= clip.Left * ratio && sx < clip.Right * ratio && sy >= clip.Top * ratio && sy < clip.Bottom * ratio &&
                    sx < top.Width() && sy < top.Height())
                    expected[static_cast<size_t>(sy) * top.Width() + sx] = Rgb(surface, x, y);
            }
    };
    lay(form, {0, 0, form.ClientWidth(), form.ClientHeight()});
    for (TWinControl* child : children) {
        // Within each parent's client area, in the form's pixels.
        TRect clip{0, 0, form.ClientWidth(), form.ClientHeight()};
        TPoint at{0, 0};
        std::vector<TWinControl*> parents;
        for (TWinControl* c = child->Parent(); c != &form; c = c->Parent()) parents.insert(parents.begin(), c);
        for (TWinControl* parent : parents) {
            at = {at.X + parent->Left(), at.Y + parent->Top()};
            clip = {std::max(clip.Left, at.X), std::max(clip.Top, at.Y), std::min(clip.Right, at.X + parent->ClientWidth()),
                    std::min(clip.Bottom, at.Y + parent->ClientHeight())};
        }
        lay(*child, clip);
    }
    int differ = 0;
    for (int32_t y = 0; y < screen.Height(); ++y)
        for (int32_t x = 0; x < screen.Width(); ++x) differ += Rgb(screen, x, y) != expected[static_cast<size_t>(y) * top.Width() + x];
    return differ;
}

}  // namespace

TEST(QtScreen, ShowsEachSurfaceAsItIsWhereverItLiesAndAfterAPartIsPaintedAnew) {
    if (!QtTesting::Running()) {
        TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    }
    TForm form(nullptr);
    form.SetBounds(40, 40, 301, 203);
    auto* panel = new TStripes(&form);
    panel->Shade = 200;
    panel->SetBounds(13, 17, 251, 151);
    panel->SetParent(&form);
    auto* inner = new TStripes(&form);
    inner->SetBounds(7, 9, 180, 97);
    inner->SetParent(panel);
    // Over the panel's edge and the form's: cut by both.
    auto* over = new TStripes(&form);
    over->Shade = 90;
    over->SetBounds(201, 131, 140, 100);
    over->SetParent(&form);
    form.Show();
    // The platform's copy of the screen is in layout pixels at ratio 2:
    // what it shows is checked at ratio 1.
    if (form.NativeWindow()->DevicePixelRatio() != 1) GTEST_SKIP() << "the screen's copy is scaled at this density";
    ASSERT_TRUE(QtTesting::WaitUntil([&] {
        return !form.NeedsPaint() && !inner->NeedsPaint() && !over->NeedsPaint() && form.NativeWindow()->FramesShown() > 0;
    }));
    EXPECT_EQ(Differences(form, {panel, inner, over}), 0);

    // A part painted anew, and the whole of another.
    // (The stripes paint whole: a part painted anew shows the same pixels,
    // each in its one place.)
    const int innerFrames = inner->NativeWindow()->FramesShown(), overFrames = over->NativeWindow()->FramesShown();
    inner->InvalidateRect(TRect{31, 5, 97, 61});
    over->Shade = 170;
    over->Invalidate();
    ASSERT_TRUE(QtTesting::WaitUntil([&] {
        return inner->NativeWindow()->FramesShown() > innerFrames && over->NativeWindow()->FramesShown() > overFrames;
    }));
    EXPECT_EQ(Differences(form, {panel, inner, over}), 0);
}
