#include "imaging/io/ie_wia.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/acquire/device_watch.h"
#include "platform/ui/application.h"

// One reading of the list: made on the window thread, run on the worker,
// taken in by the timer; a manager that goes drops its readings unread.
struct TIEWia::TJob {
    std::function<std::vector<TIETWainSource>()> Read;
    std::atomic<bool> Done{false}, Abandoned{false};
    std::vector<TIETWainSource> Found;
    std::string Error;
    bool LibraryMissing = false;
    // The library's start the list was read under, and the change it
    // answers (the start count when that change was heard).
    uint64_t Start = 0;
    std::optional<uint64_t> Answers;

    void Run() {
        if (!Abandoned) {
            try {
                std::optional<TScanSession> session;
                try {
                    session.emplace();
                } catch (const EAcquireError&) {
                    LibraryMissing = true;
                    throw;
                }
                Start = TScanSession::Starts();
                Found = Read();
            } catch (const std::exception& e) {
                Error = e.what();
            }
        }
        Done = true;
    }
};

namespace {

// The worker that reads the lists of every manager of the process, one
// after another: a reading outlives a manager that goes meanwhile. The
// program's end waits for the reading under way, if any, and drops the
// rest.
class TReadingThread {
public:
    ~TReadingThread() {
        {
            const std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void Queue(std::shared_ptr<TIEWia::TJob> job) {
        const std::lock_guard<std::mutex> lock(lock_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        wake_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TIEWia::TJob>> jobs_;
    bool stop_ = false;
    std::thread thread_;

    void Run() {
        for (;;) {
            std::shared_ptr<TIEWia::TJob> job;
            {
                std::unique_lock<std::mutex> lock(lock_);
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job->Run();
        }
    }
};

TReadingThread& Readings() {
    static TReadingThread thread;
    return thread;
}

}  // namespace

TIEWia::TIEWia(void* parent) : ReadSources([] { return IEAcquireSources(); }), parent_(parent) {}

TIEWia::~TIEWia() {
    timer_.reset();
    rescan_.reset();
    if (reading_) reading_->Abandoned = true;
}

void TIEWia::Fire(uint8_t event) {
    LastEvent = event;
    if (onDeviceTreeChange_) onDeviceTreeChange_(*this);
}

void TIEWia::SetOnDeviceTreeChange(TDeviceTreeChangeEvent event) {
    onDeviceTreeChange_ = std::move(event);
    // The timer stays made: a listener may go inside its own event, which
    // the timer's call runs.
    if (!onDeviceTreeChange_ || !connected_) {
        StopListening();
        return;
    }
    if (Polling()) return;
    if (!watch_) watch_ = std::make_unique<TDeviceWatch>();
    // Whatever came or went while nobody listened is read now.
    while (watch_->Changed()) {
    }
    if (!timer_) {
        timer_ = std::make_unique<TTimer>(nullptr);
        timer_->SetInterval(pollInterval_);
        timer_->OnTimer = [this](TComponent*) { Poll(); };
    }
    timer_->SetEnabled(true);
    if (!rescan_) {
        rescan_ = std::make_unique<TTimer>(nullptr);
        rescan_->OnTimer = [this](TComponent*) {
            if (Polling() && !reading_) StartReading();
        };
    }
    rescan_->SetInterval(rescanInterval_);
    rescan_->SetEnabled(rescanInterval_ > 0);
    DevicesChanged();
}

void TIEWia::StopListening() {
    if (timer_) timer_->SetEnabled(false);
    if (rescan_) rescan_->SetEnabled(false);
}

void TIEWia::SetRescanInterval(uint32_t ms) {
    rescanInterval_ = ms;
    if (!rescan_) return;
    rescan_->SetInterval(ms);
    rescan_->SetEnabled(ms > 0 && Polling());
}

bool TIEWia::Polling() const { return timer_ && timer_->Enabled(); }

std::string TIEWia::WatchProblem() const {
    if (!watch_) return "Nobody listens";
    return watch_->Reason();
}

void TIEWia::SetPollInterval(uint32_t ms) {
    pollInterval_ = std::max<uint32_t>(ms, 1);
    if (timer_) timer_->SetInterval(pollInterval_);
}

void TIEWia::DevicesChanged() {
    if (!Polling()) return;
    changed_ = true;
    unseenSince_ = TScanSession::Starts();
    if (!reading_) StartReading();
}

void TIEWia::StartReading() {
    reading_ = std::make_shared<TJob>();
    reading_->Read = ReadSources;
    reading_->Answers = unseenSince_;
    changed_ = false;
    Readings().Queue(reading_);
}

void TIEWia::Poll() {
    if (watch_ && watch_->Changed()) DevicesChanged();
    if (reading_ && reading_->Done) TakeReading();
    // The listener may have gone in its event.
    if (!Polling() || reading_) return;
    // A change heard meanwhile, or one that the list could not show while
    // the library stayed started, and the library has started anew since
    // (or will for the reading).
    if (changed_ || (unseenSince_ && (TScanSession::Count() == 0 || TScanSession::Starts() > *unseenSince_)))
        StartReading();
}

void TIEWia::TakeReading() {
    const std::shared_ptr<TJob> job = std::move(reading_);
    reading_.reset();
    // A failed reading is kept as LastError: nothing of the worker's
    // escapes into the message loop.
    if (!job->Error.empty()) {
        LastError = job->Error;
        if (job->LibraryMissing) {
            connected_ = false;
            StopListening();
        }
        return;
    }
    // The first list tells what there is; the later ones what changed.
    const bool first = !read_;
    const int fired = Apply(std::move(job->Found), !first);
    if (!job->Answers) return;
    // A list read under a start older than the change may not show it yet.
    const bool current = job->Start > *job->Answers;
    if (current && unseenSince_ == job->Answers) unseenSince_.reset();
    if (!current && !first && fired == 0) Fire(IEWIA_TREEUPDATED);
}

void TIEWia::CheckDevices() {
    if (!connected_) return;
    try {
        Apply(ReadSources(), read_);
    } catch (const EAcquireError& e) {
        LastError = e.what();
    }
}

int TIEWia::Apply(std::vector<TIETWainSource> found, bool fire) {
    LastError.clear();
    read_ = true;
    int fired = 0;
    const auto event = [&](uint8_t kind) {
        ++fired;
        if (fire) Fire(kind);
    };
    const auto listed = [](const auto& list, const std::string& id, auto idOf) {
        return std::any_of(list.begin(), list.end(), [&](const auto& item) { return idOf(item) == id; });
    };
    // Gone first, then new, each in list order.
    for (size_t i = 0; i < devices_.size();) {
        if (listed(found, devices_[i]->ID, [](const TIETWainSource& d) { return d.Name; })) {
            ++i;
            continue;
        }
        devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(i));
        event(IEWIA_ITEMDELETED);
    }
    for (TIETWainSource& source : found) {
        if (listed(devices_, source.Name, [](const std::unique_ptr<TIEWiaDeviceInfo>& d) { return d->ID; })) continue;
        devices_.push_back(std::make_unique<TIEWiaDeviceInfo>(
            TIEWiaDeviceInfo{source.Name, source.ProductName, source.Manufacturer, source.ProductFamily}));
        event(IEWIA_ITEMCREATED);
    }
    return fired;
}
