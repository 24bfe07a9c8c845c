// The publish-options dialog, the publish command's SWF road and the update
// reminder, on Qt's offscreen plugin. Modal dialogs and the save dialog go
// through the main window's hooks, which act as the user would and press the
// dialog's own buttons; addresses and folders are captured, never opened.
#include <gtest/gtest.h>

#include <cmath>

#include "app/program/form_publish_image.h"
#include "app/program/form_update.h"
#include "app/program/tests/publish_window_fixture.h"
#include "platform/clock.h"

namespace {

struct TEnabled {
    bool frameRate, loopChoice, loopCount;
};

TEnabled Enabled(TFormPublish& d) {
    EXPECT_EQ(d.LblFrameRate->Enabled(), d.EditFrameRate->Enabled());
    EXPECT_EQ(d.UpDownFrameRate->Enabled(), d.EditFrameRate->Enabled());
    EXPECT_EQ(d.RdoLoopForever->Enabled(), d.RdoLoopCount->Enabled());
    EXPECT_EQ(d.UpDownLoopCount->Enabled(), d.EditLoopCount->Enabled());
    return {d.EditFrameRate->Enabled(), d.RdoLoopForever->Enabled(), d.EditLoopCount->Enabled()};
}

}  // namespace

// Defaults, the enabling rules of each choice (by clicks on the buttons),
// and the options read back, loop count 0 for "loop forever".
TEST_F(PublishWindow, OptionsDialogEnablingRulesAndChoices) {
    TFormMain& f = Create();
    TFormPublish& d = *f.FormPublish();
    EXPECT_TRUE(d.RdoPublishSWF->Checked());
    EXPECT_TRUE(d.RdoLoopForever->Checked());
    EXPECT_FALSE(d.ChkBrowseOutputFolder->Checked());
    EXPECT_EQ(d.UpDownFrameRate->Position(), 24);
    EXPECT_EQ(d.UpDownLoopCount->Position(), 1);
    d.Show();
    QtTesting::ProcessEvents(20);
    auto click = [&](TWinControl* c) {
        QtTesting::MouseClick(*c, 6, c->Height() / 2);
        QtTesting::ProcessEvents(10);
    };
    struct TCase {
        TUcRadioButton* type;
        TUcRadioButton* loop;
        bool frameRate, loopChoice, loopCount;
    };
    for (const TCase& c : {TCase{d.RdoPublishGIF, d.RdoLoopCount, true, true, true},
                           TCase{d.RdoPublishGIF, d.RdoLoopForever, true, true, false},
                           TCase{d.RdoPublishAVI, nullptr, true, false, false},
                           TCase{d.RdoPublishSWF, nullptr, false, false, false}}) {
        click(c.type);
        if (c.loop) click(c.loop);
        SCOPED_TRACE(UcSystem::WideToUtf8(c.type->Caption()));
        ASSERT_TRUE(c.type->Checked());
        const TEnabled e = Enabled(d);
        EXPECT_EQ(e.frameRate, c.frameRate);
        EXPECT_EQ(e.loopChoice, c.loopChoice);
        EXPECT_EQ(e.loopCount, c.loopCount);
    }
    // AVI with the loop count chosen earlier under GIF: still disabled.
    click(d.RdoPublishGIF);
    click(d.RdoLoopCount);
    click(d.RdoPublishAVI);
    EXPECT_FALSE(Enabled(d).loopCount);

    click(d.RdoPublishGIF);
    d.EditLoopCount->SetText(u"3");
    d.EditFrameRate->SetText(u"0");  // no rate of 0: the capture divides by it
    TPublishOptions o = d.Options();
    EXPECT_EQ(o.Kind, pkGIF);
    EXPECT_EQ(o.GifLoopCount(), 3);
    EXPECT_EQ(o.FrameRate(), 1);
    d.EditFrameRate->SetText(u"250");
    EXPECT_EQ(d.Options().FrameRate(), 100);
    click(d.RdoLoopForever);
    EXPECT_EQ(d.Options().GifLoopCount(), 0);

    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    ASSERT_TRUE(QtTesting::SaveWindowPicture(d, (pictures / "publish-dialog.png").string()));
    d.Hide();
}

// The publish command takes the project's frame rate into the dialog; SWF
// writes the movie and shows its HTML code, which "copy" puts on the
// clipboard; cancelling the dialog or the file choice writes nothing; the
// output folder opens when asked.
TEST_F(PublishWindow, PublishSwfFillsTheMemoAndCopyPutsItOnTheClipboard) {
    TFormMain& f = Create();
    f.EditFrameRate->SetText(u"17");
    f.MemoPublishHTML->SetText(u"earlier");
    chosen = (out / "banner").string();  // no extension typed

    answer = [](TUcForm& dialog) { dialog.ModalResult = mrCancel; };
    f.BtnPublish->Click();
    EXPECT_EQ(f.FormPublish()->UpDownFrameRate->Position(), 17);
    EXPECT_TRUE(filters.empty());
    answer = [](TUcForm& dialog) {
        auto& d = dynamic_cast<TFormPublish&>(dialog);
        d.RdoPublishSWF->SetChecked(true);
        d.ChkBrowseOutputFolder->SetChecked(true);
        d.BtnOk->Click();
    };
    const std::string keep = chosen;
    chosen.clear();
    f.BtnPublish->Click();  // the save dialog cancelled
    EXPECT_EQ(f.MemoPublishHTML->Text(), u"earlier");
    EXPECT_TRUE(folders.empty());
    chosen = keep;

    f.BtnPublish->Click();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters.back(), u"Flash movie(*.swf)|*.swf");
    const fs::path movie = out / "banner.swf";
    ASSERT_TRUE(fs::exists(movie)) << FileText(messages);
    const std::string head = FileText(movie).substr(0, 3);
    EXPECT_TRUE(head == "FWS" || head == "CWS") << head;
    const std::string html = UcSystem::WideToUtf8(f.MemoPublishHTML->Text());
    EXPECT_NE(html.find("value=\"banner.swf\""), std::string::npos) << html;
    EXPECT_NE(html.find("width=\"400\""), std::string::npos) << html;
    EXPECT_EQ(html.find(out.string()), std::string::npos) << "the folder stays out";
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(UcSystem::WideToUtf8(folders[0]), out.string() + "/");

    f.BtnCopyHTML->Click();
    QtTesting::ProcessEvents(20);
    std::u16string clip = QtTesting::SystemClipboardText();
    std::u16string memo = f.MemoPublishHTML->Text();
    // The memo may hand its lines over with either line end.
    auto plain = [](std::u16string s) {
        std::u16string r;
        for (char16_t c : s)
            if (c != u'\r') r += c;
        return r;
    };
    EXPECT_EQ(plain(clip), plain(memo));
    EXPECT_FALSE(fs::exists(messages)) << FileText(messages);
}

// A failed composition leaves the memo as it was and tells the user.
TEST_F(PublishWindow, FailedPublishKeepsTheMemo) {
    TFormMain& f = Create();
    f.MemoPublishHTML->SetText(u"earlier");
    chosen = (root / "no-such-folder/x/banner.swf").string();
    fs::create_directories(root / "no-such-folder");
    std::ofstream(root / "no-such-folder/x") << "a file, not a folder";
    answer = [](TUcForm& dialog) { dynamic_cast<TFormPublish&>(dialog).BtnOk->Click(); };
    f.BtnPublish->Click();
    EXPECT_EQ(f.MemoPublishHTML->Text(), u"earlier");
    ASSERT_TRUE(fs::exists(messages));
    EXPECT_NE(FileText(messages).find("banner.swf"), std::string::npos) << FileText(messages);
}

// The first activation with the reminder due stores today before the
// dialog shows; Yes hands the update page's address to the desktop (caught
// here) and closes with OK. The days shown are those counted when the texts
// were loaded.
TEST_F(PublishWindow, UpdateReminderAtFirstActivation) {
    const double today = std::floor(NowAsDateTime());
    SetAutoUpdate(true);
    SetUpdateDays(15);
    SetUpdateDate(today - 15);
    form = std::make_unique<TFormMain>(nullptr);
    form->OnShowPreview = [](const WideString&, int, int) {};
    std::vector<WideString> opened;
    form->FormUpdate()->OnOpenAddress = [&](const WideString& address) {
        opened.push_back(address);
        return true;
    };
    int results = -1;
    form->OnShowModal = [&](TUcForm& dialog) {
        ++modals;
        EXPECT_EQ(&dialog, form->FormUpdate());
        EXPECT_EQ(GetUpdateDate(), today);
        dialog.ModalResult = mrNone;
        form->FormUpdate()->BtnYes->Click();
        results = dialog.ModalResult;
        return dialog.ModalResult;
    };
    form->FormCreate();
    EXPECT_EQ(UcSystem::WideToUtf8(form->FormUpdate()->LblUpdateInfo->Caption()),
              "The last time you ran this check was 15 day(s) ago.");
    form->FormActivate();
    EXPECT_EQ(modals, 1);
    EXPECT_EQ(results, mrOk);
    ASSERT_EQ(opened.size(), 1u);
    const int templates = form->BgTemplateCount + form->TextTemplateCount + form->ImageTemplateCount;
    EXPECT_GT(templates, 0);
    EXPECT_EQ(opened[0], GetVendorHost() + u"/update/update.php?productid=1&version=2.4." +
                             UcSystem::Utf8ToWide(std::to_string(templates)));
    // Not again at the next activation; the About page's button shows it
    // whatever the settings, and stores today.
    form->FormActivate();
    EXPECT_EQ(modals, 1);
    SetAutoUpdate(false);
    SetUpdateDate(today - 3);
    form->BtnUpdate->Click();
    EXPECT_EQ(modals, 2);
    EXPECT_EQ(GetUpdateDate(), today);

    // Shown, the dialog answers Enter with Yes: the default button, which
    // has the focus first.
    TFormUpdate& update = *form->FormUpdate();
    update.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(update));
    QtTesting::ProcessEvents(20);
    TWinControl* focused = nullptr;
    for (TUcButton* button : {update.BtnYes, update.BtnNo, update.BtnSetting})
        if (button->Focused()) focused = button;
    ASSERT_EQ(focused, update.BtnYes);
    const size_t before = opened.size();
    QtTesting::KeyClick(*focused, VK_RETURN, u"\r");
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(opened.size(), before + 1);
    update.Hide();
}

// The settings dialog shows the stored settings; OK stores the choice (the
// days rounded), Cancel nothing.
TEST_F(PublishWindow, UpdateSettingsDialogStoresOnOkOnly) {
    TFormMain& f = Create();
    SetAutoUpdate(true);
    SetUpdateDays(15);
    TFormCheckUpdate& s = *f.FormCheckUpdate();
    answer = [&](TUcForm& dialog) {
        ASSERT_EQ(&dialog, &s);
        EXPECT_TRUE(s.RdoCheckAuto->Checked());
        EXPECT_EQ(s.SpinEditUpdateDays->Value(), 15);
        s.RdoCheckManually->SetChecked(true);
        s.SpinEditUpdateDays->SetValue(30);
        s.BtnCancel->Click();
    };
    f.FormUpdate()->BtnSettingClick();
    EXPECT_TRUE(GetAutoUpdate());
    EXPECT_EQ(GetUpdateDays(), 15);
    answer = [&](TUcForm&) {
        s.RdoCheckManually->SetChecked(true);
        s.SpinEditUpdateDays->SetValue(30);
        s.BtnOk->Click();
    };
    f.FormUpdate()->BtnSettingClick();
    EXPECT_FALSE(GetAutoUpdate());
    EXPECT_EQ(GetUpdateDays(), 30);
    answer = [&](TUcForm&) {
        EXPECT_FALSE(s.RdoCheckAuto->Checked());
        EXPECT_TRUE(s.RdoCheckManually->Checked());
        s.RdoCheckAuto->SetChecked(true);
        s.BtnOk->Click();
    };
    f.FormUpdate()->BtnSettingClick();
    EXPECT_TRUE(GetAutoUpdate());
    EXPECT_EQ(modals, 3);
}

// In German the dialogs speak German, the day count included.
TEST_F(PublishWindow, DialogsFollowTheLanguage) {
    TFormMain& f = Create();
    SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    EXPECT_EQ(f.FormPublish()->RdoLoopForever->Caption(), u"Endlos wiederholen");
    EXPECT_EQ(f.FormPublishImage()->BtnStop->Caption(), u"Anhalten");
    EXPECT_EQ(f.FormUpdate()->BtnYes->Caption(), u"Ja");
    // A fresh profile has never checked (not "0 days ago"); a stored check
    // gives its day count.
    EXPECT_EQ(f.FormUpdate()->LblUpdateInfo->Caption(), u"Sie haben diese Prüfung noch nie durchgeführt.");
    SetUpdateDate(std::floor(NowAsDateTime()) - 3);
    f.FormUpdate()->LoadLanguage();
    EXPECT_NE(f.FormUpdate()->LblUpdateInfo->Caption().find(u"Die letzte Suche nach Updates war vor 3 Tag(en)."),
              std::u16string::npos);
    EXPECT_EQ(f.FormCheckUpdate()->RdoCheckManually->Caption(), u"Manuell");
    // Pictures to look at: the longer German texts fit.
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    for (auto [dialog, name] : {std::pair<TUcForm*, const char*>{f.FormUpdate(), "update-dialog-de.png"},
                                {f.FormCheckUpdate(), "update-settings-de.png"},
                                {f.FormPublish(), "publish-dialog-de.png"}}) {
        dialog->Show();
        QtTesting::ProcessEvents(20);
        EXPECT_TRUE(QtTesting::SaveWindowPicture(*dialog, (pictures / name).string()));
        dialog->Hide();
    }
}

// The dialog shown for real: modal, OK clicked with the mouse, the choice
// of AVI read back.
TEST_F(PublishWindow, OptionsDialogShownModally) {
    TFormMain& f = Create();
    TFormPublish& d = *f.FormPublish();
    d.ModalResult = mrNone;
    TTimer timer(nullptr);
    timer.SetInterval(50);
    int step = 0;
    timer.OnTimer = [&](TComponent*) {
        if (!QtTesting::WindowVisible(d)) return;
        if (step++ == 0) {
            QtTesting::MouseClick(*d.RdoPublishAVI, 6, d.RdoPublishAVI->Height() / 2);
        } else {
            timer.SetEnabled(false);
            QtTesting::MouseClick(*d.BtnOk, 20, 10);
        }
    };
    timer.SetEnabled(true);
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_EQ(d.Options().Kind, pkAVI);
    EXPECT_FALSE(QtTesting::WindowVisible(d));
}

// A GIF whose folder cannot be written is refused before anything is
// composed, with the capture window never shown; an AVI the disk cannot
// hold is refused before the capture starts: the user is told, the capture
// window is closed again, and the publish command can run again. Until the
// player has started for the first time (which takes seconds), the window
// says it is starting.
TEST_F(PublishWindow, FailedExportClosesTheCaptureWindow) {
    ASSERT_FALSE(TPlayerHarness::SharedStarted()) << "this binary starts no player";
    TFormMain& f = Create();
    fs::create_directories(root / "blocked");
    std::ofstream(root / "blocked/x") << "a file, not a folder";
    chosen = (root / "blocked/x/banner.gif").string();
    answer = [](TUcForm& dialog) {
        auto& d = dynamic_cast<TFormPublish&>(dialog);
        d.RdoPublishGIF->SetChecked(true);
        d.BtnOk->Click();
    };
    f.BtnPublish->Click();
    ASSERT_TRUE(fs::exists(messages));
    EXPECT_NE(FileText(messages).find("Cannot write the GIF image"), std::string::npos) << FileText(messages);
    EXPECT_FALSE(QtTesting::WindowVisible(*f.FormPublishImage()));
    EXPECT_FALSE(f.FormPublishImage()->Capture().Capturing());
    EXPECT_EQ(f.FormPublishImage()->Caption(), u"Publish");
    TFormPublishImageWindow& w = *f.FormPublishImage();
    EXPECT_EQ(w.ProgressCapture->Note(), u"");

    fs::remove(messages);
    chosen = (root / "banner.avi").string();
    w.Capture().FreeDiskSpace = [](const std::string&) { return uint64_t(0); };
    answer = [](TUcForm& dialog) {
        auto& d = dynamic_cast<TFormPublish&>(dialog);
        d.RdoPublishAVI->SetChecked(true);
        d.BtnOk->Click();
    };
    f.BtnPublish->Click();
    EXPECT_NE(FileText(messages).find("Not enough free disk space"), std::string::npos) << FileText(messages);
    EXPECT_FALSE(QtTesting::WindowVisible(w));
    EXPECT_FALSE(w.Capture().Capturing());
    EXPECT_EQ(w.ProgressCapture->Note(), u"Starting the player");
    SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    f.BtnPublish->Click();
    EXPECT_EQ(w.ProgressCapture->Note(), u"Der Player wird gestartet");
    // As the window stands while the player starts, for a person to look at.
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    w.Show();
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(w, (pictures / "capture-starting-de.png").string()));
    w.Hide();
}

// A movie wider than the player plays: its GIF or AVI export is refused as
// soon as it is chosen, with the player's limit, before the file is asked
// for or anything is composed.
TEST_F(PublishWindow, AnExportTheMoviesSizeRulesOutIsRefusedWhenChosen) {
    TFormMain& f = Create();
    f.EditMovieWidth->SetText(u"5000");
    for (TPublishKind kind : {pkGIF, pkAVI}) {
        SCOPED_TRACE(kind == pkGIF ? "GIF" : "AVI");
        fs::remove(messages);
        filters.clear();
        answer = [kind](TUcForm& dialog) {
            auto& d = dynamic_cast<TFormPublish&>(dialog);
            (kind == pkGIF ? d.RdoPublishGIF : d.RdoPublishAVI)->SetChecked(true);
            d.BtnOk->Click();
        };
        f.BtnPublish->Click();
        EXPECT_TRUE(filters.empty());
        const std::string said = FileText(messages);
        EXPECT_NE(said.find("plays movies of at most 4096 x 4096 pixels: this movie is 5000 x "), std::string::npos)
            << said;
        EXPECT_FALSE(QtTesting::WindowVisible(*f.FormPublishImage()));
    }
}
