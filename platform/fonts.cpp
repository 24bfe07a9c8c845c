#include "platform/fonts.h"

#include "platform/font_list.h"
#include "platform/font_match.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <tuple>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/errors.h"
#include "platform/kept_font_matches.h"
#include "platform/kept_lines.h"
#include "platform/mathutil.h"
#include "platform/work_budget.h"
#include "platform/xdg.h"

namespace {

constexpr int kEm = 1024;
// Where Wine installs its Windows-compatible faces (Tahoma among them).
constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";

// FreeType and fontconfig are set up once for the process; every call that
// touches either goes through this lock, as neither library's objects may be
// used from two threads at once.
std::mutex& FontLock() {
    static std::mutex lock;
    return lock;
}

// FreeType's memory is the C++ heap's, so that what a face takes as it
// opens and loads its glyphs is held against the load doing it (the work
// budget's hook); a block past the load's budget fails as out of memory,
// which the load's refusal then says.
//
// FreeType says a block it did not get as an error of what it was doing (a
// face "cannot be opened", a glyph not loaded): the block's size is kept,
// so that the caller says it as memory instead.
thread_local long failedBlock = 0;
thread_local long blocksBeforeShortage = -1;

void* TakeFontBlock(long size) {
    void* block = nullptr;
    if (blocksBeforeShortage != 0) block = ::operator new(static_cast<size_t>(size), std::nothrow);
    if (blocksBeforeShortage > 0) --blocksBeforeShortage;
    if (!block) failedBlock = std::max<long>(size, 1);
    return block;
}

// Raises what a block FreeType did not get means: the load's refusal when
// its budget had no room for it, else the machine's memory ran out.
// Nothing when every block was had.
void RaiseFontMemoryShortage(const std::string& what) {
    const long failed = std::exchange(failedBlock, 0);
    if (failed == 0) return;
    if (TWorkBudget* budget = CurrentWorkBudget(); budget && !budget->Affords(failed)) budget->Refuse();
    if (what.empty()) throw std::bad_alloc();
    throw EConvertError("There is not enough memory to " + what);
}

void* FreeTypeAllocate(FT_Memory, long size) { return TakeFontBlock(size); }
void FreeTypeFree(FT_Memory, void* block) { ::operator delete(block); }
void* FreeTypeReallocate(FT_Memory, long held, long size, void* block) {
    void* moved = TakeFontBlock(size);
    if (!moved) return nullptr;
    if (block) std::memcpy(moved, block, static_cast<size_t>(std::min(held, size)));
    ::operator delete(block);
    return moved;
}

FT_Library Library() {
    static FT_MemoryRec_ memory{nullptr, &FreeTypeAllocate, &FreeTypeFree, &FreeTypeReallocate};
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_New_Library(&memory, &made) != 0) throw EConvertError("The font engine cannot be started");
        FT_Add_Default_Modules(made);
        FT_Set_Default_Properties(made);
        return made;
    }();
    return library;
}

// Whether the configuration was loaded or asked for through this layer
// (LoadFontConfiguration loads it once, ahead of the rest); guarded by
// FontLock.
bool& ConfigurationAskedFor() {
    static bool asked = false;
    return asked;
}

// Whether fontconfig's configuration has answered anything through this
// layer: kept look-ups are taken only before; guarded by FontLock.
bool& ConfigurationAnswered() {
    static bool answered = false;
    return answered;
}

FcConfig* FontConfig() {
    ConfigurationAskedFor() = true;
    ConfigurationAnswered() = true;
    static FcConfig* config = [] {
        // The process's current configuration, shared with a toolkit that
        // loaded it already (loading it again would read every file of it
        // once more).
        FcConfig* made = FcConfigReference(nullptr);
        if (!made) throw EConvertError("The font configuration cannot be loaded");
        std::error_code error;
        if (std::filesystem::is_directory(kWineFontFolder, error))
            FcConfigAppFontAddDir(made, reinterpret_cast<const FcChar8*>(kWineFontFolder));
        // Fontconfig keeps caches of its own beside the configuration: both
        // go at exit, so that nothing of it outlives the process's last use.
        std::atexit([] {
            std::lock_guard<std::mutex> guard(FontLock());
            FcConfigDestroy(config);
            FcFini();
        });
        return made;
    }();
    return config;
}

const char* CharsetLanguage(uint8_t charset) {
    switch (charset) {
        case kShiftJisCharset: return "ja";
        case kHangulCharset: return "ko";
        case kGB2312Charset: return "zh-cn";
        case kChineseBig5Charset: return "zh-tw";
        default: return nullptr;
    }
}

int32_t Scaled(FT_Long fontUnits, FT_UShort unitsPerEm) {
    return static_cast<int32_t>(RoundHalfEven(double(fontUnits) * kEm / unitsPerEm));
}

// 26.6 outline coordinates at an em of 1024 pixels, as 16.16 em units.
TFixedPoint Fixed(const FT_Vector& v) {
    return TFixedPoint{static_cast<int32_t>(v.x * 1024), static_cast<int32_t>(v.y * 1024)};
}

}  // namespace

struct TPlatformFont::TFace {
    FT_Face Face = nullptr;
    bool SynthBold = false;
    bool SynthItalic = false;
    // The face's own size, at the em the outlines are read at, and a size
    // for each em glyphs are drawn at: a TrueType face runs its program for
    // a size whenever the size changes, which setting the em for each glyph
    // drawn between outline reads would do for every glyph. FT_Done_Face
    // frees them all.
    FT_Size OutlineSize = nullptr;
    std::map<int32_t, FT_Size> PixelSizes;
    static constexpr size_t kPixelSizesKept = 16;

    ~TFace() {
        if (Face) FT_Done_Face(Face);
    }
    // Makes the em's size the face's (FontLock held); false when the face
    // cannot take the em.
    bool UsePixelSize(int32_t emPixels) {
        if (const auto found = PixelSizes.find(emPixels); found != PixelSizes.end())
            return FT_Activate_Size(found->second) == 0;
        // Ems come and go with the texts' sizes: a few are kept.
        if (PixelSizes.size() >= kPixelSizesKept) {
            FT_Activate_Size(OutlineSize);
            for (const auto& kept : PixelSizes) FT_Done_Size(kept.second);
            PixelSizes.clear();
        }
        FT_Size size = nullptr;
        if (FT_New_Size(Face, &size) != 0) return false;
        if (FT_Activate_Size(size) != 0 || FT_Set_Pixel_Sizes(Face, 0, static_cast<FT_UInt>(emPixels)) != 0) {
            FT_Activate_Size(OutlineSize);
            FT_Done_Size(size);
            return false;
        }
        PixelSizes.emplace(emPixels, size);
        return true;
    }
};

// Faces matched to requests so far (file and index); new faces void it.
constexpr size_t kMatchesKept = 4096;
using TMatchKey = std::tuple<std::string, bool, bool, uint8_t>;
static std::map<TMatchKey, std::pair<std::string, int>>& MatchedFaces() {
    static std::map<TMatchKey, std::pair<std::string, int>> matched;
    return matched;
}
// Whether fontconfig made a look-up since the kept ones were taken (the
// kept file is then written anew); guarded by FontLock.
static bool& MatchedAnew() {
    static bool anew = false;
    return anew;
}

// A start that loads the configuration on another thread (see
// ExpectFontConfiguration): look-ups wait for the kept ones to be taken,
// and any other for the configuration.
struct TFontStartup {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Expected = false, KeptTaken = false, Loaded = false;
    std::string KeptFile;
};
static TFontStartup& Startup() {
    static auto* startup = new TFontStartup;  // lives to the end of the process
    return *startup;
}
// Waits for the kept look-ups (configuration false) or the configuration;
// at once when no other thread loads it. Never with FontLock held.
static void AwaitStartup(bool configuration) {
    TFontStartup& startup = Startup();
    std::unique_lock<std::mutex> guard(startup.Lock);
    startup.Changed.wait(guard, [&] { return !startup.Expected || (configuration ? startup.Loaded : startup.KeptTaken); });
}
static void StartupReached(bool loaded) {
    TFontStartup& startup = Startup();
    {
        std::lock_guard<std::mutex> guard(startup.Lock);
        startup.KeptTaken = true;
        startup.Loaded = startup.Loaded || loaded;
    }
    startup.Changed.notify_all();
}
// What besides its files steers fontconfig's look-ups: the languages it
// prefers, where it looks for its files and the user's, its version.
static std::string FontContext() {
    std::string context = std::to_string(FcGetVersion());
    for (const char* name : {"FC_LANG", "LC_ALL", "LC_CTYPE", "LANG", "FONTCONFIG_FILE", "FONTCONFIG_PATH",
                             "FONTCONFIG_SYSROOT", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(name);
        context += std::string(" ") + name + "=" + (value ? value : "");
    }
    return context;
}

// The same for the faces found by a character they have.
using TGlyphKey = std::tuple<char32_t, std::string, bool, bool>;
static std::map<TGlyphKey, std::string>& GlyphFamilies() {
    static std::map<TGlyphKey, std::string> found;
    return found;
}

// Fontconfig's own start reads the configuration (fonts.conf and what it
// includes), builds the font set from the folders' caches and then parses
// every template configuration it installs (conf.avail), which it only
// keeps to list them: a third of the start on a desktop with the usual
// packages, for nothing a look-up uses. The same load here leaves the
// templates out and hands the rest to fontconfig's own defaults wherever
// they differ: a missing configuration file and one that names no cache
// folder (fontconfig falls back on built-in settings for those).
bool LoadFontConfiguration() {
    // However the load ends, the look-ups waiting for it go on (and meet
    // what it met).
    struct TReached {
        ~TReached() { StartupReached(true); }
    } reached;
    bool expected = false;
    {
        std::lock_guard<std::mutex> guard(Startup().Lock);
        expected = Startup().Expected;
    }
    std::unique_lock<std::mutex> guard(FontLock());
    if (ConfigurationAskedFor()) return false;
    ConfigurationAskedFor() = true;
    // Where the load was expected, every look-up that needs it has waited
    // for it since: the files are read without the lock, so that the faces
    // kept from the last start open and draw meanwhile.
    if (expected) guard.unlock();
    bool usable = false;
    FcConfig* config = FcConfigCreate();
    if (config) {
        usable = FcConfigParseAndLoad(config, nullptr, FcFalse) == FcTrue;
        if (usable) {
            FcStrList* caches = FcConfigGetCacheDirs(config);
            usable = caches && FcStrListNext(caches);
            if (caches) FcStrListDone(caches);
        }
        usable = usable && FcConfigBuildFonts(config) == FcTrue;
    }
    if (!guard.owns_lock()) guard.lock();
    if (config) {
        usable = usable && FcConfigSetCurrent(config) == FcTrue;
        // The current configuration holds a reference of its own.
        FcConfigDestroy(config);
    }
    // The look-up's own folders join the fonts now, before the toolkit
    // reads them: a set of fonts that grows while another thread reads it
    // (the toolkit's, making its fonts ready on another core) is read in
    // pieces.
    FontConfig();
    return usable;
}

void ExpectFontConfiguration(const std::string& keptMatchesFile) {
    TFontStartup& startup = Startup();
    std::lock_guard<std::mutex> guard(startup.Lock);
    if (startup.Loaded) return;
    startup.Expected = true;
    startup.KeptFile = keptMatchesFile;
}

// The kept look-ups of the file named, where nothing they came from changed.
static void TakeKeptFontMatchesFrom() {
    std::string file;
    {
        std::lock_guard<std::mutex> guard(Startup().Lock);
        file = Startup().KeptFile;
    }
    if (file.empty()) return;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return;
    // A file much larger than any configuration's look-ups is not ours.
    constexpr std::streamoff kMost = 4 << 20;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size < 0 || size > kMost) return;
    stream.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    if (!stream.read(text.data(), static_cast<std::streamsize>(size))) return;
    TKeptFontMatches kept;
    if (!ReadKeptFontMatches(text, kept) || kept.Context != FontContext()) return;
    // Everything the look-ups came from is as it was, or none is taken.
    for (const TKeptFontStamp& stamp : kept.Stamps)
        if (!(StampOf(stamp.Path) == stamp)) return;
    std::lock_guard<std::mutex> guard(FontLock());
    // Too late once fontconfig answers (a configuration another thread is
    // reading meanwhile answers nothing yet, and the kept look-ups are its
    // answers).
    if (ConfigurationAnswered()) return;
    for (const TKeptFontMatch& match : kept.Matches)
        MatchedFaces()[TMatchKey{match.Name, match.Bold, match.Italic, match.Charset}] = {match.File, match.Index};
}

void TakeKeptFontMatches() noexcept {
    // Whatever happens here, the look-ups waiting for it go on: a file that
    // cannot be read keeps nothing, and the configuration's load follows.
    struct TReached {
        ~TReached() { StartupReached(false); }
    } reached;
    try {
        TakeKeptFontMatchesFrom();
    } catch (const std::exception&) {
    }
}

bool KeepFontMatches() {
    std::string file;
    {
        std::lock_guard<std::mutex> guard(Startup().Lock);
        file = Startup().KeptFile;
    }
    if (file.empty()) return false;
    AwaitStartup(true);
    TKeptFontMatches kept;
    kept.Context = FontContext();
    std::set<std::string> paths;
    {
        std::lock_guard<std::mutex> guard(FontLock());
        if (!MatchedAnew()) return false;
        MatchedAnew() = false;
        for (const auto& [key, found] : MatchedFaces()) {
            const auto& [name, bold, italic, charset] = key;
            kept.Matches.push_back({name, bold, italic, charset, found.first, found.second});
            paths.insert(found.first);
        }
        FcConfig* config = FontConfig();
        for (FcStrList* list : {FcConfigGetConfigFiles(config), FcConfigGetConfigDirs(config), FcConfigGetFontDirs(config)}) {
            if (!list) continue;
            while (FcChar8* path = FcStrListNext(list)) paths.insert(reinterpret_cast<const char*>(path));
            FcStrListDone(list);
        }
    }
    // What a user adds later where fontconfig looks for it: its files and
    // folders stamped as missing now.
    const std::string config = XdgConfigHome(), data = XdgDataHome(), user = UserHomeFolder();
    for (const std::string& path : {config + "/fontconfig", config + "/fontconfig/fonts.conf", config + "/fontconfig/conf.d",
                                    data + "/fonts", user + "/.fonts", user + "/.fonts.conf", user + "/.fonts.conf.d"})
        paths.insert(path);
    for (const std::string& path : paths)
        if (!path.empty() && path.front() == '/') kept.Stamps.push_back(StampOf(path));
    const std::string text = WriteKeptFontMatches(kept);
    return !text.empty() && WriteKeptFile(file, text);
}

bool AddFontFolder(const std::string& folder) {
    AwaitStartup(true);
    std::lock_guard<std::mutex> guard(FontLock());
    MatchedFaces().clear();
    GlyphFamilies().clear();
    return FcConfigAppFontAddDir(FontConfig(), reinterpret_cast<const FcChar8*>(folder.c_str())) == FcTrue;
}

std::vector<std::string> InstalledFontFamilies() {
    AwaitStartup(true);
    std::lock_guard<std::mutex> guard(FontLock());
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(FontConfig(), pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::vector<std::string> families;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            // A face may carry its family in several languages: the first
            // is its own name.
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
                families.emplace_back(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(set);
    }
    auto lower = [](const std::string& text) {
        std::string result = text;
        for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return result;
    };
    std::sort(families.begin(), families.end(), [&](const std::string& a, const std::string& b) {
        const std::string la = lower(a), lb = lower(b);
        return la != lb ? la < lb : a < b;
    });
    families.erase(std::unique(families.begin(), families.end(),
                               [&](const std::string& a, const std::string& b) { return lower(a) == lower(b); }),
                   families.end());
    return families;
}

TFontMemoryShortage::TFontMemoryShortage(long blocks) : previous_(std::exchange(blocksBeforeShortage, blocks)) {}
TFontMemoryShortage::~TFontMemoryShortage() { blocksBeforeShortage = previous_; }

std::unique_ptr<TPlatformFont> TPlatformFont::OpenFile(const std::string& fileName, int index) {
    // What the face's tables make as it opens is what the file's bytes back.
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(fileName, unknown);
    const TWorkBudgetScope budget(fileName, unknown ? -1 : static_cast<int64_t>(bytes));
    std::unique_ptr<TPlatformFont> font(new TPlatformFont());
    font->face_ = std::make_unique<TFace>();
    // Taken after the font is made: a face refused below is freed, under
    // the same lock, only once the guard has let go of it.
    std::lock_guard<std::mutex> guard(FontLock());
    failedBlock = 0;
    if (const FT_Error error = FT_New_Face(Library(), fileName.c_str(), index, &font->face_->Face); error != 0) {
        RaiseFontMemoryShortage("open the font file \"" + fileName + "\"");
        if (error == FT_Err_Out_Of_Memory) CurrentWorkBudget()->Refuse();
        throw EConvertError("The font file \"" + fileName + "\" cannot be opened");
    }
    FT_Face face = font->face_->Face;
    if (!FT_IS_SCALABLE(face)) throw EConvertError("The font file \"" + fileName + "\" has no outlines");
    FT_Set_Pixel_Sizes(face, 0, kEm);
    font->face_->OutlineSize = face->size;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    font->family_ = face->family_name ? face->family_name : "";
    font->file_ = fileName;
    return font;
}

bool MatchFontFile(const std::string& faceName, bool bold, bool italic, std::string& file, int& index,
                   uint8_t charset) {
    file.clear();
    index = 0;
    // Each request is matched once: a window's controls ask for the same few
    // faces again and again.
    auto& matched = MatchedFaces();
    const TMatchKey key{faceName, bold, italic, charset};
    AwaitStartup(false);
    {
        std::lock_guard<std::mutex> guard(FontLock());
        if (auto at = matched.find(key); at != matched.end()) std::tie(file, index) = at->second;
    }
    if (file.empty()) {
        AwaitStartup(true);
        std::lock_guard<std::mutex> guard(FontLock());
        MatchedAnew() = true;
        FcConfig* config = FontConfig();
        FcPattern* pattern = FcPatternCreate();
        if (!faceName.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        if (const char* language = CharsetLanguage(charset))
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        if (match) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
                file = reinterpret_cast<const char*>(path);
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternDestroy(match);
        }
        // Requests may name any face (a file's text does): the ones kept are
        // bounded, and matched again once forgotten.
        if (matched.size() >= kMatchesKept) matched.clear();
        if (!file.empty()) matched[key] = {file, index};
    }
    return !file.empty();
}

std::string FamilyWithGlyph(char32_t code, const std::string& faceName, bool bold, bool italic) {
    // Asked for each character a face lacks, each time its text is drawn.
    auto& found = GlyphFamilies();
    const TGlyphKey key{code, faceName, bold, italic};
    AwaitStartup(true);
    std::lock_guard<std::mutex> guard(FontLock());
    if (auto at = found.find(key); at != found.end()) return at->second;
    FcConfig* config = FontConfig();
    FcPattern* pattern = FcPatternCreate();
    if (!faceName.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // The character set comes before the family in fontconfig's match.
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcCharSetDestroy(wanted);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    std::string family;
    if (match) {
        FcCharSet* has = nullptr;
        FcChar8* name = nullptr;
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has && FcCharSetHasChar(has, code) &&
            FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
            family = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    if (found.size() >= kMatchesKept) found.clear();
    found[key] = family;
    return family;
}

std::unique_ptr<TPlatformFont> TPlatformFont::Open(const std::string& faceName, bool bold, bool italic,
                                                   uint8_t charset) {
    std::string file;
    int index = 0;
    if (!MatchFontFile(faceName, bold, italic, file, index, charset))
        throw EConvertError("No installed font can stand in for \"" + faceName + "\"");
    std::unique_ptr<TPlatformFont> font = OpenFile(file, index);
    // The system draws a style the face lacks by slanting or thickening the
    // regular outlines.
    font->face_->SynthBold = bold && !font->IsBold();
    font->face_->SynthItalic = italic && !font->IsItalic();
    return font;
}

std::unique_ptr<TPlatformFont> TPlatformFont::Open(const TLogFont& logFont) {
    return Open(logFont.lfFaceName, logFont.lfWeight >= 700, logFont.lfItalic != 0, logFont.lfCharSet);
}

TPlatformFont::~TPlatformFont() {
    std::lock_guard<std::mutex> guard(FontLock());
    face_.reset();
}

bool TPlatformFont::IsBold() const { return (face_->Face->style_flags & FT_STYLE_FLAG_BOLD) != 0; }

bool TPlatformFont::IsItalic() const { return (face_->Face->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

bool TPlatformFont::HasGlyph(char32_t code) const {
    std::lock_guard<std::mutex> guard(FontLock());
    return FT_Get_Char_Index(face_->Face, code) != 0;
}

TFontMetrics TPlatformFont::GetMetrics() const { return GetPixelMetrics(kEm); }

// Loads the character's glyph into the face's slot, unhinted, with the
// synthetic styles applied. Called under the lock.
bool TPlatformFont::LoadGlyph(char32_t code) const {
    FT_Face face = face_->Face;
    FT_UInt index = FT_Get_Char_Index(face, code);
    failedBlock = 0;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
        // A glyph without memory to load it is not a damaged one.
        RaiseFontMemoryShortage("");
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (face_->SynthItalic) {
        // The slant of the system's synthetic italic: about one in five.
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (face_->SynthBold) {
        const FT_Pos strength = kEm * 64 / 48;
        FT_Outline_Embolden(&slot->outline, strength);
        slot->linearHoriAdvance += strength << 10;
    }
    return true;
}

bool TPlatformFont::GetGlyphOutline(char32_t code, TGlyphOutline& outline) const {
    outline.Polygons.clear();
    std::lock_guard<std::mutex> guard(FontLock());
    if (!LoadGlyph(code)) return false;
    const FT_Outline& source = face_->Face->glyph->outline;
    int first = 0;
    for (int c = 0; c < source.n_contours; ++c) {
        const int last = source.contours[c];
        const int count = last - first + 1;
        if (count < 2) {
            first = last + 1;
            continue;
        }
        auto point = [&](int i) { return source.points[first + ((i % count) + count) % count]; };
        auto tag = [&](int i) { return FT_CURVE_TAG(source.tags[first + ((i % count) + count) % count]); };
        // Start on a point that lies on the curve; a contour of conic
        // controls only starts at the implied point between its last and first.
        int startAt = -1;
        for (int i = 0; i < count && startAt < 0; ++i)
            if (tag(i) == FT_CURVE_TAG_ON) startAt = i;
        TOutlinePolygon polygon;
        FT_Vector start;
        int begin;
        if (startAt >= 0) {
            start = point(startAt);
            begin = startAt + 1;
        } else {
            FT_Vector a = point(count - 1), b = point(0);
            start = FT_Vector{(a.x + b.x) / 2, (a.y + b.y) / 2};
            begin = 0;
        }
        polygon.Start = Fixed(start);
        // Walk once round, from the point after the start back to the start.
        const int end = begin + count - (startAt >= 0 ? 1 : 0);
        std::vector<TFixedPoint> controls;
        bool cubic = false;
        for (int i = begin; i <= end; ++i) {
            const bool closing = i == end;
            const FT_Vector p = closing ? start : point(i);
            const int kind = closing ? FT_CURVE_TAG_ON : tag(i);
            if (kind != FT_CURVE_TAG_ON) {
                cubic = kind == FT_CURVE_TAG_CUBIC;
                controls.push_back(Fixed(p));
                continue;
            }
            // An on-curve point ends a line, a spline or a cubic.
            if (controls.empty()) {
                if (polygon.Records.empty() || polygon.Records.back().Curve != TOutlineCurve::Line)
                    polygon.Records.push_back(TOutlineRecord{TOutlineCurve::Line, {}});
                polygon.Records.back().Points.push_back(Fixed(p));
            } else if (cubic) {
                // Two controls, then this end point; a face that puts more
                // controls in a row gets its pairs joined at the next control.
                TOutlineRecord record{TOutlineCurve::Cubic, {}};
                if (controls.size() == 1) controls.push_back(controls.front());
                for (size_t k = 0; k + 1 < controls.size(); k += 2) {
                    record.Points.push_back(controls[k]);
                    record.Points.push_back(controls[k + 1]);
                    record.Points.push_back(k + 2 < controls.size() ? controls[k + 2] : Fixed(p));
                }
                polygon.Records.push_back(std::move(record));
            } else {
                TOutlineRecord record{TOutlineCurve::QSpline, controls};
                record.Points.push_back(Fixed(p));
                polygon.Records.push_back(std::move(record));
            }
            controls.clear();
        }
        polygon.Records.erase(std::remove_if(polygon.Records.begin(), polygon.Records.end(),
                                             [](const TOutlineRecord& r) { return r.Points.empty(); }),
                              polygon.Records.end());
        if (!polygon.Records.empty()) outline.Polygons.push_back(std::move(polygon));
        first = last + 1;
    }
    return !outline.Polygons.empty();
}

TABCWidths TPlatformFont::GetCharABCWidths(char32_t code) const {
    std::lock_guard<std::mutex> guard(FontLock());
    TABCWidths widths;
    if (!LoadGlyph(code)) return widths;
    FT_GlyphSlot slot = face_->Face->glyph;
    const int32_t advance = static_cast<int32_t>(RoundHalfEven(slot->linearHoriAdvance / 65536.0));
    FT_BBox box{};
    if (slot->outline.n_points > 0) FT_Outline_Get_CBox(&slot->outline, &box);
    if (slot->outline.n_points == 0 || box.xMax <= box.xMin) {
        widths.A = 0;
        widths.B = 0;
        widths.C = advance;
        return widths;
    }
    widths.A = static_cast<int32_t>(std::floor(box.xMin / 64.0));
    widths.B = static_cast<uint32_t>(static_cast<int32_t>(std::ceil(box.xMax / 64.0)) - widths.A);
    widths.C = advance - widths.A - static_cast<int32_t>(widths.B);
    return widths;
}

int32_t TPlatformFont::GetAdvance(char32_t code) const {
    TABCWidths widths = GetCharABCWidths(code);
    return widths.A + static_cast<int32_t>(widths.B) + widths.C;
}

int32_t TPlatformFont::GetKerning(char32_t first, char32_t second) const {
    std::lock_guard<std::mutex> guard(FontLock());
    FT_Face face = face_->Face;
    if (!FT_HAS_KERNING(face)) return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(face, FT_Get_Char_Index(face, first), FT_Get_Char_Index(face, second), FT_KERNING_UNSCALED,
                       &delta) != 0)
        return 0;
    return Scaled(delta.x, face->units_per_EM);
}

std::vector<TKerningPair> TPlatformFont::GetKerningPairs(const std::u32string& characters) const {
    std::vector<TKerningPair> pairs;
    {
        std::lock_guard<std::mutex> guard(FontLock());
        if (!FT_HAS_KERNING(face_->Face)) return pairs;
    }
    for (char32_t first : characters)
        for (char32_t second : characters)
            if (int32_t adjustment = GetKerning(first, second)) pairs.push_back({first, second, adjustment});
    return pairs;
}

void TPlatformFont::GetTextExtent(const std::u32string& text, int32_t& width, int32_t& height) const {
    width = 0;
    for (char32_t c : text) width += GetAdvance(c);
    TFontMetrics metrics = GetMetrics();
    height = metrics.Ascent + metrics.Descent;
}

namespace {

// The face's cell above and below the baseline in font units: the OS/2
// table's Windows values, as the system measures text, else the hhea ones.
void CellUnits(FT_Face face, FT_Long& ascent, FT_Long& descent) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent != 0 || os2->usWinDescent != 0)) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    } else {
        ascent = face->ascender;
        descent = -face->descender;
    }
}

// Cell metrics round up, as the system's do: the cell holds the whole glyph.
int32_t CellPixels(FT_Long fontUnits, int32_t emPixels, FT_UShort unitsPerEm) {
    return static_cast<int32_t>(std::ceil(double(fontUnits) * emPixels / unitsPerEm - 1e-9));
}

}  // namespace

TFontMetrics TPlatformFont::GetPixelMetrics(int32_t emPixels) const {
    std::lock_guard<std::mutex> guard(FontLock());
    FT_Face face = face_->Face;
    FT_Long ascent = 0, descent = 0;
    CellUnits(face, ascent, descent);
    TFontMetrics metrics;
    metrics.Ascent = CellPixels(ascent, emPixels, face->units_per_EM);
    metrics.Descent = CellPixels(descent, emPixels, face->units_per_EM);
    metrics.InternalLeading = metrics.Ascent + metrics.Descent - emPixels;
    return metrics;
}

int32_t TPlatformFont::EmForCellHeight(int32_t cellPixels) const {
    std::lock_guard<std::mutex> guard(FontLock());
    FT_Face face = face_->Face;
    FT_Long ascent = 0, descent = 0;
    CellUnits(face, ascent, descent);
    if (ascent + descent <= 0) return cellPixels;
    return std::max<int32_t>(1, static_cast<int32_t>(RoundHalfEven(double(cellPixels) * face->units_per_EM /
                                                                    double(ascent + descent))));
}

namespace {

// Coverage spans of the rasteriser into a window of pixels (rows counted
// down from the window's top, spans' rows up from the baseline).
struct TWindowTarget {
    TGlyphBitmap* glyph;
};

void WindowSpans(int y, int count, const FT_Span* spans, void* user) {
    TGlyphBitmap& glyph = *static_cast<TWindowTarget*>(user)->glyph;
    const int64_t row = int64_t{glyph.Top} - 1 - y;
    if (row < 0 || row >= glyph.Rows) return;
    uint8_t* out = glyph.Coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(glyph.Width);
    for (int i = 0; i < count; ++i) {
        const int64_t from = std::max<int64_t>(spans[i].x, glyph.Left);
        const int64_t to = std::min<int64_t>(int64_t{spans[i].x} + spans[i].len, int64_t{glyph.Left} + glyph.Width);
        for (int64_t x = from; x < to; ++x) out[x - glyph.Left] = spans[i].coverage;
    }
}

}  // namespace

bool TPlatformFont::RenderGlyphWindow(char32_t code, int32_t emPixels, const TGlyphWindow& window,
                                      TGlyphBitmap& glyph) const {
    return RenderGlyphIn(code, emPixels, glyph, true, &window);
}

std::string TPlatformFont::RendererIdentity() {
    FT_Int major = 0, minor = 0, patch = 0;
    {
        std::lock_guard<std::mutex> guard(FontLock());
        FT_Library_Version(Library(), &major, &minor, &patch);
    }
    std::string identity = "FreeType " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // The library's file: a rebuilt library of the same version counts as
    // another.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FT_Load_Glyph), &info) != 0 && info.dli_fname) {
        const TKeptFontStamp stamp = StampOf(info.dli_fname);
        identity += " " + stamp.Path + " " + std::to_string(stamp.Time) + " " + std::to_string(stamp.Size);
    }
    return identity;
}

bool TPlatformFont::RenderGlyph(char32_t code, int32_t emPixels, TGlyphBitmap& glyph, bool withCoverage) const {
    return RenderGlyphIn(code, emPixels, glyph, withCoverage, nullptr);
}

bool TPlatformFont::RenderGlyphIn(char32_t code, int32_t emPixels, TGlyphBitmap& glyph, bool withCoverage,
                                  const TGlyphWindow* window) const {
    std::lock_guard<std::mutex> guard(FontLock());
    glyph = TGlyphBitmap{};
    FT_Face face = face_->Face;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // The face goes back to its outline size for everyone else.
    struct TRestoreSize {
        FT_Size outline;
        ~TRestoreSize() { FT_Activate_Size(outline); }
    } restore{face_->OutlineSize};
    if (emPixels < 1 || !face_->UsePixelSize(emPixels)) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    FT_Pos extra = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (face_->SynthItalic) {
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        if (face_->SynthBold) {
            extra = std::max<FT_Pos>(64, emPixels * 64 / 48);
            FT_Outline_Embolden(&slot->outline, extra);
        }
    }
    glyph.Advance = static_cast<int32_t>((slot->advance.x + extra + 32) >> 6);
    if (!withCoverage && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The rendered pixels lie in the outline's box rounded outwards.
        FT_BBox box{};
        FT_Outline_Get_CBox(&slot->outline, &box);
        glyph.Left = static_cast<int32_t>(box.xMin >> 6);
        glyph.Top = static_cast<int32_t>((box.yMax + 63) >> 6);
        glyph.Width = static_cast<int32_t>(((box.xMax + 63) >> 6) - glyph.Left);
        glyph.Rows = static_cast<int32_t>(glyph.Top - (box.yMin >> 6));
        return index != 0;
    }
    // A window of an outline is rasterised alone, clipped, as the whole
    // glyph's rendering would cover those pixels (outlines of overlapping
    // contours take the renderer's own way, over the whole glyph).
    const bool windowed = window && window->Width > 0 && window->Rows > 0;
    if (windowed && slot->format == FT_GLYPH_FORMAT_OUTLINE && !(slot->outline.flags & FT_OUTLINE_OVERLAP)) {
        glyph.Left = window->Left;
        glyph.Top = window->Top;
        glyph.Width = window->Width;
        glyph.Rows = window->Rows;
        glyph.Coverage.assign(static_cast<size_t>(glyph.Width) * static_cast<size_t>(glyph.Rows), 0);
        TWindowTarget target{&glyph};
        FT_Raster_Params raster{};
        raster.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        raster.gray_spans = WindowSpans;
        raster.user = &target;
        raster.clip_box = {window->Left, window->Top - window->Rows, window->Left + window->Width, window->Top};
        FT_Outline_Render(Library(), &slot->outline, &raster);
        return index != 0;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return index != 0;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.Left = slot->bitmap_left;
    glyph.Top = slot->bitmap_top;
    glyph.Width = static_cast<int32_t>(bitmap.width);
    glyph.Rows = static_cast<int32_t>(bitmap.rows);
    glyph.Coverage.resize(static_cast<size_t>(glyph.Width) * static_cast<size_t>(glyph.Rows));
    for (int32_t y = 0; y < glyph.Rows; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int32_t x = 0; x < glyph.Width; ++x) {
            uint8_t value = 0;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) value = row[x];
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) value = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            glyph.Coverage[static_cast<size_t>(y) * static_cast<size_t>(glyph.Width) + static_cast<size_t>(x)] = value;
        }
    }
    return index != 0;
}
