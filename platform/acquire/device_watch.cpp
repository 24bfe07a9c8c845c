/*
 * Listens to udev for USB devices and video devices that come or go. The constructor does the
 * whole setup in stages, and a stage that fails leaves a reason and no monitor; Changed then
 * empties the monitor's queue on demand without blocking. monitor_ is the mark of success that the
 * other methods go by.
 */
#include "platform/acquire/device_watch.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <exception>

#include "platform/plugin.h"

// libudev is loaded with the first watch (most starts make none):
// UDEV(udev_new)() calls its function.
#define UDEV(function) TW_SYSTEM_LIBRARY_FUNCTION("libudev.so.1", "The device manager (udev)", function)

TDeviceWatch::TDeviceWatch() {
    // The daemon announces devices once it has set them up; without it the
    // monitor would wait for nothing.
    if (access("/run/udev/control", F_OK) != 0) {
        reason_ = "The device manager's daemon (udev) is not running";
        return;
    }
    // Every function the watch calls is found before the first call: past
    // here none raises.
    try {
        // Taking the address looks the function up without calling it, so a missing library or
        // symbol shows here as an exception and becomes the reason.
        static_cast<void>(&UDEV(udev_new));
        static_cast<void>(&UDEV(udev_unref));
        static_cast<void>(&UDEV(udev_monitor_new_from_netlink));
        static_cast<void>(&UDEV(udev_monitor_filter_add_match_subsystem_devtype));
        static_cast<void>(&UDEV(udev_monitor_enable_receiving));
        static_cast<void>(&UDEV(udev_monitor_unref));
        static_cast<void>(&UDEV(udev_monitor_get_fd));
        static_cast<void>(&UDEV(udev_monitor_receive_device));
        static_cast<void>(&UDEV(udev_device_get_action));
        static_cast<void>(&UDEV(udev_device_unref));
    } catch (const std::exception& error) {
        reason_ = error.what();
        return;
    }
    udev_ = UDEV(udev_new)();
    if (!udev_) {
        reason_ = "The device manager (udev) cannot be reached";
        return;
    }
    udev_monitor* monitor = UDEV(udev_monitor_new_from_netlink)(udev_, "udev");
    // Both filters are set before receiving is enabled, so no unfiltered events get queued. An
    // event passes if it matches either one.
    if (!monitor || UDEV(udev_monitor_filter_add_match_subsystem_devtype)(monitor, "usb", "usb_device") < 0 ||
        UDEV(udev_monitor_filter_add_match_subsystem_devtype)(monitor, "video4linux", nullptr) < 0 ||
        UDEV(udev_monitor_enable_receiving)(monitor) < 0) {
        reason_ = "The device manager (udev) reports no devices to this program";
        // Only the monitor is released here; udev_ is left to the destructor.
        if (monitor) UDEV(udev_monitor_unref)(monitor);
        return;
    }
    monitor_ = monitor;
}

TDeviceWatch::~TDeviceWatch() {
    // Null members skip the library call, so a watch whose lookup failed does not try it again
    // here.
    if (monitor_) UDEV(udev_monitor_unref)(monitor_);
    if (udev_) UDEV(udev_unref)(udev_);
}

bool TDeviceWatch::Changed() {
    if (!monitor_) return false;
    bool changed = false;
    for (;;) {
        // A zero timeout makes poll only ask whether something waits; the loop ends once the queue
        // is empty.
        pollfd ready{UDEV(udev_monitor_get_fd)(monitor_), POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
        udev_device* device = UDEV(udev_monitor_receive_device)(monitor_);
        if (!device) break;
        const char* action = UDEV(udev_device_get_action)(device);
        // Other actions, such as "change", are taken off the queue but do not count.
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
        UDEV(udev_device_unref)(device);
    }
    return changed;
}
