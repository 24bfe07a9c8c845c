// Hears scanners and cameras come and go without asking SANE: libudev's
// monitor of the "usb" subsystem (whole devices, not their interfaces) and
// of "video4linux". Reading SANE's device list starts every backend, which
// takes seconds; a caller reads it again only when this says that something
// arrived or left.
//
// Without the device manager's daemon (a container, a system without udev)
// nothing is ever heard: Available is false and Reason says why.
#pragma once

#include <string>

struct udev;
struct udev_monitor;

class TDeviceWatch {
public:
    // Never raises.
    TDeviceWatch();
    ~TDeviceWatch();
    TDeviceWatch(const TDeviceWatch&) = delete;
    TDeviceWatch& operator=(const TDeviceWatch&) = delete;

    bool Available() const { return monitor_ != nullptr; }
    const std::string& Reason() const { return reason_; }
    // Takes every event waiting, without waiting for more; true when a
    // device arrived or left among them.
    bool Changed();

private:
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::string reason_;
};
