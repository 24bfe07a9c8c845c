// The platform's file dialog as the user reads its filter rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt/qt_testing.h"

// A description that already names its patterns shows them once, in Qt's
// own form; one that does not gets them added.
TEST(QtFileDialog, EachFilterRowNamesItsPatternsOnce) {
    if (!QtTesting::Running()) {
        TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    }
    std::vector<std::u16string> shown;
    SetFileDialogScript([&](TFileDialogLive& live) {
        shown = live.FilterNames();
        live.Cancel();
    });
    TOpenDialog dialog(nullptr);
    dialog.Filter = u"Project files (*.ini)|*.ini|Sound files (*.mp3,*.wav)|*.mp3;*.wav;|Pictures|*.png;*.jpg|"
                    u"Notes (read me)|*.txt|All files (*.*)|*";
    EXPECT_FALSE(dialog.Execute());
    SetFileDialogScript(nullptr);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Project files (*.ini)", u"Sound files (*.mp3 *.wav)",
                                                  u"Pictures (*.png *.jpg)", u"Notes (read me) (*.txt)",
                                                  u"All files (*)"}));
}
