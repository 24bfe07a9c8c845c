// Windows as a user meets them, on Qt's offscreen plugin: titles, menus,
// keys, hints, the clipboard, and the toolkit's loop inside Qt's nested
// loops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "controls/ui/ucactnlist.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/uchintwindow.h"
#include "controls/ui/ucmenus.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/testing/test_support.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt/qt_testing.h"
#include "require_qt.h"

namespace {

// Pixels of the surface whose colour is far from the background's.
int InkPixels(const TBitmap& surface, const TRect& area, TColor background) {
    int ink = 0;
    for (int32_t y = std::max(area.Top, 0); y < std::min(area.Bottom, surface.Height()); ++y) {
        const uint8_t* row = surface.ScanLine(y);
        for (int32_t x = std::max(area.Left, 0); x < std::min(area.Right, surface.Width()); ++x) {
            const uint8_t* p = row + x * 4;  // blue, green, red
            const int distance = std::abs(p[2] - RedOf(background)) + std::abs(p[1] - GreenOf(background)) +
                                 std::abs(p[0] - BlueOf(background));
            if (distance > 200) ++ink;
        }
    }
    return ink;
}

// Sets the application's OnHint for one test.
struct THintHandler {
    explicit THintHandler(TNotifyEvent handler) { Application().OnHint = std::move(handler); }
    ~THintHandler() { Application().OnHint = nullptr; }
};

}  // namespace

TEST(UcWindows, AWideCaptionIsTheTitleAndALabelPaintsItWithOurCanvas) {
    REQUIRE_QT();
    const WideString caption = u"Ελληνικά Русский 中文";
    TUcForm form(nullptr);
    form.SetBounds(40, 40, 420, 160);
    form.SetCaption(caption);
    auto* label = new TUcLabel(&form);
    label->Font.Name = "WenQuanYi Micro Hei";
    label->Font.Height = -20;
    label->SetBounds(10, 10, 10, 10);
    label->SetParent(&form);
    label->SetCaption(caption);
    form.Show();
    EXPECT_EQ(QtTesting::WindowTitle(form), caption);
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return !form.NeedsPaint(); }));
    const TBitmap& surface = form.NativeWindow()->Surface();
    const TColor face = ColorToRGB(form.Color);
    // Each script's glyphs left ink in its third of the label.
    const TRect box = label->BoundsRect();
    ASSERT_GT(label->Width(), 200);
    TCanvas measure(const_cast<TBitmap&>(surface));
    measure.Font = label->Font;
    const int32_t greek = measure.TextExtent(u"Ελληνικά ").cx;
    const int32_t russian = measure.TextExtent(u"Ελληνικά Русский ").cx;
    EXPECT_GT(InkPixels(surface, {box.Left, box.Top, box.Left + greek, box.Bottom}, face), 40);
    EXPECT_GT(InkPixels(surface, {box.Left + greek, box.Top, box.Left + russian, box.Bottom}, face), 40);
    EXPECT_GT(InkPixels(surface, {box.Left + russian, box.Top, box.Right, box.Bottom}, face), 40);
    EXPECT_EQ(measure.FontFace().FamilyName(), "WenQuanYi Micro Hei");
    // Another title on the fly.
    form.SetCaption(u"Ωμέγα");
    EXPECT_EQ(QtTesting::WindowTitle(form), u"Ωμέγα");
}

TEST(UcWindows, AMenuBarShowsWideItemsRunsThemAndGivesTheirHintsToTheStatusLine) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(60, 60, 480, 240);
    form.SetCaption(u"Меню");
    auto* status = new TUcStatusBar(&form);
    status->SetParent(&form);
    THintHandler showHints([&](TComponent*) { status->SetSimpleText(UcApplication().GetWideHint()); });
    auto* preview = new TUcAction(&form);
    preview->SetCaption(u"&Просмотр");
    preview->SetHint(u"Просмотр|Показать фильм в окне");
    preview->SetShortCut(ShortCut(VK_F9, 0));
    int previews = 0;
    preview->OnExecute = [&](TBasicAction*) { ++previews; };
    auto* menu = new TMainMenu(&form);
    auto* file = new TUcMenuItem(&form);
    file->SetWideCaption(u"&Файл");
    auto* exportMenu = new TUcMenuItem(&form);
    exportMenu->SetWideCaption(u"Экспорт");
    auto* gif = new TUcMenuItem(&form);
    gif->SetWideCaption(u"GIF…");
    gif->SetWideHint(u"GIF|Сохранить как GIF");
    auto* line = new TUcMenuItem(&form);
    line->SetCaption("-");
    auto* previewItem = new TUcMenuItem(&form);
    previewItem->SetAction(preview);
    menu->Items()->Add(file);
    file->Add(previewItem);
    file->Add(line);
    file->Add(exportMenu);
    exportMenu->Add(gif);
    int gifs = 0;
    gif->OnClick = [&](TComponent*) { ++gifs; };
    form.SetMenu(menu);
    auto* button = new TUcButton(&form);
    button->SetBounds(10, 10, 120, 28);
    button->SetParent(&form);
    button->SetAction(preview);
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));

    const QtTesting::TMenuItemState shown = QtTesting::MenuItemState(form, *previewItem);
    ASSERT_TRUE(shown.Found);
    EXPECT_EQ(shown.Text, u"&Просмотр");
    EXPECT_EQ(shown.ShortCut, u"F9");
    EXPECT_TRUE(QtTesting::MenuItemState(form, *line).Separator);
    EXPECT_EQ(QtTesting::MenuItemState(form, *file).Text, u"&Файл");

    // Hovering an item puts its long hint in the status line.
    ASSERT_TRUE(QtTesting::HoverMenuItem(form, *gif));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return status->SimpleText() == u"Сохранить как GIF"; }))
        << UcSystem::WideToUtf8(status->SimpleText());
    // Clicking it runs it.
    ASSERT_TRUE(QtTesting::ClickMenuItem(form, *gif));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return gifs == 1; }));
    QtTesting::ClosePopup();
    // The shortcut and the item both run the action.
    QtTesting::KeyClick(form, VK_F9, u"");
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return previews == 1; }));
    ASSERT_TRUE(QtTesting::ClickMenuItem(form, *previewItem));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return previews == 2; }));
    // A disabled action disables its menu item and its button.
    preview->SetEnabled(false);
    EXPECT_FALSE(QtTesting::MenuItemState(form, *previewItem).Enabled);
    EXPECT_FALSE(button->Enabled());
    QtTesting::KeyClick(form, VK_F9, u"");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(previews, 2);
}

TEST(UcWindows, TheAcceleratorOfAMenuOpensIt) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(60, 60, 300, 200);
    auto* menu = new TMainMenu(&form);
    auto* file = new TUcMenuItem(&form);
    file->SetWideCaption(u"&File");
    auto* open = new TUcMenuItem(&form);
    open->SetWideCaption(u"Открыть");
    file->Add(open);
    menu->Items()->Add(file);
    form.SetMenu(menu);
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    QtTesting::KeyClick(form, 'F', u"f", ssAlt);
    EXPECT_TRUE(QtTesting::WaitUntil([] { return QtTesting::PopupOpen(); }));
    QtTesting::ClosePopup();
}

TEST(UcWindows, MessagesAndTimersRunWhileAModalDialogOrAPopupMenuIsOpen) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(80, 80, 300, 200);
    form.Show();
    auto* timer = new TTimer(&form);
    timer->SetInterval(20);
    int ticks = 0, posted = 0;
    bool closed = false;
    // Posted messages reach their window while the loop is nested.
    struct TProbe : TCustomControl {
        TProbe(TComponent* owner, int& count) : TCustomControl(owner) {
            HandleMessage(WM_USER + 7, [&count](TMessage&, const TMessageHandler&) { ++count; });
        }
    };
    auto* probe = new TProbe(&form, posted);
    probe->SetParent(&form);
    const HWND handle = probe->Handle();
    timer->OnTimer = [&](TComponent*) {
        ++ticks;
        Application().PostMessage(handle, WM_USER + 7);
        if (posted >= 2 && (QtTesting::ModalOpen() || QtTesting::PopupOpen())) {
            closed = QtTesting::ModalOpen() ? QtTesting::CloseModal() : QtTesting::ClosePopup();
        }
    };
    // A modal dialog of the platform (QDialog::exec inside).
    TColorDialog colours(&form);
    EXPECT_FALSE(colours.Execute());
    EXPECT_TRUE(closed);
    EXPECT_GE(posted, 2);
    // A pop-up menu (QMenu::exec inside).
    ticks = 0;
    posted = 0;
    closed = false;
    TUcPopupMenu popup(&form);
    auto* item = new TUcMenuItem(&form);
    item->SetWideCaption(u"Пункт");
    popup.Items()->Add(item);
    popup.Popup(100, 100);
    EXPECT_TRUE(closed);
    EXPECT_GE(posted, 2);
    // A modal form of our own.
    ticks = 0;
    TUcForm dialog(nullptr);
    dialog.SetBounds(120, 120, 200, 100);
    timer->OnTimer = [&](TComponent*) {
        if (++ticks == 3) dialog.ModalResult = mrOk;
    };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    timer->SetEnabled(false);
}

TEST(UcWindows, AFormWithKeyPreviewSwallowsAKeyAndWideTextArrivesWhole) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(100, 100, 300, 120);
    form.KeyPreview = true;
    std::vector<uint16_t> previewed;
    form.OnKeyDown = [&](TComponent*, uint16_t& key, TShiftState) {
        previewed.push_back(key);
        if (key == VK_F9) key = 0;
    };
    form.OnKeyPress = [&](TComponent*, char16_t& key) {
        if (key == u'#') key = 0;  // swallowed
    };
    auto* edit = new TUcEdit(&form);
    edit->SetBounds(10, 10, 200, 24);
    edit->SetParent(&form);
    std::vector<uint16_t> editKeys;
    edit->OnKeyDown = [&](TComponent*, uint16_t& key, TShiftState) { editKeys.push_back(key); };
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    edit->SetFocus();
    QtTesting::KeyClick(*edit, VK_F9, u"");
    EXPECT_EQ(previewed, std::vector<uint16_t>{VK_F9});
    EXPECT_TRUE(editKeys.empty());
    QtTesting::KeyClick(*edit, 'A', u"a");
    QtTesting::KeyClick(*edit, 0, u"#");
    QtTesting::KeyClick(*edit, 0, u"Ωщ中😀");
    EXPECT_EQ(editKeys, std::vector<uint16_t>{'A'});
    EXPECT_EQ(edit->Text(), u"aΩщ中😀");
}

TEST(UcWindows, AWideHintShowsAfterThePauseNearTheMouseSizedToItsTextAndHidesOnLeave) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(120, 120, 320, 200);
    auto* button = new TUcButton(&form);
    button->SetBounds(20, 20, 120, 30);
    button->SetParent(&form);
    auto* label = new TUcLabel(&form);
    label->SetBounds(20, 80, 100, 20);
    label->SetParent(&form);
    label->SetCaption(u"Метка");
    label->SetHint(u"Подсказка 提示|Длинная часть");
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    const uint32_t pause = Application().HintPause;
    Application().HintPause = 100;
    QtTesting::MouseMove(form, label->Left() + 5, label->Top() + 5);
    EXPECT_EQ(Application().HintWindow(), nullptr);  // not before the pause
    ASSERT_TRUE(QtTesting::WaitUntil([] { return Application().HintWindow() && Application().HintWindow()->Visible(); }));
    auto* hint = dynamic_cast<TUcCustomHintWindow*>(Application().HintWindow());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->Caption(), u"Подсказка 提示");
    EXPECT_TRUE(QtTesting::WindowVisible(*hint));
    // Near the mouse: just below the pointer.
    const TPoint mouse = Application().CursorPos();
    const TRect at = QtTesting::ScreenGeometry(*hint);
    EXPECT_NEAR(at.Left, mouse.X, 2);
    EXPECT_GT(at.Top, mouse.Y);
    EXPECT_LT(at.Top, mouse.Y + 40);
    // Sized to its text.
    TBitmap scratch;
    TCanvas canvas(scratch);
    canvas.Font = hint->Font;
    const TSize text = canvas.TextExtent(u"Подсказка 提示");
    EXPECT_EQ(at.Right - at.Left, text.cx + 8);
    EXPECT_EQ(at.Bottom - at.Top, text.cy + 4);
    QtTesting::MouseLeave(form);
    EXPECT_EQ(Application().HintWindow(), nullptr);
    Application().HintPause = pause;
}

TEST(UcWindows, WideTextCopiedFromOneEditPastesIntoAnotherAndTheSystemClipboard) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(140, 140, 320, 120);
    auto* from = new TUcEdit(&form);
    from->SetBounds(10, 10, 200, 24);
    from->SetParent(&form);
    auto* to = new TUcEdit(&form);
    to->SetBounds(10, 50, 200, 24);
    to->SetParent(&form);
    form.Show();
    from->SetText(u"Копия αβγ 复制");
    from->SelectAll();
    from->CopyToClipboard();
    EXPECT_EQ(QtTesting::SystemClipboardText(), u"Копия αβγ 复制");
    EXPECT_EQ(Clipboard().AsText(), u"Копия αβγ 复制");
    to->PasteFromClipboard();
    EXPECT_EQ(to->Text(), u"Копия αβγ 复制");
    // And back: text put on the clipboard by the toolkit pastes into an edit.
    Clipboard().SetAsText(u"Ещё 再");
    EXPECT_EQ(QtTesting::SystemClipboardText(), u"Ещё 再");
    to->SelectAll();
    to->PasteFromClipboard();
    EXPECT_EQ(to->Text(), u"Ещё 再");
    // A private format travels as its own type beside the text.
    Clipboard().SetFormats({{"text/plain", "x"}, {ClipboardFormatMime("VIDURER VECT"), std::string("\0\1\2", 3)}});
    EXPECT_EQ(Clipboard().AsFormat("application/x-vidurer-vect"), std::string("\0\1\2", 3));
}

// The application's wide title reaches message boxes whole (not the "?" of
// its code-page form), as does UTF-8 message text; the wide hint follows
// the mouse and stays whole after the control is gone.
TEST(UcWindows, TheWideTitleReachesMessageBoxesAndTheWideHintFollowsTheMouse) {
    REQUIRE_QT();
    const std::string log = ::testing::TempDir() + "uc-messages-" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    setenv("TW_UI_MESSAGE_LOG", log.c_str(), 1);
    const std::string oldTitle = Application().Title;
    UcApplication().SetWideTitle(u"Ωμέγα 中文");
    EXPECT_EQ(Application().Title, "????? ??");
    EXPECT_EQ(UcApplication().GetWideTitle(), u"Ωμέγα 中文");
    Application().MessageBox("Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9", "");
    // Code-page text still reads as such.
    Application().MessageBox("Caf\xE9", "T\xEAte");
    // A title set in 8-bit text afterwards wins over the stale wide one.
    Application().Title = "Plain";
    Application().MessageBox("x", "");
    unsetenv("TW_UI_MESSAGE_LOG");
    Application().Title = oldTitle;
    Application().WideTitle.clear();
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE4\xB8\xAD\xE6\x96\x87: Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9\n"
                    "T\xC3\xAAte: Caf\xC3\xA9\nPlain: x\n");
    std::remove(log.c_str());

    TUcForm form(nullptr);
    form.SetBounds(80, 80, 300, 120);
    auto* button = new TUcButton(&form);
    button->SetBounds(10, 10, 120, 28);
    button->SetParent(&form);
    button->SetHint(u"Δέλτα|Δέλτα και Ωμέγα");
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    Application().MouseInput(form, WM_MOUSEMOVE, 20, 20);
    EXPECT_EQ(Application().Hint(), "????? ??? ?????");
    // The toolkit forgets the control (as when it goes) while the status
    // line still shows its hint: the wide hint is still whole.
    Application().ForgetControl(*button);
    EXPECT_EQ(UcApplication().GetWideHint(), u"Δέλτα και Ωμέγα");
}

// A menu item's shortcut text follows the keyboard layout in force when the
// menu is made.
TEST(UcWindows, AMenuItemsShortcutTextFollowsTheKeyboardLayout) {
    REQUIRE_QT();
    setenv("XKB_DEFAULT_LAYOUT", "ru", 1);
    TUcForm form(nullptr);
    form.SetBounds(60, 60, 300, 160);
    auto* menu = new TMainMenu(&form);
    auto* file = new TUcMenuItem(&form);
    file->SetWideCaption(u"&\u0424\u0430\u0439\u043B");
    auto* all = new TUcMenuItem(&form);
    all->SetWideCaption(u"\u0412\u0441\u0451");
    all->SetShortCut(ShortCut('A', ssCtrl));
    menu->Items()->Add(file);
    file->Add(all);
    form.SetMenu(menu);
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    const QtTesting::TMenuItemState shown = QtTesting::MenuItemState(form, *all);
    ASSERT_TRUE(shown.Found);
    EXPECT_EQ(shown.Text, u"\u0412\u0441\u0451");
    EXPECT_EQ(shown.ShortCut, u"Ctrl+\u0424");
    unsetenv("XKB_DEFAULT_LAYOUT");
}

// A menu that draws its items itself: each item is as large as its measure
// event says and shows what its draw event paints, in the state the mouse
// or the keys put it in; an item without handlers draws its wide caption
// and shortcut in the toolkit's look.
TEST(UcWindows, AnOwnerDrawnMenuMeasuresAndPaintsItsWideItems) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(60, 60, 420, 260);
    auto* menu = new TMainMenu(&form);
    menu->SetOwnerDraw(true);
    auto* file = new TUcMenuItem(&form);
    file->SetWideCaption(u"&Файл");
    file->OnMeasureItem = [](TMenuItem*, TCanvas&, int& width, int&) { width = 90; };
    auto* swatch = new TUcMenuItem(&form);
    swatch->SetWideCaption(u"Образец");
    swatch->OnMeasureItem = [](TMenuItem*, TCanvas&, int& width, int& height) {
        width = 180;
        height = 40;
    };
    std::vector<TOwnerDrawState> swatchStates;
    swatch->OnAdvancedDrawItem = [&](TMenuItem*, TCanvas& canvas, const TRect& rect, TOwnerDrawState state) {
        swatchStates.push_back(state);
        canvas.Brush.Color = (state & odSelected) ? 0xFF0000 : 0x0000FF;  // blue when selected, else red
        canvas.FillRect(rect);
    };
    auto* wide = new TUcMenuItem(&form);
    wide->SetWideCaption(u"Ωμέγα Русский");
    wide->SetShortCut(ShortCut('O', ssCtrl));
    int opened = 0;
    wide->OnClick = [&](TComponent*) { ++opened; };
    auto* ticked = new TUcMenuItem(&form);
    ticked->SetWideCaption(u"Отмечено");
    ticked->SetChecked(true);
    ticked->SetDefault(true);
    auto* line = new TUcMenuItem(&form);
    line->SetCaption("-");
    auto* off = new TUcMenuItem(&form);
    off->SetWideCaption(u"Недоступно");
    off->SetEnabled(false);
    std::vector<TOwnerDrawState> offStates;
    off->OnDrawItem = [&](TMenuItem*, TCanvas& canvas, const TRect& rect, bool) {
        canvas.Brush.Color = 0x00FF00;
        canvas.FillRect(rect);
    };
    off->OnAdvancedDrawItem = [&](TMenuItem*, TCanvas&, const TRect&, TOwnerDrawState state) { offStates.push_back(state); };
    menu->Items()->Add(file);
    for (TMenuItem* item : std::initializer_list<TMenuItem*>{swatch, wide, ticked, line, off}) file->Add(item);
    form.SetMenu(menu);
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));

    // The bar's item takes the width its measure event gave.
    EXPECT_EQ(QtTesting::MenuBarItemRect(form, *file).Right - QtTesting::MenuBarItemRect(form, *file).Left, 90);
    // The mouse on the swatch: it is 40 high, at least 180 wide, and painted
    // by its event in the selected state. (The mouse comes from elsewhere:
    // a move to where it already is selects nothing.)
    QtTesting::MouseMove(form, 300, 200);
    ASSERT_TRUE(QtTesting::HoverMenuItem(form, *swatch));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::PopupSelectedCommand() == swatch->Command(); }));
    const TRect swatchRect = QtTesting::PopupItemRect(*swatch);
    EXPECT_EQ(swatchRect.Bottom - swatchRect.Top, 40);
    EXPECT_GE(swatchRect.Right - swatchRect.Left, 180);
    auto colourAt = [](const TBitmap& picture, const TRect& r) {
        const uint8_t* p = picture.ScanLine((r.Top + r.Bottom) / 2) + (r.Left + r.Right) / 2 * 4;
        return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
    };
    TBitmap picture;
    ASSERT_TRUE(QtTesting::GrabPopup(picture));
    EXPECT_EQ(colourAt(picture, swatchRect), TColor(0xFF0000));
    ASSERT_FALSE(swatchStates.empty());
    EXPECT_TRUE(swatchStates.back() & odSelected);
    // The disabled item: both events, the disabled state passed.
    const TRect offRect = QtTesting::PopupItemRect(*off);
    EXPECT_EQ(colourAt(picture, offRect), TColor(0x00FF00));
    ASSERT_FALSE(offStates.empty());
    EXPECT_EQ(offStates.back() & (odDisabled | odSelected), odDisabled);

    // The down key selects the wide item, drawn by the toolkit: the swatch
    // is red again, the wide item's caption and shortcut are ink on the
    // highlight, on both sides of the row.
    swatchStates.clear();
    ASSERT_TRUE(QtTesting::PopupKey(VK_DOWN));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::PopupSelectedCommand() == wide->Command(); }));
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(QtTesting::GrabPopup(picture));
    EXPECT_EQ(colourAt(picture, swatchRect), TColor(0x0000FF));
    ASSERT_FALSE(swatchStates.empty());
    EXPECT_FALSE(swatchStates.back() & odSelected);
    const TRect wideRect = QtTesting::PopupItemRect(*wide);
    const TColor highlight = ColorToRGB(SysColor(COLOR_HIGHLIGHT));
    const int half = (wideRect.Left + wideRect.Right) / 2;
    EXPECT_EQ(colourAt(picture, {wideRect.Left + 2, wideRect.Top, wideRect.Left + 4, wideRect.Top + 4}), highlight);
    EXPECT_GT(InkPixels(picture, {wideRect.Left, wideRect.Top, half, wideRect.Bottom}, highlight), 40);
    EXPECT_GT(InkPixels(picture, {half, wideRect.Top, wideRect.Right, wideRect.Bottom}, highlight), 20);
    // The checked item's tick in the column left of its caption.
    const TRect tickedRect = QtTesting::PopupItemRect(*ticked);
    const TColor face = ColorToRGB(SysColor(COLOR_MENU));
    EXPECT_GT(InkPixels(picture, {tickedRect.Left, tickedRect.Top, tickedRect.Left + 18, tickedRect.Bottom}, face), 8);
    const std::filesystem::path folder = std::filesystem::path(TW_ARTIFACT_DIR) / "controls";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(QtTesting::SavePopupPicture((folder / "owner-drawn-menu.png").string()));
    // Enter runs it.
    ASSERT_TRUE(QtTesting::PopupKey(VK_RETURN));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return opened == 1; }));
    QtTesting::ClosePopup();
}

// A pop-up menu that draws its items: its item is as high as measured and
// shows what its event painted while the menu is open.
TEST(UcWindows, AnOwnerDrawnPopupMenuPaintsItsItems) {
    REQUIRE_QT();
    TUcForm form(nullptr);
    form.SetBounds(80, 80, 300, 200);
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    TUcPopupMenu popup(&form);
    popup.SetOwnerDraw(true);
    auto* item = new TUcMenuItem(&form);
    item->SetWideCaption(u"Пункт");
    item->OnMeasureItem = [](TMenuItem*, TCanvas&, int&, int& height) { height = 33; };
    item->OnDrawItem = [](TMenuItem*, TCanvas& canvas, const TRect& rect, bool) {
        canvas.Brush.Color = 0x00FFFF;
        canvas.FillRect(rect);
    };
    popup.Items()->Add(item);
    TRect shown;
    TColor colour = 0;
    auto* timer = new TTimer(&form);
    timer->OnTimer = [&](TComponent*) {
        if (!QtTesting::PopupOpen()) return;
        shown = QtTesting::PopupItemRect(*item);
        TBitmap picture;
        if (QtTesting::GrabPopup(picture) && shown.Bottom > shown.Top) {
            const uint8_t* p = picture.ScanLine((shown.Top + shown.Bottom) / 2) + (shown.Left + shown.Right) / 2 * 4;
            colour = static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
        }
        QtTesting::ClosePopup();
    };
    timer->SetInterval(20);  // with its handler: the timer runs
    popup.Popup(120, 120);
    timer->SetEnabled(false);
    EXPECT_EQ(shown.Bottom - shown.Top, 33);
    EXPECT_EQ(colour, TColor(0x00FFFF));
}

// MDI children with wide captions live in the MDI form's client area, below
// its tool bar; a translucent child keeps its translucency in a new window.
// Without the MDI form none can be made.
TEST(UcWindows, MdiChildFormsLiveInTheMdiFormAndKeepTheirTranslucency) {
    REQUIRE_QT();
    TCustomForm* const mainBefore = Application().MainForm;
    {
        TUcForm orphan(nullptr);
        orphan.SetFormStyle(TFormStyle::fsMDIChild);
        Application().MainForm = nullptr;
        EXPECT_THROW(orphan.Show(), EInvalidOperation);
    }
    TUcForm frame(nullptr);
    frame.SetFormStyle(TFormStyle::fsMDIForm);
    frame.SetBounds(40, 40, 520, 360);
    frame.SetCaption(u"MDI");
    auto* bar = new TUcButton(&frame);
    bar->SetBounds(0, 0, 520, 32);
    bar->SetAlign(TAlign::alTop);
    bar->SetParent(&frame);
    bar->SetCaption(u"Werkzeuge \u2014 \u5DE5\u5177");
    Application().MainForm = &frame;
    frame.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(frame));
    const WideString captions[] = {u"\u0394\u03AD\u03BB\u03C4\u03B1", u"\u4E2D\u6587 \u0420\u0443\u0441"};
    const TColor colours[] = {0x3030E0, 0xE07030};
    std::vector<std::unique_ptr<TUcForm>> children;
    for (int i = 0; i < 2; ++i) {
        auto child = std::make_unique<TUcForm>(nullptr);
        child->SetFormStyle(TFormStyle::fsMDIChild);
        child->SetBounds(20 + 150 * i, 20 + 40 * i, 240, 160);
        child->SetCaption(captions[i]);
        child->Color = colours[i];
        child->Show();
        children.push_back(std::move(child));
    }
    EXPECT_EQ(QtTesting::MdiChildTitles(frame), (std::vector<std::u16string>{captions[0], captions[1]}));
    ASSERT_EQ(frame.MDIChildCount(), 2);
    // In the client area below the bar, their client areas as large as
    // their bounds say.
    QtTesting::ProcessEvents(50);
    const TPoint frameOrigin = frame.ClientOrigin(), childOrigin = children[0]->ClientOrigin();
    EXPECT_GE(childOrigin.Y, frameOrigin.Y + 32 + 20);
    EXPECT_GE(childOrigin.X, frameOrigin.X + 20);
    const TRect shown = QtTesting::ClientArea(*children[0]);
    EXPECT_EQ(shown.Right, 240);
    EXPECT_EQ(shown.Bottom, children[0]->ClientHeight());
    // Its close button leaves it in the MDI form, as an icon.
    QtTesting::CloseWindow(*children[0]);
    EXPECT_TRUE(children[0]->Minimized());
    children[0]->SetMinimized(false);
    EXPECT_FALSE(children[0]->Minimized());
    // The second, translucent, stays so in a new window.
    children[1]->SetAlphaBlendValue(140);
    children[1]->SetAlphaBlend(true);
    EXPECT_NEAR(QtTesting::WindowOpacity(*children[1]), 140 / 255.0, 0.01);
    children[1]->RecreateWnd();
    EXPECT_NEAR(QtTesting::WindowOpacity(*children[1]), 140 / 255.0, 0.01);
    EXPECT_EQ(QtTesting::MdiChildTitles(frame), (std::vector<std::u16string>{captions[0], captions[1]}));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return !children[1]->NeedsPaint() && !frame.NeedsPaint(); }));
    QtTesting::ProcessEvents(50);
    const std::filesystem::path folder = std::filesystem::path(TW_ARTIFACT_DIR) / "controls";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(frame, (folder / "mdi-form.png").string()));
    children.clear();
    EXPECT_EQ(frame.MDIChildCount(), 0);
    EXPECT_TRUE(QtTesting::MdiChildTitles(frame).empty());
    Application().MainForm = mainBefore;
}

// A top-level form's translucency and see-through colour, kept in a new
// window: its bare client area lets the desktop through, its button not.
TEST(UcWindows, ALayeredFormsTranslucencyAndSeeThroughColourOutliveANewWindow) {
    REQUIRE_QT();
    TCustomForm* const mainBefore = Application().MainForm;
    TUcForm form(nullptr);
    form.SetBounds(60, 60, 300, 160);
    form.Color = 0x00FF00;
    auto* button = new TUcButton(&form);
    button->SetBounds(20, 20, 120, 40);
    button->SetParent(&form);
    button->SetCaption(u"\u0421\u0442\u0430\u0440\u0442");
    form.SetAlphaBlend(true);
    form.SetAlphaBlendValue(200);
    form.SetTransparentColorValue(0x00FF00);
    form.SetTransparentColor(true);
    form.Show();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return !form.NeedsPaint(); }));
        QtTesting::ProcessEvents(20);
        EXPECT_NEAR(QtTesting::WindowOpacity(form), 200 / 255.0, 0.01);
        EXPECT_TRUE(QtTesting::WindowShapeLeavesOut(form, 200, 100));
        EXPECT_FALSE(QtTesting::WindowShapeLeavesOut(form, 30, 30));
        form.RecreateWnd();
        form.Show();
    }
    form.SetTransparentColor(false);
    form.SetAlphaBlend(false);
    EXPECT_FALSE(QtTesting::WindowShapeLeavesOut(form, 200, 100));
    EXPECT_NEAR(QtTesting::WindowOpacity(form), 1.0, 0.001);
    Application().MainForm = mainBefore;
}
