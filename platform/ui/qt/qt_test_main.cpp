// The toolkit starts once for the whole program, on the plugin the
// environment names (Qt's offscreen one under ctest), and stops after the
// last test: every window of the tests is gone by then. Each test starts
// with a running application: a test that closed its main window ended the
// program's loop, which would otherwise end every modal loop of the tests
// after it at once. Each test ends with the palette the program started
// with: a test that plays the desktop changing its theme would otherwise
// leave its colours to the tests after it.
//
// Built with TW_DESKTOP_TEST_MAIN, the program runs on Qt's xcb platform
// over a desktop of its own: a virtual X server with a window manager
// (virtual_desktop.h), which its tests drive with the server's keyboard
// and mouse. Without one (a tool missing) it runs offscreen and its tests
// see VirtualDesktop::Problem().
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QPalette>

#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/qt/virtual_desktop.h"

namespace {
class RunningApplication : public ::testing::EmptyTestEventListener {
public:
    RunningApplication() : palette_(QApplication::palette()) {}

private:
    void OnTestStart(const ::testing::TestInfo&) override { Application().CancelTerminate(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (QApplication::palette() == palette_) return;
        QApplication::setPalette(palette_);
        QCoreApplication::processEvents();
    }
    const QPalette palette_;
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TW_DESKTOP_TEST_MAIN
    if (!GTEST_FLAG_GET(list_tests) && VirtualDesktop::Start(true).empty()) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The desktop has no session bus of its own (whose library keeps
        // its connection's buffer to the end of the process).
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    struct TDesktopEnd {
        ~TDesktopEnd() { VirtualDesktop::Stop(); }
    } desktopEnd;
#endif
    // Qt's offscreen plugin unless the caller chose another.
    setenv("TW_UI_PLATFORM", "qt", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp/tw-xdg-runtime", 0);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) ::mkdir(runtime, 0700);
    TApplicationScope toolkit(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningApplication);
    return RUN_ALL_TESTS();
}
