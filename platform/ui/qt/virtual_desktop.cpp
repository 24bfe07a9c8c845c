#include "platform/ui/qt/virtual_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace VirtualDesktop {
namespace {

pid_t gServer = 0, gManager = 0;
std::string gProblem = "not started";

bool Installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts a program with its output to /dev/null; 0 when it did not start.
// It ends with the test program, however that ends (a crash, a time-out's
// kill), so that no server outlives its test.
pid_t Spawn(const std::vector<std::string>& arguments, int closeFd = -1) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        if (closeFd >= 0) close(closeFd);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid > 0 ? pid : 0;
}

void End(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// A text property of a window ("" when it has none).
std::string TextProperty(Display* display, Window window, const char* name) {
    const Atom property = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

// The window the manager names on the root window as its own, 0 before it
// runs.
Window ManagerWindow(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1)
        window = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return window;
}

}  // namespace

static std::string StartDesktop(bool windowManager, const std::string& screen) {
    if (!Installed("Xvfb")) return "Xvfb (package xvfb) is not installed";
    if (windowManager && !Installed("openbox")) return "openbox (package openbox) is not installed";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe for the server's display";
    // The server says the display it could listen on (-displayfd): one
    // chosen beforehand may be taken by a server started beside it. It
    // keeps its settings when the set-up's clients leave (-noreset).
    gServer = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset"},
                    pipeFds[0]);
    close(pipeFds[1]);
    std::string display;
    char c;
    while (gServer && read(pipeFds[0], &c, 1) == 1 && c != '\n') display += c;
    close(pipeFds[0]);
    if (display.empty()) {
        End(gServer);
        return "the virtual X server did not start";
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    unsetenv("XAUTHORITY");
    unsetenv("WAYLAND_DISPLAY");
    // A key the tests press is pressed once: on a busy machine the release
    // may follow the press later than the server's repeat delay, and the
    // repeat would press it again (a second F9 after a refusal previews).
    if (Display* keys = XOpenDisplay(nullptr)) {
        XAutoRepeatOff(keys);
        XCloseDisplay(keys);
    }
    if (!windowManager) return "";
    // It runs its start-up command once it manages the screen: windows
    // shown before would be taken as found, not activated as new ones.
    char marker[] = "/tmp/tw-desktop-XXXXXX";
    const int markerFd = mkstemp(marker);
    if (markerFd < 0) return "no file for the window manager's start";
    close(markerFd);
    unlink(marker);
    gManager = Spawn({"openbox", "--sm-disable", "--startup", std::string("touch ") + marker});
    if (!gManager) return "openbox did not start";
    // Until it manages the screen (a busy machine takes its time).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WindowManagerName().empty() || access(marker, F_OK) != 0) {
        if (std::chrono::steady_clock::now() > end || waitpid(gManager, nullptr, WNOHANG) == gManager) {
            gManager = 0;
            unlink(marker);
            Stop();
            return "openbox did not take the screen";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unlink(marker);
    return "";
}

std::string Start(bool windowManager, const std::string& screen) {
    gProblem = StartDesktop(windowManager, screen);
    return gProblem;
}

const std::string& Problem() { return gProblem; }

void Stop() {
    End(gManager);
    End(gServer);
}

std::string WindowManagerName() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "";
    std::string name;
    if (const Window window = ManagerWindow(display)) name = TextProperty(display, window, "_NET_WM_NAME");
    XCloseDisplay(display);
    return name;
}

bool Xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string FocusedWindowTitle() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return "";
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    std::string title;
    // The focus may lie on a window inside the titled one.
    while (window != None && window != PointerRoot && title.empty()) {
        title = TextProperty(display, window, "_NET_WM_NAME");
        if (!title.empty()) break;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        window = parent;
    }
    XCloseDisplay(display);
    return title;
}

}  // namespace VirtualDesktop
