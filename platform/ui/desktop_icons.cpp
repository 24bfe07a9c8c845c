#include "platform/ui/desktop_icons.h"

#include <mutex>

namespace {
std::mutex& SourceLock() {
    static std::mutex lock;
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
    std::lock_guard guard(SourceLock());
    return Source() && Source()(fileName, iconName, size, icon);
}
