#include "platform/ui/desktop_icons.h"

#include <mutex>
#include <set>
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

namespace {
struct TJoins {
    std::mutex Lock;
    std::multiset<std::thread::id> Threads;
    std::function<void(std::thread::id)> Listener;
};
TJoins& Joins() {
    static TJoins joins;
    return joins;
}
}  // namespace

TJoiningThreads::TJoiningThreads() : thread_(std::this_thread::get_id()) {
    std::function<void(std::thread::id)> listener;
    {
        const std::lock_guard guard(Joins().Lock);
        Joins().Threads.insert(thread_);
        listener = Joins().Listener;
    }
    // Told outside the lock: the listener's waiters ask JoiningThreads.
    if (listener) listener(thread_);
}

TJoiningThreads::~TJoiningThreads() {
    const std::lock_guard guard(Joins().Lock);
    Joins().Threads.erase(Joins().Threads.find(thread_));
}

bool JoiningThreads(std::thread::id thread) {
    const std::lock_guard guard(Joins().Lock);
    return Joins().Threads.count(thread) != 0;
}

void SetJoiningThreadsListener(std::function<void(std::thread::id)> listener) {
    const std::lock_guard guard(Joins().Lock);
    Joins().Listener = std::move(listener);
}
