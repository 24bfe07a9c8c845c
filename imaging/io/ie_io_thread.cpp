// The workers of the input/output component and the component's side of
// its asynchronous mode.
#include "imaging/io/ie_io_thread.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "imaging/core/ie_view.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_icons.h"

// ---------------------------------------------------------------- TIEIOThread

TIEIOThread::TIEIOThread(TVidurErIO& owner, TIEIOCallShape shape)
    : shape_(shape), budget_(CurrentWorkBudget()), owner_(owner) {
    // The view's window is taken here, on the caller's (the view's) thread.
    TIEView* view = owner.AttachedVidurEr();
    if (view && view->Parent()) {
        notifyWindow_ = view->Handle();
        // The window thread keeps its hands off the bitmap until the worker
        // ends.
        busyView_ = view;
    }
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TFileNameMethod method, const std::string& fileName,
                         TIEIOCallShape shape)
    : TIEIOThread(owner, shape == csURL ? csURL : csFileName) {
    method_.fileName = method;
    if (shape_ == csURL) url_ = fileName;
    else fileName_ = fileName;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TStreamMethod method, TStream& stream) : TIEIOThread(owner, csStream) {
    method_.stream = method;
    stream_ = &stream;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TFileNameResultMethod method, const std::string& fileName)
    : TIEIOThread(owner, csFileNameResult) {
    method_.fileNameResult = method;
    fileName_ = fileName;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TStreamResultMethod method, TStream& stream)
    : TIEIOThread(owner, csStreamResult) {
    method_.streamResult = method;
    stream_ = &stream;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TFileNameIntMethod method, const std::string& fileName, int32_t fileType)
    : TIEIOThread(owner, csFileNameInt) {
    method_.fileNameInt = method;
    fileName_ = fileName;
    fileType_ = fileType;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TStreamIntMethod method, TStream& stream, int32_t fileType)
    : TIEIOThread(owner, csStreamInt) {
    method_.streamInt = method;
    stream_ = &stream;
    fileType_ = fileType;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TIntMethod method, int32_t frame) : TIEIOThread(owner, csInt) {
    method_.integer = method;
    frame_ = frame;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TFileNameSizeFlagMethod method, const std::string& fileName, int32_t width,
                         int32_t height, bool flag)
    : TIEIOThread(owner, csFileNameSizeFlag) {
    method_.fileNameSizeFlag = method;
    fileName_ = fileName;
    width_ = width;
    height_ = height;
    flag_ = flag;
    Start();
}

TIEIOThread::TIEIOThread(TVidurErIO& owner, TResultMethod method) : TIEIOThread(owner, csResult) {
    method_.result = method;
    Start();
}

TIEIOThread::~TIEIOThread() {
    if (!thread_.joinable()) return;
    const TJoiningThreads joining;
    thread_.join();
}

void TIEIOThread::Start() {
    {
        std::lock_guard guard(owner_.asyncWorkersLock_);
        owner_.asyncWorkers_.push_back(this);
    }
    if (busyView_) busyView_->BeginAsyncWork();
    try {
        thread_ = std::thread([this] { Execute(); });
    } catch (...) {
        if (busyView_) busyView_->EndAsyncWork();
        std::lock_guard guard(owner_.asyncWorkersLock_);
        auto& list = owner_.asyncWorkers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        throw;
    }
}

void TIEIOThread::Call() {
    TVidurErIO& o = owner_;
    switch (shape_) {
        case csFileName: (o.*method_.fileName)(fileName_); break;
        case csURL: (o.*method_.fileName)(url_); break;
        case csStream: (o.*method_.stream)(*stream_); break;
        case csFileNameResult: (void)(o.*method_.fileNameResult)(fileName_); break;
        case csStreamResult: (void)(o.*method_.streamResult)(*stream_); break;
        case csFileNameInt: (o.*method_.fileNameInt)(fileName_, fileType_); break;
        case csStreamInt: (o.*method_.streamInt)(*stream_, fileType_); break;
        case csInt: (o.*method_.integer)(frame_); break;
        case csFileNameSizeFlag: (o.*method_.fileNameSizeFlag)(fileName_, width_, height_, flag_); break;
        case csResult: (void)(o.*method_.result)(); break;
    }
}

void TIEIOThread::Execute() {
    {
        std::lock_guard guard(owner_.asyncWorkersLock_);
        threadID_ = std::this_thread::get_id();
    }
    // Nothing leaves a worker: a failure is told by the flag alone.
    try {
        // Work handed to this thread goes on spending the budget it was
        // handed from.
        std::optional<TWorkBudgetScope> budget;
        if (budget_) budget.emplace(*budget_);
        Call();
    } catch (...) {
        owner_.AbortFlag = true;
    }
    if (busyView_) {
        // The view outlives its workers: it waits for them before it goes.
        busyView_->EndAsyncWork();
        Application().PostMessage(notifyWindow_, IEM_ASYNCDONE, 0, 0);
    }
    for (; finishPosts_ > 0; --finishPosts_) Application().PostMessage(notifyWindow_, IEM_FINISHWORK, 0, 0);
    std::lock_guard guard(owner_.asyncWorkersLock_);
    auto& list = owner_.asyncWorkers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) owner_.asyncWorkersGone_.notify_all();
}

// ---------------------------------------------------------------- the component's side

bool TVidurErIO::QueueAsync() {
    // A component working on a bitmap of its own (nothing attached) works
    // synchronously; so does a call made on one of its workers.
    return RunAsync && (view_ || !ownsBitmap_) && !InsideAsyncThreads();
}

void TVidurErIO::StartWorker(std::unique_ptr<TIEIOThread> worker) {
    {
        std::lock_guard guard(asyncWorkersLock_);
        asyncThreads_.push_back(std::move(worker));
    }
    ReapWorkers();
}

// Joins and frees the workers whose calls have ended.
void TVidurErIO::ReapWorkers() {
    std::vector<std::unique_ptr<TIEIOThread>> ended;
    {
        std::lock_guard guard(asyncWorkersLock_);
        auto listed = [this](const std::unique_ptr<TIEIOThread>& worker) {
            return std::find(asyncWorkers_.begin(), asyncWorkers_.end(), worker.get()) != asyncWorkers_.end();
        };
        auto split = std::stable_partition(asyncThreads_.begin(), asyncThreads_.end(), listed);
        std::move(split, asyncThreads_.end(), std::back_inserter(ended));
        asyncThreads_.erase(split, asyncThreads_.end());
    }
    ended.clear();  // joins, outside the lock
}

TIEIOThread* TVidurErIO::CurrentWorker() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard guard(asyncWorkersLock_);
    for (TIEIOThread* worker : asyncWorkers_)
        if (worker->threadID_ == self) return worker;
    return nullptr;
}

bool TVidurErIO::InsideAsyncThreads() { return CurrentWorker() != nullptr; }

int32_t TVidurErIO::AsyncWorkerCount() {
    std::lock_guard guard(asyncWorkersLock_);
    return static_cast<int32_t>(asyncWorkers_.size());
}

void TVidurErIO::WaitThreads(bool abort) {
    // A worker waiting for its own component would never return.
    if (InsideAsyncThreads()) return;
    {
        const TJoiningThreads joining;
        std::unique_lock lock(asyncWorkersLock_);
        if (abort) abortRequest_ = true;
        asyncWorkersGone_.wait(lock, [this] { return asyncWorkers_.empty(); });
        if (abort) {
            // No worker is left to race with the flag.
            AbortFlag = true;
            abortRequest_ = false;
        }
    }
    ReapWorkers();
}

bool TVidurErIO::PostToView(uint32_t message, intptr_t wParam) {
    TIEIOThread* worker = CurrentWorker();
    if (!worker || !worker->notifyWindow_) return false;
    if (message == IEM_PROGRESS) {
        // Codecs report every row; the view hears each percent once.
        if (worker->lastPercent_ == wParam) return true;
        worker->lastPercent_ = static_cast<int32_t>(wParam);
    }
    if (message == IEM_FINISHWORK) {
        ++worker->finishPosts_;
        return true;
    }
    // A window gone since the call was queued takes nothing.
    Application().PostMessage(worker->notifyWindow_, message, wParam, 0);
    return true;
}
