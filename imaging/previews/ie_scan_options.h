// The settings dialog of a scanner: one row per option the device has in
// use, made from the option's own description (SANE's descriptors), since
// SANE devices bring no dialog of their own. A switch is a check box, a
// value from a list a drop-down list, a number in a range a spin edit with
// its pop-up slider, any other number a spin edit, free text an edit, an
// action a button; options in use only in another mode are hidden until a
// change brings them in, and tables (gamma curves) stay as the device has
// them. Each change goes to the open device at once, so
// the rows follow what the device makes of it; OK keeps the changed
// options in the settings (OptionValues and the capabilities), which the
// next acquisition applies. Cancel changes nothing.
//
// Registered as the acquisition's settings dialog: an acquisition with
// VisibleDialog shows it first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/ui/bmspinedit.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "imaging/io/ie_twain_params.h"

class TIEScanOptionsDialog : public TUcForm {
public:
    // Opens the selected source and readies it as the next acquisition
    // would; no source, or one that cannot be opened, raises EAcquireError
    // with the reason. A camera offers no options: the dialog then says so.
    TIEScanOptionsDialog(TComponent* owner, TIETWainParams& settings);
    ~TIEScanOptionsDialog() override;

    // Shows the dialog modally; mrOk when the choice was kept.
    int Execute();
    // The control of an option in use (nullptr for another).
    TControl* OptionControl(const std::string& name);
    // A control's value changed: it goes to the device (a refused value is
    // said in the status line and the control shows the device's value).
    void ControlChanged(TControl* control);
    // The options changed so far, in order, with their values as text.
    const std::vector<std::pair<std::string, std::string>>& Changes() const { return changes_; }
    // OK: the changes go into the settings, and the dialog closes.
    void OkClick();
    // What the status line says (the last refusal, empty when none).
    std::u16string StatusText();

    TUcButton* OkButton = nullptr;
    TUcButton* CancelButton = nullptr;

private:
    struct TRow {
        TScanOption Option;
        TUcLabel* Label = nullptr;
        TControl* Control = nullptr;
        // What a drop-down list offers now.
        std::vector<std::u16string> Choices;
    };
    void BuildRows();
    void Refresh(TControl* editing);
    void Layout();
    void ShowValue(TRow& row);
    std::string ValueText(const TRow& row);
    TRow* RowOf(TControl* control);

    TIETWainParams& settings_;
    std::unique_ptr<TScanDevice> device_;
    std::vector<std::unique_ptr<TRow>> rows_;
    std::vector<std::pair<std::string, std::string>> changes_;
    TUcScrollBox* box_ = nullptr;
    TUcLabel* status_ = nullptr;
    bool refreshing_ = false;
};
