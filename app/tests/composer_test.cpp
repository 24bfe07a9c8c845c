// The composer and publishing without a player: fonts carry exactly the
// characters used, long gaps become several frame runs, a failed
// composition leaves the old file, and the embed code and publish options.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <iostream>
#include <set>

#include "app/bidi_text.h"
#include "app/composer.h"
#include "app/publish.h"
#include "app/tests/app_fixture.h"
#include "app/tests/kit/background_movie.h"
#include "app/tests/kit/template_kit.h"
#include "platform/web_player.h"
#include "platform/testing/immutable_file.h"
#include "platform/testing/long_names.h"
#include "platform/testing/test_support.h"
#include "movie/flash_movie.h"
#include "platform/fonts.h"
#include "swf/control_tags.h"
#include "swf/display_tags.h"
#include "swf/shape_tags.h"
#include "swf/font_tags.h"
#include "swf/reader.h"
#include "swf/tag_codes.h"

namespace {

std::string U8(const WideString& text) { return UcSystem::WideToUtf8(text); }

class Composer : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        std::filesystem::create_directories(programFolder_ + "text/kit");
        WriteKitTemplate(programFolder_ + "text/kit/stage.swf", {});
        project_.Width = 320;
        project_.Height = 240;
        project_.FrameRate = 24;
        project_.OneByOne = false;
    }

    StageRecord& AddStage(const WideString& formatted, float enter = 0) {
        auto stage = std::make_unique<StageRecord>();
        stage->Effect = std::make_unique<EffectRecord>();
        stage->Effect->ThemeName = u"kit";
        stage->Effect->TemplateName = u"stage.swf";
        stage->FormattedText = formatted;
        stage->EnterTime = enter;
        stages_.push_back(std::move(stage));
        project_.Stages.push_back(stages_.back().get());
        return *stages_.back();
    }

    std::unique_ptr<TSWFStreamReader> Read(const std::string& path) {
        auto reader = std::make_unique<TSWFStreamReader>(path);
        reader->ParseTags(true, false);
        return reader;
    }

    ProjectRecord project_;
    std::vector<std::unique_ptr<StageRecord>> stages_;
};

TEST_F(Composer, EachStyleFontHoldsExactlyItsCharacters) {
    FontStyleRecord plain, bold, unused;
    plain.Name = u"default";
    bold.Name = u"Heading";
    bold.Bold = true;
    unused.Name = u"spare";
    project_.FontStyles = {&plain, &bold, &unused};
    AddStage(u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">abba</StrText>"
             u"<StrText format=\"HEADING\">Zé</StrText></Txt.StrLine><Txt.StrLine></Txt.StrLine>"
             u"<Txt.StrLine><StrText format=\"default\">c&amp;</StrText></Txt.StrLine></Txt.StrFormatedText>");
    std::string path = root_ + "/fonts.swf";
    ComposeMovie(project_, UcSystem::Utf8ToWide(path));

    auto reader = Read(path);
    std::map<uint16_t, std::set<uint16_t>> glyphs;
    std::map<std::string, uint16_t> exports;
    for (size_t i = 0; i < reader->TagCount(); ++i) {
        TSWFTagInfo& info = reader->GetTagInfo(i);
        if (auto* font = dynamic_cast<TSWFDefineFont2*>(info.Object))
            glyphs[font->FontId] = std::set<uint16_t>(font->CodeTable.begin(), font->CodeTable.end());
        if (info.TagCode == TagCodes::ExportAssets)
            for (const TSWFAssetEntry& asset : static_cast<TSWFExportAssets*>(info.Object)->Assets)
                exports[asset.Name] = asset.Id;
    }
    // A style no stage shows text in has no font.
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[exports["default"]], (std::set<uint16_t>{'a', 'b', 'c', '&'}));
    EXPECT_EQ(glyphs[exports["Heading"]], (std::set<uint16_t>{'Z', u'é'}));
    EXPECT_EQ(exports.count("spare"), 0u);
}

// The characters of a run go to the font of the style the text templates
// show it in: the style it names without regard to case (the first of two
// of one name), else "default", else the first style. The other styles
// carry none and are left out.
TEST_F(Composer, ARunsCharactersGoToTheStyleTheTemplatesShowItIn) {
    struct TCase {
        const char* what;
        std::vector<std::u16string> styles;
        const char16_t* run;  // the run's opening tag
        std::string shownIn;
    };
    const TCase cases[] = {
        {"named in another case", {u"first", u"Heading"}, u"<StrText format=\"HEADING\">", "Heading"},
        {"two styles of one name", {u"Twin", u"twin"}, u"<StrText format=\"TWIN\">", "Twin"},
        {"naming no style, with a default", {u"first", u"Default"}, u"<StrText format=\"gone\">", "Default"},
        {"naming no style, without a default", {u"first", u"second"}, u"<StrText format=\"gone\">", "first"},
        {"naming nothing", {u"first", u"default"}, u"<StrText>", "default"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FontStyleRecord> styles(c.styles.size());
        project_.FontStyles.clear();
        for (size_t i = 0; i < styles.size(); ++i) {
            styles[i].Name = c.styles[i];
            styles[i].FontName = u"DejaVu Sans";
            project_.FontStyles.push_back(&styles[i]);
        }
        stages_.clear();
        project_.Stages.clear();
        AddStage(u"<Txt.StrFormatedText><Txt.StrLine>" + std::u16string(c.run) +
                 u"Qq</StrText></Txt.StrLine></Txt.StrFormatedText>");
        const std::string path = root_ + "/runs.swf";
        ComposeMovie(project_, UcSystem::Utf8ToWide(path));
        auto reader = Read(path);
        std::map<std::string, std::set<uint16_t>> fonts;
        for (size_t i = 0; i < reader->TagCount(); ++i)
            if (auto* font = dynamic_cast<TSWFDefineFont2*>(reader->GetTagInfo(i).Object))
                fonts[font->FontName.substr(0, font->FontName.find('\0'))] =
                    std::set<uint16_t>(font->CodeTable.begin(), font->CodeTable.end());
        EXPECT_EQ(fonts, (std::map<std::string, std::set<uint16_t>>{{c.shownIn, {'Q', 'q'}}}));
    }
}

// A face is opened once for the movie, however many styles name it, and a
// style no stage uses opens none: 30 styles cycling three faces open
// three, and a spare style of a fourth face opens nothing.
TEST_F(Composer, EachFaceIsReadOnceAndAnUnusedStyleReadsNone) {
    const char16_t* faces[] = {u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono"};
    std::vector<FontStyleRecord> styles(31);
    WideString runs;
    for (size_t i = 0; i < styles.size(); ++i) {
        styles[i].Name = u"s" + UcSystem::Utf8ToWide(std::to_string(i));
        styles[i].FontName = i < 30 ? faces[i % 3] : u"DejaVu Sans Condensed";
        styles[i].Size = 10 + int(i);
        project_.FontStyles.push_back(&styles[i]);
        if (i < 30) runs += u"<StrText format=\"" + styles[i].Name + u"\">Ab</StrText>";
    }
    AddStage(u"<Txt.StrFormatedText><Txt.StrLine>" + runs + u"</Txt.StrLine></Txt.StrFormatedText>");
    std::vector<std::string> opened;
    TComposeOptions options;
    options.OnFontOpened = [&](const std::string& file) { opened.push_back(file); };
    const std::vector<uint8_t> movie = ComposeMovieBytes(project_, options);
    ASSERT_EQ(opened.size(), 3u);
    std::set<std::string> names;
    for (const std::string& file : opened) names.insert(std::filesystem::path(file).filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"}));
    const std::string path = root_ + "/faces.swf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    auto reader = Read(path);
    size_t fonts = 0;
    for (size_t i = 0; i < reader->TagCount(); ++i)
        if (auto* font = dynamic_cast<TSWFDefineFont2*>(reader->GetTagInfo(i).Object)) {
            ++fonts;
            EXPECT_EQ(font->CodeTable, (std::vector<uint16_t>{'A', 'b'}));
        }
    EXPECT_EQ(fonts, 30u);
}

// Memory that runs out while a font is read is said as memory, not as a
// font that cannot be opened or a glyph that is damaged.
TEST_F(Composer, AFontWithoutMemoryToReadItIsSaidAsMemory) {
    const std::string file = TPlatformFont::Open("DejaVu Sans", false, false)->FileName();
    const auto said = [](const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    std::string message;
    {
        const TFontMemoryShortage shortage;
        message = said([&] { TPlatformFont::OpenFile(file); });
    }
    EXPECT_EQ(message, "There is not enough memory to open the font file \"" + file + "\"");

    FontStyleRecord style;
    style.Name = u"default";
    style.FontName = u"DejaVu Sans";
    project_.FontStyles = {&style};
    AddStage(u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Hi</StrText></Txt.StrLine>"
             u"</Txt.StrFormatedText>");
    {
        const TFontMemoryShortage shortage;
        message = said([&] { ComposeMovieBytes(project_); });
    }
    EXPECT_EQ(message, "There is not enough memory to open the font file \"" + file + "\"");

    // A glyph a face has no memory to load raises as any allocation does.
    std::unique_ptr<TPlatformFont> face = TPlatformFont::OpenFile(file);
    TGlyphOutline outline;
    {
        const TFontMemoryShortage shortage;
        message = said([&] { face->GetGlyphOutline(U'\u0416', outline); });
    }
    EXPECT_EQ(message, std::bad_alloc().what());
    EXPECT_TRUE(face->GetGlyphOutline(U'\u0416', outline));
}

TEST_F(Composer, LongGapsBecomeSeveralFrameRuns) {
    project_.FrameRate = 100;
    AddStage(u"<Txt.StrFormatedText/>", 0);
    AddStage(u"<Txt.StrFormatedText/>", 700.0f);  // 70000 frames later
    std::unique_ptr<TFlashMovie> movie = ComposeProjectMovie(project_);
    std::string path = root_ + "/long.swf";
    movie->SaveToFile(path);
    auto reader = Read(path);
    size_t frames = 0;
    for (size_t i = 0; i < reader->TagCount(); ++i)
        if (reader->GetTagInfo(i).TagCode == TagCodes::ShowFrame) ++frames;
    // Start, loop start, 70000 stage frames, the last stage frame, the end.
    EXPECT_EQ(frames, 2u + 70000u + 2u);
}

TEST_F(Composer, AFailedCompositionLeavesTheOldFile) {
    std::string path = root_ + "/out.swf";
    std::ofstream(path) << "old movie";
    AddStage(u"<Txt.StrFormatedText/>").Effect->TemplateName = u"missing.swf";
    try {
        ComposeMovie(project_, UcSystem::Utf8ToWide(path));
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("missing.swf"), std::string::npos) << e.what();
    }
    std::ifstream in(path);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old movie");

    // A formatted text that is no XML stops it as well.
    stages_.back()->Effect->TemplateName = u"stage.swf";
    FontStyleRecord style;
    style.Name = u"default";
    project_.FontStyles = {&style};
    stages_.back()->FormattedText = u"<Txt.StrFormatedText><unclosed>";
    EXPECT_THROW(ComposeMovie(project_, UcSystem::Utf8ToWide(path)), std::exception);
    std::ifstream again(path);
    std::string still((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(still, "old movie");
}

// The border lies above every stage, also when there are more stages than
// the depths below its usual 999.
TEST_F(Composer, TheBorderLiesAboveEveryStage) {
    FontStyleRecord style;
    style.Name = u"default";
    project_.FontStyles = {&style};
    project_.BorderOn = true;
    project_.BorderSize = 2;
    for (int i = 0; i < 1000; ++i) AddStage(u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">x</StrText></Txt.StrLine></Txt.StrFormatedText>");
    const std::string path = root_ + "/border.swf";
    ComposeMovie(project_, UcSystem::Utf8ToWide(path));
    auto reader = Read(path);
    // The border is the one outline shape, placed once on the main timeline.
    std::set<uint16_t> outlines;
    for (size_t i = 0; i < reader->TagCount(); ++i)
        if (auto* shape = dynamic_cast<TSWFDefineShape*>(reader->GetTagInfo(i).Object))
            if (!shape->LineStyles.empty()) outlines.insert(shape->ShapeId);
    int borderDepth = -1, highest = -1, placed = 0;
    for (size_t i = 0; i < reader->TagCount(); ++i) {
        auto* place = dynamic_cast<TSWFBasedPlaceObject*>(reader->GetTagInfo(i).Object);
        if (place == nullptr || place->CharacterId == 0) continue;
        if (outlines.count(place->CharacterId)) borderDepth = place->Depth;
        else highest = std::max<int>(highest, place->Depth), ++placed;
    }
    EXPECT_GE(placed, 1000);
    ASSERT_GE(borderDepth, 0) << "no border placed";
    EXPECT_GT(borderDepth, highest);
}

// Each failure says what is wrong and where: the stage by its place in the
// list, the preloader's parameter by name, the chosen file (never the
// temporary beside it) with the reason.
TEST_F(Composer, FailuresNameWhatIsWrong) {
    std::filesystem::create_directories(programFolder_ + "preloader");
    WriteKitTemplate(programFolder_ + "preloader/Bar.swf", {});
    FontStyleRecord style;
    style.Name = u"default";
    project_.FontStyles = {&style};
    AddStage(u"<Txt.StrFormatedText/>");
    EffectRecord preloader;
    preloader.TemplateName = u"Bar.swf";
    TEffectParam colour = StringParam(u"Bg.BgColor", u"not-a-colour");
    colour.Type = u"color";
    preloader.Params = {colour};
    const std::string target = root_ + "/no such folder/movie.swf";
    struct TCase {
        const char* name;
        std::function<void()> set;
        std::vector<std::string> said;
    };
    std::vector<TCase> cases = {
        {"stage text", [&] { AddStage(u"<Txt.StrFormatedText><Line></Txt.StrFormatedText>"); },
         {"stage 2", "not well-formed", "XML error"}},
        {"preloader colour",
         [&] {
             stages_.back()->FormattedText = u"<Txt.StrFormatedText/>";
             project_.PreloaderOn = true;
             project_.PreloaderName = u"Bar.swf";
             project_.PreloaderEffect = &preloader;
         },
         {"Bar.swf", "Bg.BgColor", "\"not-a-colour\" is not a colour"}},
        {"target", [&] { project_.PreloaderOn = false; }, {"\"" + target + "\"", "No such file or directory"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        try {
            ComposeMovie(project_, UcSystem::Utf8ToWide(target));
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            for (const std::string& part : c.said) EXPECT_NE(message.find(part), std::string::npos) << message;
            EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
        }
    }
}

// A movie knows its characters by 16-bit identifiers, and each stage takes
// its template's characters, its embedded movie and the sprite that shows
// it. A project needing more is refused before anything is built (no
// progress told), naming its stages and how many fit: 33,000 stages of one
// letter, and stages of a template of many characters, the most said to fit
// composing and one more refused.
TEST_F(Composer, AProjectPastTheMovieIdentifiersIsRefusedBeforeAnyWork) {
    TKitTemplate many;
    for (int i = 0; i < 300; ++i) many.PictureParams.push_back("p" + std::to_string(i));
    WriteKitTemplate(programFolder_ + "text/kit/many.swf", many);
    FontStyleRecord style;
    style.Name = u"default";
    project_.FontStyles = {&style};
    const auto refusal = [&](int stages, const char16_t* templateName) {
        project_.Stages.clear();
        stages_.clear();
        for (int i = 0; i < stages; ++i)
            AddStage(u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">a</StrText></Txt.StrLine>"
                     u"</Txt.StrFormatedText>")
                .Effect->TemplateName = templateName;
        // The work starts with the first progress told: past it, the project
        // was not refused.
        struct TStarted {};
        TComposeOptions options;
        options.OnProgress = [](const std::string&, int) { throw TStarted(); };
        try {
            ComposeProjectMovie(project_, options);
        } catch (const EConvertError& e) {
            return std::string(e.what());
        } catch (const TStarted&) {
        }
        return std::string();
    };
    const std::string letters = refusal(33'000, u"stage.swf");
    EXPECT_EQ(letters.rfind("A movie cannot hold the project's 33000 stages: with their effects they need ", 0), 0u)
        << letters;
    EXPECT_NE(letters.find("Make movies of at most 327"), std::string::npos) << letters;

    const std::string said = refusal(300, u"many.swf");
    const size_t at = said.find("at most ");
    ASSERT_NE(at, std::string::npos) << said;
    const int fit = std::atoi(said.c_str() + at + 8);
    ASSERT_GT(fit, 10) << said;
    ASSERT_LT(fit, 300) << said;
    EXPECT_EQ(refusal(fit + 1, u"many.swf").rfind("A movie cannot hold the project's " + std::to_string(fit + 1), 0),
              0u);
    EXPECT_EQ(refusal(fit, u"many.swf"), "") << "the most said to fit";
}

// Text in a style whose font lacks its characters would show as empty
// boxes: the composition warns, naming the style and the characters once
// each, and the movie is still made. Characters the font has give no word.
TEST_F(Composer, StyleFontLackingCharactersIsWarnedOf) {
    FontStyleRecord latin, title;
    latin.Name = u"Body";
    latin.FontName = u"DejaVu Sans";
    title.Name = u"Title";
    title.FontName = u"DejaVu Serif";
    project_.FontStyles = {&latin, &title};
    AddStage(u"<Txt.StrFormatedText><Line><StrText format=\"body\">Hi \u6F22\u5B57 \u6F22!</StrText>"
             u"<StrText format=\"Title\">Caf\u00E9</StrText></Line></Txt.StrFormatedText>");
    std::vector<WideString> warnings;
    TComposeOptions options;
    options.OnWarning = [&](const WideString& warning) { warnings.push_back(warning); };
    const std::string path = root_ + "/fonts.swf";
    ComposeMovie(project_, UcSystem::Utf8ToWide(path), options);
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(U8(warnings[0]), "The font style \"Body\" (DejaVu Sans) has no glyphs for \"\u6F22\u5B57\": they show as "
                               "empty boxes.");

    // The snapshot's own warnings come first, through the same channel.
    project_.Warnings = {u"The background sound file \"gone.mp3\" is missing: the movie has no sound."};
    warnings.clear();
    ComposeMovie(project_, UcSystem::Utf8ToWide(path), options);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], project_.Warnings[0]);

    // Characters beyond the 16-bit codes of a movie's fonts are carried
    // under private-use codes no text uses (U+F8FF is taken by the text
    // here): the one the face holds (U+1F601) is drawn without a word, the
    // one it lacks (U+1FA80) is named like any other.
    project_.Warnings.clear();
    stages_.clear();
    project_.Stages.clear();
    AddStage(u"<Txt.StrFormatedText><Line><StrText format=\"Body\">Hi \U0001F601 \U0001FA80 \uF8FF</StrText></Line>"
             u"</Txt.StrFormatedText>");
    const std::map<char32_t, char16_t> carried = CarriedCharacters(project_.Stages);
    EXPECT_EQ(carried, (std::map<char32_t, char16_t>{{0x1F601, 0xF8FE}, {0x1FA80, 0xF8FD}}));
    EXPECT_EQ(CollectStyleChars(project_.Stages, u"Body"), u"Hi \uF8FE \uF8FD \uF8FF");
    warnings.clear();
    ComposeMovie(project_, UcSystem::Utf8ToWide(path), options);
    ASSERT_EQ(warnings.size(), 1u);
    const std::string said = U8(warnings[0]);
    EXPECT_TRUE(said.starts_with("The font style \"Body\" (DejaVu Sans) has no glyphs for \"\U0001FA80")) << said;
    EXPECT_EQ(said.find("\U0001F601"), std::string::npos) << said;
}

// A copy of DejaVu Sans named "Broken Face" whose glyph outlines are
// damaged (its character map is whole), in its own folder.
std::string WriteBrokenFont(const std::string& folder) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12) return "";
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
    };
    auto wide = [](const std::string& text) {
        std::string out;
        for (char c : text) out += std::string(1, '\0') + c;
        return out;
    };
    replaceAll("DejaVu Sans", "Broken Face");
    replaceAll(wide("DejaVu Sans"), wide("Broken Face"));
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    const int tables = uint8_t(bytes[4]) << 8 | uint8_t(bytes[5]);
    for (int t = 0; t < tables; ++t) {
        const size_t record = 12 + 16 * size_t(t);
        if (bytes.compare(record, 4, "glyf") != 0) continue;
        const uint32_t offset = u32(record + 8), length = u32(record + 12);
        if (offset + uint64_t(length) <= bytes.size()) std::fill_n(bytes.begin() + offset, length, '\xFF');
    }
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/BrokenFace.ttf", std::ios::binary) << bytes;
    return folder + "/BrokenFace.ttf";
}

// What the movie leaves out or changes of the project is said, naming the
// stage and the file, or the style and the family: a picture stage whose
// file is missing or is a folder, a font family that is not installed, a
// font whose glyph data is damaged (its text would be invisible).
TEST_F(Composer, StagesAndFontsLeftOutOrReplacedAreWarnedOf) {
    const std::string font = WriteBrokenFont(root_ + "/fonts");
    ASSERT_FALSE(font.empty()) << "DejaVu Sans is not installed";
    ASSERT_TRUE(AddFontFolder(root_ + "/fonts"));
    FontStyleRecord missing, broken;
    missing.Name = u"Body";
    missing.FontName = u"No Such Family Seven";
    broken.Name = u"Title";
    broken.FontName = u"Broken Face";
    project_.FontStyles = {&missing, &broken};
    AddStage(u"<Txt.StrFormatedText><Line><StrText format=\"Body\">Hi</StrText>"
             u"<StrText format=\"Title\">Ok ok</StrText></Line></Txt.StrFormatedText>");
    std::filesystem::create_directories(root_ + "/folder.png");
    for (const std::string file : {"gone.png", "folder.png"}) {
        StageRecord& picture = AddStage(u"");
        picture.PictureStage = true;
        picture.PictureFile = UcSystem::Utf8ToWide(root_ + "/" + file);
    }
    std::vector<std::string> warnings;
    TComposeOptions options;
    options.OnWarning = [&](const WideString& warning) { warnings.push_back(U8(warning)); };
    const std::string path = root_ + "/left-out.swf";
    ComposeMovie(project_, UcSystem::Utf8ToWide(path), options);
    EXPECT_TRUE(std::filesystem::exists(path));
    const std::vector<std::string> expected = {
        "The font \"No Such Family Seven\" of the font style \"Body\" is not installed: \"",
        "The font \"Broken Face\" (" + font + ") of the font style \"Title\" has damaged glyphs for \"Oko\": they "
        "show as nothing.",
        "The picture of stage 2, \"" + root_ + "/gone.png\", is missing: the stage is left out.",
        "The picture of stage 3, \"" + root_ + "/folder.png\", is a folder, not a picture: the stage is left out.",
    };
    ASSERT_EQ(warnings.size(), expected.size()) << ::testing::PrintToString(warnings);
    for (const std::string& want : expected)
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.starts_with(want); }), 1)
            << want << "\n" << ::testing::PrintToString(warnings);
}

// The movie stands still after "loopstart" unless something in it moves or
// waits for the user (the real player checks the still ones' pictures).
TEST_F(Composer, OnlyAMovieWithNothingThatMovesOrListensStandsStill) {
    const std::string swf = root_ + "/moving.swf", png = root_ + "/picture.png";
    const WideString sound = UcSystem::Utf8ToWide(root_ + "/tune.wav");
    std::ofstream(root_ + "/tune.wav") << "RIFF";
    EffectRecord effect;
    BgImageRecord picture, movie;
    picture.FileName = UcSystem::Utf8ToWide(png);
    movie.FileName = UcSystem::Utf8ToWide(swf);
    StageRecord stage;
    const struct {
        const char* what;
        std::function<void(ProjectRecord&)> change;
        int stillAfter;
    } cases[] = {
        {"a background and a border", [](ProjectRecord& p) { p.BorderOn = true; }, 2},
        {"a picture", [&](ProjectRecord& p) { p.PicturesOn = true, p.Pictures = {&picture}; }, 2},
        {"an embedded movie, not used", [&](ProjectRecord& p) { p.Pictures = {&movie}; }, 2},
        {"a background effect, not used", [&](ProjectRecord& p) { p.BgEffects = {&effect}; }, 2},
        {"limited loops", [](ProjectRecord& p) { p.LoopLimited = true, p.LoopCount = 2; }, 2},
        {"limited loops and a close address",
         [](ProjectRecord& p) { p.LoopLimited = true, p.LoopCount = 2, p.CloseUrlOn = true; }, 0},
        {"an embedded movie", [&](ProjectRecord& p) { p.PicturesOn = true, p.Pictures = {&picture, &movie}; }, 0},
        {"a background effect", [&](ProjectRecord& p) { p.BgEffectsOn = true, p.BgEffects = {nullptr, &effect}; }, 0},
        {"a preloader", [&](ProjectRecord& p) { p.PreloaderOn = true, p.PreloaderEffect = &effect; }, 0},
        {"a sound", [&](ProjectRecord& p) { p.SoundOn = true, p.SoundFile = sound; }, 0},
        {"a sound whose file has gone", [&](ProjectRecord& p) { p.SoundOn = true, p.SoundFile = sound + u".gone"; }, 2},
        {"the click area", [](ProjectRecord& p) { p.ClickUrlOn = true; }, 0},
        {"a stage", [&](ProjectRecord& p) { p.Stages = {&stage}; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectRecord project = project_;
        c.change(project);
        EXPECT_EQ(ComposedMovieStillAfter(project), c.stillAfter);
    }
}

// The least the preloader and the stages hold the movie on a frame, as it
// places them: timed, from the frame of the stage placed last to the end of
// the one that ends last; one by one, the delays and stays one after
// another (the fades between them are frames of the timeline's own); a
// stage the movie leaves out or a static one holds nothing, one that stays
// for good holds it for ever; the preloader the frames it is shown at
// least.
TEST_F(Composer, ThePreloaderAndTheStagesTimingGiveTheLeastTheMovieIsHeld) {
    project_.FrameRate = 10;
    StageRecord& first = AddStage(u"");
    first.EnterTime = 1;
    first.Duration = 2;
    first.DelayAfterPrevious = 0.5f;
    StageRecord& second = AddStage(u"");
    second.EnterTime = 0.5f;
    second.Duration = 4;
    second.DelayAfterPrevious = 1;
    second.RemovePrevious = true;
    StageRecord still;
    still.StaticStage = true;
    still.Duration = 100;
    StageRecord missing;
    missing.PictureStage = true;
    missing.PictureFile = UcSystem::Utf8ToWide(root_ + "/no-such-picture.png");
    missing.Duration = 100;
    StageRecord forever;
    forever.Duration = -1;
    // Handed to its template as a stay of no frames, which ends.
    StageRecord none;
    none.Duration = -0.04f;
    const struct {
        const char* what;
        bool oneByOne;
        std::vector<StageRecord*> more;
        double frames;
    } cases[] = {
        {"timed", false, {}, 45 - 10},
        {"one by one, the second removing the first", true, {}, 5 + 20 + 10 + 40},
        {"with a static stage and a missing picture", false, {&still, &missing}, 45 - 10},
        {"with a stage that stays for good", true, {&forever}, std::numeric_limits<double>::infinity()},
        {"with a stay below zero that rounds to none", true, {&none}, 5 + 20 + 10 + 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectRecord project = project_;
        project.OneByOne = c.oneByOne;
        project.Stages.insert(project.Stages.end(), c.more.begin(), c.more.end());
        EXPECT_DOUBLE_EQ(MovieHeldFrames(project), c.frames);
    }
    project_.Stages.clear();
    EXPECT_EQ(MovieHeldFrames(project_), 0);

    // The preloader's least frames, its own value or its template's (none
    // here: the folder holds no preloader), rounded up, and one at least
    // (the frame in which it lets the movie go on) when it has one.
    EffectRecord preloader;
    preloader.Params.push_back(StringParam(u"Bg.MinFrames", u"600"));
    project_.PreloaderEffect = &preloader;
    project_.PreloaderName = u"Bar.swf";
    EXPECT_EQ(MovieHeldFrames(project_), 0) << "counted while the preloader is off";
    project_.PreloaderOn = true;
    for (const auto& [value, frames] : std::vector<std::pair<WideString, double>>{
             {u"600", 600}, {u" 12.5 ", 13}, {u"0.2", 1}, {u"0", 1}, {u"-3", 1}, {u"x", 0}, {u"", 0}}) {
        preloader.Params[0].Value = value;
        EXPECT_EQ(MovieHeldFrames(project_), frames) << UcSystem::WideToUtf8(value);
    }
    preloader.Params[0].Value = u"600";
    project_.Stages = {&first};
    EXPECT_EQ(MovieHeldFrames(project_), 600 + 10 + 20 - 10);
}

// Weighing a project reads each template's declaration once, however many
// stages name it: the template files' opens are counted by the system
// (inotify) while 1 and then 400 stages naming two templates are weighed.
TEST_F(Composer, WeighingReadsEachTemplatesDeclarationOnce) {
    TKitTemplate declared;
    declared.Declaration =
        "<ParamsDefine><Txt.EnterFrames type=\"integer\" default=\"3\"/><Txt.LeaveFrames type=\"integer\" "
        "default=\"2\"/></ParamsDefine>";
    const std::string first = programFolder_ + "text/kit/stage.swf", second = programFolder_ + "text/kit/other.swf";
    WriteKitTemplate(first, declared);
    WriteKitTemplate(second, declared);
    const auto opensWhileWeighing = [&](int stages) {
        project_.Stages.clear();
        stages_.clear();
        for (int i = 0; i < stages; ++i) {
            StageRecord& stage = AddStage(u"", float(i));
            stage.Duration = 1;
            if (i % 2 == 1) stage.Effect->TemplateName = u"other.swf";
        }
        const int watch = inotify_init1(IN_NONBLOCK);
        EXPECT_GE(watch, 0);
        EXPECT_GE(inotify_add_watch(watch, first.c_str(), IN_OPEN), 0);
        EXPECT_GE(inotify_add_watch(watch, second.c_str(), IN_OPEN), 0);
        const double held = MovieHeldFrames(project_);
        int opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; at += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + at)->len))
                ++opens;
        close(watch);
        return std::make_pair(held, opens);
    };
    const auto [oneHeld, oneOpens] = opensWhileWeighing(2);
    EXPECT_DOUBLE_EQ(oneHeld, 24 + 5);
    EXPECT_GE(oneOpens, 2) << "each template read";
    const auto [manyHeld, manyOpens] = opensWhileWeighing(400);
    EXPECT_DOUBLE_EQ(manyHeld, 24 + 5);
    EXPECT_EQ(manyOpens, oneOpens);
}

TEST(Publish, EmbedCodeHasTheLinesOfItsKind) {
    const std::string q = "\"";
    std::vector<std::string> lines = {
        "<p class=\"tamblewick-file-note\" hidden>This movie plays when",
        "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"",
        "  <param name=\"movie\" value=\"intro.swf\" />",
        "  <param name=\"quality\" value=\"high\" />",
        "  <param name=\"wmode\" value=\"transparent\">",
        "     <embed src=\"intro.swf\"",
        "      quality=\"high\"",
        "      type=\"application/x-shockwave-flash\"",
        "      WMODE=\"transparent\"",
        "      width=\"468\"",
        "      height=\"60\"",
        "      pluginspage=\"",
        "</object>",
    };
    for (bool transparent : {true, false}) {
        std::string html = U8(MakeEmbedHtml(u"intro.swf", transparent, 468, 60));
        std::vector<std::string> got;
        for (size_t at = 0, cut;; at = cut + 2) {
            cut = html.find("\r\n", at);
            got.push_back(html.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
            if (cut == std::string::npos) break;
        }
        std::vector<std::string> want = lines;
        if (!transparent) {
            want.erase(want.begin() + 8);
            want.erase(want.begin() + 4);
        }
        ASSERT_EQ(got.size(), want.size()) << html;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i].starts_with(want[i])) << got[i];
        // The web player's script comes from beside the page; from the disk
        // the page shows its note instead.
        EXPECT_NE(got[0].find("player.src = \"ruffle/ruffle.js\";"), std::string::npos) << got[0];
        EXPECT_TRUE(got[0].ends_with("</script>")) << got[0];
        EXPECT_TRUE(got[1].ends_with("/pub/shockwave/cabs/flash/swflash.cab#version=8,0,0,0\" width=\"468\" height=\"60\">"));
        EXPECT_TRUE(got[got.size() - 2].ends_with("/go/getflashplayer\" />"));
        EXPECT_EQ(html.find('\n', html.size() - 1), std::string::npos);
    }
}

// Python's HTML parser and URL splitter read the addresses back: each names
// the whole file, with nothing taken for a fragment, a query or the end of
// an attribute.
TEST_F(Composer, EmbedCodeNamesAnyFileWhole) {
    const std::string name = "Summer sale #2 \"50% off\" & more?\xC3\xA9.swf";
    const std::string page = root_ + "/page.html";
    std::ofstream(page, std::ios::binary) << U8(MakeEmbedHtml(UcSystem::Utf8ToWide(name), true, 100, 50));
    std::vector<std::string> found = RunPython(
        "import html.parser, urllib.parse\n"
        "class P(html.parser.HTMLParser):\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        a = dict(attrs)\n"
        "        url = a.get('src') if tag == 'embed' else a.get('value') if a.get('name') == 'movie' else None\n"
        "        if url is None: return\n"
        "        parts = urllib.parse.urlsplit(url)\n"
        "        print(tag, urllib.parse.unquote(parts.path), repr(parts.fragment + parts.query))\n"
        "P().feed(open(sys.argv[1], encoding='utf-8').read())\n",
        page);
    EXPECT_EQ(found, (std::vector<std::string>{"param " + name + " ''", "embed " + name + " ''"}));
}

TEST(Publish, OptionsKeepTheirRangesAndEnablingRules) {
    TPublishOptions options;
    EXPECT_EQ(options.FrameRate(), 24);
    EXPECT_FALSE(options.FrameRateEnabled());
    EXPECT_FALSE(options.LoopChoiceEnabled());
    options.Kind = pkAVI;
    EXPECT_TRUE(options.FrameRateEnabled());
    EXPECT_FALSE(options.LoopChoiceEnabled());
    options.Kind = pkGIF;
    EXPECT_TRUE(options.LoopChoiceEnabled());
    EXPECT_FALSE(options.LoopCountEnabled());
    EXPECT_EQ(options.GifLoopCount(), 0);
    options.LoopForever = false;
    options.SetLoopCount(3);
    EXPECT_TRUE(options.LoopCountEnabled());
    EXPECT_EQ(options.GifLoopCount(), 3);
    options.SetFrameRate(0);
    EXPECT_EQ(options.FrameRate(), 1);
    options.SetLoopCount(500);
    EXPECT_EQ(options.LoopCount(), 100);
    EXPECT_EQ(U8(PublishSaveDialog(pkGIF).Filter), "GIF image (*.gif)|*.gif");
    EXPECT_EQ(U8(PublishSaveDialog(pkAVI).DefaultExt), "avi");
    EXPECT_EQ(U8(PublishSaveDialog(pkSWF).Filter), "Flash movie (*.swf)|*.swf");
}

TEST_F(Composer, CaptureJobPlaysOnceWithItsMarker) {
    project_.LoopLimited = false;
    project_.BgKind = bkTransparent;
    AddStage(u"<Txt.StrFormatedText/>");
    TPublishOptions options;
    options.Kind = pkGIF;
    options.SetFrameRate(12);
    TCaptureJob job = PrepareCapture(project_, options, UcSystem::Utf8ToWide(root_ + "/out.gif"));
    EXPECT_TRUE(job.Transparent);
    EXPECT_EQ(job.FramesPerSecond, 12);
    EXPECT_EQ(job.StageCount, 1);
    EXPECT_EQ(job.GifLoopCount, 0);
    std::string movie = U8(job.MoviePath);
    ASSERT_TRUE(std::filesystem::exists(movie));
    std::ifstream in(movie, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("FSCommand:" + kEndFrameCommand), std::string::npos);
    EXPECT_NE(bytes.find("g_loopcount"), std::string::npos);
}


// A small disk: a folder with room for the movie but not for the web
// player's files, holding an old movie. The publish fails as a whole: the
// old movie stands byte for byte, no page and no piece of a player file is
// left, and the message names the file that found no room and why. As root
// the folder is a 2 MB tmpfs; elsewhere a 2 MB limit on the size of files
// gives the same failure. With room, a second publish leaves the player's
// files already there as they are.
TEST_F(Composer, APublishWithoutRoomForEveryFileLeavesTheOldFilesWhole) {
    if (WebPlayerFolder().empty()) TW_SKIP_OR_FAIL() << "the web player's files are not installed";
    AddStage(u"<Txt.StrFormatedText/>");
    const std::string site = root_ + "/small";
    std::filesystem::create_directories(site);
    const bool mounted = ::geteuid() == 0 && std::system(("mount -t tmpfs -o size=2m tmpfs '" + site + "' 2>/dev/null").c_str()) == 0;
    struct TUnmount {
        bool mounted;
        std::string site;
        ~TUnmount() {
            if (mounted) (void)!std::system(("umount '" + site + "'").c_str());
        }
    } unmount{mounted, site};
    const std::string old = "an old movie the user keeps";
    std::ofstream(site + "/out.swf", std::ios::binary) << old;
    std::string message;
    {
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        void (*oldSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (!mounted) {
            rlimit small = before;
            small.rlim_cur = 2 << 20;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        try {
            PublishSwf(project_, UcSystem::Utf8ToWide(site + "/out.swf"));
        } catch (const std::exception& error) {
            message = error.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldSignal);
    }
    ASSERT_FALSE(message.empty()) << "the publish did not fail";
    EXPECT_NE(message.find(site + "/ruffle/"), std::string::npos) << message;
    EXPECT_NE(message.find(mounted ? "No space left on device" : "File too large"), std::string::npos) << message;
    std::ifstream in(site + "/out.swf", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site))
        left.push_back(entry.path().string().substr(site.size()));
    EXPECT_EQ(left, std::vector<std::string>{"/out.swf"});

    // With room: published, and published again without the player's files
    // being written anew.
    const std::string roomy = root_ + "/roomy";
    std::filesystem::create_directories(roomy);
    PublishSwf(project_, UcSystem::Utf8ToWide(roomy + "/out.swf"));
    std::map<std::string, ino_t> nodes;
    for (const auto& entry : std::filesystem::directory_iterator(roomy + "/ruffle")) {
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        nodes[entry.path().string()] = info.st_ino;
    }
    EXPECT_GE(nodes.size(), 3u);
    PublishSwf(project_, UcSystem::Utf8ToWide(roomy + "/out.swf"));
    for (const auto& [file, node] : nodes) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_ino, node) << file << " was written again";
    }
    EXPECT_TRUE(std::filesystem::exists(roomy + "/out.html"));
}


// Every way the movie, its page or the web player's files cannot go to
// their places, over an old movie and page: the page's name longer than the
// folder takes (the movie's is 255 bytes), a folder in the page's place, a
// file named "ruffle", a folder in a player file's place, a folder that
// takes no files, and an old page the system refuses to replace (root
// only). The publish fails naming the file and why, and the folder holds
// what it held, byte for byte: no new movie, page, player file, folder or
// work file.
TEST_F(Composer, APublishThatCannotPutEveryFileInPlaceLeavesTheOldFiles) {
    if (WebPlayerFolder().empty()) TW_SKIP_OR_FAIL() << "the web player's files are not installed";
    AddStage(u"<Txt.StrFormatedText/>");
    const bool root = ::geteuid() == 0;
    struct TCase {
        const char* name;
        std::string movie;                                       // the name published
        std::function<std::string(const std::string& site)> spoil;  // the text said, from the site
    };
    const std::string longest = NameOfBytes("L", ".swf", 255);
    const TCase cases[] = {
        {"the page's name too long", longest,
         [&](const std::string& site) {
             return "Cannot create file \"" + site + "/" + NameOfBytes("L", ".html", 256) + "\". File name too long";
         }},
        {"a folder in the page's place", "out.swf",
         [](const std::string& site) {
             std::filesystem::remove(site + "/out.html");
             std::filesystem::create_directories(site + "/out.html/inside");
             return "Cannot create file \"" + site + "/out.html\". It is a folder.";
         }},
        {"a file named ruffle", "out.swf",
         [](const std::string& site) {
             std::ofstream(site + "/ruffle") << "mine";
             return "Cannot make the folder \"" + site + "/ruffle\" for the web player's files: File exists";
         }},
        {"a folder in a player file's place", "out.swf",
         [](const std::string& site) {
             std::filesystem::create_directories(site + "/ruffle/ruffle.js");
             return "Cannot create file \"" + site + "/ruffle/ruffle.js\". It is a folder.";
         }},
        {"a folder that takes no files", "out.swf",
         [&](const std::string& site) {
             // Root writes into a folder without write bits: its folder is
             // a file system of its own, made read-only.
             if (root)
                 return std::system(("mount -o remount,ro '" + site + "' 2>/dev/null").c_str()) == 0
                            ? "Cannot create file \"" + site + "/out.swf\". Read-only file system"
                            : std::string();
             std::filesystem::permissions(site, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
             return "Cannot create file \"" + site + "/out.swf\". Permission denied";
         }},
        {"a page the system refuses to replace", "out.swf",
         [](const std::string& site) {
             return SetFileImmutable(site + "/out.html", true)
                        ? "Cannot replace file \"" + site + "/out.html\". Operation not permitted"
                        : std::string();
         }},
    };
    const auto listing = [](const std::string& site) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(site)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes = entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
            if (bytes.size() > 64) bytes = "<" + std::to_string(bytes.size()) + " bytes>";
            files[entry.path().string().substr(site.size())] = bytes;
        }
        return files;
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each in a small file system of its own where root may mount one,
        // so that it can be made read-only.
        const std::string site = root_ + "/site" + std::to_string(index++);
        std::filesystem::create_directories(site);
        const bool mounted = root && std::system(("mount -t tmpfs -o size=64m tmpfs '" + site + "' 2>/dev/null").c_str()) == 0;
        struct TUnmount {
            bool mounted;
            std::string site;
            ~TUnmount() {
                SetFileImmutable(site + "/out.html", false);
                std::error_code ignored;
                std::filesystem::permissions(site, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                             ignored);
                if (mounted) (void)!std::system(("umount '" + site + "'").c_str());
            }
        } unmount{mounted, site};
        const std::string movie = site + "/" + c.movie;
        std::ofstream(movie, std::ios::binary) << "an old movie the user keeps";
        if (c.movie == "out.swf") std::ofstream(site + "/out.html", std::ios::binary) << "an old page";
        const std::string said = c.spoil(site);
        if (said.empty()) {
            // Root where no file system can be mounted, or none takes the
            // immutable flag: a capability of the machine, not a tool the
            // run could install, so the row is said and left.
            std::cout << "[ note     ] " << c.name << ": the case cannot be made here\n";
            continue;
        }
        const auto before = listing(site);
        std::string message;
        try {
            PublishSwf(project_, UcSystem::Utf8ToWide(movie));
        } catch (const std::exception& error) {
            message = error.what();
        }
        EXPECT_EQ(message, said);
        EXPECT_EQ(listing(site), before);
    }
}

// A sound file that ends before the sound its header declares (a WAVE file
// whose data chunk is cut, an MP3 file cut in the middle of its frames)
// plays as far as it goes, and the user is told how much is kept.
TEST_F(Composer, ASoundFileCutShortIsSaid) {
    AddStage(u"<Txt.StrFormatedText/>");
    // 8-bit mono at 8000 Hz: 3 s declared, 1.2 s there.
    std::string wav = "RIFF";
    const auto put32 = [](std::string& bytes, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    const auto put16 = [](std::string& bytes, uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    };
    put32(wav, 36 + 24000);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, 8000);
    put32(wav, 8000);
    put16(wav, 1);
    put16(wav, 8);
    wav += "data";
    put32(wav, 24000);
    for (int i = 0; i < 9600; ++i) wav += static_cast<char>(128 + ((i / 9) % 2 ? 40 : -40));
    const std::string wavPath = root_ + "/cut.wav";
    std::ofstream(wavPath, std::ios::binary) << wav;

    std::vector<std::pair<std::string, std::string>> files = {{wavPath, "1.2 s of the 3.0 s it declares"}};
    if (ToolInstalled("ffmpeg")) {
        const std::string mp3 = root_ + "/whole.mp3";
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame "
                               "-b:a 64k '" + mp3 + "'").c_str()), 0);
        std::string bytes;
        {
            std::ifstream in(mp3, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Cut in the middle of a frame, at 40 % of the file.
        std::ofstream(root_ + "/cut.mp3", std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 5 + 37);
        files.emplace_back(root_ + "/cut.mp3", "cut short");
        files.emplace_back(mp3, "");
    } else {
        TW_SKIP_OR_FAIL() << "ffmpeg is not installed";
    }
    for (const auto& [file, said] : files) {
        SCOPED_TRACE(file);
        project_.SoundOn = true;
        project_.SoundFile = UcSystem::Utf8ToWide(file);
        std::vector<WideString> warnings;
        TComposeOptions options;
        options.OnWarning = [&warnings](const WideString& w) { warnings.push_back(w); };
        ComposeMovie(project_, UcSystem::Utf8ToWide(root_ + "/sound.swf"), options);
        std::string all;
        for (const WideString& w : warnings) all += U8(w) + "\n";
        if (said.empty()) {
            EXPECT_EQ(all.find("cut short"), std::string::npos) << all;
        } else {
            EXPECT_NE(all.find("The background sound file \"" + file + "\" is cut short"), std::string::npos) << all;
            EXPECT_NE(all.find(said), std::string::npos) << all;
        }
    }
}

// A sound file the user may not read says so, a WAVE as an MP3, and so does
// one in a folder the user may not search: it is neither called damaged
// nor missing. Tests run as root here, who reads any file: the composition
// runs in a child that has become another user.
TEST_F(Composer, AnUnreadableSoundSaysWhy) {
    AddStage(u"<Txt.StrFormatedText/>");
    // That user may search no folder below one only root may (a checkout in
    // a private temporary folder): the program's templates and the sounds
    // stand in a folder of the test's own that any user may search.
    namespace fs = std::filesystem;
    const fs::path open = fs::temp_directory_path() / ("tw-unreadable-sound-" + std::to_string(::getpid()));
    fs::remove_all(open);
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::copy(programFolder_, open / "program", fs::copy_options::recursive);
    SetProgramFolder(UcSystem::Utf8ToWide((open / "program").string() + "/"));
    const std::string base = open.string();
    struct TCleanUp {
        fs::path folder;
        std::string program;
        ~TCleanUp() {
            SetProgramFolder(UcSystem::Utf8ToWide(program));
            std::error_code ignored;
            fs::permissions(folder / "closed", fs::perms::owner_all, ignored);
            fs::remove_all(folder, ignored);
        }
    } cleanUp{open, programFolder_};
    const std::string closed = base + "/closed";
    std::filesystem::create_directories(closed);
    for (const std::string name : {"locked.wav", "locked.mp3", "closed/open.wav"}) {
        SCOPED_TRACE(name);
        const std::string file = base + "/" + name;
        std::ofstream(file, std::ios::binary) << "RIFF....WAVEfmt ";
        std::filesystem::permissions(file, name.starts_with("closed/") ? std::filesystem::perms::all
                                                                        : std::filesystem::perms::none);
        std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
        project_.SoundOn = true;
        project_.SoundFile = UcSystem::Utf8ToWide(file);
        const std::string said = AsAnotherUser([&] {
            try {
                ComposeMovie(project_, UcSystem::Utf8ToWide(base + "/sound.swf"));
                return std::string("no error");
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        });
        EXPECT_NE(said.find("Cannot use the sound \"" + file + "\""), std::string::npos) << said;
        EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
        EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
    }
}

// Captures in two windows at once, and the live preview beside them, each
// have a movie of their own: none writes another's file, and each capture's
// file goes with the last copy of its job.
TEST_F(Composer, EachCaptureComposesIntoAMovieOfItsOwn) {
    AddStage(u"<Txt.StrFormatedText/>");
    TPublishOptions options;
    options.Kind = pkGIF;
    const std::string preview = U8(GetProgramDataFolder()) + "preview.swf";
    std::filesystem::create_directories(U8(GetProgramDataFolder()));
    std::ofstream(preview) << "the live preview's movie";
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto first = std::make_unique<TCaptureJob>(PrepareCapture(project_, options, UcSystem::Utf8ToWide(root_ + "/a.gif")));
    project_.Width = 123;
    const TCaptureJob second = PrepareCapture(project_, options, UcSystem::Utf8ToWide(root_ + "/b.gif"));
    const std::string a = U8(first->MoviePath), b = U8(second.MoviePath);
    ASSERT_NE(a, b);
    EXPECT_NE(a, preview);
    EXPECT_NE(b, preview);
    ASSERT_TRUE(std::filesystem::exists(a));
    ASSERT_TRUE(std::filesystem::exists(b));
    EXPECT_NE(read(a), read(b));
    EXPECT_EQ(read(preview), "the live preview's movie");
    {
        const TCaptureJob copy = *first;
        first.reset();
        EXPECT_TRUE(std::filesystem::exists(a));
    }
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
}

// A composition that fails leaves no movie file of the capture behind.
TEST_F(Composer, AFailedCaptureCompositionLeavesNoMovie) {
    TPublishOptions options;
    options.Kind = pkGIF;
    project_.Width = 0;
    const std::string folder = U8(GetProgramDataFolder());
    std::filesystem::create_directories(folder);
    auto captures = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().rfind("~capture.swf.", 0) == 0;
        return count;
    };
    const int before = captures();
    EXPECT_THROW(PrepareCapture(project_, options, UcSystem::Utf8ToWide(root_ + "/a.gif")), Exception);
    EXPECT_EQ(captures(), before);
}

// A background movie plays as a clip of the composed movie's main
// timeline: scripts that move that timeline (named by _root, _levelN, the
// slash root or a _parent above the movie's top; a load into level 0) or
// keep it in a variable make the movie one that drives it; scripts that
// keep to its own timelines, or only read the main one's properties and
// call its other functions, do not. The capture of a driving one is said
// to have a length not known ahead.
TEST_F(Composer, ABackgroundMovieWhoseScriptsMoveTheMainTimelineIsSaidToDriveIt) {
    const struct {
        const char* top;
        const char* clip;
        bool drives;
    } cases[] = {
        {"_level0.play();", "", true},
        {"_root.stop();", "", true},
        {"_root.gotoAndPlay(3);", "", true},
        {"_parent.stop();", "", true},
        {"this._parent.nextFrame();", "", true},
        {"tellTarget(\"/\") { stop(); }", "", true},
        {"with (_root) { play(); }", "", true},
        {"function f() { _root.stop(); } f();", "", true},
        {"var host = _level0; host.play();", "", true},
        {"loadMovieNum(\"other.swf\", 0);", "", true},
        {"", "_parent._parent.stop();", true},
        {"", "_root.play();", true},
        {"stop();", "", false},
        {"play(); nextFrame(); gotoAndPlay(2);", "", false},
        {"this.stop(); var root = \"_rootless\";", "", false},
        {"_root.total = _root._currentframe; _level0.note(\"x\"); var frame = _root._totalframes;", "", false},
        {"_root.clip.play(); tellTarget(\"/clip\") { stop(); } var score = _root.score;", "", false},
        {"", "_parent.stop();", false},
        {"", "stop(); _parent.gotoAndStop(2);", false},
        {"", "", false},
    };
    // The first picture has no file chosen: the movie is the second.
    BgImageRecord picture, movie;
    movie.FileName = UcSystem::Utf8ToWide(root_ + "/background.swf");
    project_.PicturesOn = true;
    project_.Pictures = {&picture, &movie};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("top: ") + c.top + ", clip: " + c.clip);
        ASSERT_EQ(WriteKitScriptedBackgroundMovie(root_ + "/background.swf", 30, c.top, c.clip), "");
        EXPECT_EQ(TimelineDrivingMovies(project_), c.drives ? std::vector<size_t>{1} : std::vector<size_t>{});
    }
    // A movie of the public corpus that jumps about its own frames and
    // reports through functions and texts it keeps on _root.
    const std::string jumping =
        std::string(TW_SHARED_DIR) + "/corpus/swf-gnash/misc-ming.all/multi_doactions_and_goto_frame_test/test.swf";
    if (!std::filesystem::exists(jumping)) TW_SKIP_OR_FAIL() << "the corpus is missing: " << jumping;
    movie.FileName = UcSystem::Utf8ToWide(jumping);
    EXPECT_TRUE(TimelineDrivingMovies(project_).empty());
    movie.FileName = UcSystem::Utf8ToWide(root_ + "/background.swf");
    // Said with the capture.
    FontStyleRecord style;
    style.Name = u"default";
    project_.FontStyles = {&style};
    AddStage(u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">a</StrText></Txt.StrLine>"
             u"</Txt.StrFormatedText>");
    ASSERT_EQ(WriteKitScriptedBackgroundMovie(root_ + "/background.swf", 30, "_level0.play();"), "");
    TPublishOptions options;
    options.Kind = pkGIF;
    const TCaptureJob job = PrepareCapture(project_, options, UcSystem::Utf8ToWide(root_ + "/a.gif"));
    EXPECT_TRUE(job.TimelineDriven);
    ASSERT_FALSE(job.Warnings.empty());
    EXPECT_EQ(U8(job.Warnings.front()), "The background movie 2, \"" + root_ +
                                            "/background.swf\", has scripts that move the movie's own timeline: how "
                                            "long the movie runs was not known before it was captured.");
    project_.PicturesOn = false;
    EXPECT_TRUE(TimelineDrivingMovies(project_).empty());
}

}  // namespace
