// The program's help: HTML pages in the folder "help/" beside the program,
// one a window or page of the program and an index, opened in the desktop's
// browser. The vendor's pages open there too; the program itself makes no
// network connection.
#pragma once

#include "controls/ucsystem.h"

// Names of the help pages (file names without ".html").
namespace HelpPages {
inline constexpr const char16_t* Index = u"index";
inline constexpr const char16_t* Main = u"main-window";
inline constexpr const char16_t* SizeAndSound = u"size-and-sound";
inline constexpr const char16_t* Background = u"background";
inline constexpr const char16_t* Effect = u"effect";
inline constexpr const char16_t* TextAndImage = u"text-and-image";
inline constexpr const char16_t* WebLinks = u"web-links";
inline constexpr const char16_t* Publish = u"publish";
inline constexpr const char16_t* About = u"about";
inline constexpr const char16_t* Preview = u"preview";
inline constexpr const char16_t* FontStyle = u"font-style";
inline constexpr const char16_t* Timing = u"timing";
inline constexpr const char16_t* Languages = u"languages";
}  // namespace HelpPages

// "help/" beside the program.
WideString HelpFolder();
// The file address ("file:///...", reserved characters percent-encoded) of
// a help page in the interface's language (the folder named after the
// language's locale, "help/de/"), the English page where that language has
// none; the index when the page is missing.
std::string HelpPageAddress(const WideString& page);
// Opens an address in the desktop's browser; when the desktop cannot (no
// opener, or the opener failed), a message box tells the user so with the
// address, to open it by hand, and the answer is false.
bool OpenAddressOrTell(const std::string& address);
// Opens a help page (the index by default), as above.
bool OpenHelpPage(const WideString& page = HelpPages::Index);
// Opens one of the vendor's addresses (VendorHomeAddress and the others),
// as above.
bool OpenVendorPage(const WideString& address);
