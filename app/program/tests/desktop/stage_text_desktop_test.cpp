// The stage editor on a real X server with a window manager (openbox on
// Xvfb): rich text that LibreOffice wrote, pasted with the server's own
// keys, shows in the editor as the stage keeps it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/program/tests/desktop/desktop_window.h"
#include "controls/ucsystem.h"
#include "controls/ui/richedit2.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt/virtual_desktop.h"

using DesktopStageText = DesktopWindow;

// A right-aligned, a centred and a justified paragraph pasted with Ctrl+V
// into a stage's text: the stage keeps lines with no alignment, and the
// editor shows every line at the left, as the stage keeps it.
TEST_F(DesktopStageText, PastedAlignedParagraphsShowAtTheLeftAsTheStageKeepsThem) {
    TFormMain& f = Create();
    f.ShowPage(f.TabText);
    std::unique_ptr<StageRecord> stage = f.NewStageEffect(0, false);
    stage->FormattedText =
        u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Here:</StrText></Txt.StrLine></Txt.StrFormatedText>";
    StageRecord& added = *stage;
    f.AppendStage(std::move(stage));
    TRichEdit98& edit = *f.REText;
    std::ifstream file(std::string(TW_SOURCE_DIR) + "/platform/tests/rtf/libreoffice-from-alignments.rtf",
                       std::ios::binary);
    ASSERT_TRUE(file);
    const std::string rtf{std::istreambuf_iterator<char>(file), {}};
    Clipboard().SetFormats({{"text/plain", "plain"}, {"text/rtf", rtf}});
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::ActiveWindow(f); }, 20000));
    QtTesting::ProcessEvents(150);
    const TRect box = QtTesting::ScreenGeometry(edit);
    ASSERT_TRUE(VirtualDesktop::Xdotool("mousemove " + std::to_string(box.Right - 30) + " " +
                                        std::to_string(box.Bottom - 30) + " click 1"));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return edit.Focused(); }, 5000));
    ASSERT_TRUE(VirtualDesktop::Xdotool("key --clearmodifiers ctrl+v"));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return edit.GetWideText().find(u"centred") != WideString::npos; }, 5000))
        << UcSystem::WideToUtf8(edit.GetWideText());
    QtTesting::ProcessEvents(150);
    const WideString text = edit.GetWideText();
    auto x = [&](const WideString& word) {
        TPoint at;
        edit.SendToWindow(EM_POSFROMCHAR, reinterpret_cast<intptr_t>(&at), static_cast<intptr_t>(text.find(word)));
        return at.X;
    };
    const int left = x(u"Here:");
    for (const WideString word : {u"right", u"centred", u"justified", u"left again"})
        EXPECT_EQ(x(word), left) << UcSystem::WideToUtf8(word);
    EXPECT_NE(added.FormattedText.find(u">right</StrText>"), WideString::npos) << UcSystem::WideToUtf8(added.FormattedText);
    EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("stage-editor-pasted-alignments.png")));
}
