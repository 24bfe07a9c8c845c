/*
 * Passes clipboard, dialog and open requests to the running application's backend and converts
 * between the program's values and the backend's. The dialogs share one order: copy the fields
 * out, cancel the hint, call ModalOpening, run the backend's dialog, then store what the user
 * chose. Clipboard format names and the open handler are kept in function-local statics, which
 * exist from their first use.
 */
#include "platform/ui/dialogs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/modals.h"

namespace {
constexpr const char* kTextMime = "text/plain";
}

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

namespace {
std::map<std::string, std::string>& ClipboardFormats() {
    static std::map<std::string, std::string> formats;
    return formats;
}
}  // namespace

void RegisterClipboardFormat(const std::string& name, const std::string& mimeType) { ClipboardFormats()[name] = mimeType; }

// An unregistered name is lowercased and everything but letters and digits becomes a hyphen: "My
// Format" gives "application/x-my-format". Names that differ only in case or punctuation therefore
// share one type.
std::string ClipboardFormatMime(const std::string& name) {
    if (auto at = ClipboardFormats().find(name); at != ClipboardFormats().end()) return at->second;
    std::string mime = "application/x-";
    for (char c : name) mime += (std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-');
    return mime;
}

std::u16string TClipboard::AsText() const { return Utf8ToWide(AsFormat(kTextMime)); }

void TClipboard::SetAsText(const std::u16string& text) { SetFormats({{kTextMime, WideToUtf8(text)}}); }

bool TClipboard::HasFormat(const std::string& mimeType) const {
    for (const auto& [mime, bytes] : Application().Backend().Clipboard())
        if (mime == mimeType) return true;
    return false;
}

// An absent format and one holding no bytes both give an empty string; HasFormat tells them apart.
std::string TClipboard::AsFormat(const std::string& mimeType) const {
    for (const auto& [mime, bytes] : Application().Backend().Clipboard())
        if (mime == mimeType) return bytes;
    return "";
}

void TClipboard::SetFormats(const std::vector<std::pair<std::string, std::string>>& formats) {
    Application().Backend().SetClipboard(formats);
}

bool TOpenDialog::Execute() {
    TFileDialogRequest request;
    request.Save = save_;
    request.Title = Title;
    request.Filter = Filter;
    request.FilterIndex = FilterIndex;
    request.InitialDir = InitialDir;
    request.FileName = FileName;
    request.DefaultExt = DefaultExt;
    // A save dialog asks for a single file, whatever MultiSelect says.
    request.MultiSelect = MultiSelect && !save_;
    Application().CancelHint();
    ModalOpening();
    // Cancelling, or accepting without a file, leaves Files, FileName and FilterIndex as they
    // were.
    if (!Application().Backend().FileDialog(request) || request.Files.empty()) return false;
    Files = request.Files;
    FileName = Files.front();
    FilterIndex = request.FilterIndex;
    return true;
}

bool TColorDialog::Execute() {
    uint32_t color = static_cast<uint32_t>(ColorToRGB(Color));
    // Custom colours the list does not name are white.
    std::vector<uint32_t> custom(16, 0xFFFFFF);
    for (const std::string& entry : CustomColors) {
        const size_t equals = entry.find('=');
        // With the equals sign at index 6, the name is exactly "Color" and one letter from A to P.
        // "ColorC=0000FF" puts 0x0000FF in custom[2]; other entries are skipped.
        if (equals != 6 || entry.compare(0, 5, "Color") != 0 || entry[5] < 'A' || entry[5] > 'P') continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(entry.c_str() + 7, &end, 16);
        // The rest of the entry must be a hexadecimal number of at most 24 bits, or the slot stays
        // white.
        if (end != entry.c_str() + 7 && *end == 0 && value <= 0xFFFFFF) custom[static_cast<size_t>(entry[5] - 'A')] = static_cast<uint32_t>(value);
    }
    Application().CancelHint();
    ModalOpening();
    const bool chosen = Application().Backend().ColorDialog(color, custom);
    // Rewritten before the answer is checked, so custom colours the backend changed are kept even
    // when the dialog is cancelled.
    CustomColors.clear();
    for (size_t i = 0; i < custom.size() && i < 16; ++i) {
        char line[32];
        // Padded to six digits, so the entry reads back through the parser above.
        std::snprintf(line, sizeof line, "Color%c=%.6X", static_cast<char>('A' + i), custom[i] & 0xFFFFFF);
        CustomColors.push_back(line);
    }
    if (!chosen) return false;
    Color = static_cast<TColor>(color);
    return true;
}

bool TFontDialog::Execute() {
    TCanvasFont font = Font;
    Application().CancelHint();
    ModalOpening();
    if (!Application().Backend().FontDialog(font)) return false;
    Font = font;
    return true;
}

namespace {
std::function<bool(const std::string&)>& ShellOpenHandler() {
    static std::function<bool(const std::string&)> handler;
    return handler;
}
}  // namespace

bool ShellOpen(const std::string& urlOrPath, std::function<void()> onLateFailure) {
    // A handler's answer is final: the backend is not asked and onLateFailure is dropped.
    if (ShellOpenHandler()) return ShellOpenHandler()(urlOrPath);
    std::function<void(bool)> lateAnswer;
    if (onLateFailure)
        lateAnswer = [onLateFailure = std::move(onLateFailure)](bool opened) {
            // Queued, not called here, because the answer may come outside the window thread.
            if (!opened) TApplication::QueueCall(onLateFailure);
        };
    return Application().Backend().OpenURL(urlOrPath, std::move(lateAnswer));
}

void SetShellOpenHandler(std::function<bool(const std::string&)> handler) { ShellOpenHandler() = std::move(handler); }

bool SetDialogLanguage(const std::string& locale) { return Application().Backend().SetDialogLanguage(locale); }
