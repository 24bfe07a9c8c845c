// Scanners and cameras as the program links them: each call goes to the
// acquisition plug-in, loaded with the first session of SANE or the first
// camera asked for.
#include <cstdio>

#include "platform/acquire/acquire_plugin.h"
#include "platform/plugin.h"

namespace {

constexpr const char* kPlugin = "tw_acquire";

const TAcquirePlugin& Plugin() {
    return PluginTable<TAcquirePlugin>(kPlugin, "Scanning and cameras (SANE, FFmpeg)");
}

// nullptr while nothing has loaded the plug-in: no session has begun.
const TAcquirePlugin* Loaded() { return LoadedPluginTable<TAcquirePlugin>(kPlugin); }

}  // namespace

TScanSession::TScanSession() { Plugin().BeginSession(); }
TScanSession::~TScanSession() { Plugin().EndSession(); }
int32_t TScanSession::Count() {
    const TAcquirePlugin* plugin = Loaded();
    return plugin ? plugin->SessionCount() : 0;
}
uint64_t TScanSession::Starts() {
    const TAcquirePlugin* plugin = Loaded();
    return plugin ? plugin->Starts() : 0;
}

std::vector<TScanDeviceInfo> ScanDevices(bool localOnly) { return Plugin().Devices(localOnly); }

// The session (a member made first) has loaded the plug-in. The plug-in's
// device keeps a session of its own: the member's is handed back while the
// device is open, so that the sessions count as they did in one library
// (and taking it again before the device closes never starts SANE).
TScanDevice::TScanDevice(const std::string& name) : name_(name) {
    handle_ = Plugin().Open(name);
    Plugin().EndSession();
}
TScanDevice::~TScanDevice() {
    Plugin().BeginSession();
    Plugin().Close(handle_);
}
std::vector<TScanOption> TScanDevice::Options() { return Plugin().Options(handle_); }
bool TScanDevice::HasOption(const std::string& name) { return Plugin().HasOption(handle_, name); }
void TScanDevice::SetOption(const std::string& name, const std::string& value) { Plugin().SetOption(handle_, name, value); }
void TScanDevice::SetOption(const std::string& name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    SetOption(name, std::string(text));
}
bool TScanDevice::ScanPage(TScanPage& page, const std::function<bool(int32_t percent)>& progress) {
    return Plugin().ScanPage(handle_, page, progress);
}
void TScanDevice::EndScan() { Plugin().EndScan(handle_); }

std::vector<TCameraInfo> CameraDevices() { return Plugin().Cameras(); }
TScanPage GrabCameraFrame(const std::string& device, const std::string& format, const std::string& frameSize) {
    return Plugin().GrabCamera(device, format, frameSize);
}
