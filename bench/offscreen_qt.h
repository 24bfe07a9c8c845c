// The environment of a benchmark that runs windows of the toolkit on Qt's
// offscreen plugin (the caller's own choice of platform wins).
#pragma once

#include <sys/stat.h>

#include <cstdlib>

inline void UseOffscreenQt() {
    setenv("TW_UI_PLATFORM", "qt", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp/tw-xdg-runtime", 0);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) ::mkdir(runtime, 0700);
}
