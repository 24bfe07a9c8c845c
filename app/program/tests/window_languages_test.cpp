// The program's windows in the shipped languages: switching from the main
// window's language menu re-captions the main window, the preview window
// and an open dialog at once; every text the windows look up while they are
// made and switched has its German and French translation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/program/form_font_option.h"
#include "app/program/form_main.h"
#include "app/program/form_preview.h"
#include "app/program/languages.h"
#include "app_fixture.h"
#include "language_coverage.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/valedit.h"
#include "controls/ucsysutils.h"
#include "platform/ui/qt/qt_testing.h"

namespace fs = std::filesystem;

namespace {

// A dialog of the program's kind: a caption and a button, re-captioned
// through its hook.
class TTestDialog : public TUcForm {
public:
    TTestDialog() : TUcForm(nullptr) {
        SetBounds(60, 60, 300, 100);
        BtnCancel = new TUcButton(this);
        BtnCancel->SetBounds(10, 10, 120, 30);
        BtnCancel->SetParent(this);
        LoadLanguage();
    }
    void LoadLanguage() {
        SetCaption(LangText(u"Settings"));
        BtnCancel->SetCaption(LangText(u"Cancel"));
    }
    TUcButton* BtnCancel;

private:
    TLanguageHook hook_{TLanguageWindow::CheckUpdate, [this] { LoadLanguage(); }};
};

class WindowLanguages : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ResetLanguage();
        // The shipped templates, the blank project and the shipped languages.
        for (const char* folder : {"background", "image", "text", "preloader"})
            fs::create_directory_symlink(fs::path(TW_PROGRAM_DIR) / folder, fs::path(programFolder_) / folder);
        fs::copy_file(fs::path(TW_PROGRAM_DIR) / "default.ini", fs::path(programFolder_) / "default.ini");
        fs::copy(fs::path(TW_PROGRAM_DIR) / "languages", fs::path(programFolder_) / "languages");
        // Message boxes are written here instead of waiting for a click.
        messages_ = root_ + "/messages.log";
        setenv("TW_UI_MESSAGE_LOG", messages_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TW_UI_MESSAGE_LOG");
        main_.reset();
        ResetLanguage();
        AppFixture::TearDown();
    }
    TFormMain& CreateMain() {
        main_ = std::make_unique<TFormMain>(nullptr);
        main_->OnShowPreview = [](const WideString&, int, int) {};
        main_->FormCreate();
        main_->Show();
        QtTesting::ActivateWindow(*main_);
        return *main_;
    }
    void ChooseLanguage(const WideString& name) {
        for (int i = 0; i < main_->mnuLanguages->Count(); ++i) {
            auto* item = static_cast<TUcMenuItem*>(main_->mnuLanguages->Items(i));
            if (item->WideHint() == name) return item->Click();
        }
        FAIL() << "no language " << UcSystem::WideToUtf8(name) << " in the menu";
    }
    std::string Messages() const {
        std::ifstream in(messages_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::unique_ptr<TFormMain> main_;
    std::string messages_;
};

}  // namespace

TEST_F(WindowLanguages, GermanFromTheMenuRecaptionsMainWindowPreviewAndAnOpenDialog) {
    TFormMain& main = CreateMain();
    ASSERT_EQ(main.mnuLanguages->Count(), 3);
    EXPECT_EQ(static_cast<TUcMenuItem*>(main.mnuLanguages->Items(0))->WideCaption(), u"English");
    // Each language by its own name, in the order of the files.
    EXPECT_EQ(static_cast<TUcMenuItem*>(main.mnuLanguages->Items(1))->WideCaption(), u"Français");
    EXPECT_EQ(static_cast<TUcMenuItem*>(main.mnuLanguages->Items(2))->WideCaption(), u"Deutsch");
    EXPECT_EQ(static_cast<TUcMenuItem*>(main.mnuLanguages->Items(2))->WideHint(), u"German");
    TFormPreview preview(nullptr);
    preview.Show();
    TTestDialog dialog;
    dialog.Show();
    QtTesting::ActivateWindow(dialog);

    ChooseLanguage(u"German");
    EXPECT_EQ(main.BtnExit->Caption(), u"Beenden");
    EXPECT_EQ(main.BtnPreview->Caption(), u"Vorschau (F9)");
    EXPECT_EQ(main.ChkCompress->Caption(), u"Film komprimieren");
    EXPECT_EQ(preview.Caption(), u"Flash-Film-Vorschau");
    EXPECT_EQ(QtTesting::WindowTitle(preview), u"Flash-Film-Vorschau");
    EXPECT_EQ(dialog.Caption(), u"Einstellungen");
    EXPECT_EQ(dialog.BtnCancel->Caption(), u"Abbrechen");
    EXPECT_EQ(WideExtractFileName(GetLanguageFile()), u"German.ini");
    {
        const std::string pictures = std::string(TW_ARTIFACT_DIR) + "/languages";
        fs::create_directories(pictures);
        main.Update();
        QtTesting::ProcessEvents(300);
        QtTesting::SaveWindowPicture(main, pictures + "/main-window-german.png");
    }

    ChooseLanguage(u"French");
    EXPECT_EQ(main.BtnExit->Caption(), u"Quitter");
    EXPECT_EQ(preview.Caption(), u"Aperçu de l'animation Flash");
    EXPECT_EQ(dialog.BtnCancel->Caption(), u"Annuler");
    {
        main.ShowPage(main.TabLayout);
        main.Update();
        QtTesting::ProcessEvents(300);
        QtTesting::SaveWindowPicture(main, std::string(TW_ARTIFACT_DIR) + "/languages/main-window-french-size.png");
    }

    ChooseLanguage(u"English");
    EXPECT_EQ(main.BtnExit->Caption(), u"Exit");
    EXPECT_EQ(preview.Caption(), u"Preview Flash movie");
    EXPECT_EQ(dialog.Caption(), u"Settings");
}

TEST_F(WindowLanguages, ABrokenFileIsShownAndTheWindowsKeepTheirLanguage) {
    TFormMain& main = CreateMain();
    ChooseLanguage(u"German");
    // The file has become unreadable (a folder of that name) since the
    // menu was made.
    fs::remove(programFolder_ + "languages/French.ini");
    fs::create_directories(programFolder_ + "languages/French.ini");
    ChooseLanguage(u"French");
    EXPECT_EQ(main.BtnExit->Caption(), u"Beenden");
    EXPECT_EQ(WideExtractFileName(GetLanguageFile()), u"German.ini");
    EXPECT_NE(Messages().find("French.ini\" cannot be read"), std::string::npos) << Messages();
}

// Walks what the windows look up: every key asked for while the main
// window and the preview are made and switched through the languages.
TEST_F(WindowLanguages, GermanAndFrenchTranslateEveryTextTheWindowsLookUp) {
    std::set<WideString> keys;
    RecordLookups(&keys);
    TFormMain& main = CreateMain();
    TFormPreview preview(nullptr);
    for (const char16_t* language : {u"German", u"French", u"English"}) ChooseLanguage(language);
    RecordLookups(nullptr);
    (void)main;
    ASSERT_GT(keys.size(), 30u);
    ExpectShippedLanguagesTranslate(programFolder_, keys);
    // English says "color", as the templates' parameters do, never the
    // other spelling beside it.
    for (const WideString& key : keys)
        EXPECT_EQ(UcWideUpperCase(key).find(u"COLOUR"), WideString::npos) << UcSystem::WideToUtf8(key);
}

namespace {
// Every component of the kind below a component, its own included.
template <class Kind>
void Collect(TComponent& owner, std::vector<Kind*>& found) {
    if (auto* one = dynamic_cast<Kind*>(&owner)) found.push_back(one);
    for (int i = 0; i < owner.ComponentCount(); ++i) Collect(*owner.Components(i), found);
}
}  // namespace

// The texts the toolkit's controls bring of their own, in every window:
// each grid's titles (the text stage's, the picture stage's and the
// background's) and each colour palette's captions (the main window's and
// the font style dialog's) follow the language, made before or after the
// language was chosen.
TEST_F(WindowLanguages, EveryGridTitleAndColourPaletteCaptionFollowsTheLanguage) {
    std::set<WideString> keys;
    RecordLookups(&keys);
    TFormMain& main = CreateMain();
    TFormFontOption before(nullptr);
    struct TWords {
        const char16_t *Language, *Key, *Value, *Automatic, *Other, *Window;
    };
    const TWords languages[] = {
        {u"French", u"Clé", u"Valeur", u"Automatique", u"Autres couleurs...", u"Palette de couleurs"},
        {u"German", u"Schlüssel", u"Wert", u"Automatisch", u"Weitere Farben...", u"Farbpalette"},
        {u"English", u"Key", u"Value", u"Automatic", u"Other Colors...", u"Text Color Window"},
    };
    for (const TWords& words : languages) {
        SCOPED_TRACE(UcSystem::WideToUtf8(words.Language));
        ChooseLanguage(words.Language);
        TFormFontOption after(nullptr);
        std::vector<TValueListEditor*> grids;
        std::vector<TColorButton*> buttons;
        for (TComponent* window : std::initializer_list<TComponent*>{&main, &before, &after}) {
            Collect(*window, grids);
            Collect(*window, buttons);
        }
        EXPECT_EQ(grids.size(), 3u);
        EXPECT_EQ(buttons.size(), 6u + 3u + 3u);
        for (TValueListEditor* grid : grids) {
            EXPECT_EQ(grid->Cells(0, 0), words.Key);
            EXPECT_EQ(grid->Cells(1, 0), words.Value);
        }
        for (TColorButton* button : buttons) {
            EXPECT_EQ(button->AutomaticCell().Caption, words.Automatic);
            EXPECT_EQ(button->OtherButton().Caption, words.Other);
        }
        // A torn-off palette is titled in the language.
        TColorButton& border = *main.ColorBorder;
        border.Palette().Handle();
        border.TearOff();
        EXPECT_EQ(QtTesting::WindowTitle(border.Palette()), words.Window);
        border.Palette().Hide();
        border.Dock();
    }
    RecordLookups(nullptr);
    ExpectShippedLanguagesTranslate(programFolder_, keys);
}
