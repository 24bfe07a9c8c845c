// The desktop's icons for the toolkit's users: the user's icon theme as Qt
// finds it, and the MIME database's types. Qt makes pixmaps on the window
// thread only, so an icon asked for on another thread (the multi-image
// view's loaders) is made there and handed over; every icon made is kept,
// by its theme name or type and size, until the theme changes.
#include "platform/ui/qt/qt_backend.h"

#include <QtCore/QMimeDatabase>
#include <QtCore/QThread>
#include <QtGui/QIcon>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "platform/ui/desktop_icons.h"

namespace {

// An icon's key: the theme's icon name, or the names of a MIME type's
// icons (its own, then its generic one), and the size.
using TIconKey = std::tuple<std::string, std::string, int>;

struct TFoundIcon {
    bool Found = false;
    TBitmap Icon;
};

// How long a thread waits for the window thread to make an icon: it may
// be busy. Past it the caller is answered with no icon (it reads the
// themes' files), and that answer is kept for the icon until the window
// thread has made it, so that the next files of the type do not wait
// again. A window thread that waits for other threads to end (joins
// them, desktop_icons.h) is not waited for at all.
constexpr auto kWindowThreadWait = std::chrono::seconds(1);

class TIconCache {
public:
    std::mutex Lock;
    std::condition_variable Made;
    std::map<TIconKey, TFoundIcon> Icons;
    // Asked of the window thread and not made yet.
    std::set<TIconKey> Asked;
    // The window thread will make no more (the plugin goes).
    bool Closing = false;
    std::thread::id WindowThread;
    int WaitsRunOut = 0;
};

TIconCache& Cache() {
    static TIconCache cache;
    return cache;
}

bool OnWindowThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Made on the window thread.
TFoundIcon MakeIcon(const TIconKey& key) {
    const auto& [first, second, size] = key;
    TFoundIcon made;
    QIcon found;
    for (const std::string& name : {first, second}) {
        if (name.empty()) continue;
        found = QIcon::fromTheme(QString::fromStdString(name));
        if (!found.isNull()) break;
    }
    if (found.isNull()) return made;
    const QImage image = found.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return made;
    made.Icon.SetPixelFormat(TPixelFormat::pf32bit);
    made.Icon.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(made.Icon.ScanLine(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
    made.Found = true;
    return made;
}

bool Give(const TFoundIcon& made, TBitmap& icon) {
    if (made.Found) icon = made.Icon;
    return made.Found;
}

bool ThemeIcon(const std::string& fileName, const std::string& iconName, int size, TBitmap& icon) {
    if (!QCoreApplication::instance() || size <= 0) return false;
    TIconKey key;
    if (!iconName.empty()) {
        key = {iconName, {}, size};
    } else {
        // The MIME database serves any thread.
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
        key = {type.iconName().toStdString(), type.genericIconName().toStdString(), size};
    }
    TIconCache& cache = Cache();
    std::unique_lock lock(cache.Lock);
    if (auto kept = cache.Icons.find(key); kept != cache.Icons.end()) return Give(kept->second, icon);
    if (OnWindowThread()) {
        lock.unlock();
        TFoundIcon made = MakeIcon(key);
        lock.lock();
        return Give(cache.Icons.insert_or_assign(key, std::move(made)).first->second, icon);
    }
    if (cache.Closing) return false;
    const auto joining = [window = cache.WindowThread] { return JoiningThreads(window); };
    if (cache.Asked.insert(key).second) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [key] {
                TFoundIcon made = MakeIcon(key);
                TIconCache& icons = Cache();
                const std::lock_guard guard(icons.Lock);
                icons.Icons.insert_or_assign(key, std::move(made));
                icons.Asked.erase(key);
                icons.Made.notify_all();
            },
            Qt::QueuedConnection);
    }
    if (!joining() && !cache.Made.wait_for(lock, kWindowThreadWait, [&] {
            return cache.Closing || cache.Icons.count(key) != 0 || joining();
        }))
        ++cache.WaitsRunOut;
    if (cache.Closing) return false;
    // No icon, kept until the window thread has made it.
    return Give(cache.Icons.try_emplace(key).first->second, icon);
}

}  // namespace

void InstallQtDesktopIcons() {
    {
        const std::lock_guard guard(Cache().Lock);
        Cache().Closing = false;
        Cache().WindowThread = std::this_thread::get_id();
    }
    SetJoiningThreadsListener([](std::thread::id thread) {
        const std::lock_guard guard(Cache().Lock);
        if (thread == Cache().WindowThread) Cache().Made.notify_all();
    });
    SetDesktopIconSource(ThemeIcon);
}

void RemoveQtDesktopIcons() {
    {
        const std::lock_guard guard(Cache().Lock);
        Cache().Closing = true;
        Cache().Icons.clear();
        Cache().Asked.clear();
    }
    Cache().Made.notify_all();
    SetJoiningThreadsListener(nullptr);
    SetDesktopIconSource(nullptr);
}

void ForgetQtDesktopIcons() {
    const std::lock_guard guard(Cache().Lock);
    Cache().Icons.clear();
}

int QtDesktopIconWaitsRunOut() {
    const std::lock_guard guard(Cache().Lock);
    return Cache().WaitsRunOut;
}
