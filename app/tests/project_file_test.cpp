// The project file: its keys and their order as another ini reader sees
// them, saving and opening again, locale-proof times, bad values and a
// failed write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "app/composer.h"
#include "app/project_file.h"
#include "app/templates.h"
#include "app/tests/app_fixture.h"
#include "app/tests/kit/template_kit.h"
#include "app/wording.h"
#include "platform/testing/test_support.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProjectFile : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Kit("preloader/bar.swf", "<Bg.Color type=\"color\" default=\"0x112233\"/><Pl.Text type=\"string\" default=\"…\"/>");
        Kit("background/Space/stars.swf", "<Bg.Count type=\"integer\" default=\"20\" min=\"1\" max=\"99\"/>");
        Kit("background/Water/waves.swf", "");
        Kit("text/Basic/fade.swf", "<Txt.Speed type=\"integer\" default=\"5\"/><Txt.Mode type=\"selection\" "
                                   "default=\"in\" selection=\"in;out\"/>");
        Kit("image/Basic/zoom.swf", "<Img.EffectName type=\"const\" default=\"zoom\"/>");
    }

    void Kit(const std::string& relative, const std::string& params) {
        std::string path = programFolder_ + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TKitTemplate kit;
        kit.Declaration = "<ParamsDefine>" + params + "</ParamsDefine>";
        WriteKitTemplate(path, kit);
    }

    // A state with the templates scanned, as at start-up.
    std::unique_ptr<TProjectState> ScannedState() {
        auto state = std::make_unique<TProjectState>();
        ScanTemplates(*state);
        return state;
    }

    // A project that uses every kind of record.
    std::unique_ptr<TProjectState> SampleProject() {
        auto state = ScannedState();
        TProjectState& s = *state;
        s.ChkPreloader = true;
        FindParam(*s.CmbPreLoader[0].Effect, u"Pl.Text")->Value = u"Загрузка…";
        s.EditSoundFile = UcSystem::Utf8ToWide(programFolder_ + "sounds/loop.mp3");  // not ticked: kept as written
        s.ChkBgImage = true;
        s.lstBgImage.push_back(std::make_unique<BgImageRecord>());
        s.lstBgImage[0]->FileName = UcSystem::Utf8ToWide(programFolder_ + "resources/bg.jpg");
        s.lstBgImage[0]->PositionMode = pmTile;
        s.ChkBgEffectMultiple = true;
        s.ListViewBgEffectMultiple = {{u"waves.swf", u"Water"}, {u"gone.swf", u"Water"}, {u"stars.swf", u"Space"}};
        FindParam(*s.TreeBg.Find(u"Space", u"stars.swf")->Effect, u"Bg.Count")->Value = u"42";
        for (const char16_t* name : {u"default", u"Заголовок"}) {
            s.CmbFontFormat.push_back(std::make_unique<FontStyleRecord>());
            s.CmbFontFormat.back()->Name = name;
        }
        s.CmbFontFormat[1]->FillKind = fkRadial;
        s.CmbFontFormat[1]->Bold = true;
        auto text = NewStageEffect(s, false);
        text->FormattedText = u"<Txt.StrFormatedText><Line><StrText format=\"Заголовок\">Привет, мир</StrText>"
                              u"<StrText format=\"default\">  </StrText></Line></Txt.StrFormatedText>";
        text->EnterTime = 0.1f;
        text->Duration = 1.5f;
        text->DelayAfterPrevious = 2.0f;
        FindParam(*text->Effect, u"Txt.Speed")->Value = u"7";
        s.LbxText.push_back(std::move(text));
        auto picture = NewStageEffect(s, true);
        picture->PictureFile = u"resources/sun.png";
        picture->StaticStage = true;
        s.LbxText.push_back(std::move(picture));
        s.ChkURLOnClick = true;
        s.RdoClickTAGOnClick = true;
        s.EditURLOnClick = u"http://example.org/?a=1&b=2";
        return state;
    }

    std::string Save(const TProjectState& state, const std::string& name) {
        std::string path = root_ + "/" + name;
        WriteProjectFile(UcSystem::Utf8ToWide(path), *GatherProject(state));
        return path;
    }
};

// The lines of one text that the other lacks.
std::string LinesNotIn(const std::string& text, const std::string& other) {
    std::set<std::string> lines;
    std::istringstream in(other);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    std::string missing;
    std::istringstream mine(text);
    for (std::string line; std::getline(mine, line);)
        if (!lines.count(line)) missing += line + "\n";
    return missing;
}

// The keys of a block of eight parameter fields.
void ParamKeys(std::vector<std::string>& keys, const std::string& base, const std::string& tag, int count) {
    for (int p = 0; p < count; ++p)
        for (const char* field : {"NAME", "VALUE", "TYPE", "CAPTION", "DEFAULT", "MIN", "MAX", "SELECTION"})
            keys.push_back(base + "PARAM_STR_" + field + tag + "_" + std::to_string(p));
}

void Keys(std::vector<std::string>& keys, const std::string& prefix, const std::string& suffix,
          std::initializer_list<const char*> names) {
    for (const char* name : names) keys.push_back(prefix + name + suffix);
}

TEST_F(ProjectFile, OtherIniReaderSeesOneSectionWithTheKeysInOrder) {
    if (!ToolInstalled("python3")) TW_SKIP_OR_FAIL() << "python3 is missing";
    auto state = SampleProject();
    std::string path = Save(*state, "project.ini");
    std::vector<std::string> lines = RunPython("import configparser\n"
                                               "c = configparser.ConfigParser(interpolation=None)\n"
                                               "c.optionxform = str\n"
                                               "c.read(sys.argv[1], encoding='utf-8')\n"
                                               "print(' '.join(c.sections()))\n"
                                               "print(' '.join(c['OPTIONS'].keys()))\n"
                                               "print(c['OPTIONS']['DYNAMICTEXTS_STR_FORMATEDTEXT0'])\n"
                                               "print(c['OPTIONS']['PLMOVIE_PARAM_STR_VALUE_1'])\n",
                                               path);
    ASSERT_EQ(lines.size(), 4u);
    const std::string &sections = lines[0], &keyLine = lines[1], &formattedText = lines[2], &preloaderText = lines[3];
    EXPECT_EQ(sections, "OPTIONS");
    EXPECT_EQ(formattedText, UcSystem::WideToUtf8(state->LbxText[0]->FormattedText));
    EXPECT_EQ(preloaderText, "Загрузка…");

    std::vector<std::string> expected;
    Keys(expected, "", "", {"I_WIDTH", "I_HEIGHT", "I_FRAMERATE", "B_BORDER", "I_BORDER", "COLOR_BORDER", "B_SOUND",
                            "STR_SOUNDFILE", "B_SOUNDLOOP", "I_SOUNDLOOP", "B_COMPRESS", "B_LOOP", "I_LOOP",
                            "B_REPLOADER", "STR_PRELOADER", "PLMOVIE_STR_THEME", "PLMOVIE_STR_TEMPLATE",
                            "PLMOVIE_I_PARAMS"});
    ParamKeys(expected, "PLMOVIE_", "", 2);
    Keys(expected, "", "", {"I_BGCOLORTYPE", "COLOR_SOLID", "COLOR_GRADIENTSTART", "COLOR_GRADIENTEND",
                            "I_BGGRADIENTSTYLE", "I_BGLINEARROTATION", "I_BGRADIALRADIUS", "B_BGIMAGE", "I_BGIMAGE"});
    Keys(expected, "", "0", {"STR_BGIMAGE", "I_BGIMAGEPOSITION", "I_BGIMAGELEFT", "I_BGIMAGETOP", "I_BGIMAGEXSCALE",
                             "I_BGIMAGEYSCALE", "I_BGIMAGEROTATE"});
    Keys(expected, "", "", {"B_BGMOVIE", "B_BGMOVIE_MULTIPLE", "I_BGMOVIE"});
    Keys(expected, "BGMOVIE_", "0", {"STR_THEME", "STR_TEMPLATE", "I_PARAMS"});
    // Entry 1 names no installed template: no keys, and its index stays free.
    Keys(expected, "BGMOVIE_", "2", {"STR_THEME", "STR_TEMPLATE", "I_PARAMS"});
    ParamKeys(expected, "BGMOVIE_", "2", 1);
    expected.push_back("I_FONTFORMATS");
    for (const char* f : {"0", "1"})
        Keys(expected, "FONT_", f, {"STR_NAME", "STR_FONTNAME", "I_FONTSIZE", "B_FONTBOLD", "B_FONTITALIC",
                                    "B_FONTUNDERLINE", "I_WIDTHSCALE", "I_HEIGHTSCALE", "I_ALPHA", "I_TEXTSPACE",
                                    "I_FILLSTYLE", "COLOR_FILLBEGIN", "COLOR_FILLEND", "COLOR_BORDER", "I_BORDERSIZE",
                                    "B_BORDERSHADOW", "I_CHARROTATION"});
    Keys(expected, "", "", {"I_STATICSTAGES", "I_DYNAMICSTAGES"});
    for (int s = 0; s < 2; ++s) {
        std::string n = std::to_string(s);
        Keys(expected, "DYNAMICTEXTS_", n, {"STR_THEME", "STR_TEMPLATE", "I_PARAMS"});
        ParamKeys(expected, "DYNAMICTEXTS_", n, s == 0 ? 2 : 1);
        Keys(expected, "DYNAMICTEXTS_", n,
             {"B_IMAGE", "STR_IMAGEFILE", "I_IMAGEPOSSIZE", "I_IMAGELEFT", "I_IMAGETOP", "I_IMAGESCALE",
              "I_IMAGEROTATE", "I_IMAGEALPHA", "STR_FORMATEDTEXT", "B_ALIGNRELATIVE", "I_HORZALIGN", "I_VERTALIGN",
              "I_HORZADJUST", "I_VERTADJUST", "I_ALIGNLEFT", "I_ALIGNTOP", "I_TEXTROTATION", "I_LINESPACE",
              "I_LINEALIGN", "B_STATICTEXT", "F_STAGEENTER", "B_REMOVEPREV", "F_STAGEDELAY", "B_SKIPENTERACTION",
              "B_LINESSYNCENTER", "F_STAGEDURATION", "B_SKIPLEAVEACTION", "B_LINESSYNCLEAVE", "B_LEAVEFROMBEGIN",
              "B_KEEPTEXT", "B_URLREPLAY", "B_URL", "I_URL", "STR_URLADDRESS", "STR_URLTARGET"});
    }
    Keys(expected, "", "", {"B_DISPLAYONEBYONE", "B_URLONCLOSE", "I_URLONCLOSE", "STR_URLONCLOSE",
                            "STR_URLTARGETONCLOSE", "B_URLONCLICK", "I_URLONCLICK", "STR_URLONCLICK",
                            "STR_URLTARGETONCLICK"});
    std::string joined;
    for (const std::string& key : expected) joined += (joined.empty() ? "" : " ") + key;
    EXPECT_EQ(keyLine, joined);
}

TEST_F(ProjectFile, SaveOpenSaveIsByteIdentical) {
    auto state = SampleProject();
    std::string first = Save(*state, "first.ini");
    std::string text = ReadAll(first);
    // Kept beyond the test: it seeds the project file's fuzz target.
    std::ofstream(std::string(TW_FIXTURE_DIR) + "/sample-project.ini", std::ios::binary) << text;
    EXPECT_NE(text.find("STR_SOUNDFILE=sounds/loop.mp3\r\n"), std::string::npos);  // relative below the program
    EXPECT_NE(text.find("DYNAMICTEXTS_F_STAGEENTER0=0.100000001490116\r\n"), std::string::npos);
    EXPECT_NE(text.find("DYNAMICTEXTS_F_STAGEDURATION0=1.5\r\n"), std::string::npos);
    EXPECT_NE(text.find("FONT_COLOR_FILLBEGIN1=0xFF9900\r\n"), std::string::npos);

    auto opened = ScannedState();
    TProjectReadProblems problems;
    ASSERT_TRUE(ReadProjectFile(UcSystem::Utf8ToWide(first), *opened, &problems));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(opened->EditSoundFile, state->EditSoundFile);
    ASSERT_EQ(opened->ListViewBgEffectMultiple.size(), 2u);  // the uninstalled entry is left out
    EXPECT_EQ(FindParam(*opened->TreeBg.Find(u"Space", u"stars.swf")->Effect, u"Bg.Count")->Value, u"42");
    ASSERT_EQ(opened->LbxText.size(), 2u);
    EXPECT_EQ(opened->LbxText[0]->FormattedText, state->LbxText[0]->FormattedText);
    EXPECT_EQ(opened->LbxText[0]->EnterTime, 0.1f);
    EXPECT_EQ(FindParam(*opened->LbxText[0]->Effect, u"Txt.Speed")->Value, u"7");
    EXPECT_EQ(StageItemText(*opened->LbxText[1]), u"ORVUIMG" + GetProgramFolder() + u"resources/sun.png");
    EXPECT_EQ(opened->CmbFontFormat[1]->Name, u"Заголовок");
    EXPECT_TRUE(opened->CmbFontFormat[1]->Bold);

    // Without the entry that names no installed template, the first file
    // is what saving the opened project gives, byte for byte.
    std::string second = ReadAll(Save(*opened, "second.ini"));
    state->ListViewBgEffectMultiple.erase(state->ListViewBgEffectMultiple.begin() + 1);
    EXPECT_EQ(ReadAll(Save(*state, "first-without-gap.ini")), second);
    EXPECT_NE(second.find("BGMOVIE_STR_TEMPLATE1=stars.swf\r\n"), std::string::npos);
    auto again = ScannedState();
    ASSERT_TRUE(ReadProjectFile(UcSystem::Utf8ToWide(root_ + "/second.ini"), *again));
    EXPECT_EQ(ReadAll(Save(*again, "third.ini")), second);
}

// Every key of a saved project, the list the writer gives, holding each
// odd value a hand or a damaged file may leave there: the value is kept as
// written (saving the project read gives the file back byte for byte), or
// the reading says what it does with it in a line naming the key (a
// theme in the line of its template), or the check refuses the file, which
// leaves the project shown as it was. The fields a template's declaration
// gives are the template's whatever the file holds.
TEST_F(ProjectFile, EveryKeysOddValueIsKeptOrSaid) {
    auto sample = SampleProject();
    // Without the entry that names no installed template, whose index
    // saving keeps and reading closes up.
    sample->ListViewBgEffectMultiple.erase(sample->ListViewBgEffectMultiple.begin() + 1);
    const std::unique_ptr<ProjectRecord> project = GatherProject(*sample);
    const std::string saved = ProjectFileText(*project);
    const std::vector<TProjectKey> keys = ProjectFileKeys(*project);
    ASSERT_GT(keys.size(), 150u);
    // The templates scanned once, copied for each reading, which sets the
    // installed templates' values.
    const std::unique_ptr<TProjectState> scanned = ScannedState();
    const auto copied = [](const TEffectTree& tree) {
        TEffectTree copy;
        for (const TEffectTheme& theme : tree.Themes) {
            copy.Themes.push_back({theme.Name, {}});
            for (const TEffectTemplateNode& node : theme.Templates)
                copy.Themes.back().Templates.push_back({node.FileName, CopyEffectRecord(*node.Effect)});
        }
        return copy;
    };
    const auto resaved = [&](const std::string& text, TProjectReadProblems* problems) {
        TProjectState state;
        state.TreeBg = copied(scanned->TreeBg);
        state.TreeTextEffect = copied(scanned->TreeTextEffect);
        state.TreeImageEffect = copied(scanned->TreeImageEffect);
        for (const TPreloaderItem& item : scanned->CmbPreLoader)
            state.CmbPreLoader.push_back({item.FileName, CopyEffectRecord(*item.Effect)});
        ReadProjectText(text, state, problems);
        return ProjectFileText(*GatherProject(state));
    };
    ASSERT_EQ(resaved(saved, nullptr), saved);
    const auto names = [](const WideString& line, const std::string& key) {
        const std::string text = UcSystem::WideToUtf8(line);
        const std::string head = text.substr(0, text.find(": '"));
        size_t at = 0;
        for (size_t next; at <= head.size(); at = next + 2) {
            next = std::min(head.find(", ", at), head.size());
            if (head.compare(at, next - at, key) == 0) return true;
        }
        return false;
    };
    size_t kept = 0, said = 0, refused = 0, declared = 0;
    for (const TProjectKey& key : keys) {
        const std::string head = "\r\n" + key.Name + "=";
        size_t at = saved.find(head);
        ASSERT_NE(at, std::string::npos) << key.Name;
        at += head.size();
        const size_t end = saved.find("\r\n", at);
        for (const char* value : {"", "-1", "7", "99999999999", "0x123456", "abc"}) {
            SCOPED_TRACE(key.Name + "=" + value);
            std::string text = saved;
            text.replace(at, end - at, value);
            if (text == saved) continue;
            TProjectReadProblems problems;
            const std::string again = resaved(text, &problems);
            if (key.Declared) {
                EXPECT_EQ(again, saved);
                ++declared;
                continue;
            }
            if (again == text) {
                ++kept;
                continue;
            }
            if (!CheckProjectText(text).Fault.empty()) {
                ++refused;
                continue;
            }
            std::string theme = key.Name;
            if (const size_t t = theme.find("STR_THEME"); t != std::string::npos) theme.replace(t, 9, "STR_TEMPLATE");
            const bool named = std::any_of(problems.begin(), problems.end(), [&](const WideString& line) {
                return names(line, key.Name) || names(line, theme);
            });
            std::string lines;
            for (const WideString& line : problems) lines += UcSystem::WideToUtf8(line) + "\n";
            EXPECT_TRUE(named) << "saving writes instead:\n" << LinesNotIn(again, text) << "said:\n" << lines;
            said += named;
        }
    }
    std::cout << keys.size() << " keys: " << kept << " odd values kept, " << said << " said, " << refused
              << " refused, " << declared << " declared fields the template's\n";
}

// A name emptied in a saved project keeps its item whole, as a name that
// is not installed does, and is said: the preloader with its settings, a
// background effect and a stage's effect with their parameters, and a
// style, which takes a name no other style has.
TEST_F(ProjectFile, AnEmptiedNameKeepsItsItemWholeAndIsSaid) {
    auto sample = SampleProject();
    sample->ListViewBgEffectMultiple.erase(sample->ListViewBgEffectMultiple.begin() + 1);
    std::string text = ProjectFileText(*GatherProject(*sample));
    for (const char* line : {"\r\nSTR_PRELOADER=bar.swf\r\n", "\r\nBGMOVIE_STR_TEMPLATE1=stars.swf\r\n",
                             "\r\nDYNAMICTEXTS_STR_TEMPLATE0=fade.swf\r\n", "\r\nFONT_STR_NAME1=Заголовок\r\n"}) {
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        const size_t equals = text.find('=', at);
        text.erase(equals + 1, text.find('\r', equals) - equals - 1);
    }
    auto state = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText(text, *state, &problems);
    EXPECT_EQ(problems,
              (TProjectReadProblems{
                  u"STR_PRELOADER: '' names no preloader; its settings are kept as the file holds them, and the movie "
                  u"is made without a preloader",
                  u"BGMOVIE_STR_TEMPLATE1: '' names no template; the background effect is kept as the file holds it, "
                  u"and the movie is made without it",
                  u"FONT_STR_NAME1: '' names no style; the style is kept as 'Style 2'",
                  u"DYNAMICTEXTS_STR_TEMPLATE0: '' names no template; stage 1 keeps its effect as the file holds it "
                  u"and is left out of the movie"}));
    EXPECT_EQ(FindParam(*state->CmbPreLoader[state->CmbPreLoaderIndex].Effect, u"Pl.Text")->Value, u"Загрузка…");
    ASSERT_EQ(state->ListViewBgEffectMultiple.size(), 2u);
    EXPECT_EQ(FindParam(*state->ListViewBgEffectMultiple[1].Kept, u"Bg.Count")->Value, u"42");
    EXPECT_EQ(FindParam(*state->LbxText[0]->Effect, u"Txt.Speed")->Value, u"7");
    EXPECT_TRUE(state->CmbFontFormat[1]->Bold);
    // Saved again, the file is what it was but for the style's new name.
    std::string expected = text;
    expected.insert(expected.find("FONT_STR_NAME1=") + 15, "Style 2");
    const std::string again = ProjectFileText(*GatherProject(*state));
    EXPECT_EQ(again, expected) << LinesNotIn(again, expected);
}

// A project file cut inside a line that is no whole setting is no project
// to open; one cut inside a value that still reads, or at a line end, lacks
// the settings every saved project ends with and says so; the file whole,
// with or without a line end after its last line, is neither. The one the
// project reader alone took for a whole project opens with the word.
TEST_F(ProjectFile, WhereAFileEndsDecidesWhatIsSaid) {
    const std::string whole = ReadAll(Save(*SampleProject(), "whole.ini"));
    const WideString inside = u"It ends inside a line, as a file cut short does.";
    // A file written by hand lacks the settings it does not name, in the
    // order the program writes them.
    const auto lacks = [](const char16_t* names) {
        return WideString(u"It lacks settings that every saved project holds (") + names +
               u"): if the file was cut short, what followed them is lost too; what it lacks has its default value.";
    };
    const WideString lacksAll = lacks(u"B_BORDER, I_BORDER, COLOR_BORDER, B_SOUND, STR_SOUNDFILE, B_SOUNDLOOP, "
                                      u"I_SOUNDLOOP, B_COMPRESS, B_LOOP, I_LOOP, B_REPLOADER, STR_PRELOADER and 24 more");
    const WideString lacksRate = lacks(u"I_FRAMERATE, B_BORDER, I_BORDER, COLOR_BORDER, B_SOUND, STR_SOUNDFILE, "
                                       u"B_SOUNDLOOP, I_SOUNDLOOP, B_COMPRESS, B_LOOP, I_LOOP, B_REPLOADER and 25 more");
    const std::string head = "[OPTIONS]\r\nI_WIDTH=320\r\nI_HEIGHT=240\r\n";
    struct TCase {
        const char* name;
        std::string bytes;
        WideString fault, shortfall;
    };
    const std::string bare = whole.substr(0, whole.size() - 4);  // no line end after the last line
    const TCase cases[] = {
        {"whole", whole, u"", u""},
        {"no line end last", bare, u"", u""},
        {"a comment last", bare + "\r\n ; by hand", u"", u""},
        {"cut before the stages", whole.substr(0, whole.find("I_DYNAMICSTAGES=")), u"",
         u"It lacks settings that every saved project holds (I_DYNAMICSTAGES, B_DISPLAYONEBYONE, B_URLONCLOSE, "
         u"I_URLONCLOSE, STR_URLONCLOSE, STR_URLTARGETONCLOSE, B_URLONCLICK, I_URLONCLICK, STR_URLONCLICK, "
         u"STR_URLTARGETONCLICK): if the file was cut short, what followed them is lost too; what it lacks has its "
         u"default value."},
        {"cut between a CR and its LF", whole.substr(0, whole.find("I_DYNAMICSTAGES=") - 1), u"",
         u"It lacks settings that every saved project holds (I_DYNAMICSTAGES, B_DISPLAYONEBYONE, B_URLONCLOSE, "
         u"I_URLONCLOSE, STR_URLONCLOSE, STR_URLTARGETONCLOSE, B_URLONCLICK, I_URLONCLICK, STR_URLONCLICK, "
         u"STR_URLTARGETONCLICK): if the file was cut short, what followed them is lost too; what it lacks has its "
         u"default value."},
        {"cut before the last key", whole.substr(0, whole.find("STR_URLTARGETONCLICK=")), u"",
         u"It lacks settings that every saved project holds (STR_URLTARGETONCLICK): if the file was cut short, what "
         u"followed them is lost too; what it lacks has its default value."},
        {"cut among the blocks", whole.substr(0, whole.find("DYNAMICTEXTS_STR_THEME0")),
         u"It ends before the items it announces: the file was cut short or damaged.", u""},
        {"a value that reads", head + "I_FRAMERATE=1", u"", lacksAll},
        {"at a line end", head + "I_FRAMERATE=12\r\n", u"", lacksAll},
        {"a number cut to nothing", head + "I_FRAMERATE=", inside, u""},
        {"a colour cut short", head + "COLOR_BORDER=0xFF66", inside, u""},
        {"a name cut short", head + "I_FRAMERAT", inside, u""},
        // A key with its '=' is whole, whether the reader takes it or not:
        // one written by hand, one written for other readers (the last of
        // a file whose keys an editor sorted).
        {"a key the reader does not know last", head + "I_FRAMERAT=12", u"", lacksRate},
        {"a note by hand last", bare + "\r\nX_MY_NOTE=by hand", u"", u""},
        {"a key written for other readers last", bare + "\r\nDYNAMICTEXTS_PARAM_STR_SELECTION1_0=", u"", u""},
        {"a comment of '#' last", bare + "\r\n# note", u"", u""},
        {"spaces around the last '='", bare + "\r\nX_MY_NOTE = by hand \t", u"", u""},
        // Zeros where text should be: a file whose saving a crash cut short.
        // After a whole file they lose nothing; after one whose last line
        // has no line end, that line may have been cut where they begin.
        {"padded with zero bytes", whole + std::string(4096, '\0'), u"",
         u"It ends in 4096 zero bytes after its last line; they are left out, and nothing of the project is lost."},
        {"zero bytes after a last line without its line end", bare + std::string(16, '\0'),
         u"It ends in 16 zero bytes where its text should go on, as a file whose saving was cut short does: what "
         u"stood there is lost.",
         u""},
        {"zero bytes after a cut at a line end", whole.substr(0, whole.find("B_URLONCLICK=")) + std::string(16, '\0'),
         u"It ends in 16 zero bytes where its text should go on, as a file whose saving was cut short does: what "
         u"stood there is lost.",
         u""},
        {"zero bytes after a cut", bare.substr(0, bare.size() / 2) + std::string(100, '\0'),
         u"It ends in 100 zero bytes where its text should go on, as a file whose saving was cut short does: what "
         u"stood there is lost.",
         u""},
        {"nothing but zero bytes", std::string(8192, '\0'),
         u"It holds nothing but 8192 zero bytes, as a file whose saving was cut short does.", u""},
        {"zero bytes inside", head + std::string(3, '\0') + whole,
         u"It holds zero bytes inside its text (the first at byte 39), as no project file does: it is damaged, or "
         u"another kind of file.",
         u""},
        {"a key cut after its '='", head + "STR_URLTARGETONCLICK", inside, u""},
        {"CR line ends", "[OPTIONS]\rI_WIDTH=320\rI_HEIGHT=240\r", u"", lacksRate},
        // A text stage without its text cannot be made into a movie.
        {"a text stage without text", head + "I_DYNAMICSTAGES=1\r\nDYNAMICTEXTS_B_IMAGE0=0\r\n",
         u"Stage 1 has no text: the file was cut short or damaged.", u""},
    };
    // Kept beyond the test: it seeds the project file's fuzz target.
    std::ofstream(std::string(TW_FIXTURE_DIR) + "/zero-padded-project.ini", std::ios::binary)
        << whole.substr(0, whole.size() / 2) + std::string(64, '\0');
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProjectTextFault(c.bytes), c.fault);
        EXPECT_EQ(ProjectTextShortfall(c.bytes), c.shortfall);
    }
    // Every value of a project with every kind of record, cut in its middle:
    // refused (inside a line, or before the blocks a count announces), or
    // said.
    int cuts = 0;
    for (size_t end = whole.find("\r\n"); end != std::string::npos; end = whole.find("\r\n", end + 2)) {
        const size_t start = whole.rfind('\n', end - 1) + 1, equals = whole.find('=', start);
        if (equals == std::string::npos || equals + 1 >= end) continue;  // the section, or an empty value
        const std::string cut = whole.substr(0, equals + 1 + (end - equals) / 2);
        SCOPED_TRACE(cut.substr(start));
        if (ProjectTextFault(cut).empty()) EXPECT_NE(ProjectTextShortfall(cut), u"");
        ++cuts;
    }
    EXPECT_GT(cuts, 150);
    // Lines that end with CR alone are lines.
    auto state = ScannedState();
    ReadProjectText("[OPTIONS]\rI_WIDTH=320\rI_HEIGHT=240\rI_FRAMERATE=12", *state);
    EXPECT_EQ(state->UpDownMovieWidth, 320);
    EXPECT_EQ(state->UpDownMovieHeight, 240);
    EXPECT_EQ(state->UpDownFrameRate, 12);
}

// The value of a key set anew in a file's text.
std::string WithValue(std::string text, const std::string& key, const std::string& value) {
    const size_t at = text.find("\r\n" + key + "=");
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return text;
    const size_t from = at + 3 + key.size();
    return text.replace(from, text.find("\r\n", from) - from, value);
}

// Every count the reader reads, from the code: the items of each list and
// the parameters of each kind of effect, in the current and the legacy
// stage lists. One below zero counts nothing: the blocks the file holds are
// read, and it is said; one below the blocks leaves those after it, which
// saving drops, and is said; one past the blocks is a file cut short, and
// refused. Nothing the file holds is lost without a word.
TEST_F(ProjectFile, EveryCountIsJudgedBothWays) {
    auto sample = SampleProject();
    const std::string current = ReadAll(Save(*sample, "whole.ini"));
    // The same stages in the legacy list, which the program reads and no
    // longer writes.
    std::string legacy = current;
    for (size_t at = legacy.find("DYNAMICTEXTS_"); at != std::string::npos; at = legacy.find("DYNAMICTEXTS_", at))
        legacy.replace(at, 13, "STATICTEXTS_");
    legacy = WithValue(WithValue(legacy, "I_STATICSTAGES", "2"), "I_DYNAMICSTAGES", "0");
    auto reference = [this](const std::string& text) {
        auto state = ScannedState();
        TProjectReadProblems problems;
        ReadProjectText(text, *state, &problems);
        EXPECT_TRUE(problems.empty());
        return ProjectFileText(*GatherProject(*state));
    };
    const std::string currentRead = reference(current), legacyRead = reference(legacy);
    EXPECT_NE(legacyRead.find("I_DYNAMICSTAGES=2\r\n"), std::string::npos);  // saved in the current list

    struct TCount {
        const std::string* file;
        const char* key;
        int held;
    };
    const TCount counts[] = {
        {&current, "I_BGIMAGE", 1},           {&current, "I_BGMOVIE", 3},
        {&current, "I_FONTFORMATS", 2},       {&current, "I_DYNAMICSTAGES", 2},
        {&legacy, "I_STATICSTAGES", 2},       {&current, "PLMOVIE_I_PARAMS", 2},
        {&current, "BGMOVIE_I_PARAMS2", 1},   {&current, "DYNAMICTEXTS_I_PARAMS0", 2},
        {&legacy, "STATICTEXTS_I_PARAMS1", 1},
    };
    for (const TCount& c : counts) {
        const std::string& whole = *c.file;
        const std::string& read = c.file == &current ? currentRead : legacyRead;
        for (const int value : {-1, -3, c.held - 1, c.held + 1, 2000000000}) {
            SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(value));
            const std::string text = WithValue(whole, c.key, std::to_string(value));
            const WideString fault = ProjectTextFault(text);
            // Background effects may end in entries without keys: not a cut.
            if (value > c.held && std::string(c.key) != "I_BGMOVIE") {
                EXPECT_EQ(fault, u"It ends before the items it announces: the file was cut short or damaged.");
                continue;
            }
            EXPECT_EQ(fault, u"");
            EXPECT_EQ(ProjectTextShortfall(text), u"");
            auto state = ScannedState();
            TProjectReadProblems problems;
            ReadProjectText(text, *state, &problems);
            const WideString said = UcSystem::Utf8ToWide(std::string(c.key) + ": '" + std::to_string(value) + "' ");
            const WideString held = UcSystem::Utf8ToWide(std::to_string(c.held));
            if (value < 0) {
                EXPECT_EQ(problems, (TProjectReadProblems{said + u"is below zero; the " + held +
                                                           u" items the file holds are read"}));
                EXPECT_TRUE(ProjectFileText(*GatherProject(*state)) == read) << "another project";
            } else if (value > c.held) {
                EXPECT_EQ(problems, (TProjectReadProblems{said + u"announces more items than the file holds; only its " +
                                                           held + u" are read"}));
                EXPECT_TRUE(ProjectFileText(*GatherProject(*state)) == read) << "another project";
            } else {
                EXPECT_EQ(problems, (TProjectReadProblems{said + u"is less than the " + held +
                                                           u" items the file holds; those after its " +
                                                           UcSystem::Utf8ToWide(std::to_string(value)) +
                                                           u" are not read"}));
            }
        }
    }
}

// A project whose last background effect names a template no longer
// installed is saved as one that opens again, and so is one an earlier
// version saved with that entry counted.
TEST_F(ProjectFile, AProjectWhoseLastBackgroundEffectIsGoneOpensAgain) {
    auto state = SampleProject();
    state->ListViewBgEffectMultiple = {{u"waves.swf", u"Water"}, {u"stars.swf", u"Space"}, {u"gone.swf", u"Water"}};
    const std::string saved = ReadAll(Save(*state, "gone last.ini"));
    EXPECT_NE(saved.find("\r\nI_BGMOVIE=2\r\n"), std::string::npos);
    EXPECT_EQ(CheckProjectText(saved).Fault, u"");
    const std::string earlier = WithValue(saved, "I_BGMOVIE", "3");
    EXPECT_EQ(CheckProjectText(earlier).Fault, u"");
    auto opened = ScannedState();
    ReadProjectText(earlier, *opened);
    EXPECT_EQ(opened->ListViewBgEffectMultiple.size(), 2u);
    // Cut inside or right after the background effects, the file lacks what
    // follows them: a count past its blocks there is a cut, as any count's.
    const WideString cut = u"It ends before the items it announces: the file was cut short or damaged.";
    EXPECT_EQ(CheckProjectText(saved.substr(0, saved.find("BGMOVIE_STR_THEME1="))).Fault, cut);
    EXPECT_EQ(CheckProjectText(earlier.substr(0, earlier.find("I_FONTFORMATS="))).Fault, cut);
}

// A key given twice (a line a user appended to change it) takes the later
// value, as the program's other ini files do, and says both; saving keeps
// the one taken.
TEST_F(ProjectFile, AKeyGivenTwiceTakesTheLaterValueAndSaysBoth) {
    const std::string saved = ReadAll(Save(*SampleProject(), "twice.ini"));
    ASSERT_NE(saved.find("\r\nI_WIDTH=400\r\n"), std::string::npos);
    for (const std::string& appended : {"I_WIDTH=640\r\n", "i_width = \"640\"\r\n"}) {
        SCOPED_TRACE(appended);
        const std::string text = saved + appended;
        EXPECT_EQ(CheckProjectText(text).Fault, u"");
        auto state = ScannedState();
        TProjectReadProblems problems;
        ReadProjectText(text, *state, &problems);
        EXPECT_EQ(state->UpDownMovieWidth, 640);
        const WideString name = appended.starts_with("i_") ? u"i_width" : u"I_WIDTH";
        EXPECT_EQ(problems, (TProjectReadProblems{name + u": '640' sets the key again, which the file sets to '400' "
                                                         u"above; the later value is taken"}));
        EXPECT_NE(ReadAll(Save(*state, "twice again.ini")).find("\r\nI_WIDTH=640\r\n"), std::string::npos);
        // Open judges the file before it reads it, and says the same.
        const std::string path = root_ + "/twice opened.ini";
        std::ofstream(path, std::ios::binary) << text;
        auto opened = ScannedState();
        TProjectReadProblems openProblems;
        EXPECT_EQ(OpenProjectFile(UcSystem::Utf8ToWide(path), *opened, &openProblems).Fault, u"");
        EXPECT_EQ(opened->UpDownMovieWidth, 640);
        EXPECT_EQ(openProblems, problems);
    }
    // The same value again loses nothing, and is not said.
    auto state = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText(saved + "I_WIDTH=400\r\n", *state, &problems);
    EXPECT_TRUE(problems.empty());
}

// A numbered key is the item's whatever the case of its letters, wherever
// its line stands among the others, however far its index from theirs; an
// index written otherwise ("00", past what a movie holds) names another key.
TEST_F(ProjectFile, ANumberedKeyIsItsItemsHoweverItIsSpelt) {
    struct TCase {
        const char* lines;
        std::vector<std::string> texts;  // of the stages read, in turn
    } cases[] = {
        {"I_DYNAMICSTAGES=2\r\ndynamictexts_str_formatedtext1=B\r\nDYNAMICTEXTS_STR_FORMATEDTEXT0=A\r\n", {"A", "B"}},
        {"I_DYNAMICSTAGES=1\r\nDYNAMICTEXTS_STR_FORMATEDTEXT00=A\r\n", {""}},
        {"I_DYNAMICSTAGES=1\r\nDYNAMICTEXTS_STR_FORMATEDTEXT0=A\r\nDYNAMICTEXTS_STR_FORMATEDTEXT65536=Z\r\n", {"A"}},
        {"I_DYNAMICSTAGES=3\r\nDYNAMICTEXTS_STR_FORMATEDTEXT2=C\r\nDYNAMICTEXTS_STR_FORMATEDTEXT0=A\r\n"
         "Dynamictexts_Str_FormatedText2=D\r\n",
         {"A", "", "D"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.lines);
        auto state = ScannedState();
        ReadProjectText(std::string("[OPTIONS]\r\n") + c.lines, *state);
        std::vector<std::string> texts;
        for (const auto& stage : state->LbxText) texts.push_back(UcSystem::WideToUtf8(stage->FormattedText));
        EXPECT_EQ(texts, c.texts);
    }
}

// A key is the same whatever the case of its letters, however long its
// name: shorter than eight letters, eight, and between their multiples.
TEST_F(ProjectFile, AKeyIsReadWhateverTheCaseOfItsLetters) {
    auto state = ScannedState();
    ReadProjectText("[OPTIONS]\r\ni_width=500\r\nI_Height=200\r\ni_FrameRate=12\r\nb_border=0\r\n"
                    "i_dynamicstages=1\r\nDynamicTexts_Str_FormatedText0=A\r\n",
                    *state);
    EXPECT_EQ(state->UpDownMovieWidth, 500);
    EXPECT_EQ(state->UpDownMovieHeight, 200);
    EXPECT_EQ(state->UpDownFrameRate, 12);
    EXPECT_FALSE(state->ChkBorder);
    ASSERT_EQ(state->LbxText.size(), 1u);
    EXPECT_EQ(state->LbxText[0]->FormattedText, u"A");
}

// A count of more items than a movie can hold is refused before a single
// item is made of it, whether it is the count or the blocks that say so;
// read anyway (the blank project's road), no more than a movie holds are
// made, and it is said.
TEST_F(ProjectFile, ACountPastWhatAMovieHoldsIsRefusedBeforeTheWork) {
    std::string blocks;
    for (int s = 0; s <= 65535; ++s) blocks += "FONT_STR_NAME" + std::to_string(s) + "=\r\n";
    for (const char* count : {"65536", "-1"}) {
        SCOPED_TRACE(count);
        const std::string text = std::string("[OPTIONS]\r\nI_FONTFORMATS=") + count + "\r\n" + blocks;
        EXPECT_EQ(ProjectTextFault(text),
                  u"I_FONTFORMATS counts more items than a movie can hold (65535): the file is damaged, or no "
                  u"project.");
        if (std::string(count) != "65536") continue;
        const std::string path = root_ + "/many.ini";
        std::ofstream(path, std::ios::binary) << text;
        auto state = ScannedState();
        state->UpDownMovieWidth = 123;
        EXPECT_NE(OpenProjectFile(UcSystem::Utf8ToWide(path), *state).Fault, u"");
        EXPECT_EQ(state->UpDownMovieWidth, 123);  // the project shown stays
        TProjectReadProblems problems;
        ReadProjectText(text, *state, &problems);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.back(), UcSystem::Utf8ToWide(std::string("I_FONTFORMATS: '") + count +
                                                       "' counts more items than a movie can hold; only its first 65535 "
                                                       "are read"));
    }
}

// A file whose lines were ordered by hand, each key moved last in turn (its
// line after the others, the program's closing blank line before it, with
// no line end, as the lines of the saved file moved and joined again give
// it), is judged by what it holds, not by which key stands last: with its
// last line end it is taken without a word; cut just before its last line,
// inside its last name or at any byte of its last value (after a space, or
// right after the '=') it is refused or said.
TEST_F(ProjectFile, AHandOrderedFileIsJudgedWhateverKeyStandsLast) {
    auto project = ScannedState();
    project->CmbFontFormat.push_back(std::make_unique<FontStyleRecord>());
    project->CmbFontFormat[0]->Name = u"default";
    project->CmbFontFormat[0]->FontName = u"DejaVu Sans";
    auto stage = NewStageEffect(*project, false);
    stage->FormattedText = u"<Txt.StrFormatedText><Line><StrText format=\"default\">Left to right</StrText></Line>"
                           u"</Txt.StrFormatedText>";
    stage->UrlTarget = u"_blank";
    project->LbxText.push_back(std::move(stage));
    project->CmbURLTargetOnClick = u"_blank";
    project->EditURLOnClose = u"http://example.org/a b";
    const std::string saved = ReadAll(Save(*project, "saved.ini"));
    std::vector<std::string> lines;
    for (size_t start = 0; start < saved.size();) {
        const size_t end = saved.find("\r\n", start);
        lines.push_back(saved.substr(start, end - start));
        start = end + 2;
    }
    auto state = ScannedState();
    // The project a file gives, as it would be saved; empty when it is
    // refused or read with a word.
    auto silently = [&state](const std::string& bytes) {
        const TProjectFileCheck check = CheckProjectText(bytes);
        if (!check.Fault.empty() || !check.Shortfall.empty()) return std::string();
        TProjectReadProblems problems;
        ReadProjectText(bytes, *state, &problems);
        return problems.empty() ? ProjectFileText(*GatherProject(*state)) : std::string();
    };
    int files = 0, cuts = 0;
    for (size_t k = 1; k < lines.size(); ++k) {
        const size_t equals = lines[k].find('=');
        if (equals == std::string::npos) continue;
        std::string others;
        for (size_t i = 0; i < lines.size(); ++i)
            if (i != k) others += lines[i] + "\r\n";
        const std::string text = others + lines[k];
        SCOPED_TRACE(lines[k]);
        ++files;
        const std::string whole = silently(text + "\r\n");
        EXPECT_FALSE(whole.empty()) << "a whole file is said";
        std::vector<size_t> ends{others.size() - 2, others.size() + equals / 2};
        for (size_t at = others.size() + equals; at < text.size(); ++at) ends.push_back(at);
        for (const size_t end : ends) {
            ++cuts;
            // Or it loses nothing: a field written for other readers only.
            const std::string cut = silently(text.substr(0, end));
            EXPECT_TRUE(cut.empty() || cut == whole)
                << "cut to \"" << text.substr(others.size(), end - others.size()) << "\" without a word";
        }
    }
    EXPECT_GT(files, 90);
    EXPECT_GT(cuts, 500);
}

// What a file of a long list lacks is counted key by key, whatever the
// order of its lines: stages with effects and without, a field lacked by
// several stages, a key whose index is spelt otherwise, and a file whose
// lines stand last to first, so that its stages' keys come before those of
// the stages below them.
TEST_F(ProjectFile, WhatALongListLacksIsCountedKeyByKey) {
    auto state = SampleProject();
    for (int s = 0; s < 10; ++s) {
        auto stage = NewStageEffect(*state, false);
        stage->Effect.reset();
        stage->FormattedText = u"<Txt.StrFormatedText><Line><StrText format=\"default\">A</StrText></Line>"
                               u"</Txt.StrFormatedText>";
        state->LbxText.push_back(std::move(stage));
    }
    const std::string saved = ReadAll(Save(*state, "long.ini"));
    const std::vector<std::string> dropped = {
        "I_WIDTH", "I_HEIGHT", "I_FRAMERATE", "B_BORDER", "I_BORDER", "COLOR_BORDER", "B_SOUND", "STR_SOUNDFILE",
        "B_SOUNDLOOP", "I_SOUNDLOOP", "B_COMPRESS", "B_LOOP", "DYNAMICTEXTS_I_IMAGELEFT0",
        "DYNAMICTEXTS_PARAM_STR_VALUE0_0", "DYNAMICTEXTS_B_KEEPTEXT2", "DYNAMICTEXTS_B_KEEPTEXT7",
        "DYNAMICTEXTS_STR_URLTARGET11"};
    std::vector<std::string> lines;
    size_t found = 0;
    for (size_t start = saved.find("\r\n") + 2; start < saved.size();) {
        const size_t end = saved.find("\r\n", start);
        std::string line = saved.substr(start, end - start);
        start = end + 2;
        const std::string key = line.substr(0, line.find('='));
        if (std::find(dropped.begin(), dropped.end(), key) != dropped.end()) {
            ++found;
            continue;
        }
        // Held, but not as the key of the second stage's alpha.
        if (key == "DYNAMICTEXTS_I_IMAGEALPHA1") line.insert(key.size() - 1, "0");
        lines.push_back(line);
    }
    ASSERT_EQ(found, dropped.size());
    std::string inOrder = "[OPTIONS]\r\n", lastToFirst = inOrder;
    for (size_t i = 0; i < lines.size(); ++i) {
        inOrder += lines[i] + "\r\n";
        lastToFirst += lines[lines.size() - 1 - i] + "\r\n";
    }
    const WideString lacks = u"It lacks settings that every saved project holds (I_WIDTH, I_HEIGHT, I_FRAMERATE, "
                             u"B_BORDER, I_BORDER, COLOR_BORDER, B_SOUND, STR_SOUNDFILE, B_SOUNDLOOP, I_SOUNDLOOP, "
                             u"B_COMPRESS, B_LOOP and 6 more): if the file was cut short, what followed them is lost "
                             u"too; what it lacks has its default value.";
    for (const std::string& text : {inOrder, lastToFirst}) {
        const TProjectFileCheck check = CheckProjectText(text);
        EXPECT_EQ(check.Fault, u"");
        EXPECT_EQ(check.Shortfall, lacks);
    }
}

// Blanks around keys and values are no part of them, as in every ini file
// the program reads: a project whose lines another program or an editor
// wrote with blanks around the '=' or after the value opens as the project
// it is, every setting equal. A value whose blanks or quotes are its own is
// written in quotes, and comes back as it was.
TEST_F(ProjectFile, BlanksAroundKeysAndValuesAreNoPartOfThem) {
    auto state = SampleProject();
    state->CmbFontFormat[1]->Name = u"  Заголовок ";
    state->EditURLOnClick = u"\"http://example.org/\"";
    FindParam(*state->CmbPreLoader[0].Effect, u"Pl.Text")->Value = u"Загрузка… ";
    // Without the entry that names no installed template, which reading
    // leaves out.
    state->ListViewBgEffectMultiple.erase(state->ListViewBgEffectMultiple.begin() + 1);
    const std::string whole = ReadAll(Save(*state, "whole.ini"));
    EXPECT_NE(whole.find("\r\nSTR_URLONCLICK=\"\"http://example.org/\"\"\r\n"), std::string::npos);
    EXPECT_NE(whole.find("\r\nFONT_STR_NAME1=\"  Заголовок \"\r\n"), std::string::npos);
    EXPECT_NE(whole.find("\r\nI_WIDTH=400\r\n"), std::string::npos);  // the others as they were

    // The file with each separator in every line.
    const struct {
        const char *name, *lead, *before, *after, *end;
    } separators[] = {
        {"spaces", "", " ", " ", ""},
        {"tabs", "", "\t", "\t", ""},
        {"a tab after each value", "", "", "", "\t"},
        {"mixed", "", " \t", "\t ", " \t "},
        {"before the key too", "  ", " ", " ", " "},
        {"after the '=' only", "", "", "  ", ""},
    };
    for (const auto& separator : separators) {
        SCOPED_TRACE(separator.name);
        std::string spaced;
        for (size_t start = 0; start < whole.size();) {
            const size_t end = whole.find("\r\n", start);
            const std::string line = whole.substr(start, end - start);
            const size_t equals = line.find('=');
            if (equals == std::string::npos) spaced += line;
            else
                spaced += separator.lead + line.substr(0, equals) + separator.before + "=" + separator.after +
                          line.substr(equals + 1) + separator.end;
            spaced += "\r\n";
            start = end + 2;
        }
        EXPECT_EQ(ProjectTextFault(spaced), u"");
        EXPECT_EQ(ProjectTextShortfall(spaced), u"");
        // Kept beyond the test: it seeds the project file's fuzz target.
        if (std::string(separator.name) == "mixed")
            std::ofstream(std::string(TW_FIXTURE_DIR) + "/spaced-project.ini", std::ios::binary) << spaced;
        auto opened = ScannedState();
        TProjectReadProblems problems;
        ReadProjectText(spaced, *opened, &problems);
        EXPECT_TRUE(problems.empty()) << UcSystem::WideToUtf8(problems.empty() ? u"" : problems[0]);
        EXPECT_EQ(opened->CmbFontFormat[1]->Name, u"  Заголовок ");
        EXPECT_EQ(opened->EditURLOnClick, u"\"http://example.org/\"");
        EXPECT_EQ(opened->EditSoundFile, state->EditSoundFile);
        ASSERT_EQ(opened->LbxText.size(), 2u);
        EXPECT_EQ(opened->LbxText[0]->Effect->TemplateName, u"fade.swf");
        // Every setting: saved again, the file is the one written first.
        EXPECT_TRUE(ReadAll(Save(*opened, "again.ini")) == whole) << "another project";
    }
}

TEST_F(ProjectFile, TimesIgnoreTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old != nullptr ? old : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) TW_SKIP_OR_FAIL() << "the locale de_DE.UTF-8 is missing";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    EXPECT_STREQ(buffer, "1,5");  // the locale is in force for the C library

    EXPECT_EQ(TimeToText(0.1f), "0.100000001490116");
    EXPECT_EQ(TimeToText(1.5f), "1.5");
    EXPECT_EQ(TimeToText(0.0f), "0");
    auto state = ScannedState();
    ReadProjectText("[OPTIONS]\nI_DYNAMICSTAGES=1\nDYNAMICTEXTS_F_STAGEENTER0=1,5\n"
                    "DYNAMICTEXTS_F_STAGEDURATION0=2.25\n",
                    *state);
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(state->LbxText.size(), 1u);
    EXPECT_EQ(state->LbxText[0]->EnterTime, 1.5f);
    EXPECT_EQ(state->LbxText[0]->Duration, 2.25f);
    EXPECT_EQ(state->LbxText[0]->DelayAfterPrevious, 0.0f);  // a missing time takes its default
}

TEST_F(ProjectFile, BadValuesFallBackAndAreReportedOnce) {
    auto state = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText("[options]\r\n"
                    "i_width=wide\r\n"
                    "COLOR_BORDER=0xZZ0000\r\n"
                    "B_BORDER=0\r\n"
                    "I_DYNAMICSTAGES=1\r\n"
                    "DYNAMICTEXTS_F_STAGEENTER0=soon\r\n"
                    "DYNAMICTEXTS_I_LINESPACE0=4\r\n"
                    "I_HEIGHT=480\r\n"
                    "I_HEIGHT=999\r\n"
                    "[OTHER]\r\nI_FRAMERATE=1\r\n",
                    *state, &problems);
    EXPECT_EQ(state->UpDownMovieWidth, 400);
    EXPECT_EQ(state->ColorBorder, RGBColor(0xFF, 0x66, 0x00));
    EXPECT_FALSE(state->ChkBorder);
    EXPECT_EQ(state->UpDownMovieHeight, 999);  // the later of a repeated key
    EXPECT_EQ(state->UpDownFrameRate, 24);    // other sections are not read
    ASSERT_EQ(state->LbxText.size(), 1u);
    EXPECT_EQ(state->LbxText[0]->EnterTime, 0.0f);
    EXPECT_EQ(state->LbxText[0]->LineSpace, 4);
    ASSERT_EQ(state->CmbFontFormat.size(), 1u);  // no styles in the file: "default"
    EXPECT_EQ(state->CmbFontFormat[0]->Name, u"default");
    EXPECT_EQ(problems, (TProjectReadProblems{u"I_HEIGHT: '999' sets the key again, which the file sets to '480' "
                                               u"above; the later value is taken",
                                               u"I_WIDTH: 'wide' is not an integer",
                                               u"COLOR_BORDER: '0xZZ0000' is not a color",
                                               u"DYNAMICTEXTS_F_STAGEENTER0: 'soon' is not a time in seconds"}));

    // Counts far beyond the keys present make no more items than there are keys.
    state = ScannedState();
    ReadProjectText("[OPTIONS]\nI_DYNAMICSTAGES=2000000000\nI_FONTFORMATS=2000000000\nI_BGIMAGE=2000000000\n", *state);
    EXPECT_LE(state->LbxText.size(), 3u);
    EXPECT_LE(state->lstBgImage.size(), 3u);

    // A missing file changes nothing.
    state->UpDownMovieWidth = 123;
    EXPECT_FALSE(ReadProjectFile(UcSystem::Utf8ToWide(root_ + "/missing.ini"), *state));
    EXPECT_EQ(state->UpDownMovieWidth, 123);
}

// A stored value the template's parameter cannot take keeps the template's
// own and says so, naming the parameter and the template, long before a
// publish would stumble on it.
TEST_F(ProjectFile, ParameterValuesTheTemplateCannotTakeAreReported) {
    auto state = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText("[OPTIONS]\nSTR_PRELOADER=bar.swf\nPLMOVIE_STR_TEMPLATE=bar.swf\nPLMOVIE_I_PARAMS=2\n"
                    "PLMOVIE_PARAM_STR_NAME_0=Bg.Color\nPLMOVIE_PARAM_STR_VALUE_0=not-a-colour\n"
                    "PLMOVIE_PARAM_STR_NAME_1=Pl.Text\nPLMOVIE_PARAM_STR_VALUE_1=Wait\n",
                    *state, &problems);
    EXPECT_EQ(FindParam(*state->CmbPreLoader[0].Effect, u"Bg.Color")->Value, u"0x112233");
    EXPECT_EQ(FindParam(*state->CmbPreLoader[0].Effect, u"Pl.Text")->Value, u"Wait");
    EXPECT_EQ(problems, (TProjectReadProblems{u"PLMOVIE_PARAM_STR_VALUE_0: 'not-a-colour' is not a color for "
                                               u"Bg.Color of bar.swf; its default 0x112233 is kept"}));
}

// A colour is read in the form the program writes ("0xRRGGBB", either case)
// or the "#RRGGBB" the parameter grid takes, blanks around it left out;
// anything else (a wrong prefix, too few or too many digits) is refused and
// said, for a key of its own as for a template's colour parameter, whose
// value is kept as the program writes it.
TEST_F(ProjectFile, OnlyAColoursOwnFormsAreReadAsColours) {
    struct TCase {
        const char* Text;
        const char16_t* Kept;  // null: refused
    };
    const TCase cases[] = {{"0x1A2B3C", u"0x1A2B3C"}, {"0X1a2b3c", u"0x1A2B3C"}, {"#1a2B3c", u"0x1A2B3C"},
                           {" 0x1A2B3C ", u"0x1A2B3C"}, {"zz1A2B3C", nullptr},     {"##1A2B3C", nullptr},
                           {"0x1A2B3C4", nullptr},      {"0x1A2B3", nullptr},      {"1A2B3C", nullptr},
                           {"0x 1A2B3C", nullptr},      {"#1A2B3G", nullptr},      {"", nullptr}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        auto state = ScannedState();
        TProjectReadProblems problems;
        ReadProjectText(std::string("[OPTIONS]\nCOLOR_BORDER=") + c.Text +
                            "\nSTR_PRELOADER=bar.swf\nPLMOVIE_STR_TEMPLATE=bar.swf\nPLMOVIE_I_PARAMS=1\n"
                            "PLMOVIE_PARAM_STR_NAME_0=Bg.Color\nPLMOVIE_PARAM_STR_VALUE_0=" + c.Text + "\n",
                        *state, &problems);
        const WideString text = UcSystem::Utf8ToWide(c.Text);
        if (c.Kept) {
            EXPECT_EQ(state->ColorBorder, RGBColor(0x1A, 0x2B, 0x3C));
            EXPECT_EQ(FindParam(*state->CmbPreLoader[0].Effect, u"Bg.Color")->Value, c.Kept);
            EXPECT_TRUE(problems.empty()) << UcSystem::WideToUtf8(problems.front());
            continue;
        }
        EXPECT_EQ(state->ColorBorder, RGBColor(0xFF, 0x66, 0x00));
        EXPECT_EQ(FindParam(*state->CmbPreLoader[0].Effect, u"Bg.Color")->Value, u"0x112233");
        EXPECT_EQ(problems, (TProjectReadProblems{u"COLOR_BORDER: '" + text + u"' is not a color",
                                                   u"PLMOVIE_PARAM_STR_VALUE_0: '" + text + u"' is not a color for "
                                                   u"Bg.Color of bar.swf; its default 0x112233 is kept"}));
    }
}

// A template the file names but the folders lack, or that the scan turned
// away as damaged, is kept as the file names it (no other template stands
// in, no background effect is dropped), and each is reported by name.
TEST_F(ProjectFile, MissingTemplatesAreKeptAndReportedByName) {
    WriteProgramFile("text/Basic/damaged.swf", "FWS\x08 cut short");
    auto state = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText("[OPTIONS]\nB_REPLOADER=1\nSTR_PRELOADER=Ring.swf\n"
                    "I_BGMOVIE=2\nBGMOVIE_STR_THEME0=Modern\nBGMOVIE_STR_TEMPLATE0=Bubbles.swf\n"
                    "BGMOVIE_STR_THEME1=Space\nBGMOVIE_STR_TEMPLATE1=stars.swf\n"
                    "I_DYNAMICSTAGES=4\n"
                    "DYNAMICTEXTS_STR_THEME0=Fancy\nDYNAMICTEXTS_STR_TEMPLATE0=Wave.swf\n"
                    "DYNAMICTEXTS_STR_THEME1=Basic\nDYNAMICTEXTS_STR_TEMPLATE1=damaged.swf\n"
                    "DYNAMICTEXTS_B_IMAGE2=1\nDYNAMICTEXTS_STR_THEME2=Motion\nDYNAMICTEXTS_STR_TEMPLATE2=Ken Burns.swf\n"
                    "DYNAMICTEXTS_STR_THEME3=Basic\nDYNAMICTEXTS_STR_TEMPLATE3=fade.swf\n",
                    *state, &problems);
    EXPECT_EQ(state->CmbPreLoaderText, u"Ring.swf");
    ASSERT_EQ(state->ListViewBgEffectMultiple.size(), 2u);
    EXPECT_EQ(state->ListViewBgEffectMultiple[0].Template, u"Bubbles.swf");
    EXPECT_EQ(state->ListViewBgEffectMultiple[1].Template, u"stars.swf");
    ASSERT_EQ(state->LbxText.size(), 4u);
    EXPECT_EQ(state->LbxText[0]->Effect->TemplateName, u"Wave.swf");
    EXPECT_EQ(state->LbxText[1]->Effect->TemplateName, u"damaged.swf");
    EXPECT_EQ(state->LbxText[2]->Effect->TemplateName, u"Ken Burns.swf");
    EXPECT_EQ(state->LbxText[3]->Effect->TemplateName, u"fade.swf");
    for (size_t s = 0; s < 4; ++s) EXPECT_EQ(state->LbxText[s]->Effect->TemplateMissing, s < 3) << s;
    EXPECT_EQ(problems,
              (TProjectReadProblems{
                  u"STR_PRELOADER: 'Ring.swf' is not installed or could not be read; it is kept, and the movie is made "
                  u"without a preloader",
                  u"BGMOVIE_STR_TEMPLATE0: 'Modern/Bubbles.swf' is not installed or could not be read; the background "
                  u"effect is kept, and the movie is made without it",
                  u"DYNAMICTEXTS_STR_TEMPLATE0: 'Fancy/Wave.swf' is not installed or could not be read; stage 1 keeps it "
                  u"and is left out of the movie",
                  u"DYNAMICTEXTS_STR_TEMPLATE1: 'Basic/damaged.swf' is not installed or could not be read; stage 2 keeps "
                  u"it and is left out of the movie",
                  u"DYNAMICTEXTS_STR_TEMPLATE2: 'Motion/Ken Burns.swf' is not installed or could not be read; stage 3 "
                  u"keeps it and is left out of the movie"}));
    // Another project read into the same state no longer lists the
    // preloader the first one kept.
    ReadProjectText("[OPTIONS]\nSTR_PRELOADER=bar.swf\n", *state);
    EXPECT_EQ(state->CmbPreLoader.size(), 1u);
    EXPECT_EQ(state->CmbPreLoaderText, u"bar.swf");
}

// Values beyond what the controls hold are brought to the nearer end, a
// parameter to its template's min and max, and a count beyond the blocks the
// file holds to those blocks; each change is reported.
TEST_F(ProjectFile, OutOfRangeValuesAreBroughtIntoRangeAndReported) {
    auto state = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText("[OPTIONS]\nI_WIDTH=0\nI_HEIGHT=-300\nI_FRAMERATE=0\nI_LOOP=-7\n"
                    "I_BGMOVIE=1\nBGMOVIE_STR_THEME0=Space\nBGMOVIE_STR_TEMPLATE0=stars.swf\nBGMOVIE_I_PARAMS0=1\n"
                    "BGMOVIE_PARAM_STR_NAME0_0=Bg.Count\nBGMOVIE_PARAM_STR_VALUE0_0=500\n"
                    "I_FONTFORMATS=1\nFONT_STR_NAME0=Title\nFONT_I_FONTSIZE0=1000\n"
                    "I_DYNAMICSTAGES=999999999\nDYNAMICTEXTS_I_IMAGEALPHA0=250\nDYNAMICTEXTS_F_STAGEENTER1=-2\n",
                    *state, &problems);
    EXPECT_EQ(state->UpDownMovieWidth, 1);
    EXPECT_EQ(state->UpDownMovieHeight, 1);
    EXPECT_EQ(state->UpDownFrameRate, 1);
    EXPECT_EQ(state->UpDownLoop, 1);
    EXPECT_EQ(FindParam(*state->TreeBg.Find(u"Space", u"stars.swf")->Effect, u"Bg.Count")->Value, u"99");
    ASSERT_EQ(state->CmbFontFormat.size(), 1u);
    EXPECT_EQ(state->CmbFontFormat[0]->Size, 100);
    ASSERT_EQ(state->LbxText.size(), 2u);
    EXPECT_EQ(state->LbxText[0]->Alpha, 100);
    EXPECT_EQ(state->LbxText[1]->EnterTime, 0.0f);
    EXPECT_EQ(problems,
              (TProjectReadProblems{
                  u"I_WIDTH: '0' is out of range 1..10000; 1 is used",
                  u"I_HEIGHT: '-300' is out of range 1..10000; 1 is used",
                  u"I_FRAMERATE: '0' is out of range 1..100; 1 is used",
                  u"I_LOOP: '-7' is out of range 1..100; 1 is used",
                  u"BGMOVIE_PARAM_STR_VALUE0_0: '500' is out of range 1..99 for Bg.Count of stars.swf; 99 is used",
                  u"FONT_I_FONTSIZE0: '1000' is out of range 0..100; 100 is used",
                  u"I_DYNAMICSTAGES: '999999999' announces more items than the file holds; only its 2 are read",
                  u"DYNAMICTEXTS_I_IMAGEALPHA0: '250' is out of range 0..100; 100 is used",
                  u"DYNAMICTEXTS_F_STAGEENTER1: '-2' is out of range 0..1000; 0 is used"}));
}

// The largest size the file may give is one the composer makes; with a
// picture stretched over the movie, a size whose picture the composer
// cannot hold is said when the project is read, and composing it refuses
// at once, before any picture is loaded, without blaming the file.
TEST_F(ProjectFile, ASizeTheComposerCannotMakeIsSaidBeforeTheWork) {
    const std::string picture = WriteProgramFile("sky.bmp", "BM not read before the size is judged");
    for (const char* mode : {"2", "0"}) {
        SCOPED_TRACE(mode);
        auto state = ScannedState();
        TProjectReadProblems problems;
        ReadProjectText(std::string("[OPTIONS]\nI_WIDTH=99999999\nI_HEIGHT=99999999\nB_BGIMAGE=1\nI_BGIMAGE=1\n"
                                    "STR_BGIMAGE0=sky.bmp\nI_BGIMAGEPOSITION0=") + mode + "\n",
                        *state, &problems);
        EXPECT_EQ(state->UpDownMovieWidth, 10000);
        std::vector<WideString> expected{u"I_WIDTH: '99999999' is out of range 1..10000; 10000 is used",
                                         u"I_HEIGHT: '99999999' is out of range 1..10000; 10000 is used"};
        if (std::string(mode) == "2")
            expected.push_back(u"I_WIDTH, I_HEIGHT: '10000 x 10000' cannot be published: The picture \"" +
                               UcSystem::Utf8ToWide(picture) +
                               u"\" (background picture 1, Stretch, movie size 10000 x 10000) needs a bitmap of 10000 "
                               u"x 10000 pixels for what the movie shows of it, and a side of a movie's bitmap holds at "
                               u"most 8192 pixels. Choose a smaller setting or a smaller movie.");
        EXPECT_EQ(problems, expected);

        auto project = GatherProject(*state);
        if (std::string(mode) != "2") {
            EXPECT_EQ(MovieSizeFault(*project), "");  // a centred picture keeps its own size
            continue;
        }
        try {
            ComposeMovie(*project, UcSystem::Utf8ToWide(root_ + "/out.swf"));
            ADD_FAILURE() << "composed";
        } catch (const std::exception& e) {
            const std::string said = e.what();
            EXPECT_EQ(said.rfind("The picture \"" + picture + "\" (background picture 1, Stretch", 0), 0u) << said;
            EXPECT_EQ(said.find("Cannot write"), std::string::npos) << said;
        }
    }
}

// Every setting that names a file is saved as the user set it, whether its
// file is there or not, and whether it is switched on or off: the movie
// leaves out what is missing now and says so, the project keeps it for
// when the file is back. Read, snapshot, saved and read again.
TEST_F(ProjectFile, EverySettingIsSavedAsTheUserSetItWhetherItsFileIsThereOrNot) {
    Kit("background/Basic/Picture Pan.swf", "<Bg.Image type=\"imagefile\" default=\"\"/>");
    Kit("image/Pan/mask.swf", "<Img.Mask type=\"imagefile\" default=\"\"/>");
    const std::string gone = root_ + "/gone", folder = root_ + "/a folder.wav";
    std::filesystem::create_directories(folder);
    const auto path = [](const std::string& file) { return UcSystem::Utf8ToWide(file); };
    struct TCase {
        const char* what;
        std::function<void(TProjectState&)> set;
        std::vector<std::string> lines;  // as the saved file holds them
    };
    const auto picture = [&](bool shown, const std::string& file) {
        return [=](TProjectState& s) {
            s.ChkBgImage = shown;
            s.lstBgImage.push_back(std::make_unique<BgImageRecord>());
            s.lstBgImage.back()->FileName = path(file);
        };
    };
    const auto panned = [&](bool on) {
        return [=](TProjectState& s) {
            s.ChkAddBgEffect = on;
            s.ListViewBgEffectMultiple = {{u"Picture Pan.swf", u"Basic"}};
            FindParam(*s.TreeBg.Find(u"Basic", u"Picture Pan.swf")->Effect, u"Bg.Image")->Value = path(gone + "/pan.jpg");
        };
    };
    // A project read from a file that holds an effect whose template is
    // not installed here: the lines of the file are what saving must keep.
    const auto read = [](const std::vector<std::string>& lines) {
        return [=](TProjectState& s) {
            std::string text = "[OPTIONS]\r\n";
            for (const std::string& line : lines) text += line + "\r\n";
            ReadProjectText(text, s);
        };
    };
    const auto effect = [](const std::string& base, const std::string& tag, const std::string& theme,
                           const std::string& name, const std::vector<std::array<std::string, 8>>& params) {
        std::vector<std::string> lines{base + "STR_THEME" + tag + "=" + theme, base + "STR_TEMPLATE" + tag + "=" + name,
                                       base + "I_PARAMS" + tag + "=" + std::to_string(params.size())};
        for (size_t p = 0; p < params.size(); ++p)
            for (size_t f = 0; f < 8; ++f)
                lines.push_back(base + "PARAM_STR_" +
                                std::array{"NAME", "VALUE", "TYPE", "CAPTION", "DEFAULT", "MIN", "MAX", "SELECTION"}[f] +
                                tag + "_" + std::to_string(p) + "=" + params[p][f]);
        return lines;
    };
    const auto joined = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const std::vector<std::string> goneStage = effect(
        "DYNAMICTEXTS_", "0", "Gone", "swirl.swf",
        {{"Txt.Speed", "9", "integer", "Speed", "5", "1", "10", ""},
         {"Txt.Mode", "out", "selection", "Mode", "in", "", "", "in;out;around"},
         {"Txt.Mask", gone + "/mask.png", "imagefile", "Mask", "", "", "", ""}});
    const std::vector<std::string> gonePicture =
        effect("DYNAMICTEXTS_", "0", "Gone", "ripple.swf", {{"Img.Mask", gone + "/ripple.png", "imagefile", "Mask", "", "", "", ""}});
    const std::vector<std::string> gonePreloader =
        effect("PLMOVIE_", "", "", "spinner.swf", {{"Bg.Color", "0x445566", "color", "Color", "0xFFFFFF", "", "", ""},
                                                   {"Pl.Text", "Bitte warten …", "string", "Text", "", "", "", ""}});
    const std::vector<std::string> goneBgEffect =
        effect("BGMOVIE_", "1", "Gone", "snow.swf", {{"Bg.Image", gone + "/flake.png", "imagefile", "Image", "", "", "", ""},
                                                     {"Bg.Count", "300", "integer", "Count", "20", "1", "999", ""}});
    const auto bgEffects = [&](bool on) {
        return joined({on ? "B_BGMOVIE=1" : "B_BGMOVIE=0", "B_BGMOVIE_MULTIPLE=1", "I_BGMOVIE=3",
                       "BGMOVIE_STR_THEME0=Space", "BGMOVIE_STR_TEMPLATE0=stars.swf", "BGMOVIE_I_PARAMS0=0"},
                      joined(goneBgEffect, {"BGMOVIE_STR_THEME2=Water", "BGMOVIE_STR_TEMPLATE2=waves.swf",
                                            "BGMOVIE_I_PARAMS2=0", "I_FONTFORMATS=0"}));
    };
    const auto link = [](bool on) {
        return [=](TProjectState& s) {
            s.ChkURLOnClose = s.ChkURLOnClick = on;
            s.EditURLOnClose = u"https://gone.invalid/closed";
            s.EditURLOnClick = u"file:///gone/page.html";
        };
    };
    const TCase cases[] = {
        {"a ticked sound whose file has gone",
         [&](TProjectState& s) { s.ChkSound = true, s.EditSoundFile = path(gone + "/snd.wav"); },
         {"B_SOUND=1", "STR_SOUNDFILE=" + gone + "/snd.wav"}},
        {"a ticked sound that is a folder", [&](TProjectState& s) { s.ChkSound = true, s.EditSoundFile = path(folder); },
         {"B_SOUND=1", "STR_SOUNDFILE=" + folder}},
        {"a ticked sound with no file", [](TProjectState& s) { s.ChkSound = true; }, {"B_SOUND=1", "STR_SOUNDFILE="}},
        {"a sound switched off whose file has gone", [&](TProjectState& s) { s.EditSoundFile = path(gone + "/snd.wav"); },
         {"B_SOUND=0", "STR_SOUNDFILE=" + gone + "/snd.wav"}},
        {"a background picture that has gone", picture(true, gone + "/bg.png"),
         {"B_BGIMAGE=1", "STR_BGIMAGE0=" + gone + "/bg.png"}},
        {"a background picture switched off", picture(false, gone + "/bg.png"),
         {"B_BGIMAGE=0", "STR_BGIMAGE0=" + gone + "/bg.png"}},
        {"a background movie that has gone", picture(true, gone + "/clip.swf"), {"STR_BGIMAGE0=" + gone + "/clip.swf"}},
        {"a background effect's picture that has gone", panned(true),
         {"B_BGMOVIE=1", "BGMOVIE_STR_TEMPLATE0=Picture Pan.swf", "BGMOVIE_PARAM_STR_VALUE0_0=" + gone + "/pan.jpg"}},
        {"a background effect's picture switched off", panned(false),
         {"B_BGMOVIE=0", "BGMOVIE_PARAM_STR_VALUE0_0=" + gone + "/pan.jpg"}},
        {"a stage picture and its effect's picture that have gone",
         [&](TProjectState& s) {
             auto stage = NewStageEffect(s, true);
             stage->PictureFile = path(gone + "/photo.png");
             stage->Effect = CopyEffectRecord(*s.TreeImageEffect.Find(u"Pan", u"mask.swf")->Effect);
             stage->Effect->Params[0].Value = path(gone + "/mask.png");
             s.LbxText.push_back(std::move(stage));
         },
         {"DYNAMICTEXTS_STR_IMAGEFILE0=" + gone + "/photo.png", "DYNAMICTEXTS_PARAM_STR_VALUE0_0=" + gone + "/mask.png"}},
        {"a font that is not installed",
         [](TProjectState& s) {
             s.CmbFontFormat.push_back(std::make_unique<FontStyleRecord>());
             s.CmbFontFormat.back()->Name = u"Title";
             s.CmbFontFormat.back()->FontName = u"No Such Family Seven";
         },
         {"FONT_STR_FONTNAME0=No Such Family Seven"}},
        {"links", link(true), {"B_URLONCLOSE=1", "STR_URLONCLOSE=https://gone.invalid/closed",
                               "STR_URLONCLICK=file:///gone/page.html"}},
        {"links switched off", link(false), {"B_URLONCLOSE=0", "STR_URLONCLOSE=https://gone.invalid/closed",
                                             "B_URLONCLICK=0", "STR_URLONCLICK=file:///gone/page.html"}},
        {"a text stage whose template is missing",
         read(joined({"I_DYNAMICSTAGES=1", "DYNAMICTEXTS_STR_FORMATEDTEXT0=<Txt.StrFormatedText><Line><StrText "
                                             "format=\"default\">Hi</StrText></Line></Txt.StrFormatedText>"},
                       goneStage)),
         goneStage},
        {"a picture stage whose template and picture are missing",
         read(joined({"I_DYNAMICSTAGES=1", "DYNAMICTEXTS_B_IMAGE0=1", "DYNAMICTEXTS_STR_IMAGEFILE0=" + gone + "/p.png"},
                       gonePicture)),
         joined(gonePicture, {"DYNAMICTEXTS_B_IMAGE0=1", "DYNAMICTEXTS_STR_IMAGEFILE0=" + gone + "/p.png"})},
        {"a preloader whose template is missing",
         read(joined({"B_REPLOADER=1", "STR_PRELOADER=spinner.swf"}, gonePreloader)),
         joined({"B_REPLOADER=1", "STR_PRELOADER=spinner.swf"}, gonePreloader)},
        {"a preloader switched off whose template is missing",
         read(joined({"B_REPLOADER=0", "STR_PRELOADER=spinner.swf"}, gonePreloader)),
         joined({"B_REPLOADER=0", "STR_PRELOADER=spinner.swf"}, gonePreloader)},
        {"a background effect whose template is missing, between two installed", read(bgEffects(true)),
         joined({"B_BGMOVIE=1", "I_BGMOVIE=3", "BGMOVIE_STR_TEMPLATE0=stars.swf", "BGMOVIE_STR_TEMPLATE2=waves.swf"},
                goneBgEffect)},
        {"a background effect switched off whose template is missing", read(bgEffects(false)),
         joined({"B_BGMOVIE=0", "I_BGMOVIE=3"}, goneBgEffect)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = ScannedState();
        c.set(*state);
        const std::string saved = ReadAll(Save(*state, "kept.ini"));
        for (const std::string& line : c.lines) EXPECT_NE(saved.find("\r\n" + line + "\r\n"), std::string::npos) << line;
        auto opened = ScannedState();
        ASSERT_TRUE(ReadProjectFile(UcSystem::Utf8ToWide(root_ + "/kept.ini"), *opened));
        const std::string again = ProjectFileText(*GatherProject(*opened));
        for (const std::string& line : c.lines) EXPECT_NE(again.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
}

// An effect whose template is not installed here (a stage's, the
// preloader, a background effect) is kept as the file holds it: reading
// says so in the user's language, the movie is made without it and says
// so, saving writes the file back unchanged, and a start with the
// templates back gives every effect whole.
TEST_F(ProjectFile, AnEffectWhoseTemplateIsMissingIsKeptAndComesBackWhole) {
    const std::vector<std::string> templates = {"preloader/spinner.swf", "background/Snow/flakes.swf",
                                                "text/Swirl/swirl.swf"};
    const auto install = [&] {
        Kit(templates[0], "<Bg.Color type=\"color\" default=\"0xFFFFFF\"/><Bg.BgColor type=\"color\" "
                          "default=\"0x000000\"/><Bg.MinFrames type=\"integer\" default=\"12\"/>");
        Kit(templates[1], "<Bg.Count type=\"integer\" default=\"20\" min=\"1\" max=\"999\"/>");
        Kit(templates[2], "<Txt.Speed type=\"integer\" default=\"5\" min=\"1\" max=\"10\"/><Txt.EnterFrames "
                          "type=\"integer\" default=\"30\"/>");
    };
    install();
    auto state = SampleProject();
    TProjectState& s = *state;
    s.CmbPreLoaderIndex = 1;
    ASSERT_EQ(s.CmbPreLoader[1].FileName, u"spinner.swf");
    s.CmbPreLoaderText = u"spinner.swf";
    FindParam(*s.CmbPreLoader[1].Effect, u"Bg.BgColor")->Value = u"0x203040";
    s.ListViewBgEffectMultiple = {{u"waves.swf", u"Water"}, {u"flakes.swf", u"Snow"}, {u"stars.swf", u"Space"}};
    FindParam(*s.TreeBg.Find(u"Snow", u"flakes.swf")->Effect, u"Bg.Count")->Value = u"321";
    s.LbxText.push_back(NewStageEffect(s, false));
    s.LbxText.back()->FormattedText = s.LbxText.front()->FormattedText;
    s.LbxText.back()->Effect = CopyEffectRecord(*s.TreeTextEffect.Find(u"Swirl", u"swirl.swf")->Effect);
    FindParam(*s.LbxText.back()->Effect, u"Txt.Speed")->Value = u"9";
    const std::string saved = ReadAll(Save(s, "whole.ini"));
    const double frames = MovieHeldFrames(*GatherProject(s));

    for (const std::string& relative : templates) std::filesystem::remove(programFolder_ + relative);
    SetAppWording([](const WideString& english) { return u"\u00BB" + english; });
    struct TEnglishAgain {
        ~TEnglishAgain() { SetAppWording(nullptr); }
    } englishAgain;
    auto opened = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText(saved, *opened, &problems);
    EXPECT_EQ(problems,
              (TProjectReadProblems{
                  u"STR_PRELOADER: 'spinner.swf' \u00BBis not installed or could not be read; it is kept, and the movie "
                  u"is made without a preloader",
                  u"BGMOVIE_STR_TEMPLATE1: 'Snow/flakes.swf' \u00BBis not installed or could not be read; the "
                  u"background effect is kept, and the movie is made without it",
                  u"DYNAMICTEXTS_STR_TEMPLATE2: 'Swirl/swirl.swf' \u00BBis not installed or could not be read; stage 3 "
                  u"keeps it and is left out of the movie"}));
    // Saved again while the templates are missing, the file is as it was.
    EXPECT_EQ(ProjectFileText(*GatherProject(*opened)), saved);

    // The movie is made without them, and says what it leaves out.
    std::vector<WideString> warnings;
    TComposeOptions options;
    options.OnWarning = [&warnings](const WideString& warning) { warnings.push_back(warning); };
    const auto project = GatherProject(*opened);
    EXPECT_NO_THROW(ComposeMovieBytes(*project, options));
    const auto said = [&warnings](const WideString& warning) {
        return std::find(warnings.begin(), warnings.end(), warning) != warnings.end();
    };
    EXPECT_TRUE(said(u"\u00BBThe preloader \"spinner.swf\" is not installed: the movie has no preloader."));
    EXPECT_TRUE(said(u"\u00BBThe background effect \"Snow/flakes.swf\" is not installed: it is left out."));
    EXPECT_TRUE(said(u"\u00BBThe effect \"Swirl/swirl.swf\" of stage 3 is not installed: the stage is left out."));
    // Neither the preloader's least frames nor the stage's are counted.
    EXPECT_LT(MovieHeldFrames(*project), frames);

    // The templates back, the next start gives every effect whole.
    install();
    auto again = ScannedState();
    problems.clear();
    ReadProjectText(saved, *again, &problems);
    EXPECT_TRUE(problems.empty()) << UcSystem::WideToUtf8(problems.front());
    EXPECT_EQ(ProjectFileText(*GatherProject(*again)), saved);
    EXPECT_EQ(again->CmbPreLoaderText, u"spinner.swf");
    EXPECT_FALSE(again->CmbPreLoader[size_t(again->CmbPreLoaderIndex)].Effect->TemplateMissing);
    EXPECT_EQ(again->CmbPreLoader.size(), 2u);
    EXPECT_EQ(FindParam(*again->TreeBg.Find(u"Snow", u"flakes.swf")->Effect, u"Bg.Count")->Value, u"321");
    EXPECT_FALSE(again->LbxText.back()->Effect->TemplateMissing);
    EXPECT_EQ(FindParam(*again->LbxText.back()->Effect, u"Txt.Speed")->Value, u"9");
    EXPECT_EQ(MovieHeldFrames(*GatherProject(*again)), frames);
}

// A ticked sound whose file has gone is reported when the project is read;
// an unticked one is not the user's concern until it is ticked.
TEST_F(ProjectFile, AMissingSoundIsReported) {
    for (const char* ticked : {"1", "0"}) {
        auto state = ScannedState();
        TProjectReadProblems problems;
        ReadProjectText(std::string("[OPTIONS]\nB_SOUND=") + ticked + "\nSTR_SOUNDFILE=sounds/gone.mp3\n", *state,
                        &problems);
        EXPECT_EQ(state->EditSoundFile, UcSystem::Utf8ToWide(programFolder_ + "sounds/gone.mp3"));
        if (std::string(ticked) == "1")
            EXPECT_EQ(problems, (TProjectReadProblems{u"STR_SOUNDFILE: '" + UcSystem::Utf8ToWide(programFolder_) +
                                                       u"sounds/gone.mp3' does not exist; the movie will have no sound"}));
        else
            EXPECT_TRUE(problems.empty());
    }
    // A folder in the sound's place is called one, as the composition calls it.
    std::filesystem::create_directories(programFolder_ + "sounds/loop.mp3");
    auto state = ScannedState();
    TProjectReadProblems problems;
    ReadProjectText("[OPTIONS]\nB_SOUND=1\nSTR_SOUNDFILE=sounds/loop.mp3\n", *state, &problems);
    EXPECT_EQ(problems, (TProjectReadProblems{u"STR_SOUNDFILE: '" + UcSystem::Utf8ToWide(programFolder_) +
                                               u"sounds/loop.mp3' is a folder, not a sound; the movie will have no sound"}));
}

TEST_F(ProjectFile, FailedWriteIsReportedAndKeepsTheOldFile) {
    std::string path = root_ + "/project.ini";
    std::ofstream(path, std::ios::binary) << "[OPTIONS]\r\nI_WIDTH=640\r\n";
    auto state = SampleProject();
    auto project = GatherProject(*state);

    // A file-size limit makes the write fail whoever runs the test.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        WriteProjectFile(UcSystem::Utf8ToWide(path), *project);
    } catch (const EFCreateError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(message.find("project.ini"), std::string::npos) << message;
    EXPECT_EQ(ReadAll(path), "[OPTIONS]\r\nI_WIDTH=640\r\n");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_))
        ++files;
    EXPECT_EQ(files, 2u);  // the program folder and the old file: no temporary left behind

    EXPECT_THROW(WriteProjectFile(UcSystem::Utf8ToWide(root_ + "/no/such/folder/x.ini"), *project), EFCreateError);
}

}  // namespace
