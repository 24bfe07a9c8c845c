// Painting of the multi-image view: the background, then each visible
// cell (its picture rendered once into the "ICACHE" store, captions, 3-D
// edges, borders and the selection frame), then giving back the stored
// pictures of entries far from the visible ones.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_effects.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_mview.h"
#include "imaging/core/ie_render.h"
#include "imaging/core/ie_resample.h"
#include "platform/codepage.h"
#include "platform/colour.h"
#include "platform/mathutil.h"

namespace {

// Narrows to 32 bits after cutting the fraction toward zero, so a progress of 33.3 is reported as
// 33.
int32_t Trunc32(double x) { return static_cast<int32_t>(Trunc(x)); }

// Entries farther than this from the visible ones give back their stored
// picture when it can be loaded again.
constexpr int32_t kGiveBackDistance = 15;

// Empty or inverted rectangles are skipped. DrawCell relies on this when a picture fills its cell
// and one of the strips around it has no area.
void SolidRect(TCanvas& canvas, const TRect& rect, TColor color) {
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = ColorToRGB(color);
    canvas.FillRect(rect);
}

// The null brush keeps the inside of the frame untouched. The brush goes back to solid at the end
// because later fills on the same canvas expect it.
void FrameOnePixel(TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color) {
    canvas.Pen.Color = ColorToRGB(color);
    canvas.Pen.Width = 1;
    canvas.Pen.Style = PS_SOLID;
    canvas.Brush.Style = BS_NULL;
    canvas.Rectangle(x1, y1, x2, y2);
    canvas.Brush.Style = BS_SOLID;
}

// Copies an opaque 24-bit item of the store straight from its rows
// (bottom-up, 32-bit aligned) into dest at (left, top), clipped; false when
// the item has an alpha channel or another format.
bool BlitOpaque(TIEVirtualImageList& store, TIEVirtualItem* item, TIEBitmap& dest, int32_t left, int32_t top) {
    // Both sides must be plain 24-bit, since rows are copied byte for byte with no conversion or
    // blending. On false nothing has been drawn and DrawCell takes the slower bitmap path.
    if (store.GetItemPixelFormat(item) != ie24RGB || dest.GetPixelFormat() != ie24RGB || item->HasAlpha) return false;
    const uint8_t* bits = store.GetItemBits(item);
    if (!bits || item->Shared) return false;
    const int32_t width = item->Width, height = item->Height;
    // Rows are padded to four bytes: a width of 5 needs 15 bytes and takes 16. Stepping by 3 *
    // width would shear the picture.
    const int32_t rowLen = IEBitmapRowLen(width, 24, 32);
    const int32_t x1 = std::max(left, 0), x2 = std::min(left + width, dest.GetWidth());
    // A picture wholly to the left or right of dest counts as done, so the caller does not fetch a
    // bitmap just to draw nothing.
    if (x2 <= x1) return true;
    for (int32_t y = std::max(top, 0); y < std::min(top + height, dest.GetHeight()); ++y) {
        // Turns the row order round and skips the clipped part. With height 10, top -3 and left
        // -4, y = 0 reads stored row 6, the fourth from the top, starting 12 bytes in.
        const uint8_t* in = bits + static_cast<ptrdiff_t>(height - 1 - (y - top)) * rowLen + 3 * (x1 - left);
        std::memcpy(dest.GetScanline(y) + 3 * x1, in, static_cast<size_t>(3 * (x2 - x1)));
    }
    return true;
}

}  // namespace

// Shortens a caption until it fits, dropping from the front when truncSide is set and from the
// back otherwise. Widths are measured with the canvas's current font, so the caller sets that font
// first. The loop stops at one remaining unit, so the result can still be wider than width;
// DrawCell clips the text for that case.
std::string TVidurErMView::FitText(TCanvas& canvas, const std::string& text, int32_t width, bool truncSide) {
    if (canvas.TextWidth(text) <= width) return text;
    // Characters go whole: a UTF-8 sequence is never cut.
    std::u16string chars = Utf8ToWide(text);
    std::string shown = text;
    while (chars.size() >= 2) {
        if (truncSide) chars.erase(chars.begin());
        else chars.pop_back();
        // The dots are added before measuring, so their own width counts toward the limit.
        shown = truncSide ? "..." + WideToUtf8(chars) : WideToUtf8(chars) + "...";
        if (canvas.TextWidth(shown) <= width) break;
    }
    return shown;
}

// Draws the background and wallpaper, then makes a pass over the entries that requests missing
// pictures and hands each visible cell to DrawCell. The pass also finds the visible range, which
// ReloadWantedRange uses afterwards, and works out allDisplayed_, which decides whether
// OnAllDisplayed fires.
void TVidurErMView::PaintTo(TIEBitmap& bitmap) {
    EnsureLayout();
    TCanvas canvas(*bitmap.GetTBitmap());
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    IEDrawBackground(bitmap, canvas, {0, 0, width, height}, Background(), BackgroundStyle, ChessboardSize,
                   ChessboardBrushStyle, GradientEndColor);
    if (!wallPaper_.Empty()) {
        switch (WallPaperStyle) {
            case iewoNormal: canvas.Draw(0, 0, wallPaper_); break;
            case iewoStretch: canvas.StretchDraw({0, 0, width, height}, wallPaper_); break;
            case iewoTile:
                // A wallpaper with a zero side would never advance the tiling loops.
                if (wallPaper_.Width() > 0 && wallPaper_.Height() > 0)
                    for (int32_t y = 0; y < height; y += wallPaper_.Height())
                        for (int32_t x = 0; x < width; x += wallPaper_.Width()) canvas.Draw(x, y, wallPaper_);
                break;
        }
    }
    // Loaders store pictures under the section: the pass sees each entry's
    // pictures as they are.
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    // Kept because the pass sets allDisplayed_ anew; the old value tells at the end whether this
    // paint completed the view.
    const bool wasAllDisplayed = allDisplayed_;
    bool requested = false;
    int32_t firstVisible = -1, lastVisible = EntryCount() - 1;
    bool restart = true;
    // Deleting an entry shifts the indexes after it and changes the count, so the pass starts over
    // with everything recomputed instead of going on with stale values.
    while (restart) {
        restart = false;
        requested = false;
        firstVisible = -1;
        lastVisible = EntryCount() - 1;
        allDisplayed_ = true;
        const int32_t count = EntryCount();
        const bool single = displayMode_ == mdSingle;
        const int32_t cells = single ? (count > 0 ? 1 : 0) : count;
        // While playing, the pass begins at the entry being shown. The clamp keeps playShown_
        // valid after entries were removed, and an empty list gives 0.
        const int32_t start = (playing_ || single) && count > 0 ? std::clamp(playShown_, 0, count - 1) : 0;
        int32_t shownSingle = start;
        // Outside playback the single view follows the selection; without a selection it stays on
        // the clamped playShown_ entry.
        if (single && !playing_ && selectedIndex_ >= 0) shownSingle = selectedIndex_;
        bool seenVisible = false, pastVisible = false;
        for (int32_t k = 0; k < cells; ++k) {
            // Wraps round the list: with start 3 and 5 entries the order is 3, 4, 0, 1, 2. With no
            // entries the loop does not run, so there is no division by zero.
            const int32_t index = single ? shownSingle : (start + k) % count;
            if (cells > 1 && OnDrawProgress) OnDrawProgress(*this, Trunc32(static_cast<double>(k) / cells * 100), index);
            TIEImageInfo& entry = *entries_[static_cast<size_t>(index)];
            const int32_t x = entry.X - viewX_, y = entry.Y - viewY_;
            // The tests include the edges: a cell 100 wide at x = -100 still counts as visible.
            const bool visible = x <= width - 1 && x + thumbWidth_ >= 0 && y <= height - 1 && y + thumbHeight_ >= 0;
            if (!visible) {
                // The first hidden entry after a visible one closes the range: if 4 to 9 are
                // visible in a pass from 0, index 10 sets lastVisible to 9. When no hidden entry
                // follows, lastVisible stays at the last entry.
                if (seenVisible && !pastVisible) {
                    lastVisible = index - 1;
                    pastVisible = true;
                }
                continue;
            }
            if (!seenVisible) firstVisible = index;
            seenVisible = true;
            if (RemoveCorrupted && entry.Corrupted) {
                // A picture that failed in the background goes too.
                DeleteEntry(index);
                restart = true;
                break;
            }
            // Only an entry with a name or an ID has a source to load from; one without either is
            // drawn without a picture. The stored rendering alone is enough to paint, so it also
            // prevents a request.
            if (!entry.Image && !entry.Cache && (!entry.Name.empty() || entry.ID >= 0)) {
                requested = true;
                // False means that an immediate load failed. A load that was queued returns true
                // although the picture is not there yet.
                if (!RequestPicture(index)) {
                    if (RemoveCorrupted) {
                        DeleteEntry(index);
                        restart = true;
                        break;
                    }
                }
            }
            const bool selected = IsEntrySelected(index) && VisibleSelection && displayMode_ == mdGrid;
            DrawCell(bitmap, index, selected);
            // Checked after drawing, since a queued picture is still missing at this point. One
            // such cell keeps OnAllDisplayed from firing in this paint.
            if (!entry.Image && !entry.Cache) allDisplayed_ = false;
        }
    }
    if (firstVisible >= 0) ReloadWantedRange(firstVisible, lastVisible);
    if (EntryCount() > 1 && displayMode_ == mdGrid && OnDrawProgress) OnDrawProgress(*this, 100, 0);
    // Fires when the view has just become complete, or when this last pass had to request pictures
    // and got them all. Repainting an already complete view does not fire it again.
    if (allDisplayed_ && (!wasAllDisplayed || requested) && OnAllDisplayed) OnAllDisplayed(this);
}

// Gets a picture either through the background loader or at once in the calling thread. An index
// without an entry returns true, so the caller does not take it for a failed load.
bool TVidurErMView::RequestPicture(int32_t index) {
    TIEImageInfo* entry = Entry(index);
    if (!entry) return true;
    const bool hasIDEvent = OnImageIDRequest || OnImageIDRequestEx;
    // The order of the tests matters: QueueLoad is reached only when no earlier test asks for an
    // immediate load, and its refusal also leads to one. The selected entry and IDs answered by an
    // event are never queued.
    const bool synchronous = index == selectedIndex_ || ThreadPoolSize == 0 || (entry->ID >= 0 && hasIDEvent) ||
                             !loader_ || !loader_->QueueLoad(index);
    if (!synchronous) return true;
    return LoadEntryNow(index);
}

// Walks all entries and drops the stored picture of those outside the visible range widened on
// both sides: with 40 to 59 visible, 25 to 74 are kept. It loads nothing itself; a dropped picture
// is requested again when PaintTo needs it.
void TVidurErMView::ReloadWantedRange(int32_t firstVisible, int32_t lastVisible) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    const bool hasIDEvent = OnImageIDRequest || OnImageIDRequestEx;
    for (int32_t i = 0; i < EntryCount(); ++i) {
        if (i >= firstVisible - kGiveBackDistance && i <= lastVisible + kGiveBackDistance) continue;
        TIEImageInfo& entry = *entries_[static_cast<size_t>(i)];
        // A picture with no name, and no ID that an event can answer, could not be fetched again,
        // so it must be kept.
        const bool reloadable = (entry.ID >= 0 && hasIDEvent) || !entry.Name.empty();
        if (!reloadable || !entry.Image || i == selectedIndex_) continue;
        DropImage(entry);
    }
}

// Paints one cell in layers: cell background, picture, the strips around it, captions, 3-D edges,
// event handlers, border and selection. The picture is rendered from entry.Image on the first
// paint and taken from entry.Cache afterwards. The lock is recursive, so PaintTo can call this
// while already holding it.
void TVidurErMView::DrawCell(TIEBitmap& bitmap, int32_t index, bool selected) {
    EnsureLayout();
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    TIEImageInfo* entryPtr = Entry(index);
    if (!entryPtr) return;
    TIEImageInfo& entry = *entryPtr;
    TCanvas canvas(*bitmap.GetTBitmap());
    int32_t x = entry.X - viewX_, y = entry.Y - viewY_;
    int32_t w = thumbWidth_, h = thumbHeight_;
    const int32_t topGap = UpperGap, bottomGap = BottomGap;
    if (OnBeforeImageDraw) OnBeforeImageDraw(*this, index, x, y, canvas);
    if (OnBeforeImageDrawEx) {
        // The rectangle is relative to the cell. If a handler turns {0, 0, 100, 100} into {10, 10,
        // 90, 90}, the cell moves by 10 each way and becomes 80 by 80 for all later steps.
        TRect thumb{0, 0, w, h};
        OnBeforeImageDrawEx(*this, index, x, y, bitmap, thumb);
        x += thumb.Left;
        y += thumb.Top;
        w = thumb.Right - thumb.Left;
        h = thumb.Bottom - thumb.Top;
    }
    const TIEMText& top = TextOf(entry, 0);
    const TIEMText& info = TextOf(entry, 1);
    const TIEMText& bottom = TextOf(entry, 2);
    int32_t b = 0;
    if (!bottom.Caption.empty()) {
        canvas.Font = bottom.Font;
        b = canvas.TextHeight(bottom.Caption);
    }
    // Height left for the picture: with h 120, gaps of 5 and 5 and a bottom caption of 15, a is
    // 95. The top and info captions reserve nothing here and are drawn over whatever lies below
    // them.
    const int32_t a = h - bottomGap - topGap - b;
    const bool acdSelected = selected && SelectionStyle == iessACD;
    const TColor cellColor = acdSelected ? SysColor(COLOR_HIGHLIGHT)
                             : DrawImageBackground ? entry.Background
                                                   : ThumbnailsBackground;
    if (paintThumbnailBackground_)
        IEDrawBackground(bitmap, canvas, {x, y, x + w, y + h}, cellColor, ThumbnailsBackgroundStyle, ChessboardSize,
                       ChessboardBrushStyle, GradientEndColor);

    // The picture.
    int32_t o = 0, t = 0, left = x, topY = y + topGap;
    // Fits a pw by ph picture into the w by a area and centres it, setting o, t, left and topY
    // together. A result of 100 by 75 in an area 95 high starts 10 pixels below the upper gap. The
    // limits are raised to 1 so the fit never gets an empty box.
    auto place = [&](int32_t pw, int32_t ph) {
        o = pw;
        t = ph;
        IEFitSize(pw, ph, std::max(w, 1), std::max(a, 1), o, t);
        left = x + (w - o) / 2;
        topY = y + topGap + (a - t) / 2;
    };
    auto draw = [&](TIEBitmap& picture) {
        picture.DrawToTIEBitmap(bitmap, left, topY, picture.GetWidth(), picture.GetHeight(), 0, 0, picture.GetWidth(),
                                picture.GetHeight(), 255, rfNone, 0);
    };
    // First paint of this picture: scale it, draw it and keep the result in the cache store. Later
    // paints find entry.Cache and skip this work.
    if (!entry.Cache && entry.Image && a > 0 && w > 0) {
        const int32_t sw = imageList_->GetItemWidth(entry.Image), sh = imageList_->GetItemHeight(entry.Image);
        TIEBitmap* stored = imageList_->GetImageBitmap(entry.Image);
        if (stored && sw > 0 && sh > 0) {
            place(sw, sh);
            TIEBitmap rendered;
            if (stored->GetPixelFormat() == ie1g) {
                rendered.Allocate(o, t, ie24RGB);
                IEResample1Bit(*stored, rendered, rfFastLinear);
            } else if (stored->GetPixelFormat() == ie24RGB) {
                rendered.Allocate(o, t, ie24RGB);
                IEResample(*stored, rendered, rfNone, {}, nullptr);
            } else {
                rendered.Allocate(o, t, stored->GetPixelFormat());
                // Nearest copying mixes no pixel values, so it can run in the stored format; the
                // conversion to 24-bit follows on the smaller result.
                IEStretchNearest(*stored, rendered, nullptr, {});
                if (rendered.GetPixelFormat() != ie24RGB) rendered.SetPixelFormat(ie24RGB);
            }
            if (!EnableAlphaChannel && rendered.GetHasAlphaChannel()) rendered.RemoveAlphaChannel(false, 0);
            // Where the picture proper lies inside the rendering, measured from its top left
            // corner. The internal border is drawn from it on later paints too.
            entry.InternalRect = {0, 0, o, t};
            if (SoftShadow.Enabled) {
                IEAddSoftShadow(rendered, SoftShadow.OffsetX, SoftShadow.OffsetY, SoftShadow.Radius, SoftShadow.Intensity,
                                true, TRGB{static_cast<uint8_t>(SoftShadow.ShadowColor >> 16),
                                           static_cast<uint8_t>(SoftShadow.ShadowColor >> 8),
                                           static_cast<uint8_t>(SoftShadow.ShadowColor)},
                                {}, nullptr);
                const int32_t shadowW = rendered.GetWidth(), shadowH = rendered.GetHeight();
                TIEBitmap back;
                back.Allocate(o, t, ie24RGB);
                // The shadow makes the bitmap larger, so it is scaled back to o by t to keep the
                // placement already computed.
                IEResample(rendered, back, rfTriangle, {}, nullptr);
                rendered.Assign(back);
                const int32_t gx = (shadowW - o) / 2, gy = (shadowH - t) / 2;
                const double sx = static_cast<double>(o) / shadowW, sy = static_cast<double>(t) / shadowH;
                // Follows the picture through that scaling. With o 100 and shadowW 110, gx is 5
                // and sx about 0.909, so the picture spans 4 to 96 instead of 0 to 100.
                entry.InternalRect = {Trunc32(gx * sx), Trunc32(gy * sy), Trunc32((o + gx) * sx) + 1,
                                      Trunc32((t + gy) * sy) + 1};
            }
            // Drawn before it is stored, so the cell shows its picture even when the store returns
            // no item.
            draw(rendered);
            entry.Cache = cacheList_->AddImage(rendered);
            if (entry.Cache) {
                // The original size is carried over because the o by t rendering does not tell it.
                cacheList_->SetItemOrigWidth(entry.Cache, imageList_->GetItemOrigWidth(entry.Image));
                cacheList_->SetItemOrigHeight(entry.Cache, imageList_->GetItemOrigHeight(entry.Image));
            }
        }
        if (stored) imageList_->ReleaseBitmap(stored, false);
        // Cells rendered while playing a long file stay within the store's
        // limit too.
        CountStored(entry.Cache);
        if (entry.Cache) stored_.emplace(entry.StoredAt, &entry);
        MakeStoreRoom(0, &entry);
    } else if (entry.Cache) {
        o = cacheList_->GetItemWidth(entry.Cache);
        t = cacheList_->GetItemHeight(entry.Cache);
        left = x + (w - o) / 2;
        topY = y + topGap + (a - t) / 2;
        TIEBitmap* rendered = nullptr;
        // The direct row copy is tried first; only when it declines is a bitmap fetched, which
        // must then be released.
        if (!BlitOpaque(*cacheList_, entry.Cache, bitmap, left, topY)) rendered = cacheList_->GetImageBitmap(entry.Cache);
        if (rendered) {
            o = rendered->GetWidth();
            t = rendered->GetHeight();
            left = x + (w - o) / 2;
            topY = y + topGap + (a - t) / 2;
            draw(*rendered);
            cacheList_->ReleaseBitmap(rendered, false);
        }
    }
    if (entry.Image || entry.Cache) {
        if (ThumbnailsInternalBorder) {
            const TRect& r = entry.InternalRect;
            FrameOnePixel(canvas, left + r.Left, topY + r.Top, left + r.Right, topY + r.Bottom,
                          ThumbnailsInternalBorderColor);
        }
        if (paintThumbnailBackground_ && o > 0 && t > 0) {
            // Covers the area around the picture with the plain cell colour. Left and right strips
            // take the full height, upper and lower ones only the picture's width, so they do not
            // overlap. A patterned background therefore stays visible only behind see-through
            // parts of the picture.
            SolidRect(canvas, {x, y, left, y + h}, cellColor);
            SolidRect(canvas, {left + o, y, x + w, y + h}, cellColor);
            SolidRect(canvas, {left, y, left + o, topY}, cellColor);
            SolidRect(canvas, {left, topY + t, left + o, y + h}, cellColor);
        }
    }

    // Captions.
    int32_t infoHeight = 0;
    // Texts stay inside their cell.
    auto clippedText = [&](int32_t tx, int32_t ty, const std::string& text) {
        canvas.IntersectClipRect({x, y, x + w, y + h});
        canvas.TextOut(tx, ty, text);
        canvas.ResetClip();
    };
    // Sets font and brush for one caption and returns whether it has a solid background. It must
    // run before FitText and TextHeight, which measure with this font. An ACD selection replaces
    // the caption's own colours.
    auto prepare = [&](const TIEMText& text) {
        canvas.Font = text.Font;
        if (acdSelected) canvas.Font.Color = ColorToRGB(SysColor(COLOR_HIGHLIGHTTEXT));
        const bool solid = text.BackgroundStyle != BS_NULL;
        canvas.Brush.Style = solid ? BS_SOLID : BS_NULL;
        canvas.Brush.Color = ColorToRGB(acdSelected ? SysColor(COLOR_HIGHLIGHT) : text.Background);
        return solid;
    };
    if (!top.Caption.empty()) {
        const bool solid = prepare(top);
        const std::string shown = FitText(canvas, top.Caption, w, top.TruncSide);
        const int32_t th = canvas.TextHeight(shown);
        if (Style == iemsFlat && solid) canvas.FillRect({x, y, x + w, y + th});
        clippedText(x + (w - canvas.TextWidth(shown)) / 2, y, shown);
    }
    if (!bottom.Caption.empty()) {
        const bool solid = prepare(bottom);
        const std::string shown = FitText(canvas, bottom.Caption, w, bottom.TruncSide);
        // Uses b, measured before the picture was placed, so the band matches the height reserved
        // for it.
        if (Style == iemsFlat && solid) canvas.FillRect({x, y + h - bottomGap - b, x + w, y + h - bottomGap});
        clippedText(x + (w - canvas.TextWidth(shown)) / 2, y + h - bottomGap - b, shown);
    }
    if (!info.Caption.empty()) {
        const bool solid = prepare(info);
        const std::string shown = FitText(canvas, info.Caption, w, info.TruncSide);
        const int32_t th = canvas.TextHeight(shown);
        if (solid) canvas.FillRect({x, y + h - th - 1, x + w, y + h});
        clippedText(x + (w - canvas.TextWidth(shown) - 2) / 2 + 1, y + h - th - 1, shown);
        // Three pixels more than the text leave room for the edges. With th 13 the cell's frame
        // ends at y + h - 17 and the info frame starts at y + h - 14.
        infoHeight = th + 3;
    }
    // A caption without background leaves a null brush behind, which the event handlers should not
    // inherit.
    canvas.Brush.Style = BS_SOLID;

    // 3-D edges.
    if (Style == iemsACD) {
        if (o > 0 && t > 0) IEDraw3DFrame(canvas, left, topY, left + o - 1, topY + t - 1, 0x808080, 0xFFFFFF);
        if (topGap != 0 || bottomGap != 0 || !bottom.Caption.empty())
            IEDraw3DFrame(canvas, x, y, x + w - 1, y + h - infoHeight - 1, 0xFFFFFF, 0);
        if (!info.Caption.empty()) IEDraw3DFrame(canvas, x, y + h - infoHeight + 2, x + w - 1, y + h - 1, 0x808080, 0xFFFFFF);
    }
    if (OnImageDraw) OnImageDraw(*this, index, x, y, canvas);
    // Without a picture this rectangle is empty, as o and t are still 0. Both handlers run after
    // the cell's content but before border and selection, which therefore lie on top.
    if (OnImageDraw2) OnImageDraw2(*this, index, x, y, {left, topY, left + o, topY + t}, canvas);
    // Nested frames grow outward: a width of 3 draws at 1, 2 and 3 pixels outside the cell, and 0
    // draws none.
    for (int32_t k = 1; k <= ThumbnailsBorderWidth; ++k)
        FrameOnePixel(canvas, x - k, y - k, x + w + k, y + h + k, ThumbnailsBorderColor);
    // The frame is left out when OnBeforeImageDrawEx is assigned. Without focus it thins to one
    // pixel.
    if (selected && SelectionStyle == iessAround && !OnBeforeImageDrawEx) {
        TIECanvas smooth(canvas, true, true);
        smooth.Pen.SetColor(ColorToRGB(SelectionColor));
        smooth.Pen.SetWidth(static_cast<float>(Focused() ? SelectionWidth : 1));
        smooth.Brush.SetStyle(bsClear);
        smooth.RoundRect(x, y, x + w, y + h, 4, 4);
    }
}
