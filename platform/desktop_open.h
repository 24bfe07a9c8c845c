// Handing an address or a file to the desktop: the opener ("xdg-open", or
// the program named by TW_URL_OPENER) runs with the address as its one
// argument. The opener's own answer counts, not only that it started: an
// opener that ends with a failure (no browser, no program for the type)
// gives false. An opener still running after the wait is taken as having
// succeeded (some run the browser in the foreground) and is reaped when it
// ends.
#pragma once

#include <string>

bool OpenWithDesktop(const std::string& address, int waitMilliseconds = 2000);
