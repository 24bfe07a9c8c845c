#include "app/program/languages.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "app/app_utils.h"
#include "app/project_file.h"
#include "app/written_files.h"
#include "app/wording.h"
#include "controls/ucinifiles.h"
#include "controls/ucwidestrings.h"
#include "controls/ucsysutils.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/ucmenus.h"
#include "platform/ini_line.h"
#include "platform/stream.h"
#include "platform/system_errors.h"
#include "platform/work_budget.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/toolkit_texts.h"

namespace {

// The largest language file read (the shipped ones hold tens of KB): a
// larger one holds no language. The language menu reads a file's head
// alone for the language's name.
constexpr int64_t kMaxLanguageFileSize = int64_t(1) << 20;
constexpr int64_t kLanguageHeadSize = 16 << 10;

TInterfaceLanguage& Current() {
    static TInterfaceLanguage language;
    return language;
}

TSharedStrings& Shared() {
    static TSharedStrings strings;
    return strings;
}

struct THookEntry {
    uint64_t id;
    TLanguageWindow window;
    std::function<void()> recaption;
};

std::vector<THookEntry>& Hooks() {
    static std::vector<THookEntry> hooks;
    return hooks;
}

std::set<WideString>*& Recorder() {
    static std::set<WideString>* keys = nullptr;
    return keys;
}

uint64_t& NextHookId() {
    static uint64_t next = 1;
    return next;
}

std::string Utf8(const WideString& text) { return UcSystem::WideToUtf8(text); }

// A text in the language with its "%s" and "%d" given the values in turn
// (a value is not looked into again).
std::string LangFormat(const TInterfaceLanguage& language, const WideString& english,
                       std::initializer_list<std::string> values) {
    std::string text = Utf8(language.Text(english));
    size_t from = 0;
    for (const std::string& value : values) {
        size_t at = text.find('%', from);
        while (at != std::string::npos && (at + 1 >= text.size() || (text[at + 1] != 's' && text[at + 1] != 'd')))
            at = text.find('%', at + 1);
        if (at == std::string::npos) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

// The shared strings in the language: the main window's and the update
// dialog's, set before any window takes them.
void TranslateSharedStrings(const TInterfaceLanguage& language) {
    TSharedStrings& s = Shared();
    const TSharedStrings english;
    auto tr = [&](WideString& field, const WideString& text) { field = language.Text(text); };
    tr(s.CannotDeleteDefaultStyle, english.CannotDeleteDefaultStyle);
    tr(s.SoundNotSupported, english.SoundNotSupported);
    tr(s.ConfirmDeleteStyle, english.ConfirmDeleteStyle);
    tr(s.Parameters, english.Parameters);
    tr(s.Linear, english.Linear);
    tr(s.Radial, english.Radial);
    tr(s.Stretch, english.Stretch);
    tr(s.Tile, english.Tile);
    tr(s.Custom, english.Custom);
    tr(s.Top, english.Top);
    tr(s.Middle, english.Middle);
    tr(s.Bottom, english.Bottom);
    tr(s.Left, english.Left);
    tr(s.Center, english.Center);
    tr(s.Right, english.Right);
    tr(s.Version, english.Version);
    tr(s.LastCheck, english.LastCheck);
    tr(s.DaysAgo, english.DaysAgo);
}

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates).
bool IsUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t more;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, code = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= bytes.size()) return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (more == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

// The lines of a language file's first `limit` bytes (the whole file when
// it is no longer; cut tells) into lines. A file with a byte-order mark is read as it
// says; one without is UTF-8 when its bytes are (as editors here save it),
// else text in the system code page. A line that the limit cuts is left out.
void LanguageLines(const std::string& path, int64_t limit, bool& cut, TUcStringList& lines,
                   bool* endsInsideLine = nullptr) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ELanguageError("The language file \"" + path + "\" cannot be read: it cannot be opened.");
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        bytes.resize(static_cast<size_t>(std::clamp<std::streamoff>(size, 0, limit)) + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (in.bad()) throw ELanguageError("The language file \"" + path + "\" cannot be read: a read error.");
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    cut = bytes.size() > static_cast<size_t>(limit);
    if (endsInsideLine != nullptr) *endsInsideLine = !cut && EndsInsideLine(bytes);
    if (cut) bytes.resize(bytes.find_last_of("\r\n") == std::string::npos ? 0 : bytes.find_last_of("\r\n") + 1);
    const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 ||
                        bytes.rfind("\xFE\xFF", 0) == 0;
    if (!marked && IsUtf8(bytes)) {
        lines.SetTextStr(UcSystem::Utf8ToWide(bytes));
    } else {
        TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        lines.LoadFromStream(stream);
    }
}

void RecaptionWindows() {
    // A window may come or go while the others re-caption (a hook may close
    // a dialog): work on a copy of the ids, and skip those gone meanwhile.
    std::vector<THookEntry> order = Hooks();
    std::stable_sort(order.begin(), order.end(),
                     [](const THookEntry& a, const THookEntry& b) { return a.window < b.window; });
    for (const THookEntry& entry : order) {
        auto& hooks = Hooks();
        auto it = std::find_if(hooks.begin(), hooks.end(), [&](const THookEntry& h) { return h.id == entry.id; });
        if (it != hooks.end()) {
            auto recaption = it->recaption;
            recaption();
        }
    }
}

}  // namespace

TInterfaceLanguage::TInterfaceLanguage(const WideString& fileName) : fileName_(fileName) {
    if (fileName.empty()) return;
    const std::string path = Utf8(fileName);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        fileName_.clear();  // a missing file: English
        return;
    }
    if (!S_ISREG(info.st_mode))
        throw ELanguageError("The language file \"" + path + "\" cannot be read: it is not a regular file.");
    if (info.st_size > kMaxLanguageFileSize)
        throw ELanguageError("The language file \"" + path + "\" holds no language: it is larger than " +
                             std::to_string(kMaxLanguageFileSize >> 20) + " MB.");
    try {
        const TWorkBudgetScope budget(path, static_cast<int64_t>(info.st_size));
        bool cut = false;
        TUcStringList lines;
        LanguageLines(path, kMaxLanguageFileSize, cut, lines, &endsInsideLine_);
        // A language file has its section of texts (English's is empty); a
        // file that ends inside a line of it, with no '=', was cut short.
        int section = -1;
        for (int i = 0; i < lines.Count(); ++i) {
            // Only a section's line starts with its bracket.
            const WideString line = WideTrim(lines.Get(i));
            if (!line.empty() && line.front() == u'[' && UcWideUpperCase(line) == u"[INTERFACE]") section = i;
        }
        if (section < 0)
            throw ELanguageError("The language file \"" + path +
                                 "\" holds no language: it has no section [INTERFACE] of texts.");
        int last = lines.Count() - 1;
        while (last > section && WideTrim(lines.Get(last)).empty()) --last;
        const WideString tail = lines.Get(last);
        if (last > section && SplitIniLine(std::u16string_view(tail)).Kind == TIniLineKind::Other)
            throw ELanguageError(LangFormat(
                CurrentLanguage(), u"The language file \"%s\" holds no language: it ends inside a line, cut short.",
                {path}));
        TUcMemIniFile ini(u"");
        ini.SetStrings(lines);
        TUcStringList values;
        ini.ReadSectionValues(u"INTERFACE", values);
        for (int i = 0; i < values.Count(); ++i) {
            const WideString line = values.Get(i);
            const size_t at = line.find(u'=');
            if (at == WideString::npos || at == 0) continue;
            const WideString key = UcWideUpperCase(line.substr(0, at));
            // The first line of a key wins, as the ini file's own lookup.
            texts_.emplace(key, line.substr(at + 1));
        }
        locale_ = Utf8(ini.ReadString(u"LANGUAGE", u"Locale", u""));
        ownName_ = ini.ReadString(u"LANGUAGE", u"Name", u"");
        // Only a point or a comma: any other mark would leave numbers
        // that no one reads back.
        if (ini.ReadString(u"LANGUAGE", u"DecimalSeparator", u"") == u",") decimalSeparator_ = u',';
        const WideString group = ini.ReadString(u"LANGUAGE", u"GroupSeparator", u"");
        if (group.size() == 1 && (group[0] < u'0' || group[0] > u'9') && group[0] != decimalSeparator_)
            groupSeparator_ = group[0];
    } catch (const ELanguageError&) {
        throw;
    } catch (const std::exception& error) {
        throw ELanguageError("The language file \"" + path + "\" cannot be read: " + error.what());
    }
}

WideString TInterfaceLanguage::Text(const WideString& key, const WideString& english) const {
    if (Recorder()) Recorder()->insert(key);
    if (texts_.empty()) return english;
    auto it = texts_.find(UcWideUpperCase(key));
    if (it == texts_.end() || it->second.empty()) return english;
    return it->second;
}

const WideString& InterfaceKey(const WideString& english) {
    // The window's English -> the published key.
    static const std::map<WideString, WideString> keys{
    {u"Automatic preview", u"Auto preview"},
    {u"Languages", u"Language"},
    {u"New blank project", u"New project"},
    {u"New project from an example...", u"New project from example"},
    {u"Open project...", u"Open project"},
    {u"Save project...", u"Save project"},
    {u"Movie width (pixels):", u"Width:"},
    {u"Movie height (pixels):", u"Height:"},
    {u"Border around the movie", u"Add border"},
    {u"Border width (pixels):", u"Size:"},
    {u"Sound file:", u"File:"},
    {u"Browse...", u"Browse"},
    {u"Repeat the sound (times):", u"Stop sound playing after specified loop times:"},
    {u"Compress the movie", u"Generate compressed Flash movie"},
    {u"Preloader", u"Add preloader to Flash movie"},
    {u"Repeat the movie (times):", u"Stop Flash movie playing after specified loop times:"},
    {u"Radius (%):", u"Radius(%:"},
    {u"Support more than one effect - Hold \"Ctrl\" key to select multiple items", u"Support more than one effects - Hold \"Ctrl\" key to select multiple items"},
    {u"Add text...", u"Add text"},
    {u"Show the text on the background color", u"Set background color of text input area same as that of Flash movie"},
    {u"New style...", u"Add font style"},
    {u"Edit style...", u"Edit selected font style"},
    {u"Delete style", u"Remove font style"},
    {u"Place relative to the movie", u"Use relative position"},
    {u"Adjust:", u"Offset:"},
    {u"Place at a point", u"Use absolute position"},
    {u"Line alignment:", u"Align of text in one line:"},
    {u"Play the movie again after the click", u"Replay Flash movie when user clicks on the text"},
    {u"Open a web page when the text is clicked", u"Open web page when user clicks on the text"},
    {u"Dynamic text", u"Display as dynamic text"},
    {u"Static text", u"Display as static text on background"},
    {u"Enter", u"When the text enters Flash movie"},
    {u"Duration", u"When the text displays on Flash movie"},
    {u"Leave", u"When the text leaves Flash movie"},
    {u"Delay after previous (s):", u"Delay (Seconds) before the text enters Flash movie:"},
    {u"Skip the enter action", u"Skip the action of the text entering Flash movie"},
    {u"All lines enter together", u"Display multiple lines synchronously"},
    {u"Duration (s):", u"Time of the text displays on Flash movie (Seconds):"},
    {u"Skip the leave action", u"Skip the action of the text leaving Flash movie"},
    {u"All lines leave together", u"Remove multiple lines synchronously"},
    {u"Leave from the first line", u"Remove text from left to right"},
    {u"Keep the text after the stage", u"Keep the text on Flash movie after the current stage ends"},
    {u"URL opened when the movie ends", u"Web link on Movie Close"},
    {u"Open a web page when the movie ends", u"Open web page when Flash movie stops"},
    {u"URL opened on a click on the movie", u"Web link on Click"},
    {u"Open a web page when the movie is clicked", u"Open web page when user clicks on Flash movie"},
    {u"The HTML code that shows the movie on a web page:", u"Copy HTML code to include the Flash movie in your web page."},
    {u"Copy the HTML code", u"Copy HTML code to clipboard"},
    {u"Frame rate (frames per second):", u"Frame rate:"},
    {u"Short animated movies for the web: intros and banners.", u"Create Flash intros, banners and e-cards in just a few clicks!"},
    {u"Questions about fonts", u"How to set font style of text?"},
    {u"Publish...", u"Publish Flash movie as SWF/GIF/AVI"},
    {u"Remove", u"Remove file"},
    {u"Delete", u"Remove"},
    {u"Rotation:", u"Text rotation:"},
    {u"Enter at (s):", u"Incoming time of the text (Seconds)"},
    };
    const auto it = keys.find(english);
    return it == keys.end() ? english : it->second;
}

WideString TInterfaceLanguage::Name() const {
    if (fileName_.empty()) return u"English";
    WideString name = WideExtractFileName(fileName_);
    if (name.size() > 4) name.resize(name.size() - 4);
    return name;
}

WideString TInterfaceLanguage::OwnName() const { return ownName_.empty() ? Name() : ownName_; }

std::vector<WideString> TInterfaceLanguage::Keys() const {
    std::vector<WideString> keys;
    for (const auto& [key, text] : texts_) keys.push_back(key);
    return keys;
}

WideString LanguageFileWarning(const TInterfaceLanguage& language) {
    if (language.FileName().empty()) return {};
    const std::string path = Utf8(language.FileName());
    // The English file beside it names every text of the interface.
    const WideString english = WideExtractFilePath(language.FileName()) + u"English.ini";
    int lacking = 0, texts = 0;
    if (!WideSameText(WideExtractFileName(language.FileName()), u"English.ini") && WideFileExists(english)) {
        try {
            const TInterfaceLanguage reference(english);
            const std::vector<WideString> have = language.Keys();
            const std::set<WideString> present(have.begin(), have.end());
            for (const WideString& key : reference.Keys()) {
                ++texts;
                lacking += present.count(key) == 0 || language.Text(key, u"").empty();
            }
        } catch (const ELanguageError&) {
            // No English file to weigh against: only the file's end is judged.
        }
    }
    // Said in the file's language where it has the words (its head holds
    // them, so that a file cut short has them too).
    const std::string lacks = std::to_string(lacking), of = std::to_string(texts);
    if (language.EndsInsideLine() && lacking > 0)
        return UcSystem::Utf8ToWide(LangFormat(language,
                                               u"The language file \"%s\" ends inside a line, as a file cut short "
                                               u"does, and lacks %d of the %d texts of the English file: they show in "
                                               u"English.",
                                               {path, lacks, of}));
    if (language.EndsInsideLine())
        return UcSystem::Utf8ToWide(
            LangFormat(language, u"The language file \"%s\" ends inside a line, as a file cut short does.", {path}));
    if (lacking > 0)
        return UcSystem::Utf8ToWide(LangFormat(
            language, u"The language file \"%s\" lacks %d of the %d texts of the English file: they show in English.",
            {path, lacks, of}));
    return {};
}

const TInterfaceLanguage& CurrentLanguage() { return Current(); }

const TSharedStrings& SharedStrings() { return Shared(); }

WideString VersionWithTemplates(int templateCount) {
    return Shared().VersionNumber + u"." + UcSystem::Utf8ToWide(std::to_string(templateCount));
}

WideString VersionLine(int templateCount) { return Shared().Version + u" " + VersionWithTemplates(templateCount); }

void RecordLookups(std::set<WideString>* keys) { Recorder() = keys; }

TLanguageHook::TLanguageHook(TLanguageWindow window, std::function<void()> recaption) : id_(NextHookId()++) {
    Hooks().push_back({id_, window, std::move(recaption)});
}

TLanguageHook::~TLanguageHook() {
    auto& hooks = Hooks();
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [&](const THookEntry& h) { return h.id == id_; }),
                hooks.end());
}

WideString LanguageFolder() { return GetProgramFolder() + u"languages/"; }

std::vector<WideString> LanguageNames() {
    std::vector<WideString> names;
    std::error_code error;
    const std::filesystem::path folder(Utf8(LanguageFolder()));
    if (!std::filesystem::is_directory(folder, error)) return names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".ini") != 0) continue;
        std::error_code kindError;
        if (!std::filesystem::is_regular_file(it->path(), kindError)) continue;
        names.push_back(UcSystem::Utf8ToWide(name.substr(0, name.size() - 4)));
    }
    std::sort(names.begin(), names.end(),
              [](const WideString& a, const WideString& b) { return LocaleCompareText(a, b) < 0; });
    return names;
}

namespace {

void Apply(TInterfaceLanguage language) {
    Current() = std::move(language);
    TranslateSharedStrings(Current());
    // What the project reader and the composer say is said in the language too.
    SetAppWording([](const WideString& english) { return LangText(english); }, Current().GroupSeparator());
    // And the system's reasons in every message ("No such file or directory").
    SetSystemErrorWording(
        [](const std::string& english) { return UcSystem::WideToUtf8(LangText(UcSystem::Utf8ToWide(english))); });
    SetDialogLanguage(Current().Locale());
    TBMSpinEdit::SetDecimalSeparator(Current().DecimalSeparator());
    // The toolkit's own texts (grid titles, the colour palette's captions)
    // follow the language too.
    SetToolkitTranslator([](const std::u16string& english) { return CurrentLanguage().Text(english); });
    RecaptionWindows();
}

// The stored language's file read ahead of ApplyStartupLanguage.
std::optional<TInterfaceLanguage>& StartupLanguageAhead() {
    static std::optional<TInterfaceLanguage> language;
    return language;
}

}  // namespace

void ApplyLanguage(const WideString& fileName) {
    Apply(TInterfaceLanguage(fileName));  // raises before anything changes
}

WideString SwitchLanguage(const WideString& fileName) {
    TInterfaceLanguage language(fileName);  // a broken file stops here
    // The user's choice: a stored language read ahead is not applied after it.
    StartupLanguageAhead().reset();
    SetLanguageFile(fileName);
    Apply(std::move(language));
    return LanguageFileWarning(Current());
}

void ReadStartupLanguageAhead() {
    try {
        StartupLanguageAhead().emplace(GetLanguageFile());
    } catch (const std::exception&) {
        // ApplyStartupLanguage reads it again and says what is wrong.
        StartupLanguageAhead().reset();
    }
}

void ApplyStartupLanguage() {
    if (std::optional<TInterfaceLanguage> ahead = std::exchange(StartupLanguageAhead(), std::nullopt)) {
        Apply(std::move(*ahead));
        return;
    }
    const WideString fileName = GetLanguageFile();
    try {
        ApplyLanguage(fileName);
    } catch (const ELanguageError&) {
        ApplyLanguage(u"");
        throw;
    }
}

void ResetLanguage() { ApplyLanguage(u""); }

void MarkCurrentLanguage(TUcMenuItem& menu) {
    const WideString current = CurrentLanguage().Name();
    for (int i = 0; i < menu.Count(); ++i) {
        auto* item = dynamic_cast<TUcMenuItem*>(menu.Items(i));
        if (item) item->SetChecked(item->WideHint() == current);
    }
}

// The caption of a language file in the language menu: the language's own
// name from the head of the file, else name.
static WideString LanguageMenuCaption(const WideString& fileName, const WideString& name) {
    // Only the head of the file: its section [LANGUAGE] comes first. A
    // file too large to be a language, or one that cannot be read, shows
    // its name (choosing it says why).
    const std::string path = Utf8(fileName);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxLanguageFileSize) return name;
    try {
        bool cut = false;
        TUcStringList lines;
        LanguageLines(path, kLanguageHeadSize, cut, lines);
        TUcMemIniFile ini(u"");
        ini.SetStrings(lines);
        const WideString own = WideTrim(ini.ReadString(u"LANGUAGE", u"Name", u""));
        return own.empty() ? name : own;
    } catch (const std::exception&) {
        return name;
    }
}

void FillLanguageMenu(TUcMenuItem& menu) {
    TComponent* owner = menu.Owner() ? menu.Owner() : &menu;
    // Each language by its own name, as its speakers look for it; a file
    // that cannot be read shows its file name (choosing it says why). Two
    // files of one name (a copy, a file cut short) add their file names.
    const std::vector<WideString> names = LanguageNames();
    std::vector<WideString> captions;
    std::map<WideString, int> uses;
    for (const WideString& name : names) {
        captions.push_back(LanguageMenuCaption(LanguageFolder() + name + u".ini", name));
        ++uses[UcWideUpperCase(captions.back())];
    }
    for (size_t i = 0; i < names.size(); ++i) {
        auto* item = new TUcMenuItem(owner);
        const bool shared = uses[UcWideUpperCase(captions[i])] > 1 && !WideSameText(captions[i], names[i]);
        item->SetWideCaption(shared ? captions[i] + u" (" + names[i] + u")" : captions[i]);
        item->SetWideHint(names[i]);
        item->OnClick = [&menu](TComponent* sender) {
            auto* clicked = static_cast<TUcMenuItem*>(sender);
            try {
                const WideString warning = SwitchLanguage(LanguageFolder() + clicked->WideHint() + u".ini");
                if (!warning.empty()) Application().MessageBox(Utf8(warning), "", MB_OK | MB_ICONWARNING);
            } catch (const std::exception& error) {
                Application().ShowException(error);
            }
            MarkCurrentLanguage(menu);
        };
        menu.Add(item);
    }
    menu.SetEnabled(menu.Count() > 0);
    MarkCurrentLanguage(menu);
}
