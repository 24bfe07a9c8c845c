/*
 * Translates sets of open options into platform flags, and runs the platform's file dialog with
 * its show and close events routed through the dialog object, which holds the live dialog in live_
 * meanwhile.
 */
#include "imaging/dialogs/ie_common_dialog.h"

#include "platform/ui/application.h"

uint32_t OpenOptionFlag(TOpenOption option) {
    // Indexed by the option's enum value, so the order must match TOpenOption: ofAllowMultiSelect
    // is 6 and gives 0x200.
    static constexpr uint32_t kFlags[] = {
        0x1,     0x2,     0x4,     0x8,      0x10,     0x100,    0x200,     0x400,     0x800,     0x1000,   0x2000,
        0x4000,  0x8000,  0x10000, 0x20000,  0x40000,  0x80000,  0x100000,  0x400000,  0x800000,  0x2000000, 0x10000000,
    };
    return option < std::size(kFlags) ? kFlags[option] : 0;
}

uint32_t OpenOptionsFlags(TOpenOptions options) {
    uint32_t flags = 0;
    for (uint8_t option = ofReadOnly; option <= ofForceShowHidden; ++option)
        if (options & OFO(static_cast<TOpenOption>(option))) flags |= OpenOptionFlag(static_cast<TOpenOption>(option));
    return flags;
}

bool TIECommonDialog::RunModal(TFileDialogRequest& request) {
    // The dialog's show and close notifications reach the handlers of this
    // object while the platform dialog is live.
    auto show = request.OnShow;
    request.OnShow = [this, show](TFileDialogLive& live) {
        live_ = &live;
        NotifyShow();
        if (show) show(live);
    };
    auto close = request.OnClose;
    request.OnClose = [this, close] {
        if (close) close();
        // live_ is cleared after this call, so close handlers can still query the dialog.
        NotifyClose();
        live_ = nullptr;
    };
    Application().CancelHint();
    const bool ok = Application().Backend().FileDialog(request);
    // Covers a dialog that returns without reporting its close.
    live_ = nullptr;
    return ok;
}
