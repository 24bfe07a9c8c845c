/*
 * Turns decoded GIF frames into pixels and plays them as an animation. A frame is rendered once to
 * an 8-bit bitmap with an optional transparency mask, and that cached pair is stretched or tiled
 * onto a canvas. An image draws a single frame directly, or hands several to a painter that
 * composes them on bitmaps of its own and whose current picture is copied to the canvas at each
 * draw. The painter goes round through show, schedule and advance. Its wait runs on a timer or on
 * a thread that merely posts a message to the window, so frames are composed in the window's
 * thread.
 */
#include "pictures/gif_draw.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/colour.h"
#include "platform/system_colours.h"
#include "platform/thread_priority.h"

namespace {

// TBitmap colours are 0x00RRGGBB, canvas colours have red in the low byte.
TColor ToCanvasColor(uint32_t rgb) {
    // Swaps red and blue and leaves green in place: 0x00FF8000 becomes 0x000080FF. FromCanvasColor
    // makes the same swap the other way.
    return static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}
uint32_t FromCanvasColor(TColor color) {
    const auto c = static_cast<uint32_t>(color);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Truncates towards zero, so MulDiv(2, 10, 3) is 6; a zero divisor gives 0 instead of a division
// fault. The 64-bit product leaves room for two full 32-bit factors.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : a * b / c; }

// A picture of the canvas under rect (white outside the canvas).
TBitmap CopyArea(TCanvas& canvas, const TRect& rect) {
    TBitmap area = MakeBitmap(rect.Right - rect.Left, rect.Bottom - rect.Top, TPixelFormat::pf24bit);
    for (int32_t y = 0; y < area.Height(); ++y) {
        uint8_t* row = area.ScanLine(y);
        for (int32_t x = 0; x < area.Width(); ++x) {
            const TColor c = canvas.GetPixel(rect.Left + x, rect.Top + y);
            area.SetPixelColor(row, x, c < 0 ? 0xFFFFFF : FromCanvasColor(c));
        }
    }
    return area;
}

void PutArea(TCanvas& canvas, const TBitmap& picture, int32_t left, int32_t top) {
    for (int32_t y = 0; y < picture.Height(); ++y) {
        const uint8_t* row = picture.ScanLine(y);
        for (int32_t x = 0; x < picture.Width(); ++x) canvas.SetPixel(left + x, top + y, ToCanvasColor(picture.PixelColor(row, x)));
    }
}

// Guards the painter map alone. The lock and the map are local statics, built at first use, so
// they do not depend on the order in which globals are initialised.
std::mutex& PainterLock() {
    static std::mutex lock;
    return lock;
}
std::map<uint32_t, TGIFPainter*>& Painters() {
    static std::map<uint32_t, TGIFPainter*> painters;
    return painters;
}
// Painters are known to messages by number, not by pointer: a message that arrives after its
// painter is gone finds no entry and is dropped.
std::atomic<uint32_t> nextPainterId{1};

}  // namespace

// ---------------------------------------------------------------- frames

const TBitmap* TGIFSubImage::RenderBitmap() {
    // The bitmap is made at the first call and kept until DropRendered. The frame owns it, so
    // callers must not hold the pointer past that call. An empty frame gives null.
    if (Empty()) return nullptr;
    if (rendered_) return rendered_.get();
    const bool dithered = image_ && image_->Dithering();
    if (image_) image_->Progress(psStarting, 0, "Rendering...");
    auto bitmap = std::make_unique<TBitmap>(MakeBitmap(Width(), Height(), TPixelFormat::pf8bit));
    const TGIFColorMap& table = ActiveColorMap();
    // Entries past the end of the colour table stay zero, so a pixel whose index lies outside the
    // table comes out black; the dithered branch uses black for such pixels too.
    std::vector<TPaletteEntry> entries(256);
    if (dithered) {
        const TGIFPalette web = CreateWebPalette();
        for (size_t i = 0; i < web.size(); ++i) entries[i] = TPaletteEntry{web[i].Red, web[i].Green, web[i].Blue, 0};
    } else {
        for (int i = 0; i < table.Count(); ++i)
            entries[static_cast<size_t>(i)] = TPaletteEntry{table[i].Red, table[i].Green, table[i].Blue, 0};
    }
    bitmap->SetPaletteEntries(0, 256, entries.data());
    mask_.clear();
    const int transparent = HasTransparency ? TransparentIndex() : -1;
    const auto& pixels = IndexData();
    // A mask is built only if the transparent index really occurs in the pixels. An empty mask
    // therefore means that the whole frame is opaque, and the drawing code can skip the test per
    // pixel.
    if (transparent >= 0 && std::find(pixels.begin(), pixels.end(), static_cast<uint8_t>(transparent)) != pixels.end()) {
        mask_.resize(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) mask_[i] = pixels[i] == transparent ? 1 : 0;
    }
    const auto width = static_cast<size_t>(Width());
    auto report = [&](int y) {
        // Reports every 32nd row: row 64 of 200 gives 32 percent.
        if (image_ && y % 32 == 0) image_->Progress(psRunning, static_cast<int>(int64_t{y} * 100 / Height()), "Rendering...");
    };
    if (!dithered) {
        for (int y = 0; y < Height(); ++y) {
            report(y);
            std::copy_n(pixels.data() + static_cast<size_t>(y) * width, width, bitmap->ScanLine(y));
        }
    } else {
        // The frame's colours on the 216-colour palette, with the error of
        // each pixel spread onto its neighbours. Transparent pixels keep the
        // palette colour nearest to the transparent colour and pass on no
        // error.
        TNetscapeColorLookup lookup;
        // One ditherer serves the whole frame, because the errors of a row are carried into the
        // next.
        TFloydSteinbergDitherer ditherer(Width(), lookup);
        TGIFColor chosen;
        uint8_t fill = 0;
        if (!mask_.empty() && table.Count() > 0) {
            // The transparent index may lie beyond the table; it is then held to the last entry,
            // so index 255 with 16 colours takes entry 15.
            const TGIFColor& key = table[std::min(transparent, table.Count() - 1)];
            fill = static_cast<uint8_t>(lookup.Lookup(key.Red, key.Green, key.Blue, chosen));
        }
        const TGIFColor black{};
        for (int y = 0; y < Height(); ++y) {
            report(y);
            uint8_t* target = bitmap->ScanLine(y);
            const uint8_t* source = pixels.data() + static_cast<size_t>(y) * width;
            if (!mask_.empty()) std::fill_n(target, width, fill);
            // Rows run in alternating directions, so the column can leave the row at either end
            // and both bounds are tested.
            while (ditherer.Column() >= 0 && ditherer.Column() < Width()) {
                const int x = ditherer.Column();
                if (!mask_.empty() && source[x] == transparent) {
                    // Skip moves the column on, which the loop needs to end, and keeps the error
                    // of earlier pixels from crossing the transparent one.
                    ditherer.Skip();
                    continue;
                }
                const TGIFColor& colour = source[x] < table.Count() ? table[source[x]] : black;
                target[x] = static_cast<uint8_t>(ditherer.Dither(colour.Red, colour.Green, colour.Blue, chosen));
            }
            ditherer.NextLine();
        }
    }
    // Stored only when complete: if a progress handler throws, no half-drawn bitmap is kept and
    // the next call renders again.
    rendered_ = std::move(bitmap);
    if (image_) image_->Progress(psEnding, 100, "Rendering...");
    return rendered_.get();
}

// The mask is a by-product of rendering, so the bitmap is made first if it is not there yet. It
// holds one byte per pixel, 1 for transparent, or nothing at all for an opaque frame.
const std::vector<uint8_t>& TGIFSubImage::RenderMask() {
    RenderBitmap();
    return mask_;
}

// Bitmap and mask are dropped together, since they must describe the same pixels.
void TGIFSubImage::DropRendered() {
    rendered_.reset();
    mask_.clear();
}

void TGIFSubImage::Draw(TCanvas& canvas, const TRect& rect, bool tile, bool transparent) {
    const TBitmap* bitmap = RenderBitmap();
    if (!bitmap) return;
    const std::vector<uint8_t>& mask = RenderMask();
    const bool masked = transparent && !mask.empty();
    // The rectangle stands for the whole logical screen, not for the frame, so the frame's offset
    // and size are scaled against the screen. An image without a size falls back to the frame's
    // own.
    const int32_t screenWidth = image_ && image_->Width() > 0 ? image_->Width() : Width();
    const int32_t screenHeight = image_ && image_->Height() > 0 ? image_->Height() : Height();
    const int32_t rw = rect.Right - rect.Left, rh = rect.Bottom - rect.Top;
    std::vector<TPaletteEntry> palette(256);
    bitmap->GetPaletteEntries(0, 256, palette.data());
    auto put = [&](int32_t tx, int32_t ty, int32_t sx, int32_t sy) {
        // The mask is packed at Width() bytes a row, while the bitmap's rows are reached through
        // ScanLine; the two must not share an offset.
        const size_t at = static_cast<size_t>(sy) * static_cast<size_t>(Width()) + static_cast<size_t>(sx);
        if (masked && mask[at]) return;
        const TPaletteEntry& e = palette[bitmap->ScanLine(sy)[sx]];
        canvas.SetPixel(tx, ty, static_cast<TColor>(e.peRed | e.peGreen << 8 | e.peBlue << 16));
    };
    if (tile) {
        // Tiles are drawn unscaled, one screen size apart: with a screen 100 wide and a frame at
        // 10, a rectangle from 0 to 250 gets copies at 10, 110 and 210. Right and bottom are
        // clipped here.
        for (int32_t oy = rect.Top + Top(); oy < rect.Bottom; oy += std::max(screenHeight, 1))
            for (int32_t ox = rect.Left + Left(); ox < rect.Right; ox += std::max(screenWidth, 1))
                for (int32_t y = 0; y < Height() && oy + y < rect.Bottom; ++y)
                    for (int32_t x = 0; x < Width() && ox + x < rect.Right; ++x) put(ox + x, oy + y, x, y);
        return;
    }
    // Both edges are scaled, rather than an edge and a width, so that neighbouring frames meet
    // without gaps. Three one-pixel columns stretched to 10 get the edges 0, 3, 6 and 10, and so
    // the widths 3, 3 and 4.
    const auto left = static_cast<int32_t>(rect.Left + MulDiv(Left(), rw, screenWidth));
    const auto right = static_cast<int32_t>(rect.Left + MulDiv(Left() + Width(), rw, screenWidth));
    const auto top = static_cast<int32_t>(rect.Top + MulDiv(Top(), rh, screenHeight));
    const auto bottom = static_cast<int32_t>(rect.Top + MulDiv(Top() + Height(), rh, screenHeight));
    const int32_t tw = right - left, th = bottom - top;
    // A small frame can shrink to nothing: a pixel at column 0 of a 100-wide screen drawn 50 wide
    // has both edges at 0.
    if (tw <= 0 || th <= 0) return;
    for (int32_t ty = 0; ty < th; ++ty) {
        // Picks the source row by truncation: two rows stretched to four are read as 0, 0, 1, 1.
        // As ty stays below th, the result stays below Height().
        const auto sy = static_cast<int32_t>(MulDiv(ty, Height(), th));
        for (int32_t tx = 0; tx < tw; ++tx) put(left + tx, top + ty, static_cast<int32_t>(MulDiv(tx, Width(), tw)), sy);
    }
}

// ---------------------------------------------------------------- the image

bool TGIFImage::Dithering() const {
    // Screens here have 24 bits or more: automatic dithering never applies.
    constexpr bool autoDither = false;
    // With autoDither false this holds when poDither is set and poAutoDither is not.
    return (PaintOptions & poDither) && (!(PaintOptions & poAutoDither) || autoDither);
}

std::vector<TPaletteEntry> TGIFImage::GetPalette() {
    // Guards against a lookup that comes back here while one is under way: the inner call throws
    // instead of recursing. It throws before the Reset object exists, so the flag remains the
    // outer call's to clear.
    if (paletteLookup_) throw GIFException("No global or local color table defined");
    paletteLookup_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{paletteLookup_};
    // A palette that was set or found earlier wins; then come the web palette when dithering, the
    // global table and the first frame's table. The last is returned without being kept, so the
    // next call looks again.
    if (!globalPalette_.empty()) return globalPalette_;
    std::vector<TPaletteEntry> palette;
    if (Dithering()) {
        for (const TGIFColor& c : CreateWebPalette()) palette.push_back(TPaletteEntry{c.Red, c.Green, c.Blue, 4});
        globalPalette_ = palette;
    } else if (GlobalColorMap().Count() > 0) {
        for (const TGIFColor& c : GlobalColorMap().Colors()) palette.push_back(TPaletteEntry{c.Red, c.Green, c.Blue, 4});
        globalPalette_ = palette;
    } else if (!frames_.empty()) {
        for (const TGIFColor& c : frames_.front()->ActiveColorMap().Colors()) palette.push_back(TPaletteEntry{c.Red, c.Green, c.Blue, 4});
    }
    return palette;
}

// An empty palette makes the next GetPalette derive one afresh.
void TGIFImage::SetPalette(const std::vector<TPaletteEntry>& palette) {
    globalPalette_ = palette;
    DropRendered();
}

void TGIFImage::DropRendered() {
    // The image's picture is drawn from the first frame's bitmap, so it goes along with the
    // frames' bitmaps.
    rendered_.reset();
    for (const auto& frame : frames_) frame->DropRendered();
}

void TGIFImage::AssignTo(TBitmap& bitmap) {
    if (frames_.empty()) {
        bitmap = TBitmap();
        return;
    }
    if (!rendered_) {
        TGIFSubImage& first = *frames_.front();
        const int32_t width = std::max<int32_t>(Width(), first.Left() + first.Width());
        const int32_t height = std::max<int32_t>(Height(), first.Top() + first.Height());
        auto picture = std::make_unique<TBitmap>(MakeBitmap(width, height, TPixelFormat::pf24bit));
        TCanvas canvas(*picture);
        // The set fill colour comes first, then the image's background colour if there is a global
        // table, then white.
        canvas.Brush.Color = static_cast<uint32_t>(BackgroundFillColor != clNone ? BackgroundFillColor
                                                   : GlobalColorMap().Count() > 0 ? BackgroundColor()
                                                                                  : 0xFFFFFF);
        // The fill must come before the frame, as Draw leaves transparent pixels untouched.
        canvas.FillRect(TRect{0, 0, width, height});
        first.Draw(canvas, TRect{0, 0, width, height}, false, true);
        rendered_ = std::move(picture);
    }
    bitmap = *rendered_;
}

// Destroying the painter also stops its timer or joins its thread.
void TGIFImage::StopDraw() { drawPainter_.reset(); }

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (drawing_ || frames_.empty() || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    // Set while drawing, so that an event handler that draws the same image again returns at once
    // instead of restarting the painter it was called from.
    drawing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{drawing_};
    if (Count() == 1 || !(PaintOptions & poAnimate)) {
        // A forced frame out of range falls back to the first.
        const int index = ForcedFrame >= 0 && ForcedFrame < Count() ? ForcedFrame : 0;
        frames_[static_cast<size_t>(index)]->Draw(canvas, rect, (PaintOptions & poTile) != 0,
                                                   (PaintOptions & poTransparent) != 0);
        return;
    }
    // Only the size is compared: a rectangle that has merely moved keeps its painter, and the
    // animation goes on from where it is.
    const bool sameRect = drawPainter_ && drawPainter_->Rect().Right - drawPainter_->Rect().Left == rect.Right - rect.Left &&
                          drawPainter_->Rect().Bottom - drawPainter_->Rect().Top == rect.Bottom - rect.Top;
    if (!sameRect) {
        StopDraw();
        // Taken before anything is drawn, since the painter restores cleared areas from this copy.
        const TBitmap background = CopyArea(canvas, rect);
        uint16_t options = PaintOptions;
        // A painter thread needs a window to post to.
        if (PaintWindow == 0) options = static_cast<uint16_t>(options & ~poThreaded);
        drawPainter_ = std::make_unique<TGIFPainter>(*this, options, rect, &background, static_cast<HWND>(PaintWindow));
        // Start composes the first frame before it returns; later frames come from the timer or
        // the thread's messages.
        drawPainter_->Start();
    }
    PutArea(canvas, drawPainter_->Picture(), rect.Left, rect.Top);
}

// ---------------------------------------------------------------- the painter

TGIFPainter::TGIFPainter(TGIFImage& image, uint16_t options, const TRect& rect, const TBitmap* background, HWND window)
    : image_(image), options_(options), rect_(rect), window_(window), id_(nextPainterId++) {
    // A single frame has nothing to wait for, so it needs neither a thread nor a schedule.
    if (image.Count() <= 1) options_ = static_cast<uint16_t>(options_ & ~(poThreaded | poAnimate));
    speed_ = image.PlaybackSpeed;
    priority_ = image.PainterPriority;
    if (image.BackgroundFillColor != TGIFImage::clNone) backgroundColor_ = FromCanvasColor(static_cast<TColor>(image.BackgroundFillColor));
    else if (image.GlobalColorMap().Count() == 0) backgroundColor_ = FromCanvasColor(ColorToRGB(SystemColours::clWindow));
    else backgroundColor_ = FromCanvasColor(static_cast<TColor>(image.BackgroundColor()));
    const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    // The background is used only if it fits the rectangle exactly; otherwise a plain fill takes
    // its place, because clearing reads it at the same coordinates as the picture.
    if (background && background->Width() == width && background->Height() == height) background_ = *background;
    else {
        background_ = MakeBitmap(width, height, TPixelFormat::pf24bit);
        TCanvas fill(background_);
        fill.Brush.Color = static_cast<uint32_t>(ToCanvasColor(backgroundColor_));
        fill.FillRect(TRect{0, 0, width, height});
    }
    // background_ is what clearing restores, backup_ is what the next frame is drawn over, and
    // shown_ is what is visible now. They differ once a disposal method clears or undoes a frame.
    backup_ = background_;
    shown_ = background_;
    OnPainterStart = image.OnPainterStart;
    OnFramePaint = image.OnFramePaint;
    OnFramePainted = image.OnFramePainted;
    OnLoopRestart = image.OnLoopRestart;
    OnPainterEnd = image.OnPainterEnd;
    std::lock_guard<std::mutex> guard(PainterLock());
    // Registered last, when the members above are set, so Find cannot hand out a half-built
    // painter.
    Painters()[id_] = this;
}

TGIFPainter::~TGIFPainter() {
    // The thread is joined first, so it can post no more messages for this id once the entry is
    // erased.
    Stop();
    std::lock_guard<std::mutex> guard(PainterLock());
    Painters().erase(id_);
}

TGIFPainter* TGIFPainter::Find(uint32_t id) {
    std::lock_guard<std::mutex> guard(PainterLock());
    auto found = Painters().find(id);
    return found == Painters().end() ? nullptr : found->second;
}

void TGIFPainter::Start() {
    if (image_.Count() == 0 || rect_.Right <= rect_.Left || rect_.Bottom <= rect_.Top) return;
    activeFrame_ = 0;
    // One pass, unless a loop extension met in ShowFrame sets another count.
    loopCount_ = 1;
    loopPoint_ = 0;
    looping_ = false;
    previousDisposal_ = 1;
    finished_ = false;
    if (OnPainterStart) OnPainterStart(*this);
    if (Threaded()) thread_ = std::thread([this] { ThreadLoop(); });
    else timer_ = std::make_unique<TTimer>(nullptr);
    if (timer_) {
        timer_->SetEnabled(false);
        timer_->OnTimer = [this](TComponent*) {
            // The timer works as a one-shot: it is switched off before the step, and Schedule sets
            // the new interval and switches it on if the animation continues.
            timer_->SetEnabled(false);
            Advance();
        };
    }
    // ShowFrame sets delay_, which Schedule turns into a wait, so the order matters.
    ShowFrame();
    Schedule();
}

void TGIFPainter::Stop() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep. A second call finds no thread to join and no timer, and does no harm.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    timer_.reset();
}

void TGIFPainter::Advance() {
    if (finished_ || activeFrame_ < 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) return;
        // The thread starts its next wait only when posted_ is clear and a wait is set. Left set,
        // it would keep the thread asleep after one message.
        posted_ = false;
    }
    int next = activeFrame_ + 1;
    if (!(options_ & poAnimate)) {
        End();
        return;
    }
    // An empty frame ends the pass just as the end of the list does.
    if (next >= image_.Count() || image_.GetSubImage(next).Empty()) {
        // Counts passes: with 3 the count falls to 2 and 1, which go round again, then to 0, which
        // ends after the third pass unless poRepeatForever is set. A negative count is not lowered
        // and so never runs out. Without poRepeat there is no second pass.
        if (loopCount_ > 0) --loopCount_;
        const bool again = (options_ & poRepeat) && (loopCount_ != 0 || (options_ & poRepeatForever));
        if (!again) {
            End();
            return;
        }
        next = loopPoint_;
        // Set before the event, so the handler already sees the frame the loop returns to.
        activeFrame_ = next;
        if (OnLoopRestart) OnLoopRestart(*this);
    }
    activeFrame_ = next;
    ShowFrame();
    Schedule();
    // The new picture is in memory only; the repaint asked for here is what brings it to the
    // window.
    if (window_)
        if (TWinControl* control = Application().FindControl(window_)) control->Invalidate();
}

void TGIFPainter::ShowFrame() {
    TGIFSubImage& frame = image_.GetSubImage(activeFrame_);
    if (OnFramePaint) OnFramePaint(*this);
    int disposal = 1;
    int delay = 0;
    for (const auto& extension : frame.ExtensionBlocks()) {
        if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extension.get())) {
            // Taken from the first loop extension met. Reading it again on later passes would
            // reset the count each time, and a counted loop would never end.
            if (!looping_) {
                looping_ = true;
                loopCount_ = loop->LoopCount;
                if ((loop->LoopCount == 0 || (options_ & poRepeatForever)) && Threaded()) loopCount_ = -1;
                loopPoint_ = activeFrame_;
            }
        } else if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(extension.get())) {
            disposal = control->DisposalMethod();
            delay = control->DelayTime();
        }
    }
    Compose(frame, disposal);
    started_ = true;
    shownFrame_ = activeFrame_;
    ++paintCount_;
    previousDisposal_ = disposal;
    // A zero delay takes the default before the limits apply. The upper limit holds for the timer
    // alone.
    delay_ = delay != 0 ? delay : kGIFDefaultDelay;
    delay_ = std::max(delay_, kGIFMinimumDelay);
    if (!Threaded()) delay_ = std::min(delay_, kGIFMaximumDelay);
    if (OnFramePainted) OnFramePainted(*this);
}

// Relative to the painter's own picture, whose corner is 0,0, and not to the canvas. The edges are
// rounded as in TGIFSubImage::Draw, so that clearing covers the pixels that were drawn.
TRect TGIFPainter::FrameRect(const TGIFSubImage& frame) const {
    const int32_t rw = rect_.Right - rect_.Left, rh = rect_.Bottom - rect_.Top;
    const int32_t sw = std::max(image_.Width(), 1), sh = std::max(image_.Height(), 1);
    return TRect{static_cast<int32_t>(MulDiv(frame.Left(), rw, sw)), static_cast<int32_t>(MulDiv(frame.Top(), rh, sh)),
                 static_cast<int32_t>(MulDiv(frame.Left() + frame.Width(), rw, sw)),
                 static_cast<int32_t>(MulDiv(frame.Top() + frame.Height(), rh, sh))};
}

void TGIFPainter::DrawFrameInto(TBitmap& target, const TGIFSubImage& frame) {
    TCanvas canvas(target);
    // The cast is needed because Draw may render and cache the frame's bitmap.
    const_cast<TGIFSubImage&>(frame).Draw(canvas, TRect{0, 0, target.Width(), target.Height()}, (options_ & poTile) != 0,
                                          (options_ & poTransparent) != 0);
}

void TGIFPainter::ClearFrameArea(TBitmap& target, const TGIFSubImage& frame) {
    const TRect area = FrameRect(frame);
    const bool wholeTiles = (options_ & poTile) != 0;
    for (int32_t y = 0; y < target.Height(); ++y) {
        uint8_t* row = target.ScanLine(y);
        const uint8_t* under = background_.ScanLine(y);
        for (int32_t x = 0; x < target.Width(); ++x) {
            bool inside = x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
            if (wholeTiles) {
                const int32_t sw = std::max(image_.Width(), 1), sh = std::max(image_.Height(), 1);
                // The column and row inside a tile, brought into range for negative differences
                // too. With a tile 100 wide and a frame at 10, x = 115 gives 5, while x = 5 gives
                // 95 and is turned down by the test against Left, as the first tile starts at the
                // frame's corner.
                const int32_t fx = ((x - frame.Left()) % sw + sw) % sw, fy = ((y - frame.Top()) % sh + sh) % sh;
                inside = x >= frame.Left() && y >= frame.Top() && fx < frame.Width() && fy < frame.Height();
            }
            if (!inside) continue;
            target.SetPixelColor(row, x, (options_ & poTransparent) ? background_.PixelColor(under, x) : backgroundColor_);
        }
    }
}

void TGIFPainter::Compose(const TGIFSubImage& frame, int disposal) {
    if ((options_ & poClearOnRestart) && activeFrame_ == 0) ClearFrameArea(backup_, frame);
    switch (disposal) {
        case 0:
        case 1:
            DrawFrameInto(backup_, frame);
            shown_ = backup_;
            break;
        case 2:
            DrawFrameInto(backup_, frame);
            // Copied before the clearing: the frame stays visible for its delay, and only the next
            // one is drawn over the cleared area.
            shown_ = backup_;
            ClearFrameArea(backup_, frame);
            break;
        case 3:
            // Shown on a copy: what lay under the frame stays for the next.
            shown_ = backup_;
            DrawFrameInto(shown_, frame);
            break;
        default: break;  // 4 to 7 draw nothing
    }
}

void TGIFPainter::Schedule() {
    if (!(options_ & poAnimate)) {
        nextWait_ = -1;
        return;
    }
    int64_t wait;
    // Speed is a percentage: a delay of 100 ms becomes 50 at speed 200 and 200 at speed 50.
    if (speed_ > 0) wait = MulDiv(int64_t{delay_} * kGIFDelayMs, 100, speed_);
    else if (Threaded()) wait = speed_ == 0 ? -1 : 0;
    else wait = 12000;
    nextWait_ = wait;
    if (Threaded()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            threadWait_ = wait;
        }
        wake_.notify_all();
    } else if (timer_) {
        // A high speed can round the wait down to 0, so the interval is held to at least 1.
        timer_->SetInterval(static_cast<uint32_t>(std::max<int64_t>(wait, 1)));
        timer_->SetEnabled(true);
    }
}

void TGIFPainter::End() {
    // Together with finished_ this turns a late message or timer tick into a no-op in Advance. The
    // thread is not joined here; with no wait set it sleeps until Stop.
    activeFrame_ = -1;
    finished_ = true;
    nextWait_ = -1;
    if (timer_) timer_->SetEnabled(false);
    {
        std::lock_guard<std::mutex> guard(lock_);
        threadWait_ = -1;
    }
    if (OnPainterEnd) OnPainterEnd(*this);
}

// The thread waits the time the window thread set, posts, and waits for the
// next frame to be shown before it waits again. It touches nothing else.
void TGIFPainter::ThreadLoop() {
    // The system may refuse a priority above normal; the painter then runs
    // at the priority it has.
    SetCurrentThreadPriority(priority_);
    threadId_ = CurrentThreadId();
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || (threadWait_ >= 0 && !posted_); });
        if (stopping_) {
            // Ending goes at normal speed.
            if (priority_ != tpNormal) SetCurrentThreadPriority(tpNormal);
            return;
        }
        const int64_t wait = threadWait_;
        // Each wait is used once; the thread goes on only after Schedule has set a new one.
        threadWait_ = -1;
        if (wait > 0 &&
            wake_.wait_for(guard, std::chrono::milliseconds(wait), [this] { return stopping_; }))
            return;
        // Set before posting, because the window thread may run Advance before PostMessage
        // returns; setting it afterwards would undo the clearing there and stall the animation.
        posted_ = true;
        const HWND window = window_;
        const uint32_t id = id_;
        // Released while posting, so that the window thread can take the lock in Advance and
        // Schedule.
        guard.unlock();
        const bool delivered = Application().PostMessage(window, WM_GIFPAINTER, static_cast<intptr_t>(id));
        guard.lock();
        // Without delivery no Advance would follow to clear posted_, so the thread ends.
        if (!delivered) return;
    }
}

// ---------------------------------------------------------------- the view

TGIFView::TGIFView(TComponent* owner) : TWinControl(owner), image_(std::make_unique<TGIFImage>()) {
    HandleMessage(WM_GIFPAINTER, [](TMessage& message, const TMessageHandler&) {
        if (TGIFPainter* painter = TGIFPainter::Find(static_cast<uint32_t>(message.WParam))) painter->Advance();
    });
}

TGIFView::~TGIFView() { image_->StopDraw(); }

void TGIFView::DestroyWnd() {
    // The painter holds the handle of the window about to go. The next paint finds no painter and
    // starts a new one, from the first frame.
    image_->StopDraw();
    TWinControl::DestroyWnd();
}

void TGIFView::PaintWindow(TBitmap& surface) {
    // Set before Draw, as a new painter takes its window from here and loses its thread if the
    // handle is 0.
    image_->PaintWindow = static_cast<uint32_t>(Handle());
    TCanvas canvas(surface);
    const TRect rect = Stretch ? TRect{0, 0, ClientWidth(), ClientHeight()} : TRect{0, 0, image_->Width(), image_->Height()};
    image_->Draw(canvas, rect);
}
