#include "imaging/io/ie_wia.h"

#include <algorithm>
#include <chrono>

#include "platform/ui/application.h"

TIEWia::TIEWia(void* parent) : parent_(parent) {
    // Nobody listens yet: the first reading makes no events.
    connected_ = true;
    CheckDevices();
    connected_ = LastError.empty();
}

TIEWia::~TIEWia() {
    timer_.reset();
    // The worker's reading is waited for (the future's destructor).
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
        if (timer_) timer_->SetEnabled(false);
        return;
    }
    if (Polling()) return;
    if (!timer_) {
        timer_ = std::make_unique<TTimer>(nullptr);
        timer_->SetInterval(pollInterval_);
        timer_->OnTimer = [this](TComponent*) { Poll(); };
    }
    timer_->SetEnabled(true);
    Poll();
}

bool TIEWia::Polling() const { return timer_ && timer_->Enabled(); }

void TIEWia::SetPollInterval(uint32_t ms) {
    pollInterval_ = std::max<uint32_t>(ms, 1);
    if (timer_) timer_->SetInterval(pollInterval_);
}

void TIEWia::Poll() {
    if (reading_.valid()) {
        if (reading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        // A failed reading is kept as LastError: nothing of the worker's
        // escapes into the message loop.
        std::vector<TIETWainSource> found;
        bool read = false;
        try {
            found = reading_.get();
            read = true;
        } catch (const std::exception& e) {
            LastError = e.what();
        }
        if (read) Apply(std::move(found));
        // The listener may have gone in its event.
        if (!Polling()) return;
    }
    reading_ = std::async(std::launch::async, [] { return IEAcquireSources(); });
}

void TIEWia::CheckDevices() {
    if (!connected_) return;
    try {
        Apply(IEAcquireSources());
    } catch (const EAcquireError& e) {
        LastError = e.what();
    }
}

void TIEWia::Apply(std::vector<TIETWainSource> found) {
    LastError.clear();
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
        Fire(IEWIA_ITEMDELETED);
    }
    for (TIETWainSource& source : found) {
        if (listed(devices_, source.Name, [](const std::unique_ptr<TIEWiaDeviceInfo>& d) { return d->ID; })) continue;
        devices_.push_back(std::make_unique<TIEWiaDeviceInfo>(
            TIEWiaDeviceInfo{source.Name, source.ProductName, source.Manufacturer, source.ProductFamily}));
        Fire(IEWIA_ITEMCREATED);
    }
}
