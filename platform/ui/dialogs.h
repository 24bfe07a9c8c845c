// The clipboard, the common dialogs (open and save file, colour, font) and
// handing an address or a file to the desktop. All go through the running
// platform plugin.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/colour.h"
#include "platform/ui/component.h"

// The clipboard of the desktop. Text is wide; a private format is a MIME
// type of its own ("application/x-<name>") holding bytes.
class TClipboard {
public:
    std::u16string AsText() const;
    void SetAsText(const std::u16string& text);
    bool HasFormat(const std::string& mimeType) const;
    std::string AsFormat(const std::string& mimeType) const;
    // Puts several formats at once (they replace what was there).
    void SetFormats(const std::vector<std::pair<std::string, std::string>>& formats);
    void Clear() { SetFormats({}); }
};
TClipboard& Clipboard();
// The MIME type of a clipboard format name: the one registered for it, else
// a private one ("application/x-<name>").
std::string ClipboardFormatMime(const std::string& name);
// Gives a format name a MIME type of the desktop ("GIF Image": image/gif).
void RegisterClipboardFormat(const std::string& name, const std::string& mimeType);

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
    std::u16string Title, Filter, InitialDir, FileName;
    // Added (without its dot) to a name typed without an extension, before
    // a save dialog asks whether an existing file may be replaced.
    std::u16string DefaultExt;
    int FilterIndex = 1;
    bool MultiSelect = false;
    std::vector<std::u16string> Files;
    // Shows the dialog modally; true when the user chose a file.
    virtual bool Execute();

protected:
    bool save_ = false;
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) { save_ = true; }
};

class TColorDialog : public TComponent {
public:
    explicit TColorDialog(TComponent* owner) : TComponent(owner) {}
    TColor Color = 0;
    // The custom colours, "ColorA=BBGGRR" to "ColorP=BBGGRR" (the colour's
    // value in hexadecimal); the dialog shows them and writes all sixteen
    // back, so colours the user adds are kept for the next time.
    std::vector<std::string> CustomColors;
    bool Execute();
};

class TFontDialog : public TComponent {
public:
    explicit TFontDialog(TComponent* owner) : TComponent(owner) {}
    TCanvasFont Font;
    bool Execute();
};

// Opens an address (http, https, mailto) in the desktop's browser or a file
// with its program; false when nothing took it. A desktop that has not
// answered yet counts as having taken it; should it fail later, however
// late, onLateFailure runs in the window thread.
bool ShellOpen(const std::string& urlOrPath, std::function<void()> onLateFailure = {});
// While set, every ShellOpen goes to the handler instead of the desktop and
// answers what it answers (tests capture the addresses the program opens);
// an empty handler restores the desktop.
void SetShellOpenHandler(std::function<bool(const std::string& urlOrPath)> handler);
// The platform's own dialogs speak the locale's language ("" for English)
// where the system has their translations; false when it has none and they
// stay English.
bool SetDialogLanguage(const std::string& locale);
