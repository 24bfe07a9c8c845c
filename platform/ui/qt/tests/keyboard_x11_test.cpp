// The keyboard's layouts as a desktop sets them on a real X server (Xvfb):
// `setxkbmap us,ru` with the second layout active before the program
// starts. The toolkit runs on Qt's xcb platform for the whole program, which
// starts its own server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/keyboard_layout.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/virtual_desktop.h"

#include <X11/XKBlib.h>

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
    if (GTEST_FLAG_GET(list_tests)) {
        gProblem = "only listing";
    } else if (!ToolInstalled("setxkbmap")) {
        gProblem = "setxkbmap (package x11-xkb-utils) is not installed";
    } else {
        gProblem = VirtualDesktop::Start(false, "640x480x24");
        if (gProblem.empty()) {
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
    VirtualDesktop::Stop();
    return result;
}
