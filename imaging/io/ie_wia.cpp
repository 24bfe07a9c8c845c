#include "imaging/io/ie_wia.h"

#include <algorithm>

TIEWia::TIEWia(void* parent) : parent_(parent) {
    // Nobody listens yet: the first reading makes no events.
    connected_ = true;
    CheckDevices();
    connected_ = LastError.empty();
}

TIEWia::~TIEWia() = default;

void TIEWia::Fire(uint8_t event) {
    LastEvent = event;
    if (OnDeviceTreeChange) OnDeviceTreeChange(*this);
}

void TIEWia::CheckDevices() {
    if (!connected_) return;
    std::vector<TIETWainSource> found;
    try {
        found = IEAcquireSources();
    } catch (const EAcquireError& e) {
        LastError = e.what();
        return;
    }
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
