// The publish-options dialog, the publish command's SWF road and the update
// reminder, on Qt's offscreen plugin. Modal dialogs and the save dialog go
// through the main window's hooks, which act as the user would and press the
// dialog's own buttons; addresses and folders are captured, never opened.
#include <gtest/gtest.h>

#include <cmath>

#include "app/composer.h"
#include "swf/reader.h"
#include "swf/tag_codes.h"
#include "app/program/form_add_image.h"
#include "app/program/form_font_option.h"
#include "app/program/form_input_text.h"
#include "app/program/form_publish_image.h"
#include "app/program/form_update.h"
#include "app/program/spin_edit.h"
#include "app/program/tests/language_coverage.h"
#include "app/program/tests/publish_window_fixture.h"
#include "app/tests/kit/background_movie.h"
#include "app/publish_image.h"
#include "app/wording.h"
#include "app/written_files.h"
#include "controls/ui/bmspinedit.h"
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
    d.EditFrameRate->SetText(u"12");
    TPublishOptions o = d.Options();
    EXPECT_EQ(o.Kind, pkGIF);
    EXPECT_EQ(o.GifLoopCount(), 3);
    EXPECT_EQ(o.FrameRate(), 12);
    // A number the field does not take is never read as another: the value
    // held stays (and OK refuses it).
    d.EditFrameRate->SetText(u"0");  // no rate of 0: the capture divides by it
    EXPECT_EQ(d.Options().FrameRate(), 24);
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
    EXPECT_EQ(filters.back(), u"Flash movie (*.swf)|*.swf");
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

// The system's reason why a file cannot be made speaks the interface's
// language, as the rest of the window does: a movie published where no file
// can be made ("/proc"), and one whose name is longer than a folder takes.
TEST_F(PublishWindow, TheSystemsReasonASaveFailedIsSaidInTheLanguage) {
    TFormMain& f = Create();
    answer = [](TUcForm& dialog) { dynamic_cast<TFormPublish&>(dialog).BtnOk->Click(); };
    struct TCase {
        const char* language;
        std::string lead, missing, tooLong;  // the lead names the file at %s
    };
    for (const TCase& c :
         {TCase{"German", "Die Datei „%s“ lässt sich nicht anlegen. ", "Datei oder Ordner nicht gefunden",
                "Der Dateiname ist zu lang"},
          TCase{"French", "Impossible de créer le fichier « %s ». ", "Aucun fichier ou dossier de ce nom",
                "Nom de fichier trop long"},
          TCase{"English", "Cannot create file \"%s\". ", "No such file or directory", "File name too long"}}) {
        SCOPED_TRACE(c.language);
        SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + c.language + ".ini"));
        for (const auto& [file, reason] : {std::pair<std::string, std::string>{"/proc/intro.swf", c.missing},
                                           {(root / (std::string(252, 'L') + ".swf")).string(), c.tooLong}}) {
            fs::remove(messages);
            chosen = file;
            f.BtnPublish->Click();
            ASSERT_TRUE(fs::exists(messages));
            const std::string said = FileText(messages);
            const size_t slot = c.lead.find("%s");
            const std::string expected = c.lead.substr(0, slot) + file + c.lead.substr(slot + 2) + reason;
            EXPECT_NE(said.find(expected), std::string::npos) << said;
        }
    }
}

// A movie typed as "intro.html" would be its own page: the publish is
// refused before anything is written, in the interface's language, and the
// old "intro.html" stays; German and French translate every text a clash
// is told in.
TEST_F(PublishWindow, AMovieNamedLikeItsPageIsRefusedInTheLanguageAndTheOldPageKept) {
    TFormMain& f = Create();
    answer = [](TUcForm& dialog) { dynamic_cast<TFormPublish&>(dialog).BtnOk->Click(); };
    const fs::path old = out / "intro.html";
    std::ofstream(old) << "the old intro.html";
    chosen = old.string();
    std::set<WideString> keys;
    RecordLookups(&keys);
    for (const auto& [language, said] : std::vector<std::pair<std::string, std::string>>{
             {"German", "Der Film „" + old.string() + "“ kann nicht geschrieben werden: Die Seite des Films („" +
                            old.string() + "“) würde in dieselbe Datei geschrieben. Wählen Sie einen anderen Namen."},
             {"French", "Impossible d'écrire le film « " + old.string() + " » : la page du film (« " + old.string() +
                            " ») irait dans le même fichier. Choisissez un autre nom."}}) {
        SCOPED_TRACE(language);
        SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + language + ".ini"));
        fs::remove(messages);
        f.BtnPublish->Click();
        ASSERT_TRUE(fs::exists(messages));
        EXPECT_NE(FileText(messages).find(said), std::string::npos) << FileText(messages);
        EXPECT_EQ(FileText(old), "the old intro.html");
        EXPECT_FALSE(fs::exists(out / "ruffle"));
    }
    // The other texts of a clash: each file a command writes, and one it
    // would write over a file the project uses.
    for (const char16_t* what : {u"the movie", u"the movie's page", u"the web player's file", u"the GIF image",
                                 u"the AVI video", u"the project file", u"the file"})
        LangText(what);
    TNameClash read{{old.string(), u"the GIF image"}, {old.string(), u"the file"}, true};
    EXPECT_NE(read.Message([](const WideString& english) { return LangText(english); }), read.Message());
    RecordLookups(nullptr);
    ExpectShippedLanguagesTranslate(TW_PROGRAM_DIR + std::string("/"), keys);
}

// The first activation with the reminder due stores today before the
// dialog shows; Yes hands the update page's address to the desktop (caught
// here) and closes with OK. The days shown are those counted when the texts
// were loaded.
// The file the project was saved to, or opened from, is no name for its
// movie or an export: the publish is refused and the project file stays.
TEST_F(PublishWindow, TheProjectsOwnFileIsNeverWrittenOverByAPublish) {
    TFormMain& f = Create();
    answer = [](TUcForm& dialog) { dynamic_cast<TFormPublish&>(dialog).BtnOk->Click(); };
    const fs::path saved = out / "show.ini", opened = out / "opened.ini";
    ASSERT_TRUE(f.SaveProjectAs(UcSystem::Utf8ToWide(saved.string())));
    fs::copy_file(saved, opened);
    const std::string bytes = FileText(saved);
    for (const fs::path& project : {saved, opened}) {
        SCOPED_TRACE(project.filename().string());
        if (project == opened) ASSERT_TRUE(f.OpenProject(UcSystem::Utf8ToWide(opened.string())));
        chosen = project.string();
        fs::remove(messages);
        f.BtnPublish->Click();
        ASSERT_TRUE(fs::exists(messages));
        EXPECT_NE(FileText(messages).find("Cannot write the movie \"" + project.string() + "\": the project uses that file"),
                  std::string::npos)
            << FileText(messages);
        EXPECT_EQ(FileText(project), bytes);
    }
}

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

// Every number field of every dialog goes through one rule at OK, the one
// the main window's width follows when it is left: a text that is no whole
// number within the field's range (for a spin edit, no number within its
// range) is refused, the user is told which numbers it takes, the field
// shows the value kept and the dialog stays open; a number it takes closes
// it. Each dialog's fields are found in it, and counted, so that a field
// added later is tried too. A GIF's rate goes to 50 frames a second at
// most, as browsers slow shorter frames down.
TEST_F(PublishWindow, EveryNumberFieldOfEveryDialogRefusesAtOkWhatItDoesNotTake) {
    TFormMain& f = Create();
    TFormPublish& publish = *f.FormPublish();
    publish.RdoPublishGIF->SetChecked(true);
    publish.RdoPublishSWF->SetChecked(false);
    publish.RdoLoopCount->SetChecked(true);
    publish.RdoLoopForever->SetChecked(false);
    publish.RdoPublishSWFClick();
    TFormFontOption& font = *f.FormFontOption();
    TFormInputText& text = *f.FormInputText();
    text.MemoText->SetText(u"words");
    TFormAddImage& image = *f.FormAddImage();
    image.BtnOk->SetEnabled(true);
    TFormCheckUpdate& update = *f.FormCheckUpdate();
    struct TDialog {
        TUcForm* form;
        TUcButton* ok;
        size_t fields;
    };
    for (const TDialog& d : {TDialog{&publish, publish.BtnOk, 2}, TDialog{&font, font.BtnOk, 7},
                             TDialog{&text, text.BtnOk, 2}, TDialog{&image, image.BtnOk, 2},
                             TDialog{&update, update.BtnOk, 1}}) {
        SCOPED_TRACE(UcSystem::WideToUtf8(d.form->Caption()));
        size_t fields = 0;
        for (int i = 0; i < d.form->ComponentCount(); ++i) {
            auto* upDown = dynamic_cast<TUcUpDown*>(d.form->Components(i));
            auto* edit = upDown ? dynamic_cast<TNumberEdit*>(upDown->Associate()) : nullptr;
            auto* spin = dynamic_cast<TBMSpinEdit*>(d.form->Components(i));
            if (!edit && !spin) continue;
            ++fields;
            const int min = edit ? upDown->Min() : int(spin->MinValue());
            const int max = edit ? upDown->Max() : int(spin->MaxValue());
            const int taken = (min + max) / 2;
            const auto set = [&](int value) {
                if (edit) SetSpin(edit, upDown, value);
                else spin->SetValue(value);
            };
            const std::string range = std::to_string(min) + " to " + std::to_string(max);
            std::vector<std::u16string> refused = {u"7abc", UcSystem::Utf8ToWide(std::to_string(max + 1)),
                                                   UcSystem::Utf8ToWide(std::to_string(min - 1))};
            refused.insert(refused.end(), {u"", u"7a", u"1x5", u"1e3", u"3e1"});
            if (edit || spin->Precision() == 0) refused.push_back(u"2.5");
            for (const std::u16string& typed : refused) {
                SCOPED_TRACE(UcSystem::WideToUtf8(typed));
                set(taken);
                const WideString shown = (edit ? static_cast<TUcEdit*>(edit) : spin)->Text();
                (edit ? static_cast<TUcEdit*>(edit) : spin)->SetText(typed);
                d.form->ModalResult = mrNone;
                fs::remove(messages);
                d.ok->Click();
                EXPECT_EQ(d.form->ModalResult, mrNone) << "the dialog closed";
                const std::string said = FileText(messages);
                if (edit) {
                    EXPECT_NE(said.find("Please enter a whole number from " + range + "."), std::string::npos) << said;
                    EXPECT_EQ(edit->Text(), shown);
                } else {
                    EXPECT_NE(said.find(spin->Precision() == 0 ? "Please enter a whole number from " + range + "."
                                                               : "Please enter a number from " +
                                                                     UcSystem::WideToUtf8(spin->FormatValue(min)) + " to " +
                                                                     UcSystem::WideToUtf8(spin->FormatValue(max)) + "."),
                              std::string::npos)
                        << said;
                    EXPECT_EQ(spin->Text(), shown);
                    EXPECT_DOUBLE_EQ(spin->Value(), taken);
                }
            }
            set(taken);
            d.form->ModalResult = mrNone;
            fs::remove(messages);
            d.ok->Click();
            EXPECT_EQ(d.form->ModalResult, mrOk);
            EXPECT_FALSE(fs::exists(messages)) << FileText(messages);
        }
        EXPECT_EQ(fields, d.fields);
    }
    EXPECT_EQ(publish.UpDownFrameRate->Max(), kGifMaxFrameRate);

    // The project's rate above 50 shows as 50 once a GIF is chosen, where
    // the user sees it; an AVI takes it whole.
    const auto choose = [&publish](TUcRadioButton* type) {
        for (TUcRadioButton* r : {publish.RdoPublishSWF, publish.RdoPublishGIF, publish.RdoPublishAVI})
            r->SetChecked(r == type);
        publish.RdoPublishSWFClick();
    };
    choose(publish.RdoPublishAVI);
    publish.SetFrameRate(75);
    EXPECT_EQ(publish.EditFrameRate->Text(), u"75");
    choose(publish.RdoPublishGIF);
    EXPECT_EQ(publish.EditFrameRate->Text(), u"50");
    publish.SetFrameRate(75);
    EXPECT_EQ(publish.EditFrameRate->Text(), u"50");
    // Back to an AVI, the rate asked for comes back whole; one the user
    // typed is the one asked for from then on.
    choose(publish.RdoPublishAVI);
    EXPECT_EQ(publish.EditFrameRate->Text(), u"75");
    EXPECT_EQ(publish.Options().FrameRate(), 75);
    choose(publish.RdoPublishSWF);
    EXPECT_EQ(publish.EditFrameRate->Text(), u"75");
    choose(publish.RdoPublishGIF);
    publish.EditFrameRate->SetText(u"30");
    choose(publish.RdoPublishAVI);
    EXPECT_EQ(publish.EditFrameRate->Text(), u"30");
    publish.SetFrameRate(60);
    choose(publish.RdoPublishGIF);
    choose(publish.RdoPublishAVI);
    EXPECT_EQ(publish.Options().FrameRate(), 60);
}

// A GIF is captured at most at 50 frames a second, whoever asks: no frame's
// delay comes to a hundredth of a second, which browsers slow to a tenth.
TEST_F(PublishWindow, AGifIsCapturedAtMostAtFiftyFramesASecond) {
    ProjectRecord project;
    project.Width = 64;
    project.Height = 48;
    project.FrameRate = 60;
    for (const auto& [kind, asked, taken] : {std::tuple{pkGIF, 60, 50}, std::tuple{pkGIF, 50, 50},
                                             std::tuple{pkAVI, 60, 60}, std::tuple{pkAVI, 100, 100}}) {
        TPublishOptions options;
        options.Kind = kind;
        options.SetFrameRate(asked);
        const TCaptureJob job = PrepareCapture(project, options, UcSystem::Utf8ToWide((out / "rate.x").string()));
        EXPECT_EQ(job.FramesPerSecond, taken) << asked;
    }
    for (int frame = 1; frame <= 500; ++frame) ASSERT_GE(GifFrameDelay(frame, kGifMaxFrameRate), 2) << frame;
}

// Cancel leaves the dialog's choices as they were before it showed; OK
// keeps those the user made.
TEST_F(PublishWindow, CancelLeavesThePublishChoicesAsTheyWere) {
    TFormMain& f = Create();
    TFormPublish& d = *f.FormPublish();
    answer = [](TUcForm& dialog) {
        auto& shown = dynamic_cast<TFormPublish&>(dialog);
        shown.RdoPublishGIF->SetChecked(true);
        shown.RdoPublishSWF->SetChecked(false);
        shown.RdoPublishSWFClick();
        shown.RdoLoopCount->SetChecked(true);
        shown.RdoLoopForever->SetChecked(false);
        shown.RdoLoopForeverClick();
        shown.EditLoopCount->SetText(u"7");
        shown.ChkBrowseOutputFolder->SetChecked(true);
        shown.EditPlayerAddress->SetText(u"https://example.invalid/player.js");
        shown.BtnCancel->Click();
    };
    f.BtnPublish->Click();
    EXPECT_EQ(modals, 1);
    EXPECT_TRUE(d.RdoPublishSWF->Checked());
    EXPECT_FALSE(d.RdoPublishGIF->Checked());
    EXPECT_TRUE(d.RdoLoopForever->Checked());
    EXPECT_EQ(d.Options().LoopCount(), 1);
    EXPECT_FALSE(d.ChkBrowseOutputFolder->Checked());
    EXPECT_EQ(d.EditPlayerAddress->Text(), u"");
    EXPECT_FALSE(d.EditFrameRate->Enabled());

    // OK keeps the choice, though no file was chosen after it.
    answer = [](TUcForm& dialog) {
        auto& shown = dynamic_cast<TFormPublish&>(dialog);
        shown.RdoPublishAVI->SetChecked(true);
        shown.RdoPublishSWF->SetChecked(false);
        shown.RdoPublishSWFClick();
        shown.BtnOk->Click();
    };
    f.BtnPublish->Click();
    EXPECT_TRUE(d.RdoPublishAVI->Checked());
    answer = [](TUcForm& dialog) { dynamic_cast<TFormPublish&>(dialog).BtnCancel->Click(); };
    f.BtnPublish->Click();
    EXPECT_TRUE(d.RdoPublishAVI->Checked());
    EXPECT_TRUE(d.EditFrameRate->Enabled());
}

// A stage holds the movie for its template's entrance and exit on top of
// its stay: every shipped template with the frames it declares (a
// typewriter's for each letter), one frame in place of an entrance or exit
// the stage skips or keeps from, or more what its own values ask.
TEST_F(PublishWindow, TheStagesLeastTimeCountsTheirTemplatesEntranceAndExit) {
    const std::vector<std::pair<std::string, int>> shipped = {
        {"image/Basic/Fade.swf", 12 + 12},   {"image/Basic/Wipe.swf", 16 + 16},        {"image/Basic/Zoom.swf", 12 + 12},
        {"image/Motion/Ken Burns.swf", 12 + 12}, {"image/Motion/Slide.swf", 14 + 14}, {"image/Motion/Spin.swf", 18 + 18},
        {"text/Basic/Fade.swf", 12 + 12},    {"text/Basic/Fly In.swf", 15 + 12},      {"text/Basic/Typewriter.swf", 2 + 12},
        {"text/Dynamic/Bounce.swf", 24 + 14}, {"text/Dynamic/Explode.swf", 18 + 18}, {"text/Dynamic/Rotate.swf", 18 + 12},
        {"text/Dynamic/Zoom.swf", 12 + 12},  {"text/Fancy/Blur.swf", 15 + 15},        {"text/Fancy/Letter by Letter.swf", 24 + 18},
        {"text/Fancy/Wave.swf", 24 + 18},
    };
    std::vector<std::string> listed;
    for (const auto& entry : shipped) listed.push_back(entry.first);
    ASSERT_EQ(listed, ShippedStageTemplates()) << "a template the table does not weigh";
    const std::string picture = (out / "picture.png").string();
    std::ofstream(picture) << "a picture that is there";
    for (const auto& [name, frames] : shipped) {
        SCOPED_TRACE(name);
        TOneStageProject one(name, 320, 240, 10, 2, picture);
        EXPECT_DOUBLE_EQ(MovieHeldFrames(one.Project), 20 + frames);
    }
    // What the stage itself says.
    const auto value = [](StageRecord& stage, const char16_t* name, const char16_t* text) {
        TEffectParam param;
        param.Name = name;
        param.Value = text;
        stage.Effect->Params.push_back(param);
    };
    struct TCase {
        const char* what;
        std::function<void(StageRecord&)> change;
        int frames;
    };
    const TCase cases[] = {
        {"its own entrance frames", [&](StageRecord& s) { value(s, u"Txt.EnterFrames", u"30"); }, 20 + 30 + 12},
        {"an entrance value that is no number", [&](StageRecord& s) { value(s, u"Txt.EnterFrames", u"x"); }, 20 + 12 + 12},
        {"an empty exit value", [&](StageRecord& s) { value(s, u"Txt.LeaveFrames", u""); }, 20 + 12 + 12},
        {"an entrance skipped", [](StageRecord& s) { s.SkipEnterAction = true; }, 20 + 1 + 12},
        {"an exit skipped", [](StageRecord& s) { s.SkipLeaveAction = true; }, 20 + 12 + 1},
        {"the text kept", [](StageRecord& s) { s.KeepText = true; }, 20 + 12 + 1},
        {"both skipped", [](StageRecord& s) { s.SkipEnterAction = s.SkipLeaveAction = true; }, 20 + 1 + 1},
        {"kept, its exit skipped", [](StageRecord& s) { s.KeepText = s.SkipLeaveAction = true; }, 20 + 12 + 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TOneStageProject one("text/Basic/Fade.swf", 320, 240, 10, 2);
        c.change(one.Stage);
        EXPECT_DOUBLE_EQ(MovieHeldFrames(one.Project), c.frames);
    }
    // A typewriter spends its letter frames on every letter (spaces and
    // line ends aside), or on those of the longest line when the lines
    // enter together.
    const TCase letters[] = {
        {"eight letters", [](StageRecord&) {}, 20 + 8 * 3 + 12},
        {"the lines together", [](StageRecord& s) { s.LinesSyncEnter = true; }, 20 + 5 * 3 + 12},
        {"the entrance skipped", [](StageRecord& s) { s.SkipEnterAction = true; }, 20 + 1 + 12},
        {"half a frame a letter", [&](StageRecord& s) { value(s, u"Txt.LetterFrames", u"0.5"); }, 20 + 4 + 12},
    };
    for (const TCase& c : letters) {
        SCOPED_TRACE(c.what);
        TOneStageProject one("text/Basic/Typewriter.swf", 320, 240, 10, 2);
        one.Stage.FormattedText =
            u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"s\">a b\tc</StrText></Txt.StrLine>"
            u"<Txt.StrLine><StrText format=\"s\">\U0001F600d</StrText><StrText format=\"s\">e fg </StrText>"
            u"</Txt.StrLine></Txt.StrFormatedText>";
        value(one.Stage, u"Txt.LetterFrames", u"3");
        c.change(one.Stage);
        EXPECT_DOUBLE_EQ(MovieHeldFrames(one.Project), c.frames);
    }
}

// The projects the weight was found short on, weighed against the frames
// the real player runs for them (the movie's last frame, less the one it
// loads with): a plain Fade stage of 2 s (88), a Typewriter stage of 200
// letters (476), the preloader shown at least 600 frames before such a
// Fade stage (689), all at 320 x 240 and 30 frames a second; and a Fade
// stage of 68.25 s at 1920 x 1080, which an AVI cannot hold (2075 frames
// of the 2071 that fit, where the weight once said 2071).
TEST_F(PublishWindow, TheWeightOfAProjectIsTheFramesThePlayerRunsForIt) {
    EffectRecord bar;
    bar.TemplateName = u"Bar.swf";
    TEffectParam least;
    least.Name = u"Bg.MinFrames";
    least.Value = u"600";
    bar.Params = {least};
    struct TCase {
        const char* what;
        std::string shipped;
        int width, height;
        float seconds;
        std::function<void(TOneStageProject&)> change;
        int64_t frames;
    };
    const TCase cases[] = {
        {"a plain Fade stage", "text/Basic/Fade.swf", 320, 240, 2, [](TOneStageProject&) {}, 88 - 1},
        {"a Typewriter stage of 200 letters", "text/Basic/Typewriter.swf", 320, 240, 2,
         [](TOneStageProject& one) {
             one.Stage.FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"s\">" +
                                       WideString(200, u'T') + u"</StrText></Txt.StrLine></Txt.StrFormatedText>";
         },
         476 - 1},
        {"the preloader's 600 least frames", "text/Basic/Fade.swf", 320, 240, 2,
         [&bar](TOneStageProject& one) {
             one.Project.PreloaderOn = true;
             one.Project.PreloaderName = bar.TemplateName;
             one.Project.PreloaderEffect = &bar;
         },
         689 - 1},
        {"a Fade stage of 68.25 s in full HD", "text/Basic/Fade.swf", 1920, 1080, 68.25f, [](TOneStageProject&) {},
         2075},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TOneStageProject one(c.shipped, c.width, c.height, 30, c.seconds);
        one.Project.OneByOne = true;
        c.change(one);
        TPublishOptions options;
        options.Kind = pkAVI;
        options.SetFrameRate(30);
        const TCaptureJob job = PrepareCapture(one.Project, options, UcSystem::Utf8ToWide((out / "weighed.avi").string()));
        EXPECT_EQ(ProjectedFrames(job, 20'000), c.frames);
    }
}

// The weight of every mix of what a movie holds, before it is composed and
// after, against the frames of the movie composed for the capture, read
// back: background effects (none, a plain one, Starfield, Picture Pan with
// a picture of its own, several), a background picture (none, PNG, JPEG)
// and a background movie of three frames, each with and without the
// preloader, under four stages timed (one entering between frames, one on
// a frame of a second, one left out for its missing picture, one static)
// and one by one each removing those before; and 0, 1 or 4 stages timed,
// one by one or removing, with and without the preloader, on a plain
// background and on Starfield over a PNG and a movie. Both weights are the
// movie's own frames after the one it loads with and those its stages and
// preloader hold it for.
TEST_F(PublishWindow, EveryMixIsWeighedAtTheFramesOfTheMovieComposedForIt) {
    const std::string png = (fs::path(TW_PROGRAM_DIR) / "clipart/Balloon.png").string();
    const std::string jpeg = (fs::path(TW_PROGRAM_DIR) / "clipart/Landscape.jpg").string();
    const std::string swf = (out / "background.swf").string();
    WriteKitBackgroundMovie(swf, 3);
    const auto effect = [](const char* theme, const char* name, const WideString& picture = u"") {
        auto record = std::make_unique<EffectRecord>();
        record->ThemeName = UcSystem::Utf8ToWide(theme);
        record->TemplateName = UcSystem::Utf8ToWide(name);
        if (!picture.empty()) {
            TEffectParam param;
            param.Name = u"Bg.Image";
            param.Type = u"imagefile";
            param.Value = picture;
            record->Params.push_back(param);
        }
        return record;
    };
    std::vector<std::unique_ptr<EffectRecord>> effects;
    effects.push_back(effect("Classic", "Gradient Sweep.swf"));
    effects.push_back(effect("Classic", "Starfield.swf"));
    effects.push_back(effect("Modern", "Picture Pan.swf", UcSystem::Utf8ToWide(jpeg)));
    effects.push_back(effect("Modern", "Bubbles.swf"));
    const std::vector<std::pair<const char*, std::vector<const EffectRecord*>>> backgrounds = {
        {"no effect", {}},
        {"a plain effect", {effects[0].get()}},
        {"Starfield", {effects[1].get()}},
        {"Picture Pan", {effects[2].get()}},
        {"several", {effects[1].get(), effects[3].get(), effects[2].get()}},
    };
    EffectRecord bar;
    bar.TemplateName = u"Bar.swf";
    BgImageRecord pngPicture, jpegPicture, moviePicture;
    pngPicture.FileName = UcSystem::Utf8ToWide(png);
    jpegPicture.FileName = UcSystem::Utf8ToWide(jpeg);
    jpegPicture.PositionMode = pmStretch;
    moviePicture.FileName = UcSystem::Utf8ToWide(swf);
    enum { kTimed, kOneByOne, kRemoving };
    std::ostringstream table;
    int mixes = 0;
    for (const auto& [what, background] : backgrounds)
        for (const BgImageRecord* picture : std::vector<const BgImageRecord*>{nullptr, &pngPicture, &jpegPicture})
            for (const bool movie : {false, true})
                for (const bool preloader : {false, true})
                    for (const int count : {0, 1, 4})
                        for (const int timing : {kTimed, kOneByOne, kRemoving}) {
                            if (count == 0 && timing != kTimed) continue;
                            // Every background with four stages, timed and
                            // removing; every count and timing with none
                            // and with Starfield, a PNG and a movie.
                            const bool plain = background.empty() && picture == nullptr && !movie;
                            const bool starfield = background.size() == 1 && background[0] == effects[1].get() &&
                                                   picture == &pngPicture && movie;
                            if (!(count == 4 && timing != kOneByOne) && !plain && !starfield) continue;
                            const std::string mix = std::string(what) + (picture == &pngPicture    ? ", PNG"
                                                                         : picture == &jpegPicture ? ", JPEG"
                                                                                                   : "") +
                                                    (movie ? ", movie" : "") + (preloader ? ", preloader" : "") +
                                                    ", " + std::to_string(count) + " stages" +
                                                    (timing == kTimed      ? ", timed"
                                                     : timing == kOneByOne ? ", one by one"
                                                                           : ", one by one removing");
                            SCOPED_TRACE(mix);
                            TOneStageProject one("text/Basic/Fade.swf", 64, 48, 24, 1.5f);
                            std::vector<std::unique_ptr<StageRecord>> more;
                            for (int i = 1; i < count; ++i) {
                                auto stage = std::make_unique<StageRecord>();
                                stage->Effect = std::make_unique<EffectRecord>(*one.Stage.Effect);
                                stage->FormattedText = one.Stage.FormattedText;
                                stage->Duration = 0.5f * float(i);
                                // Between two frames, on the frame of a
                                // second, and a picture that is missing.
                                stage->EnterTime = i == 1 ? 0.73f : float(i);
                                stage->DelayAfterPrevious = 0.25f;
                                if (i == 3) {
                                    stage->PictureStage = true;
                                    stage->PictureFile = UcSystem::Utf8ToWide((out / "missing.png").string());
                                }
                                more.push_back(std::move(stage));
                            }
                            StageRecord still;
                            still.Effect = std::make_unique<EffectRecord>(*one.Stage.Effect);
                            still.FormattedText = one.Stage.FormattedText;
                            still.StaticStage = true;
                            one.Project.Stages.clear();
                            if (count > 0) one.Project.Stages.push_back(&one.Stage);
                            for (const auto& stage : more) one.Project.Stages.push_back(stage.get());
                            if (count == 4) one.Project.Stages.push_back(&still);
                            one.Stage.RemovePrevious = timing == kRemoving;
                            for (const auto& stage : more) stage->RemovePrevious = timing == kRemoving;
                            one.Project.OneByOne = timing != kTimed;
                            one.Project.BgEffectsOn = !background.empty();
                            one.Project.SeveralBgEffects = background.size() > 1;
                            one.Project.BgEffects = background;
                            if (picture != nullptr) one.Project.Pictures.push_back(picture);
                            if (movie) one.Project.Pictures.push_back(&moviePicture);
                            one.Project.PicturesOn = !one.Project.Pictures.empty();
                            one.Project.PreloaderOn = preloader;
                            one.Project.PreloaderName = bar.TemplateName;
                            one.Project.PreloaderEffect = &bar;

                            TPublishOptions options;
                            options.Kind = pkAVI;
                            options.SetFrameRate(24);
                            int64_t before = -1;
                            TCaptureSteps steps;
                            steps.Weigh = [&before](const TCaptureJob& job) { before = ProjectedFrames(job, 20'000); };
                            const TCaptureJob job = PrepareCapture(
                                one.Project, options, UcSystem::Utf8ToWide((out / "weighed.avi").string()), steps);
                            TSWFStreamReader composed(UcSystem::WideToUtf8(job.MoviePath));
                            composed.ParseTags(false, false);
                            const int64_t frames = std::count_if(
                                composed.Tags.begin(), composed.Tags.end(),
                                [](const auto& tag) { return tag->TagCode == TagCodes::ShowFrame; });
                            EXPECT_EQ(composed.FrameCount, frames) << "the header";
                            const int64_t held = std::llround(job.HeldSeconds * 24);
                            const int64_t weight = count == 0 ? kNoStageFrameLimit : frames - 1 + held;
                            EXPECT_EQ(ProjectedFrames(job, 20'000), weight) << "composed";
                            EXPECT_EQ(before, weight) << "before it is composed";
                            table << mix << ": " << frames << " frames, held " << held << ", weighed " << before
                                  << "\n";
                            ++mixes;
                        }
    EXPECT_EQ(mixes, 5 * 3 * 2 * 2 * 2 + 2 * 2 * 5);
    RecordProperty("mixes", table.str());
}

// One 69-second text stage at 1920 x 1080 and 30 frames a second: its
// stay alone fits an AVI file (2070 frames of the 2071 that fit), its
// template's entrance and exit and the movie's own frames do not. It is
// refused before the player starts, not after a capture of minutes, and
// said in the user's language.
TEST_F(PublishWindow, AnAviWhoseStagesEntranceAndExitTakeItPastWhatAnAviHoldsIsRefusedAtOnce) {
    TOneStageProject one("text/Basic/Fade.swf", 1920, 1080, 30, 69);
    one.Project.OneByOne = true;
    TFormMain& f = Create();
    TFormPublishImage& capture = f.FormPublishImage()->Capture();
    capture.FreeDiskSpace = [](const std::string&) { return uint64_t(1) << 50; };
    int waits = 0;
    capture.OnWaiting = [&waits](TFormPublishImage& sender) {
        ++waits;
        sender.BtnStopClick();
    };
    TPublishOptions options;
    options.Kind = pkAVI;
    options.SetFrameRate(30);
    const std::string target = (out / "hd.avi").string();
    // The movie's four frames of its own, the stay and the entrance and exit.
    const std::string frames = std::to_string(4 - 1 + 69 * 30 + 12 + 12);
    std::string message;
    try {
        PublishProjectImage(capture, one.Project, options, UcSystem::Utf8ToWide(target));
    } catch (const EPublishError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Cannot write the AVI video \"" + target + "\": the movie runs at least " + frames +
                           " frames, and an AVI file of 1920 x 1080 pixels holds at most 2071 frames (4294967303 "
                           "bytes). Export a smaller movie, fewer frames a second or a GIF image.");
    SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    message.clear();
    try {
        f.FormPublishImage()->Export(one.Project, options, UcSystem::Utf8ToWide(target), &f);
    } catch (const EPublishError& e) {
        message = e.what();
    }
    // Numbers in German sentences are grouped by points.
    EXPECT_EQ(message, "Das AVI-Video „" + target + "“ kann nicht geschrieben werden: Der Film läuft mindestens " +
                           UcSystem::WideToUtf8(AppNumber(std::stoll(frames))) +
                           " Bilder lang, und eine AVI-Datei mit 1.920 x 1.080 Pixeln fasst höchstens 2.071 "
                           "Bilder (4.294.967.303 Bytes). Exportieren Sie einen kleineren Film, weniger Bilder pro "
                           "Sekunde oder ein GIF-Bild.");
    // The capture's own refusal, when the movie runs on past the last frame
    // the file holds, speaks the user's language too.
    const TAviTooLong taken{target, 2071, 2071, 1920, 1080, 4294967303u, true};
    const auto lookup = [](const WideString& english) { return LangText(english); };
    EXPECT_EQ(taken.Message(lookup),
              "Das AVI-Video „" + target + "“ kann nicht geschrieben werden: Eine AVI-Datei mit 1.920 x 1.080 Pixeln "
              "fasst höchstens 2.071 Bilder (4.294.967.303 Bytes), und der Film geht nach Bild 2.071 weiter. Die Aufnahme "
              "wurde dort angehalten; exportieren Sie einen kleineren Film, weniger Bilder pro Sekunde oder ein "
              "GIF-Bild.");
    SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/French.ini"));
    EXPECT_EQ(taken.Message(lookup),
              "Impossible d'écrire la vidéo AVI « " + target + " » : un fichier AVI de 1\u202F920 x 1\u202F080 pixels "
              "contient au plus 2\u202F071 images (4\u202F294\u202F967\u202F303 octets), et le film continue après "
              "l'image 2\u202F071. La capture s'est arrêtée "
              "là ; exportez un film plus petit, moins d'images par seconde ou une image GIF.");
    EXPECT_EQ(waits, 0) << "the player was started";
    EXPECT_FALSE(fs::exists(target));
}

// A GIF or AVI of a movie known to run past what an export takes (20,000
// frames; 100 here) is refused before it is composed, from the frames its
// stage holds it for and its own, and every cut a
// cap makes is said, in the user's language, naming the file: German and
// French translate each.
TEST_F(PublishWindow, ACaptureCutOrRefusedByACapIsSaidInTheUsersLanguage) {
    TOneStageProject one("text/Basic/Fade.swf", 320, 240, 30, 69);
    TFormMain& f = Create();
    TFormPublishImage& capture = f.FormPublishImage()->Capture();
    int waits = 0;
    capture.OnWaiting = [&waits](TFormPublishImage&) { ++waits; };
    capture.MaxFrames = 100;
    TPublishOptions options;
    options.Kind = pkGIF;
    options.SetFrameRate(30);
    const std::string target = (out / "long.gif").string();
    std::ofstream(target) << "old";
    SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    std::string message;
    try {
        f.FormPublishImage()->Export(one.Project, options, UcSystem::Utf8ToWide(target), &f);
    } catch (const EPublishError& e) {
        message = e.what();
    }
    capture.MaxFrames = 20'000;
    EXPECT_EQ(message, "Das GIF-Bild „" + target + "“ kann nicht geschrieben werden: Der Film läuft mindestens 2.097 "
                       "Bilder lang (69.9 s), und ein Export umfasst höchstens 100 Bilder. Exportieren Sie weniger "
                       "Bilder pro Sekunde oder einen kürzeren Film.");
    EXPECT_EQ(waits, 0) << "the player was started";
    EXPECT_EQ(FileText(target), "old");

    std::set<WideString> keys;
    RecordLookups(&keys);
    const auto lookup = [](const WideString& english) { return LangText(english); };
    for (const char* language : {"French", "German"}) {
        SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + language + ".ini"));
        for (const TPublishKind kind : {pkGIF, pkAVI})
            for (const TCaptureEnd cap : {TCaptureEnd::FrameCap, TCaptureEnd::TimeCap, TCaptureEnd::NoStageLimit})
                for (const bool refused : {false, true}) {
                    const TCaptureCut cut{kind, target, cap, 30, 10, 20'000, 3600, refused};
                    SCOPED_TRACE(cut.Message());
                    const std::string said = cut.Message(lookup);
                    EXPECT_NE(said, cut.Message());
                    EXPECT_NE(said.find(target), std::string::npos) << said;
                    EXPECT_NE(said.find(refused ? UcSystem::WideToUtf8(AppNumber(20'000))
                                                : cap == TCaptureEnd::TimeCap ? " 60 " : "30"),
                              std::string::npos)
                        << said;
                }
    }
    RecordLookups(nullptr);
    ExpectShippedLanguagesTranslate(TW_PROGRAM_DIR + std::string("/"), keys);
}

// What the composer says of a picture speaks the user's language on every
// road it takes (publish, preview, capture): a picture damaged after it was
// added, as the picture dialog says it, and a picture no movie's bitmap
// can hold, naming it and the settings the window shows.
TEST_F(PublishWindow, WhatTheComposerSaysOfAPictureIsSaidInTheLanguage) {
    const std::string whole = MakeFixture((root / "whole.jpg").string(),
                                          "ffmpeg -v error -f lavfi -i testsrc2=size=1000x800 -frames:v 1 -y {out}");
    if (whole.empty()) TW_SKIP_OR_FAIL() << "ffmpeg made no fixture";
    const fs::path damaged = root / "photo.jpg";
    fs::copy_file(whole, damaged);
    fs::resize_file(damaged, 2000);
    TOneStageProject one("image/Basic/Fade.swf", 320, 240, 12, 1, damaged.string());
    TOneStageProject large("image/Basic/Fade.swf", 10000, 10000, 12, 1, whole);
    large.Stage.PlacementMode = pmCustom;
    large.Stage.Scale = 1000;
    const std::string file = damaged.string();
    struct TCase {
        const char* language;
        std::string damaged, large;
    };
    for (const TCase& c :
         {TCase{"German", "Das Bild „" + file + "“ kann nicht geladen werden. Ihr JPG-Bild ist beschädigt oder abgeschnitten.",
                "Das Bild „" + whole + "“ (Stufe 1, Benutzerdefiniert, Skalierung 1.000 %) braucht für das, was der "
                "Film von ihm zeigt, eine Bitmap von 10.000 x 8.000 Pixeln"},
          TCase{"French", "Impossible de charger l'image « " + file + " ». Son image JPG est endommagée ou tronquée.",
                "L'image « " + whole + " » (étape 1, Personnalisé, Échelle 1\u202F000 %) demande une image bitmap de "
                "10\u202F000 x 8\u202F000 pixels"},
          TCase{"English", "Cannot load the picture \"" + file + "\". Its JPG picture is damaged or cut short.",
                "The picture \"" + whole + "\" (stage 1, Custom, Scale 1,000 %) needs a bitmap of 10,000 x 8,000 pixels"}}) {
        SCOPED_TRACE(c.language);
        SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + c.language + ".ini"));
        const auto said = [](const std::function<void()>& work) {
            try {
                work();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string("nothing said");
        };
        const WideString movie = UcSystem::Utf8ToWide((out / "intro.swf").string());
        EXPECT_EQ(said([&] { PublishSwf(one.Project, movie); }), c.damaged);
        // The preview composes by the same road.
        EXPECT_EQ(said([&] { ComposeMovie(one.Project, movie); }), c.damaged);
        const std::string refused = said([&] { ComposeMovie(large.Project, movie); });
        EXPECT_EQ(refused.substr(0, c.large.size()), c.large) << refused;
        EXPECT_FALSE(fs::exists(out / "intro.swf"));
    }
}
