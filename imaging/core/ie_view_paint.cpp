// Painting of the image view: the back buffer composed by the layer drawing
// (background, layers, layer boxes and grips, selection marks, pixel grid)
// and copied to the window only where the window is dirty; the selection
// outline, the version text and the interaction hint go over it.
#include <algorithm>
#include <cmath>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_render.h"
#include "imaging/core/ie_view.h"
#include "imaging/core/ie_view_painters.h"
#include "imaging/core/ie_view_services.h"
#include "platform/colour.h"
#include "platform/mathutil.h"
#include "platform/system_colours.h"

namespace {
int32_t Round32(double x) { return static_cast<int32_t>(RoundHalfEven(x)); }

void PutRGB(TIEBitmap& dest, int32_t x, int32_t y, uint32_t rgb) {
    // Nothing is checked here: callers must keep x and y inside the bitmap, and the bitmap must
    // hold three bytes per pixel. The swap leaves blue first in memory, so 0x0000FF (red) is
    // stored as 00 00 FF.
    uint8_t* p = dest.GetScanline(y) + 3 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(rgb & 0xFF);  // TColor: red in the low byte
    p[1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
    std::swap(p[0], p[2]);
}

// A sunken edge two pixels wide just inside r: shadow above and left,
// highlight below and right, the inner pair darker than the outer.
void SunkenEdge(TCanvas& canvas, const TRect& r) {
    // The pen position carries over from one stroke to the next: the first colour ends at the top
    // right corner and the second goes on from there, so the order of the calls matters. Right and
    // Bottom are exclusive, hence the -1.
    auto frame = [&canvas](const TRect& box, TColor topLeft, TColor bottomRight) {
        canvas.Pen.Color = ColorToRGB(topLeft);
        canvas.MoveTo(box.Left, box.Bottom - 1);
        canvas.LineTo(box.Left, box.Top);
        canvas.LineTo(box.Right - 1, box.Top);
        canvas.Pen.Color = ColorToRGB(bottomRight);
        canvas.LineTo(box.Right - 1, box.Bottom - 1);
        canvas.LineTo(box.Left - 1, box.Bottom - 1);
    };
    frame(r, SystemColours::clBtnShadow, SystemColours::clBtnHighlight);
    // For an image from 10 to 20 the caller passes 8 to 22: the outer pair then lies on columns 8
    // and 21, the inner pair on 9 and 20, and the image's own columns 10 to 19 stay uncovered.
    frame({r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, SystemColours::cl3DDkShadow, SysColor(COLOR_3DLIGHT));
}

// Squares of size, the first of the first row in first and alternating
// with second, each row of squares starting with the other colour.
void Chessboard(TIEBitmap& dest, const TRect& r, int32_t size, TColor first, TColor second) {
    // A size of zero or less becomes 1, as the size is a divisor below.
    size = std::max(size, 1);
    // The pixels are written straight into the scanlines, where a canvas clip region has no
    // effect, so the loops themselves must stay inside the bitmap.
    for (int32_t y = std::max(r.Top, 0); y < std::min(r.Bottom, dest.GetHeight()); ++y)
        for (int32_t x = std::max(r.Left, 0); x < std::min(r.Right, dest.GetWidth()); ++x) {
            // Squares are counted from the corner of r, not of the bitmap, so the pattern moves
            // with the rectangle. With size 8 and r.Left 10, columns 10 to 17 of the first row
            // take the first colour and 18 to 25 the second.
            const bool odd = (((x - r.Left) / size) + ((y - r.Top) / size)) % 2 != 0;
            PutRGB(dest, x, y, odd ? second : first);
        }
}
}  // namespace

void IEDrawBackground(TIEBitmap& dest, TCanvas& canvas, const TRect& area, TColor color, TIEBackgroundStyle style,
                      int32_t chessSize, int32_t chessBrush, TColor gradientEnd, const TRect* image) {
    if (area.Right <= area.Left || area.Bottom <= area.Top) return;
    const TColor back = ColorToRGB(color);
    // Inverts the three colour bytes and masks off the top one: white 0xFFFFFF gives black,
    // 0x0000FF gives 0xFFFF00.
    const TColor complement = ~back & 0xFFFFFF;
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = back;
    // The framing styles only frame an image of at least 2 x 2 pixels.
    const bool framed = image != nullptr && image->Right - image->Left >= 2 && image->Bottom - image->Top >= 2;
    switch (style) {
        case iebsCropped:
            // Here the surroundings take the button face colour, not the view's background colour.
            // The brush goes back to the background colour afterwards, as the other solid styles
            // leave it.
            canvas.Brush.Color = ColorToRGB(SystemColours::clBtnFace);
            canvas.FillRect(area);
            if (framed) SunkenEdge(canvas, {image->Left - 2, image->Top - 2, image->Right + 2, image->Bottom + 2});
            canvas.Brush.Color = back;
            break;
        case iebsCropShadow:
            canvas.FillRect(area);
            // The shadow helpers are handed the bitmap itself and run only on a 24-bit one. Any
            // other format, or an image too small to frame, keeps the plain fill.
            if (framed && dest.GetPixelFormat() == ie24RGB) {
                TBitmap* bitmap = dest.GetTBitmap();
                IEDrawShadowRight(canvas, bitmap, image->Right, image->Top, image->Right + 5, image->Bottom + 3);
                IEDrawShadowBottom(canvas, bitmap, image->Left, image->Bottom, image->Right + 4, image->Bottom + 5);
            }
            break;
        case iebsSoftShadow:
            canvas.FillRect(area);
            if (framed && dest.GetPixelFormat() == ie24RGB)
                IEDrawSoftShadow(*dest.GetTBitmap(), image->Left, image->Top, image->Right, image->Bottom);
            break;
        case iebsChessboard:
            // The brush style only decides which colour the top left square gets; any value other
            // than BS_SOLID swaps the two.
            if (chessBrush == BS_SOLID) Chessboard(dest, area, chessSize, back, complement);
            else Chessboard(dest, area, chessSize, complement, back);
            break;
        case iebsGradient: {
            const int32_t height = area.Bottom - area.Top;
            for (int32_t y = std::max(area.Top, 0); y < std::min(area.Bottom, dest.GetHeight()); ++y) {
                // The fraction runs from 0 on the first row of the area to 1 on the last, and a
                // one-row area stays at 0 instead of dividing by zero. It is measured from
                // area.Top even if rows above the bitmap are skipped, so clipping doesn't shift
                // the colours.
                const double t = height > 1 ? static_cast<double>(y - area.Top) / (height - 1) : 0;
                // Blends one colour byte and puts it back at its own position, so the three
                // results can be joined with OR. With t at 0.5, a byte going from 0 to 200 gives
                // 100; as t stays within 0 and 1, no byte can spill into its neighbour.
                auto mix = [&](int shift) {
                    const double a = (back >> shift) & 0xFF, b = (ColorToRGB(gradientEnd) >> shift) & 0xFF;
                    return static_cast<uint32_t>(Round32(a + (b - a) * t)) << shift;
                };
                const uint32_t c = mix(0) | mix(8) | mix(16);
                for (int32_t x = std::max(area.Left, 0); x < std::min(area.Right, dest.GetWidth()); ++x)
                    PutRGB(dest, x, y, c);
            }
            break;
        }
        case iebsDiagonals:
            canvas.FillRect(area);
            canvas.Pen.Color = complement;
            canvas.MoveTo(area.Left, area.Top);
            canvas.LineTo(area.Right, area.Bottom);
            canvas.MoveTo(area.Right, area.Top);
            canvas.LineTo(area.Left, area.Bottom);
            break;
        case iebsHorizontalLines:
        case iebsVerticalLines:
        case iebsFDiagonal:
        case iebsBDiagonal:
        case iebsCross:
        case iebsDiagCross:
            // The solid fill comes first and supplies the colour between the hatch lines drawn by
            // the second fill.
            canvas.FillRect(area);
            canvas.Brush.Style = BS_HATCHED;
            // The hatch is found by arithmetic, so the six styles must keep consecutive values in
            // the order of the HS_ constants. A style two places after iebsHorizontalLines gives
            // HS_FDIAGONAL. Inserting or reordering a style would select the wrong pattern.
            canvas.Brush.Hatch = style - iebsHorizontalLines + HS_HORIZONTAL;
            canvas.Brush.Color = complement;
            canvas.FillRect(area);
            canvas.Brush.Style = BS_SOLID;
            canvas.Brush.Color = back;
            break;
        // iebsPhotoLike also ends here if it is passed in: its special look is made by
        // TVidurErView::DrawBackground, which doesn't call this function for it.
        default: canvas.FillRect(area);
    }
}

void IEInvalidateViewRect(TVidurErView& view, const TRect& rect) { view.InvalidateViewRect(rect); }

void TVidurErView::InvalidateViewRect(const TRect& rect) {
    // Without this flag the next paint would copy the old composed picture again; invalidating the
    // window alone doesn't recompose the buffer.
    backBufferDirty_ = true;
    InvalidateRect(rect);
}

TCanvas& TVidurErView::GetCanvas() {
    TBitmap* bitmap = backBuffer_->GetTBitmap();
    // The canvas is kept between calls and replaced once the buffer hands out a different bitmap
    // object, compared by address. A reference obtained earlier is dangling after such a
    // replacement, so callers should fetch it anew instead of storing it.
    if (!backCanvas_ || &backCanvas_->Bitmap() != bitmap) backCanvas_ = std::make_unique<TCanvas>(*bitmap);
    return *backCanvas_;
}

void TVidurErView::SetDrawVersion(bool value) {
    drawVersion_ = value;
    // The text goes directly onto the window surface, not into the back buffer, so the buffer
    // isn't marked dirty.
    Paint();
}

void TVidurErView::SetChessboardStyle(int32_t size, int32_t brushStyle) {
    ChessboardSize = size;
    ChessboardBrushStyle = brushStyle;
}

void TVidurErView::SetWallPaper(const TBitmap& picture) {
    wallPaper_ = picture;
    backBufferDirty_ = true;
    Update();
}

void TVidurErView::SetWallPaperStyle(TIEWallPaperStyle style) {
    if (style == wallPaperStyle_) return;
    wallPaperStyle_ = style;
    backBufferDirty_ = true;
    Update();
}

void TVidurErView::DrawBackground(TIEBitmap& dest, const TRect& image, const TRect& clip) {
    TCanvas canvas(*dest.GetTBitmap());
    const TRect area{0, 0, dest.GetWidth(), dest.GetHeight()};
    // An empty clip means no clipping at all, which is how DrawViewBackground asks for the whole
    // bitmap. The area given to the handler and to the fills remains the full bitmap either way.
    if (clip.Right > clip.Left && clip.Bottom > clip.Top) canvas.IntersectClipRect(clip);
    bool handled = false;
    // A handler that sets handled replaces everything below, the wallpaper included. It draws on a
    // canvas that already carries the clip.
    if (OnDrawBackground) OnDrawBackground(*this, canvas, area, handled);
    if (!handled) {
        const TColor back = ColorToRGB(Background());
        const TColor complement = ~back & 0xFFFFFF;
        canvas.Brush.Style = BS_SOLID;
        canvas.Brush.Color = back;
        if (BackgroundStyle() == iebsPhotoLike) {
            // The photo look is built in layers: a grey surround over the whole area, the
            // chessboard on the image's rectangle only, then a black frame one pixel outside it.
            // The null brush keeps the frame from filling over the chessboard.
            canvas.Brush.Color = 0xB0B0B0;
            canvas.FillRect(area);
            Chessboard(dest, image, ChessboardSize, back, complement);
            canvas.Pen.Color = 0;
            canvas.Brush.Style = BS_NULL;
            canvas.Rectangle(image.Left - 1, image.Top - 1, image.Right + 1, image.Bottom + 1);
        } else {
            IEDrawBackground(dest, canvas, area, back, BackgroundStyle(), ChessboardSize, ChessboardBrushStyle,
                             GradientEndColor, &image);
        }
        if (!wallPaper_.Empty()) {
            const int32_t w = BackgroundStyle() == iebsPhotoLike ? image.Right - image.Left : area.Right;
            const int32_t h = BackgroundStyle() == iebsPhotoLike ? image.Bottom - image.Top : area.Bottom;
            switch (wallPaperStyle_) {
                case iewoNormal: canvas.Draw(0, 0, wallPaper_); break;
                case iewoStretch: canvas.StretchDraw({0, 0, w, h}, wallPaper_); break;
                case iewoTile:
                    // The step is at least 1, so a picture reporting a zero size can't make the
                    // loop endless. A tile 100 wide on a width of 250 is drawn at 0, 100 and 200,
                    // the last one running past the edge.
                    for (int32_t y = 0; y < h; y += std::max(wallPaper_.Height(), 1))
                        for (int32_t x = 0; x < w; x += std::max(wallPaper_.Width(), 1)) canvas.Draw(x, y, wallPaper_);
                    break;
            }
        }
    }
}

void IEDrawViewBackground(TVidurErView& view, TIEBitmap& dest) { view.DrawViewBackground(dest); }

void TVidurErView::DrawViewBackground(TIEBitmap& dest) {
    // The members hold an offset and a size, while DrawBackground wants edges, so the sums give
    // the right and bottom sides.
    DrawBackground(dest, {offsetX_, offsetY_, offsetX_ + dstWidth_, offsetY_ + dstHeight_}, {});
}

// ---------------------------------------------------------------- transitions

TBitmap TVidurErView::ComposedPicture() {
    // Returns a separate copy of the composed view, so a transition can keep it while the back
    // buffer is drawn again. The size is raised to at least 1 x 1, which gives a valid picture
    // even for a view without an area.
    const int32_t width = std::max(GetViewAreaWidth(), 1), height = std::max(GetViewAreaHeight(), 1);
    if (backBuffer_->GetWidth() != width || backBuffer_->GetHeight() != height) {
        backBuffer_->Allocate(width, height, ie24RGB);
        backBufferDirty_ = true;
    }
    if (backBufferDirty_) {
        // This can run outside a paint pass, so the drawn rectangle and the zoom tables are
        // brought up to date before the layers are drawn.
        UpdateViewRect();
        UpdateZoomTables();
        DrawLayersToBuffer(*backBuffer_, true, true, {});
        if (OnDrawBackBuffer) OnDrawBackBuffer(this);
        // Cleared only after the handler has run, so a handler that marks the buffer dirty doesn't
        // cause another composition on the next paint.
        backBufferDirty_ = false;
    }
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(backBuffer_->GetScanline(y), static_cast<size_t>(width) * 3, picture.ScanLine(y));
    return picture;
}

void TVidurErView::PrepareTransition() {
    // To be called before the view's content changes, with RunTransition after the change: this
    // picture becomes the start of the transition and the one composed there its end.
    if (transition_->Running()) transition_->Stop();
    transitionSource_ = ComposedPicture();
}

void TVidurErView::RunTransition(TIETransitionType kind, int32_t duration) {
    if (transition_->Running()) transition_->Stop();
    // The prepared picture is taken out and the member emptied, so it serves for one transition
    // only. A later run without a new PrepareTransition has an empty source and takes the
    // background path below.
    TBitmap source = transitionSource_;
    transitionSource_ = TBitmap();
    const TBitmap target = ComposedPicture();
    if (source.Width() != target.Width() || source.Height() != target.Height()) {
        // Without a prepared picture of this size the change starts from
        // the background.
        TIEBitmap back(target.Width(), target.Height(), ie24RGB);
        DrawViewBackground(back);
        source.SetPixelFormat(TPixelFormat::pf24bit);
        source.SetSize(target.Width(), target.Height());
        for (int32_t y = 0; y < target.Height(); ++y)
            std::copy_n(back.GetScanline(y), static_cast<size_t>(target.Width()) * 3, source.ScanLine(y));
    }
    transition_->Run(source, target, kind, duration);
    if (HandleAllocated()) Invalidate();
}

void TVidurErView::RunPanZoom(const TRect& start, const TRect& end, int32_t duration) {
    if (transition_->Running()) transition_->Stop();
    // A picture prepared for an ordinary transition is dropped, since the pan and zoom works from
    // the bitmap of layer 0 and not from composed views.
    transitionSource_ = TBitmap();
    transition_->RunPanZoom(*layers_[0]->bitmap_, start, end, std::max(GetViewAreaWidth(), 1),
                            std::max(GetViewAreaHeight(), 1), duration);
    if (HandleAllocated()) Invalidate();
}

void TVidurErView::StopTransitionAndUpdate() {
    // Paint shows the transition's frame for as long as it runs, so it has to stop before the
    // updated picture can appear.
    if (transition_->Running()) transition_->Stop();
    Update();
}

void TVidurErView::BlitBackBuffer(TBitmap& surface, const TRect& rect) {
    const int32_t areaWidth = GetViewAreaWidth(), areaHeight = GetViewAreaHeight();
    if (backBuffer_->GetWidth() != areaWidth || backBuffer_->GetHeight() != areaHeight) {
        backBuffer_->Allocate(areaWidth, areaHeight, ie24RGB);
        backBufferDirty_ = true;
    }
    if (backBufferDirty_) {
        // The whole buffer is composed: a part left out now would show stale
        // pixels when another part of the window is uncovered later.
        DrawLayersToBuffer(*backBuffer_, true, true, {});
        if (OnDrawBackBuffer) OnDrawBackBuffer(this);
        backBufferDirty_ = false;
    }
    const int32_t left = std::max(rect.Left, 0), top = std::max(rect.Top, 0);
    // The rectangle is cut to the view area and to the surface, as the loop below writes to both
    // by address. If nothing remains, the loops don't run and the recorded size is 0.
    const int32_t right = std::min({rect.Right, areaWidth, surface.Width()});
    const int32_t bottom = std::min({rect.Bottom, areaHeight, surface.Height()});
    // Right and Bottom hold a width and a height here, not edges: a copy from (10, 20) to (110,
    // 70) is recorded as {10, 20, 100, 50}.
    lastBlitRect_ = {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
    // The video draws the current layer's rectangle itself.
    TRect video{};
    if (VideoOverlay() && GetCurrentLayer()) {
        const TRect& d = GetCurrentLayer()->DrawRect;
        // DrawRect keeps its width and height in Right and Bottom, so they are added to the origin
        // to get edges. Without a video the rectangle stays all zero, no row can match it, and the
        // whole area is copied.
        video = {d.Left, d.Top, d.Left + d.Right, d.Top + d.Bottom};
    }
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* in = backBuffer_->GetScanline(y);
        uint8_t* out = surface.ScanLine(y);
        const bool videoRow = y >= video.Top && y < video.Bottom;
        for (int32_t x = left; x < right; ++x) {
            if (videoRow && x >= video.Left && x < video.Right) continue;
            // The buffer has three bytes per pixel and the surface four; the fourth is set to 255,
            // fully opaque.
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 255;
        }
    }
    // The rubber line from the last polygon point to the mouse.
    if (polygonSelecting_ && !lassoSelecting_ && !IsCaptured() && !polygon_.Points.empty() &&
        polygon_.Points.back().X != TIEMask::kPolygonSeparator) {
        TIELayer* layer = GetCurrentLayer();
        TCanvas canvas(surface);
        // Inverting the pixels keeps the line visible on any picture. It is drawn on the surface
        // and not in the back buffer, so the next copy of that region removes it.
        canvas.Pen.Mode = R2_NOT;
        canvas.MoveTo(lastMouseX_, lastMouseY_);
        canvas.LineTo(layer->LayerToViewX(polygon_.Points.back().X), layer->LayerToViewY(polygon_.Points.back().Y));
    }
    // A new window gets the video's notifications.
    if (lastPaintWindow_ != 0 && lastPaintWindow_ != Handle()) GetVidurErIO()->UpdateDShowNotifyWindow();
    lastPaintWindow_ = Handle();
}

bool TVidurErView::VideoOverlay() {
    if (!io_) return false;
    TIEDirectShow* video = io_->GetDirectShow();
    return video->RendersIntoView && video->GetState() != 0;
}

void TVidurErView::Paint() {
    TBitmap* surface = PaintSurface();
    if (AsyncWorking()) {
        // A worker is loading into (or saving from) the bitmap: the window
        // shows its background until the worker's IEM_ASYNCDONE.
        fullRepaint_ = true;
        if (surface && !surface->Empty()) {
            TCanvas canvas(*surface);
            canvas.Brush.Style = BS_SOLID;
            canvas.Brush.Color = ColorToRGB(Background());
            canvas.FillRect({0, 0, surface->Width(), surface->Height()});
        }
        return;
    }
    if (!surface) {
        // Outside a paint pass the next pass of the loop shows the change;
        // the drawn rectangle and the tables follow now, as a drawing would
        // make them, so conversions see the new offsets at once.
        UpdateViewRect();
        UpdateZoomTables();
        fullRepaint_ = true;
        Invalidate();
        return;
    }
    const int32_t areaWidth = GetViewAreaWidth(), areaHeight = GetViewAreaHeight();
    // Drawing off screen skips these tests, as it needs no parent window.
    if (!OffScreenDrawing && (!HasParentWindow() || areaWidth <= 0 || areaHeight <= 0 || surface->Empty())) return;
    TCanvas canvas(*surface);
    if (transition_->Running()) {
        // A transition shows its frames in place of the composed picture.
        const TBitmap& frame = transition_->Frame();
        const int32_t width = std::min({frame.Width(), areaWidth, surface->Width()});
        const int32_t height = std::min({frame.Height(), areaHeight, surface->Height()});
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* in = frame.ScanLine(y);
            uint8_t* out = surface->ScanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                out[4 * x] = in[3 * x];
                out[4 * x + 1] = in[3 * x + 1];
                out[4 * x + 2] = in[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
        // Nothing came from the back buffer in this pass, so no copied rectangle is reported.
        // Selection, handlers, version text and hint are left out as well while frames are shown.
        lastBlitRect_ = {};
        return;
    }
    const bool overlay = VideoOverlay();
    // The video repaints first; the copy that follows leaves its rectangle alone, so the two don't
    // overwrite each other.
    if (overlay) io_->GetDirectShow()->RepaintVideo(*this, canvas);
    try {
        if (paintLock_ == 0) {
            TRect rect{0, 0, areaWidth, areaHeight};
            if (!fullRepaint_) {
                rect = PaintRect();
                // A zero right or bottom side stands for the full extent, so an all-zero paint
                // rectangle copies the entire view.
                if (rect.Right == 0) rect.Right = areaWidth;
                if (rect.Bottom == 0) rect.Bottom = areaHeight;
            }
            BlitBackBuffer(*surface, rect);
            if (OnDrawCanvas) OnDrawCanvas(*this, canvas, {0, 0, areaWidth, areaHeight});
        } else {
            // A locked paint skips only the copy and OnDrawCanvas; the selection, OnPaint and the
            // texts below still go onto the surface.
            lastBlitRect_ = {};
        }
        // Reset only once the copy has succeeded: if it throws, a pending full repaint stays
        // pending for the next pass.
        fullRepaint_ = false;
        if (selectionMoveHit_ != 0 || !IsCaptured()) PaintSelection(canvas, false);
        if (OnPaint) OnPaint(this);
    } catch (const std::exception&) {
        // A failing paint leaves the window as it was.
    }
    if (drawVersion_) {
        canvas.Font.Color = 0xFFFFFF;
        canvas.Brush.Style = BS_SOLID;
        canvas.Brush.Color = 0;
        canvas.TextOut(2, 2, "Version " + VidurErVersion());
    }
    if (!HintText.empty() && EnableInteractionHints) {
        int32_t x = HintX, y = HintY;
        IEDrawHintBox(canvas, x, y, HintText, HintSample);
    }
    if (overlay && GetCurrentLayer()) {
        TIEDirectShow* video = io_->GetDirectShow();
        int32_t nw = 0, nh = 0;
        video->GetNativeVideoSize(nw, nh);
        if (nw > 0 && nh > 0) {
            // The factors are bitmap pixels per native video pixel, and the source rectangle is
            // divided by them to reach video coordinates. With a bitmap 640 wide and a video 1280
            // wide fx is 0.5, so a left side of 100 becomes 200 and a width of 320 becomes 640.
            // The checks on nw, nh, fx and fy prevent divisions by zero.
            const double fx = static_cast<double>(currentBitmap_->GetWidth()) / nw;
            const double fy = static_cast<double>(currentBitmap_->GetHeight()) / nh;
            const TRect& s = GetCurrentLayer()->SrcRect;
            const TRect& d = GetCurrentLayer()->DrawRect;
            if (fx > 0 && fy > 0) {
                const int32_t sx = static_cast<int32_t>(Trunc(s.Left / fx)), sy = static_cast<int32_t>(Trunc(s.Top / fy));
                video->SetVideoPosition({sx, sy, sx + static_cast<int32_t>(Trunc(s.Right / fx)),
                                         sy + static_cast<int32_t>(Trunc(s.Bottom / fy))},
                                        {d.Left, d.Top, d.Left + d.Right, d.Top + d.Bottom});
            }
        }
    }
    if (hasOwner_ && applyCursorOnPaint_) {
        SetCursor(Cursor());
        // The request is used up, so later paints leave the cursor alone until the flag is set
        // again.
        applyCursorOnPaint_ = false;
    }
}

// ---------------------------------------------------------------- gadgets of the composed buffer

namespace {
// The centres of a layer's nine grips: corners 1 to 4 (top-left, top-right,
// bottom-right, bottom-left), the middles of the left, right, top and
// bottom sides, and the rotation centre; a rotated layer's come from its
// corners.
void GripCentres(TIELayer& layer, TPoint (&centres)[9]) {
    const TRect& r = layer.ClientRect;
    const int32_t mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
    const TPoint plain[8] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom},
                             {r.Left, my},    {r.Right, my},    {mx, r.Top},         {mx, r.Bottom}};
    std::copy(std::begin(plain), std::end(plain), centres);
    if (layer.GetRotate() != 0) {
        const TPoint* c = layer.Corners;
        // The plain positions of a rotated layer are replaced, and each side's middle is the
        // average of the two corners it joins. Corners (10, 20) and (30, 60) on the left side put
        // that grip at (20, 40).
        for (int i = 0; i < 4; ++i) centres[i] = c[i];
        centres[4] = {(c[0].X + c[3].X) / 2, (c[0].Y + c[3].Y) / 2};
        centres[5] = {(c[1].X + c[2].X) / 2, (c[1].Y + c[2].Y) / 2};
        centres[6] = {(c[0].X + c[1].X) / 2, (c[0].Y + c[1].Y) / 2};
        centres[7] = {(c[3].X + c[2].X) / 2, (c[3].Y + c[2].Y) / 2};
    }
    // The rotation centre is stored as a fraction of the bitmap's size: 0.5 on a width of 200 is
    // bitmap column 100, which is then converted to view coordinates.
    centres[8] = {layer.LayerToViewX(Round32(layer.GetBitmap()->GetWidth() * layer.RotateCenterX)),
                  layer.LayerToViewY(Round32(layer.GetBitmap()->GetHeight() * layer.RotateCenterY))};
}
}  // namespace

TIEGrip TVidurErView::GetLayerGripAt(int32_t x, int32_t y) {
    TIELayer* layer = GetCurrentLayer();
    if (!layer) return ieNone;
    TPoint centres[9];
    GripCentres(*layer, centres);
    // The first hit wins, so in a layer so small that grips overlap, a corner goes before a side
    // and the rotation centre comes last. The hit square includes its borders: with a grip size of
    // 5, a centre at 100 accepts 95 to 105. The index plus 1 must match the TIEGrip values.
    // Locking and mouse modes are not tested here.
    for (int i = 0; i < 9; ++i)
        if (std::abs(x - centres[i].X) <= LayerGripSize && std::abs(y - centres[i].Y) <= LayerGripSize)
            return static_cast<TIEGrip>(i + 1);
    return ieNone;
}

void TVidurErView::DrawLayerGadgets(TIEBitmap& dest, int32_t index) {
    TIELayer& layer = *GetLayer(index);
    // Without ShowBox the layer gets no grips and no outside shading either.
    if (!layer.ShowBox) return;
    const bool current = index == currentLayer_;
    // The current layer shows its box only while a mouse mode can move or resize layers; the
    // others depend on ShowAllLayerBoxes alone. A locked current layer keeps its box and loses
    // just the eight resize grips.
    const bool box = current ? (mouseInteract_ & (IEMI(miMoveLayers) | IEMI(miResizeLayers))) != 0 : ShowAllLayerBoxes;
    const bool grips = current && (mouseInteract_ & IEMI(miResizeLayers)) && !layer.Locked;
    const bool centre = current && (mouseInteract_ & IEMI(miRotateLayers));
    TBitmap& bitmap = *dest.GetTBitmap();
    TCanvas canvas(bitmap);
    if (box && OnDrawLayerBox) {
        OnDrawLayerBox(*this, bitmap, index);
    } else if (box) {
        canvas.Pen.Style = PS_DOT;
        canvas.Pen.Mode = R2_NOT;
        canvas.Brush.Style = BS_NULL;
        if (layer.GetRotate() != 0)
            canvas.Polygon({layer.Corners[0], layer.Corners[1], layer.Corners[2], layer.Corners[3]});
        else
            canvas.Rectangle(layer.ClientRect);
        canvas.Pen.Style = PS_SOLID;
        // The pen has to return to plain drawing, or the grip outlines below would be inverted
        // instead of drawn in their own colour.
        canvas.Pen.Mode = R2_COPYPEN;
    }
    TPoint centres[9];
    GripCentres(layer, centres);
    const int32_t s = LayerGripSize;
    if ((grips || centre) && OnDrawLayerGrip) {
        // The handler draws all nine grips, the rotation centre included.
        for (int grip = 0; grip < 9; ++grip) {
            const TPoint p = centres[grip];
            // Handlers get grip numbers 0 to 8, one less than the values GetLayerGripAt returns
            // for the same grips.
            OnDrawLayerGrip(*this, bitmap, index, grip, TRect{p.X - s, p.Y - s, p.X + s, p.Y + s});
        }
    } else if (grips || centre) {
        canvas.Pen.Color = LayerGripPenColor;
        canvas.Brush.Style = BS_SOLID;
        canvas.Brush.Color = LayerGripBrushColor;
        if (grips) {
            for (int i = 0; i < 8; ++i) {
                const TPoint& p = centres[i];
                if (LayerGripShape == 0) canvas.Rectangle(p.X - s, p.Y - s, p.X + s, p.Y + s);
                else canvas.Ellipse(p.X - s, p.Y - s, p.X + s, p.Y + s);
            }
        }
        if (centre) canvas.Ellipse(centres[8].X - s, centres[8].Y - s, centres[8].X + s, centres[8].Y + s);
    }
    if (layer.ShadeOutside && current) {
        const TRect& r = layer.ClientRect;
        // Every second pixel outside the layer is overwritten in a checkered pattern, such as (0,
        // 0), (1, 1) and (2, 0), so half of the picture there shows through. The rectangle's right
        // and bottom sides count as inside.
        for (int32_t y = 0; y < dest.GetHeight(); ++y)
            for (int32_t x = 0; x < dest.GetWidth(); ++x)
                if ((x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) && (x % 2) == (y % 2))
                    PutRGB(dest, x, y, 0x616161);
    }
}

void TVidurErView::DrawGadgets(TIEBitmap& dest) {
    TIELayer* layer = GetCurrentLayer();
    if (!layer) return;
    TCanvas canvas(*dest.GetTBitmap());
    if (SelectionVisible && polygon_.Visible && mask_ && !mask_->IsEmpty()) {
        const TRect& d = layer->DrawRect;
        const TRect& s = layer->SrcRect;
        // The two options are independent bits, so both markings can be drawn. The rectangles are
        // passed as origin and size, the form in which the layer keeps them.
        if (selectionOptions_ & IESO(iesoFilled))
            mask_->DrawInverted(canvas, d.Left, d.Top, d.Right, d.Bottom, s.Left, s.Top, s.Right, s.Bottom);
        if (selectionOptions_ & IESO(iesoMarkOuter))
            mask_->DrawOuter(*dest.GetTBitmap(), d.Left, d.Top, d.Right, d.Bottom, s.Left, s.Top, s.Right, s.Bottom);
    }
    if (ShowPixelGrid && layer->Visible && (ZoomX() >= 400 || ZoomY() >= 400) &&
        (currentBitmap_->GetWidth() > 1 || currentBitmap_->GetHeight() > 1)) {
        canvas.Pen.Mode = R2_NOT;
        const TRect& d = layer->DrawRect;
        const TRect& s = layer->SrcRect;
        for (int32_t g = 0; s.Right > 0 && g <= s.Right; ++g) {
            const int32_t x = Round32(d.Left + static_cast<double>(g) * d.Right / s.Right);
            canvas.MoveTo(x, d.Top);
            canvas.LineTo(x, d.Top + d.Bottom);
        }
        for (int32_t r = 0; s.Bottom > 0 && r <= s.Bottom; ++r) {
            const int32_t y = Round32(d.Top + static_cast<double>(r) * d.Bottom / s.Bottom);
            canvas.MoveTo(d.Left, y);
            canvas.LineTo(d.Left + d.Right, y);
        }
        // Back to plain drawing, so that the mark below appears in real red and not as inverted
        // pixels.
        canvas.Pen.Mode = R2_COPYPEN;
        // A negative coordinate means there is no mark. The box spans one bitmap pixel, from its
        // own view position to that of the next pixel, and is drawn only while the grid is shown.
        if (GridMarkX >= 0 && GridMarkY >= 0) {
            canvas.Pen.Color = 0x0000FF;
            canvas.Pen.Width = 2;
            canvas.Brush.Style = BS_NULL;
            canvas.RoundRect(BitmapToViewX(GridMarkX), BitmapToViewY(GridMarkY), BitmapToViewX(GridMarkX + 1),
                             BitmapToViewY(GridMarkY + 1), 5, 5);
            canvas.Pen.Width = 1;
        }
    }
}
