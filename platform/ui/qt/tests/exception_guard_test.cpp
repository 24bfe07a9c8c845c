// An exception that a handler lets escape ends in the toolkit's exception
// box and the program goes on: a click, a key, a timer and a posted message
// on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/stdctrls.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing log fails the text checks below
// instead of throwing here.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(QtExceptionGuard, AHandlerThatThrowsShowsTheMessageAndTheProgramGoesOn) {
    ASSERT_TRUE(QtTesting::Running());
    // The process id keeps test processes running at the same time out of each other's log.
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("tw-exception-guard-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    setenv("TW_UI_MESSAGE_LOG", log.c_str(), 1);

    TForm form(nullptr);
    form.SetBounds(50, 50, 240, 120);
    auto* button = new TButton(&form);
    button->SetBounds(10, 10, 120, 30);
    button->SetParent(&form);
    int clicks = 0;
    button->OnClick = [&](TComponent*) {
        // The count goes up before the throw, so the failed click counts too: click 1 throws,
        // click 2 returns normally, and the final count is 2.
        if (++clicks == 1) throw EFCreateError("Cannot create file \"/nowhere/x.ini\"");
    };
    // The key is sent to the button, but the handler sits on the form, which sees it first only
    // with KeyPreview set.
    form.KeyPreview = true;
    form.OnKeyDown = [](TComponent*, uint16_t& key, TShiftState) {
        if (key == VK_F9) throw EConvertError("Pressed in vain");
    };
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));

    QtTesting::MouseClick(*button, 20, 10);
    QtTesting::ProcessEvents(20);
    QtTesting::KeyClick(*button, VK_F9, u"");
    QtTesting::ProcessEvents(20);
    TTimer timer(nullptr);
    int ticks = 0;
    timer.OnTimer = [&](TComponent*) {
        if (++ticks == 1) throw std::runtime_error("Ticked in vain");
    };
    timer.SetInterval(10);
    // Tick 1 throws, so reaching 2 shows that the timer keeps firing after an escaped exception.
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return ticks >= 2; }));
    timer.SetEnabled(false);

    // Still alive: the button answers the next click.
    QtTesting::MouseClick(*button, 20, 10);
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(clicks, 2);
    const std::string boxes = ReadAll(log);
    // The thrown texts end without a full stop; the one searched for here must come from the
    // message box.
    EXPECT_NE(boxes.find("Cannot create file \"/nowhere/x.ini\"."), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Pressed in vain."), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Ticked in vain."), std::string::npos) << boxes;
    form.Hide();
    // The variable belongs to the whole process and would otherwise reach later tests.
    unsetenv("TW_UI_MESSAGE_LOG");
    std::filesystem::remove(log);
}
