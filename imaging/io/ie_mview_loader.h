// Picture loading of the multi-image view: entries that name a file get
// their picture when their cell shows, up to ThreadPoolSize files at once in
// the background (each through an asynchronous TVidurErIO of its own,
// started by one loader thread, TIEStarter, which reads each queued file's
// header first without the view's lock), frames of multi-frame files
// and the entries the view asks for now synchronously.
//
// Threads: the view's window thread queues, cancels and loads
// synchronously; the starter thread starts and frees background loaders; a
// loader's worker decodes and reduces the picture, then hands it to the
// view under the view's critical section (TVidurErMView::DeliverPicture),
// which posts a message for the repaint. Neither thread touches a window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mview.h"
#include "platform/work_budget.h"

class TVidurErIO;
class TVidurErMIO;

class TIEThumbLoader : public TIEMViewLoader {
public:
    explicit TIEThumbLoader(TVidurErMView& view);
    // Cancels everything, ends the starter and waits for every worker.
    ~TIEThumbLoader() override;
    TIEThumbLoader(const TIEThumbLoader&) = delete;
    TIEThumbLoader& operator=(const TIEThumbLoader&) = delete;

    // True when the entry has a picture, is queued or loading, or was just
    // queued; false when the caller must load it now (LoadEntryNow): frames
    // of containers, identifier entries, a pool size of 0.
    bool QueueLoad(int32_t index) override;
    // True on success, false when a placeholder was stored.
    bool LoadEntryNow(int32_t index) override;
    // The entry is going: its queued or running load is dropped.
    void CancelEntryLoad(int32_t index) override;
    // Cancels everything; waits up to about a second for running loads.
    void StopLoading() override;
    // Frees the loaders of multi-frame files, and what their frames cost.
    void FreeContainerLoaders();
    void ClearContainers() override { FreeContainerLoaders(); }
    // The entry's picture whole, decoded again as a load of its own.
    bool LoadWhole(int32_t index, TIEBitmap& bitmap) override;
    // The budget the frames of a file share (nullptr before its first
    // frame loads): what the file's entries have cost together.
    const TWorkBudget* FileBudget(const std::string& fileName);
    // A frame no larger than this (a 4K screen of four bytes a pixel) still
    // loads once the frames of its file have spent their budget, with a
    // budget of its own, while no frame of the file was larger: a long
    // video or animation plays whole, and a file of many pictures each
    // larger than a screen stops where its bytes stop backing them.
    static constexpr int64_t kScreenFrameBytes = int64_t{3840} * 2160 * 4;

    // Background loads decoding now, entries queued, and loads ever started.
    int32_t RunningCount();
    int32_t QueuedCount();
    int32_t StartedCount();
    // The most background loads that ever ran at once.
    int32_t PeakRunning();

private:
    struct TLoad;
    class TIEStarter;
    void PurgeQueue();
    void PurgeLoaders(bool bySight);
    // Starts what the queue and the pool's budget allow; gives back the
    // entries refused by what their headers declare, for the caller to
    // finish with the lock let go (LoadFinished). The lock is let go while
    // a header is read.
    std::vector<std::unique_ptr<TLoad>> StartLoads(std::unique_lock<std::recursive_mutex>& lock);
    void LoadFinished(TLoad& load);
    void ResumeStarter();
    void TakeSettings();
    struct TContainer;
    TContainer& ContainerLoader(const std::string& fileName);
    // Whole: the picture as the file holds it, whatever the view stores.
    void PrepareReader(TVidurErIO& io, TColor background, bool whole = false);
    void CopyParams(int32_t index, const TVidurErIO& io);

    TVidurErMView& view_;
    // The view's critical section.
    std::recursive_mutex& lock_;
    struct TQueued {
        int32_t Index;
        uint64_t Key;
        std::string FileName;
        TColor Background;
        // Refused by the budget it shared with the loads beside it: it runs
        // again alone, with its own.
        bool Alone = false;
        // What the file's header declares the load will make: its picture's
        // storage and the work of filling it (-1: not read yet; 0: nothing
        // the header tells).
        int64_t Pictures = -1, Work = 0;
        // What a budget of the file's own bytes says of that, where it
        // refuses it (the reader would, the same words): the entry gets its
        // placeholder without a load. Its reader, holding the header's
        // parameters.
        std::string Refusal = {};
        std::unique_ptr<TVidurErIO> RefusedIO = nullptr;
    };
    // Reads the header of the entry's file, as the load's reader does before
    // its rows, for what the load will make, and judges it by a budget of
    // the file's own bytes. On the starter, without the lock: it touches
    // nothing of the view's.
    void Declare(TQueued& entry, bool storeThumbs);
    // The budget the background loads running together share: what they
    // hold at once is what one load of the largest file among them may
    // (made when a load starts and none of the others runs).
    std::shared_ptr<TWorkBudget> poolBudget_;
    std::vector<TQueued> queue_;
    std::vector<std::unique_ptr<TLoad>> loads_;
    // One loader per multi-frame file, and the one for plain files. The
    // frames of a file are loads of the same bytes: they share one budget,
    // the file's, which every frame loaded spends (bodies that several
    // entries name, and entries that each declare a picture near the most
    // the bytes back, stop once they have cost what the file backs). Frames
    // of a screen or less go on past it, each with a budget of its own
    // (kScreenFrameBytes).
    struct TContainer {
        std::unique_ptr<TVidurErIO> IO;
        int64_t Bytes = -1;
        std::unique_ptr<TWorkBudget> Budget;
        bool BudgetSpent = false;
        // The largest picture a frame of the file made or declared.
        int64_t LargestFrame = 0;
    };
    // Loads frame frameIndex of the container's file into bitmap (the
    // reading parameters already set); false on failure.
    bool LoadContainerFrame(TContainer& container, const std::string& fileName, int32_t frameIndex, int32_t index,
                            TIEBitmap& bitmap);
    void ReadFrame(TVidurErIO& io, const std::string& fileName, int32_t frameIndex, int32_t index);
    std::map<std::string, TContainer> containers_;
    std::unique_ptr<TVidurErIO> syncIO_;
    // The starter's reader of headers.
    std::unique_ptr<TVidurErIO> headerIO_;
    // The view's settings as the window thread last saw them.
    int32_t thumbWidth_ = 100, thumbHeight_ = 100, poolSize_ = 5;
    bool storeThumbs_ = false;
    TVidurErMIO* mio_ = nullptr;
    int32_t started_ = 0, peak_ = 0;
    bool destroying_ = false;
    std::unique_ptr<TIEStarter> starter_;
};

// Reduces a picture for storing as a thumbnail: fitted into width x height
// keeping the aspect ratio; nullptr when it already has that size. The
// result is 24-bit (a 1-bit picture averaged, others resampled fast
// linearly), with the alpha channel resampled alike.
std::unique_ptr<TIEBitmap> IEMViewReduce(TIEBitmap& picture, int32_t width, int32_t height);
