// The base of the image library's dialogs that run a platform common dialog
// (the open-file dialog): the window's life (shown, closed), the language
// of its texts and the standard options of an open-file dialog with their
// platform flag values.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/ie_messages.h"
#include "platform/ui/backend.h"
#include "platform/ui/component.h"
#include "platform/ui/control.h"

// The platform's 22 standard open options.
enum TOpenOption : uint8_t {
    ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
    ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
    ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks,
    ofEnableIncludeNotify, ofEnableSizing, ofDontAddToRecent, ofForceShowHidden,
};
using TOpenOptions = uint32_t;
constexpr TOpenOptions OFO(TOpenOption option) { return 1u << option; }
// The platform flag of each option (ofReadOnly 0x1 ... ofForceShowHidden
// 0x10000000) and the flags of a set of options.
uint32_t OpenOptionFlag(TOpenOption option);
uint32_t OpenOptionsFlags(TOpenOptions options);

using THelpContext = int32_t;

class TIECommonDialog : public TComponent {
public:
    explicit TIECommonDialog(TComponent* owner = nullptr) : TComponent(owner) {}
    bool Ctl3D = true;
    THelpContext HelpContext = 0;
    TNotifyEvent OnClose;
    TNotifyEvent OnShow;
    TMsgLanguage MsgLanguage = msSystem;
    bool ShowPlacesBar = true;
    bool ExtendedDialog = true;
    // True when the user confirmed.
    virtual bool Execute() = 0;
    // A dialog window is live (between its showing and its closing).
    bool Live() const { return live_ != nullptr; }

protected:
    // Runs the platform dialog of the request modally; its notifications
    // reach NotifyShow and NotifyClose. The result is the platform's.
    bool RunModal(TFileDialogRequest& request);
    virtual void NotifyShow() {
        if (OnShow) OnShow(this);
    }
    virtual void NotifyClose() {
        if (OnClose) OnClose(this);
    }
    // The platform dialog while it is live, else nullptr.
    TFileDialogLive* live_ = nullptr;
    std::string templateName_;
};
