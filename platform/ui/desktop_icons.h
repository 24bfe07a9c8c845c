// The user's desktop icons, as the window layer's plugin finds them: a plugin
// that knows the desktop (Qt's, through the user's icon theme) sets a source
// while it runs; without one, callers read the icon themes themselves
// (platform/file_type_icon.h).
#pragma once

#include <functional>
#include <string>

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
