// A desktop of a test program's own on a real X server: a virtual server
// (Xvfb, on a display it picks) with a window manager on it (openbox) when
// asked, started before the toolkit (Qt's xcb platform connects once, when
// the application is made), and the server's keyboard and mouse driven as
// a person drives them (xdotool, through the server's test extension).
// No Qt here: a test's main starts it.
#pragma once

#include <string>

namespace VirtualDesktop {

// Starts the server (screen as Xvfb takes it, "1024x768x24") and, with
// windowManager, openbox, waiting until it manages the screen; DISPLAY
// names the server. Empty when all runs, else why not (a missing tool is
// named by its package).
std::string Start(bool windowManager, const std::string& screen = "1024x768x24");
// What the last Start answered.
const std::string& Problem();
// Ends what Start started.
void Stop();
// The window manager's name as it announces itself on the root window
// (empty without one).
std::string WindowManagerName();
// Runs xdotool with these arguments ("key Return", "type abc",
// "mousemove 10 20 click 1"); true when it ran and succeeded. xdotool does
// not wait for the program under test: the server queues what it sends.
bool Xdotool(const std::string& arguments);
// The title of the window the server's keyboard goes to now (the window
// manager's choice, "" for none).
std::string FocusedWindowTitle();

}  // namespace VirtualDesktop
