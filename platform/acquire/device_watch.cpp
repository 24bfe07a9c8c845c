#include "platform/acquire/device_watch.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

TDeviceWatch::TDeviceWatch() {
    // The daemon announces devices once it has set them up; without it the
    // monitor would wait for nothing.
    if (access("/run/udev/control", F_OK) != 0) {
        reason_ = "The device manager's daemon (udev) is not running";
        return;
    }
    udev_ = udev_new();
    if (!udev_) {
        reason_ = "The device manager (udev) cannot be reached";
        return;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        reason_ = "The device manager (udev) reports no devices to this program";
        if (monitor) udev_monitor_unref(monitor);
        return;
    }
    monitor_ = monitor;
}

TDeviceWatch::~TDeviceWatch() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

bool TDeviceWatch::Changed() {
    if (!monitor_) return false;
    bool changed = false;
    for (;;) {
        pollfd ready{udev_monitor_get_fd(monitor_), POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) break;
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) break;
        const char* action = udev_device_get_action(device);
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
        udev_device_unref(device);
    }
    return changed;
}
