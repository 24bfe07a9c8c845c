// The main window on a desktop of the test program's own (Xvfb with
// openbox, virtual_desktop.h): without one the tests are skipped, or fail
// under CI. Pictures of what the screen shows go to the build's artifacts.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/program/tests/background_window.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/virtual_desktop.h"

class DesktopWindow : public BackgroundWindow {
protected:
    void SetUp() override {
        if (!VirtualDesktop::Problem().empty()) {
            TW_SKIP_OR_FAIL() << "no desktop with a window manager: " << VirtualDesktop::Problem();
        }
        BackgroundWindow::SetUp();
    }

    // The form is active and the window manager says so.
    static bool Focused(TCustomForm& form, int milliseconds = 20000) {
        return QtTesting::WaitUntil(
            [&] { return QtTesting::ActiveWindow(form) && VirtualDesktop::FocusedWindowTitle() == form.GetText(); },
            milliseconds);
    }
    // Brings the form to the front as a person does when the window
    // manager keeps the keyboard where a newer window took it (another
    // window shown, the desktop clicked): by the window list, which the
    // window manager always follows, when asking from the program is not
    // enough.
    static bool Activate(TCustomForm& form) {
        QtTesting::ActivateWindow(form);
        if (Focused(form, 2000)) return true;
        VirtualDesktop::Xdotool("search --name '^" + std::string(form.GetText()) + "$' windowactivate");
        return Focused(form);
    }
    static bool Click(int x, int y) {
        return VirtualDesktop::Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    static bool Click(const TRect& rect) { return Click((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2); }
    static bool AltTab() {
        // Held as a person holds it: Alt first, then Tab.
        const bool down = VirtualDesktop::Xdotool("keydown alt");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        QtTesting::ProcessEvents(100);
        const bool tab = VirtualDesktop::Xdotool("key Tab");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return VirtualDesktop::Xdotool("keyup alt") && down && tab;
    }
    static void Settle() { QtTesting::ProcessEvents(200); }
};

// A picture for a person to look at, in the build's artifacts.
inline std::string Artifact(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(TW_ARTIFACT_DIR) / "desktop";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}
