/*
 * Applies image operations to one current bitmap, with undo, redo and view refresh around them.
 * The bitmap pointer follows whatever is attached: a view's bitmap, a wrapper round a view's
 * toolkit bitmap, a borrowed bitmap or an own one, and a listener on the view keeps it current. An
 * operation typically prepares the bitmap and its pixel format, saves an undo entry, changes the
 * pixels, then calls Update and DoFinishWork. Operations limited to a selection run between
 * BeginImageProcessing and EndImageProcessing, which share a temporary copy of the selected box.
 * Undo and redo are two lists with the oldest entry first, filled by SaveEntry and read back by
 * Restore.
 */
#include "imaging/core/ie_proc.h"

#include <cstdio>

#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_effects.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_rotate.h"

namespace {

// Where the gate turns a format nobody allows, most wanted first.
constexpr TIEPixelFormat kPreferences[kIEPixelFormatCount][7] = {
    {ienull, ienull, ienull, ienull, ienull, ienull, ienull},       // ienull
    {ie8g, ie16g, ie32f, ie24RGB, ienull, ienull, ienull},          // ie1g
    {ie24RGB, ieCMYK, ieRGB48, ieCIELab, ienull, ienull, ienull},   // ie8p
    {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48, ienull, ienull},       // ie8g
    {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK, ienull, ienull},        // ie16g
    {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g, ienull},         // ie24RGB
    {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab, ienull, ienull},      // ie32f
    {ie24RGB, ieRGB48, ieCIELab, ie8g, ienull, ienull, ienull},     // ieCMYK
    {ie24RGB, ieCMYK, ieCIELab, ie16g, ienull, ienull, ienull},     // ieRGB48
    {ie24RGB, ieCMYK, ieRGB48, ie8g, ienull, ienull, ienull},       // ieCIELab
    {ie24RGB, ieCMYK, ieRGB48, ie8g, ienull, ienull, ienull},       // ie32RGB
};

// The general real-to-text form: shortest, up to 15 significant digits.
std::string AngleText(double angle) {
    // The longest result, with sign, 15 digits, point and a three-digit exponent, takes 22
    // characters, so 32 leaves room for the terminator. 22.5 gives "22.5" and 90 gives "90",
    // without trailing zeros.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", angle);
    return text;
}

}  // namespace

// Starts on an own empty bitmap, so bitmap_ is set before anything is attached.
TVidurErProc::TVidurErProc(TIEView* owner) : AutoUndo(owner != nullptr) { UseOwnBitmap(); }

// The registered callback captures this, so it must be removed from a view that outlives the
// component. A listener_ of -1 means nothing is registered.
TVidurErProc::~TVidurErProc() {
    if (view_ && listener_ >= 0) view_->RemoveBitmapChangeEvent(listener_);
}

// Clearing encapsulated_ matters as much as the new bitmap: left set, the next Encapsulate would
// wrap the former view's toolkit bitmap again.
void TVidurErProc::UseOwnBitmap() {
    encapsulated_ = nullptr;
    ownedBitmap_ = std::make_unique<TIEBitmap>();
    bitmap_ = ownedBitmap_.get();
}

// Does nothing unless a toolkit bitmap is being wrapped, so callers may call it unconditionally. A
// non-null encapsulated_ together with bitmap_ is what marks the legacy mode.
void TVidurErProc::Encapsulate() {
    if (encapsulated_ && bitmap_) bitmap_->EncapsulateTBitmap(encapsulated_, true);
}

// Switches to another view, or back to an own bitmap for nullptr. The old listener goes first,
// while view_ still points at the view that holds it; afterwards its number would be applied to
// the wrong view.
void TVidurErProc::SetAttachedVidurEr(TIEView* view) {
    if (view_ && listener_ >= 0) view_->RemoveBitmapChangeEvent(listener_);
    listener_ = -1;
    view_ = view;
    if (!view) {
        UseOwnBitmap();
        return;
    }
    // From here until the assignment below, bitmap_ may point at a freed bitmap, so nothing in
    // between may use it.
    ownedBitmap_.reset();
    encapsulated_ = view->GetBitmap();
    bitmap_ = view->GetIEBitmap();
    if (!bitmap_) {
        // A view in legacy mode: an own bitmap wraps its toolkit bitmap.
        ownedBitmap_ = std::make_unique<TIEBitmap>();
        bitmap_ = ownedBitmap_.get();
        Encapsulate();
    } else {
        // The view's own bitmap is used directly. Dropping the toolkit pointer keeps Encapsulate
        // idle and stops Update from removing the alpha channel.
        encapsulated_ = nullptr;
    }
    listener_ = view->RegisterBitmapChangeEvent([this](bool destroying) { BitmapChangeEvent(destroying); });
}

// Called by the view when its bitmap changes or the view goes away. It keeps bitmap_ from pointing
// at something the view has replaced.
void TVidurErProc::BitmapChangeEvent(bool destroying) {
    if (destroying) {
        // The view is on its way out, so the listener is forgotten rather than removed, and the
        // component falls back to an own bitmap. The destructor then finds no view to call.
        view_ = nullptr;
        listener_ = -1;
        UseOwnBitmap();
        return;
    }
    if (!view_) return;
    encapsulated_ = view_->GetBitmap();
    // While a view is attached, ownedBitmap_ exists only as the legacy wrapper, so its presence
    // tells which mode to refresh: wrap the new toolkit bitmap, or fetch the view's bitmap again.
    if (ownedBitmap_) {
        Encapsulate();
    } else {
        bitmap_ = view_->GetIEBitmap();
        if (bitmap_) encapsulated_ = nullptr;
    }
}

// Detaches a view and frees the own bitmap before taking the new one. The caller keeps ownership,
// so the bitmap must stay alive for as long as it is attached here.
void TVidurErProc::SetAttachedIEBitmap(TIEBitmap* bitmap) {
    if (!bitmap && view_) return;
    if (view_ && listener_ >= 0) view_->RemoveBitmapChangeEvent(listener_);
    listener_ = -1;
    view_ = nullptr;
    encapsulated_ = nullptr;
    ownedBitmap_.reset();
    bitmap_ = bitmap;
}

// An attached view's colour takes precedence. The own colour is kept meanwhile and applies again
// once the view is detached.
TColor TVidurErProc::GetBackground() { return view_ ? view_->GetBackground() : ownBackground_; }

void TVidurErProc::SetBackground(TColor color) {
    if (view_)
        view_->SetBackground(color);
    else
        ownBackground_ = color;
}

// ---------------------------------------------------------------- services

bool TVidurErProc::PrepareBitmap(const TIEPixelFormatSet& allowed) {
    if (!bitmap_) return false;
    // Wraps the toolkit bitmap again before each operation, so that the format check and the pixel
    // work see its present state.
    Encapsulate();
    return CheckPixelFormat(allowed);
}

bool TVidurErProc::CheckPixelFormat(const TIEPixelFormatSet& allowed) {
    // An empty set means no restriction, so callers passing {} never trigger a conversion.
    if (allowed.empty()) return true;
    const TIEPixelFormat current = bitmap_->GetPixelFormat();
    if (allowed.count(current)) return true;
    if (!AutoConvertFormat) return false;
    // The current format indexes the table, so its rows must stay in enum order. An ie8g image
    // with only ie24RGB and ieCMYK allowed passes over ie16g and ie32f and becomes ie24RGB.
    for (TIEPixelFormat candidate : kPreferences[current])
        if (candidate != ienull && allowed.count(candidate)) {
            bitmap_->SetPixelFormat(candidate);
            return true;
        }
    // Reached when no preferred format is allowed, as for ie1g with only ie8p allowed. The highest
    // enum value in the set wins.
    for (int format = kIEPixelFormatCount - 1; format >= 0; --format)
        if (allowed.count(static_cast<TIEPixelFormat>(format))) {
            bitmap_->SetPixelFormat(static_cast<TIEPixelFormat>(format));
            return true;
        }
    return false;
}

// Starts from the whole image and narrows it to the mask's box if there is one. Mask can be set
// even when the result is false, so callers that depend on it must test the mask itself.
bool TVidurErProc::GetSelectionArea(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TIEMask*& mask,
                                    const TPoint*& polygon, int32_t& polygonCount) {
    Encapsulate();
    polygonCount = 0;
    polygon = nullptr;
    mask = nullptr;
    x1 = y1 = 0;
    x2 = bitmap_ ? bitmap_->GetWidth() : 0;
    y2 = bitmap_ ? bitmap_->GetHeight() : 0;
    if (!view_ || !view_->IsVidurErView()) return false;
    mask = view_->GetSelectionMask();
    if (!view_->HasSelection()) return false;
    if (mask && !mask->IsEmpty()) {
        x1 = mask->X1;
        y1 = mask->Y1;
        // Mask bounds are inclusive and the returned ones exclusive: X1 = 10 and X2 = 19 give 10
        // and 20, a width of 10.
        x2 = mask->X2 + 1;
        y2 = mask->Y2 + 1;
    }
    polygon = view_->GetPolygonPoints();
    polygonCount = view_->GetPolygonPointCount();
    return true;
}

void TVidurErProc::SaveUndoCaptioned(const std::string& caption, TIEUndoSource source) {
    // Images under 2 pixels on a side get no undo entry; SaveEntry has the same limit for images.
    if (!PrepareBitmap({}) || bitmap_->GetWidth() < 2 || bitmap_->GetHeight() < 2) return;
    // The size alone can't show that an entry was added: with UndoLimit 1 a new entry replaces the
    // old one and the size stays 1. SaveEntry builds the new copy before it frees the old, so the
    // two addresses differ.
    const size_t before = undo_.size();
    const TIEBitmap* newestBefore = undo_.empty() ? nullptr : undo_.back().image.get();
    const TMemoryStream* streamBefore = undo_.empty() ? nullptr : undo_.back().stream.get();
    SaveUndo(source);
    // Only an entry this call added takes the caption.
    if (!undo_.empty() && (undo_.size() != before || undo_.back().image.get() != newestBefore ||
                           undo_.back().stream.get() != streamBefore))
        undo_.back().caption = caption;
}

// Must follow each change to the pixels. With a view attached the view is told, otherwise a
// wrapped toolkit bitmap is; a plain bitmap has nobody to notify.
void TVidurErProc::Update() {
    if (!bitmap_) return;
    // Applies to a wrapped toolkit bitmap only, and comes before the notifications so that
    // listeners see the final pixels.
    if (encapsulated_) bitmap_->RemoveAlphaChannel(false, clWhite);
    if (view_) {
        view_->Update();
        view_->ImageChange();
    } else if (encapsulated_) {
        encapsulated_->Changed();
    }
}

void TVidurErProc::DoFinishWork() {
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(*this);
}

// ---------------------------------------------------------------- undo and redo

bool TVidurErProc::SaveEntry(EntryList& list, TIEUndoSource source) {
    // The entry is completed before the list is touched, so a refused save returns false without
    // costing an older entry.
    Entry entry;
    entry.source = source;
    switch (source) {
        case ieuImage: {
            if (bitmap_->GetWidth() <= 1 || bitmap_->GetHeight() <= 1) return false;
            entry.image = std::make_unique<TIEBitmap>();
            entry.image->MemoryThreshold = 0;
            if (UndoLocation != ieFile) entry.image->SetLocation(UndoLocation);
            entry.image->Assign(*bitmap_);
            // Remembers which layer the copy came from, so that Restore can write it back there
            // even if another layer is current by then. -1 stands for no layer.
            entry.image->UndoLayerIndex = view_ && view_->IsVidurErView() ? view_->GetLayersCurrent() : -1;
            break;
        }
        case ieuSelection:
            if (!view_ || !view_->IsVidurErView()) return false;
            entry.stream = std::make_unique<TMemoryStream>();
            view_->SaveSelectionToStream(*entry.stream);
            break;
        case ieuObject:
            if (!view_ || !view_->IsVidurErVect()) return false;
            entry.stream = std::make_unique<TMemoryStream>();
            view_->SaveToStreamIEVWhole(*entry.stream);
            break;
        case ieuLayer:
        case ieuFullLayer:
            if (!view_ || !view_->IsVidurErView()) return false;
            entry.stream = std::make_unique<TMemoryStream>();
            // Layers are written one after another into a single stream, whichever of the two
            // layer sources is asked for. ieuFullLayer differs only in the flag passed for the
            // current layer.
            for (int32_t i = 0; i < view_->GetLayersCount(); ++i)
                view_->SaveLayerToStream(i, *entry.stream, source == ieuFullLayer && i == view_->GetLayersCurrent());
            break;
        default: return false;
    }
    while (!list.empty() && static_cast<int32_t>(list.size()) >= UndoLimit) list.erase(list.begin());
    // The trimming above made room first: with UndoLimit 3 and three entries the oldest is
    // dropped, and this brings the list back to three.
    list.push_back(std::move(entry));
    return true;
}

// A limit of 0 switches saving off, including the OnSaveUndo call. Only image entries need the
// bitmap prepared; the other sources read from the view.
void TVidurErProc::SaveUndo(TIEUndoSource source) {
    if (UndoLimit == 0) return;
    if (source == ieuImage && !PrepareBitmap({})) return;
    SaveEntry(undo_, source);
    if (OnSaveUndo) OnSaveUndo(*this, source);
}

// Uses the same limit as undo, applied to the redo list separately, and raises no event.
void TVidurErProc::SaveRedo(TIEUndoSource source) {
    if (UndoLimit == 0) return;
    if (source == ieuImage && !PrepareBitmap({})) return;
    SaveEntry(redo_, source);
}

// Writes an entry back without removing it from its list, so undoing twice at position 0 restores
// the same entry. Removal is up to ClearUndoAt, ClearRedo or the ClearAll methods.
void TVidurErProc::Restore(EntryList& list, int32_t position, bool addRedo) {
    if (!PrepareBitmap({})) return;
    if (position < 0 || position >= static_cast<int32_t>(list.size())) return;
    // Positions count from the newest but the list is oldest first: with three entries, position 0
    // is index 2.
    const size_t index = list.size() - static_cast<size_t>(position) - 1;
    // The present state is saved under the same source as the entry, and before it is overwritten,
    // so that a redo can bring back the same kind of data.
    if (addRedo) SaveRedo(list[index].source);
    // SaveRedo may have trimmed the redo list, never this one, unless both are
    // the same list (a redo does not save).
    Entry& entry = list[index];
    switch (entry.source) {
        case ieuImage: {
            const int32_t layer = entry.image->UndoLayerIndex;
            if (view_ && view_->IsVidurErView() && layer >= 0) {
                // The saved layer may no longer exist, so its index is held within the present
                // range: saved index 4 with three layers left goes to layer 2.
                TIEBitmap* target = view_->GetLayerBitmap(std::max(0, std::min(layer, view_->GetLayersCount() - 1)));
                if (target) target->Assign(*entry.image);
            } else {
                bitmap_->Assign(*entry.image);
            }
            Update();
            break;
        }
        case ieuSelection:
            // The stream must be rewound for each restore: it stands at its end after saving, and
            // the entry can be restored more than once.
            entry.stream->Seek(0, TSeekOrigin::Begin);
            if (view_ && view_->IsVidurErView()) view_->LoadSelectionFromStream(*entry.stream, 1);
            break;
        case ieuObject:
            entry.stream->Seek(0, TSeekOrigin::Begin);
            if (view_ && view_->IsVidurErVect()) view_->LoadFromStreamIEV(*entry.stream);
            break;
        case ieuLayer:
        case ieuFullLayer: {
            TMemoryStream& stream = *entry.stream;
            stream.Seek(0, TSeekOrigin::Begin);
            if (!view_ || !view_->IsVidurErView()) break;
            // Walks the records one by one. Each starts with a 4-byte length and a 16-byte GUID,
            // and the length covers the whole record, header included.
            while (stream.Seek(0, TSeekOrigin::Current) < stream.GetSize()) {
                const int64_t start = stream.Seek(0, TSeekOrigin::Current);
                int32_t length = 0;
                uint8_t guid[16] = {};
                // The header alone takes 20 bytes, so a smaller length can't be right. Stopping
                // here also keeps the walk moving forward, as a length of 0 would return to the
                // same record.
                if (stream.Read(&length, 4) != 4 || stream.Read(guid, 16) != 16 || length < 20) break;
                int32_t found = -1;
                // Layers are matched by GUID rather than by index, so reordering them since the
                // save does no harm.
                for (int32_t i = 0; i < view_->GetLayersCount() && found < 0; ++i) {
                    uint8_t other[16];
                    view_->GetLayerGUID(i, other);
                    if (IECompareGUID(guid, other)) found = i;
                }
                // LoadLayerFromStream needs the record from its start, header included, so a match
                // goes back to it. A record whose layer is gone is skipped whole.
                stream.Seek(found >= 0 ? start : start + length, TSeekOrigin::Begin);
                if (found >= 0) {
                    view_->LoadLayerFromStream(found, stream);
                    // A layer that reads less than its record still moves on.
                    if (stream.Seek(0, TSeekOrigin::Current) < start + length)
                        stream.Seek(start + length, TSeekOrigin::Begin);
                }
            }
            view_->Update();
            break;
        }
        default: break;
    }
}

void TVidurErProc::UndoAt(int32_t position, bool addRedo) { Restore(undo_, position, addRedo); }

void TVidurErProc::RedoAt(int32_t position) { Restore(redo_, position, false); }

void TVidurErProc::ClearUndoAt(int32_t position) {
    if (position < 0 || position >= static_cast<int32_t>(undo_.size())) return;
    // Position 0 is the newest entry, the last in the list, hence the extra 1 taken from the end.
    undo_.erase(undo_.end() - position - 1);
}

void TVidurErProc::ClearRedo() {
    if (!redo_.empty()) redo_.pop_back();
}

// The index runs from the oldest entry, opposite to the positions of UndoAt: with three entries,
// index 2 describes what UndoAt(0) restores.
TIEUndoSource TVidurErProc::GetUndoSource(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(undo_.size())) return ieuUnknown;
    return undo_[static_cast<size_t>(index)].source;
}

std::string TVidurErProc::GetUndoCaption(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(undo_.size())) return std::string();
    return undo_[static_cast<size_t>(index)].caption;
}

// The pointer belongs to the entry and is valid only until that entry is trimmed or cleared.
const TIEBitmap* TVidurErProc::GetUndoImage(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(undo_.size())) return nullptr;
    return undo_[static_cast<size_t>(index)].image.get();
}

// ---------------------------------------------------------------- operations

void TVidurErProc::Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
    if (!PrepareBitmap({}) || bitmap_->GetWidth() == 0 || bitmap_->GetHeight() == 0) return;
    if (newWidth < 0 && newHeight < 0) return;
    // Saved here because ResampleTo leaves the current bitmap unchanged and makes no undo entry
    // itself.
    if (AutoUndo) SaveUndoCaptioned("Resample " + std::to_string(newWidth) + "," + std::to_string(newHeight), ieuImage);
    // The result needs its own bitmap, since the source pixels are read while the new ones are
    // written.
    TIEBitmap result;
    ResampleTo(result, newWidth, newHeight, filter);
    bitmap_->Assign(result);
    Update();
    DoFinishWork();
}

// Writes a scaled copy into dest in the current pixel format. For a 400 x 300 image, -1 and 150
// give a width of 150 * 400 / 300 = 200; 200 and -1 give a height of 300 * 200 / 400 = 150.
void TVidurErProc::ResampleTo(TIEBitmap& dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
    if (!PrepareBitmap({})) return;
    const int32_t width = bitmap_->GetWidth(), height = bitmap_->GetHeight();
    if (width == 0 || height == 0 || (newWidth < 0 && newHeight < 0)) return;
    // A side of -1 keeps the aspect from the other side as it will be: the
    // current height when that side is 0, its size when given negative.
    const int64_t otherHeight = newHeight == 0 ? height : std::abs(newHeight);
    int32_t w = newWidth == -1 ? static_cast<int32_t>(otherHeight * width / height)
                : newWidth == 0 ? width
                                : std::abs(newWidth);
    // The division rounds down and can reach 0 for very narrow shapes. Width is settled first
    // because the height below is derived from it.
    w = std::max(w, 1);
    int32_t h = newHeight == -1 ? static_cast<int32_t>(int64_t{height} * w / width)
                : newHeight == 0 ? height
                                 : std::abs(newHeight);
    h = std::max(h, 1);
    dest.Allocate(w, h, bitmap_->GetPixelFormat());
    // Allocate is given only size and format, so palette entries are carried over one by one for
    // the pixel indices to keep their colours.
    for (int32_t i = 0; i < bitmap_->GetPaletteLen(); ++i) dest.SetPaletteColor(i, bitmap_->GetPaletteColor(i));
    IEResample(*bitmap_, dest, filter, OnProgress, this);
    DoFinishWork();
}

void TVidurErProc::Rotate(double angle, bool antiAlias, uint8_t antialiasMode, TColor background) {
    // Angle 0 leaves at once: no undo entry, no refresh and no finish event.
    if (angle == 0) return;
    if (!PrepareBitmap({})) return;
    if (AutoUndo) SaveUndoCaptioned("Rotate " + AngleText(angle), ieuImage);
    if (background == static_cast<TColor>(-1)) background = GetBackground();
    // The alpha channel is copied out before the image turns, rotated by a matching method, and
    // put back at the end. It is passed 0 where the image gets the background colour, so uncovered
    // corners don't become opaque.
    std::unique_ptr<TIEBitmap> alpha;
    if (bitmap_->GetHasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(*bitmap_->GetAlphaChannel());
    }
    const TIEPixelFormat format = bitmap_->GetPixelFormat();
    // The separate antialiasing is used for 24-bit images at oblique angles only. At 90 degrees,
    // or with mode 0, a 24-bit image takes the next branch.
    if (format == ie24RGB && antiAlias && antialiasMode != 0 && !IEIsMultipleOf90(angle)) {
        IERotateAntialias24(*bitmap_, background, antialiasMode, this, OnProgress, angle);
        if (alpha) IERotateAntialias8(*alpha, 0, antialiasMode, angle);
    } else if (format == ie24RGB || format == ie1g) {
        if (alpha) {
            if (format == ie24RGB)
                IERotateGray8(*alpha, antiAlias, 0, this, OnProgress, angle);
            else
                IERotateNearest8(*alpha, 0, angle);
        }
        IERotate(*bitmap_, antiAlias, this, OnProgress, IEColorToRGB(background), angle);
    } else {
        // Formats other than ie24RGB and ie1g are rotated by nearest pixel, whatever antiAlias
        // asks for.
        IERotateNearest(*bitmap_, static_cast<double>(background), this, OnProgress, angle);
        if (alpha) IERotateNearest(*alpha, 0, nullptr, TIEProgressEvent(), angle);
    }
    if (alpha) {
        TIEBitmap* channel = bitmap_->GetAlphaChannel();
        channel->Assign(*alpha);
        // Rotation may have uncovered transparent corners, so the channel can no longer count as
        // fully opaque.
        channel->SetFullOpacity(false);
    }
    Update();
    DoFinishWork();
}

// ---------------------------------------------------------------- area operations

bool TVidurErProc::BeginImageProcessing(const TIEPixelFormatSet& allowed, const std::string& caption, int32_t& x1,
                                        int32_t& y1, int32_t& x2, int32_t& y2, TIEBitmap*& processBitmap,
                                        TIEMask*& mask) {
    // The undo entry holds the image in the format it had before the gate.
    if (AutoUndo) SaveUndoCaptioned(caption, ieuImage);
    // If the gate refuses the format, the caller must stop and must not call EndImageProcessing;
    // no area copy has been made by then.
    if (!PrepareBitmap(allowed)) return false;
    const TPoint* polygon;
    int32_t polygonCount;
    GetSelectionArea(x1, y1, x2, y2, mask, polygon, polygonCount);
    // The mask decides, not the result of GetSelectionArea. Without a filled mask the operation
    // works directly on the current bitmap, within the bounds already set.
    if (!mask || mask->IsEmpty()) {
        processBitmap = bitmap_;
        return true;
    }
    // The member owns the copy and the caller only borrows it until EndImageProcessing. Inclusive
    // mask bounds of 10 to 19 make it 10 pixels wide.
    areaCopy_ = std::make_unique<TIEBitmap>(mask->X2 - mask->X1 + 1, mask->Y2 - mask->Y1 + 1, bitmap_->GetPixelFormat());
    for (int32_t i = 0; i < bitmap_->GetPaletteLen(); ++i) areaCopy_->SetPaletteColor(i, bitmap_->GetPaletteColor(i));
    bitmap_->CopyRectTo(*areaCopy_, mask->X1, mask->Y1, 0, 0, areaCopy_->GetWidth(), areaCopy_->GetHeight());
    processBitmap = areaCopy_.get();
    // The bounds now refer to the copy, whose origin is the top left corner of the mask's box.
    x1 = y1 = 0;
    x2 = areaCopy_->GetWidth();
    y2 = areaCopy_->GetHeight();
    return true;
}

// Takes the bitmap and mask that BeginImageProcessing handed out. Only a box copy has to be
// written back; work done directly on the current bitmap just needs the refresh.
void TVidurErProc::EndImageProcessing(TIEBitmap* processBitmap, TIEMask* mask) {
    if (processBitmap && processBitmap == areaCopy_.get() && mask) {
        // Goes through the mask rather than as a plain rectangle, because the box can hold pixels
        // that aren't selected.
        mask->CopyBitmap(*bitmap_, *areaCopy_, false, true, false);
        // BeginImageProcessing gives the copy no alpha values from the image, so alpha is merged
        // back only if the operation left some that isn't fully opaque.
        if (areaCopy_->GetHasAlphaChannel() && !areaCopy_->GetAlphaChannel()->FullOpacity()) {
            mask->CopyBitmap(*bitmap_->GetAlphaChannel(), *areaCopy_->GetAlphaChannel(), false, true, false);
            bitmap_->GetAlphaChannel()->SetFullOpacity(false);
        }
    }
    areaCopy_.reset();
    Update();
}

void TVidurErProc::ConvertToGray() {
    int32_t x1, y1, x2, y2;
    TIEBitmap* target;
    TIEMask* mask;
    // The empty set skips conversion, so the image keeps its format. Bounds and target must both
    // come from this call, as they may refer to the box copy.
    if (!BeginImageProcessing({}, "ConvertToGray", x1, y1, x2, y2, target, mask)) return;
    IEConvertToGray24(*target, x1, y1, x2, y2, this, OnProgress);
    EndImageProcessing(target, mask);
    DoFinishWork();
}

void TVidurErProc::Fill(TRGB color) {
    int32_t x1, y1, x2, y2;
    TIEBitmap* target;
    TIEMask* mask;
    if (!BeginImageProcessing({}, "Fill", x1, y1, x2, y2, target, mask)) return;
    IEFillRectRGB(*target, x1, y1, x2, y2, color, this, OnProgress);
    EndImageProcessing(target, mask);
    DoFinishWork();
}

void TVidurErProc::ConvertTo(int32_t numColors, bool useThreshold) { ConvertToPalette(numColors, nullptr, useThreshold); }

void TVidurErProc::ConvertToPalette(int32_t numColors, TRGB* palette, bool useThreshold) {
    // ConvertTo has no palette and no zero-colour rule of its own.
    if (palette && numColors == 0) return;
    // Here the gate runs before the undo entry is saved, so the entry holds the 24-bit image,
    // unlike in the area operations.
    if (!PrepareBitmap({ie24RGB})) return;
    if (AutoUndo)
        SaveUndoCaptioned(palette ? std::string("ConvertToPalette") : "ConvertTo " + std::to_string(numColors), ieuImage);
    TIEProgressRec progress;
    progress.OnProgress = OnProgress;
    progress.Sender = this;
    // ConvertTo(0) also lands here and gives a 1-bit image. Above 1024 neither branch applies, and
    // the image only goes through the 24-bit gate.
    if (numColors < 3) {
        if (useThreshold) IEConvertToBWThreshold(*bitmap_, -1, progress);
        else IEConvertToBWOrdered(*bitmap_, progress);
        if (palette) {
            // The two-colour conversions report no palette, so the fixed black and white pair is
            // filled in here.
            palette[0] = TRGB{0, 0, 0};
            palette[1] = TRGB{255, 255, 255};
        }
    } else if (numColors <= 1024) {
        IEQuantizeColors(*bitmap_, numColors, palette, this, OnProgress);
    }
    Update();
    DoFinishWork();
}

// Fills the whole bitmap and ignores any selection.
void TVidurErProc::Clear() {
    if (!PrepareBitmap({})) return;
    if (AutoUndo) SaveUndoCaptioned("Clear", ieuImage);
    bitmap_->Fill(static_cast<double>(GetBackground()));
    Update();
    DoFinishWork();
}

void TVidurErProc::ImageResize(int32_t newWidth, int32_t newHeight, uint8_t horizAlign, uint8_t vertAlign,
                               int32_t alphaFill) {
    if (!PrepareBitmap({}) || newWidth <= 0 || newHeight <= 0) return;
    if (newWidth == bitmap_->GetWidth() && newHeight == bitmap_->GetHeight()) return;
    if (AutoUndo)
        SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight), ieuImage);
    // An image under 2 pixels both ways is first set to the background, so its pixel doesn't stand
    // out in the enlarged image. This inner Clear adds no undo entry, as such an image is too
    // small to be saved.
    if (bitmap_->GetWidth() < 2 && bitmap_->GetHeight() < 2) Clear();
    // Called for its effect, with the result unused: the channel has to be there before Resize
    // gives the new pixels a partly transparent alpha.
    if (alphaFill < 255) bitmap_->GetAlphaChannel();
    bitmap_->Resize(newWidth, newHeight, static_cast<double>(GetBackground()), alphaFill, horizAlign, vertAlign);
    Update();
    DoFinishWork();
}

void TVidurErProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!PrepareBitmap({})) return;
    const int32_t w = bitmap_->GetWidth(), h = bitmap_->GetHeight();
    // Corners are inclusive, so the full image ends at w - 1 and h - 1. Such a crop changes
    // nothing and makes no undo entry.
    if (x1 == 0 && y1 == 0 && x2 == w - 1 && y2 == h - 1) return;
    // Swapped corners or an all-transparent image (bounds Left = width,
    // Right = -1) leave nothing to keep: nothing is done rather than a
    // negative size allocated.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, w - 1);
    y2 = std::min(y2, h - 1);
    if (x2 < x1 || y2 < y1) return;
    if (AutoUndo) SaveUndoCaptioned("Crop", ieuImage);
    // Inclusive corners again: 10 to 19 keeps 19 - 10 + 1 = 10 columns.
    TIEBitmap part(x2 - x1 + 1, y2 - y1 + 1, bitmap_->GetPixelFormat());
    for (int32_t i = 0; i < bitmap_->GetPaletteLen(); ++i) part.SetPaletteColor(i, bitmap_->GetPaletteColor(i));
    bitmap_->CopyRectTo(part, x1, y1, 0, 0, part.GetWidth(), part.GetHeight());
    // The alpha part is cut out before AssignImage replaces the image, while the channel still has
    // the old size and the same coordinates apply.
    std::unique_ptr<TIEBitmap> alpha;
    if (bitmap_->GetHasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>(part.GetWidth(), part.GetHeight(), ie8g);
        bitmap_->GetAlphaChannel()->CopyRectTo(*alpha, x1, y1, 0, 0, part.GetWidth(), part.GetHeight());
    }
    bitmap_->AssignImage(part);
    if (alpha) {
        bitmap_->GetAlphaChannel()->AssignImage(*alpha);
        // The part kept may be fully opaque even if the whole image was not, so the flag is worked
        // out again from the cropped values.
        IEUpdateAlphaFullFlag(*bitmap_->GetAlphaChannel());
    }
    Update();
    DoFinishWork();
}

void TVidurErProc::CropTransparentBorder() {
    if (!PrepareBitmap({})) return;
    // The crop runs with AutoUndo off and therefore adds no undo entry; the caller's setting is
    // put back afterwards.
    const bool autoUndo = AutoUndo;
    AutoUndo = false;
    CropRect(IEGetOpaqueBounds(*bitmap_));
    AutoUndo = autoUndo;
}
