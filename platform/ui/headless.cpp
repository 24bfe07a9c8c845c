/*
 * Lets the toolkit run without a desktop: windows are in-memory objects, waiting moves a counter
 * instead of taking time, and message boxes print to stderr and answer themselves. A file dialog
 * is played by a script that is installed beforehand with SetFileDialogScript. FileDialog hands
 * that script a live dialog object, whose methods fire the request's events as they change the
 * folder, the file and the typed text.
 */
#include "platform/ui/headless.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/dialogs.h"

void THeadlessWindow::SetScrollBar(int bar, bool shown, bool enabled, int min, int max, int page, int position) {
    // Bar 0 has the first slot; any other number shares the second.
    bars_[bar == 0 ? 0 : 1] = {shown, enabled, min, max, page, position};
}

std::unique_ptr<TNativeWindow> THeadlessBackend::CreateNativeWindow(TWinControl& control, TNativeWindow* parent) {
    return std::make_unique<THeadlessWindow>(control, parent);
}

void THeadlessBackend::WaitForEvents(int64_t timeoutMs) {
    // Returns at once and moves the clock on by the whole timeout; zero or less leaves it as it
    // is.
    if (timeoutMs > 0) now_ += static_cast<uint64_t>(timeoutMs);
}

int THeadlessBackend::GetSystemMetric(TSystemMetric metric) const {
    switch (metric) {
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 17;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
    }
    return 0;
}

// The condition is tested first, so no message is handled when it already holds.
void THeadlessBackend::RunUntil(const std::function<bool()>& done) {
    while (!done()) Application().HandleMessage();
}

int TUIBackend::MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t flags) {
    std::fprintf(stderr, "%s: %s\n", WideToUtf8(caption).c_str(), WideToUtf8(text).c_str());
    // The low four bits hold the button set, the rest icons and options: 0x24 & 0xF is 4,
    // MB_YESNO, which answers IDYES.
    if ((flags & 0xF) == MB_YESNOCANCEL) return IDCANCEL;
    return (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
}

namespace {

// The file dialog of the headless plugin: a cursor, a folder and the typed
// text, moved only by the test script.
class THeadlessFileDialog : public TFileDialogLive {
public:
    explicit THeadlessFileDialog(TFileDialogRequest& request) : request_(request) {
        folder_ = request.InitialDir;
        if (!request.FileName.empty()) SetTyped(request.FileName);
    }
    std::u16string CurrentFile() const override { return current_; }
    // "/a/b.txt" gives the folder "/a" and the typed text "b.txt"; a path without a slash keeps
    // the folder. All fields are set before an event fires, and the folder's event comes first.
    void SetCurrentFile(const std::u16string& path) override {
        const size_t slash = path.rfind(u'/');
        const std::u16string folder = slash == std::u16string::npos ? folder_ : path.substr(0, slash);
        current_ = path;
        SetTyped(path);
        if (folder != folder_) {
            folder_ = folder;
            if (request_.OnFolderChanged) request_.OnFolderChanged(*this);
        }
        if (request_.OnCurrentChanged) request_.OnCurrentChanged(*this);
    }
    std::u16string Folder() const override { return folder_; }
    std::u16string TypedText() const override { return typed_; }
    int FilterIndex() const override { return request_.FilterIndex; }
    void Accept() override {
        if (done_) return;
        std::u16string name = typed_;
        // A relative name is joined to the folder: "b.txt" in "/a" becomes "/a/b.txt".
        if (!name.empty() && name.front() != u'/' && !folder_.empty()) name = folder_ + u"/" + name;
        if (name.empty()) return;
        const std::vector<std::u16string> files{name};
        // A refusal leaves the dialog open, so the script can change the name and accept again.
        if (request_.OnCanClose && !request_.OnCanClose(files)) return;
        request_.Files = files;
        done_ = accepted_ = true;
    }
    void Cancel() override { done_ = true; }
    bool Grab(TBitmap& picture) override {
        TWinControl* panel = request_.Extension;
        if (!panel || !panel->NativeWindow()) return false;
        // Paints first, so that the surface copied below shows the panel's present state.
        Application().PaintWindows();
        picture = panel->NativeWindow()->Surface();
        return !picture.Empty();
    }
    bool Done() const { return done_; }
    bool Accepted() const { return accepted_; }

private:
    void SetTyped(const std::u16string& path) {
        const size_t slash = path.rfind(u'/');
        typed_ = slash == std::u16string::npos ? path : path.substr(slash + 1);
    }
    TFileDialogRequest& request_;
    std::u16string current_, folder_, typed_;
    bool done_ = false, accepted_ = false;
};

TFileDialogScript& ScriptSlot() {
    static TFileDialogScript script;
    return script;
}

}  // namespace

void SetFileDialogScript(TFileDialogScript script) { ScriptSlot() = std::move(script); }
const TFileDialogScript& FileDialogScript() { return ScriptSlot(); }

bool THeadlessBackend::FileDialog(TFileDialogRequest& request) {
    // The copy keeps the running script alive if it installs another one.
    const TFileDialogScript script = FileDialogScript();
    // Without a script the dialog counts as cancelled, and no event fires.
    if (!script) return false;
    THeadlessFileDialog live(request);
    if (request.Extension) request.Extension->SetVisible(true);
    if (request.OnShow) request.OnShow(live);
    // Runs to its end before the dialog closes; a script that never accepts leaves the result
    // false.
    script(live);
    if (request.OnClose) request.OnClose();
    if (request.Extension) request.Extension->SetVisible(false);
    return live.Accepted();
}
