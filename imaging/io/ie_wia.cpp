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
    std::vector<TScanDeviceInfo> found;
    try {
        found = ScanDevices();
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
        if (listed(found, devices_[i]->ID, [](const TScanDeviceInfo& d) { return d.Name; })) {
            ++i;
            continue;
        }
        devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(i));
        Fire(IEWIA_ITEMDELETED);
    }
    for (const TScanDeviceInfo& device : found) {
        if (listed(devices_, device.Name, [](const std::unique_ptr<TIEWiaDeviceInfo>& d) { return d->ID; })) continue;
        auto info = std::make_unique<TIEWiaDeviceInfo>();
        info->ID = device.Name;
        info->Name = device.Model;
        info->Manufacturer = device.Vendor;
        info->Type = device.Type;
        devices_.push_back(std::move(info));
        Fire(IEWIA_ITEMCREATED);
    }
}
