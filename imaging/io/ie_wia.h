// TIEWia, the image library's device manager: the scanners and cameras
// that the acquisition settings offer as sources (IEAcquireSources), and
// events when one appears or goes away. SANE reports no such changes by
// itself, and reading its list starts every backend (seconds with a stock
// configuration), so the manager reads it only when it has to:
// CheckDevices reads it now, on the caller's thread; a listener
// (OnDeviceTreeChange) has it read once on a worker when it is set, and
// again whenever devices come or go. Arrivals and removals of USB and video
// devices come from the system's device manager (TDeviceWatch), looked at
// every PollInterval ms by a timer of the message loop, which also takes
// the worker's readings in: the events fire on the window thread, once per
// change (LastEvent 2 an item created, 3 an item deleted). Where the watch
// hears nothing (no udev daemon) and for the scanners it can never hear
// (SANE's network backends: net, escl, airscan), the list is also read
// again slowly, every RescanInterval ms, and what came and went fires the
// same events.
//
// SANE knows the devices of the moment it started: while any component
// holds it started, a new device may not show in the list yet. The change is
// then still told (LastEvent 1, the tree updated, when the list showed no
// difference), and the list is read again as soon as SANE starts anew.
//
// Without the scanner library the device manager is missing (Connected
// false, once a reading found it so): the object stays an empty wrapper
// that reports nothing. Making the object and destroying it never wait for
// a reading.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/ie_twain_params.h"

class TTimer;
class TDeviceWatch;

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
    // The devices as last read (none before the first reading).
    const std::vector<std::unique_ptr<TIEWiaDeviceInfo>>& Devices() const { return devices_; }
    // Reads the list again now; fires the events of what changed.
    void CheckDevices();
    // Devices came or went: while a listener is set, the list is read again
    // on the worker and what changed fires. The system's device watch calls
    // it; so may anything else that hears of a change.
    void DevicesChanged();

    // Transfers report their percentage here; false cancels.
    std::function<bool(int32_t percent)> TransferProgress;
    using TDeviceTreeChangeEvent = std::function<void(TIEWia& sender)>;
    const TDeviceTreeChangeEvent& OnDeviceTreeChange() const { return onDeviceTreeChange_; }
    // Setting a listener starts the listening (a first reading on the
    // worker, which fires nothing when no list was read before); clearing it
    // stops it.
    void SetOnDeviceTreeChange(TDeviceTreeChangeEvent event);
    uint32_t PollInterval() const { return pollInterval_; }
    void SetPollInterval(uint32_t ms);
    // How often a listener has the list read again without being told of a
    // change (0: never).
    uint32_t RescanInterval() const { return rescanInterval_; }
    void SetRescanInterval(uint32_t ms);
    // True while the manager listens.
    bool Polling() const;
    // True while a reading runs on the worker.
    bool Reading() const { return reading_ != nullptr; }
    // Why the system's device watch hears nothing (empty when it listens).
    std::string WatchProblem() const;
    uint8_t LastEvent = 0;
    // Why the device manager is missing or the last reading failed.
    std::string LastError;
    // What a reading calls (IEAcquireSources; a test may stand in its own).
    std::function<std::vector<TIETWainSource>()> ReadSources;

    struct TJob;

private:
    void* parent_;
    bool connected_ = true;
    // A list was read: the readings after it fire events.
    bool read_ = false;
    std::vector<std::unique_ptr<TIEWiaDeviceInfo>> devices_;
    TDeviceTreeChangeEvent onDeviceTreeChange_;
    uint32_t pollInterval_ = 2000;
    uint32_t rescanInterval_ = 60000;
    std::unique_ptr<TTimer> timer_, rescan_;
    std::unique_ptr<TDeviceWatch> watch_;
    // The reading under way on the worker.
    std::shared_ptr<TJob> reading_;
    // A change heard that no reading has begun to answer.
    bool changed_ = false;
    // The library's start count when the last change unanswered by a list
    // of a later start was heard.
    std::optional<uint64_t> unseenSince_;
    void Fire(uint8_t event);
    // The number of events fired.
    int Apply(std::vector<TIETWainSource> found, bool fire);
    void Poll();
    void StopListening();
    void StartReading();
    void TakeReading();
};
