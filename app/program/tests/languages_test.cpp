// Interface languages: the language menu, switching with every open window
// re-captioned, missing keys and broken files, the shared strings, Qt's own
// dialog texts, and the shipped German and French files against every
// lookup in the program's sources.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <cctype>
#include <cerrno>
#include <future>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/program/languages.h"
#include "app/publish.h"
#include "app/wording.h"
#include "controls/ucsysutils.h"
#include "app_fixture.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucmenus.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/system_errors.h"
#include "platform/testing/test_support.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A window of the test's own with a caption and a label, re-captioned
// through its hook like every window of the program.
class TTestWindow : public TUcForm {
public:
    TTestWindow(TLanguageWindow window, WideString caption, WideString label, std::vector<WideString>* log)
        : TUcForm(nullptr), caption_(std::move(caption)), label_(std::move(label)), log_(log),
          hook_(window, [this] { LoadLanguage(); }) {
        SetBounds(40, 40, 320, 120);
        Label = new TUcLabel(this);
        Label->SetBounds(10, 10, 200, 20);
        Label->SetParent(this);
        LoadLanguage();
    }
    void LoadLanguage() {
        SetCaption(LangText(caption_));
        Label->SetCaption(LangText(label_));
        if (log_) log_->push_back(caption_);
    }
    WideString LabelText() const { return Label->Caption(); }
    TUcLabel* Label = nullptr;

private:
    WideString caption_, label_;
    std::vector<WideString>* log_;
    TLanguageHook hook_;
};

class Languages : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ResetLanguage();
    }
    void TearDown() override {
        ResetLanguage();
        AppFixture::TearDown();
    }
    std::string WriteLanguage(const std::string& name, const std::string& body) {
        return WriteProgramFile("languages/" + name + ".ini", kBom + body);
    }
};

}  // namespace

TEST_F(Languages, MenuListsEveryLanguageFileInSortedOrder) {
    // Files that name their language in itself, and one that does not.
    WriteLanguage("German", "[LANGUAGE]\nName=Deutsch\n[INTERFACE]\n");
    WriteLanguage("English", "[INTERFACE]\n");
    WriteLanguage("French", "[language]\nname=Fran\xC3\xA7" "ais\n[INTERFACE]\n");
    WriteProgramFile("languages/readme.txt", "not a language");
    std::filesystem::create_directories(programFolder_ + "languages/Folder.ini");

    TUcForm form(nullptr);
    auto* menu = new TUcMenuItem(&form);
    FillLanguageMenu(*menu);
    ASSERT_EQ(menu->Count(), 3);
    const std::vector<WideString> files{u"English", u"French", u"German"}, captions{u"English", u"Français", u"Deutsch"};
    for (int i = 0; i < 3; ++i) {
        auto* item = static_cast<TUcMenuItem*>(menu->Items(i));
        EXPECT_EQ(item->WideCaption(), captions[static_cast<size_t>(i)]);
        EXPECT_EQ(item->WideHint(), files[static_cast<size_t>(i)]);
    }
    // English is current (no file chosen yet).
    EXPECT_TRUE(menu->Items(0)->Checked());
    EXPECT_FALSE(menu->Items(2)->Checked());

    // No folder: an empty, disabled menu.
    std::filesystem::remove_all(programFolder_ + "languages");
    auto* empty = new TUcMenuItem(&form);
    FillLanguageMenu(*empty);
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_FALSE(empty->Enabled());
}

TEST_F(Languages, SwitchingRecaptionsEveryOpenWindowInOrderAndIsStored) {
    WriteLanguage("English", "; English needs no texts\n[INTERFACE]\n");
    WriteLanguage("German",
                  "[INTERFACE]\n"
                  "Orvu Tamblewick=Orvu Tamblewick\n"
                  "Preview Flash movie=Flash-Film-Vorschau\n"
                  "Settings=Einstellungen\n"
                  "Project=Projekt\n"
                  "Would you like to check for updates now?=Möchten Sie jetzt nach Updates suchen?\n");
    std::vector<WideString> log;
    // Registered out of order: the switch goes main, preview, update settings.
    TTestWindow dialog(TLanguageWindow::CheckUpdate, u"Settings", u"Would you like to check for updates now?", &log);
    TTestWindow preview(TLanguageWindow::Preview, u"Preview Flash movie", u"Preview Flash movie", &log);
    TTestWindow main(TLanguageWindow::Main, u"Orvu Tamblewick", u"Project", &log);
    main.Show();
    preview.Show();
    dialog.Show();
    QtTesting::ActivateWindow(dialog);
    log.clear();

    auto* menu = new TUcMenuItem(&main);
    FillLanguageMenu(*menu);
    ASSERT_EQ(menu->Count(), 2);
    menu->Items(1)->Click();  // German

    EXPECT_EQ(log, (std::vector<WideString>{u"Orvu Tamblewick", u"Preview Flash movie", u"Settings"}));
    EXPECT_EQ(main.LabelText(), u"Projekt");
    EXPECT_EQ(preview.Caption(), u"Flash-Film-Vorschau");
    EXPECT_EQ(QtTesting::WindowTitle(preview), u"Flash-Film-Vorschau");
    EXPECT_EQ(dialog.Caption(), u"Einstellungen");
    EXPECT_EQ(dialog.LabelText(), u"Möchten Sie jetzt nach Updates suchen?");
    EXPECT_TRUE(menu->Items(1)->Checked());
    EXPECT_FALSE(menu->Items(0)->Checked());
    // Stored: the next start takes German.
    EXPECT_EQ(GetLanguageFile(), UcSystem::Utf8ToWide(programFolder_ + "languages/German.ini"));
    if (const char* artifacts = TW_ARTIFACT_DIR) {
        std::filesystem::create_directories(artifacts);
        dialog.Update();
        QtTesting::ProcessEvents(200);
        QtTesting::SaveWindowPicture(dialog, std::string(artifacts) + "/language-switch-dialog.png");
    }

    menu->Items(0)->Click();  // back to English
    EXPECT_EQ(main.LabelText(), u"Project");
    EXPECT_EQ(dialog.Caption(), u"Settings");
    EXPECT_EQ(QtTesting::WindowTitle(preview), u"Preview Flash movie");
}

TEST_F(Languages, LookupsFallBackToEnglishKeyByKey) {
    const std::string file = WriteLanguage("Test",
                                           "[interface]\n"
                                           "radius(%):=Radius (%):\n"
                                           "Browse=Durchsuchen\n"
                                           "Empty=\n"
                                           "Publish as Flash movie (.swf)=Als Flash-Film veröffentlichen (.swf)\n"
                                           "[OTHER]\n"
                                           "Cancel=Abbrechen\n");
    ApplyLanguage(UcSystem::Utf8ToWide(file));
    struct {
        WideString key, english, expected;
    } cases[] = {
        {u"Browse", u"Browse", u"Durchsuchen"},
        {u"BROWSE", u"Browse", u"Durchsuchen"},   // keys without regard to case
        {u"Help", u"Help", u"Help"},              // missing key
        {u"Cancel", u"Cancel", u"Cancel"},        // only INTERFACE is read
        {u"Empty", u"Empty", u"Empty"},           // an empty translation keeps English
        {u"Radius(%:", u"Radius(%):", u"Radius(%):"},  // the label's key lacks ')'
        {u"Publish as Flash movie (.swf)", u"Publish as Flash movie(.swf)", u"Als Flash-Film veröffentlichen (.swf)"},
    };
    for (const auto& c : cases) EXPECT_EQ(LangText(c.key, c.english), c.expected) << UcSystem::WideToUtf8(c.key);

    // Without a byte-order mark: UTF-8 when the bytes are, else the system
    // code page.
    ApplyLanguage(UcSystem::Utf8ToWide(WriteProgramFile("languages/Plain.ini", "[INTERFACE]\nSize=Gr\xC3\xB6\xC3\x9F" "e\n")));
    EXPECT_EQ(LangText(u"Size"), u"Größe");
    ApplyLanguage(UcSystem::Utf8ToWide(WriteProgramFile("languages/Ansi.ini", "[INTERFACE]\nSize=Gr\xF6\xDF" "e\n")));
    EXPECT_EQ(LangText(u"Size"), u"Größe");

    // A missing file: English everywhere.
    ApplyLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/Gone.ini"));
    EXPECT_EQ(LangText(u"Browse"), u"Browse");
    EXPECT_EQ(CurrentLanguage().Name(), u"English");
}

TEST_F(Languages, SharedStringsFollowTheLanguageButNotTheVersion) {
    const std::string file = WriteLanguage("German",
                                           "[INTERFACE]\nCenter=Zentriert\nVersion=Fassung\n2.4=9.9\n"
                                           "day(s) ago.=Tag(e)n.\n");
    ApplyLanguage(UcSystem::Utf8ToWide(file));
    EXPECT_EQ(SharedStrings().Center, u"Zentriert");
    EXPECT_EQ(SharedStrings().Version, u"Fassung");
    EXPECT_EQ(SharedStrings().DaysAgo, u"Tag(e)n.");
    EXPECT_EQ(SharedStrings().Left, u"Left");
    EXPECT_EQ(SharedStrings().VersionNumber, u"2.4");
    EXPECT_EQ(VersionLine(30), u"Fassung 2.4.30");
    ResetLanguage();
    EXPECT_EQ(SharedStrings().Center, u"Center");
    EXPECT_EQ(VersionLine(30), u"Version 2.4.30");
    EXPECT_EQ(VersionWithTemplates(0), u"2.4.0");
}

TEST_F(Languages, BrokenFileKeepsLanguageAndSettingAndSaysWhy) {
    const std::string german = WriteLanguage("German", "[INTERFACE]\nHelp=Hilfe\n");
    SwitchLanguage(UcSystem::Utf8ToWide(german));
    int calls = 0;
    TLanguageHook hook(TLanguageWindow::Other, [&] { ++calls; });

    // A "file" that cannot be read at all.
    std::filesystem::create_directories(programFolder_ + "languages/Broken.ini");
    try {
        SwitchLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/Broken.ini"));
        FAIL() << "a language file that cannot be read was taken";
    } catch (const ELanguageError& error) {
        EXPECT_NE(std::string(error.what()).find("Broken.ini"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("cannot be read"), std::string::npos) << error.what();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(LangText(u"Help"), u"Hilfe");
    EXPECT_EQ(GetLanguageFile(), UcSystem::Utf8ToWide(german));

    // Garbage bytes and a last line cut short: no language, said.
    const std::string garbage = WriteProgramFile("languages/Garbage.ini",
                                                 std::string("\xFF\xFE\x00\xD8[INTER", 9) + "\n[INTERFACE]\nHelp");
    EXPECT_THROW(SwitchLanguage(UcSystem::Utf8ToWide(garbage)), ELanguageError);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(LangText(u"Help"), u"Hilfe");
}

// Files in the language folder that hold no language: empty, random bytes,
// a shipped file cut inside a line, one far too large. The menu lists each
// by its file name (a cut file by the name its head gives) without reading
// more than its head; choosing one names the file and why, and changes
// nothing.
TEST_F(Languages, AFileThatHoldsNoLanguageIsNamedAndTheMenuReadsOnlyHeads) {
    const std::string german = WriteLanguage("German", "[LANGUAGE]\nName=Deutsch\n[INTERFACE]\nHelp=Hilfe\n");
    SwitchLanguage(UcSystem::Utf8ToWide(german));
    std::string shipped = ReadFile(std::filesystem::path(TW_SOURCE_DIR) / "content/languages/French.ini");
    ASSERT_GT(shipped.size(), 1000u);
    shipped.resize(shipped.find("\n", shipped.size() / 2) + 4);
    std::string random(4096, '\0');
    uint32_t seed = 12345;
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    struct TCase {
        std::string name, bytes, caption, why;
    };
    const std::vector<TCase> cases = {
        {"Empty", "", "Empty", "no section [INTERFACE]"},
        {"Random", random, "Random", "no section [INTERFACE]"},
        {"Cut", shipped, "Fran\xC3\xA7" "ais", "cut short"},
        {"Huge", kBom + "[LANGUAGE]\nName=Riesig\n[INTERFACE]\nHelp=Riesig\n", "Huge", "larger than 1 MB"},
    };
    for (const TCase& c : cases) WriteProgramFile("languages/" + c.name + ".ini", c.bytes);
    // Far beyond the bound, and sparse: reading it whole would take minutes.
    std::filesystem::resize_file(programFolder_ + "languages/Huge.ini", int64_t(2) << 30);

    TUcForm form(nullptr);
    auto* menu = new TUcMenuItem(&form);
    FillLanguageMenu(*menu);
    std::map<std::string, std::string> captions;
    for (int i = 0; i < menu->Count(); ++i) {
        auto* item = static_cast<TUcMenuItem*>(menu->Items(i));
        captions[UcSystem::WideToUtf8(item->WideHint())] = UcSystem::WideToUtf8(item->WideCaption());
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captions[c.name], c.caption);
        const std::string file = programFolder_ + "languages/" + c.name + ".ini";
        try {
            SwitchLanguage(UcSystem::Utf8ToWide(file));
            ADD_FAILURE() << "taken as a language";
        } catch (const ELanguageError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(file), std::string::npos) << what;
            EXPECT_NE(what.find("holds no language"), std::string::npos) << what;
            EXPECT_NE(what.find(c.why), std::string::npos) << what;
        }
        EXPECT_EQ(LangText(u"Help"), u"Hilfe");
        EXPECT_EQ(GetLanguageFile(), UcSystem::Utf8ToWide(german));
    }
}

// A shipped file cut inside a value, and an older one that lacks texts:
// each loads (what it has is translated), and choosing it from the menu
// names the file with what is wrong and how many texts of the English file
// (which names every text) it lacks, in the language chosen where it has
// the words (a cut file has them, at its head). The menu lists each file
// once, a second "Deutsch" with its file's name. The whole file says
// nothing. A file cut inside a line with no '=' is refused in the language
// of the interface.
TEST_F(Languages, AFileCutOrLackingTextsIsNamedWhenChosen) {
    const std::filesystem::path shipped = std::filesystem::path(TW_SOURCE_DIR) / "content/languages";
    const std::string german = ReadFile(shipped / "German.ini");
    WriteProgramFile("languages/German.ini", german);
    WriteProgramFile("languages/English.ini", ReadFile(shipped / "English.ini"));
    // Cut inside a translation, wherever the file puts it.
    const std::string cutAfter = "Align of text in one line:=Zeilenausri";
    ASSERT_NE(german.find(cutAfter), std::string::npos);
    WriteProgramFile("languages/Cut.ini", german.substr(0, german.find(cutAfter) + cutAfter.size()));
    WriteLanguage("Old", "[LANGUAGE]\nName=Alt\n[INTERFACE]\nHelp=Hilfe\nProject=Projekt\n");
    const std::string messages = root_ + "/messages.log";
    setenv("TW_UI_MESSAGE_LOG", messages.c_str(), 1);

    const TInterfaceLanguage english(UcSystem::Utf8ToWide(programFolder_ + "languages/English.ini"));
    const size_t texts = english.Keys().size();
    EXPECT_EQ(texts, TInterfaceLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/German.ini")).Keys().size());
    const size_t cutTexts = TInterfaceLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/Cut.ini")).Keys().size();
    ASSERT_LT(cutTexts, texts);

    TUcForm form(nullptr);
    auto* menu = new TUcMenuItem(&form);
    FillLanguageMenu(*menu);
    std::map<std::string, TUcMenuItem*> items;
    std::set<std::string> captions;
    for (int i = 0; i < menu->Count(); ++i) {
        auto* item = static_cast<TUcMenuItem*>(menu->Items(i));
        items[UcSystem::WideToUtf8(item->WideHint())] = item;
        captions.insert(UcSystem::WideToUtf8(item->WideCaption()));
    }
    EXPECT_EQ(captions, (std::set<std::string>{"Alt", "Deutsch (Cut)", "Deutsch (German)", "English"}));

    auto path = [&](const std::string& name) { return programFolder_ + "languages/" + name + ".ini"; };
    struct TCase {
        std::string name, said;
    };
    const std::vector<TCase> cases = {
        {"Cut", "Die Sprachdatei \u201E" + path("Cut") +
                    "\u201C endet mitten in einer Zeile, wie eine abgeschnittene Datei, und ihr fehlen " +
                    std::to_string(texts - cutTexts) + " der " + std::to_string(texts) + " Texte der englischen Datei"},
        {"Old", "The language file \"" + path("Old") + "\" lacks " + std::to_string(texts - 2) + " of the " +
                    std::to_string(texts) + " texts"},
        {"German", ""},
        {"English", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(messages);
        items[c.name]->Click();
        EXPECT_EQ(GetLanguageFile(), UcSystem::Utf8ToWide(path(c.name)));  // it is taken
        const std::string told = ReadFile(messages);
        if (c.said.empty()) {
            EXPECT_EQ(told, "");
        } else {
            EXPECT_NE(told.find(c.said), std::string::npos) << told;
            EXPECT_EQ(LangText(u"Help"), u"Hilfe");
        }
    }
    unsetenv("TW_UI_MESSAGE_LOG");

    items["German"]->Click();
    WriteProgramFile("languages/Headless.ini", german.substr(0, german.find("\nThe language file") + 9));
    try {
        SwitchLanguage(UcSystem::Utf8ToWide(path("Headless")));
        ADD_FAILURE() << "taken as a language";
    } catch (const ELanguageError& error) {
        EXPECT_NE(std::string(error.what()).find("Die Sprachdatei \u201E" + path("Headless") +
                                                 "\u201C enth\u00E4lt keine Sprache"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(GetLanguageFile(), UcSystem::Utf8ToWide(path("German")));
}

TEST_F(Languages, StartupTakesTheStoredLanguageElseEnglish) {
    const std::string german = WriteLanguage("German", "[INTERFACE]\nHelp=Hilfe\n");
    SetLanguageFile(UcSystem::Utf8ToWide(german));
    ApplyStartupLanguage();
    EXPECT_EQ(LangText(u"Help"), u"Hilfe");

    // The stored language is gone, or is no file: English, and no error
    // stops the start.
    for (bool folder : {false, true}) {
        std::filesystem::remove_all(german);
        if (folder) std::filesystem::create_directories(german);
        ApplyLanguage(UcSystem::Utf8ToWide(WriteLanguage("Other", "[INTERFACE]\nHelp=Aide\n")));
        ASSERT_EQ(LangText(u"Help"), u"Aide");
        EXPECT_NO_THROW(ApplyStartupLanguage());
        EXPECT_EQ(LangText(u"Help"), u"Help");
        EXPECT_EQ(CurrentLanguage().Name(), u"English");
    }
}

TEST_F(Languages, StartupAppliesTheLanguageReadAheadOnceAsItWouldHaveReadIt) {
    const std::string german = WriteLanguage("German", "[INTERFACE]\nHelp=Hilfe\n");
    SetLanguageFile(UcSystem::Utf8ToWide(german));
    ReadStartupLanguageAhead();
    // Read ahead, applied by the start as it finds it then.
    std::filesystem::remove(german);
    ApplyStartupLanguage();
    EXPECT_EQ(LangText(u"Help"), u"Hilfe");
    // Once: a later start reads the stored language anew.
    ApplyStartupLanguage();
    EXPECT_EQ(LangText(u"Help"), u"Help");

    // A file that cannot be read ahead is read again by the start, which
    // goes on in English and says why, as without the reading ahead.
    const std::string large = WriteLanguage("Large", "[INTERFACE]\nHelp=Gro\xC3\x9F\n" + std::string(size_t{2} << 20, ';'));
    SetLanguageFile(UcSystem::Utf8ToWide(large));
    ReadStartupLanguageAhead();
    EXPECT_THROW(ApplyStartupLanguage(), ELanguageError);
    EXPECT_EQ(CurrentLanguage().Name(), u"English");

    // The user's choice of a language comes after what was read ahead.
    const std::string french = WriteLanguage("French", "[INTERFACE]\nHelp=Aide\n");
    SetLanguageFile(UcSystem::Utf8ToWide(WriteLanguage("German", "[INTERFACE]\nHelp=Hilfe\n")));
    ReadStartupLanguageAhead();
    SwitchLanguage(UcSystem::Utf8ToWide(french));
    ApplyStartupLanguage();
    EXPECT_EQ(LangText(u"Help"), u"Aide");
}

TEST_F(Languages, QtDialogsFollowTheLanguageWhereTheSystemHasTranslations) {
    if (!std::filesystem::exists("/usr/share/qt6/translations/qtbase_de.qm"))
        TW_SKIP_OR_FAIL() << "Qt's translations (qt6-translations-l10n) are not installed";
    const std::string file = WriteLanguage("German", "[LANGUAGE]\nLocale=de\n[INTERFACE]\n");
    ApplyLanguage(UcSystem::Utf8ToWide(file));
    EXPECT_EQ(CurrentLanguage().Locale(), "de");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open").toStdString(), "&Öffnen");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Abbrechen");
    ResetLanguage();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Cancel");
}

// Every text the program's sources look up must be in the German and French
// files: the lookups are found by reading the sources, so a new text
// without its translations fails here.
TEST(LanguageFiles, GermanAndFrenchTranslateEveryLookupOfTheProgram) {
    const std::filesystem::path source(TW_SOURCE_DIR);
    std::set<std::string> keys;
    // The C++ text literal (u"...") that starts at text[at], unescaped and
    // joined with the literals that follow it, as the compiler joins them;
    // npos in end when there is none there.
    auto literal = [](const std::string& text, size_t at, size_t& end) {
        std::string out;
        end = std::string::npos;
        for (;;) {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            if (text.compare(at, 2, "u\"") != 0) return out;
            size_t close = std::string::npos;
            for (size_t i = at + 2; i < text.size(); ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    out += text[++i];
                } else if (text[i] == '"') {
                    close = i + 1;
                    break;
                } else {
                    out += text[i];
                }
            }
            if (close == std::string::npos) return out;
            end = at = close;
        }
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "app")) {
        const auto& path = entry.path();
        if (path.extension() != ".cpp" && path.extension() != ".h") continue;
        if (path.string().find("/tests/") != std::string::npos) continue;
        const std::string text = ReadFile(path);
        // languages.h declares the lookups and holds the shared strings'
        // English texts.
        if (path.filename() == "languages.h") {
            const size_t from = text.find("struct TSharedStrings"), to = text.find("};", from);
            for (size_t at = text.find("= u\"", from); at < to; at = text.find("= u\"", at + 1)) {
                size_t end;
                keys.insert(literal(text, at + 1, end));
            }
            continue;
        }
        // LangText(u"...") and AppText(u"...") anywhere, and a window's own
        // Text(u"...") that goes through it (texts passed on in variables
        // are walked by the windows' test, which records what they look up).
        auto ident = [&](size_t i) { return std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'; };
        auto named = [&](size_t at, const std::string& lead) {
            const size_t n = lead.size();
            return at >= n && text.compare(at - n, n, lead) == 0 && (at == n || !ident(at - n - 1));
        };
        for (size_t at = text.find("Text(u\""); at != std::string::npos; at = text.find("Text(u\"", at + 1)) {
            const bool lang = named(at, "Lang") || named(at, "App");
            if (!lang && at > 0 && (ident(at - 1) || text[at - 1] == '.' || text[at - 1] == '>')) continue;
            size_t end;
            const std::string key = literal(text, at + 5, end);
            if (end != std::string::npos) keys.insert(key);
        }
        // What the composer and the project's gathering say of a movie (its
        // notes, in the preview's bar and the export's box) goes through
        // the wording: a sentence built of literals in place stays English.
        for (const std::string call : {"Warn(", "Warnings.push_back(", "OnWarning("}) {
            for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                if (at > 0 && ident(at - 1)) continue;
                // The argument, to its closing parenthesis.
                size_t close = at + call.size();
                for (int depth = 1; close < text.size() && depth > 0; ++close) {
                    if (text[close] == '"') {
                        while (++close < text.size() && text[close] != '"')
                            if (text[close] == '\\') ++close;
                    } else if (text[close] == '(') {
                        ++depth;
                    } else if (text[close] == ')') {
                        --depth;
                    }
                }
                std::string argument = text.substr(at + call.size(), close - 1 - at - call.size());
                argument.erase(0, argument.find_first_not_of(" \n"));
                EXPECT_TRUE(argument.find("u\"") == std::string::npos || argument.rfind("AppText(", 0) == 0)
                    << path.filename().string() << " says a note in English: " << call << argument.substr(0, 80);
            }
        }
    }
    keys.erase("2.4");  // the version number is never translated
    ASSERT_GT(keys.size(), 10u);

    // English names every text with no translation: files are weighed
    // against it.
    for (const char* name : {"German", "French", "English"}) {
        const std::string file = std::string(TW_PROGRAM_DIR) + "/languages/" + name + ".ini";
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file << " is not beside the program";
        TInterfaceLanguage language(UcSystem::Utf8ToWide(file));
        std::set<WideString> present;
        for (const WideString& key : language.Keys()) present.insert(key);
        for (const std::string& key : keys) {
            const WideString wide = UcSystem::Utf8ToWide(key);
            EXPECT_TRUE(present.count(UcWideUpperCase(wide))) << name << ".ini has no translation of \"" << key << "\"";
        }
        EXPECT_FALSE(language.Locale().empty()) << name << ".ini names no locale";
    }
}

// The numbers of the program's sentences are written as the language
// writes them, in groups of three ("268.435.456 Pixel" in German), and the
// publish dialogs name their files' types in the language.
TEST(LanguageFiles, NumbersAndFileTypesInSentencesFollowTheLanguage) {
    struct TCase {
        const char* name;
        std::u16string large, negative;
        std::u16string swf, gif, avi;
    };
    const TCase cases[] = {
        {"German", u"268.435.456", u"-1.234", u"Flash-Film (*.swf)|*.swf", u"GIF-Bild (*.gif)|*.gif", u"AVI-Video (*.avi)|*.avi"},
        {"French", u"268\u202F435\u202F456", u"-1\u202F234", u"Animation Flash (*.swf)|*.swf", u"Image GIF (*.gif)|*.gif",
         u"Vidéo AVI (*.avi)|*.avi"},
        {"English", u"268,435,456", u"-1,234", u"Flash movie (*.swf)|*.swf", u"GIF image (*.gif)|*.gif",
         u"AVI video (*.avi)|*.avi"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + c.name + ".ini"));
        EXPECT_EQ(AppNumber(268435456), c.large);
        EXPECT_EQ(AppNumber(-1234), c.negative);
        EXPECT_EQ(AppNumber(999), u"999");
        EXPECT_EQ(AppNumber(0), u"0");
        EXPECT_EQ(PublishSaveDialog(pkSWF).Filter, c.swf);
        EXPECT_EQ(PublishSaveDialog(pkGIF).Filter, c.gif);
        EXPECT_EQ(PublishSaveDialog(pkAVI).Filter, c.avi);
    }
    ResetLanguage();
    EXPECT_EQ(AppNumber(268435456), u"268435456");
}

// The system's reasons (a file not found, a full disk, a name too long) are
// worded by the program, not by the C library: every one it words is in the
// shipped files, translated in German and French, and said so once the
// language is applied, from any thread (writers fail on threads of their
// own); a reason the program does not word is the system's own text.
TEST(LanguageFiles, EverySystemReasonIsSaidInTheLanguage) {
    const std::vector<std::string>& reasons = SystemErrorEnglishTexts();
    ASSERT_GT(reasons.size(), 20u);
    for (const char* name : {"German", "French", "English"}) {
        SCOPED_TRACE(name);
        const WideString file = UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + name + ".ini");
        const TInterfaceLanguage language(file);
        std::set<WideString> keys;
        for (const WideString& key : language.Keys()) keys.insert(key);
        std::set<WideString> said;
        for (const std::string& reason : reasons) {
            const WideString english = UcSystem::Utf8ToWide(reason);
            EXPECT_TRUE(keys.count(UcWideUpperCase(english))) << name << ".ini has no \"" << reason << "\"";
            const WideString text = language.Text(english);
            if (std::string(name) != "English") EXPECT_NE(text, english) << reason;
            said.insert(text);
        }
        EXPECT_EQ(said.size(), reasons.size()) << "two reasons read the same";
        ApplyLanguage(file);
        const std::string full = std::async(std::launch::async, [] { return SystemErrorText(ENOSPC); }).get();
        EXPECT_EQ(full, UcSystem::WideToUtf8(language.Text(u"No space left on device")));
        EXPECT_EQ(SystemErrorText(std::make_error_code(std::errc::read_only_file_system)),
                  UcSystem::WideToUtf8(language.Text(u"Read-only file system")));
        EXPECT_EQ(SystemErrorText(4000), UcSystem::WideToUtf8(language.Text(u"Unknown system error")) + " (4000)");
    }
    ResetLanguage();
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
}
