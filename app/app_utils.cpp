/*
 * Converts text, colours and paths for the rest of the program and keeps the user's settings
 * between runs. Each settings call goes through WithSettingsKey, which opens the key, runs one
 * action and closes it again, so nothing is cached and a stored value shows at the next read. The
 * path routines build on GetProgramFolder, whose answer changes once SetProgramFolder has named
 * another folder. Folder texts carry their trailing delimiter, so callers append names directly.
 */
#include "app/app_utils.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "controls/ucregistry.h"
#include "controls/ucsysutils.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/xdg.h"

namespace {

const char* const kSettingsKey = "\\Software\\OrvuSoft\\Tamblewick";

// Built on first use, so it is ready even for code that runs before main. Empty means no override,
// and GetProgramFolder then asks the system.
WideString& ProgramFolderOverride() {
    static WideString folder;
    return folder;
}

// Empty must stay empty: a delimiter added to it would name the root folder, and SetProgramFolder
// could no longer clear the override.
WideString WithTrailingDelimiter(const WideString& folder) {
    if (folder.empty() || folder.back() == u'/' || folder.back() == u'\\') return folder;
    return folder + u'/';
}

// Only the first two characters count, so "C:pic.bmp" passes as well as "C:\pic.bmp".
bool HasDriveColon(const WideString& path) {
    if (path.size() < 2 || path[1] != u':') return false;
    WideChar c = path[0];
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The digit's value, 0 to 15, or -1 for any other character; callers test for the negative before
// they combine digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Opens the settings key (creating it) and runs action on it; false, with
// nothing done, when the key cannot be opened.
bool WithSettingsKey(const std::function<void(TUcRegistry&)>& action) {
    TUcRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (!registry.OpenKey(kSettingsKey, true)) return false;
    action(registry);
    registry.CloseKey();
    return true;
}

// The fallback stands both when the key cannot be opened and when the value is absent; what read
// throws passes through to the caller. Callers spell out T because it cannot be deduced from a
// lambda passed as a function pointer.
template <class T>
T ReadSetting(const char* name, T fallback, T (*read)(TUcRegistry&, const char*)) {
    T value = fallback;
    WithSettingsKey([&](TUcRegistry& registry) {
        if (registry.ValueExists(name)) value = read(registry, name);
    });
    return value;
}

}  // namespace

std::string WordedText(const std::function<WideString(const WideString&)>& wording, const WideString& english,
                       std::initializer_list<std::string> values) {
    WideString text = wording ? wording(english) : english;
    size_t from = 0;
    for (const std::string& value : values) {
        const size_t at = text.find(u"%s", from);
        // Values beyond the last "%s" are dropped, and a "%s" beyond the last value stays in the
        // text.
        if (at == WideString::npos) break;
        const WideString wide = UcSystem::Utf8ToWide(value);
        text.replace(at, 2, wide);
        // The search goes on behind the inserted value, so a "%s" inside a value is not filled:
        // "%s of %s" with "%s" and "b" gives "%s of b".
        from = at + wide.size();
    }
    return UcSystem::WideToUtf8(text);
}

// Reads the source once and writes to a separate text, so the ampersand of an entity just written
// is not escaped again. A second call on the result would escape it.
WideString XmlEscape(const WideString& text) {
    WideString result;
    result.reserve(text.size());
    for (WideChar c : text) {
        switch (c) {
        case u'"': result += u"&quot;"; break;
        case u'&': result += u"&amp;"; break;
        case u'\'': result += u"&apos;"; break;
        case u'<': result += u"&lt;"; break;
        case u'>': result += u"&gt;"; break;
        default: result += c;
        }
    }
    return result;
}

// Red 255, green 128 and blue 0 give "0xFF8000": each byte's high four bits choose the first
// digit, its low four the second.
WideString ColorToHex(TColor color) {
    static const char digits[] = "0123456789ABCDEF";
    WideString result = u"0x";
    for (uint8_t byte : {RedOf(color), GreenOf(color), BlueOf(color)}) {
        result += static_cast<WideChar>(digits[byte >> 4]);
        result += static_cast<WideChar>(digits[byte & 15]);
    }
    return result;
}

TColor HexToColor(const std::string& text) {
    uint8_t bytes[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // The pairs start at 2, 4 and 6; characters from the ninth on are ignored.
        size_t at = 2 + 2 * i;
        // Both digits need the whole pair to be there. "0xFF8" has only half a pair at 4, so both
        // become -1 and the error names '$8'.
        int high = at + 1 < text.size() ? HexDigit(text[at]) : -1;
        int low = at + 1 < text.size() ? HexDigit(text[at + 1]) : -1;
        if (high < 0 || low < 0) {
            // substr throws an exception of its own when it starts beyond the end, hence the test.
            std::string pair = at < text.size() ? text.substr(at, 2) : "";
            throw EConvertError(FormatStr("'$%s' is not a valid integer value", pair.c_str()));
        }
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return RGBColor(bytes[0], bytes[1], bytes[2]);
}

std::optional<WideString> ColorTextValue(const WideString& text) {
    size_t digits = 0;
    // Here digits is the position where the hexadecimal digits begin, not their number.
    if (text.size() == 8 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) digits = 2;
    else if (text.size() == 7 && text[0] == u'#') digits = 1;
    else return std::nullopt;
    // The test for 0x80 comes before the cast, which keeps only the low byte: U+0141 would
    // otherwise pass as 'A' (0x41).
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] >= 0x80 || HexDigit(static_cast<char>(text[i])) < 0) return std::nullopt;
    // Six valid digits are certain here, so HexToColor does not throw. The way through a colour
    // settles prefix and case: "#ff8000" becomes "0xFF8000".
    return ColorToHex(HexToColor(u"0x" + text.substr(digits)));
}

void WideStrToBuffer(WideChar* buffer, const WideString& text, size_t size) {
    // With a size of 0, size - 1 would wrap to the largest size_t, and there is no room even for
    // the NUL. The size counts characters, not bytes.
    if (size == 0) return;
    size_t count = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count * sizeof(WideChar));
    buffer[count] = 0;
}

// The destination needs room for count + 1 characters, as the NUL comes on top of count. The count
// is tested before the source is read, so a source of count characters needs no NUL of its own.
WideChar* WideStrLCopy(WideChar* destination, const WideChar* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

// A WideString must not be built from a null pointer, so null gives the empty text.
WideString BufferToWideStr(const WideChar* buffer) { return buffer != nullptr ? WideString(buffer) : WideString(); }

uint8_t GetMediaKind(const WideString& fileName) {
    // The last dot decides. If it stands in a folder's name, as in "pics.png/readme", the
    // extension becomes ".PNG/README" and matches no kind.
    size_t dot = fileName.rfind(u'.');
    if (dot == WideString::npos) return mkUnknown;
    WideString extension = UcWideUpperCase(fileName.substr(dot));
    if (extension == u".BMP") return mkBitmap;
    if (extension == u".JPG" || extension == u".JPEG") return mkJpeg;
    if (extension == u".GIF") return mkGif;
    if (extension == u".PNG") return mkPng;
    if (extension == u".SWF") return mkSwf;
    return mkUnknown;
}

WideString GetProgramFolder() {
    if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
    std::error_code error;
    // The link names the running executable. With an error code passed, a failed read does not
    // throw, and the current folder serves instead.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return u"./";
    return WithTrailingDelimiter(UcSystem::Utf8ToWide(program.parent_path().string()));
}

void SetProgramFolder(const WideString& folder) { ProgramFolderOverride() = WithTrailingDelimiter(folder); }

WideString MakeRelativePath(const WideString& path) {
    WideString folder = GetProgramFolder();
    // With "/opt/app/" as the folder, "/opt/app/templates/a.png" becomes "templates/a.png", while
    // "/opt/apple/a.png" fails at the delimiter. The folder itself is not longer than itself and
    // so comes back whole, not as an empty text.
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) return path.substr(folder.size());
    return path;
}

WideString MakeAbsolutePath(const WideString& path) {
    if (path.empty() || path[0] == u'/' || HasDriveColon(path)) return path;
    // Plain joining: ".." parts stay in the result as they are.
    return GetProgramFolder() + path;
}

WideString GetAppDataFolder() {
    std::string folder = IncludeTrailingPathDelimiter(XdgDataHome());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return UcSystem::Utf8ToWide(folder);
}

WideString GetProgramDataFolder() {
    WideString folder = GetAppDataFolder() + u"Orvu Software/Tamblewick/";
    std::error_code error;
    std::filesystem::create_directories(UcSystem::WideToUtf8(folder), error);
    return folder;
}

WideString GetLanguageFile() {
    // Stays empty when the key cannot be opened; the test below then chooses English.
    WideString name;
    WithSettingsKey([&](TUcRegistry& registry) {
        name = registry.ValueExists("Language") ? registry.ReadString(WideString(u"Language")) : u"English.ini";
    });
    WideString path = GetProgramFolder() + u"languages/" + name;
    // An empty name would leave the languages folder itself as the path, so it is tested
    // separately.
    if (name.empty() || !WideFileExists(path)) path = GetProgramFolder() + u"languages/English.ini";
    return path;
}

void SetLanguageFile(const WideString& path) {
    // GetLanguageFile looks the name up below the current program folder, so the choice still
    // holds after that folder has moved.
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteString(u"Language", WideExtractFileName(path)); });
}

WideString GetProjectFolder() {
    WideString folder;
    WithSettingsKey([&](TUcRegistry& registry) {
        if (registry.ValueExists("ProjectFolder")) folder = registry.ReadString(WideString(u"ProjectFolder"));
    });
    return folder;
}

void SetProjectFolder(const WideString& folder) {
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteString(u"ProjectFolder", folder); });
}

double GetUpdateDate() {
    // floor drops the time of day: 45000.75 becomes 45000. The default is not stored, so it moves
    // on with the calendar until SetUpdateDate is called; HasUpdateDate tells the two cases apart.
    return ReadSetting<double>("UpdateDate", std::floor(NowAsDateTime()),
                               [](TUcRegistry& r, const char* name) { return r.ReadDateTime(name); });
}

bool HasUpdateDate() {
    // Stays false also when the key cannot be opened.
    bool stored = false;
    WithSettingsKey([&](TUcRegistry& registry) { stored = registry.ValueExists("UpdateDate"); });
    return stored;
}

void SetUpdateDate(double date) {
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteDateTime("UpdateDate", date); });
}

bool GetAutoUpdate() {
    return ReadSetting<bool>("AutoUpdate", true, [](TUcRegistry& r, const char* name) { return r.ReadBool(name); });
}

void SetAutoUpdate(bool value) {
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteBool("AutoUpdate", value); });
}

int32_t GetUpdateDays() {
    return ReadSetting<int32_t>("UpdateDays", 15,
                                [](TUcRegistry& r, const char* name) { return r.ReadInteger(name); });
}

void SetUpdateDays(int32_t days) {
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteInteger("UpdateDays", days); });
}

bool GetAutoPreview() {
    return ReadSetting<bool>("AutoPreview", true, [](TUcRegistry& r, const char* name) { return r.ReadBool(name); });
}

void SetAutoPreview(bool value) {
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteBool("AutoPreview", value); });
}

bool GetProjectUnsaved() {
    return ReadSetting<bool>("ProjectUnsaved", false, [](TUcRegistry& r, const char* name) { return r.ReadBool(name); });
}

void SetProjectUnsaved(bool value) {
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteBool("ProjectUnsaved", value); });
}

bool GetWindowPlace(const char* name, int32_t& left, int32_t& top) {
    const std::string leftName = std::string(name) + "Left", topName = std::string(name) + "Top";
    bool found = false;
    try {
        WithSettingsKey([&](TUcRegistry& registry) {
            // Both values must exist before either is read, so half a place leaves left and top
            // untouched. If reading top throws, left has already changed; use them only after
            // true.
            if (!registry.ValueExists(leftName) || !registry.ValueExists(topName)) return;
            left = registry.ReadInteger(leftName);
            top = registry.ReadInteger(topName);
            found = true;
        });
    } catch (const std::exception&) {
        return false;  // a damaged value costs only the place
    }
    return found;
}

void SetWindowPlace(const char* name, int32_t left, int32_t top) {
    WithSettingsKey([&](TUcRegistry& registry) {
        registry.WriteInteger(std::string(name) + "Left", left);
        registry.WriteInteger(std::string(name) + "Top", top);
    });
}

WideString GetVendorHost() {
    static const WideString fallback = u"https://tamblewick.example.org";
    WideString host;
    WithSettingsKey([&](TUcRegistry& registry) {
        if (registry.ValueExists("VendorHost")) host = registry.ReadString(WideString(u"VendorHost"));
    });
    while (!host.empty() && (host.back() == u'/' || host.back() == u' ')) host.pop_back();
    auto startsWith = [&](std::u16string_view prefix) {
        return host.size() > prefix.size() && WideSameText(host.substr(0, prefix.size()), WideString(prefix));
    };
    if (!startsWith(u"https://") && !startsWith(u"http://")) return fallback;
    // The callers append paths to the host, and a '?' or '#' in it would turn those into part of a
    // query or fragment.
    if (host.find_first_of(u"?# \t\r\n") != WideString::npos) return fallback;
    return host;
}

void SetVendorHost(const WideString& host) {
    // Stored as given; trimming and checks happen in GetVendorHost at each read.
    WithSettingsKey([&](TUcRegistry& registry) { registry.WriteString(u"VendorHost", host); });
}

WideString VendorHomeAddress() { return GetVendorHost() + u"/"; }
WideString VendorContactAddress() { return GetVendorHost() + u"/contact.html"; }
WideString VendorFAQAddress() { return GetVendorHost() + u"/tamblewick/faq.html"; }
WideString VendorUpdateAddress(const WideString& version) {
    // The version goes in without percent-encoding, so it must hold only characters that may stand
    // in a query.
    return GetVendorHost() + u"/update/update.php?productid=1&version=" + version;
}

bool WideSameText(const WideString& a, const WideString& b) {
    // Texts of different lengths are unequal whatever the locale's comparison would say.
    return a.size() == b.size() && LocaleCompareText(a, b) == 0;
}

bool EndsInsideLine(std::string_view bytes) {
    // For the bytes 41 00 0A 00 the last byte that is no NUL is 0A, a line end; cut after 41 00 it
    // is 41, inside a line. Input of NULs alone gives npos and so false, like empty input.
    const size_t last = bytes.find_last_not_of('\0');
    return last != std::string_view::npos && bytes[last] != '\n' && bytes[last] != '\r';
}
