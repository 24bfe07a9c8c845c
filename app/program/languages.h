// Interface languages.
//
// Every text the interface shows is looked up by its English text: a
// language file (an ini file "languages/<Name>.ini" beside the program)
// maps, in its section "INTERFACE", an English text (the key) to its
// translation (the value). English needs no file: a lookup whose key is
// missing, or made with no file at all, gives the English text.
//
// Windows take their texts from LangText() when they are created and again
// whenever the user picks another language: each window registers its
// re-caption function with a TLanguageHook, and SwitchLanguage() runs every
// registered function in the fixed order of TLanguageWindow (windows of the
// same order in the order they registered). Nothing needs a restart.
//
// Lookups are best written LangText(u"...") with the literal text, so that
// the keys can be found by reading the sources; keys passed on in variables
// are found by recording what the windows look up (RecordLookups). The
// tests check the shipped language files both ways.
//
// A language file may also name its locale in a section "LANGUAGE" (e.g.
// "Locale=de"): the toolkit's own dialogs then follow Qt's translations for
// that locale where the system has them; and its decimal separator
// ("DecimalSeparator=,"), which the number fields follow; and the mark
// that parts the digits of large numbers in its sentences into groups of
// three ("GroupSeparator=.").
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/ucsystem.h"

class TUcMenuItem;

// A language file that exists but cannot be read (no permission, not a
// regular file, an I/O error).
class ELanguageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One language: the section "INTERFACE" of a language file, held in memory.
class TInterfaceLanguage {
public:
    // English: every lookup gives its default.
    TInterfaceLanguage() = default;
    // Reads the file. A missing file (or an empty name) gives English; one
    // that cannot be read or holds no language raises ELanguageError.
    explicit TInterfaceLanguage(const WideString& fileName);

    // The translation of key; english when the file has none (or an empty
    // one). Keys are compared without regard to case.
    WideString Text(const WideString& key, const WideString& english) const;
    WideString Text(const WideString& english) const { return Text(english, english); }

    // The file read ("" for English without a file) and the language's name
    // (the file name without ".ini"; "English" without a file).
    const WideString& FileName() const { return fileName_; }
    WideString Name() const;
    // The locale the file names in "LANGUAGE" ("" when none).
    const std::string& Locale() const { return locale_; }
    // The decimal separator of the language's numbers, as "LANGUAGE" gives
    // it in "DecimalSeparator" (',' or '.', '.' when it gives none): the
    // number fields show and read decimals with it (files keep '.').
    char16_t DecimalSeparator() const { return decimalSeparator_; }
    // The mark "LANGUAGE" gives in "GroupSeparator" between the groups of
    // three digits of a number in a sentence (0: none, as without it): one
    // character that is no digit and not the decimal separator.
    char16_t GroupSeparator() const { return groupSeparator_; }
    // The language's name in itself ("Deutsch"), as "LANGUAGE" gives it in
    // "Name"; Name() when the file gives none.
    WideString OwnName() const;
    // Every key the file translates (upper-cased), for checks of the files.
    std::vector<WideString> Keys() const;
    // Whether the file's last line has no line end, as a file cut short
    // (the last value may be cut with it).
    bool EndsInsideLine() const { return endsInsideLine_; }

private:
    WideString fileName_;
    std::string locale_;
    WideString ownName_;
    char16_t decimalSeparator_ = u'.';
    char16_t groupSeparator_ = 0;
    std::map<WideString, WideString> texts_;  // upper-cased key -> translation
    bool endsInsideLine_ = false;
};

// What the user should hear of a language file that loads: that it ends
// inside a line, or lacks texts the English file beside it names (every
// text of the interface), with how many; "" when neither.
WideString LanguageFileWarning(const TInterfaceLanguage& language);

// The current language (English until one is applied).
const TInterfaceLanguage& CurrentLanguage();

// Lookups in the current language; key and default are both the English
// text, except for the two keys that differ from their defaults.
// The key under which language files translate a caption the windows show
// in their own English words: the key of the interface's published key list
// where the window's English differs from it ("Border around the movie" is
// translated under "Add border"), else the English itself.
const WideString& InterfaceKey(const WideString& english);
// A caption looked up by its interface key, English when the file lacks it.
inline WideString CaptionText(const WideString& english) { return CurrentLanguage().Text(InterfaceKey(english), english); }

inline WideString LangText(const WideString& english) { return CurrentLanguage().Text(english); }
inline WideString LangText(const WideString& key, const WideString& english) {
    return CurrentLanguage().Text(key, english);
}

// The texts that several windows share, English until a language is
// applied. The version number is never translated.
struct TSharedStrings {
    WideString VersionNumber = u"2.4";
    WideString Parameters = u"Parameters:";
    WideString Version = u"Version";
    WideString LastCheck = u"The last time you ran this check was";
    WideString DaysAgo = u"day(s) ago.";
    WideString Linear = u"Linear";
    WideString Radial = u"Radial";
    WideString Stretch = u"Stretch";
    WideString Tile = u"Tile";
    WideString Custom = u"Custom";
    WideString Top = u"Top";
    WideString Middle = u"Middle";
    WideString Bottom = u"Bottom";
    WideString Left = u"Left";
    WideString Center = u"Center";
    WideString Right = u"Right";
    WideString CannotDeleteDefaultStyle = u"You can not delete the default font style!";
    WideString SoundNotSupported = u"Sorry, this sound format is not supported.";
    WideString ConfirmDeleteStyle = u"Are you sure you want to delete this font style?";
};
const TSharedStrings& SharedStrings();
// The program's version with the number of templates found at start-up
// ("2.4.30"), as the update page takes it, and the version line of the
// About page and box ("Version 2.4.30", "Version" translated).
WideString VersionWithTemplates(int templateCount);
WideString VersionLine(int templateCount);

// From now on every key looked up in any language is added to keys
// (nullptr: no more), so that a check can walk what the windows look up.
void RecordLookups(std::set<WideString>* keys);

// The windows in the order a switch re-captions them.
enum class TLanguageWindow {
    Main,
    InputText,
    Inputbox,
    FontOption,
    Publish,
    Preview,
    PublishImage,
    Update,
    CheckUpdate,
    About,
    Clipart,
    SelectImage,
    OneByOneAlert,
    AddImage,
    Other,  // windows of no fixed place: last
};

// A window's registration for re-captioning, for as long as it lives. The
// function is not called on registration: the window loads its texts
// itself once its controls exist.
class TLanguageHook {
public:
    TLanguageHook(TLanguageWindow window, std::function<void()> recaption);
    ~TLanguageHook();
    TLanguageHook(const TLanguageHook&) = delete;
    TLanguageHook& operator=(const TLanguageHook&) = delete;

private:
    uint64_t id_;
};

// The folder of the language files beside the program ("languages/").
WideString LanguageFolder();
// The names of the language files there (without ".ini"), sorted; empty
// when the folder is missing.
std::vector<WideString> LanguageNames();

// Makes the language of the file current: reads it (a file that cannot be
// read raises ELanguageError and changes nothing), sets the shared strings
// and the toolkit dialogs' language, then re-captions every registered
// window in order. Stores nothing.
void ApplyLanguage(const WideString& fileName);
// The language chosen by the user: the file is read first, and only a file
// that could be read is stored as the setting (Language) and applied; a
// broken one raises ELanguageError and leaves language and setting as they
// were. Returns LanguageFileWarning of the language applied.
WideString SwitchLanguage(const WideString& fileName);
// At start-up: applies the stored language (GetLanguageFile). When that file
// cannot be read the program goes on in English and the error is raised
// afterwards, for the caller to show; the rest of the start-up can go on.
void ApplyStartupLanguage();
// Reads the stored language's file for the ApplyStartupLanguage that
// follows, which then only applies it: a start does it while it waits for
// something else. A file that cannot be read is left to that call.
void ReadStartupLanguageAhead();
// Back to English with no file (for tests and for a new start).
void ResetLanguage();

// Fills the language menu: one item per language file, in sorted order,
// caption the language's own name (OwnName; with the file's name when two
// files give one name), hint the file's name; clicking an item switches to
// it (a broken file, or the warning of one that loads, is shown in a
// message box). The item of the current language
// is checked. Items are owned by the menu's owner.
void FillLanguageMenu(TUcMenuItem& menu);
// Checks the item of the current language among the menu's items.
void MarkCurrentLanguage(TUcMenuItem& menu);
