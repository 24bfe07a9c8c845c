// The acquisition layer's plug-in (libtw_acquire.so, platform/plugin.h):
// SANE and FFmpeg's device layer are loaded with the first scanner or camera
// used, not with the program. The program's TScanSession, TScanDevice and
// camera calls forward to this table; the plug-in's side is the layer's own
// implementation (scan_device.cpp, camera_device.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/acquire/camera_device.h"
#include "platform/acquire/scan_device.h"

struct TAcquirePlugin {
    // A session of SANE begins (it starts with the first) and ends.
    void (*BeginSession)();
    void (*EndSession)();
    int32_t (*SessionCount)();
    uint64_t (*Starts)();
    std::vector<TScanDeviceInfo> (*Devices)(bool localOnly);
    // A device of the plug-in, opened and closed.
    void* (*Open)(const std::string& name);
    void (*Close)(void* device);
    std::vector<TScanOption> (*Options)(void* device);
    bool (*HasOption)(void* device, const std::string& name);
    void (*SetOption)(void* device, const std::string& name, const std::string& value);
    bool (*ScanPage)(void* device, TScanPage& page, const std::function<bool(int32_t percent)>& progress);
    void (*EndScan)(void* device);
    std::vector<TCameraInfo> (*Cameras)();
    TScanPage (*GrabCamera)(const std::string& device, const std::string& format, const std::string& frameSize);
};
