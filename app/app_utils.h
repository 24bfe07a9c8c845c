// The application's shared routines: XML escaping, colour text, wide-text
// buffer copies, the media kind of a file, paths relative to the program
// folder, the per-user folders and the per-user settings.
//
// Folders end with '/'. The program folder is the folder of the running
// program unless a caller (a test, a headless tool) names another one with
// SetProgramFolder; the template, language and example folders live below
// it. The per-user folders follow XDG: the application-data folder is the
// XDG data home, the per-user data folder "Orvu Software/Tamblewick/" below
// it. The settings live in the settings store (platform/registry.h) under
// the key "\Software\OrvuSoft\Tamblewick" of HKEY_CURRENT_USER.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "controls/ucsystem.h"
#include "platform/colour.h"

// The five characters that XML gives a meaning: " & ' < > as entities.
WideString XmlEscape(const WideString& text);

// A message in the user's words: the words wording gives for the English
// text (the text itself without), its "%s"s filled in turn with values
// (UTF-8); UTF-8.
std::string WordedText(const std::function<WideString(const WideString&)>& wording, const WideString& english,
                       std::initializer_list<std::string> values);

// "0xRRGGBB" with upper-case digits; the colour's low byte is red.
WideString ColorToHex(TColor color);
// Characters 3-8 as the hexadecimal red, green and blue bytes; the leading
// two characters are not checked. A pair that is not hexadecimal, or a text
// too short to hold three pairs, raises EConvertError.
TColor HexToColor(const std::string& text);
inline TColor HexToColor(const WideString& text) { return HexToColor(UcSystem::WideToUtf8(text)); }
// A colour's text in the form the program writes ("0x" or "0X", then six
// hexadecimal digits) or as the user may type it ("#" and six digits), as
// ColorToHex writes it; nothing for any other text, blanks included.
std::optional<WideString> ColorTextValue(const WideString& text);

// Copies of wide text into fixed buffers, for the few callers that keep one.
// WideStrToBuffer copies at most size - 1 characters and a NUL.
void WideStrToBuffer(WideChar* buffer, const WideString& text, size_t size);
// Copies until count characters are copied or a NUL is met, then a NUL.
WideChar* WideStrLCopy(WideChar* destination, const WideChar* source, size_t count);
WideString BufferToWideStr(const WideChar* buffer);

// Media kinds by extension (case-insensitive).
constexpr uint8_t mkBitmap = 0;
constexpr uint8_t mkJpeg = 1;
constexpr uint8_t mkGif = 2;
constexpr uint8_t mkPng = 3;
constexpr uint8_t mkSwf = 4;
constexpr uint8_t mkUnknown = 255;
uint8_t GetMediaKind(const WideString& fileName);

// The program folder, with a trailing '/'.
WideString GetProgramFolder();
// Names another program folder for this process (empty: the real one again).
void SetProgramFolder(const WideString& folder);

// A path below the program folder becomes relative to it; every other path,
// and the empty text, is returned unchanged. File names are case-sensitive,
// so only a path that starts with the program folder as written counts.
WideString MakeRelativePath(const WideString& path);
// Empty stays empty; an absolute path ('/' or a drive letter and a colon, as
// old project files hold them) is unchanged; anything else is appended to
// the program folder.
WideString MakeAbsolutePath(const WideString& path);

// The application-data folder and the per-user data folder, created (with
// their parents) when missing; a folder that cannot be created is returned
// all the same.
WideString GetAppDataFolder();
WideString GetProgramDataFolder();

// Settings. Each getter opens the key (creating it), reads its value when it
// exists and otherwise gives the default; a value stored with another type
// raises ERegistryException "Invalid data type for '<name>'". A setter writes
// nothing, silently, when the key cannot be opened.
//
// The language file's full path below "languages/": the stored name when
// that file exists, else "English.ini".
WideString GetLanguageFile();
// Stores only the file-name part of the path.
void SetLanguageFile(const WideString& path);
// The day of the last update check as a date-time (days since 30 December
// 1899); today when absent.
double GetUpdateDate();
void SetUpdateDate(double date);
// Whether an update check has been stored at all (a fresh profile has none).
bool HasUpdateDate();
bool GetAutoUpdate();
void SetAutoUpdate(bool value);
int32_t GetUpdateDays();
void SetUpdateDays(int32_t days);
bool GetAutoPreview();
void SetAutoPreview(bool value);
// The folder the user's last project was saved in or opened from, where
// the project dialogs of the next run start ("" when none is stored).
WideString GetProjectFolder();
void SetProjectFolder(const WideString& folder);
// The project kept in "config.ini" has changes the user has not saved in a
// project file of their own (false when absent).
bool GetProjectUnsaved();
void SetProjectUnsaved(bool value);
// The place (left and top, screen pixels) where a window of the program
// was left, values "<name>Left" and "<name>Top"; false when none is stored
// or a value cannot be read (the window then takes its first place).
bool GetWindowPlace(const char* name, int32_t& left, int32_t& top);
void SetWindowPlace(const char* name, int32_t left, int32_t top);

// The vendor's web host (value VendorHost): scheme and host with no
// trailing '/', "https://tamblewick.example.org" when absent or when the
// stored text is not an http or https address. The program only hands these
// addresses to the desktop's browser; it makes no connection of its own.
WideString GetVendorHost();
void SetVendorHost(const WideString& host);
// The vendor's pages on that host: home "/", contact "/contact.html", FAQ
// "/tamblewick/faq.html", and the update page "/update/update.php" with
// the query "productid=1&version=" and the version given (e.g. "2.4.30").
WideString VendorHomeAddress();
WideString VendorContactAddress();
WideString VendorFAQAddress();
WideString VendorUpdateAddress(const WideString& version);

// Case-insensitive equality of wide texts, as the application's look-ups
// compare names.
bool WideSameText(const WideString& a, const WideString& b);

// Whether the bytes of a line-based file (a language file, a project file)
// end inside a line, as a file cut short does: its last byte that is no NUL
// (UTF-16 pads its line ends with one) is no line end. The program writes
// every such file with a line end last; an empty file ends inside none.
bool EndsInsideLine(std::string_view bytes);
