#include "platform/ui/desktop_icons.h"

#include <mutex>
#include <shared_mutex>

namespace {
std::shared_mutex& SourceLock() {
    static std::shared_mutex lock;
    return lock;
}
TDesktopIconSource& Source() {
    static TDesktopIconSource source;
    return source;
}
}  // namespace

void SetDesktopIconSource(TDesktopIconSource source) {
    std::lock_guard guard(SourceLock());
    Source() = std::move(source);
}

bool DesktopIcon(const std::string& fileName, const std::string& iconName, int size, TBitmap& icon) {
    // Held while the source runs: the plugin that set it cannot go meanwhile.
    // Shared: a source that waits for the window thread does not keep the
    // window thread's own asking out.
    std::shared_lock guard(SourceLock());
    return Source() && Source()(fileName, iconName, size, icon);
}
