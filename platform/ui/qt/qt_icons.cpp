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
// be busy, or itself waiting for that thread to end. Past it the caller
// reads the themes' files.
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
    if (cache.Asked.insert(key).second) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [key] {
                TFoundIcon made = MakeIcon(key);
                TIconCache& cache = Cache();
                const std::lock_guard guard(cache.Lock);
                cache.Icons.insert_or_assign(key, std::move(made));
                cache.Asked.erase(key);
                cache.Made.notify_all();
            },
            Qt::QueuedConnection);
    }
    cache.Made.wait_for(lock, kWindowThreadWait, [&] { return cache.Closing || cache.Icons.count(key) != 0; });
    const auto kept = cache.Icons.find(key);
    return kept != cache.Icons.end() && Give(kept->second, icon);
}

}  // namespace

void InstallQtDesktopIcons() {
    {
        const std::lock_guard guard(Cache().Lock);
        Cache().Closing = false;
    }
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
    SetDesktopIconSource(nullptr);
}

void ForgetQtDesktopIcons() {
    const std::lock_guard guard(Cache().Lock);
    Cache().Icons.clear();
}
