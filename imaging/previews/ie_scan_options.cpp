/*
 * Shows a scanner's options as rows of controls and keeps the user's changes for the acquisition
 * settings. The constructor opens the device and builds one row per option; Refresh then copies
 * the device's state into the rows, and Layout places them. A change in a control goes to the
 * device at once through ControlChanged, which reads the options back, since one setting can alter
 * others, and notes the resulting value in changes_. OK copies those notes into the caller's
 * settings, while Cancel drops them. For a camera source there is no device and there are no rows.
 * At static initialization the file also registers the dialog with the acquisition code.
 */
#include "imaging/previews/ie_scan_options.h"

#include <charconv>
#include <cmath>

#include "imaging/io/ie_vidurer_io.h"
#include "platform/codepage.h"

namespace {

// Options sit indented under their group's heading.
constexpr int HeadingLeft = 8, LabelLeft = 20, ControlLeft = 230, ControlWidth = 264, RowHeight = 30;

// A number as SetOption reads it back: '.' whatever the locale.
std::string NumberText(double value, bool integer) {
    // Rounds to the nearest whole number, so 299.6 becomes "300" and not the "299" a cast would
    // give.
    if (integer) return std::to_string(std::lround(value));
    char text[32];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // double, at most 24 characters, so the buffer suffices and the error code needs no check.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The option's value in the same spelling that ValueText gives for a control. ControlChanged
// compares the two texts, so a change of format here has to be made there as well. Groups and
// buttons have no value and give an empty text.
std::string OptionValueText(const TScanOption& option) {
    switch (option.Type) {
        case TScanOptionType::Bool: return option.Number != 0 ? "True" : "False";
        case TScanOptionType::Int: return NumberText(option.Number, true);
        case TScanOptionType::Fixed: return NumberText(option.Number, false);
        case TScanOptionType::String: return option.Text;
        default: return {};
    }
}

// SANE's unit code as the unit's name.
std::u16string UnitName(int32_t unit) {
    switch (unit) {
        case 1: return u"px";
        case 2: return u"bit";
        case 3: return u"mm";
        case 4: return u"dpi";
        case 5: return u"%";
        case 6: return u"\u00B5s";
        // An empty name makes ShowValue leave out the space as well, so a plain number stays "300"
        // where unit 4 gives "300 dpi".
        default: return u"";
    }
}

bool IsList(const TScanOption& option) {
    return option.Constraint == TScanConstraint::StringList || option.Constraint == TScanConstraint::WordList;
}

bool IsNumber(const TScanOption& option) {
    return option.Type == TScanOptionType::Int || option.Type == TScanOptionType::Fixed;
}

}  // namespace

TIEScanOptionsDialog::TIEScanOptionsDialog(TComponent* owner, TIETWainParams& settings)
    : TUcForm(owner), settings_(settings) {
    const std::string name = IEAcquireSourceName(settings);
    // A camera leaves device_ null, and the methods that run from the form's own events test for
    // that before they touch the device.
    if (!IEIsCameraSource(name)) {
        device_ = std::make_unique<TScanDevice>(name);
        // Has to come before BuildRows, which reads the options from the device as this call
        // leaves it.
        IEPrepareAcquireDevice(settings, *device_);
    }
    std::string product = name;
    // The loop runs on after a match, so the last entry with this name and a product name decides
    // the caption. Without one the bare source name stays.
    for (const auto& source : settings.SourceList)
        if (source->Name == name && !source->ProductName.empty()) product = source->ProductName + " (" + name + ")";
    SetCaption(Utf8ToWide("Settings of " + product));
    SetBounds(120, 80, 540, 560);
    box_ = new TUcScrollBox(this);
    box_->SetBounds(8, 8, 524, 460);
    box_->SetParent(this);
    status_ = new TUcLabel(this);
    status_->SetBounds(12, 476, 516, 20);
    status_->SetParent(this);
    auto button = [this](int x, const std::u16string& text) {
        auto* b = new TUcButton(this);
        b->SetBounds(x, 506, 96, 28);
        b->SetParent(this);
        b->SetCaption(text);
        return b;
    };
    OkButton = button(332, u"OK");
    OkButton->SetDefault(true);
    OkButton->OnClick = [this](TComponent*) { OkClick(); };
    CancelButton = button(436, u"Cancel");
    CancelButton->OnClick = [this](TComponent*) { ModalResult = mrCancel; };
    if (device_) BuildRows();
    else status_->SetCaption(u"The camera offers no settings.");
}

TIEScanOptionsDialog::~TIEScanOptionsDialog() = default;

int TIEScanOptionsDialog::Execute() { return ShowModal(); }

// Makes the rows once, in the device's order, which Layout relies on to tell which options belong
// to a heading. The controls are created without values; the closing Refresh fills them in and
// places them.
void TIEScanOptionsDialog::BuildRows() {
    for (TScanOption& option : device_->Options()) {
        // A table (a gamma curve) is no value for one control: it stays as
        // the device has it.
        if (option.Count > 1) continue;
        // Each row lives on the heap, so the reference o and the pointers that RowOf hands out
        // stay valid when rows_ grows and moves its elements.
        auto row = std::make_unique<TRow>();
        row->Option = std::move(option);
        const TScanOption& o = row->Option;
        const std::u16string title = Utf8ToWide(o.Title.empty() ? o.Name : o.Title);
        // Check boxes and buttons carry the title as their own caption, so they get no label.
        if (o.Type != TScanOptionType::Bool && o.Type != TScanOptionType::Button) {
            row->Label = new TUcLabel(this);
            row->Label->SetParent(box_);
            row->Label->SetCaption(title);
            row->Label->SetHint(Utf8ToWide(o.Description));
            row->Label->Font.Bold = o.Type == TScanOptionType::Group;
        }
        TControl* control = nullptr;
        // Being generic, the helper returns the control with its concrete type, so the calls that
        // follow need no cast.
        const auto made = [&o](auto* fresh) {
            fresh->SetHint(Utf8ToWide(o.Description));
            return fresh;
        };
        // A heading gets no control. Its null Control is what Layout later uses to tell headings
        // from option rows.
        if (o.Type == TScanOptionType::Group) {
        } else if (o.Type == TScanOptionType::Bool) {
            auto* check = made(new TUcCheckBox(this));
            check->SetCaption(title);
            check->OnClick = [this](TComponent* sender) { ControlChanged(dynamic_cast<TControl*>(sender)); };
            control = check;
        } else if (o.Type == TScanOptionType::Button) {
            auto* button = made(new TUcButton(this));
            button->SetCaption(title);
            button->OnClick = [this](TComponent* sender) { ControlChanged(dynamic_cast<TControl*>(sender)); };
            control = button;
        } else if (IsList(o)) {
            auto* combo = made(new TUcComboBox(this));
            combo->SetStyle(csDropDownList);
            combo->OnSelect = [this](TComponent* sender) { ControlChanged(dynamic_cast<TControl*>(sender)); };
            control = combo;
        } else if (IsNumber(o)) {
            auto* spin = made(new TBMSpinEdit(this));
            // Fixed-point values in whole steps show no decimals.
            const bool whole = o.Type == TScanOptionType::Int ||
                               (o.Constraint == TScanConstraint::Range && o.Quant >= 1 && o.Quant == std::floor(o.Quant));
            spin->SetPrecision(whole ? 0 : 2);
            spin->SetValueUnit(UnitName(o.Unit));
            spin->SetTrackBarEnabled(o.Constraint == TScanConstraint::Range);
            spin->Buttons().DropVisible = o.Constraint == TScanConstraint::Range;
            spin->OnChange = [this](TComponent* sender) { ControlChanged(dynamic_cast<TControl*>(sender)); };
            control = spin;
        } else {
            auto* edit = made(new TUcEdit(this));
            edit->OnChange = [this](TComponent* sender) { ControlChanged(dynamic_cast<TControl*>(sender)); };
            control = edit;
        }
        if (control) control->SetParent(box_);
        row->Control = control;
        rows_.push_back(std::move(row));
    }
    Refresh(nullptr);
}

// The null test matters: heading rows hold a null Control, so a null argument would otherwise
// match the first heading.
TIEScanOptionsDialog::TRow* TIEScanOptionsDialog::RowOf(TControl* control) {
    for (auto& row : rows_)
        if (control && row->Control == control) return row.get();
    return nullptr;
}

// Gives null for an unknown name, for an option that is inactive at the moment and for a heading.
TControl* TIEScanOptionsDialog::OptionControl(const std::string& name) {
    for (auto& row : rows_)
        if (row->Option.Name == name && row->Option.Active) return row->Control;
    return nullptr;
}

std::u16string TIEScanOptionsDialog::StatusText() { return status_->Caption(); }

// Writes row.Option into the control, so the caller must update the option first. Setting a value
// can fire the control's change event; refreshing_ makes ControlChanged ignore it, or showing a
// value would send it back to the device.
void TIEScanOptionsDialog::ShowValue(TRow& row) {
    const TScanOption& o = row.Option;
    refreshing_ = true;
    if (auto* check = dynamic_cast<TUcCheckBox*>(row.Control)) {
        check->SetChecked(o.Number != 0);
    } else if (auto* combo = dynamic_cast<TUcComboBox*>(row.Control)) {
        // The choices may change with other options (a mode's depths).
        std::vector<std::u16string> choices;
        // Stays -1, no selection, when the device's value is not among the choices.
        int selected = -1;
        if (o.Constraint == TScanConstraint::StringList) {
            for (size_t i = 0; i < o.Strings.size(); ++i) {
                choices.push_back(Utf8ToWide(o.Strings[i]));
                if (o.Strings[i] == o.Text) selected = static_cast<int>(i);
            }
        } else {
            for (size_t i = 0; i < o.Numbers.size(); ++i) {
                const std::u16string unit = UnitName(o.Unit);
                choices.push_back(Utf8ToWide(NumberText(o.Numbers[i], o.Type != TScanOptionType::Fixed)) +
                                  (unit.empty() ? u"" : u" " + unit));
                if (o.Numbers[i] == o.Number) selected = static_cast<int>(i);
            }
        }
        // The list is refilled when its texts differ from those shown last, which row.Choices
        // remembers. The selection is set in either case, since the value can change while the
        // choices stay.
        if (choices != row.Choices) {
            combo->Items().Clear();
            for (const std::u16string& choice : choices) combo->Items().Add(choice);
            row.Choices = std::move(choices);
        }
        combo->SetItemIndex(selected);
    } else if (auto* spin = dynamic_cast<TBMSpinEdit*>(row.Control)) {
        if (o.Constraint == TScanConstraint::Range) {
            spin->SetMinValue(o.Min);
            spin->SetMaxValue(o.Max);
            // Without a step from the device the spin edit moves by 1 for integers and by 0.1 for
            // fixed-point values.
            spin->Increment = o.Quant > 0 ? o.Quant : (o.Type == TScanOptionType::Int ? 1.0 : 0.1);
        } else {
            // SANE words: 32-bit integers, or 16.16 fixed point.
            const double limit = o.Type == TScanOptionType::Int ? 2147483647.0 : 32767.0;
            spin->SetMinValue(-limit);
            spin->SetMaxValue(limit);
        }
        spin->SetValue(o.Number);
    } else if (auto* edit = dynamic_cast<TUcEdit*>(row.Control)) {
        edit->SetText(Utf8ToWide(o.Text));
    }
    refreshing_ = false;
}

// Reads the control back as the text SetOption takes. A combo box is read by its index into the
// option's own list, not by its caption, so "300 dpi" yields "300". With no valid index the
// option's present value is returned, which ControlChanged then treats as no change.
std::string TIEScanOptionsDialog::ValueText(const TRow& row) {
    const TScanOption& o = row.Option;
    if (auto* check = dynamic_cast<TUcCheckBox*>(row.Control)) return check->Checked() ? "True" : "False";
    if (auto* combo = dynamic_cast<TUcComboBox*>(row.Control)) {
        const int index = combo->ItemIndex();
        if (o.Constraint == TScanConstraint::StringList)
            return index >= 0 && index < static_cast<int>(o.Strings.size()) ? o.Strings[static_cast<size_t>(index)]
                                                                            : o.Text;
        const double number = index >= 0 && index < static_cast<int>(o.Numbers.size())
                                  ? o.Numbers[static_cast<size_t>(index)]
                                  : o.Number;
        return NumberText(number, o.Type != TScanOptionType::Fixed);
    }
    if (auto* spin = dynamic_cast<TBMSpinEdit*>(row.Control))
        return NumberText(spin->Value(), o.Type == TScanOptionType::Int);
    if (auto* edit = dynamic_cast<TUcEdit*>(row.Control)) return WideToUtf8(edit->Text());
    return {};
}

// Sends one control's change to the device, shows what came of it and records it for OK. Events
// raised by ShowValue, or from a control without a row, end at the first test.
void TIEScanOptionsDialog::ControlChanged(TControl* control) {
    TRow* row = RowOf(control);
    if (refreshing_ || !device_ || !row) return;
    const std::string name = row->Option.Name;
    const bool typing = dynamic_cast<TUcEdit*>(control) != nullptr;
    const bool action = row->Option.Type == TScanOptionType::Button;
    const std::string value = ValueText(*row);
    // A control that shows the device's value again says nothing new.
    if (!action && value == OptionValueText(row->Option)) return;
    // A refusal is shown in the status line and not passed on. The refresh below still runs, so a
    // control other than a text edit goes back to the value the device holds.
    bool taken = true;
    try {
        device_->SetOption(name, value);
        status_->SetCaption(u"");
    } catch (const EAcquireError& e) {
        status_->SetCaption(Utf8ToWide(e.what()));
        taken = false;
    }
    // A field being typed in keeps its text; every other control shows
    // what the device made of the change.
    Refresh(typing ? control : nullptr);
    // Pressing a button is an action without a value to repeat later, and a refused value was not
    // set, so neither is recorded.
    if (action || !taken) return;
    // Records what the device reports after the change, not what was asked for: if 305 was
    // requested and the device settled on 300, "300" is stored.
    const std::string now = OptionValueText(row->Option);
    // Each option has one entry, which keeps the place of its first change. Setting resolution,
    // then mode, then resolution again leaves resolution first, with its latest value.
    for (auto& [changed, text] : changes_)
        if (changed == name) {
            text = now;
            return;
        }
    changes_.emplace_back(name, now);
}

// Reads the options once and matches them to the rows by name and type; a row without a match
// keeps its old state. The control passed as editing keeps its content, though its option is
// updated and it is still enabled or disabled. Null exempts no control.
void TIEScanOptionsDialog::Refresh(TControl* editing) {
    std::vector<TScanOption> options = device_->Options();
    for (auto& row : rows_)
        for (TScanOption& option : options)
            if (option.Name == row->Option.Name && option.Type == row->Option.Type) {
                row->Option = option;
                if (row->Control && row->Control != editing) ShowValue(*row);
                if (row->Control) row->Control->SetEnabled(option.Settable);
                break;
            }
    // A change can switch other options on or off, so the rows are placed anew each time.
    Layout();
}

// Stacks the visible rows from the top; a hidden row takes no height. A heading at 8 puts the next
// row at 36, and the one after that at 66.
void TIEScanOptionsDialog::Layout() {
    int32_t y = 8;
    for (size_t i = 0; i < rows_.size(); ++i) {
        TRow& row = *rows_[i];
        bool shown = row.Option.Active;
        if (row.Option.Type == TScanOptionType::Group) {
            // A group heading shows while one of its options does.
            shown = false;
            // Looks ahead to the next heading, so a group whose options are all inactive, or that
            // has none, disappears completely.
            for (size_t k = i + 1; k < rows_.size() && rows_[k]->Option.Type != TScanOptionType::Group; ++k)
                shown = shown || rows_[k]->Option.Active;
        }
        if (row.Label) {
            row.Label->SetVisible(shown);
            const int32_t left = row.Control ? LabelLeft : HeadingLeft;
            row.Label->SetBounds(left, y + (row.Control ? 5 : 6), ControlLeft - left - 8, 18);
        }
        if (row.Control) {
            row.Control->SetVisible(shown);
            const bool wide = row.Option.Type == TScanOptionType::Bool;
            const int32_t width = row.Option.Type == TScanOptionType::Button ? 140 : ControlWidth;
            // A check box starts at the label column and is 230 - 20 + 264 = 474 wide, so it ends
            // at 494, level with the right edge of the other full-width controls.
            row.Control->SetBounds(wide ? LabelLeft : ControlLeft, y, wide ? ControlLeft - LabelLeft + ControlWidth : width,
                                   24);
        }
        if (shown) y += row.Option.Type == TScanOptionType::Group ? RowHeight - 2 : RowHeight;
    }
    // Comes last because the scroll range depends on the bounds and visibility just set.
    box_->UpdateScrollBars();
}

// Copies the recorded changes into the caller's settings in the order they were first made, then
// lets the settings read the capabilities from the device, which already has those changes. For a
// camera nothing is copied, yet the dialog still ends with mrOk.
void TIEScanOptionsDialog::OkClick() {
    if (device_) {
        for (const auto& [name, value] : changes_) settings_.SetOption(name, value);
        settings_.ReadCapabilities(*device_);
    }
    ModalResult = mrOk;
}

namespace {
// An acquisition with VisibleDialog shows this dialog first.
const bool kAcquireDialogRegistered = [] {
    // The dialog is complete, rows included, when OnSettingsDialog gets it, so the handler can
    // reach its controls before it is shown. The runner returns true for OK alone.
    IESetAcquireDialogRunner([](TIETWainParams& settings) {
        TIEScanOptionsDialog dialog(nullptr, settings);
        if (settings.OnSettingsDialog) settings.OnSettingsDialog(&dialog);
        return dialog.Execute() == mrOk;
    });
    return true;
}();
}  // namespace

// Nothing refers to this object but the registration above: the
// library's link options ask the linker for this symbol, so that
// linking the library is enough to bring the registration in.
extern "C" const bool twLinkScanOptionsDialog = kAcquireDialogRegistered;
