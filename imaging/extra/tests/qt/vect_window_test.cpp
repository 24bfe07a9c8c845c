// The vector layer in a window of the Qt plugin (offscreen): rulers in
// centimetres, an angle, a memo open in its in-place editor and the measure
// hint of a length being dragged; a picture of the window is saved among
// the artifacts to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/extra/ie_text_control.h"
#include "imaging/extra/ie_vect.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

uint32_t Shown(TVidurErView& view, int32_t x, int32_t y) {
    const uint8_t* p = view.NativeWindow()->Surface().ScanLine(y) + 4 * x;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

hobj Add(TVidurErVect& v, TIEVKind kind, const TRect& rect) {
    TIEVObjRecord r = *v.GetObjRecord(hobjNew);
    r.Kind = kind;
    r.X1 = rect.Left, r.Y1 = rect.Top, r.X2 = rect.Right, r.Y2 = rect.Bottom;
    return v.AddObjectFromRecord(r);
}

}  // namespace

TEST(VectOnQt, RulersAngleMemoEditorAndMeasureHint) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    TForm form(nullptr);
    form.SetBounds(40, 40, 560, 420);
    auto* view = new TVidurErVect(&form);
    view->SetBorderStyle(bsNone);
    view->SetScrollBars(ssNone);
    view->SetBounds(10, 10, 520, 360);
    view->SetParent(&form);
    view->GetIEBitmap()->Allocate(520, 360, ie24RGB);
    view->GetIEBitmap()->Fill(0xF4F4F4);
    view->SetDPI(300, 300);
    view->SetMUnit(ieuCENTIMETERS);

    TCanvasFont font;
    font.Name = "DejaVu Sans";
    font.Height = -12;
    view->SetObjFont(hobjNew, font);
    view->GetObjRecord(hobjNew)->PenColor = 0x802000;
    const hobj graduated = Add(*view, iekRuler, {20, 40, 380, 40});
    view->GetObjRecord(graduated)->RulerType = 0;
    const hobj labelled = Add(*view, iekRuler, {40, 110, 300, 190});
    view->GetObjRecord(labelled)->RulerType = 2;
    const hobj angle = Add(*view, iekAngle, {330, 150, 480, 300});
    view->GetObjRecord(angle)->AnglePoints[0] = {480, 300};
    view->GetObjRecord(angle)->AnglePoints[1] = {340, 300};
    view->GetObjRecord(angle)->AnglePoints[2] = {440, 170};
    TIEVObjRecord memoTemplate = *view->GetObjRecord(hobjNew);
    memoTemplate.Kind = iekMemo;
    memoTemplate.X1 = 30, memoTemplate.Y1 = 220, memoTemplate.X2 = 250, memoTemplate.Y2 = 330;
    memoTemplate.Text = u"A memo open in its editor: the words wrap inside the box, the caret waits at the end.";
    memoTemplate.BrushStyle = bsSolid;
    memoTemplate.BrushColor = 0xE0FFFF;
    memoTemplate.BorderColor = 0x404040;
    memoTemplate.PenColor = 0;
    const hobj memo = view->AddObjectFromRecord(memoTemplate);

    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    view->Update();
    QtTesting::ProcessEvents(50);
    // The graduated ruler's line and its first long tick are drawn.
    EXPECT_NE(Shown(*view, 100, 40), 0xF4F4F4u);
    EXPECT_NE(Shown(*view, 20, 48), 0xF4F4F4u);

    view->ActivateTextEdit(memo);
    TIETextControl& editor = view->MemoEditor();
    ASSERT_TRUE(view->IsTextEditing());
    editor.SetCaret(editor.Length());
    // Typed characters outside the system code page stay what they are.
    const std::u16string typed = u" Caf\u00E9 \u03A9\u03BC\u03AD\u03B3\u03B1 \u4E2D\u6587 \u20AC!";
    for (char16_t c : typed) QtTesting::KeyClick(editor, c == u'!' ? 'S' : 0, std::u16string(1, c));
    QtTesting::ProcessEvents(50);
    ASSERT_GE(editor.Text().size(), typed.size());
    EXPECT_EQ(editor.Text().substr(editor.Text().size() - typed.size()), typed);

    // A length dragged with the mouse shows the hint next to it.
    view->VectMouseInteract = IEVM(vmDragLength);
    QtTesting::MousePress(*view, 300, 80);
    QtTesting::MouseDrag(*view, 420, 90);
    QtTesting::ProcessEvents(50);
    EXPECT_TRUE(view->MeasureHintVisible());

    const std::filesystem::path folder(TW_ARTIFACT_DIR);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, (folder / "qt-vector-measuring.png").string()));
    QtTesting::MouseRelease(*view, 420, 90);
    view->CommitTextEdit();
    const std::u16string& stored = view->GetObjRecord(memo)->Text;
    EXPECT_EQ(stored.substr(stored.size() - typed.size()), typed);
}
