// The user's desktop icons, as the window layer's plugin finds them: a plugin
// that knows the desktop (Qt's, through the user's icon theme) sets a source
// while it runs; without one, callers read the icon themes themselves
// (platform/file_type_icon.h).
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/bitmap.h"

// The icon of about size pixels as 32-bit pixels with their alpha (blue,
// green, red, alpha): the theme's icon named iconName, or with no name the
// icon of the type of fileName. False when there is none to give.
using TDesktopIconSource =
    std::function<bool(const std::string& fileName, const std::string& iconName, int size, TBitmap& icon)>;

// Empty removes the source.
void SetDesktopIconSource(TDesktopIconSource source);
// Asks the source; false without one. Any thread may ask (the Qt plugin
// makes icons on the window thread and hands them to the others).
bool DesktopIcon(const std::string& fileName, const std::string& iconName, int size, TBitmap& icon);

// Marks, while it lives, that its thread waits for other threads to end (it
// joins a loader's workers, or waits for them to finish). A source that has
// icons made on the window thread does not wait for that thread while it
// joins: the threads it waits for may be the ones asking.
class TJoiningThreads {
public:
    TJoiningThreads();
    ~TJoiningThreads();
    TJoiningThreads(const TJoiningThreads&) = delete;
    TJoiningThreads& operator=(const TJoiningThreads&) = delete;

private:
    std::thread::id thread_;
};
// Whether that thread waits for others now.
bool JoiningThreads(std::thread::id thread);
// Called on a thread as it begins to wait for others, so that those waiting
// for it can stop; empty removes it.
void SetJoiningThreadsListener(std::function<void(std::thread::id)> listener);
