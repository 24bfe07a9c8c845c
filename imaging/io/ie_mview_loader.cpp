// Picture loading of the multi-image view.
#include "imaging/io/ie_mview_loader.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_resample.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_ico_write.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "platform/codepage.h"
#include "platform/work_budget.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_icons.h"

namespace {

constexpr int32_t kGIFType = 2;
constexpr int32_t kJPEGType = 3;
constexpr int32_t kJP2Type = 13;
constexpr int32_t kJ2KType = 14;
constexpr int32_t kCameraRawType = 20;

// Format ids of the registry that no picture format uses for frames: none,
// AVI and two ids given to no format.
bool FramesByContent(int32_t fileType) { return fileType != 0 && fileType != 15 && fileType != 22 && fileType != 23; }

std::string LowerExtension(const std::string& fileName) {
    return AnsiLowerCase(std::filesystem::path(fileName).extension().string());
}

bool IsMetafileName(const std::string& fileName) {
    const std::string extension = LowerExtension(fileName);
    return extension == ".emf" || extension == ".wmf";
}

int32_t FrameNumber(const std::string& text) {
    int64_t value = 0;
    if (text.empty() || text.size() > 9) return 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return static_cast<int32_t>(value);
}

// An entry's name: a file, or file + "::" + the frame's number.
struct TEntryName {
    std::string fileName;
    bool frame = false;
    int32_t frameIndex = 0;
};

TEntryName EntryName(const std::string& name) {
    const size_t separator = name.find("::");
    if (separator == std::string::npos) return {name, false, 0};
    return {name.substr(0, separator), true, FrameNumber(name.substr(separator + 2))};
}

int32_t SourceWidth(const TIOParamsVals& params) {
    return params.FileType == kJPEGType && params.JpegOriginalWidth > 0 ? params.JpegOriginalWidth : params.Width;
}
int32_t SourceHeight(const TIOParamsVals& params) {
    return params.FileType == kJPEGType && params.JpegOriginalHeight > 0 ? params.JpegOriginalHeight : params.Height;
}

}  // namespace

// ---------------------------------------------------------------- reduction

std::unique_ptr<TIEBitmap> IEMViewReduce(TIEBitmap& picture, int32_t width, int32_t height) {
    int32_t w = width, h = height;
    if (picture.GetWidth() > 0 && picture.GetHeight() > 0)
        IEFitSize(picture.GetWidth(), picture.GetHeight(), width, height, w, h);
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (w == picture.GetWidth() && h == picture.GetHeight()) return nullptr;
    auto reduced = std::make_unique<TIEBitmap>();
    reduced->Allocate(w, h, ie24RGB);
    if (picture.GetPixelFormat() == ie1g) {
        IEResample1Bit(picture, *reduced, rfFastLinear);
    } else {
        TIEBitmap source;
        source.AssignImage(picture);
        if (source.GetPixelFormat() != ie24RGB) source.ConvertToPixelFormat(ie24RGB);
        IEResample(source, *reduced, rfFastLinear, nullptr, nullptr);
    }
    if (picture.GetHasAlphaChannel()) {
        TIEBitmap* alpha = picture.GetAlphaChannel();
        auto reducedAlpha = std::make_unique<TIEBitmap>();
        reducedAlpha->Allocate(w, h, ie8g);
        IEResampleGray8(*alpha, *reducedAlpha, rfFastLinear);
        reducedAlpha->SetFullOpacity(alpha->FullOpacity());
        reduced->SetAlphaChannel(std::move(reducedAlpha));
    }
    return reduced;
}

// ---------------------------------------------------------------- loads and the starter

struct TIEThumbLoader::TLoad {
    // The entry index while it runs; -1 finished, -2 cancelled.
    int32_t Tag = 0;
    uint64_t Key = 0;
    std::string FileName;
    TColor Background = 0;
    // Beside other loads, the budget of its own file within the one they
    // share (Pool); alone, none (the load makes its own). Declared before
    // the loader so that it outlives the worker, which is current on it
    // until it has ended, freeing what the load made.
    std::shared_ptr<TWorkBudget> Pool;
    std::shared_ptr<TWorkBudget> Budget;
    // Declared before the loader, which works on it, so it outlives it.
    std::unique_ptr<TIEBitmap> Bitmap;
    std::unique_ptr<TVidurErIO> IO;
    bool Done = false;  // the worker has finished with it
    bool Alone = false;
    // What its file's header declared (TQueued).
    int64_t Pictures = 0, Work = 0;
    // Another load shared its budget while it ran.
    bool Crowded = false;
    // Its budget refused it.
    bool Refused = false;
    // Refused by what its header declares, before it started: why.
    std::string Refusal;
};

class TIEThumbLoader::TIEStarter {
public:
    explicit TIEStarter(TIEThumbLoader& owner) : owner_(owner), thread_([this] { Execute(); }) {}
    ~TIEStarter() {
        {
            std::lock_guard guard(owner_.lock_);
            terminated_ = true;
        }
        wake_.notify_all();
        const TJoiningThreads joining;
        if (thread_.joinable()) thread_.join();
    }
    // Under the owner's lock.
    void Resume() {
        resumed_ = true;
        wake_.notify_all();
    }

private:
    void Execute() {
        std::unique_lock lock(owner_.lock_);
        while (!terminated_) {
            // What shows is the window thread's to judge (QueueLoad purges
            // by sight); here only the loads that have ended are taken.
            owner_.PurgeLoaders(false);
            // Finished loaders leave the list, to be freed outside the lock.
            std::vector<std::unique_ptr<TLoad>> ended;
            auto& loads = owner_.loads_;
            auto split = std::stable_partition(loads.begin(), loads.end(),
                                               [](const std::unique_ptr<TLoad>& l) { return !l->Done; });
            std::move(split, loads.end(), std::back_inserter(ended));
            loads.erase(split, loads.end());
            std::vector<std::unique_ptr<TLoad>> declined = owner_.StartLoads(lock);
            const bool idle = owner_.queue_.empty() && owner_.loads_.empty();
            const bool refused =
                std::any_of(ended.begin(), ended.end(), [](const std::unique_ptr<TLoad>& l) { return l->Refused; });
            lock.unlock();
            // Entries refused by their headers get their placeholders with
            // the lock let go, as a worker's loads do.
            for (auto& load : declined) owner_.LoadFinished(*load);
            declined.clear();
            ended.clear();  // joins the finished workers
            // What the refused loads took and freed goes back to the system
            // rather than stay resident in the C heap's arenas.
            if (refused) malloc_trim(0);
            lock.lock();
            if (terminated_) break;
            if (idle && !resumed_) wake_.wait(lock, [this] { return terminated_ || resumed_; });
            else wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return terminated_; });
            resumed_ = false;
        }
    }

    TIEThumbLoader& owner_;
    std::condition_variable_any wake_;
    bool terminated_ = false;
    bool resumed_ = false;
    std::thread thread_;
};

TIEThumbLoader::TIEThumbLoader(TVidurErMView& view) : view_(view), lock_(view.CriticalSection()) {
    IEInitIOUnit();
    syncIO_ = std::make_unique<TVidurErIO>();
    auto starter = std::make_unique<TIEStarter>(*this);
    std::lock_guard guard(lock_);
    starter_ = std::move(starter);
}

TIEThumbLoader::~TIEThumbLoader() {
    {
        std::lock_guard guard(lock_);
        destroying_ = true;
    }
    StopLoading();
    // Workers still finishing resume the starter under the lock only.
    std::unique_ptr<TIEStarter> starter;
    {
        std::lock_guard guard(lock_);
        starter = std::move(starter_);
    }
    starter.reset();
    // Each loader waits for its worker; the cancelled ones stop at their
    // codec's next progress report.
    std::vector<std::unique_ptr<TLoad>> loads;
    {
        std::lock_guard guard(lock_);
        loads.swap(loads_);
    }
    loads.clear();
}

void TIEThumbLoader::ResumeStarter() {
    if (starter_) starter_->Resume();
}

int32_t TIEThumbLoader::RunningCount() {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(
        std::count_if(loads_.begin(), loads_.end(), [](const std::unique_ptr<TLoad>& l) { return !l->Done; }));
}

int32_t TIEThumbLoader::QueuedCount() {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(queue_.size());
}

int32_t TIEThumbLoader::StartedCount() {
    std::lock_guard guard(lock_);
    return started_;
}

int32_t TIEThumbLoader::PeakRunning() {
    std::lock_guard guard(lock_);
    return peak_;
}

// Window thread, under the lock.
void TIEThumbLoader::TakeSettings() {
    thumbWidth_ = view_.ThumbWidth();
    thumbHeight_ = view_.ThumbHeight();
    storeThumbs_ = view_.StoreType == ietThumb;
    poolSize_ = view_.ThreadPoolSize;
    if (!mio_) mio_ = dynamic_cast<TVidurErMIO*>(view_.GetMIO());
}

void TIEThumbLoader::PrepareReader(TVidurErIO& io, TColor background, bool whole) {
    TIOParamsVals& params = io.ImageParams;
    if (storeThumbs_ && !whole) {
        params.JpegScale = 0;
        params.J2000Reduce = -1;
        params.JpegDCTMethod = 1;
        params.Width = thumbWidth_;
        params.Height = thumbHeight_;
        const bool small = thumbWidth_ <= 200 && thumbHeight_ <= 200;
        params.SetGetEXIFThumbnail(small);
        params.SetRAWGetEXIFThumbnail(small);
    } else {
        params.JpegScale = 1;
        params.J2000Reduce = 0;
    }
    params.SetEnableAdjustOrientation(false);
    io.SetBackground(background);
}

// Under the lock.
void TIEThumbLoader::CopyParams(int32_t index, const TVidurErIO& io) {
    if (!mio_) return;
    if (TIOParamsVals* params = mio_->ImageParams(index)) params->Assign(io.ImageParams);
}

// Under the lock: queued entries whose cells no longer show are dropped.
void TIEThumbLoader::PurgeQueue() {
    std::erase_if(queue_, [this](const TQueued& q) {
        const int32_t index = view_.IndexOfEntryKey(q.Key);
        return index < 0 || !view_.EntryNeeded(index);
    });
}

// Under the lock: loads whose worker ended without its finish are marked
// finished; with bySight (the window thread), running loads of entries gone
// or out of sight are cancelled, their codecs stopping at the next progress
// report.
void TIEThumbLoader::PurgeLoaders(bool bySight) {
    for (auto& load : loads_) {
        if (!load->Done && load->IO && load->IO->AsyncWorkerCount() == 0) {
            // A worker that ended without its finish notification.
            load->Done = true;
            load->Tag = -1;
            continue;
        }
        if (load->Tag < 0 || !bySight) continue;
        const int32_t index = view_.IndexOfEntryKey(load->Key);
        if (index < 0 || !view_.EntryNeeded(index)) {
            load->Tag = -2;
            load->IO->RequestAbort();
        }
    }
}

// Under the lock (the starter), held once.
std::vector<std::unique_ptr<TIEThumbLoader::TLoad>> TIEThumbLoader::StartLoads(
    std::unique_lock<std::recursive_mutex>& lock) {
    std::vector<std::unique_ptr<TLoad>> declined;
    auto running = [this] {
        return static_cast<int32_t>(
            std::count_if(loads_.begin(), loads_.end(), [](const std::unique_ptr<TLoad>& l) { return !l->Done; }));
    };
    auto runningShared = [this] {
        return std::any_of(loads_.begin(), loads_.end(),
                           [](const std::unique_ptr<TLoad>& l) { return !l->Done && l->Pool; });
    };
    auto runningAlone = [this] {
        return std::any_of(loads_.begin(), loads_.end(),
                           [](const std::unique_ptr<TLoad>& l) { return !l->Done && l->Alone; });
    };
    while (!queue_.empty() && running() < poolSize_ && !destroying_ && !view_.IsDestroying()) {
        if (!queue_.front().Alone && queue_.front().Pictures < 0) {
            // The header is read with the lock let go: a slow one (a large
            // TIFF's directories, a file on a slow disk) would hold up the
            // window thread meanwhile. The window may change the queue
            // then: what was read goes to the entry if it is still queued.
            const TQueued& front = queue_.front();
            TQueued entry{front.Index, front.Key, front.FileName, front.Background};
            const bool storeThumbs = storeThumbs_;
            lock.unlock();
            try {
                Declare(entry, storeThumbs);
            } catch (...) {
                // A header not read declares nothing: the load finds out
                // what is wrong.
                entry.Pictures = entry.Work = 0;
                entry.Refusal.clear();
                entry.RefusedIO.reset();
            }
            lock.lock();
            const auto still = std::find_if(queue_.begin(), queue_.end(), [&entry](const TQueued& q) {
                return q.Key == entry.Key && q.FileName == entry.FileName && !q.Alone && q.Pictures < 0;
            });
            if (still != queue_.end()) {
                still->Pictures = entry.Pictures;
                still->Work = entry.Work;
                still->Refusal = std::move(entry.Refusal);
                still->RefusedIO = std::move(entry.RefusedIO);
            }
            continue;
        }
        // One its own budget refuses goes with its placeholder, unstarted.
        if (!queue_.front().Refusal.empty()) {
            TQueued next = std::move(queue_.front());
            queue_.erase(queue_.begin());
            const int32_t index = view_.IndexOfEntryKey(next.Key);
            if (index < 0) continue;
            auto load = std::make_unique<TLoad>();
            load->Tag = index;
            load->Key = next.Key;
            load->FileName = std::move(next.FileName);
            load->Background = next.Background;
            load->Bitmap = std::make_unique<TIEBitmap>();
            load->IO = std::move(next.RefusedIO);
            load->Refusal = std::move(next.Refusal);
            declined.push_back(std::move(load));
            continue;
        }
        // A load refused beside others runs when they have ended, and
        // nothing starts beside it.
        if (runningAlone() || (queue_.front().Alone && running() > 0)) break;
        // Nor does one beside loads whose shared budget is spent.
        if (!queue_.front().Alone && poolBudget_ && poolBudget_->Left() <= 0 && runningShared()) break;
        // Nor one whose header declares more than the loads running leave
        // of what they share, counting what they declared and have not yet
        // made: started now it would be refused beside them and run again
        // alone. It starts once they have ended, on a shared budget of its
        // own file's bytes, and alone when even that cannot hold another
        // beside it.
        if (!queue_.front().Alone && runningShared()) {
            const TQueued& front = queue_.front();
            int64_t pictures = front.Pictures, work = front.Work;
            for (auto& other : loads_) {
                if (other->Done || other->Pool != poolBudget_) continue;
                // A picture judged has taken its grant and been charged.
                const bool judged = other->Budget->PictureGrantLeft() < TWorkBudget::kPictureFloor;
                const int64_t unmade = judged ? 0 : other->Pictures;
                pictures += unmade;
                work += std::max<int64_t>(other->Pictures + other->Work - other->Budget->Spent() - unmade, 0);
            }
            if (!poolBudget_->AffordsDeclared(pictures, work)) break;
        }
        TQueued next = std::move(queue_.front());
        queue_.erase(queue_.begin());
        const int32_t index = view_.IndexOfEntryKey(next.Key);
        if (index < 0) continue;
        auto load = std::make_unique<TLoad>();
        TLoad& l = *load;
        l.Tag = index;
        l.Key = next.Key;
        l.FileName = std::move(next.FileName);
        l.Background = next.Background;
        l.Bitmap = std::make_unique<TIEBitmap>();
        l.IO = std::make_unique<TVidurErIO>();
        l.Alone = next.Alone;
        if (!l.Alone) {
            l.Pictures = next.Pictures;
            l.Work = next.Work;
            std::error_code error;
            const auto size = std::filesystem::file_size(l.FileName, error);
            const int64_t bytes = error ? -1 : static_cast<int64_t>(size);
            if (!poolBudget_ || !runningShared())
                poolBudget_ = std::make_shared<TWorkBudget>(l.FileName, bytes, l.IO->LoadPurpose);
            for (auto& other : loads_)
                if (!other->Done && other->Pool == poolBudget_) other->Crowded = l.Crowded = true;
            l.Pool = poolBudget_;
            l.Budget = std::make_shared<TWorkBudget>(l.FileName, bytes, l.IO->LoadPurpose, poolBudget_);
        }
        loads_.push_back(std::move(load));
        ++started_;
        peak_ = std::max(peak_, running());
        TVidurErIO& io = *l.IO;
        io.SetAttachedIEBitmap(l.Bitmap.get());
        PrepareReader(io, l.Background);
        io.OnFinishWork = [this, &l](TVidurErIO&) { LoadFinished(l); };
        io.RunAsync = true;
        // The worker spends the budget current here.
        std::optional<TWorkBudgetScope> shared;
        if (l.Budget) shared.emplace(*l.Budget);
        try {
            if (IsMetafileName(l.FileName)) io.ImportMetafileFromFile(l.FileName, thumbWidth_, -1, false);
            else io.LoadFromFileByContent(l.FileName);
        } catch (...) {
            // Raised before a worker took the call: the placeholder goes in
            // (a synchronous failure has already sent its finish).
            if (!l.Done) {
                io.AbortFlag = true;
                LoadFinished(l);
            }
        }
    }
    return declined;
}

// The starter, without the lock.
void TIEThumbLoader::Declare(TQueued& entry, bool storeThumbs) {
    entry.Pictures = entry.Work = 0;
    if (IsMetafileName(entry.FileName)) return;
    if (!headerIO_) headerIO_ = std::make_unique<TVidurErIO>();
    TVidurErIO& io = *headerIO_;
    io.ParamsFromFile(entry.FileName);
    const TIOParamsVals& params = io.ImageParams;
    if (io.AbortFlag || params.Width <= 0 || params.Height <= 0) return;
    // Thumbnails of these are read reduced, or from the thumbnail a file
    // carries: the header does not tell what they make.
    if (storeThumbs && (params.FileType == kJPEGType || params.FileType == kJP2Type || params.FileType == kJ2KType ||
                         params.FileType == kCameraRawType))
        return;
    // Its storage, and one pass of rows to fill it.
    entry.Pictures = entry.Work = IEDeclaredPictureBytes(params);
    // Judged as the load judges it once its reader has read the header, by
    // the budget the load would have alone: what it refuses would be
    // refused alone too, before a row was decoded. (The header's reader
    // reads for the same purpose as the loads.)
    std::error_code error;
    const auto size = std::filesystem::file_size(entry.FileName, error);
    TWorkBudget own(entry.FileName, error ? -1 : static_cast<int64_t>(size), io.LoadPurpose);
    try {
        IEJudgeDeclaredPicture(own, params);
        return;
    } catch (const EWorkBudget& refusal) {
        entry.Refusal = refusal.what();
    }
    entry.RefusedIO = std::make_unique<TVidurErIO>();
    entry.RefusedIO->ImageParams.Assign(params);
}

// On the loader's worker (or on the starter when the call ran there): the
// picture is reduced outside the lock, then handed to the view.
void TIEThumbLoader::LoadFinished(TLoad& load) {
    bool cancelled;
    int32_t thumbWidth, thumbHeight;
    bool storeThumbs;
    {
        std::lock_guard guard(lock_);
        cancelled = destroying_ || view_.IsDestroying() || load.Tag < 0;
        thumbWidth = thumbWidth_;
        thumbHeight = thumbHeight_;
        storeThumbs = storeThumbs_;
    }
    bool failed = !load.Refusal.empty() || load.IO->AbortFlag || load.Bitmap->IsEmpty();
    const std::string failure = !load.Refusal.empty() ? load.Refusal : load.IO->LoadFailure();
    load.Refused = failed && IsWorkBudgetRefusal(failure);
    if (failed && !cancelled && load.Crowded && load.Refused && load.Budget && !load.Budget->RefusedItself()) {
        // Refused by what the loads beside it spent: it goes again, alone.
        // (Refused by its own file's budget, it would be refused alone too.)
        // So do the loads still running on the budget it refused, which
        // refuses them too at their next block: they stop now rather than
        // spend their work first.
        std::lock_guard guard(lock_);
        const int32_t index = view_.IndexOfEntryKey(load.Key);
        if (index >= 0 && !destroying_ && !view_.IsDestroying() && load.Tag >= 0) {
            auto at = queue_.insert(queue_.begin(), TQueued{index, load.Key, load.FileName, load.Background, true});
            for (auto& other : loads_) {
                if (other.get() == &load || other->Done || other->Tag < 0 || other->Pool != load.Pool) continue;
                const int32_t otherIndex = view_.IndexOfEntryKey(other->Key);
                if (otherIndex < 0) continue;
                at = queue_.insert(at + 1, TQueued{otherIndex, other->Key, other->FileName, other->Background, true});
                other->Tag = -2;
                other->IO->RequestAbort();
            }
            load.Tag = -1;
            load.Done = true;
            ResumeStarter();
            return;
        }
    }
    std::unique_ptr<TIEBitmap> reduced;
    if (!cancelled && !failed && storeThumbs) {
        try {
            reduced = IEMViewReduce(*load.Bitmap, thumbWidth, thumbHeight);
        } catch (...) {
            failed = true;
        }
    }
    if (failed && !cancelled) {
        // The view draws a file it cannot read as its type's icon, under
        // the lock, which the window thread may be waiting for: the icon is
        // asked for here first, so that the view finds it kept.
        const TWorkBudgetPause kept;
        TIEBitmap icon;
        IEFileIconToBitmap(load.FileName, icon, std::min(thumbWidth, thumbHeight));
    }
    // What the view keeps of the picture is the view's, not the load's.
    const TWorkBudgetPause viewsOwn;
    std::lock_guard guard(lock_);
    cancelled = cancelled || destroying_ || view_.IsDestroying() || load.Tag < 0;
    const int32_t index = cancelled ? -1 : view_.IndexOfEntryKey(load.Key);
    if (index >= 0) {
        TIEBitmap* picture = reduced ? reduced.get() : load.Bitmap.get();
        if (failed) {
            picture = load.Bitmap.get();
            view_.DrawWrongImage(*picture, index);
        }
        CopyParams(index, *load.IO);
        view_.DeliverPicture(load.Key, *picture, load.IO->Background(), SourceWidth(load.IO->ImageParams),
                             SourceHeight(load.IO->ImageParams), failed, failed ? failure : std::string());
    }
    if (load.Tag >= 0) load.Tag = -1;
    load.Done = true;
    ResumeStarter();
}

bool TIEThumbLoader::QueueLoad(int32_t index) {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= view_.EntryCount()) return true;
    const std::string fileName = view_.GetEntryFileName(index);
    if (fileName.find("::") != std::string::npos) return false;
    TakeSettings();
    if (view_.EntryHasPicture(index)) return true;
    if (poolSize_ <= 0) return false;
    PurgeQueue();
    const uint64_t key = view_.EntryKey(index);
    if (std::any_of(queue_.begin(), queue_.end(), [key](const TQueued& q) { return q.Key == key; }))
        return true;
    if (std::any_of(loads_.begin(), loads_.end(),
                    [key](const std::unique_ptr<TLoad>& l) { return l->Tag >= 0 && l->Key == key; }))
        return true;
    PurgeLoaders(true);
    if (view_.GetEntryID(index) >= 0 && (view_.OnImageIDRequest || view_.OnImageIDRequestEx)) return false;
    if (fileName.empty()) return false;
    queue_.push_back(TQueued{index, key, fileName, view_.GetEntryBackground(index)});
    ResumeStarter();
    return true;
}

TIEThumbLoader::TContainer& TIEThumbLoader::ContainerLoader(const std::string& fileName) {
    TContainer& container = containers_[fileName];
    if (!container.IO) {
        container.IO = std::make_unique<TVidurErIO>();
        container.IO->ImageParams.FileName = Utf8ToWide(fileName);
        std::error_code error;
        const auto size = std::filesystem::file_size(fileName, error);
        container.Bytes = error ? -1 : static_cast<int64_t>(size);
    }
    return container;
}

void TIEThumbLoader::FreeContainerLoaders() {
    std::lock_guard guard(lock_);
    containers_.clear();
}

bool TIEThumbLoader::LoadEntryNow(int32_t index) {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= view_.EntryCount()) return true;
    TakeSettings();
    const TEntryName entry = EntryName(view_.GetEntryFileName(index));
    if (entry.fileName.empty()) return true;
    const std::string& fileName = entry.fileName;
    TContainer* container = entry.frame ? &ContainerLoader(fileName) : nullptr;
    TVidurErIO& io = container ? *container->IO : *syncIO_;
    auto bitmap = std::make_unique<TIEBitmap>();
    io.SetAttachedIEBitmap(bitmap.get());
    PrepareReader(io, view_.GetEntryBackground(index));
    io.OnProgress = view_.OnIOProgress;
    io.AutoAdjustDPI = mio_ && mio_->AutoAdjustDPI;
    if (container) {
        LoadContainerFrame(*container, fileName, entry.frameIndex, index, *bitmap);
    } else {
        try {
            io.AbortFlag = false;
            if (IsMetafileName(fileName)) io.ImportMetafileFromFile(fileName, thumbWidth_, -1, false);
            else io.LoadFromFileByContent(fileName);
        } catch (...) {
            io.AbortFlag = true;
        }
    }
    const bool failed = io.AbortFlag || bitmap->IsEmpty();
    if (failed) view_.DrawWrongImage(*bitmap, index);
    CopyParams(index, io);
    view_.DeliverPicture(view_.EntryKey(index), *bitmap, io.Background(), SourceWidth(io.ImageParams),
                         SourceHeight(io.ImageParams), failed, failed ? io.LoadFailure() : std::string());
    io.SetAttachedIEBitmap(nullptr);
    io.OnProgress = nullptr;
    return !failed;
}

void TIEThumbLoader::ReadFrame(TVidurErIO& io, const std::string& fileName, int32_t frameIndex, int32_t index) {
    const TIEFileFormatInfo* info = IEFileFormatFindByExt(LowerExtension(fileName));
    if (info && FramesByContent(info->FileType)) {
        io.ImageParams.SetImageIndex(frameIndex);
        io.LoadFromFileByContent(fileName);
        view_.SetEntryDelay(index, info->FileType == kGIFType ? io.ImageParams.GifDelayTime * 10 : 0);
    } else {
        // Video: the media file stays open for the other frames.
        if (!io.IsVideoFileOpen()) io.OpenVideoFile(fileName);
        if (io.IsVideoFileOpen()) {
            io.AbortFlag = false;
            io.LoadFromVideoFile(frameIndex);
        } else {
            io.AbortFlag = true;
        }
        view_.SetEntryDelay(index, io.ImageParams.MediaFileRate * 10);
    }
}

bool TIEThumbLoader::LoadContainerFrame(TContainer& container, const std::string& fileName, int32_t frameIndex,
                                        int32_t index, TIEBitmap& bitmap) {
    TVidurErIO& io = *container.IO;
    if (!container.Budget) container.Budget = std::make_unique<TWorkBudget>(fileName, container.Bytes, io.LoadPurpose);
    bool refused = false;
    // A frame read whose keeping in the view was refused is kept for the
    // next attempt, not read again (which would decode the film again from
    // its key frame).
    bool read = false;
    auto attempt = [&](TWorkBudget& budget) {
        const TWorkBudgetScope scope(budget);
        io.AbortFlag = false;
        refused = false;
        try {
            if (!read) {
                ReadFrame(io, fileName, frameIndex, index);
                read = !io.AbortFlag && !bitmap.IsEmpty();
            }
            // The view keeps what a frame shows beside what the file made
            // it from: the frame pays for both.
            if (!io.AbortFlag && !bitmap.IsEmpty()) {
                const int64_t kept = storeThumbs_ ? int64_t{thumbWidth_} * thumbHeight_ * 4
                                                  : int64_t{bitmap.GetRowLen()} * bitmap.GetHeight();
                ChargeWork(kept);
            }
        } catch (const EWorkBudget&) {
            io.AbortFlag = true;
            refused = true;
        } catch (...) {
            io.AbortFlag = true;
        }
        refused = refused || (io.AbortFlag && IsWorkBudgetRefusal(io.LastError()));
        // What the frame made, or declared where it was refused.
        int64_t made = bitmap.IsEmpty() ? 0 : int64_t{bitmap.GetRowLen()} * bitmap.GetHeight();
        if (made == 0 && io.ImageParams.Width > 0 && io.ImageParams.Height > 0)
            made = int64_t{io.ImageParams.Width} * io.ImageParams.Height * 4;
        container.LargestFrame = std::max(container.LargestFrame, made);
        return !io.AbortFlag && !bitmap.IsEmpty();
    };
    // A view working inside a load (a harness measuring what the file
    // costs) spends that load's budget: the file is that load's bytes.
    if (TWorkBudget* outer = CurrentWorkBudget()) return attempt(*outer);
    if (!container.BudgetSpent) {
        if (attempt(*container.Budget)) return true;
        if (!refused) return false;
        // Refused once, the file's budget refuses every frame after.
        container.BudgetSpent = true;
    }
    if (container.LargestFrame > kScreenFrameBytes) {
        io.AbortFlag = true;
        return false;
    }
    TWorkBudget own(fileName, container.Bytes, io.LoadPurpose);
    return attempt(own);
}

const TWorkBudget* TIEThumbLoader::FileBudget(const std::string& fileName) {
    std::lock_guard guard(lock_);
    const auto found = containers_.find(fileName);
    return found == containers_.end() ? nullptr : found->second.Budget.get();
}

bool TIEThumbLoader::LoadWhole(int32_t index, TIEBitmap& bitmap) {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= view_.EntryCount()) return false;
    TakeSettings();
    const TEntryName entry = EntryName(view_.GetEntryFileName(index));
    if (entry.fileName.empty()) return false;
    const std::string& fileName = entry.fileName;
    TVidurErIO plain;
    TContainer* container = entry.frame ? &ContainerLoader(fileName) : nullptr;
    TVidurErIO& io = container ? *container->IO : plain;
    io.SetAttachedIEBitmap(&bitmap);
    PrepareReader(io, view_.GetEntryBackground(index), true);
    io.AutoAdjustDPI = mio_ && mio_->AutoAdjustDPI;
    io.AbortFlag = false;
    try {
        // Asked for whole, the picture is a load of its own, as the file
        // opened for it would be.
        TWorkBudget own(fileName, container ? container->Bytes : -1, io.LoadPurpose);
        std::optional<TWorkBudgetScope> scope;
        if (container && !CurrentWorkBudget()) scope.emplace(own);
        if (entry.frame) ReadFrame(io, fileName, entry.frameIndex, index);
        else if (IsMetafileName(fileName)) io.ImportMetafileFromFile(fileName, view_.ThumbWidth(), -1, false);
        else io.LoadFromFileByContent(fileName);
    } catch (...) {
        io.AbortFlag = true;
    }
    io.SetAttachedIEBitmap(nullptr);
    return !io.AbortFlag && !bitmap.IsEmpty();
}

void TIEThumbLoader::CancelEntryLoad(int32_t index) {
    std::lock_guard guard(lock_);
    const uint64_t key = view_.EntryKey(index);
    std::erase_if(queue_, [key](const TQueued& q) { return q.Key == key; });
    for (auto& load : loads_)
        if (load->Tag >= 0 && load->Key == key) {
            load->Tag = -2;
            load->IO->RequestAbort();
        }
}

void TIEThumbLoader::StopLoading() {
    {
        std::lock_guard guard(lock_);
        queue_.clear();
        for (auto& load : loads_)
            if (load->Tag >= 0) {
                load->Tag = -2;
                if (load->IO) load->IO->RequestAbort();
            }
        ResumeStarter();
    }
    for (int i = 0; i < 10 && RunningCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
