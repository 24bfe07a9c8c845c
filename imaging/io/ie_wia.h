// TIEWia, the image library's device manager: the scanners and cameras
// that the acquisition settings offer as sources (IEAcquireSources), and
// events when one appears or goes away. SANE reports no such changes by itself: CheckDevices reads the
// list again and fires OnDeviceTreeChange once per change (LastEvent 2 an
// item created, 3 an item deleted), on the thread that calls it; a window
// calls it from a timer.
//
// Without the scanner library the device manager is missing (Connected
// false): the object stays an empty wrapper that reports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ie_twain_params.h"

struct TIEWiaDeviceInfo {
    std::string ID;  // the source name an acquisition opens it by
    std::string Name, Manufacturer, Type;
};

// LastEvent values.
constexpr uint8_t IEWIA_TREEUPDATED = 1, IEWIA_ITEMCREATED = 2, IEWIA_ITEMDELETED = 3;

class TIEWia {
public:
    explicit TIEWia(void* parent);
    ~TIEWia();
    TIEWia(const TIEWia&) = delete;
    TIEWia& operator=(const TIEWia&) = delete;

    void* Parent() const { return parent_; }
    bool Connected() const { return connected_; }
    // The devices as last read.
    const std::vector<std::unique_ptr<TIEWiaDeviceInfo>>& Devices() const { return devices_; }
    // Reads the list again; fires the events of what changed.
    void CheckDevices();

    // Transfers report their percentage here; false cancels.
    std::function<bool(int32_t percent)> TransferProgress;
    std::function<void(TIEWia& sender)> OnDeviceTreeChange;
    uint8_t LastEvent = 0;
    // Why the device manager is missing or the last reading failed.
    std::string LastError;

private:
    void* parent_;
    bool connected_ = false;
    std::vector<std::unique_ptr<TIEWiaDeviceInfo>> devices_;
    void Fire(uint8_t event);
};
