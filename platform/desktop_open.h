// Handing an address or a file to the desktop: the opener ("xdg-open", or
// the program named by TW_URL_OPENER) runs with the address as its one
// argument. The opener's own answer counts, not only that it started: an
// opener that ends with a failure (no browser, no program for the type)
// gives false. An opener still running after the wait gives true for now
// (some run the browser in the foreground) and is watched to its end in
// another thread: lateAnswer, when given, hears there whether it ended well
// (xdg-open that finds no browser may take seconds to say so).
#pragma once

#include <functional>
#include <string>

bool OpenWithDesktop(const std::string& address, int waitMilliseconds = 2000,
                     std::function<void(bool opened)> lateAnswer = {});
