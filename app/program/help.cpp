#include "app/program/help.h"

#include "app/app_utils.h"
#include "controls/ucsysutils.h"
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
    WideString path = HelpFolder() + page + u".html";
    if (page.empty() || page.find(u'/') != WideString::npos || !WideFileExists(path))
        path = HelpFolder() + HelpPages::Index + u".html";
    return FileAddress(UcSystem::WideToUtf8(path));
}

bool OpenHelpPage(const WideString& page) { return ShellOpen(HelpPageAddress(page)); }

bool OpenVendorPage(const WideString& address) { return ShellOpen(UcSystem::WideToUtf8(address)); }
