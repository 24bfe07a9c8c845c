// The plug-in of the acquisition layer: scanners through SANE and cameras
// through FFmpeg's device layer, behind the table of acquire_plugin.h.
#include "platform/acquire/acquire_plugin.h"

#include <memory>
#include <mutex>

namespace {

// The program's sessions. Never destroyed: a worker of the program may end
// its session while the process ends.
std::mutex sessionsLock;
// The vector is made on the first call, and because only a pointer to it is static, no destructor
// runs on it at exit. Begin and end hold sessionsLock for as long as they use the reference.
std::vector<std::unique_ptr<TScanSession>>& Sessions() {
    static auto* sessions = new std::vector<std::unique_ptr<TScanSession>>;
    return *sessions;
}

// The handle must be one that the table's Open returned and Close has not yet deleted; it is cast
// back unchecked.
TScanDevice& Device(void* device) { return *static_cast<TScanDevice*>(device); }

}  // namespace

// C linkage and default visibility keep this name findable in the library. The lambdas fill the
// table by position, so they must stand in the order of TAcquirePlugin's fields.
extern "C" __attribute__((visibility("default"))) void* tw_acquireEntry() {
    static TAcquirePlugin table{
        [] {
            // Made before the lock is taken: starting SANE can be slow, and if it raises, nothing
            // has been added.
            auto session = std::make_unique<TScanSession>();
            const std::lock_guard<std::mutex> hold(sessionsLock);
            Sessions().push_back(std::move(session));
        },
        [] {
            // Declared outside the locked block, so the session ends after sessionsLock is
            // released.
            std::unique_ptr<TScanSession> last;
            {
                const std::lock_guard<std::mutex> hold(sessionsLock);
                if (Sessions().empty()) return;
                last = std::move(Sessions().back());
                Sessions().pop_back();
            }
        },
        [] { return TScanSession::Count(); },
        [] { return TScanSession::Starts(); },
        [](bool localOnly) { return ScanDevices(localOnly); },
        [](const std::string& name) -> void* { return new TScanDevice(name); },
        [](void* device) { delete static_cast<TScanDevice*>(device); },
        [](void* device) { return Device(device).Options(); },
        [](void* device, const std::string& name) { return Device(device).HasOption(name); },
        [](void* device, const std::string& name, const std::string& value) { Device(device).SetOption(name, value); },
        [](void* device, TScanPage& page, const std::function<bool(int32_t)>& progress) {
            return Device(device).ScanPage(page, progress);
        },
        [](void* device) { Device(device).EndScan(); },
        [] { return CameraDevices(); },
        [](const std::string& device, const std::string& format, const std::string& frameSize) {
            return GrabCameraFrame(device, format, frameSize);
        }};
    return &table;
}
