// The main window on a desktop of the test program's own (Xvfb with
// openbox, virtual_desktop.h): without one the tests are skipped, or fail
// under CI. Pictures of what the screen shows go to the build's artifacts.
#pragma once

#include <filesystem>
#include <string>

#include "app/program/tests/background_window.h"
#include "platform/ui/qt/virtual_desktop.h"

class DesktopWindow : public BackgroundWindow {
protected:
    void SetUp() override {
        if (!VirtualDesktop::Problem().empty()) {
            TW_SKIP_OR_FAIL() << "no desktop with a window manager: " << VirtualDesktop::Problem();
        }
        BackgroundWindow::SetUp();
    }
};

// A picture for a person to look at, in the build's artifacts.
inline std::string Artifact(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(TW_ARTIFACT_DIR) / "desktop";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}
