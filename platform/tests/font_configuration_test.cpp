// The program's own load of fontconfig's configuration against fontconfig's
// own start: the same fonts and the same matches, and the usual start
// wherever the configuration is not the usual kind; the look-ups one start
// keeps for the next, taken while nothing they came from changed. Each
// case runs in a process of its own, as the configuration is loaded once a
// process.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/font_match.h"
#include "platform/fonts.h"
#include "platform/kept_font_matches.h"
#include "platform/testing/test_support.h"

namespace {

struct TRequest {
    const char* Name;
    bool Bold, Italic;
    uint8_t Charset;
};

// Requests of every kind the program makes: its own faces, faces a file
// names, generic names, a name nothing has, and an East Asian set.
const TRequest kRequests[] = {
    {"Tahoma", false, false, kDefaultCharset},  {"Tahoma", true, false, kDefaultCharset},
    {"MS Sans Serif", false, false, kDefaultCharset}, {"Arial", true, false, kDefaultCharset},
    {"Times New Roman", false, true, kDefaultCharset}, {"Courier New", true, true, kDefaultCharset},
    {"sans-serif", false, false, kDefaultCharset}, {"monospace", false, false, kDefaultCharset},
    {"No Such Face Anywhere", false, false, kDefaultCharset}, {"", false, false, kGB2312Charset},
};

std::tuple<std::string, int> StandardMatch(FcConfig* config, const TRequest& request) {
    FcPattern* pattern = FcPatternCreate();
    if (*request.Name) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.Name));
    FcPatternAddInteger(pattern, FC_WEIGHT, request.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, request.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    if (request.Charset == kGB2312Charset) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    int index = 0;
    if (match) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) file = reinterpret_cast<const char*>(path);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternDestroy(match);
    }
    return {file, index};
}

std::set<std::string> Files(FcConfig* config) {
    std::set<std::string> files;
    for (FcSetName set : {FcSetSystem, FcSetApplication}) {
        FcFontSet* fonts = FcConfigGetFonts(config, set);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) == FcResultMatch && path)
                files.insert(reinterpret_cast<const char*>(path));
        }
    }
    return files;
}

}  // namespace

TEST(FontConfigurationTest, LoadsTheFontsAndMatchesOfFontconfigsOwnStartOnce) {
    if (!InFreshProcess("TW_FONT_CONFIGURATION_CHECKS")) return;
    ASSERT_TRUE(LoadFontConfiguration());
    EXPECT_FALSE(LoadFontConfiguration());
    // The fonts are whole once loaded: another thread may read them at once,
    // and the first look-up adds nothing under it.
    const std::set<std::string> loaded = Files(FcConfigGetCurrent());
    std::string first;
    int firstIndex = 0;
    MatchFontFile("Tahoma", false, false, first, firstIndex);
    EXPECT_EQ(Files(FcConfigGetCurrent()), loaded);
    FcConfig* standard = FcInitLoadConfigAndFonts();
    ASSERT_NE(standard, nullptr);
    // The load adds the look-up's folder of Windows-compatible faces: the
    // standard configuration gets it as well.
    if (std::filesystem::is_directory("/usr/share/wine/fonts"))
        FcConfigAppFontAddDir(standard, reinterpret_cast<const FcChar8*>("/usr/share/wine/fonts"));
    FcConfig* current = FcConfigGetCurrent();
    ASSERT_NE(current, standard);
    const std::set<std::string> files = Files(current);
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(files, Files(standard));
    for (const TRequest& request : kRequests) {
        std::string file;
        int index = -1;
        const bool found = MatchFontFile(request.Name, request.Bold, request.Italic, file, index, request.Charset);
        const auto [expectedFile, expectedIndex] = StandardMatch(standard, request);
        EXPECT_EQ(found, !expectedFile.empty()) << request.Name;
        EXPECT_EQ(file, expectedFile) << request.Name << (request.Bold ? " bold" : "") << (request.Italic ? " italic" : "");
        EXPECT_EQ(index, expectedIndex) << request.Name;
    }
    FcConfigDestroy(standard);
}

TEST(FontConfigurationTest, LeavesTheLoadToFontconfigWhenTheConfigurationIsNotTheUsualKind) {
    if (std::getenv("TW_FONT_CONFIGURATION_CHECKS")) {
        EXPECT_FALSE(LoadFontConfiguration());
        // The look-up loads the usual way, and finds a face all the same.
        std::string found;
        int index = 0;
        EXPECT_TRUE(MatchFontFile("DejaVu Sans", false, false, found, index));
        EXPECT_FALSE(found.empty());
        EXPECT_FALSE(LoadFontConfiguration());
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "font-configuration";
    std::filesystem::create_directories(folder);
    // A configuration without a cache folder (fontconfig adds its own), and
    // one that is not there at all (fontconfig's built-in settings).
    const std::string noCache = (folder / "no-cache.conf").string();
    std::ofstream(noCache) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir></fontconfig>\n";
    for (const std::string& file : {noCache, (folder / "missing.conf").string()}) {
        SCOPED_TRACE(file);
        InFreshProcess("TW_FONT_CONFIGURATION_CHECKS", {"FONTCONFIG_FILE=" + file});
    }
}

TEST(FontConfigurationTest, KeepsAConfigurationALookUpLoadedBefore) {
    if (!InFreshProcess("TW_FONT_CONFIGURATION_CHECKS")) return;
    std::string file;
    int index = 0;
    ASSERT_TRUE(MatchFontFile("Tahoma", false, false, file, index));
    FcConfig* before = FcConfigGetCurrent();
    EXPECT_FALSE(LoadFontConfiguration());
    EXPECT_EQ(FcConfigGetCurrent(), before);
}

namespace {

// A look-up made on another thread, within the time given (false when it
// did not return by then, as when it waits for the configuration).
bool LooksUpWithin(const TRequest& request, std::string& file, int& index, std::chrono::milliseconds time) {
    auto looked = std::async(std::launch::async, [&request] {
        std::string found;
        int at = 0;
        MatchFontFile(request.Name, request.Bold, request.Italic, found, at, request.Charset);
        return std::make_pair(found, at);
    });
    if (looked.wait_for(time) != std::future_status::ready) {
        // Let it finish (the caller loads the configuration) before it goes.
        LoadFontConfiguration();
        looked.wait();
        return false;
    }
    std::tie(file, index) = looked.get();
    return true;
}

const TRequest kKept[] = {{"Tahoma", true, false, kDefaultCharset},
                          {"MS Sans Serif", false, false, kDefaultCharset},
                          {"Arial", true, false, kDefaultCharset}};

// The first start: nothing kept, the look-ups made by fontconfig and kept;
// then kept again without anything new, nothing written.
void KeepLookUps(const std::string& file) {
    ExpectFontConfiguration(file);
    TakeKeptFontMatches();
    ASSERT_TRUE(LoadFontConfiguration());
    for (const TRequest& request : kKept) {
        std::string found;
        int index = 0;
        ASSERT_TRUE(MatchFontFile(request.Name, request.Bold, request.Italic, found, index, request.Charset));
    }
    EXPECT_TRUE(KeepFontMatches());
    EXPECT_FALSE(KeepFontMatches());
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A step of a case in a process of its own, on the file TW_KEPT_FILE names:
// "keep" keeps the look-ups (the step is done: true); any other takes the
// kept ones for the checks that follow.
bool KeepOrTake(const std::string& step) {
    const std::string file = std::getenv("TW_KEPT_FILE");
    if (step == "keep") {
        KeepLookUps(file);
        return true;
    }
    ExpectFontConfiguration(file);
    TakeKeptFontMatches();
    return false;
}

}  // namespace

// A start finds its first screen's faces by the look-ups the last start
// kept, before the configuration is loaded, as fontconfig finds them; a
// look-up the last start did not make waits for the configuration.
TEST(FontConfigurationTest, AStartLooksUpByWhatTheLastOneKeptBeforeTheConfigurationIsLoaded) {
    const char* step = std::getenv("TW_KEPT_STEP");
    if (!step) {
        const std::string file = TestScratchFolder("kept-font-look-ups") + "/cache/font-look-ups";
        InFreshProcess("TW_FONT_CONFIGURATION_CHECKS", {"TW_KEPT_STEP=keep", "TW_KEPT_FILE=" + file});
        InFreshProcess("TW_FONT_CONFIGURATION_CHECKS", {"TW_KEPT_STEP=take", "TW_KEPT_FILE=" + file});
        return;
    }
    if (KeepOrTake(step)) return;
    std::vector<std::pair<std::string, int>> before;
    for (const TRequest& request : kKept) {
        std::string found;
        int index = -1;
        ASSERT_TRUE(LooksUpWithin(request, found, index, std::chrono::seconds(20))) << request.Name;
        before.emplace_back(found, index);
    }
    std::string other;
    int otherIndex = 0;
    const TRequest monospace{"monospace", false, false, kDefaultCharset};
    EXPECT_FALSE(LooksUpWithin(monospace, other, otherIndex, std::chrono::milliseconds(300)));
    // Now loaded (by the look-up above's wait): the same as fontconfig's.
    FcConfig* standard = FcInitLoadConfigAndFonts();
    ASSERT_NE(standard, nullptr);
    if (std::filesystem::is_directory("/usr/share/wine/fonts"))
        FcConfigAppFontAddDir(standard, reinterpret_cast<const FcChar8*>("/usr/share/wine/fonts"));
    for (size_t i = 0; i < std::size(kKept); ++i) {
        const auto [expectedFile, expectedIndex] = StandardMatch(standard, kKept[i]);
        EXPECT_EQ(before[i].first, expectedFile) << kKept[i].Name;
        EXPECT_EQ(before[i].second, expectedIndex) << kKept[i].Name;
    }
    FcConfigDestroy(standard);
    // Nothing new was looked up by fontconfig but "monospace": kept anew.
    EXPECT_TRUE(KeepFontMatches());
}

// What the kept look-ups came from changed, or the file is not one: they
// are set aside, and each look-up waits for the configuration.
TEST(FontConfigurationTest, KeptLookUpsAreSetAsideWhenWhatTheyCameFromChanged) {
    const char* step = std::getenv("TW_KEPT_STEP");
    if (!step) {
        const std::string folder = TestScratchFolder("kept-font-changes");
        // A configuration of its own: one folder of fonts, its own cache.
        const std::string fonts = folder + "/fonts", cache = folder + "/cache";
        std::filesystem::remove_all(fonts);
        std::filesystem::create_directories(fonts);
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts + "/DejaVuSans.ttf");
        std::ofstream(folder + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fonts
                                              << "</dir><cachedir>" << cache << "</cachedir></fontconfig>\n";
        const std::string file = folder + "/font-look-ups";
        const std::vector<std::string> common{"FONTCONFIG_FILE=" + folder + "/fonts.conf", "TW_KEPT_FILE=" + file};
        auto with = [&](std::vector<std::string> more) {
            more.insert(more.end(), common.begin(), common.end());
            return more;
        };
        struct TChange {
            const char* What;
            std::function<void()> Make;
            std::vector<std::string> Variables;
        };
        const TChange changes[] = {
            {"a face added to a folder of fonts",
             [&] { std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", fonts + "/Bold.ttf"); },
             {}},
            {"another language", [] {}, {"FC_LANG=de"}},
            {"a file that is not the kept look-ups", [&] { std::ofstream(file, std::ios::app) << "more\n"; }, {}},
        };
        for (const TChange& change : changes) {
            SCOPED_TRACE(change.What);
            std::filesystem::remove(file);
            std::filesystem::remove(fonts + "/Bold.ttf");
            InFreshProcess("TW_FONT_CONFIGURATION_CHECKS", with({"TW_KEPT_STEP=keep"}));
            // Unchanged, the kept look-ups answer at once.
            InFreshProcess("TW_FONT_CONFIGURATION_CHECKS", with({"TW_KEPT_STEP=kept"}));
            change.Make();
            std::vector<std::string> aside = change.Variables;
            aside.push_back("TW_KEPT_STEP=aside");
            InFreshProcess("TW_FONT_CONFIGURATION_CHECKS", with(aside));
        }
        return;
    }
    if (KeepOrTake(step)) return;
    std::string found;
    int index = 0;
    const bool atOnce = LooksUpWithin(kKept[0], found, index, std::chrono::milliseconds(std::string(step) == "kept" ? 20000 : 300));
    EXPECT_EQ(atOnce, std::string(step) == "kept");
    LoadFontConfiguration();
}

// The kept look-ups answer where they are taken before fontconfig has
// answered anything (the program takes them while another thread reads the
// configuration), and are set aside once it has: here the kept answer for
// one request was made another face file, which only the early start gives.
TEST(FontConfigurationTest, KeptLookUpsAreSetAsideOnceFontconfigHasAnswered) {
    const char* step = std::getenv("TW_KEPT_STEP");
    if (!step) {
        const std::string file = TestScratchFolder("kept-font-late") + "/font-look-ups";
        InFreshProcess("TW_FONT_CONFIGURATION_CHECKS", {"TW_KEPT_STEP=keep", "TW_KEPT_FILE=" + file});
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TKeptFontMatches kept;
        ASSERT_TRUE(ReadKeptFontMatches(text, kept));
        std::string bold, regular;
        for (const TKeptFontMatch& match : kept.Matches) {
            if (match.Name == kKept[0].Name && match.Bold) bold = match.File;
            if (match.Name == kKept[1].Name && !match.Bold) regular = match.File;
        }
        ASSERT_FALSE(bold.empty());
        ASSERT_FALSE(regular.empty());
        ASSERT_NE(bold, regular);
        for (TKeptFontMatch& match : kept.Matches)
            if (match.Name == kKept[0].Name && match.Bold) match.File = regular;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << WriteKeptFontMatches(kept);
        for (const char* when : {"early", "late"})
            InFreshProcess("TW_FONT_CONFIGURATION_CHECKS",
                           {std::string("TW_KEPT_STEP=") + when, "TW_KEPT_FILE=" + file, "TW_KEPT_ANSWERS=" + regular + "|" + bold});
        return;
    }
    if (std::string(step) == "keep") {
        KeepLookUps(std::getenv("TW_KEPT_FILE"));
        return;
    }
    const std::string answers = std::getenv("TW_KEPT_ANSWERS");
    const std::string kept = answers.substr(0, answers.find('|')), fontconfigs = answers.substr(answers.find('|') + 1);
    ExpectFontConfiguration(std::getenv("TW_KEPT_FILE"));
    const bool late = std::string(step) == "late";
    if (late) LoadFontConfiguration();
    TakeKeptFontMatches();
    if (!late) LoadFontConfiguration();
    std::string found;
    int index = 0;
    ASSERT_TRUE(MatchFontFile(kKept[0].Name, kKept[0].Bold, kKept[0].Italic, found, index, kKept[0].Charset));
    EXPECT_EQ(found, late ? fontconfigs : kept);
}
