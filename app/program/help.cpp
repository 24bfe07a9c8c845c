#include "app/program/help.h"

#include <vector>

#include "app/app_utils.h"
#include "app/program/languages.h"
#include "controls/ucsysutils.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

// RFC 3986: unreserved characters and '/' stay, every other byte of the
// UTF-8 path is percent-encoded.
std::string FileAddress(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    return address;
}

}  // namespace

WideString HelpFolder() { return GetProgramFolder() + u"help/"; }

std::string HelpPageAddress(const WideString& page) {
    // The page in the interface's language where the help is written in it
    // ("help/de/"), else the English one; the index when the page is
    // missing or its name leads elsewhere.
    const bool named = !page.empty() && page.find(u'/') == WideString::npos;
    std::vector<WideString> folders;
    const std::string locale = CurrentLanguage().Locale();
    const bool plainLocale = !locale.empty() && locale.find_first_of("/.\\") == std::string::npos;
    if (plainLocale && locale != "en") folders.push_back(HelpFolder() + UcSystem::Utf8ToWide(locale) + u"/");
    folders.push_back(HelpFolder());
    for (const WideString& name : {named ? page : WideString(), WideString(HelpPages::Index)}) {
        if (name.empty()) continue;
        for (const WideString& folder : folders)
            if (WideFileExists(folder + name + u".html")) return FileAddress(UcSystem::WideToUtf8(folder + name + u".html"));
    }
    return FileAddress(UcSystem::WideToUtf8(HelpFolder() + HelpPages::Index + u".html"));
}

bool OpenAddressOrTell(const std::string& address) {
    // The user can still open it by hand: told at once, or when an opener
    // that was still at work ends with a failure.
    const auto tell = [address] {
        Application().MessageBox(UcSystem::WideToUtf8(LangText(u"No program could open this address:") + u"\n" +
                                                      UcSystem::Utf8ToWide(address)),
                                 "", MB_OK | MB_ICONERROR);
    };
    if (ShellOpen(address, tell)) return true;
    tell();
    return false;
}

bool OpenHelpPage(const WideString& page) { return OpenAddressOrTell(HelpPageAddress(page)); }

bool OpenVendorPage(const WideString& address) { return OpenAddressOrTell(UcSystem::WideToUtf8(address)); }
