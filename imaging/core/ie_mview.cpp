// The multi-image view: entries, the image stores, layout, scrolling,
// playing and the components made on demand.
#include "imaging/core/ie_mview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_proc.h"
#include "imaging/core/ie_resample.h"
#include "imaging/core/ie_window_helpers.h"
#include "platform/colour.h"
#include "platform/mathutil.h"
#include "platform/ui/application.h"

namespace {

// What the stored pictures mapped beside the one in use may hold in memory.
constexpr int64_t kStoreMappedBytes = int64_t{16} << 20;

// A sum of a picture's rows and alpha that tells an edited picture from the
// one lent (word by word, mixed as it goes).
uint64_t PixelSum(TIEBitmap& bitmap) {
    uint64_t sum = 1469598103934665603ull;
    // Eight bytes at a time go through memcpy, so a row needs no particular alignment; what is
    // left of it is added byte by byte. The multiplier is odd, so multiplying by it can be undone
    // modulo 2^64: two equally large pictures that differ in just one word or one tail byte always
    // get different sums. With several differences a clash is possible, though improbable.
    auto add = [&sum](const uint8_t* bytes, size_t count) {
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            sum = (sum ^ word) * 1099511628211ull;
        }
        for (; i < count; ++i) sum = (sum ^ bytes[i]) * 1099511628211ull;
    };
    // A negative row length would turn into a huge size_t, so it is clamped to 0 before the cast.
    const auto rowBytes = static_cast<size_t>(std::max(bitmap.GetRowLen(), 0));
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) add(bitmap.GetScanline(y), rowBytes);
    if (bitmap.GetHasAlphaChannel()) {
        TIEBitmap& alpha = *bitmap.GetAlphaChannel();
        const auto alphaBytes = static_cast<size_t>(std::max(alpha.GetRowLen(), 0));
        for (int32_t y = 0; y < alpha.GetHeight(); ++y) add(alpha.GetScanline(y), alphaBytes);
    }
    return sum;
}


// The hooks here are function-local statics, made at the first call. A maker may therefore be
// registered while another unit's statics are still being initialised, whatever order they come
// in.
TIEMViewLoaderMaker& LoaderMaker() {
    static TIEMViewLoaderMaker maker;
    return maker;
}

TIEMViewIOMaker& MIOMaker() {
    static TIEMViewIOMaker maker;
    return maker;
}

TVidurErMView::TIEFrameCounter& FrameCounter() {
    static TVidurErMView::TIEFrameCounter counter;
    return counter;
}

int32_t Trunc32(double x) { return static_cast<int32_t>(Trunc(x)); }

TVidurErMView::TIEFileIconLoader& FileIconLoader() {
    static TVidurErMView::TIEFileIconLoader loader;
    return loader;
}

// The same pixels, row for row, and the same alpha (24-bit pictures).
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    // Size, format and alpha must agree before any row is read: the loops below take their widths
    // and heights from a alone and would run past a smaller b.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat() ||
        a.GetHasAlphaChannel() != b.GetHasAlphaChannel())
        return false;
    // Three bytes a pixel holds for ie24RGB only, and Make lets no other format get here. Just the
    // pixels are compared: of a row 5 pixels wide, 15 bytes count and any padding behind them does
    // not.
    const auto bytes = static_cast<size_t>(a.GetWidth()) * 3;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetScanline(y), b.GetScanline(y), bytes) != 0) return false;
    if (!a.GetHasAlphaChannel()) return true;
    TIEBitmap &alphaA = *a.GetAlphaChannel(), &alphaB = *b.GetAlphaChannel();
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(alphaA.GetScanline(y), alphaB.GetScanline(y), static_cast<size_t>(a.GetWidth())) != 0)
            return false;
    return true;
}

// The last file-type icon made opaque over a background, and the result:
// a folder of files that cannot be read shows one icon for many of them.
// The icon as given is compared whole with the one kept, so another icon
// (another type, a changed theme) is made again, never taken for it.
class TOpaqueIcons {
public:
    // bitmap: icon made opaque over background.
    void Make(TIEBitmap& icon, TColor background, TIEBitmap& bitmap) {
        // Only a 24-bit icon with alpha can be compared by SamePixels. Any other icon is made
        // opaque on each call and leaves the kept pair as it is.
        const bool keep = icon.GetPixelFormat() == ie24RGB && icon.GetHasAlphaChannel();
        if (keep) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (kept_ && background_ == background && SamePixels(icon_, icon)) {
                bitmap.Assign(opaque_);
                return;
            }
        }
        bitmap.Assign(icon);
        // The work is done on the caller's bitmap outside the lock, so two threads may make
        // different icons at the same time. The one that finishes last is the one kept.
        if (bitmap.GetHasAlphaChannel()) bitmap.RemoveAlphaChannel(true, ColorToRGB(background));
        if (!keep) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        // Icon, result and background form one set and change under a single lock; a reader that
        // saw a new icon with an old result would show the wrong picture.
        icon_.Assign(icon);
        opaque_.Assign(bitmap);
        background_ = background;
        kept_ = true;
    }

private:
    std::mutex mutex_;
    bool kept_ = false;
    TIEBitmap icon_, opaque_;
    TColor background_ = 0;
};

TOpaqueIcons& OpaqueIcons() {
    static TOpaqueIcons icons;
    return icons;
}

}  // namespace

void TVidurErMView::SetFileIconLoader(TIEFileIconLoader loader) { FileIconLoader() = std::move(loader); }

// A loader maker is asked once, in the view's constructor, so views that already exist keep what
// they have. The IO maker is asked at GetMIO until a view has its component, so it still reaches
// views that have not made one.
void IESetMViewLoaderMaker(TIEMViewLoaderMaker maker) { LoaderMaker() = std::move(maker); }
void IESetMViewIOMaker(TIEMViewIOMaker maker) { MIOMaker() = std::move(maker); }
void TVidurErMView::SetFrameCounter(TIEFrameCounter counter) { FrameCounter() = std::move(counter); }

TIEMViewLoader::~TIEMViewLoader() = default;
TIEMViewIO::~TIEMViewIO() = default;

// A caption owned by a multi-image view starts with that view's background; with any other owner,
// or none, it takes the system's button face colour.
TIEMText::TIEMText(TIEView* owner, int32_t position) : owner_(owner), position_(position) {
    Background = dynamic_cast<TVidurErMView*>(owner) ? owner->Background() : SysColor(COLOR_BTNFACE);
}

// ================================================================ life

TVidurErMView::TVidurErMView(TComponent* owner) : TIEView(owner) {
    SetBounds(Left(), Top(), 180, 90);
    backBuffer_ = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
    RecreateStores();
    playTimer_ = std::make_unique<TTimer>(nullptr);
    playTimer_->SetEnabled(false);
    playTimer_->OnTimer = [this](TComponent*) { PlayFrame(); };
    InstallHandlers();
    // The loader comes last because its maker is handed this view, whose stores, timer and
    // handlers must be in place by then. Without a maker loader_ stays null, which is why its uses
    // test it first.
    if (LoaderMaker()) loader_ = LoaderMaker()(*this);
}

TVidurErMView::~TVidurErMView() {
    // From here on UpdateView, PlayFrame and DeliverPicture return at once, so nothing called
    // during the teardown lays out, plays or stores anything.
    destroying_.store(true, std::memory_order_release);
    // Listeners hear of the end while the entries still exist.
    CallDestroyingEvents();
    DeselectNoUpdate();
    if (playTimer_) playTimer_->SetEnabled(false);
    // The loader is stopped and destroyed before the entries and stores that its deliveries write
    // to. This happens outside the lock: DeliverPicture takes that lock, and waiting here for a
    // thread that waits for it would never end.
    if (loader_) loader_->StopLoading();
    loader_.reset();
    mio_.reset();
    proc_.reset();
    {
        std::lock_guard<std::recursive_mutex> lock(criticalSection_);
        // stored_ holds plain pointers to the entries, so it is emptied before they are destroyed.
        stored_.clear();
        entries_.clear();
        imageList_.reset();
        cacheList_.reset();
    }
    playTimer_.reset();
    DestroyHandle();
}

// Entries hold plain pointers to items of these lists, so no entry may still have a picture or a
// rendered cell when the lists are replaced. The constructor has no entries yet, and Clear deletes
// them all first.
void TVidurErMView::RecreateStores() {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    storeBytes_ = 0;
    stored_.clear();
    imageList_ = std::make_unique<TIEVirtualImageList>("ILIST");
    imageList_->MaxMapped = imageCacheSize_;
    // Pictures of a cell's size stay in memory by the count; a large one
    // goes to the file when another is taken, so that two whole pictures
    // of a large screen are never held in memory together.
    imageList_->MaxMappedBytes = kStoreMappedBytes;
    cacheList_ = std::make_unique<TIEVirtualImageList>("ICACHE");
    // Rendered cells are small and drawn on every paint: a few screens of
    // them stay mapped.
    cacheList_->MaxMapped = 512;
}

TIEMText* TVidurErMView::MakeText(int32_t position) {
    auto* text = new TIEMText(this, position);
    text->Font = Font;
    return text;
}

std::unique_ptr<TIEImageInfo> TVidurErMView::MakeEntry() {
    auto entry = std::make_unique<TIEImageInfo>();
    entry->Background = Background();
    // A key belongs to its entry for life and is not handed out again by this counter, while an
    // index shifts with each insert, delete or move. Work that finishes later, such as
    // DeliverPicture, finds its entry by key.
    entry->Key = nextKey_++;
    return entry;
}

TIEMText& TVidurErMView::TextOf(TIEImageInfo& entry, int32_t position) {
    // Made when first asked for: most entries of a long file are never
    // shown, and three captions with their fonts would outweigh the entry.
    std::unique_ptr<TIEMText>& text = entry.Texts[static_cast<size_t>(position)];
    // The position is not checked here; EntryText lets only 0 to 2 through, and other callers must
    // keep to that range themselves.
    if (!text) text.reset(MakeText(position));
    return *text;
}

// ================================================================ entries

TIEImageInfo* TVidurErMView::Entry(int32_t index) {
    // An index out of range gives null, and so does the -1 of a failed IndexOfEntryKey. Callers
    // can chain the two and test just the result.
    if (index < 0 || index >= EntryCount()) return nullptr;
    return entries_[static_cast<size_t>(index)].get();
}

void TVidurErMView::InsertEntry(int32_t index) {
    // Playing ends before the list changes: SetPlaying selects the saved entry again by its index,
    // which would name another picture once the entries have shifted.
    SetPlaying(false);
    {
        std::lock_guard<std::recursive_mutex> lock(criticalSection_);
        // Out-of-range positions are pulled in rather than refused: -5 inserts at the front, and
        // anything past the end appends.
        if (index < 0) index = 0;
        if (index > EntryCount()) index = EntryCount();
        entries_.insert(entries_.begin() + index, MakeEntry());
    }
    // The selection stays on the same pictures.
    if (selectedIndex_ >= index) ++selectedIndex_;
    for (int32_t& i : multiSelected_)
        if (i >= index) ++i;
    if (anchor_ >= index) ++anchor_;
    // The kind and index of the change are set just before the events, because
    // CallBitmapChangeEvents resets the kind to iecNone afterwards. The events that UpdateView
    // raises next thus no longer report an insert.
    changeKind_ = iecInsert;
    changeIndex_ = index;
    CallBitmapChangeEvents();
    // The cells keep their size: rendered pictures stay valid.
    UpdateView(false);
}

void TVidurErMView::DeleteEntryPictures(TIEImageInfo& entry) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    DropImage(entry);
    DropCache(entry);
}

void TVidurErMView::DropImage(TIEImageInfo& entry) {
    if (!entry.Image) return;
    // The size has to be read before Delete, which ends the item. The running total must lose
    // exactly what was counted for it, or MakeStoreRoom would judge by a wrong sum.
    storeBytes_ -= entry.Image->Size;
    imageList_->Delete(entry.Image);
    entry.Image = nullptr;
    entry.Reduced = false;
    // The entry stays listed in stored_ while it still has a rendered cell, so MakeStoreRoom can
    // find and drop that too. DropCache does the same the other way round, and whichever goes last
    // takes the listing with it.
    if (!entry.Cache) stored_.erase(entry.StoredAt);
}

void TVidurErMView::DropCache(TIEImageInfo& entry) {
    if (!entry.Cache) return;
    storeBytes_ -= entry.Cache->Size;
    cacheList_->Delete(entry.Cache);
    entry.Cache = nullptr;
    if (!entry.Image) stored_.erase(entry.StoredAt);
}

bool TVidurErMView::Reloadable(const TIEImageInfo& entry) const {
    // A picture can be had again from a file name, or from an ID as long as one of the request
    // handlers is set. Without either, dropping it would lose it for good.
    return !entry.Name.empty() || (entry.ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx));
}

int64_t TVidurErMView::StoreBytesInMemory() {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    // This counts only what is mapped in memory now, whereas storeBytes_, which StoreLimit is held
    // against, counts all that is stored, including what has gone to the file.
    return (imageList_ ? imageList_->MappedBytes() : 0) + (cacheList_ ? cacheList_->MappedBytes() : 0);
}

// Drops stored pictures until the given bytes fit under StoreLimit. With a limit of 100, 90 held
// and 30 asked for, it goes on until 70 or less are held. A false result means that even after
// dropping all it may, the room is not there.
bool TVidurErMView::MakeStoreRoom(int64_t bytes, const TIEImageInfo* keep) {
    if (storeBytes_ + bytes <= StoreLimit) return true;
    const TIEImageInfo* selected = Entry(selectedIndex_);
    const TIEImageInfo* played = displayMode_ == mdSingle ? Entry(playShown_) : nullptr;
    for (auto at = stored_.begin(); at != stored_.end() && storeBytes_ + bytes > StoreLimit;) {
        // The iterator moves on before anything is dropped: DropCache and DropImage may erase this
        // very element from stored_, which would leave an iterator still standing on it invalid.
        TIEImageInfo* entry = (at++)->second;
        // What shows is known once the entries are laid out (a view without
        // a window lays them out when asked); until then nothing shows. One
        // entry at a time (playing), every cell lies at the origin: only
        // the one shown shows.
        const bool shows = displayMode_ == mdSingle ? entry == played : !layoutDirty_ && CellShows(*entry);
        // The entry being stored, the selected one, whose picture may be lent out, and those on
        // show are passed over, even if the limit is then exceeded.
        if (entry == keep || entry == selected || shows) continue;
        // A rendered cell draws again from its picture; a picture goes only
        // where it loads again.
        DropCache(*entry);
        if (Reloadable(*entry)) DropImage(*entry);
    }
    return storeBytes_ + bytes <= StoreLimit;
}

bool TVidurErMView::DeleteEntry(int32_t index) {
    if (index < 0 || index >= EntryCount()) return false;
    SetPlaying(false);
    // The load is cancelled while the index still names this entry; after the erase it would name
    // the next one.
    if (loader_) loader_->CancelEntryLoad(index);
    // The selection is given up for the time of the change and made anew below, so the old index
    // has to be remembered here.
    const int32_t selected = selectedIndex_;
    DeselectNoUpdate();
    {
        std::lock_guard<std::recursive_mutex> lock(criticalSection_);
        DeleteEntryPictures(*entries_[static_cast<size_t>(index)]);
        entries_.erase(entries_.begin() + index);
    }
    if (anchor_ == index) anchor_ = -1;
    else if (anchor_ > index) --anchor_;
    if (selected >= 0) {
        // The selection follows its picture: with 5 selected, deleting 2 selects 4 and deleting 7
        // selects 5. When the selected entry itself goes, the one that moves into its place is
        // selected, or the new last one if it was at the end.
        if (selected != index || index < EntryCount()) SelectEntry(index < selected ? selected - 1 : selected);
        else if (EntryCount() > 0) SelectEntry(EntryCount() - 1);
    }
    if (playIndex_ >= EntryCount()) playIndex_ = 0;
    changeKind_ = iecDelete;
    changeIndex_ = index;
    CallBitmapChangeEvents();
    UpdateView(false);
    return true;
}

void TVidurErMView::MoveEntry(int32_t index, int32_t newIndex) {
    if (index < 0 || index >= EntryCount() || newIndex < 0 || newIndex == index) return;
    SetPlaying(false);
    DeselectNoUpdate();
    {
        std::lock_guard<std::recursive_mutex> lock(criticalSection_);
        // Only the owning pointer moves. The entry keeps its address, which stored_ holds, and its
        // key.
        auto entry = std::move(entries_[static_cast<size_t>(index)]);
        entries_.erase(entries_.begin() + index);
        // The target counts in the list without the moved entry: moving 0 to 2 in A B C D gives B
        // C A D. Of four entries three remain here, so a target of 9 becomes 3, the end.
        const int32_t at = std::min(newIndex, EntryCount());
        entries_.insert(entries_.begin() + at, std::move(entry));
    }
    changeKind_ = iecMove;
    changeIndex_ = index;
    changeIndex2_ = newIndex;
    CallBitmapChangeEvents();
    UpdateView(false);
}

void TVidurErMView::SwapEntries(int32_t a, int32_t b) {
    if (a < 0 || b < 0 || a >= EntryCount() || b >= EntryCount() || a == b) return;
    SetPlaying(false);
    // The selection is an index and would point at the other picture after the swap, so it is
    // dropped. Unlike DeleteEntry, neither a swap nor a move selects anything again.
    DeselectNoUpdate();
    {
        std::lock_guard<std::recursive_mutex> lock(criticalSection_);
        std::swap(entries_[static_cast<size_t>(a)], entries_[static_cast<size_t>(b)]);
    }
    changeKind_ = iecSwap;
    changeIndex_ = a;
    changeIndex2_ = b;
    CallBitmapChangeEvents();
    UpdateView(false);
}

void TVidurErMView::Clear() {
    DeselectNoUpdate();
    StopLoading();
    // While the lock is held, the UpdateView call of each DeleteEntry returns at once, so a long
    // list is not laid out again for each entry removed.
    LockPaint();
    while (EntryCount() > 0) DeleteEntry(EntryCount() - 1);
    // The count is lowered by hand because UnlockPaint would update right away, before the stores
    // are new and the play position is reset. The single Update at the end covers it all.
    paintLock_ = std::max(paintLock_ - 1, 0);
    anchor_ = -1;
    RecreateStores();
    if (loader_) loader_->ClearContainers();
    playIndex_ = playShown_ = 0;
    Update();
}

void TVidurErMView::SetEntryFileName(int32_t index, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    if (TIEImageInfo* entry = Entry(index)) {
        entry->Name = name;
        // LoadEntryNow asks for an ID before it looks at the name, so a leftover ID would hide the
        // new file name. Setting an ID, in turn, leaves the name alone.
        entry->ID = -1;
    }
}

std::string TVidurErMView::GetEntryFileName(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return {};
    return entries_[static_cast<size_t>(index)]->Name;
}

void TVidurErMView::SetEntryID(int32_t index, int32_t id) {
    if (TIEImageInfo* entry = Entry(index)) entry->ID = id;
}

int32_t TVidurErMView::GetEntryID(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return -1;
    return entries_[static_cast<size_t>(index)]->ID;
}

void TVidurErMView::SetEntryDelay(int32_t index, int32_t ms) {
    if (TIEImageInfo* entry = Entry(index)) entry->Delay = ms;
}

int32_t TVidurErMView::GetEntryDelay(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return 0;
    return entries_[static_cast<size_t>(index)]->Delay;
}

int32_t TVidurErMView::GetEntryRow(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return 0;
    // Rows and columns exist only after a layout, and changes to a view without a window merely
    // mark it as due. It is made here, when somebody asks.
    EnsureLayout();
    return entries_[static_cast<size_t>(index)]->Row;
}

int32_t TVidurErMView::GetEntryColumn(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return 0;
    EnsureLayout();
    return entries_[static_cast<size_t>(index)]->Col;
}

TColor TVidurErMView::GetEntryBackground(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return Background();
    return entries_[static_cast<size_t>(index)]->Background;
}

void TVidurErMView::SetEntryBackground(int32_t index, TColor color) {
    if (TIEImageInfo* entry = Entry(index)) entry->Background = color;
}

void TVidurErMView::SetEntryOriginalWidth(int32_t index, int32_t width) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    TIEImageInfo* entry = Entry(index);
    // The original size is kept with the stored picture, so this has no effect on an entry that
    // has none. StoreBitmap sets the size anew with each picture stored.
    if (entry && entry->Image) imageList_->SetItemOrigWidth(entry->Image, width);
}

void TVidurErMView::SetEntryOriginalHeight(int32_t index, int32_t height) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    TIEImageInfo* entry = Entry(index);
    if (entry && entry->Image) imageList_->SetItemOrigHeight(entry->Image, height);
}

int32_t TVidurErMView::GetEntryOriginalWidth(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    TIEImageInfo* entry = Entry(index);
    if (!entry) return 0;
    if (entry->Image) return imageList_->GetItemOrigWidth(entry->Image);
    // Once the picture has been dropped to make room, the rendered cell still knows the original
    // size; 0 means that neither is there.
    return entry->Cache ? cacheList_->GetItemOrigWidth(entry->Cache) : 0;
}

int32_t TVidurErMView::GetEntryOriginalHeight(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    TIEImageInfo* entry = Entry(index);
    if (!entry) return 0;
    if (entry->Image) return imageList_->GetItemOrigHeight(entry->Image);
    return entry->Cache ? cacheList_->GetItemOrigHeight(entry->Cache) : 0;
}

TIEMText* TVidurErMView::EntryText(int32_t index, int32_t position) {
    TIEImageInfo* entry = Entry(index);
    if (!entry || position < 0 || position > 2) return nullptr;
    return &TextOf(*entry, position);
}

bool TVidurErMView::EntryHasPicture(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return false;
    // A reduced picture counts as a picture here too; EntryReduced tells the two apart.
    return entries_[static_cast<size_t>(index)]->Image != nullptr;
}

bool TVidurErMView::EntryHasRendered(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return false;
    return entries_[static_cast<size_t>(index)]->Cache != nullptr;
}

bool TVidurErMView::EntryCorrupted(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return false;
    return entries_[static_cast<size_t>(index)]->Corrupted;
}

std::string TVidurErMView::EntryFailure(int32_t index) {
    // A loader's thread may be storing it.
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    if (index < 0 || index >= EntryCount()) return {};
    const TIEImageInfo& entry = *entries_[static_cast<size_t>(index)];
    return entry.Corrupted ? entry.Failure : std::string();
}

uint64_t TVidurErMView::EntryKey(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return 0;
    return entries_[static_cast<size_t>(index)]->Key;
}

int32_t TVidurErMView::IndexOfEntryKey(uint64_t key) const {
    // From where the last key was found, round to it.
    const size_t count = entries_.size();
    // Keys are mostly looked up near one another, so the search starts at the last hit and wraps:
    // with 5 entries and a hint of 3 it visits 3, 4, 0, 1, 2. The hint may be stale, since the
    // list can have shrunk, so it is capped at the count. Relaxed access is enough because each
    // key is compared anyway.
    const size_t start = std::min(keyHint_.load(std::memory_order_relaxed), count);
    for (size_t n = 0; n < count; ++n) {
        const size_t i = start + n < count ? start + n : start + n - count;
        if (entries_[i]->Key == key) {
            keyHint_.store(i, std::memory_order_relaxed);
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void TVidurErMView::StoreBitmap(TIEImageInfo& entry, TIEBitmap& bitmap, bool reloadable, bool given) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    // The old picture goes first, so its bytes are off the total when room is made for the new
    // one.
    DeleteEntryPictures(entry);
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // Row bytes times height, plus one byte a pixel for alpha: 1000 x 800 in 24 bits takes
    // 2,400,000 bytes and 800,000 more with alpha. The products are made in 64 bits because a
    // large picture would overflow 32.
    const int64_t whole = static_cast<int64_t>(bitmap.GetRowLen()) * std::max(height, 0) +
                          (bitmap.GetHasAlphaChannel() ? int64_t{std::max(width, 0)} * std::max(height, 0) : 0);
    // A loaded picture is kept whole while the store has room for it beside
    // what shows; else the cell's worth of it is kept, and it is decoded
    // again when asked for whole.
    const bool reduce = StoreType == ietThumb || (reloadable && !MakeStoreRoom(whole, &entry));
    if (!reduce || width <= 0 || height <= 0) {
        entry.Image = imageList_->AddImage(bitmap);
    } else {
        int32_t tw = thumbWidth_, th = thumbHeight_;
        IEFitSize(width, height, thumbWidth_, thumbHeight_, tw, th);
        // A very long, thin picture can fit the cell with less than one pixel of height or width
        // left; a bitmap needs at least one.
        tw = std::max(tw, 1);
        th = std::max(th, 1);
        if (tw == width && th == height) {
            entry.Image = imageList_->AddImage(bitmap);
        } else {
            TIEBitmap reduced;
            if (bitmap.GetPixelFormat() == ie1g) {
                // Averaging black and white pixels gives greys, which a 1-bit bitmap cannot hold,
                // so the reduction is made in 24 bits.
                reduced.Allocate(tw, th, ie24RGB);
                IEResample1Bit(bitmap, reduced, rfFastLinear);
            } else if (bitmap.GetPixelFormat() == ie24RGB) {
                // Transparent pixels are reduced as grey. The picture is
                // copied for that only when it is the caller's to keep: a
                // loaded one of a large screen would be held twice.
                TIEBitmap copy;
                TIEBitmap* source = &bitmap;
                if (bitmap.GetHasAlphaChannel()) {
                    if (!given) {
                        copy.Assign(bitmap);
                        source = &copy;
                    }
                    // With given set, the grey is written into the passed bitmap itself, so the
                    // one handed to DeliverPicture may come back changed. Otherwise the copy takes
                    // the fill and the caller's pixels stay as they were.
                    IEFillTransparentPixels(*source, TRGB{128, 128, 128});
                }
                reduced.Allocate(tw, th, ie24RGB);
                IEResample(*source, reduced, rfFastLinear, {}, nullptr);
            } else {
                // The remaining formats are not blended: taking the nearest pixel means each value
                // in the result is one that occurs in the source.
                reduced.Allocate(tw, th, bitmap.GetPixelFormat());
                IEStretchNearest(bitmap, reduced, nullptr, {});
            }
            entry.Image = imageList_->AddImage(reduced);
            entry.Reduced = StoreType == ietNormal;
        }
    }
    if (entry.Image) {
        imageList_->SetItemOrigWidth(entry.Image, width);
        imageList_->SetItemOrigHeight(entry.Image, height);
    }
    CountStored(entry.Image);
    // The new stamp is this entry's key in stored_, and the drop functions erase by it. It may
    // change only now, after DeleteEntryPictures has removed the old listing.
    entry.StoredAt = ++storeClock_;
    if (entry.Image) stored_.emplace(entry.StoredAt, &entry);
    // The new picture is counted by now, so asking for 0 more bytes trims the other entries back
    // under the limit. The one just stored is spared.
    MakeStoreRoom(0, &entry);
}

void TVidurErMView::SetEntryBitmap(int32_t index, TIEBitmap* bitmap) {
    TIEImageInfo* entry = Entry(index);
    if (!entry || !bitmap) return;
    {
        std::lock_guard<std::recursive_mutex> lock(criticalSection_);
        // The lent picture belongs to the item that StoreBitmap is about to delete, so it is given
        // back first, and without writing: the new picture replaces any edits.
        if (index == selectedIndex_ && borrowed_) {
            TIEBitmap* borrowed = borrowed_;
            borrowed_ = nullptr;
            ReleaseEntryBitmap(borrowed, false);
        }
        StoreBitmap(*entry, *bitmap, false);
        // DrawWrongImage noted the address of the bitmap it drew in. If that same bitmap is now
        // set, the entry holds a failure mark rather than its picture and counts as corrupted.
        entry->Corrupted = entry->WrongMark == bitmap;
        entry->Failure.clear();
        entry->WrongMark = nullptr;
    }
    // Listeners are called after the lock is released and only for the selected entry, as the
    // current picture changes only then.
    if (index == selectedIndex_) CallBitmapChangeEvents();
}

void TVidurErMView::SetEntryVclBitmap(int32_t index, TBitmap* bitmap) {
    if (!bitmap) return;
    TIEBitmap copy;
    copy.CopyFromTBitmap(*bitmap);
    SetEntryBitmap(index, &copy);
}

void TVidurErMView::DeliverPicture(uint64_t key, TIEBitmap& bitmap, TColor background, int32_t originalWidth,
                                   int32_t originalHeight, bool corrupted, const std::string& failure) {
    {
        std::lock_guard<std::recursive_mutex> lock(criticalSection_);
        // Checked under the lock, which the destructor also takes to empty the stores: a delivery
        // gets in before that or finds the view ending. An entry deleted in the meantime is not
        // found by its key, and its picture is discarded.
        if (IsDestroying()) return;
        const int32_t index = IndexOfEntryKey(key);
        TIEImageInfo* entry = Entry(index);
        if (!entry || !imageList_) return;
        if (index == selectedIndex_ && borrowed_) {
            TIEBitmap* borrowed = borrowed_;
            borrowed_ = nullptr;
            ReleaseEntryBitmap(borrowed, false);
        }
        entry->Background = background;
        // A failure mark is passed as not reloadable, so it is not cut down for want of room.
        StoreBitmap(*entry, bitmap, !corrupted && Reloadable(*entry), true);
        entry->Corrupted = corrupted;
        entry->Failure = corrupted ? failure : std::string();
        entry->WrongMark = nullptr;
        // The bitmap may already have been decoded smaller than its file's picture. When the
        // loader knows the true size, it replaces the one StoreBitmap took from the bitmap.
        if (entry->Image && originalWidth > 0 && originalHeight > 0) {
            imageList_->SetItemOrigWidth(entry->Image, originalWidth);
            imageList_->SetItemOrigHeight(entry->Image, originalHeight);
        }
    }
    // The window hears of it by a posted message, which its own thread handles later, so this may
    // be called from a loader's thread. The message carries the key since the index may have
    // changed by then.
    if (HandleAllocated()) Application().PostMessage(Handle(), IEM_MVIEW_LOADED, static_cast<intptr_t>(key), 0);
}

TIEBitmap* TVidurErMView::GetEntryBitmap(int32_t index) {
    TIEImageInfo* entry = Entry(index);
    if (!entry) return nullptr;
    // Loading may call the application's request handlers, so it runs before the lock is taken.
    // They can change the list, which is why the entry is looked up again below.
    if (!entry->Image) LoadEntryNow(index);
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    entry = Entry(index);
    if (!entry || !entry->Image) return nullptr;
    if (entry->Reduced) {
        // The store kept a cell's worth: whoever asks for the picture gets
        // it whole, never the reduction in its place.
        auto whole = std::make_unique<TIEBitmap>();
        if (!loader_ || !loader_->LoadWhole(index, *whole) || whole->IsEmpty()) return nullptr;
        entry = Entry(index);
        if (!entry) return nullptr;
        const uint64_t sum = PixelSum(*whole);
        // The whole picture is owned by wholeLent_ until ReleaseEntryBitmap is called with this
        // pointer, so each successful call needs its release. The pointer stays good when the
        // vector grows, because only the owning pointers move. The sum is taken before lending, to
        // tell later whether it was edited.
        wholeLent_.push_back(TLentWhole{entry->Key, std::move(whole), sum});
        return wholeLent_.back().Bitmap.get();
    }
    return imageList_->GetImageBitmap(entry->Image);
}

void TVidurErMView::ReleaseEntryBitmap(TIEBitmap* bitmap, bool writeBack) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    if (!bitmap) return;
    auto lent = std::find_if(wholeLent_.begin(), wholeLent_.end(),
                             [bitmap](const TLentWhole& item) { return item.Bitmap.get() == bitmap; });
    if (lent != wholeLent_.end()) {
        std::unique_ptr<TIEBitmap> whole = std::move(lent->Bitmap);
        const uint64_t key = lent->Key;
        // Without writeBack the sum is not computed at all, which spares a pass over a large
        // picture.
        const bool edited = writeBack && PixelSum(*whole) != lent->Sum;
        wholeLent_.erase(lent);
        // An edited picture is the entry's own from now on, kept whole; one
        // given back as it was lent decodes again when next asked for.
        if (TIEImageInfo* entry = edited ? Entry(IndexOfEntryKey(key)) : nullptr) {
            // Stored as not reloadable: loading from the file again would bring back the picture
            // without the edits.
            StoreBitmap(*entry, *whole, false);
            entry->Corrupted = false;
        }
        return;
    }
    if (imageList_) imageList_->ReleaseBitmap(bitmap, writeBack);
}

bool TVidurErMView::EntryReduced(int32_t index) const {
    if (index < 0 || index >= EntryCount()) return false;
    return entries_[static_cast<size_t>(index)]->Reduced;
}

void TVidurErMView::FillWithFrames(const std::string& fileName) {
    Clear();
    const int32_t count = FrameCounter() ? FrameCounter()(fileName) : 1;
    // A count is read from the file, and a few bytes may declare millions
    // of frames that inflate or repeat from almost nothing: past what a
    // view of thumbnails can show, the file is refused before any entry.
    if (count > MaxFrameEntries)
        throw Exception("\"" + fileName + "\" holds " + std::to_string(count) + " frames, more than the " +
                        std::to_string(MaxFrameEntries) + " a view lists");
    LockPaint();
    try {
        // Reserving up front brings a lack of memory for the list to light before the first entry
        // is made; a negative count reserves nothing and lists nothing.
        entries_.reserve(static_cast<size_t>(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i) {
            InsertEntry(i);
            // Each frame is named after its file and its 0-based number: "a.gif" with three frames
            // gives "a.gif::0" to "a.gif::2". DrawWrongImage cuts this ending off again to find
            // the file's icon.
            SetEntryFileName(i, fileName + "::" + std::to_string(i));
        }
    } catch (const std::bad_alloc&) {
        UnlockPaint();
        Clear();
        throw Exception("Not enough memory to list the " + std::to_string(count) + " frames of \"" + fileName + "\"");
    }
    UnlockPaint();
}

// ================================================================ loading

bool TVidurErMView::LoadEntryNow(int32_t index) {
    TIEImageInfo* entry = Entry(index);
    if (!entry) return false;
    // An ID with a handler goes before the file name, and the plain bitmap handler before the
    // extended one. True does not promise a picture: a handler may leave the pointer null, which
    // the setters ignore, and an entry with nothing to load from also gives true.
    if (entry->ID >= 0 && OnImageIDRequest) {
        TBitmap* bitmap = nullptr;
        OnImageIDRequest(*this, entry->ID, bitmap);
        SetEntryVclBitmap(index, bitmap);
        return true;
    }
    if (entry->ID >= 0 && OnImageIDRequestEx) {
        TIEBitmap* bitmap = nullptr;
        OnImageIDRequestEx(*this, entry->ID, bitmap);
        SetEntryBitmap(index, bitmap);
        return true;
    }
    if (!entry->Name.empty() && loader_) return loader_->LoadEntryNow(index);
    return true;
}

void TVidurErMView::StopLoading() {
    if (loader_) loader_->StopLoading();
}

bool TVidurErMView::EntryNeeded(int32_t index) {
    TIEImageInfo* entry = Entry(index);
    return entry && CellShows(*entry);
}

bool TVidurErMView::CellShows(const TIEImageInfo& entry) {
    // Cell positions are kept relative to the whole layout, so the scroll origin is taken off
    // first. A cell that only touches the edge still counts: one 120 wide at x = -120 gives 0 and
    // passes.
    const int32_t x = entry.X - viewX_, y = entry.Y - viewY_;
    return x <= Width() - 1 && x + thumbWidth_ >= 0 && y <= Height() - 1 && y + thumbHeight_ >= 0;
}

void TVidurErMView::DrawWrongImage(TIEBitmap& bitmap, int32_t index) {
    // SetEntryBitmap compares this address with the bitmap it is given, to recognise a failure
    // mark.
    if (TIEImageInfo* entry = Entry(index)) entry->WrongMark = &bitmap;
    bool handled = false;
    if (OnWrongImage) {
        // The handler gets a cell-sized bitmap to draw in. If it does not report the job as
        // handled, the icon or the drawn sheet below replaces whatever it drew.
        bitmap.Allocate(thumbWidth_, thumbHeight_, ie24RGB);
        OnWrongImage(*this, bitmap, index, handled);
    }
    if (handled) return;
    // The file's icon, as the desktop shows files of its type (a frame of
    // a multi-frame file shows its container's).
    std::string name = GetEntryFileName(index);
    // The last "::" is taken, so "pics/a.tif::3" becomes "pics/a.tif"; a name without one stays
    // whole.
    if (const size_t frame = name.rfind("::"); frame != std::string::npos) name.resize(frame);
    if (!name.empty() && FileIconLoader()) {
        TIEBitmap icon;
        if (FileIconLoader()(name, icon, std::min(thumbWidth_, thumbHeight_)) && !icon.IsEmpty()) {
            // Opaque over the cells' background, as the cell shows it.
            OpaqueIcons().Make(icon, ThumbnailsBackground, bitmap);
            return;
        }
    }
    // A white sheet with a folded corner and a red cross: the picture of a
    // file that could not be read.
    const int32_t side = std::max(std::min(thumbWidth_, thumbHeight_) / 2, 16);
    bitmap.Allocate(side, side, ie24RGB);
    bitmap.Fill(ColorToRGB(ThumbnailsBackground));
    TCanvas canvas(*bitmap.GetTBitmap());
    const int32_t m = side / 8;
    canvas.Pen.Color = 0x808080;
    canvas.Brush.Color = 0xFFFFFF;
    canvas.Rectangle(m, 0, side - m, side);
    canvas.Pen.Color = 0x0000E0;
    canvas.Pen.Width = std::max(side / 12, 2);
    canvas.MoveTo(m * 2, side / 4);
    canvas.LineTo(side - m * 2, side * 3 / 4);
    canvas.MoveTo(side - m * 2, side / 4);
    canvas.LineTo(m * 2, side * 3 / 4);
    // The canvas drew on the TBitmap side; this brings the result back into the TIEBitmap that the
    // caller goes on with.
    bitmap.SyncFromTBitmap();
}

// ================================================================ components

TIEMViewIO* TVidurErMView::GetMIO() {
    // Made at the first call and kept, with the event handlers set so far passed on; later ones
    // reach it through the setters. Without a maker the result is null, and the next call tries
    // again.
    if (!mio_ && MIOMaker()) {
        mio_ = MIOMaker()(*this);
        if (mio_) {
            mio_->SetOnProgress(onProgress_);
            mio_->SetOnFinishWork(onFinishWork_);
        }
    }
    return mio_.get();
}

TVidurErProc* TVidurErMView::GetProc() {
    if (!proc_) {
        proc_ = std::make_unique<TVidurErProc>(this);
        proc_->SetAttachedVidurEr(this);
        proc_->OnProgress = onProgress_;
        // The handler is read when the work ends, so SetOnFinishWork needs to pass nothing on to
        // proc_. Progress is copied instead, which is why SetOnProgress updates both components.
        proc_->OnFinishWork = [this](TVidurErProc&) {
            if (onFinishWork_) onFinishWork_(this);
        };
    }
    // The processing component works on this view's current picture, so with nothing selected the
    // first entry is.
    if (selectedIndex_ < 0 && EntryCount() > 0) SelectEntry(0);
    return proc_.get();
}

void TVidurErMView::SetOnProgress(TIEProgressEvent event) {
    onProgress_ = std::move(event);
    if (mio_) mio_->SetOnProgress(onProgress_);
    if (proc_) proc_->OnProgress = onProgress_;
}

void TVidurErMView::SetOnFinishWork(TNotifyEvent event) {
    onFinishWork_ = std::move(event);
    if (mio_) mio_->SetOnFinishWork(onFinishWork_);
}

// ================================================================ TIEView

TIEBitmap* TVidurErMView::GetIEBitmap() {
    if (selectedIndex_ < 0) return nullptr;
    // The selected picture is borrowed once and held, so repeated calls give the same pointer
    // until ReleaseBorrowed returns it.
    if (!borrowed_) borrowed_ = GetEntryBitmap(selectedIndex_);
    return borrowed_;
}

TBitmap* TVidurErMView::GetBitmap() {
    TIEBitmap* bitmap = GetIEBitmap();
    return bitmap ? bitmap->GetTBitmap() : nullptr;
}

void TVidurErMView::ReleaseBorrowed(bool writeBack) {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    if (!borrowed_) return;
    TIEImageInfo* entry = Entry(selectedIndex_);
    // The edited picture is rendered again.
    if (writeBack && entry) DropCache(*entry);
    TIEBitmap* borrowed = borrowed_;
    // Cleared before the release, so nothing called from there can find and use a picture that is
    // being given back.
    borrowed_ = nullptr;
    ReleaseEntryBitmap(borrowed, writeBack && entry && entry->Image);
}

void TVidurErMView::UnlockPaint() {
    // Locks nest, and only the last unlock updates. An unlock too many does not push the count
    // below zero, which would cancel a later lock.
    if (paintLock_ > 0) --paintLock_;
    if (paintLock_ == 0) Update();
}

void TVidurErMView::UnlockPaintNoUpdate() {
    if (paintLock_ > 0) --paintLock_;
}

void TVidurErMView::CallBitmapChangeEvents() {
    TIEView::CallBitmapChangeEvents();
    changeKind_ = iecNone;
}

void TVidurErMView::SetBackground(TColor color) {
    TIEView::SetBackground(color);
    Update();
}

// ================================================================ properties

void TVidurErMView::SetThumbWidth(int32_t value) {
    if (value == thumbWidth_ || value < 1) return;
    thumbWidth_ = value;
    Update();
}

void TVidurErMView::SetThumbHeight(int32_t value) {
    if (value == thumbHeight_ || value < 1) return;
    thumbHeight_ = value;
    Update();
}

void TVidurErMView::SetHorizBorder(int32_t value) {
    // A border moves the cells but does not change what is drawn inside them, so the rendered
    // pictures are kept, unlike when the cell size changes.
    horizBorder_ = std::max(value, 0);
    UpdateView(false);
}

void TVidurErMView::SetVertBorder(int32_t value) {
    vertBorder_ = std::max(value, 0);
    UpdateView(false);
}

void TVidurErMView::SetDisplayMode(TIEMDisplayMode mode) {
    if (playing_) {
        // Playing needs single mode, so a mode set meanwhile is only remembered; SetPlaying(false)
        // puts it into effect.
        savedDisplayMode_ = mode;
        return;
    }
    displayMode_ = mode;
    Update();
}

void TVidurErMView::SetGridWidth(int32_t value) {
    // -1 fits as many columns as the width allows, 0 puts all entries in one endless row, and a
    // positive number fixes the columns.
    gridWidth_ = std::max(value, -1);
    UpdateView(false);
}

void TVidurErMView::SetImageCacheSize(int32_t value) {
    imageCacheSize_ = std::max(value, 1);
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    if (imageList_) imageList_->MaxMapped = imageCacheSize_;
}

void TVidurErMView::SetWallPaper(const TBitmap& picture) {
    wallPaper_ = picture;
    UpdateView(false);
}

void TVidurErMView::SetChessboardStyle(int32_t size, int32_t brushStyle) {
    ChessboardSize = size;
    ChessboardBrushStyle = brushStyle;
    UpdateView(false);
}

void TVidurErMView::SetPaintThumbnailBackground(bool value) {
    paintThumbnailBackground_ = value;
    Update();
}

void TVidurErMView::SetScrollBars(TScrollStyle value) {
    scrollBars_ = value;
    if (Parent()) {
        // ApplyScrollBars touches only the bars that are wanted, so those no longer wanted have to
        // be hidden here.
        if (value != ssBoth && value != ssHorizontal) IEShowScrollBar(*this, SB_HORZ, false, flatScrollBars_);
        if (value != ssBoth && value != ssVertical) IEShowScrollBar(*this, SB_VERT, false, flatScrollBars_);
    }
    UpdateView(false);
}

void TVidurErMView::SetFlatScrollBars(bool value) {
    if (value == flatScrollBars_) return;
    flatScrollBars_ = value;
    if (value && HandleAllocated()) {
        IESetScrollRange(*this, SB_HORZ, 0, 65535, false, true);
        IESetScrollRange(*this, SB_VERT, 0, 65535, false, true);
        IEShowScrollBar(*this, SB_HORZ, false, true);
        IEShowScrollBar(*this, SB_VERT, false, true);
    }
}

// ================================================================ layout

int32_t TVidurErMView::ClientAreaWidth() { return Parent() ? ClientWidth() : Width(); }
int32_t TVidurErMView::ClientAreaHeight() { return Parent() ? ClientHeight() : Height(); }

int32_t TVidurErMView::ColumnCount() {
    if (gridWidth_ != -1) return gridWidth_;
    // Each column takes a border and a cell, and one more border closes the row: a width of 500
    // with borders of 10 and cells of 120 gives 490 / 130 = 3 columns. At least one is kept,
    // however narrow the view.
    return std::max((ClientAreaWidth() - horizBorder_) / std::max(horizBorder_ + thumbWidth_, 1), 1);
}

void TVidurErMView::EnsureLayout() const {
    if (layoutDirty_) const_cast<TVidurErMView*>(this)->ComputeLayout();
}

void TVidurErMView::ComputeLayout() {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    layoutDirty_ = false;
    const int32_t columns = ColumnCount();
    int32_t col = 0, row = 0;
    extentX_ = extentY_ = 0;
    int32_t maxX = 0, maxY = 0;
    for (auto& entry : entries_) {
        // Column 2 with cells of 120 and borders of 10 starts at 2 x 130, plus the leading border
        // added below, so at 270. With three columns the extent comes to 270 + 120 + 10 = 400.
        int32_t x = col * (thumbWidth_ + horizBorder_), y = row * (thumbHeight_ + vertBorder_);
        if (displayMode_ == mdGrid) {
            x += horizBorder_;
            y += vertBorder_;
        } else {
            // In single mode all entries lie on top of one another at the origin, so there is
            // nothing to scroll from one to the next.
            x = y = 0;
        }
        entry->X = x;
        entry->Y = y;
        entry->Row = displayMode_ == mdGrid ? row : 0;
        entry->Col = displayMode_ == mdGrid ? col : 0;
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        if (displayMode_ == mdGrid) {
            ++col;
            if (columns > 0 && col >= columns) {
                col = 0;
                ++row;
            }
        }
    }
    extentX_ = maxX + thumbWidth_ + horizBorder_;
    extentY_ = maxY + thumbHeight_ + vertBorder_;
}

int32_t TVidurErMView::EntryAt(int32_t x, int32_t y) {
    EnsureLayout();
    const int32_t columns = ColumnCount();
    // Integer division rounds towards zero, so a point just left of or above the layout would
    // otherwise land in column or row 0.
    if (x + viewX_ < 0 || y + viewY_ < 0) return -1;
    const int32_t row = (y + viewY_) / std::max(vertBorder_ + thumbHeight_, 1);
    const int32_t col = (x + viewX_) / std::max(horizBorder_ + thumbWidth_, 1);
    if (columns > 0 && col >= columns) return -1;
    const int64_t index = static_cast<int64_t>(col) + static_cast<int64_t>(row) * columns;
    if (displayMode_ == mdSingle) {
        // Every entry sits at the origin: the shown one answers.
        const int32_t shown = std::clamp(playShown_, 0, std::max(EntryCount() - 1, 0));
        if (EntryCount() == 0 || x + viewX_ >= thumbWidth_ || y + viewY_ > thumbHeight_) return -1;
        return playing_ ? shown : (selectedIndex_ >= 0 ? selectedIndex_ : 0);
    }
    if (index < 0 || index >= EntryCount()) return -1;
    const TIEImageInfo& e = *entries_[static_cast<size_t>(index)];
    const int32_t left = e.X - viewX_, top = e.Y - viewY_;
    // The division finds the stride, not the cell: with borders of 10 and cells of 120, x = 135
    // falls into column 1, whose cell only starts at 140. Such points between cells give -1.
    if (x >= left && x <= left + thumbWidth_ - 1 && y >= top && y <= top + thumbHeight_) return static_cast<int32_t>(index);
    return -1;
}

int32_t TVidurErMView::EntryVisibility(int32_t index) {
    TIEImageInfo* e = Entry(index);
    if (!e) return 0;
    EnsureLayout();
    const int32_t x1 = e->X - viewX_, y1 = e->Y - viewY_;
    const int32_t x2 = x1 + thumbWidth_ - 1, y2 = y1 + thumbHeight_ - 1;
    const int32_t cw = ClientAreaWidth() - 1, ch = ClientAreaHeight() - 1;
    auto inside = [&](int32_t x, int32_t y) { return x >= 0 && x <= cw && y >= 0 && y <= ch; };
    // Returns 2 when the first and last corners are both inside, so the whole cell shows, and 1
    // when at least one corner is.
    if (inside(x1, y1) && inside(x2, y2)) return 2;
    if (inside(x1, y1) || inside(x2, y1) || inside(x1, y2) || inside(x2, y2)) return 1;
    return 0;
}

void TVidurErMView::DropAllRenderedThumbnails() {
    std::lock_guard<std::recursive_mutex> lock(criticalSection_);
    for (auto& entry : entries_) DropCache(*entry);
}

void TVidurErMView::GetMaxViewXY(int32_t& maxX, int32_t& maxY) {
    EnsureLayout();
    // The furthest the origin may go before the layout's end leaves the far edge; 0 when
    // everything fits.
    maxX = std::max(extentX_ - ClientAreaWidth(), 0);
    maxY = std::max(extentY_ - ClientAreaHeight(), 0);
}

void TVidurErMView::UpdateView(bool dropRendered) {
    if (paintLock_ > 0 || inUpdate_ || IsDestroying()) return;
    if (!Parent() || !HandleAllocated()) {
        // Without a window the layout still follows, so hit tests and
        // moves work on a view that is not shown; it is made when next
        // asked for, once for any number of changes.
        if (dropRendered) DropAllRenderedThumbnails();
        layoutDirty_ = true;
        return;
    }
    // Setting the scroll bars can change the client size and so lead back here; the flag stops
    // that inner call. It is cleared before the events, so a listener's changes do get their
    // update.
    inUpdate_ = true;
    if (dropRendered) DropAllRenderedThumbnails();
    ComputeLayout();
    ApplyScrollBars();
    inUpdate_ = false;
    CallBitmapChangeEvents();
    Invalidate();
}

void TVidurErMView::ApplyScrollBars() {
    // Showing one bar takes room from the other direction and may call for the second bar. The
    // pass repeats until the client size holds still, and the limit of nine ends a layout that
    // keeps switching between two states.
    for (int pass = 0; pass < 9; ++pass) {
        const int32_t cw = ClientAreaWidth(), ch = ClientAreaHeight();
        int32_t maxX = 0, maxY = 0;
        GetMaxViewXY(maxX, maxY);
        const int32_t oldX = viewX_, oldY = viewY_;
        // Entries may have gone or the window may have grown, so the origin is pulled back into
        // the new range before the bars are set from it.
        viewX_ = std::clamp(viewX_, 0, maxX);
        viewY_ = std::clamp(viewY_, 0, maxY);
        if (oldX != viewX_ || oldY != viewY_) DoViewChange(0);
        auto bar = [&](int which, int32_t max, int32_t client, int32_t origin, double& scale) {
            try {
                if (max < 1) {
                    IEShowScrollBar(*this, which, false, flatScrollBars_);
                    return;
                }
                // Bars run from 0 to 65535 whatever the layout's size, as the tracking position is
                // read as 16 bits; scale is pixels per bar unit. A client of 400 with 600 to
                // scroll gives 999 / 65536, about 0.01524, so the page is 26240 and an origin of
                // 300 stands at 19680.
                scale = static_cast<double>(client + max - 1) / 65536.0;
                TIEScrollInfo info;
                info.SetRange = info.SetPage = info.SetPosition = true;
                info.Min = 0;
                info.Max = 65535;
                info.Page = Trunc32(client / scale);
                info.Position = Trunc32(origin / scale);
                IESetScrollInfo(*this, which, info, true, flatScrollBars_);
                IEShowScrollBar(*this, which, true, flatScrollBars_);
            } catch (const std::exception&) {
                // A bar that cannot be set leaves the view usable.
            }
        };
        if (scrollBars_ == ssBoth || scrollBars_ == ssHorizontal) bar(SB_HORZ, maxX, cw, viewX_, hScale_);
        if (scrollBars_ == ssBoth || scrollBars_ == ssVertical) bar(SB_VERT, maxY, ch, viewY_, vScale_);
        if (ClientAreaWidth() == cw && ClientAreaHeight() == ch) break;
    }
}

// ================================================================ scrolling

void TVidurErMView::SetViewX(int32_t x) { SetViewXY(x, viewY_); }
void TVidurErMView::SetViewY(int32_t y) { SetViewXY(viewX_, y); }

void TVidurErMView::SetViewXY(int32_t x, int32_t y) {
    int32_t maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    if (x == viewX_ && y == viewY_) return;
    viewX_ = x;
    viewY_ = y;
    Invalidate();
    if (HandleAllocated() && Parent()) {
        // The scale is set only once a bar has been needed; the test keeps an unset one from
        // dividing by zero.
        if (hScale_ > 0) IESetScrollPos(*this, SB_HORZ, Trunc32(viewX_ / hScale_), true, flatScrollBars_);
        if (vScale_ > 0) IESetScrollPos(*this, SB_VERT, Trunc32(viewY_ / vScale_), true, flatScrollBars_);
    }
}

void TVidurErMView::ScrollAction(bool horizontal, int code, int32_t position) {
    const TIEScrollBarParams& params = horizontal ? hScrollParams_ : vScrollParams_;
    const int32_t cell = horizontal ? thumbWidth_ + horizBorder_ : thumbHeight_ + vertBorder_;
    const int32_t client = horizontal ? ClientAreaWidth() : ClientAreaHeight();
    const double scale = horizontal ? hScale_ : vScale_;
    int32_t origin = horizontal ? viewX_ : viewY_;
    int32_t maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    // A step of -1 means the natural one: a cell with its border for a line, the client size for a
    // page.
    const int32_t line = params.LineStep == -1 ? cell : params.LineStep;
    const int32_t page = params.PageStep == -1 ? client : params.PageStep;
    switch (code) {
        case SB_LINEUP: origin -= line; break;
        case SB_LINEDOWN: origin += line; break;
        case SB_PAGEUP: origin -= page; break;
        case SB_PAGEDOWN: origin += page; break;
        case SB_TOP: origin = 0; break;
        case SB_BOTTOM: origin = horizontal ? maxX : maxY; break;
        case SB_THUMBTRACK:
            // Without tracking the view stays put during the drag and jumps when SB_THUMBPOSITION
            // comes at its end.
            if (!params.Tracking) return;
            origin = Trunc32((position & 0xFFFF) * scale);
            break;
        case SB_THUMBPOSITION: origin = Trunc32((position & 0xFFFF) * scale); break;
        default: return;
    }
    // The origin may lie outside the layout at this point, for example after a page up near the
    // top; SetViewXY clamps it.
    if (horizontal) SetViewX(origin);
    else SetViewY(origin);
    DoViewChange(0);
}

void TVidurErMView::MouseWheelScroll(int32_t delta) {
    const int32_t step = thumbHeight_ + vertBorder_;
    // Only the sign of delta counts: each call moves by one row of cells, up for a positive value.
    SetViewY(delta > 0 ? viewY_ - step : viewY_ + step);
    DoViewChange(0);
}

void TVidurErMView::DoViewChange(int32_t change) {
    if (UserAction() && OnViewChange) OnViewChange(*this, change);
}

// ================================================================ playing

bool TVidurErMView::PlayTimerArmed() const { return playTimer_ && playTimer_->Enabled(); }
uint32_t TVidurErMView::PlayTimerInterval() const { return playTimer_ ? playTimer_->Interval() : 0; }

void TVidurErMView::SetPlaying(bool on) {
    if (on == playing_) return;
    if (on) {
        savedDisplayMode_ = displayMode_;
        // The saved index serves to select the same entry again after playing; InsertEntry and
        // DeleteEntry therefore stop playing before they shift any index.
        savedSelected_ = selectedIndex_;
        DeselectNoUpdate();
        playing_ = true;
    } else {
        // The flag must be off first: while it is on, SetDisplayMode would only save the mode
        // again instead of applying it.
        playing_ = false;
        SetDisplayMode(savedDisplayMode_);
        if (savedSelected_ >= 0 && savedSelected_ < EntryCount()) SelectEntry(savedSelected_);
    }
    // Called in both cases: it shows the first frame when playing starts, and when playing ends it
    // just stops the timer.
    PlayFrame();
}

void TVidurErMView::PlayFrame() {
    // The OnPlayFrame handler or the immediate repaint may lead back here; such a nested call
    // would skip a frame.
    if (inPlayFrame_ || IsDestroying()) return;
    inPlayFrame_ = true;
    // The timer runs for one frame at a time and is armed again at the end with that frame's own
    // delay, so a slow frame cannot pile up further ticks.
    playTimer_->SetEnabled(false);
    if (playing_) {
        if (displayMode_ != mdSingle) {
            displayMode_ = mdSingle;
            Update();
        }
        if (playIndex_ > EntryCount() - 1) playIndex_ = std::max(EntryCount() - 1, 0);
        if (EntryCount() > 0) {
            // playIndex_ moves on to the next frame below, while the delay has to be that of the
            // frame now on show.
            const int32_t shown = playIndex_;
            playShown_ = shown;
            if (OnPlayFrame) OnPlayFrame(*this, shown);
            // The frame shows now, not at the loop's next pass.
            Invalidate();
            TWinControl::Update();
            if (playIndex_ >= EntryCount() - 1) {
                playIndex_ = 0;
                CallBitmapChangeEvents();
            } else {
                ++playIndex_;
            }
            // A delay of 0, common in animations that leave it unset, would make the timer fire
            // without pause; 10 ms is the least.
            playTimer_->SetInterval(static_cast<uint32_t>(std::max(GetEntryDelay(shown), 10)));
            playTimer_->SetEnabled(true);
        }
    }
    inPlayFrame_ = false;
}

// ================================================================ painting the window

void TVidurErMView::CreateWnd() {
    TIEView::CreateWnd();
    // Without a window, updates only marked the layout as due; now that the handle exists, the
    // layout is made and the scroll bars are set.
    UpdateView(false);
}

void TVidurErMView::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) {
        Invalidate();
        return;
    }
    const int32_t width = ClientAreaWidth(), height = ClientAreaHeight();
    if (paintLock_ > 0 || width <= 0 || height <= 0 || surface->Empty()) return;
    // The back buffer is kept between paints and made anew only when the client size changes.
    if (backBuffer_->GetWidth() != width || backBuffer_->GetHeight() != height)
        backBuffer_->Allocate(width, height, ie24RGB);
    try {
        PaintTo(*backBuffer_);
    } catch (const std::exception&) {
        // A failing paint leaves the window as it was.
        return;
    }
    // The surface may be smaller than the client area, for example in the middle of a resize, so
    // only the part they share is copied.
    const int32_t right = std::min(width, surface->Width()), bottom = std::min(height, surface->Height());
    for (int32_t y = 0; y < bottom; ++y) {
        // The two buffers never overlap, and __restrict tells the compiler so, which lets it
        // handle several pixels at once.
        const uint8_t* __restrict in = backBuffer_->GetScanline(y);
        uint8_t* __restrict out = surface->ScanLine(y);
        for (int32_t x = 0; x < right; ++x) {
            // One 32-bit store a pixel: blue, green, red, opaque.
            const uint32_t pixel = uint32_t{in[3 * x]} | uint32_t{in[3 * x + 1]} << 8 | uint32_t{in[3 * x + 2]} << 16 |
                                   0xFF000000u;
            std::memcpy(out + 4 * x, &pixel, 4);
        }
    }
}
