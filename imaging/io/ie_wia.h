// TIEWia, the image library's device manager: the scanners and cameras
// that the acquisition settings offer as sources (IEAcquireSources), and
// events when one appears or goes away. SANE reports no such changes by
// itself: CheckDevices reads the list again and fires OnDeviceTreeChange
// once per change (LastEvent 2 an item created, 3 an item deleted), on the
// thread that calls it. While a listener is set, the object does so by
// itself every PollInterval ms: a worker reads the list (a network backend
// may take seconds) and a timer of the message loop compares it, so the
// events fire on the window thread.
//
// Without the scanner library the device manager is missing (Connected
// false): the object stays an empty wrapper that reports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ie_twain_params.h"

class TTimer;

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
    using TDeviceTreeChangeEvent = std::function<void(TIEWia& sender)>;
    const TDeviceTreeChangeEvent& OnDeviceTreeChange() const { return onDeviceTreeChange_; }
    // Setting a listener starts the polling; clearing it stops it.
    void SetOnDeviceTreeChange(TDeviceTreeChangeEvent event);
    uint32_t PollInterval() const { return pollInterval_; }
    void SetPollInterval(uint32_t ms);
    // True while the polling runs.
    bool Polling() const;
    uint8_t LastEvent = 0;
    // Why the device manager is missing or the last reading failed.
    std::string LastError;

private:
    void* parent_;
    bool connected_ = false;
    std::vector<std::unique_ptr<TIEWiaDeviceInfo>> devices_;
    TDeviceTreeChangeEvent onDeviceTreeChange_;
    uint32_t pollInterval_ = 2000;
    std::unique_ptr<TTimer> timer_;
    // The reading under way on the worker.
    std::future<std::vector<TIETWainSource>> reading_;
    void Fire(uint8_t event);
    void Apply(std::vector<TIETWainSource> found);
    void Poll();
};
