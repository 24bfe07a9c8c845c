// Cameras: video capture devices (Video4Linux) read through FFmpeg's device
// layer, one still frame at a time, as a page of 8-bit red, green and blue
// samples (scan_device.h). Any other input FFmpeg's device layer knows can
// stand in for a camera (the format name "lavfi" with a filter graph gives
// a synthetic picture).
#pragma once

#include <string>
#include <vector>

#include "platform/acquire/scan_device.h"

struct TCameraInfo {
    std::string Device;  // for example "/dev/video0"
    std::string Name;    // what the device calls itself
};

// The video capture devices there are now.
std::vector<TCameraInfo> CameraDevices();

// Grabs one frame of the input (a device path for "video4linux2"); a frame
// size may be asked for ("640x480", empty for the device's own). An input
// that cannot be opened or gives no picture raises EAcquireError naming it.
TScanPage GrabCameraFrame(const std::string& device, const std::string& format = "video4linux2",
                          const std::string& frameSize = {});
