// The program's own load of fontconfig's configuration against fontconfig's
// own start: the same fonts and the same matches, and the usual start
// wherever the configuration is not the usual kind. Each case runs in a
// process of its own, as the configuration is loaded once a process.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/font_match.h"
#include "platform/fonts.h"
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
