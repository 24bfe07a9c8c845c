// TVidurErMView: the multi-image view. A scrollable grid of thumbnail cells
// (or one picture at a time), each cell showing one image entry with up to
// three captions. Entries get their picture handed in, by file name (loaded
// in the background by the view's loader) or by an identifier the owner
// resolves through an event. Pictures live in a temporary-file-backed image
// store, so thousands of entries fit in little memory.
//
// The loader and the input/output component live in the input/output
// library, above this one; that library registers their makers here
// (IESetMViewLoaderMaker, IESetMViewIOMaker). Without a registered loader,
// entries given by file name stay empty until a picture is handed in.
//
// Loader threads never touch the window: they store pictures under the
// view's critical section (DeliverPicture) and post a message; the window
// thread repaints when it arrives.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_view.h"
#include "imaging/core/ie_virtual_image_list.h"
#include "platform/canvas.h"

class TVidurErMView;
class TVidurErProc;

enum TIEStoreType : uint8_t { ietNormal, ietThumb };
enum TIEMDisplayMode : uint8_t { mdGrid, mdSingle };
enum TIESStyle : uint8_t { iessAround, iessACD };
enum TIEMStyle : uint8_t { iemsFlat, iemsACD };
enum TIEMMouseInteractItem : uint8_t { mmiScroll, mmiSelect };
using TIEMMouseInteract = uint8_t;
constexpr TIEMMouseInteract IEMMI(TIEMMouseInteractItem item) { return static_cast<TIEMMouseInteract>(1u << item); }
enum TIEMKeyInteractItem : uint8_t { mkiMoveSelected };
using TIEMKeyInteract = uint8_t;
constexpr TIEMKeyInteract IEMKI(TIEMKeyInteractItem item) { return static_cast<TIEMKeyInteract>(1u << item); }
enum TIEMultiSelectionOption : uint8_t { iemoRegion, iemoSelectOnMouseUp };
using TIEMultiSelectionOptions = uint8_t;
constexpr TIEMultiSelectionOptions IEMSO(TIEMultiSelectionOption option) {
    return static_cast<TIEMultiSelectionOptions>(1u << option);
}

// Directions of MoveSelection.
enum : int32_t {
    iemsLeft = 0,
    iemsRight = 1,
    iemsUp = 2,
    iemsDown = 3,
    iemsFirst = 4,
    iemsLast = 5,
    iemsPageDown = 6,
    iemsPageUp = 7
};

// Kinds of structural change read by listeners (LastChangeKind).
enum : int32_t { iecNone = 0, iecInsert = 1, iecDelete = 2, iecMove = 3, iecSwap = 4 };

// A private message: a loader stored a picture (WParam: the entry's key).
constexpr uint32_t IEM_MVIEW_LOADED = 8040;
// The play timer's id (timer 1 of the view's window).
constexpr int32_t IEMViewPlayTimer = 1;

// The drop shadow painted under each picture when enabled.
struct TIEMSoftShadow {
    bool Enabled = false;
    double Radius = 3.0;
    int32_t OffsetX = 3, OffsetY = 3;
    int32_t Intensity = 100;
    TColor ShadowColor = 0;
};

// One caption of an entry: position 0 at the top of the cell, 1 the info
// line at the very bottom, 2 just above the bottom gap.
class TIEMText {
public:
    TIEMText(TIEView* owner, int32_t position);
    std::string Caption;
    TCanvasFont Font;
    TColor Background;
    int32_t BackgroundStyle = BS_SOLID;  // BS_NULL draws the text transparently
    // True: a text too wide loses characters at its start behind "...";
    // false: at its end, with a "..." suffix.
    bool TruncSide = true;
    TIEView* Owner() const { return owner_; }
    int32_t Position() const { return position_; }

private:
    TIEView* owner_;
    int32_t position_;
};

// One image entry (in display order, owned by the view).
struct TIEImageInfo {
    TIEVirtualItem* Image = nullptr;  // stored picture in "ILIST"
    TIEVirtualItem* Cache = nullptr;  // rendered thumbnail in "ICACHE"
    int32_t X = 0, Y = 0;             // cell position in content pixels
    int32_t Row = 0, Col = 0;
    TColor Background = 0;
    std::string Name;  // file name, or file + "::" + frame
    int32_t ID = -1;
    int32_t Delay = 0;  // ms
    std::array<std::unique_ptr<TIEMText>, 3> Texts;
    TRect InternalRect{};  // the picture's own rectangle inside its last drawing
    uint64_t Key = 0;      // unique for the view's lifetime
    bool Corrupted = false;  // the stored picture is the failure placeholder
    std::string Failure;     // why, as its load said (a budget's refusal names the file)
    // The stored picture is the loaded one reduced to the cell, the store
    // having no room for it whole: asked for whole, it is decoded again.
    bool Reduced = false;
    uint64_t StoredAt = 0;  // when the store last took its picture (least recent given back first)
    const TIEBitmap* WrongMark = nullptr;  // the bitmap DrawWrongImage last drew for it
};

// The loader as the view sees it (the input/output library builds it).
// Every call comes from the window thread.
class TIEMViewLoader {
public:
    virtual ~TIEMViewLoader();
    // True when the entry has a picture, is queued or is loading, or was
    // just queued; false when the caller must load it synchronously.
    virtual bool QueueLoad(int32_t index) = 0;
    // True on success, false when a placeholder was stored.
    virtual bool LoadEntryNow(int32_t index) = 0;
    virtual void CancelEntryLoad(int32_t index) = 0;
    // Cancels everything and waits (about a second at most).
    virtual void StopLoading() = 0;
    // The view was cleared: the loaders kept per multi-frame file go.
    virtual void ClearContainers() {}
    // Decodes the entry's picture whole into bitmap, outside the store (the
    // store kept it reduced); false when it cannot.
    virtual bool LoadWhole(int32_t /*index*/, TIEBitmap& /*bitmap*/) { return false; }
};
using TIEMViewLoaderMaker = std::function<std::unique_ptr<TIEMViewLoader>(TVidurErMView& view)>;
void IESetMViewLoaderMaker(TIEMViewLoaderMaker maker);

// The view's multi-image input/output component as the view sees it.
class TIEMViewIO {
public:
    virtual ~TIEMViewIO();
    virtual void SetOnProgress(TIEProgressEvent event) = 0;
    virtual void SetOnFinishWork(TNotifyEvent event) = 0;
};
using TIEMViewIOMaker = std::function<std::unique_ptr<TIEMViewIO>(TVidurErMView& view)>;
void IESetMViewIOMaker(TIEMViewIOMaker maker);

class TVidurErMView : public TIEView {
public:
    explicit TVidurErMView(TComponent* owner = nullptr);
    ~TVidurErMView() override;

    // ------------------------------------------------ entries
    void InsertEntry(int32_t index);
    int32_t AppendEntry() {
        InsertEntry(EntryCount());
        return EntryCount() - 1;
    }
    bool DeleteEntry(int32_t index);
    // Moves an entry to a new index (past the end: the last place) and
    // exchanges two entries; both tell the listeners.
    void MoveEntry(int32_t index, int32_t newIndex);
    void SwapEntries(int32_t a, int32_t b);
    void Clear();
    int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }
    // The entry itself (nullptr out of range); for the loader and painters.
    TIEImageInfo* Entry(int32_t index);
    void SetEntryFileName(int32_t index, const std::string& name);
    std::string GetEntryFileName(int32_t index) const;
    void SetEntryID(int32_t index, int32_t id);
    int32_t GetEntryID(int32_t index) const;
    void SetEntryDelay(int32_t index, int32_t ms);
    int32_t GetEntryDelay(int32_t index) const;
    int32_t GetEntryRow(int32_t index) const;
    int32_t GetEntryColumn(int32_t index) const;
    TColor GetEntryBackground(int32_t index) const;
    void SetEntryBackground(int32_t index, TColor color);
    void SetEntryOriginalWidth(int32_t index, int32_t width);
    void SetEntryOriginalHeight(int32_t index, int32_t height);
    int32_t GetEntryOriginalWidth(int32_t index);
    int32_t GetEntryOriginalHeight(int32_t index);
    // The entry's caption at position 0, 1 or 2 (nullptr out of range).
    TIEMText* EntryText(int32_t index, int32_t position);
    // Stores the picture (a copy or a reduction; the caller keeps bitmap).
    void SetEntryBitmap(int32_t index, TIEBitmap* bitmap);
    void SetEntryVclBitmap(int32_t index, TBitmap* bitmap);
    // The stored picture, loaded first when missing; a shared bitmap of the
    // store (give it back with ReleaseEntryBitmap), nullptr when none. A
    // picture the store kept reduced (EntryReduced) is decoded whole again
    // and lent until it is given back; nullptr when that fails.
    TIEBitmap* GetEntryBitmap(int32_t index);
    void ReleaseEntryBitmap(TIEBitmap* bitmap, bool writeBack);
    bool EntryHasPicture(int32_t index) const;
    bool EntryReduced(int32_t index) const;
    bool EntryHasRendered(int32_t index) const;
    // The entry's key and back: a load stays bound to its entry across
    // insertions and deletions (-1: the entry is gone).
    uint64_t EntryKey(int32_t index) const;
    int32_t IndexOfEntryKey(uint64_t key) const;
    // Entries for each frame of a multi-frame file (file + "::" + i).
    // The frame count comes from the registered counter (the input/output
    // library's); without one the file counts as one frame. A count above
    // MaxFrameEntries, or one memory does not hold, raises an error and
    // leaves the view empty.
    void FillWithFrames(const std::string& fileName);
    // An entry takes some 250 bytes before its picture is loaded: the most
    // listed take some 60 MB (an hour of video at 60 frames a second fits).
    int32_t MaxFrameEntries = 1 << 18;
    using TIEFrameCounter = std::function<int32_t(const std::string& fileName)>;
    static void SetFrameCounter(TIEFrameCounter counter);

    // ------------------------------------------------ loader side
    // Guards the entries' stored pictures and the loader's lists.
    std::recursive_mutex& CriticalSection() { return criticalSection_; }
    // Any thread: stores a loaded picture for the entry with the key (when
    // it still exists), records its source size and background, and posts
    // IEM_MVIEW_LOADED so the window repaints. Corrupted marks a placeholder,
    // failure says why.
    // The loader lets bitmap go afterwards: the store may change its pixels
    // rather than copy it.
    void DeliverPicture(uint64_t key, TIEBitmap& bitmap, TColor background, int32_t originalWidth,
                        int32_t originalHeight, bool corrupted = false, const std::string& failure = {});
    // The cell overlaps the control (a load for it is still wanted). Any
    // thread, under the critical section.
    bool EntryNeeded(int32_t index);
    TIEMViewLoader* Loader() const { return loader_.get(); }
    // Cancels every background load and waits for them.
    virtual void StopLoading();
    // The failure placeholder: OnWrongImage, else the desktop's icon for
    // the entry's file type (through the registered icon loader), else a
    // sheet with a red cross; the entry is then marked corrupted. Any
    // thread, under the critical section.
    virtual void DrawWrongImage(TIEBitmap& bitmap, int32_t index);
    // The loader of file-type icons (the input/output library's): fills
    // bitmap with the icon of about size pixels; false when none is found.
    using TIEFileIconLoader = std::function<bool(const std::string& fileName, TIEBitmap& bitmap, int32_t size)>;
    static void SetFileIconLoader(TIEFileIconLoader loader);
    // Loads the entry now: through the loader, or the identifier events.
    bool LoadEntryNow(int32_t index);
    bool IsDestroying() const { return destroying_.load(std::memory_order_acquire); }
    bool EntryCorrupted(int32_t index) const;
    // Why the entry shows the failure placeholder, as its load said (a
    // budget's refusal names the file); empty when it shows its picture or
    // nothing was said.
    std::string EntryFailure(int32_t index);

    // ------------------------------------------------ components
    TIEMViewIO* GetMIO();
    TVidurErProc* GetProc();
    virtual void SetOnProgress(TIEProgressEvent event);
    TIEProgressEvent GetOnProgress() const { return onProgress_; }
    virtual void SetOnFinishWork(TNotifyEvent event);
    TNotifyEvent GetOnFinishWork() const { return onFinishWork_; }

    // ------------------------------------------------ TIEView
    TBitmap* GetBitmap() override;
    TIEBitmap* GetIEBitmap() override;
    TIEBitmap* GetAlphaChannel() override { return nullptr; }
    bool GetHasAlphaChannel() override { return false; }
    void RemoveAlphaChannel(bool) override {}
    void LockPaint() override { ++paintLock_; }
    void UnlockPaint() override;
    void UnlockPaintNoUpdate() override;
    void CallBitmapChangeEvents() override;
    void SetBackground(TColor color) override;
    int32_t LastChangeKind() const { return changeKind_; }
    int32_t LastChangeIndex() const { return changeIndex_; }
    int32_t LastChangeIndex2() const { return changeIndex2_; }

    // ------------------------------------------------ properties
    TScrollStyle ScrollBars() const { return scrollBars_; }
    virtual void SetScrollBars(TScrollStyle value);
    TIEStoreType StoreType = ietNormal;
    // The most the image stores hold, in memory and on temporary disk
    // together. Loaded pictures are kept whole while they fit beside what
    // shows (else reduced to the cell, and decoded again when asked for
    // whole); past it, the pictures least recently stored that can be
    // loaded again are given back, and load again when they show. Pictures
    // handed in are kept as they are.
    int64_t StoreLimit = int64_t{64} << 20;
    // What the stores hold now.
    int64_t StoreBytes() const { return storeBytes_; }
    // Of it, what they hold in memory (the rest is in their files).
    int64_t StoreBytesInMemory();
    int32_t ThumbWidth() const { return thumbWidth_; }
    int32_t ThumbHeight() const { return thumbHeight_; }
    void SetThumbWidth(int32_t value);
    void SetThumbHeight(int32_t value);
    int32_t HorizBorder() const { return horizBorder_; }
    int32_t VertBorder() const { return vertBorder_; }
    void SetHorizBorder(int32_t value);
    void SetVertBorder(int32_t value);
    int32_t BottomGap = 0, UpperGap = 0;
    TIEMDisplayMode DisplayMode() const { return playing_ ? savedDisplayMode_ : displayMode_; }
    void SetDisplayMode(TIEMDisplayMode mode);
    int32_t GridWidth() const { return gridWidth_; }
    void SetGridWidth(int32_t value);
    bool VisibleSelection = true;
    int32_t SelectionWidth = 2;
    TColor SelectionColor = 0xFFA0A0;
    TIESStyle SelectionStyle = iessAround;
    TIEMStyle Style = iemsACD;
    TIEMMouseInteract MouseInteract() const { return mouseInteract_; }
    virtual void SetMouseInteract(TIEMMouseInteract value) { mouseInteract_ = value; }
    TIEMKeyInteract KeyInteract() const { return keyInteract_; }
    virtual void SetKeyInteract(TIEMKeyInteract value) { keyInteract_ = value; }
    bool EnableMultiSelect = false;
    TIEMultiSelectionOptions MultiSelectionOptions = 0;
    bool RemoveCorrupted = false;
    bool DrawImageBackground = false;
    int32_t ImageCacheSize() const { return imageCacheSize_; }
    void SetImageCacheSize(int32_t value);
    TColor ThumbnailsBackground = SysColor(COLOR_BTNFACE);
    TIEBackgroundStyle ThumbnailsBackgroundStyle = iebsSolid;
    int32_t ThumbnailsBorderWidth = 0;
    TColor ThumbnailsBorderColor = SysColor(COLOR_BTNFACE);
    bool ThumbnailsInternalBorder = false;
    TColor ThumbnailsInternalBorderColor = 0;
    const TBitmap& WallPaper() const { return wallPaper_; }
    void SetWallPaper(const TBitmap& picture);
    TIEWallPaperStyle WallPaperStyle = iewoNormal;
    TIEBackgroundStyle BackgroundStyle = iebsSolid;
    bool EnableAlphaChannel = true;
    int32_t ThreadPoolSize = 5;
    TIETransitionType TransitionEffect = iettNone;
    int32_t TransitionDuration = 1000;
    bool FlatScrollBars() const { return flatScrollBars_; }
    void SetFlatScrollBars(bool value);
    std::string VidurErVersion() const { return "3.0.0"; }
    void SetVidurErVersion(const std::string&) {}
    TIEMSoftShadow SoftShadow;
    // The font new captions copy.
    TCanvasFont Font;
    int32_t ChessboardSize = 16;
    int32_t ChessboardBrushStyle = BS_SOLID;
    TColor GradientEndColor = 0xFF0000;
    void SetChessboardStyle(int32_t size, int32_t brushStyle);
    bool PaintThumbnailBackground() const { return paintThumbnailBackground_; }
    void SetPaintThumbnailBackground(bool value);
    TIEScrollBarParams& HorizScrollBarParams() { return hScrollParams_; }
    TIEScrollBarParams& VertScrollBarParams() { return vScrollParams_; }

    // ------------------------------------------------ events
    std::function<void(TVidurErMView& sender, int32_t change)> OnViewChange;
    std::function<void(TVidurErMView& sender, int32_t idx)> OnImageSelect, OnImageDeselect;
    // The owner hands a picture for an entry's identifier: a toolkit bitmap
    // or a library bitmap, owned by the owner.
    std::function<void(TVidurErMView& sender, int32_t id, TBitmap*& bitmap)> OnImageIDRequest;
    std::function<void(TVidurErMView& sender, int32_t id, TIEBitmap*& bitmap)> OnImageIDRequestEx;
    std::function<void(TVidurErMView& sender, TIEBitmap& outBitmap, int32_t idx, bool& handled)> OnWrongImage;
    std::function<void(TVidurErMView& sender, int32_t idx, int32_t left, int32_t top, TCanvas& canvas)>
        OnBeforeImageDraw, OnImageDraw;
    std::function<void(TVidurErMView& sender, int32_t idx, int32_t left, int32_t top, TIEBitmap& dest,
                       TRect& thumbRect)>
        OnBeforeImageDrawEx;
    std::function<void(TVidurErMView& sender, int32_t idx, int32_t left, int32_t top, const TRect& imageRect,
                       TCanvas& canvas)>
        OnImageDraw2;
    std::function<void(TVidurErMView& sender, int32_t per, int32_t idx)> OnDrawProgress;
    TNotifyEvent OnAllDisplayed;
    TIEProgressEvent OnIOProgress;
    std::function<void(TVidurErMView& sender, int32_t frameIndex)> OnPlayFrame;

    // ------------------------------------------------ layout and scrolling
    // Columns of the grid: 0 one row, else the count (-1 resolved).
    int32_t ColumnCount();
    void ComputeLayout();
    // Lays the entries out when changes since the last layout call for it;
    // a view without a window lays out once for a run of changes, not once
    // per change.
    void EnsureLayout() const;
    int32_t EntryAt(int32_t x, int32_t y);
    // 0 not visible, 1 partly, 2 wholly.
    int32_t EntryVisibility(int32_t index);
    void UpdateView(bool dropRendered);
    void Update() override { UpdateView(true); }
    int32_t ViewX() const { return viewX_; }
    int32_t ViewY() const { return viewY_; }
    void SetViewX(int32_t x);
    void SetViewY(int32_t y);
    void SetViewXY(int32_t x, int32_t y);
    void GetMaxViewXY(int32_t& maxX, int32_t& maxY);
    int32_t ExtentX() const {
        EnsureLayout();
        return extentX_;
    }
    int32_t ExtentY() const {
        EnsureLayout();
        return extentY_;
    }
    double HScrollScale() const { return hScale_; }
    double VScrollScale() const { return vScale_; }
    // A scroll-bar action (SB_ code, 16-bit thumb position).
    void ScrollAction(bool horizontal, int code, int32_t position);
    void MouseWheelScroll(int32_t delta);
    void DropAllRenderedThumbnails();
    int32_t ClientAreaWidth();
    int32_t ClientAreaHeight();

    // ------------------------------------------------ playing
    bool Playing() const { return playing_; }
    void SetPlaying(bool on);
    int32_t PlayIndex() const { return playIndex_; }
    // The play timer (the window's timer 1) and its interval in ms.
    bool PlayTimerArmed() const;
    uint32_t PlayTimerInterval() const;

    // ------------------------------------------------ selection (input file)
    int32_t SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int32_t index);
    void SelectEntry(int32_t index);
    void DeselectAll();
    void DeselectNoUpdate();
    bool IsEntrySelected(int32_t index) const;
    // Selected indexes in selection order (multi-selection), else the
    // current one alone.
    std::vector<int32_t> SelectedEntries() const;
    int32_t MultiSelectedCount() const { return static_cast<int32_t>(multiSelected_.size()); }
    void SelectAtPoint(int32_t x, int32_t y, TShiftState shift);
    void MoveSelection(int32_t direction);
    bool UserAction() const { return userAction_ > 0; }
    void MouseDown(int button, TShiftState shift, int32_t x, int32_t y);
    void MouseMove(TShiftState shift, int32_t x, int32_t y);
    void MouseUp(int button, TShiftState shift, int32_t x, int32_t y);
    // Key down: true when the view used the key.
    bool KeyDown(uint16_t key, TShiftState shift);

    // ------------------------------------------------ painting (paint file)
    // The whole client area into a 24-bit bitmap of client size.
    virtual void PaintTo(TIEBitmap& bitmap);
    void DrawCell(TIEBitmap& bitmap, int32_t index, bool selected);
    TIEBitmap* GetBackBuffer() { return backBuffer_.get(); }
    // Shortens text, per truncSide, until it is at most width pixels wide.
    static std::string FitText(TCanvas& canvas, const std::string& text, int32_t width, bool truncSide);

protected:
    virtual void DoViewChange(int32_t change);
    virtual void DoImageSelect(int32_t index);
    virtual void DoImageDeselect(int32_t index);
    void Paint() override;
    // Lays the view out once its window exists.
    void CreateWnd() override;
    // The view writes its pixels into the surface itself.
    bool HighDensitySurface() const override { return false; }

private:
    struct TUserActionScope;
    void InstallHandlers();
    void RecreateStores();
    void DeleteEntryPictures(TIEImageInfo& entry);
    // Reloadable: the picture was loaded from what the entry names, so the
    // store may keep it reduced and give it back. Given: the caller lets
    // bitmap go afterwards, so its pixels may be changed.
    void StoreBitmap(TIEImageInfo& entry, TIEBitmap& bitmap, bool reloadable, bool given = false);
    void DropImage(TIEImageInfo& entry);
    void DropCache(TIEImageInfo& entry);
    void CountStored(TIEVirtualItem* item) { if (item) storeBytes_ += item->Size; }
    // Gives back the least recently stored pictures that can be loaded
    // again, none of what shows nor keep, until bytes more fit the limit;
    // false when they do not.
    bool MakeStoreRoom(int64_t bytes, const TIEImageInfo* keep);
    // Whether the entry's cell lies in the window, as laid out.
    bool CellShows(const TIEImageInfo& entry);
    bool Reloadable(const TIEImageInfo& entry) const;
    void ReleaseBorrowed(bool writeBack);
    void PlayFrame();
    void ApplyScrollBars();
    void ScrollIntoView(int32_t index, int32_t direction);
    bool RequestPicture(int32_t index);
    void ReloadWantedRange(int32_t firstVisible, int32_t lastVisible);
    TIEMText* MakeText(int32_t position);
    std::unique_ptr<TIEImageInfo> MakeEntry();
    // The entry's caption at a position, made when first asked for.
    TIEMText& TextOf(TIEImageInfo& entry, int32_t position);

    std::recursive_mutex criticalSection_;
    std::vector<std::unique_ptr<TIEImageInfo>> entries_;
    std::unique_ptr<TIEVirtualImageList> imageList_;  // "ILIST"
    std::unique_ptr<TIEVirtualImageList> cacheList_;  // "ICACHE"
    std::unique_ptr<TIEMViewLoader> loader_;
    std::unique_ptr<TIEMViewIO> mio_;
    std::unique_ptr<TVidurErProc> proc_;
    TIEProgressEvent onProgress_;
    TNotifyEvent onFinishWork_;
    uint64_t nextKey_ = 1;
    std::atomic<bool> destroying_{false};

    // layout and scrolling
    TScrollStyle scrollBars_ = ssBoth;
    int32_t thumbWidth_ = 100, thumbHeight_ = 100;
    int32_t horizBorder_ = 4, vertBorder_ = 4;
    TIEMDisplayMode displayMode_ = mdGrid;
    int32_t gridWidth_ = 0;
    int32_t imageCacheSize_ = 10;
    bool flatScrollBars_ = false;
    bool paintThumbnailBackground_ = true;
    TBitmap wallPaper_;
    int32_t viewX_ = 0, viewY_ = 0;
    int32_t extentX_ = 0, extentY_ = 0;
    bool layoutDirty_ = false;
    double hScale_ = 1.0, vScale_ = 1.0;
    TIEScrollBarParams hScrollParams_, vScrollParams_;
    int32_t paintLock_ = 0;
    bool inUpdate_ = false;
    int32_t changeKind_ = 0, changeIndex_ = 0, changeIndex2_ = 0;
    std::unique_ptr<TIEBitmap> backBuffer_;
    bool allDisplayed_ = false;

    // playing
    bool playing_ = false;
    bool inPlayFrame_ = false;
    int32_t playIndex_ = 0;
    int32_t playShown_ = 0;  // the entry the last step showed
    TIEMDisplayMode savedDisplayMode_ = mdGrid;
    int32_t savedSelected_ = -1;
    std::unique_ptr<TTimer> playTimer_;

    // selection
    TIEMMouseInteract mouseInteract_ = IEMMI(mmiSelect);
    TIEMKeyInteract keyInteract_ = IEMKI(mkiMoveSelected);
    int32_t selectedIndex_ = -1;
    std::vector<int32_t> multiSelected_;
    int32_t anchor_ = -1;
    bool modifierHeld_ = false;
    bool keepCurrent_ = false;
    TIEBitmap* borrowed_ = nullptr;
    // Pictures decoded whole again for entries kept reduced, lent out by
    // GetEntryBitmap until given back, with what their pixels summed to
    // when lent (given back unchanged, nothing is kept).
    struct TLentWhole {
        uint64_t Key;
        std::unique_ptr<TIEBitmap> Bitmap;
        uint64_t Sum;
    };
    std::vector<TLentWhole> wholeLent_;
    int64_t storeBytes_ = 0;
    uint64_t storeClock_ = 0;
    // The entries holding a picture or a rendered cell, least recently
    // stored first: what MakeStoreRoom gives back, found without a walk
    // over every entry of a long file each time the store is full.
    std::map<uint64_t, TIEImageInfo*> stored_;
    // Where IndexOfEntryKey last found a key: keys are asked for in turn
    // (frames played, loads delivered), mostly at or just past it.
    mutable std::atomic<size_t> keyHint_{0};
    int32_t userAction_ = 0;
    // mouse
    int32_t pressX_ = 0, pressY_ = 0, pressViewX_ = 0, pressViewY_ = 0;
    int32_t pressIndex_ = -1, lastIndex_ = -1;
    bool pressed_ = false, rangeMade_ = false, selectionChanged_ = false, pendingDoubleClick_ = false;
};
