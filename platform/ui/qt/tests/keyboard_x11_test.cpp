// The keyboard's layouts as a desktop sets them on a real X server (Xvfb):
// `setxkbmap us,ru` with the second layout active before the program
// starts. The toolkit runs on Qt's xcb platform for the whole program, which
// starts its own server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/keyboard_layout.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"

#include <X11/XKBlib.h>

extern char** environ;

namespace {

std::string gProblem;  // why the server could not be set up

bool RunCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Locks the keyboard's group as a desktop's layout switch does.
bool LockGroup(unsigned group) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool locked = XkbLockGroup(display, XkbUseCoreKbd, group);
    XSync(display, False);
    XCloseDisplay(display);
    return locked;
}

// Runs the program's loop until done holds (at most 10 seconds).
bool Until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QtTesting::ProcessEvents(10);
    }
    return true;
}

}  // namespace

TEST(QtKeyboardX11, TheServersLayoutsAndGroupHoldFromTheStartAndFollowItsChanges) {
    if (!gProblem.empty()) TW_SKIP_OR_FAIL() << gProblem;
    ASSERT_TRUE(QtTesting::Running());
    // Before any key: the second layout of the server's list, not the
    // system's setting.
    EXPECT_EQ(KeyboardLayoutName(), "ru");
    EXPECT_EQ(KeyboardLayoutKeyText('A'), u"\u0424");
    // The user switches to the first layout.
    ASSERT_TRUE(LockGroup(0));
    EXPECT_TRUE(Until([] { return KeyboardLayoutName() == "us"; })) << KeyboardLayoutName();
    EXPECT_EQ(KeyboardLayoutKeyText('A'), u"A");
    // The desktop sets other layouts.
    ASSERT_TRUE(RunCommand("setxkbmap -layout de,ru -variant nodeadkeys,phonetic"));
    EXPECT_TRUE(Until([] { return KeyboardLayoutName() == "de, nodeadkeys"; })) << KeyboardLayoutName();
    ASSERT_TRUE(LockGroup(1));
    EXPECT_TRUE(Until([] { return KeyboardLayoutName() == "ru, phonetic"; })) << KeyboardLayoutName();
    EXPECT_EQ(KeyboardLayoutKeyText('A'), u"\u0410");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A server of its own, on a display it picks and tells on a pipe; it
    // keeps its keyboard settings when the set-up's own clients leave
    // (-noreset), as a desktop's server does.
    pid_t server = 0;
    int pipeFds[2];
    if (GTEST_FLAG_GET(list_tests)) {
        gProblem = "only listing";
    } else if (!ToolInstalled("Xvfb") || !ToolInstalled("setxkbmap")) {
        gProblem = "Xvfb and setxkbmap (packages xvfb, x11-xkb-utils) are not installed";
    } else if (pipe(pipeFds) == 0) {
        const std::string fd = std::to_string(pipeFds[1]);
        const char* args[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ) != 0) server = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        std::string display;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') display += c;
        close(pipeFds[0]);
        if (display.empty()) {
            gProblem = "the virtual X server did not start";
        } else {
            setenv("DISPLAY", (":" + display).c_str(), 1);
            unsetenv("XAUTHORITY");
            unsetenv("XKB_DEFAULT_LAYOUT");
            unsetenv("XKB_DEFAULT_VARIANT");
            if (!RunCommand("setxkbmap -layout us,ru") || !LockGroup(1)) gProblem = "setxkbmap could not set the layouts";
        }
    }
    int result = 0;
    if (gProblem.empty()) {
        setenv("TW_UI_PLATFORM", "qt", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        TApplicationScope toolkit(argc, argv);
        result = RUN_ALL_TESTS();
    } else {
        result = RUN_ALL_TESTS();
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return result;
}
