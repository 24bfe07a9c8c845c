// The toolkit starts once for the whole program, on the plugin the
// environment names (Qt's offscreen one under ctest), and stops after the
// last test: every window of the tests is gone by then. Each test starts
// with a running application: a test that closed its main window ended the
// program's loop, which would otherwise end every modal loop of the tests
// after it at once. Each test ends with the palette the program started
// with: a test that plays the desktop changing its theme would otherwise
// leave its colours to the tests after it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QPalette>

#include <cstdlib>

#include "platform/ui/application.h"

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
    // Qt's offscreen plugin unless the caller chose another.
    setenv("TW_UI_PLATFORM", "qt", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp/tw-xdg-runtime", 0);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) ::mkdir(runtime, 0700);
    TApplicationScope toolkit(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningApplication);
    return RUN_ALL_TESTS();
}
