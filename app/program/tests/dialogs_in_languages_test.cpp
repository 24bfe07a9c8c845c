// What a user reads, in English, German and French: every caption the help
// quotes is one the window it describes shows; every dialog opens centred on
// the main window with its buttons wide enough for their captions and its
// texts inside it (pictures of each at its natural size land in
// build/*/artifacts/dialogs/ for a person to look at); the text input shows
// its labels and notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "app/app_utils.h"
#include "app/program/form_about.h"
#include "app/program/form_add_image.h"
#include "app/program/form_clipart.h"
#include "app/program/form_font_option.h"
#include "app/program/form_input_text.h"
#include "app/program/form_inputbox.h"
#include "app/program/form_main.h"
#include "app/program/form_one_by_one_alert.h"
#include "app/program/form_publish.h"
#include "app/program/form_publish_image.h"
#include "app/program/form_select_image.h"
#include "app/program/form_update.h"
#include "app/program/languages.h"
#include "app/program/nav_pane.h"
#include "app/program/params_grid.h"
#include "app/program/window_places.h"
#include "app/program/tests/layout_checks.h"
#include "app/program/tests/window_test_folders.h"
#include "app/program/dialog_layout.h"
#include "controls/ui/richedit2.h"
#include "controls/ui/ucmenus.h"
#include "controls/ui/ucstdctrls.h"
#include "controls/ucsysutils.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt/qt_testing.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A caption as a sentence quotes it: without the colon, dots or blanks at
// its end, nor a count or shortcut in parentheses there ("(12)", "(F9)").
WideString Plain(WideString text) {
    for (char16_t& c : text)
        if (c == u'\u00A0' || c == u'\u202F') c = u' ';
    static const std::u16string trailing = u" :.\u2026";
    for (bool changed = true; changed;) {
        changed = false;
        while (!text.empty() && trailing.find(text.back()) != std::u16string::npos) {
            text.pop_back();
            changed = true;
        }
        const size_t open = text.rfind(u'(');
        if (!text.empty() && text.back() == u')' && open != WideString::npos) {
            const WideString inside = text.substr(open + 1, text.size() - open - 2);
            const bool count = !inside.empty() && inside.find_first_not_of(u"0123456789") == WideString::npos;
            if (count || inside == u"F9") {
                text.resize(open);
                changed = true;
            }
        }
    }
    while (!text.empty() && text.front() == u' ') text.erase(0, 1);
    return text;
}

// Whether the window can show a control: it and every parent up to the
// window are visible, but for the panels the window switches (its pages,
// the sheets of its page controls, the panels it shows by its state). A
// control on a panel that stays hidden is no text the user can find.
bool CanShow(const TControl& control, const std::set<const TControl*>& switched) {
    for (const TControl* at = &control; at; at = at->Parent())
        if (!at->Visible() && !switched.count(at) && !dynamic_cast<const TUcTabSheet*>(at) && at->Parent()) return false;
    return true;
}

// Every text a window shows: its title, the captions and hints of its
// controls and menu items, the titles of its frames and the items of its
// lists.
void AddWindowTexts(TComponent& owner, std::set<WideString>& texts, const std::set<const TControl*>& switched) {
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        TComponent* component = owner.Components(i);
        if (auto* item = dynamic_cast<TUcMenuItem*>(component)) {
            texts.insert(Plain(item->WideCaption()));
            texts.insert(Plain(item->WideHint()));
        } else if (auto* frame = dynamic_cast<TFramePanel*>(component)) {
            if (CanShow(*frame, switched)) texts.insert(Plain(frame->Caption()));
        } else if (auto* control = dynamic_cast<TControl*>(component)) {
            if (CanShow(*control, switched)) {
                texts.insert(Plain(UcControlGetText(*control)));
                texts.insert(Plain(UcControlGetHint(*control)));
                if (auto* combo = dynamic_cast<TUcComboBox*>(control))
                    for (int k = 0; k < combo->Items().Count(); ++k) texts.insert(Plain(combo->Items().Get(k)));
            }
        }
        AddWindowTexts(*component, texts, switched);
    }
}

std::set<WideString> WindowTexts(TUcForm& form, const std::set<const TControl*>& switched = {}) {
    std::set<WideString> texts{Plain(form.Caption())};
    AddWindowTexts(form, texts, switched);
    return texts;
}

// The captions a help page quotes (in bold), a menu path as its steps.
std::vector<WideString> QuotedCaptions(const std::string& html) {
    std::vector<WideString> quoted;
    for (size_t at = html.find("<b>"); at != std::string::npos; at = html.find("<b>", at + 3)) {
        const size_t end = html.find("</b>", at);
        if (end == std::string::npos) break;
        std::string text = html.substr(at + 3, end - at - 3);
        for (auto [entity, plain] : {std::pair{"&amp;", "&"}, {"&quot;", "\""}, {"&nbsp;", " "}})
            for (size_t e; (e = text.find(entity)) != std::string::npos;) text.replace(e, std::strlen(entity), plain);
        size_t begin = 0;
        for (size_t step; (step = text.find("&rsaquo;", begin)) != std::string::npos; begin = step + 8)
            quoted.push_back(Plain(UcSystem::Utf8ToWide(text.substr(begin, step - begin))));
        quoted.push_back(Plain(UcSystem::Utf8ToWide(text.substr(begin))));
    }
    return quoted;
}

class DialogsInLanguages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        folders_ = MakeWindowTestFolders("dialogs-in-languages");
        fs::copy(fs::path(TW_PROGRAM_DIR) / "languages", folders_.Program / "languages",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        ResetLanguage();
        main_ = std::make_unique<TFormMain>(nullptr);
        main_->OnShowPreview = [](const WideString&, int, int) {};
        main_->FormCreate();
        main_->Show();
        QtTesting::ActivateWindow(*main_);
    }
    void TearDown() override {
        main_.reset();
        ResetLanguage();
        SetProgramFolder(u"");
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    void Apply(const char* language) {
        ApplyLanguage(*language ? UcSystem::Utf8ToWide((folders_.Program / "languages" / (std::string(language) + ".ini")).string())
                                : WideString());
    }

    TWindowTestFolders folders_;
    std::unique_ptr<TFormMain> main_;
};

}  // namespace

// The help pages of each language quote the captions of the windows they
// describe as those windows show them in that language.
TEST_F(DialogsInLanguages, EveryCaptionTheHelpQuotesIsInTheWindowItDescribes) {
    TFormAbout about(main_.get());
    // The windows each page describes besides the main window.
    const std::map<std::string, std::vector<TUcForm*>> described{
        {"about", {&about}},
        {"font-style", {main_->FormFontOption()}},
        {"publish", {main_->FormPublish(), main_->FormPublishImage()}},
        {"timing", {main_->FormInputText()}},
    };
    int quotes = 0;
    for (const auto& [language, folder] : {std::pair{"", ""}, {"German", "de"}, {"French", "fr"}}) {
        Apply(language);
        std::set<const TControl*> pages;
        for (const auto& [item, page] : main_->Pages()) pages.insert(page);
        // The stage editors (one shows, by the selected stage's kind) and
        // the list of several background effects (shown while they are
        // allowed).
        pages.insert({main_->PageTextParams, main_->PageImageParams, main_->PnlBgEffectMultiple});
        std::set<WideString> mainTexts = WindowTexts(*main_, pages);
        for (const auto& [item, page] : main_->Pages()) mainTexts.insert(Plain(NavItemCaption(item)));
        const fs::path help = fs::path(TW_PROGRAM_DIR) / "help" / folder;
        for (const auto& entry : fs::directory_iterator(help)) {
            if (entry.path().extension() != ".html") continue;
            const std::string page = entry.path().stem().string();
            std::set<WideString> texts = mainTexts;
            if (auto it = described.find(page); it != described.end())
                for (TUcForm* window : it->second) {
                    const std::set<WideString> more = WindowTexts(*window);
                    texts.insert(more.begin(), more.end());
                }
            for (const WideString& quote : QuotedCaptions(ReadText(entry.path()))) {
                ++quotes;
                EXPECT_TRUE(texts.count(quote)) << folder << "/" << page << ".html quotes \"" << UcSystem::WideToUtf8(quote)
                                                << "\", which its window does not show";
            }
        }
    }
    EXPECT_GT(quotes, 150);
}

// Every dialog of the program, in English, German and French, at its
// natural size: centred on the main window, every control inside its
// parent and clear of its neighbours, every button, check box and radio
// button as wide as its caption needs. Their pictures are saved.
TEST_F(DialogsInLanguages, EveryDialogFitsItsTextsAndOpensOnTheMainWindow) {
    TFormAbout about(main_.get());
    TFormClipart clipart(main_.get());
    TFormSelectImage select(main_.get());
    const std::vector<std::pair<const char*, TUcForm*>> dialogs{
        {"input-text", main_->FormInputText()},   {"one-by-one", main_->FormOneByOneAlert},
        {"font-style", main_->FormFontOption()},  {"input-name", main_->FormInputbox},
        {"add-image", main_->FormAddImage()},     {"publish", main_->FormPublish()},
        {"update", main_->FormUpdate()},          {"update-settings", main_->FormCheckUpdate()},
        {"about", &about},                      {"clipart", &clipart},
        {"select-image", &select},
    };
    // A picture deep in folders: its path is wider than the dialogs, and
    // must still end inside them, with its file name.
    WideString deep = UcSystem::Utf8ToWide(folders_.Root.string());
    for (int i = 0; i < 12; ++i) deep += u"/folder-" + UcSystem::Utf8ToWide(std::to_string(i));
    deep += u"/Sun.png";
    main_->FormAddImage()->FileName = deep;
    main_->FormAddImage()->ShowSelectedFile();
    select.FileName = deep;
    select.ShowSelectedFile();
    EXPECT_EQ(select.LblSelectedFile->Caption(), deep);
    // The main window somewhere in the middle, so that centring shows.
    main_->SetBounds(60, 40, main_->Width(), main_->Height());
    for (const char* language : {"", "German", "French"}) {
        Apply(language);
        const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "dialogs" / (*language ? language : "English");
        fs::create_directories(pictures);
        for (const auto& [name, dialog] : dialogs) {
            SCOPED_TRACE(std::string(language) + " " + name);
            ASSERT_NE(dialog, nullptr);
            dialog->Show();
            QtTesting::ActivateWindow(*dialog);
            QtTesting::ProcessEvents(60);
            // Centred on the main window, as far as the screen lets it.
            const TRect area = Application().Backend().WorkArea();
            const int left = std::clamp<int>(main_->Left() + (main_->Width() - dialog->Width()) / 2, area.Left,
                                             std::max<int>(area.Left, area.Right - dialog->Width()));
            const int top = std::clamp<int>(main_->Top() + (main_->Height() - dialog->Height()) / 2, area.Top,
                                            std::max<int>(area.Top, area.Bottom - dialog->Height()));
            EXPECT_LE(std::abs(dialog->Left() - left), 1);
            EXPECT_LE(std::abs(dialog->Top() - top), 1);
            EXPECT_GE(dialog->Top(), area.Top);  // the title bar on the screen
            // Every control in its place, every caption whole.
            for (const std::string& fault : LayoutFaults(*dialog)) ADD_FAILURE() << fault;
            EXPECT_TRUE(QtTesting::SaveTopWindowPicture(*dialog, (pictures / (std::string(name) + ".png")).string()));
            dialog->Hide();
        }
    }
}

// Every page of the main window, each sheet of its page controls and each
// panel it shows by its state, in English, German and French: every control
// inside its parent and clear of its neighbours, every caption whole. The
// pictures land in build/*/artifacts/pages/.
TEST_F(DialogsInLanguages, EveryPageKeepsItsControlsInPlace) {
    ASSERT_TRUE(main_->ReadProjectFile(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/examples/Product Intro.ini")));
    std::vector<TUcPageControl*> sheets;
    for (int i = 0; i < main_->ComponentCount(); ++i)
        if (auto* pages = dynamic_cast<TUcPageControl*>(main_->Components(i))) sheets.push_back(pages);
    ASSERT_FALSE(sheets.empty());
    int checked = 0;
    for (const char* language : {"", "German", "French"}) {
        Apply(language);
        const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "pages" / (*language ? language : "English");
        fs::create_directories(pictures);
        auto check = [&](const std::string& name) {
            SCOPED_TRACE(std::string(language) + " " + name);
            QtTesting::ProcessEvents(30);
            for (const std::string& fault : LayoutFaults(*main_)) ADD_FAILURE() << fault;
            EXPECT_TRUE(QtTesting::SaveTopWindowPicture(*main_, (pictures / (name + ".png")).string()));
            ++checked;
        };
        int number = 0;
        for (const auto& [item, page] : main_->Pages()) {
            main_->ShowPage(page);
            const std::string name = std::to_string(++number) + "-" + UcSystem::WideToUtf8(NavItemCaption(item));
            check(name);
            if (page == main_->TabBgEffect) {
                // The list of several effects, shown while they are allowed.
                main_->ChkAddBgEffect->SetChecked(true);
                main_->ChkBgEffectMultiple->SetChecked(true);
                check(name + "-several");
                main_->ChkBgEffectMultiple->SetChecked(false);
            }
            for (TUcPageControl* pages : sheets) {
                if (!Showing(*pages)) continue;
                const int active = pages->ActivePageIndex();
                for (int k = 0; k < pages->PageCount(); ++k) {
                    if (k == active) continue;
                    pages->SetActivePageIndex(k);
                    check(name + "-" + std::to_string(k + 1) + "-" + UcSystem::WideToUtf8(UcControlGetText(*pages->Pages(k))));
                }
                pages->SetActivePageIndex(active);
            }
        }
        // The picture stage's editor, where a text stage has its own.
        main_->ShowPage(main_->TabText);
        main_->PageTextParams->SetVisible(false);
        main_->PageImageParams->SetVisible(true);
        for (int k = 0; k < main_->PageImageParams->PageCount(); ++k) {
            main_->PageImageParams->SetActivePageIndex(k);
            check("picture-stage-" + std::to_string(k + 1));
        }
        main_->PageImageParams->SetVisible(false);
        main_->PageTextParams->SetVisible(true);
    }
    EXPECT_GT(checked, 30);
}

// The text input's number fields have their labels, and its help frame its
// notes and link, in every language: each paints ink where it stands.
TEST_F(DialogsInLanguages, TheTextInputShowsItsLabelsAndNotes) {
    TFormInputText& form = *main_->FormInputText();
    for (const char* language : {"", "German", "French"}) {
        Apply(language);
        form.Show();
        QtTesting::ActivateWindow(form);
        QtTesting::ProcessEvents(60);
        for (TUcLabel* label : {form.LblStageEnter, form.LblStageDuration, form.LblNote1, form.LblNote2, form.LblHelp}) {
            const std::string caption = UcSystem::WideToUtf8(label->Caption());
            ASSERT_FALSE(caption.empty());
            EXPECT_GT(label->Width(), 20) << caption;
            // The label's place in its frame holds dark pixels of its text.
            TBitmap frame;
            ASSERT_TRUE(QtTesting::GrabWindow(*static_cast<TWinControl*>(label->Parent()), frame));
            int ink = 0;
            for (int y = label->Top(); y < label->Top() + label->Height() && y < frame.Height(); ++y)
                for (int x = label->Left(); x < label->Left() + label->Width() && x < frame.Width(); ++x) {
                    const uint8_t* p = frame.ScanLine(y) + x * 4;
                    if (p[0] + p[1] + p[2] < 3 * 140) ++ink;
                }
            EXPECT_GT(ink, 20) << language << ": \"" << caption << "\" does not show";
        }
        // Nothing of the frame sticks out of the dialog.
        EXPECT_LE(form.LblNote1->Left() + form.LblNote1->Width(), form.LblNote1->Parent()->ClientWidth());
        form.Hide();
    }
}

// The font-style dialog is made when a style is first edited, which may be
// after the language was chosen: it speaks that language and fits its
// buttons to it from the start, and follows a later change as before.
TEST_F(DialogsInLanguages, TheFontStyleDialogMadeAfterTheLanguageWasChosenSpeaksIt) {
    Apply("German");
    TFormFontOption& dialog = *main_->FormFontOption();
    EXPECT_EQ(dialog.LblFont->Caption(), u"Schrift:");
    EXPECT_EQ(dialog.ChkPreview->Caption(), LangText(u"Preview"));
    EXPECT_NE(LangText(u"Preview"), u"Preview");
    EXPECT_EQ(main_->FormFontOption(), &dialog);  // made once
    dialog.Show();
    QtTesting::ActivateWindow(dialog);
    QtTesting::ProcessEvents(60);
    for (const std::string& fault : LayoutFaults(dialog)) ADD_FAILURE() << fault;
    dialog.Hide();
    Apply("French");
    EXPECT_EQ(dialog.LblFont->Caption(), LangText(u"Font:"));
    EXPECT_NE(dialog.LblFont->Caption(), u"Schrift:");
}

// The main window comes back where the user left it, as long as the screen
// still shows its title bar.
TEST_F(DialogsInLanguages, TheMainWindowComesBackWhereItWasLeft) {
    main_->SetBounds(37, 29, main_->Width(), main_->Height());
    QtTesting::ProcessEvents(30);
    main_->FormClose();
    int32_t left = 0, top = 0;
    ASSERT_TRUE(GetWindowPlace("Main", left, top));
    EXPECT_EQ(left, main_->Left());
    EXPECT_EQ(top, main_->Top());
    main_.reset();
    TFormMain again(nullptr);
    EXPECT_EQ(again.Left(), left);
    EXPECT_EQ(again.Top(), top);
    // A place off every screen: centred again.
    SetWindowPlace("Main", 20000, 20000);
    TFormMain centred(nullptr);
    const TRect area = Application().Backend().WorkArea();
    EXPECT_EQ(centred.Left(), area.Left + std::max(0, (area.Right - area.Left - centred.Width()) / 2));
}

// The first preview goes beside the main window where the screen has room
// for both (at a first start the main window moves over to make it), and
// never over the main window's title bar.
TEST_F(DialogsInLanguages, ThePreviewOpensBesideTheMainWindowNeverOverItsTitleBar) {
    // A 1400 pixel wide screen, the main window centred on it, a preview
    // 399 pixels wide: the pair fits once the main window moves left.
    const TRect wide{0, 0, 1400, 860};
    const TRect centred{304, 137, 304 + 792, 137 + 586};
    const int left = LeftMakingRoom(centred, 399, wide);
    EXPECT_EQ(left, (1400 - 792 - 399 - kBesideGap) / 2);
    const TRect moved{left, 137, left + 792, 137 + 586};
    EXPECT_EQ(PlaceBeside(moved, 399, 300, wide), (TPoint{moved.Right + kBesideGap, 137}));
    // Room on the left already: nothing moves, the preview goes there.
    const TRect right{990, 137, 990 + 400, 137 + 586};
    EXPECT_EQ(LeftMakingRoom(right, 399, wide), 990);
    EXPECT_EQ(PlaceBeside(right, 399, 300, wide), (TPoint{990 - kBesideGap - 399, 137}));
    // No room for both: over the main window's body, below its title bar.
    const TRect broad{100, 137, 1300, 137 + 586};
    EXPECT_EQ(LeftMakingRoom(broad, 399, wide), 100);
    const TPoint over = PlaceBeside(broad, 399, 300, wide);
    EXPECT_GE(over.Y, broad.Top + kTitleBand);
    EXPECT_LE(over.X + 399, 1400);

    // The program's own windows on this screen.
    main_->OnShowPreview = [this](const WideString& path, int width, int height) {
        main_->ShowPreviewWindow(path, width, height);
    };
    main_->BtnPreviewClick();
    QtTesting::ProcessEvents(50);
    ASSERT_TRUE(main_->Preview() && main_->Preview()->Visible());
    const TRect a = main_->BoundsRect(), b = main_->Preview()->BoundsRect();
    const TRect area = Application().Backend().WorkArea();
    const bool beside = b.Left >= a.Right || b.Right <= a.Left;
    EXPECT_TRUE(beside || b.Top >= a.Top + kTitleBand) << b.Left << "," << b.Top << " over the title bar of " << a.Left
                                                       << "," << a.Top << "-" << a.Right;
    EXPECT_TRUE(beside || a.Right - a.Left + kBesideGap + b.Right - b.Left > area.Right - area.Left)
        << "room for both on the screen, yet they overlap";
}

// The About page's links open their addresses in the desktop's browser, on
// a click; a browser that fails is told in a box with the address, whose
// text the user can select and copy to open it by hand.
TEST_F(DialogsInLanguages, TheLinksOpenTheirAddressesOrTellWhichTheyWere) {
    std::vector<std::string> asked;
    SetShellOpenHandler([&](const std::string& address) {
        asked.push_back(address);
        return true;
    });
    main_->ShowPage(main_->TabAbout);
    QtTesting::ProcessEvents(30);
    const auto click = [&](TUcLabel* link) {
        QtTesting::MouseClick(*main_->TabAbout, link->Left() + link->Width() / 2, link->Top() + link->Height() / 2);
        QtTesting::ProcessEvents(30);
    };
    for (TUcLabel* link : {main_->LblWebsiteURL, main_->LblContactUsURL, main_->LblFontFAQ}) click(link);
    SetShellOpenHandler(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{UcSystem::WideToUtf8(VendorHomeAddress()),
                                               UcSystem::WideToUtf8(VendorContactAddress()),
                                               UcSystem::WideToUtf8(VendorFAQAddress())}));

    // The desktop's opener ends with a failure.
    const fs::path opener = folders_.Root / "failing-opener";
    std::ofstream(opener) << "#!/bin/sh\nexit 3\n";
    fs::permissions(opener, fs::perms::owner_all);
    setenv("TW_URL_OPENER", opener.c_str(), 1);
    unsetenv("TW_UI_MESSAGE_LOG");  // the box itself, as the user sees it
    std::u16string told;
    bool selectable = false;
    TTimer answer(nullptr);
    answer.SetInterval(20);
    answer.OnTimer = [&](TComponent*) {
        const std::u16string text = QtTesting::ModalMessage();
        if (text.empty()) return;
        told = text;
        selectable = QtTesting::ModalMessageSelectable();
        QtTesting::CloseModal();
    };
    click(main_->LblContactUsURL);
    EXPECT_NE(told.find(VendorContactAddress()), std::u16string::npos) << UcSystem::WideToUtf8(told);
    EXPECT_TRUE(selectable);

    // An opener that fails only after the wait for its answer (xdg-open
    // trying browser after browser): the box comes when it ends.
    const fs::path slow = folders_.Root / "slow-failing-opener";
    std::ofstream(slow) << "#!/bin/sh\nsleep 3\nexit 4\n";
    fs::permissions(slow, fs::perms::owner_all);
    setenv("TW_URL_OPENER", slow.c_str(), 1);
    told.clear();
    click(main_->LblWebsiteURL);
    EXPECT_TRUE(told.empty()) << UcSystem::WideToUtf8(told);  // still at work
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return !told.empty(); }, 6000));
    answer.SetEnabled(false);
    unsetenv("TW_URL_OPENER");
    EXPECT_NE(told.find(VendorHomeAddress()), std::u16string::npos) << UcSystem::WideToUtf8(told);
}

// Arabic in the stage list as the movie shows it: right to left, its
// letters joined. "بيت" has three letters that join on both sides: drawn
// joined, its ink is one run of columns; drawn apart, three. The picture
// lands in build/*/artifacts/pages/.
TEST_F(DialogsInLanguages, TheStageListShapesRightToLeftTextAsTheMovieDoes) {
    ASSERT_TRUE(main_->ReadProjectFile(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/examples/Product Intro.ini")));
    main_->ShowPage(main_->TabText);
    auto* stage = static_cast<StageRecord*>(main_->LbxText->Items().GetObject(0));
    ASSERT_NE(stage, nullptr);
    stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">\u0628\u064A\u062A</StrText>"
                           u"</Txt.StrLine></Txt.StrFormatedText>";
    main_->UpdateStageItem(0);
    main_->LbxText->SetItemIndex(1);
    main_->LbxText->Invalidate();
    QtTesting::ProcessEvents(60);
    TBitmap list;
    ASSERT_TRUE(QtTesting::GrabWindow(*main_->LbxText, list));
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "pages";
    fs::create_directories(pictures);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*main_->LbxText, (pictures / "stage-list-arabic.png").string()));
    // The first item's text, right of its icon: runs of columns with ink.
    int runs = 0, first = -1, last = -1;
    bool inRun = false;
    for (int x = 24; x < list.Width() - 4; ++x) {
        bool ink = false;
        for (int y = 2; y < 20 && y < list.Height(); ++y) {
            const uint8_t* p = list.ScanLine(y) + x * 4;
            if (p[0] + p[1] + p[2] < 3 * 128) ink = true;
        }
        if (ink && !inRun) ++runs;
        if (ink) {
            if (first < 0) first = x;
            last = x;
        }
        inRun = ink;
    }
    EXPECT_GT(last - first, 8) << "the word does not show";
    EXPECT_EQ(runs, 1) << "the letters stand apart";
}

// The alignment lists of a text stage speak the language; the choice stays.
TEST_F(DialogsInLanguages, TheAlignmentListsFollowTheLanguage) {
    main_->CmbHorzAlign->SetItemIndex(2);
    main_->CmbLineAlign->SetItemIndex(1);
    Apply("German");
    EXPECT_EQ(main_->CmbHorzAlign->Items().Get(0), u"Links");
    EXPECT_EQ(main_->CmbHorzAlign->Items().Get(2), u"Rechts");
    EXPECT_EQ(main_->CmbVertAlign->Items().Get(0), u"Oben");
    EXPECT_EQ(main_->CmbLineAlign->Items().Get(1), u"Mitte");
    EXPECT_EQ(main_->CmbHorzAlign->ItemIndex(), 2);
    EXPECT_EQ(main_->CmbLineAlign->ItemIndex(), 1);
    Apply("French");
    EXPECT_EQ(main_->CmbHorzAlign->Items().Get(1), u"Centre");
    Apply("");
    EXPECT_EQ(main_->CmbHorzAlign->Items().Get(1), u"Center");
}

// White text (the example "Product Intro" opens with it) is not shown on a
// white editor: the editor takes the movie's dark background.
TEST_F(DialogsInLanguages, LightTextIsEditedOnADarkBackground) {
    ASSERT_TRUE(main_->ReadProjectFile(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/examples/Product Intro.ini")));
    main_->ShowPage(main_->TabText);
    auto editorColour = [&](int index) {
        main_->LbxText->SetItemIndex(index);
        main_->LbxTextClick();
        QtTesting::ProcessEvents(60);
        TBitmap picture;
        EXPECT_TRUE(QtTesting::GrabWindow(*main_->REText, picture));
        const uint8_t* p = picture.ScanLine(picture.Height() - 6) + (picture.Width() - 30) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];  // 0xRRGGBB
    };
    // Stage 1: white text, on the gradient's start colour (0x5E35B1).
    const uint32_t dark = editorColour(0);
    EXPECT_NEAR(int(dark >> 16), 0x5E, 8);
    EXPECT_NEAR(int(dark & 255), 0xB1, 8);
    // Stage 3: pale yellow title text as well; stage 4 mixes "default" and
    // "small" (light too). A text with a dark style keeps the white editor.
    main_->ChkSetTextAreaBgColor->SetChecked(false);
    EXPECT_NE(editorColour(2), 0xFFFFFFu);
}

// The effects speak the language: every shipped theme, template and
// parameter caption has its German and French text; the trees and grids
// show them, and the list of chosen effects; what the project keeps stays
// English, and a value edited under its translated caption reaches its
// parameter. Back in English, English again.
TEST_F(DialogsInLanguages, EffectsAreNamedInTheLanguageAndKeptInEnglish) {
    TProjectState& project = main_->Project();
    for (const char* name : {"German", "French"}) {
        const TInterfaceLanguage language(UcSystem::Utf8ToWide((folders_.Program / "languages" / (std::string(name) + ".ini")).string()));
        std::set<WideString> present;
        for (const WideString& key : language.Keys()) present.insert(key);
        int checked = 0;
        for (const TEffectTree* tree : {&project.TreeBg, &project.TreeTextEffect, &project.TreeImageEffect})
            for (const TEffectTheme& theme : tree->Themes) {
                std::vector<WideString> keys{theme.Name};
                for (const TEffectTemplateNode& node : theme.Templates) {
                    keys.push_back(node.FileName.substr(0, node.FileName.rfind(u'.')));
                    for (const TEffectParam& param : node.Effect->Params)
                        if (!WideSameText(param.Type, u"const")) keys.push_back(param.Caption);
                }
                for (const WideString& key : keys) {
                    ++checked;
                    EXPECT_TRUE(present.count(UcWideUpperCase(key))) << name << ".ini has no \"" << UcSystem::WideToUtf8(key) << "\"";
                }
            }
        EXPECT_GT(checked, 150);
    }

    main_->ShowPage(main_->TabBgEffect);
    main_->ChkAddBgEffect->SetChecked(true);
    main_->ChkBgEffectMultiple->SetChecked(false);
    TTreeNode* classic = nullptr;
    for (int i = 0; i < main_->TreeBg->Items().RootCount(); ++i)
        if (EffectNodeName(*main_->TreeBg->Items().Root(i)) == u"Classic") classic = main_->TreeBg->Items().Root(i);
    ASSERT_NE(classic, nullptr);
    TTreeNode* starfield = nullptr;
    for (int k = 0; k < classic->Count(); ++k)
        if (EffectNodeName(*classic->Item(k)) == u"Starfield.swf") starfield = classic->Item(k);
    ASSERT_NE(starfield, nullptr);
    ASSERT_TRUE(main_->TreeBg->Select(starfield));
    EffectRecord& stars = *starfield->DataAs<EffectRecord>();

    Apply("German");
    EXPECT_EQ(classic->Text(), u"Klassisch");
    EXPECT_EQ(starfield->Text(), u"Sternenfeld.swf");
    EXPECT_EQ(main_->LblBgEffectParams->Caption(), u"Sternenfeld.swf - Parameter:");
    TValueListEditor& grid = *main_->lstBgParams;
    int row = 0;
    for (int r = 1; r < grid.RowCount(); ++r)
        if (grid.Keys(r) == u"Sternfarbe") row = r;
    ASSERT_GT(row, 0);
    const TEffectParam* colour = ParamOfGridRow(stars, u"Sternfarbe");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Caption, u"Star color");
    ASSERT_EQ(main_->ListViewBgEffectMultiple->Items().Count(), 1);
    EXPECT_EQ(main_->ListViewBgEffectMultiple->Items().Item(0)->Caption(), u"Sternenfeld.swf");
    // A value typed under the German caption is the parameter's (a colour
    // in the form the project keeps).
    grid.SetRow(row);
    grid.SetValues(u"Sternfarbe", u"#123456");
    EXPECT_EQ(colour->Value, u"0x123456");
    main_->ControlsToState();
    ASSERT_EQ(project.ListViewBgEffectMultiple.size(), 1u);
    EXPECT_EQ(project.ListViewBgEffectMultiple[0].Template, u"Starfield.swf");
    EXPECT_EQ(project.ListViewBgEffectMultiple[0].Theme, u"Classic");

    Apply("");
    EXPECT_EQ(classic->Text(), u"Classic");
    EXPECT_EQ(starfield->Text(), u"Starfield.swf");
    EXPECT_EQ(ParamOfGridRow(stars, u"Star color"), colour);
}
