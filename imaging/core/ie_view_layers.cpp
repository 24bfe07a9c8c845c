// The layer list of the image view and the composition of its layers.
#include <algorithm>
#include <cmath>

#include "imaging/core/ie_compose.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_proc.h"
#include "imaging/core/ie_rotate.h"
#include "imaging/core/ie_view.h"
#include "platform/colour.h"
#include "platform/errors.h"
#include "platform/mathutil.h"

namespace {
// Cuts the fraction off, so 2.7 gives 2 and -2.7 gives -2. Round32 below goes to the nearest whole
// number and settles a tie on the even one, so 2.5 gives 2 and 3.5 gives 4.
int32_t Trunc32(double x) { return static_cast<int32_t>(Trunc(x)); }

// A layer's far edge; positions and sizes come from files and may lie
// anywhere, so the sum is taken in 64 bits and held to the int32 range.
int32_t FarEdge(int32_t position, int32_t size) {
    // The position is widened before the addition, so the sum itself cannot overflow: 2147483640 +
    // 100 is held to 2147483647 and does not wrap to a negative edge.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{position} + size, INT32_MIN, INT32_MAX));
}
int32_t Round32(double x) { return static_cast<int32_t>(RoundHalfEven(x)); }
}  // namespace

// An index outside the list gives nullptr, so callers must test the result.
TIEBitmap* TVidurErView::GetLayerBitmap(int32_t index) {
    if (index < 0 || index >= GetLayersCount()) return nullptr;
    return GetLayer(index)->GetBitmap();
}

void TVidurErView::SaveLayerToStream(int32_t index, TStream& stream, bool withBitmap) {
    GetLayer(index)->SaveToStream(stream, withBitmap);
}

void TVidurErView::LoadLayerFromStream(int32_t index, TStream& stream) { GetLayer(index)->LoadFromStream(stream); }

// The array parameter is really a pointer, so the caller must supply room for all 16 bytes.
void TVidurErView::GetLayerGUID(int32_t index, uint8_t guid[16]) { std::copy(GetLayer(index)->ID, GetLayer(index)->ID + 16, guid); }

// Brings the current layer's bitmap_ in line with currentBitmap_. Methods that read bitmap_
// through the list or change the current layer call this first. With currentLayer_ at -1 it does
// nothing, which LayersRemove relies on.
void TVidurErView::StoreCurrentBitmap() {
    if (currentLayer_ < 0 || currentLayer_ >= GetLayersCount()) return;
    TIELayer& layer = *layers_[static_cast<size_t>(currentLayer_)];
    if (layer.bitmap_ != currentBitmap_) {
        // A bitmap given to SetExternalIEBitmap(nullptr) joins its layer here.
        layer.bitmap_ = currentBitmap_;
    }
}

// Makes another layer current: the old layer gets its bitmap back first, because currentBitmap_ is
// overwritten further down. Asking for the layer that is already current returns early, so a
// caller that needs a real switch sets currentLayer_ to -1 beforehand.
void TVidurErView::SetLayersCurrent(int32_t index) {
    if (index < 0 || index >= GetLayersCount() || index == currentLayer_) return;
    StoreCurrentBitmap();
    // The selection stays at the same place of the picture.
    const bool carrySelection = currentLayer_ >= 0 && hasSelection_;
    // Pushed while the old layer is still current and popped after currentBitmap_ has changed, so
    // the pop works on the new layer.
    if (carrySelection) PushSelection();
    while (index > 0 && !layers_[static_cast<size_t>(index)]->Selectable) --index;
    // The index may now be lower than the one asked for: if layer 2 is not selectable but layer 1
    // is, asking for 2 makes 1 current. The walk ends at layer 0 whether or not that layer is
    // selectable.
    currentLayer_ = index;
    currentBitmap_ = layers_[static_cast<size_t>(index)]->bitmap_;
    if (carrySelection) PopSelection(true, 2);
    CallBitmapChangeEvents();
    Update();
}

// Puts the new layer on top of the list and returns its index. The switch comes before Blank, so
// that the layer that was current until now is not the one current when Blank runs.
int32_t TVidurErView::LayersAdd() {
    layers_.push_back(std::make_unique<TIELayer>(this, false, currentBitmap_));
    const int32_t index = GetLayersCount() - 1;
    SetLayersCurrent(index);
    Blank();
    return index;
}

// Removes a layer together with the mask directly above it, and keeps the current layer current
// where it survives. With layers 0 to 3, where 2 is the mask of 1 and 3 is current, removing 1
// first erases 2 (current becomes 2), then erases 1, and the old layer 3 is selected as index 1.
void TVidurErView::LayersRemove(int32_t index) {
    if (GetLayersCount() < 2 || index < 0 || index >= GetLayersCount()) return;
    StoreCurrentBitmap();
    int32_t current = currentLayer_;
    // The mask goes first, while index still points at its layer. If the mask itself was current,
    // its layer takes over that role and the case below treats it as a removal of the current
    // layer.
    if (index + 1 < GetLayersCount() && layers_[static_cast<size_t>(index) + 1]->IsMask) {
        layers_.erase(layers_.begin() + index + 1);
        if (current > index + 1) --current;
        else if (current == index + 1) current = index;
    }
    layers_.erase(layers_.begin() + index);
    if (index == current) {
        // With -1, SetLayersCurrent neither returns early on an equal index nor stores the removed
        // layer's bitmap into the layer that has moved into its place.
        currentLayer_ = -1;
        // The layer that moved down into the gap becomes current, or the new top layer if the
        // removed one was on top: removing 2 of layers 0 to 2 selects 1.
        SetLayersCurrent(std::min(index, GetLayersCount() - 1));
    } else if (index < current) {
        currentLayer_ = -1;
        SetLayersCurrent(current - 1);
    } else {
        currentLayer_ = current;
    }
}

void TVidurErView::LayersClear() {
    // Working from the top, no removal finds a mask above its index, so each pass drops exactly
    // one layer and the loop stops at layer 0.
    while (GetLayersCount() > 1) {
        LayersRemove(GetLayersCount() - 1);
        SetLayersCurrent(0);
        layers_[0]->ResetProperties();
    }
    // Needed for a list that held one layer from the start, where the loop above does not run.
    layers_[0]->ResetProperties();
    Blank();
}

// Sets the image size from layer 0 or, with LayersSync, from the largest width and the largest
// height among the layers. Smaller bitmaps are then really enlarged, not just drawn larger: 100 x
// 50 and 80 x 60 both become 100 x 60.
void TVidurErView::SyncLayers() {
    StoreCurrentBitmap();
    imageWidth_ = layers_[0]->bitmap_->GetWidth();
    imageHeight_ = layers_[0]->bitmap_->GetHeight();
    if (!LayersSync || GetLayersCount() < 2) return;
    for (auto& layer : layers_) {
        imageWidth_ = std::max(imageWidth_, layer->bitmap_->GetWidth());
        imageHeight_ = std::max(imageHeight_, layer->bitmap_->GetHeight());
    }
    const double fill = static_cast<double>(ColorToRGB(Background()));
    for (auto& layer : layers_) {
        TIEBitmap& bitmap = *layer->bitmap_;
        if (bitmap.GetWidth() != imageWidth_ || bitmap.GetHeight() != imageHeight_) {
            // Called for its effect: the alpha channel has to exist before Resize adds the new
            // area.
            bitmap.GetAlphaChannel();
            bitmap.Resize(imageWidth_, imageHeight_, fill, 0, 0, 0);
        }
    }
}

// Searches from the top layer down and returns -1 if nothing is hit. It tests against the
// ClientRect that the last drawing left behind, so the answer is as fresh as that drawing.
int32_t TVidurErView::FindLayerAt(int32_t x, int32_t y, bool selectableOnly) {
    for (int32_t i = GetLayersCount() - 1; i >= 0; --i) {
        TIELayer& layer = *layers_[static_cast<size_t>(i)];
        if (!layer.Visible || (selectableOnly && !layer.Selectable)) continue;
        const TRect& r = layer.ClientRect;
        if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) continue;
        TIEBitmap& bitmap = *layer.bitmap_;
        if (bitmap.GetHasAlphaChannel() && !SelectTransparentLayers && bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0) {
            // The rectangle test counts the right and bottom edges as inside, and a point there
            // can map to one past the last pixel; the clamp keeps the alpha lookup within the
            // bitmap.
            const int32_t lx = std::clamp(layer.ViewToLayerX(x), 0, bitmap.GetWidth() - 1);
            const int32_t ly = std::clamp(layer.ViewToLayerY(y), 0, bitmap.GetHeight() - 1);
            // A fully transparent pixel lets the search go on to the layers below, unless
            // SelectTransparentLayers is set.
            if (bitmap.GetAlphaChannel()->GetPixelByte(lx, ly) == 0) continue;
        }
        return i;
    }
    return -1;
}

// Tests one layer by its outline alone, without looking at its alpha or at layers that cover it. A
// rotated layer is tested against the Corners that DrawLayersToBuffer stored.
bool TVidurErView::IsPointInLayer(int32_t x, int32_t y, int32_t index) {
    if (index < 0 || index >= GetLayersCount()) return false;
    TIELayer& layer = *layers_[static_cast<size_t>(index)];
    if (!layer.Visible) return false;
    if (layer.GetRotate() != 0) {
        // Inside the polygon of the rotated corners (even-odd rule).
        bool inside = false;
        // j trails i by one corner, so the edges visited are 3-0, 0-1, 1-2 and 2-3.
        for (int i = 0, j = 3; i < 4; j = i++) {
            const TPoint& a = layer.Corners[i];
            const TPoint& b = layer.Corners[j];
            // The first condition holds only for an edge whose ends lie on different sides of y,
            // so b.Y - a.Y cannot be zero in the division.
            if ((a.Y > y) != (b.Y > y) &&
                x < static_cast<double>(b.X - a.X) * (y - a.Y) / static_cast<double>(b.Y - a.Y) + a.X)
                inside = !inside;
        }
        return inside;
    }
    const TRect& r = layer.ClientRect;
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

// Cuts a layer, or every layer for index -1, down to the box of its pixels with non-zero alpha.
// PosX and PosY are left alone, so a caller that wants the picture to stay in place must add the
// cut margin, as ApplyLayerRotations does.
void TVidurErView::CropLayersToContent(int32_t index) {
    for (int32_t i = 0; i < GetLayersCount(); ++i) {
        if (index != -1 && i != index) continue;
        TIEBitmap& bitmap = *layers_[static_cast<size_t>(i)]->bitmap_;
        if (!bitmap.GetHasAlphaChannel()) continue;
        TIEBitmap& alpha = *bitmap.GetAlphaChannel();
        // Starting with an inverted box lets the first pixel found set all four sides; right still
        // at -1 afterwards means that the layer is wholly transparent, and it is then left as it
        // is.
        int32_t left = bitmap.GetWidth(), top = bitmap.GetHeight(), right = -1, bottom = -1;
        for (int32_t y = 0; y < alpha.GetHeight(); ++y) {
            const uint8_t* row = alpha.GetScanline(y);
            for (int32_t x = 0; x < alpha.GetWidth(); ++x) {
                if (!row[x]) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        if (right < 0) continue;
        // Both ends of the box belong to it, hence the + 1: content in columns 3 to 7 gives a
        // width of 5.
        TIEBitmap cropped(right - left + 1, bottom - top + 1, bitmap.GetPixelFormat());
        bitmap.CopyRectTo(cropped, left, top, 0, 0, cropped.GetWidth(), cropped.GetHeight());
        // Image and alpha are cut from the same offset into separate copies before the layer's
        // bitmap is overwritten, because both are read from it.
        TIEBitmap croppedAlpha(cropped.GetWidth(), cropped.GetHeight(), ie8g);
        alpha.CopyRectTo(croppedAlpha, left, top, 0, 0, cropped.GetWidth(), cropped.GetHeight());
        bitmap.Assign(cropped);
        bitmap.GetAlphaChannel()->AssignImage(croppedAlpha);
    }
    Update();
}

// Resamples the bitmap to the size the layer is shown at, for one layer or for all with -1. Width
// and Height both 0 mean that no size is set, so such layers are passed over.
void TVidurErView::ApplyLayerSizes(int32_t index) {
    const int32_t previous = currentLayer_;
    for (int32_t i = 0; i < GetLayersCount(); ++i) {
        if (index != -1 && i != index) continue;
        TIELayer& layer = *layers_[static_cast<size_t>(i)];
        if (layer.Width == 0 && layer.Height == 0) continue;
        // The processor is the view's own and works on the current layer, so the layer must be
        // made current before Resample.
        SetLayersCurrent(i);
        const TResampleFilter filter = layer.UseResampleFilter ? layer.ResampleFilter : zoomFilter_;
        TVidurErProc& proc = *GetVidurErProc();
        const bool undo = proc.AutoUndo;
        // Switched off so that this step leaves no undo entry of its own; the user's setting is
        // put back right after.
        proc.AutoUndo = false;
        proc.Resample(layer.GetWidth(), layer.GetHeight(), filter);
        proc.AutoUndo = undo;
        // The bitmap now has the wanted size, so the fields go back to "none set". This must
        // follow the Resample call, whose arguments depend on them.
        layer.Width = layer.Height = 0;
    }
    SetLayersCurrent(previous);
}

// Turns a layer's rotation into real pixels, then moves the layer so that the picture stays where
// it was shown. The angle and the unrotated size are needed until the new corners are known, so
// they are cleared late.
void TVidurErView::ApplyLayerRotations(int32_t index) {
    const int32_t previous = currentLayer_;
    for (int32_t i = 0; i < GetLayersCount(); ++i) {
        if (index != -1 && i != index) continue;
        TIELayer& layer = *layers_[static_cast<size_t>(i)];
        if (layer.GetRotate() == 0) continue;
        // The size has to be applied first because the rotation is defined on the layer as shown.
        // ApplyLayerSizes ends by making the earlier layer current again, so the switch must come
        // after it.
        ApplyLayerSizes(i);
        SetLayersCurrent(i);
        const int32_t w = layer.GetWidth(), h = layer.GetHeight();
        TVidurErProc& proc = *GetVidurErProc();
        const bool undo = proc.AutoUndo;
        proc.AutoUndo = false;
        layer.bitmap_->GetAlphaChannel();  // the corners the rotation uncovers are transparent
        proc.Rotate(layer.GetRotate(), true, LayerRotationAntialias, static_cast<TColor>(-1));
        proc.AutoUndo = undo;
        // The corners tell how far the rotated box sticks out from the old top left. A 100 x 50
        // layer turned by 90 degrees about its middle (50, 25) spans x 25 to 75 and y -25 to 75,
        // so PosX grows by 25 and PosY shrinks by 25.
        std::vector<TPoint> corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
        IERotatePoints(corners, Trunc32(w * layer.RotateCenterX), Trunc32(h * layer.RotateCenterY), layer.GetRotate());
        int32_t minX = corners[0].X, minY = corners[0].Y;
        for (const TPoint& p : corners) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
        layer.PosX += minX;
        layer.PosY += minY;
        layer.Width = layer.Height = 0;
        layer.SetRotate(0);
        // Crop to the box of the pixels that remain.
        TIEBitmap& alpha = *layer.bitmap_->GetAlphaChannel();
        // CropLayersToContent does not report what it cut off, so the left and top margins are
        // found here beforehand. If no pixel has alpha, left stays at the width and both the crop
        // and the move are skipped.
        int32_t left = alpha.GetWidth(), top = alpha.GetHeight();
        for (int32_t y = 0; y < alpha.GetHeight(); ++y)
            for (int32_t x = 0; x < alpha.GetWidth(); ++x)
                if (alpha.GetScanline(y)[x]) left = std::min(left, x), top = std::min(top, y);
        if (left < alpha.GetWidth()) {
            CropLayersToContent(i);
            layer.PosX += left;
            layer.PosY += top;
        }
    }
    SetLayersCurrent(previous);
}

// Flattens the layers into a new 24-bit picture by borrowing the view's own drawing: zoom, scroll,
// centring and control size are changed for the time of the drawing and then put back.
void TVidurErView::LayersDrawTo(TIEBitmap& dest) {
    // Positions and sizes come from files: a picture or layer that no memory
    // holds is refused, not attempted.
    constexpr int64_t kMaxSide = 65535, kMaxPixels = int64_t{1} << 27;
    TIELayer& base = *layers_[0];
    // Layer 0 counts towards the size even when it is marked Cropped. The picture starts at 0, 0,
    // so what lies at negative positions is not covered.
    int64_t width = int64_t{base.PosX} + base.GetWidth(), height = int64_t{base.PosY} + base.GetHeight();
    for (auto& layer : layers_) {
        // Every layer is drawn at its own size first, cropped or not.
        const int64_t w = layer->GetWidth(), h = layer->GetHeight();
        if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
            throw Exception("A layer does not fit one picture (" + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels)");
        // A cropped layer is cut at the edges of layer 0 and so cannot enlarge the picture. Of the
        // others, a 50 x 50 layer at 80, 20 over a 100 x 100 base makes it 130 x 100.
        if (layer->Cropped) continue;
        width = std::max(width, int64_t{layer->PosX} + layer->GetWidth());
        height = std::max(height, int64_t{layer->PosY} + layer->GetHeight());
    }
    // Layers that lie wholly at negative positions would give a size of zero or less.
    width = std::max<int64_t>(width, 1);
    height = std::max<int64_t>(height, 1);
    // The area limit is 134217728 pixels, so both sides can be within bounds and the picture still
    // be refused: 20000 x 6000 passes, 20000 x 7000 does not.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        throw Exception("The layers do not fit one picture (" + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels)");
    dest.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie24RGB);
    dest.Fill(static_cast<double>(ColorToRGB(Background())));
    dest.GetAlphaChannel()->Fill(255);

    // Lay the view out as if it showed layer 0 whole at zoom 100.
    const double zoomX = zoomX_, zoomY = zoomY_;
    const int32_t viewX = viewX_, viewY = viewY_;
    const bool offScreen = OffScreenDrawing;
    const int32_t controlWidth = Width(), controlHeight = Height();
    const bool center = center_;
    // Raised before the first temporary change and lowered after the last value is restored; the
    // closing Update comes after that.
    ++updateLock_;
    zoomX_ = zoomY_ = 100;
    RecomputeFactors();
    viewX_ = viewY_ = 0;
    center_ = false;
    OffScreenDrawing = true;
    // The qualified call runs TControl's version even if the view overrides SetBounds. The control
    // gets the size of layer 0's bitmap so that zoom 100 shows all of it.
    TControl::SetBounds(Left(), Top(), base.bitmap_->GetWidth(), base.bitmap_->GetHeight());
    SyncLayers();
    UpdateExtents();
    try {
        DrawLayersToBuffer(dest, false, false, {});
    } catch (...) {
        // Without this the view would stay at zoom 100 in off-screen mode, with the update lock
        // still raised, after a failed drawing.
        zoomX_ = zoomX, zoomY_ = zoomY;
        RecomputeFactors();
        viewX_ = viewX, viewY_ = viewY, center_ = center, OffScreenDrawing = offScreen;
        TControl::SetBounds(Left(), Top(), controlWidth, controlHeight);
        --updateLock_;
        throw;
    }
    zoomX_ = zoomX, zoomY_ = zoomY;
    RecomputeFactors();
    viewX_ = viewX, viewY_ = viewY, center_ = center, OffScreenDrawing = offScreen;
    TControl::SetBounds(Left(), Top(), controlWidth, controlHeight);
    --updateLock_;
    // The extents, view rectangle and zoom tables still describe the temporary layout and must be
    // rebuilt from the restored values before the view paints again.
    UpdateExtents();
    UpdateViewRect();
    UpdateZoomTables();
    Update();
}

// Composes the layers from the bottom up into a 24-bit buffer. On the way it records in each drawn
// layer the ClientRect, DrawRect, SrcRect and, for rotated ones, Corners that the hit tests read
// later.
void TVidurErView::DrawLayersToBuffer(TIEBitmap& dest, bool drawGadgets, bool drawBackground, const TRect& clip) {
    SyncLayers();
    UpdateViewRect();
    UpdateZoomTables();
    if (HasState(csDesigning) || currentBitmap_->GetWidth() == 0 || currentBitmap_->GetHeight() == 0) return;
    if (currentBitmap_->GetHasAlphaChannel()) {
        TIEBitmap* alpha = currentBitmap_->GetAlphaChannel();
        if (alpha->GetWidth() != currentBitmap_->GetWidth() || alpha->GetHeight() != currentBitmap_->GetHeight()) return;
    }
    bool drawnAny = false;
    for (int32_t i = 0; i < GetLayersCount(); ++i) {
        TIELayer& layer = *layers_[static_cast<size_t>(i)];
        TIEBitmap& bitmap = *layer.bitmap_;
        if (!layer.Visible || dstWidth_ == 0 || dstHeight_ == 0) continue;
        // Skipped only when both sides are too small: with a MinLayerSize of 4, a 2 x 100 layer is
        // still drawn.
        if (bitmap.GetWidth() < MinLayerSize && bitmap.GetHeight() < MinLayerSize) continue;

        // The mask layer above cuts this layer's alpha for this drawing.
        std::unique_ptr<TIEBitmap> savedAlpha;
        bool masked = false;
        const bool maskedByNext = i + 1 < GetLayersCount() && layers_[static_cast<size_t>(i) + 1]->IsMask &&
                                  !layer.IsMask && layer.GetRotate() == 0;
        // Outside layer 0 the other layers show at most LayersOutsideAmount.
        const bool limitOutside = !maskedByNext && i > 0 && LayersOutsideMode == 1 && layer.GetRotate() == 0;
        if (maskedByNext || limitOutside) {
            // For limitOutside the layer serves as its own mask, filled with 255. The scales then
            // cancel out, row and column come back to y and x, and just the outside limit and the
            // layer's own alpha have an effect.
            TIELayer& mask = *layers_[static_cast<size_t>(maskedByNext ? i + 1 : i)];
            auto combined = std::make_unique<TIEBitmap>(bitmap.GetWidth(), bitmap.GetHeight(), ie8g);
            // A filled cache is used as it stands, without comparing anything. Whoever changes the
            // mask, the layer's alpha, or a size or position must reset MaskCache for the change
            // to show.
            if (layer.MaskCache) {
                combined->AssignImage(*layer.MaskCache);
            } else {
                TIEBitmap gray;
                if (maskedByNext) {
                    gray.Assign(*mask.bitmap_);
                    if (gray.GetHasAlphaChannel()) gray.RemoveAlphaChannel(true, clWhite);
                    gray.SetPixelFormat(ie8g);
                } else {
                    gray.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), ie8g);
                    gray.Fill(255);
                }
                const int32_t baseWidth = layers_[0]->bitmap_->GetWidth(), baseHeight = layers_[0]->bitmap_->GetHeight();
                const int32_t mw = gray.GetWidth(), mh = gray.GetHeight();
                // lx and ly lead from the layer's bitmap pixels to picture units, mx and my from
                // picture units to the mask's pixels. The max calls keep an empty bitmap or size
                // from dividing by zero.
                const double lx = static_cast<double>(layer.GetWidth()) / std::max(bitmap.GetWidth(), 1);
                const double ly = static_cast<double>(layer.GetHeight()) / std::max(bitmap.GetHeight(), 1);
                const double mx = static_cast<double>(mw) / std::max(mask.GetWidth(), 1);
                const double my = static_cast<double>(mh) / std::max(mask.GetHeight(), 1);
                for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
                    uint8_t* out = combined->GetScanline(y);
                    const int32_t row = Round32((y * ly + layer.PosY - mask.PosY) * my);
                    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
                        // Example: a 100-wide bitmap shown 200 wide at PosX 10, under a 50-wide
                        // mask shown 100 wide at 0: x = 20 gives (20 * 2 + 10 - 0) * 0.5, so
                        // column 25. Beyond the mask the value is 0 and the layer is hidden.
                        const int32_t column = Round32((x * lx + layer.PosX - mask.PosX) * mx);
                        uint8_t value =
                            row >= 0 && row < mh && column >= 0 && column < mw ? gray.GetScanline(row)[column] : 0;
                        // In this mode the amount replaces the mask's value outside layer 0,
                        // including where the mask does not reach.
                        if (LayersOutsideMode == 1) {
                            const double bx = x * lx + layer.PosX, by = y * ly + layer.PosY;
                            if (bx < 0 || by < 0 || bx >= baseWidth || by >= baseHeight)
                                value = static_cast<uint8_t>(std::clamp(LayersOutsideAmount, 0, 255));
                        }
                        const uint8_t own = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel()->GetScanline(y)[x] : 255;
                        // Taking the smaller value means a mask can hide pixels but cannot make
                        // the layer's transparent ones visible: own 200 with value 128 gives 128.
                        out[x] = std::min(own, value);
                    }
                }
            }
            // savedAlpha staying null records that the layer had no alpha channel, so that after
            // drawing the channel is removed and not refilled.
            if (bitmap.GetHasAlphaChannel()) {
                savedAlpha = std::make_unique<TIEBitmap>();
                savedAlpha->Assign(*bitmap.GetAlphaChannel());
            }
            // The cache needs its own copy because combined is handed over to the bitmap.
            auto cache = std::make_unique<TIEBitmap>();
            cache->Assign(*combined);
            bitmap.SetAlphaChannel(std::move(combined));
            layer.MaskCache = std::move(cache);
            masked = true;
        }

        // The background waits until the first layer that is really drawn, since that layer
        // decides whether it can be seen at all. If no layer gets this far, it is drawn after the
        // loop.
        if (!drawnAny && drawBackground) {
            // An opaque image over the whole buffer leaves no background to see.
            const bool covers = offsetX_ < 1 && offsetY_ < 1 && dstWidth_ >= dest.GetWidth() &&
                                dstHeight_ >= dest.GetHeight() && layer.Transparency > 254 &&
                                (!enableAlphaChannel_ || !bitmap.GetHasAlphaChannel() ||
                                 bitmap.GetAlphaChannel()->FullOpacity());
            if (!covers) DrawBackground(dest, {offsetX_, offsetY_, offsetX_ + dstWidth_, offsetY_ + dstHeight_}, clip);
        }
        const bool sized = layer.Width != 0 || layer.Height != 0;
        TResampleFilter filter = rfNone;
        // Pixels shown one to one need no filter, and while the countdown runs the filter is held
        // back as well.
        if (DelayZoomFilterCountdown == 0 && (sized || zoomX_ != 100 || zoomY_ != 100))
            filter = layer.UseResampleFilter ? layer.ResampleFilter : zoomFilter_;

        // With LayersSync every layer fills the same rectangle, so the layer's own position, size
        // and rotation play no part in this branch.
        if (LayersSync || (GetLayersCount() == 1 && !sized && layer.PosX == 0 && layer.PosY == 0)) {
            // The exact path: the zoom tables say which pixel every client
            // column and row shows.
            std::vector<int32_t> columns(static_cast<size_t>(dstWidth_)), rows(static_cast<size_t>(dstHeight_));
            for (int32_t x = 0; x < dstWidth_; ++x) columns[static_cast<size_t>(x)] = ViewToBitmapX(offsetX_ + x);
            for (int32_t y = 0; y < dstHeight_; ++y) rows[static_cast<size_t>(y)] = ViewToBitmapY(offsetY_ + y);
            // The tables are handed over when no filter is wanted or the zoom is 100; in the other
            // cases nullptr is passed for both.
            const bool exact = filter == rfNone || (zoomX_ == 100 && zoomY_ == 100);
            IERenderLayer(bitmap, {srcX_, srcY_, srcWidth_, srcHeight_}, dest, {offsetX_, offsetY_, dstWidth_, dstHeight_},
                          filter, layer.Transparency, enableAlphaChannel_, clip, layer.Operation,
                          exact ? &columns : nullptr,
                          exact ? &rows : nullptr);
            layer.ClientRect = {offsetX_, offsetY_, offsetX_ + dstWidth_, offsetY_ + dstHeight_};
            // Mind the two meanings of TRect: ClientRect holds edges in Right and Bottom, while
            // DrawRect and SrcRect hold a width and a height there.
            layer.DrawRect = {offsetX_, offsetY_, dstWidth_, dstHeight_};
            layer.SrcRect = {srcX_, srcY_, srcWidth_, srcHeight_};
        } else {
            TIEBitmap* drawn = &bitmap;
            std::unique_ptr<TIEBitmap> rotated;
            // A rotated layer is drawn as an upright box with another size and place. The drawing
            // code below reads these fields, so they are replaced for a while and restored after
            // IERenderLayer.
            const int32_t keptWidth = layer.Width, keptHeight = layer.Height, keptX = layer.PosX, keptY = layer.PosY;
            if (layer.GetRotate() != 0) {
                const int32_t w = layer.GetWidth(), h = layer.GetHeight();
                TIEBitmap sizedBitmap(w, h, ie24RGB);
                TIEBitmap source;
                // Works on a copy, so the layer's own bitmap keeps its pixel format.
                source.Assign(bitmap);
                if (source.GetPixelFormat() != ie24RGB) source.SetPixelFormat(ie24RGB);
                IEResample(source, sizedBitmap, rfNone, TIEProgressEvent(), nullptr);
                TIEBitmap sizedAlpha(w, h, ie8g);
                if (bitmap.GetHasAlphaChannel())
                    IEResample(*bitmap.GetAlphaChannel(), sizedAlpha, rfNone, TIEProgressEvent(), nullptr);
                else
                    sizedAlpha.Fill(255);
                rotated = std::make_unique<TIEBitmap>();
                IERotateNearestTo(sizedBitmap, *rotated, 0, nullptr, TIEProgressEvent(), layer.GetRotate());
                TIEBitmap rotatedAlpha;
                // The alpha is turned separately with the same size and angle as the image, so the
                // two still match pixel for pixel.
                IERotateNearestTo(sizedAlpha, rotatedAlpha, 0, nullptr, TIEProgressEvent(), layer.GetRotate());
                rotated->GetAlphaChannel()->AssignImage(rotatedAlpha);
                drawn = rotated.get();
                layer.Width = rotated->GetWidth();
                layer.Height = rotated->GetHeight();
                std::vector<TPoint> corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
                IERotatePoints(corners, Trunc32(w * layer.RotateCenterX), Trunc32(h * layer.RotateCenterY),
                               layer.GetRotate());
                int32_t minX = corners[0].X, minY = corners[0].Y;
                for (const TPoint& p : corners) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
                // The corners are relative to the unrotated top left, so their smallest x and y
                // are the offset of the rotated box, as in ApplyLayerRotations.
                layer.PosX = keptX + minX;
                layer.PosY = keptY + minY;
                for (int c = 0; c < 4; ++c)
                    layer.Corners[c] = {Trunc32((corners[static_cast<size_t>(c)].X + keptX) * zoomFactorX_) + offsetX_ - viewX_,
                                        Trunc32((corners[static_cast<size_t>(c)].Y + keptY) * zoomFactorY_) + offsetY_ - viewY_};
            }
            // Must run before this layer is rendered: it fills the lens bitmap, possibly from what
            // dest holds at this moment.
            if (i > 0 && layer.Magnify && layer.MagnifyRate >= 1 && !rotated) DrawMagnifier(layer, dest, filter);
            const int32_t left = BitmapToViewX(layer.PosX), top = BitmapToViewY(layer.PosY);
            // Both edges are mapped and then subtracted, not the size scaled. A layer that ends at
            // 30 and another that starts at 30 thus meet in the same client column at any zoom.
            const int32_t right = BitmapToViewX(FarEdge(layer.PosX, layer.GetWidth()));
            const int32_t bottom = BitmapToViewY(FarEdge(layer.PosY, layer.GetHeight()));
            TRect src{0, 0, drawn->GetWidth(), drawn->GetHeight()};
            TRect dst{left, top, right - left, bottom - top};
            // Set before the cropping below, so hit tests see the layer's full box, while DrawRect
            // gets the cut one.
            layer.ClientRect = {left, top, right, bottom};
            if (layer.Cropped && i > 0) {
                const double sx = static_cast<double>(drawn->GetWidth()) / std::max(layer.GetWidth(), 1);
                const double sy = static_cast<double>(drawn->GetHeight()) / std::max(layer.GetHeight(), 1);
                // The part left of the picture is cut in source pixels: a 200-wide bitmap shown
                // 100 wide at PosX -10 has sx = 2, so 20 columns go and 180 remain. The target
                // then starts at the picture's own left edge.
                if (layer.PosX < 0) {
                    // No more than the whole picture: a layer far out shows nothing.
                    const int32_t cut = Trunc32(std::min(sx * -static_cast<double>(layer.PosX), static_cast<double>(src.Right)));
                    src.Left += cut;
                    src.Right -= cut;
                    dst.Left = BitmapToViewX(0);
                    dst.Right = right - dst.Left;
                }
                if (layer.PosY < 0) {
                    const int32_t cut = Trunc32(std::min(sy * -static_cast<double>(layer.PosY), static_cast<double>(src.Bottom)));
                    src.Top += cut;
                    src.Bottom -= cut;
                    dst.Top = BitmapToViewY(0);
                    dst.Bottom = bottom - dst.Top;
                }
                // Past layer 0's right edge, target and source shrink in proportion: if 40 of 100
                // client columns fit, a 50-wide source is cut to 20. The bottom edge is handled
                // the same way.
                const int32_t edgeX = BitmapToViewX(layers_[0]->bitmap_->GetWidth());
                if (dst.Left + dst.Right > edgeX) {
                    const int32_t whole = dst.Right;
                    dst.Right = edgeX - dst.Left;
                    src.Right = whole > 0 ? Trunc32(static_cast<double>(src.Right) / whole * dst.Right) : 0;
                }
                const int32_t edgeY = BitmapToViewY(layers_[0]->bitmap_->GetHeight());
                if (dst.Top + dst.Bottom > edgeY) {
                    const int32_t whole = dst.Bottom;
                    dst.Bottom = edgeY - dst.Top;
                    src.Bottom = whole > 0 ? Trunc32(static_cast<double>(src.Bottom) / whole * dst.Bottom) : 0;
                }
            }
            IERenderLayer(*drawn, src, dest, dst, filter, layer.Transparency, enableAlphaChannel_, clip,
                          layer.Operation);
            layer.DrawRect = dst;
            layer.SrcRect = src;
            if (rotated) {
                layer.Width = keptWidth;
                layer.Height = keptHeight;
                layer.PosX = keptX;
                layer.PosY = keptY;
            }
        }
        drawnAny = true;
        // Drawn while the layer is the topmost so far, so layers that come later can cover its
        // gadgets.
        if (drawGadgets) DrawLayerGadgets(dest, i);
        if (masked) {
            // The cut alpha was meant for this drawing alone. Left in place, it would be taken for
            // the layer's own alpha the next time a mask is combined.
            if (savedAlpha)
                bitmap.GetAlphaChannel()->AssignImage(*savedAlpha);
            else
                bitmap.RemoveAlphaChannel(false, 0);
        }
    }

    // Modes 2 and 3 change the finished picture around layer 0. DrawRect carries sizes in Right
    // and Bottom, which is why l + w and t + h form the far edges.
    if (LayersOutsideMode == 2 || LayersOutsideMode == 3) {
        const TRect& r = layers_[0]->DrawRect;
        const int32_t l = r.Left, t = r.Top, w = r.Right, h = r.Bottom;
        for (int32_t y = 0; y < dest.GetHeight(); ++y) {
            uint8_t* row = dest.GetScanline(y);
            for (int32_t x = 0; x < dest.GetWidth(); ++x) {
                uint8_t* p = row + 3 * x;
                if (LayersOutsideMode == 2) {
                    // Greys every second pixel in a chessboard pattern, so the layers still show
                    // through between them.
                    if ((y < t || y > t + h || x < l || x > l + w) && (x + y) % 2 == 0) p[0] = p[1] = p[2] = 128;
                } else if (y < t || y >= t + h || x < l || x >= l + w) {
                    // Brightens and stops at white: 200 with an amount of 100 gives 255 and does
                    // not wrap to 44.
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + LayersOutsideAmount));
                }
            }
        }
    }
    if (!drawnAny && drawBackground) DrawBackground(dest, {offsetX_, offsetY_, offsetX_ + dstWidth_, offsetY_ + dstHeight_}, clip);
    if (drawGadgets) DrawGadgets(dest);
}

// Refills the layer's own bitmap with an enlarged view of what lies under its middle and shapes
// its alpha; the caller then renders it like other layers. What the bitmap held before is
// overwritten.
void TVidurErView::DrawMagnifier(TIELayer& layer, TIEBitmap& dest, TResampleFilter filter) {
    TIEBitmap& lens = *layer.bitmap_;
    // While a grip is being dragged the bitmap keeps its size; otherwise it is brought to the size
    // set for the layer.
    if (layerGrip_ == ieNone && (layer.Width != 0 || layer.Height != 0)) {
        lens.SetWidth(layer.GetWidth());
        lens.SetHeight(layer.GetHeight());
    }
    // The copy loop below writes three bytes per pixel into the lens.
    if (lens.GetPixelFormat() != ie24RGB) lens.SetPixelFormat(ie24RGB);
    const int32_t bw = lens.GetWidth(), bh = lens.GetHeight();
    if (bw < 1 || bh < 1) return;
    // The sampled area is the lens's size on screen divided by the rate. A 100-wide lens at rate 2
    // takes 50 client columns at zoom factor 1, and 100 of its 200 at factor 2. It is at least one
    // pixel.
    const int32_t lw = std::max(Trunc32(bw / (layer.MagnifyRate / zoomFactorX_)), 1);
    const int32_t lh = std::max(Trunc32(bh / (layer.MagnifyRate / zoomFactorY_)), 1);
    const int32_t cx = BitmapToViewX(layer.PosX) + Trunc32(bw * zoomFactorX_ / 2);
    const int32_t cy = BitmapToViewY(layer.PosY) + Trunc32(bh * zoomFactorY_ / 2);
    const int32_t left = cx - lw / 2, top = cy - lh / 2;
    if (layer.MagnifySource == 1) {
        // What is composed under the lens so far, enlarged.
        for (int32_t y = 0; y < bh; ++y) {
            // In 64 bits: a lens of a far-magnified layer overflows 32.
            const int32_t sy =
                static_cast<int32_t>(std::clamp<int64_t>(top + int64_t{y} * lh / bh, 0, dest.GetHeight() - 1));
            const uint8_t* in = dest.GetScanline(sy);
            uint8_t* out = lens.GetScanline(y);
            for (int32_t x = 0; x < bw; ++x) {
                // Where the area reaches past the buffer, the clamp repeats the border pixels.
                const int32_t sx =
                    static_cast<int32_t>(std::clamp<int64_t>(left + int64_t{x} * lw / bw, 0, dest.GetWidth() - 1));
                std::copy(in + 3 * sx, in + 3 * sx + 3, out + 3 * x);
            }
        }
    } else {
        // Layer 0's own pixels under the lens, enlarged through the filter.
        TIEBitmap& base = *layers_[0]->bitmap_;
        const int32_t x1 = ViewToBitmapX(left), y1 = ViewToBitmapY(top);
        const int32_t x2 = ViewToBitmapX(left + lw), y2 = ViewToBitmapY(top + lh);
        // The area must lie wholly within layer 0 and not be empty; otherwise the lens keeps the
        // pixels it had.
        if (x1 >= 0 && y1 >= 0 && x2 <= base.GetWidth() && y2 <= base.GetHeight() && x2 > x1 && y2 > y1) {
            lens.Fill(0);
            base.DrawToTIEBitmap(lens, 0, 0, bw, bh, x1, y1, x2 - x1, y2 - y1, 255, filter, 0);
        }
    }
    TIEBitmap& alpha = *lens.GetAlphaChannel();
    if (layer.MagnifyShape == 0) {
        alpha.Fill(255);
        return;
    }
    // Measured from the middle of the pixel grid, so the outermost pixels lie exactly at -1 and 1:
    // a width of 101 gives rx = 50. A side of one pixel gives 0 and is handled without dividing.
    const double rx = (bw - 1) / 2.0, ry = (bh - 1) / 2.0;
    for (int32_t y = 0; y < bh; ++y) {
        uint8_t* row = alpha.GetScanline(y);
        for (int32_t x = 0; x < bw; ++x) {
            const double dx = rx > 0 ? (x - rx) / rx : 0, dy = ry > 0 ? (y - ry) / ry : 0;
            row[x] = dx * dx + dy * dy <= 1.0 ? 255 : 0;
        }
    }
    // The rows were written directly, so the opacity flag is set by hand; FullOpacity is what
    // decides whether the background may be skipped.
    alpha.SetFullOpacity(false);
}
