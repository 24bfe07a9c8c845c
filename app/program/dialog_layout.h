// What the program's fixed dialogs share: the client area of a given size
// (the frame around it added), centred on their owner when shown, and
// buttons that close the dialog with a modal result.
#pragma once

#include <algorithm>
#include <vector>

#include "app/program/spin_edit.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/stdctrls.h"

inline void SetDialogClientSize(TUcForm& form, int width, int height) {
    form.SetBounds(0, 0, width, height);
    form.Handle();
    form.SetBounds(0, 0, width + (form.Width() - form.ClientWidth()), height + (form.Height() - form.ClientHeight()));
    form.Position = TPosition::poOwnerFormCenter;
}

// A 90 x 30 button at the place given; a result other than mrNone closes the
// dialog with it when clicked, and the one of mrOk is the default button
// (Enter), which closes it only once its number fields hold numbers they
// take (SettleNumbers). The one of mrCancel is the cancel button: Escape
// clicks it, wherever the focus is.
inline TUcButton* AddDialogButton(TUcForm& form, int left, int top, int result = mrNone) {
    auto* button = new TUcButton(&form);
    button->SetBounds(left, top, 90, 30);
    button->SetParent(&form);
    if (result != mrNone)
        button->OnClick = [&form, result](TComponent*) {
            if (result != mrOk || SettleNumbers(form)) form.ModalResult = result;
        };
    button->SetDefault(result == mrOk);
    button->Cancel = result == mrCancel;
    return button;
}

// The width a button, check box or radio button needs for its caption in
// the platform's look; its own width where the platform does not say.
inline int CaptionWidth(TStandardControl& control) {
    control.Handle();
    TSize size;
    if (control.SendClassMessage(BCM_GETIDEALSIZE, 0, reinterpret_cast<intptr_t>(&size)) == 0) return control.Width();
    return size.cx;
}

// Buttons side by side as designed, each made as wide as its caption needs
// in the current language (never narrower than designed): a widened button
// moves the ones after it along, away from the row's anchored end. Fit()
// runs again after every change of language.
class TButtonRow {
public:
    TButtonRow() = default;
    TButtonRow(std::vector<TStandardControl*> buttons, bool anchoredRight) : right_(anchoredRight) {
        for (TStandardControl* b : buttons) items_.push_back({b, b->Left(), b->Width()});
        if (right_) std::reverse(items_.begin(), items_.end());
    }
    bool Holds(const TControl* button) const {
        return std::any_of(items_.begin(), items_.end(), [button](const TItem& item) { return item.Button == button; });
    }
    void Fit() {
        int shift = 0;
        for (const TItem& item : items_) {
            const int width = std::max(item.Width, CaptionWidth(*item.Button));
            const int left = right_ ? item.Left + item.Width - shift - width : item.Left + shift;
            item.Button->SetBounds(left, item.Button->Top(), width, item.Button->Height());
            shift += width - item.Width;
        }
    }

private:
    struct TItem {
        TStandardControl* Button;
        int Left, Width;
    };
    std::vector<TItem> items_;
    bool right_ = false;
};

// Controls in rows and columns as designed (a label, then the field it
// names, then the next label...; nullptr for an empty cell): each column
// after the first starts where designed or, where a caption before it is
// wider in the current language, a gap after the widest. Fit() runs again
// after every change of language; the first column stays as designed.
class TControlColumns {
public:
    TControlColumns() = default;
    explicit TControlColumns(std::vector<std::vector<TControl*>> rows) : rows_(std::move(rows)) {
        for (const auto& row : rows_) {
            if (designed_.size() < row.size()) designed_.resize(row.size(), 0);
            for (size_t c = 0; c < row.size(); ++c)
                if (row[c]) designed_[c] = std::max(designed_[c], row[c]->Left());
        }
    }
    void Fit() {
        constexpr int kGap = 8;
        for (size_t c = 1; c < designed_.size(); ++c) {
            int left = designed_[c];
            for (const auto& row : rows_)
                if (c < row.size() && row[c] && row[c - 1]) left = std::max(left, row[c - 1]->Left() + row[c - 1]->Width() + kGap);
            for (const auto& row : rows_)
                if (c < row.size() && row[c]) row[c]->SetBounds(left, row[c]->Top(), row[c]->Width(), row[c]->Height());
        }
    }

private:
    std::vector<std::vector<TControl*>> rows_;
    std::vector<int> designed_;
};

// The push buttons of a window, in rows as designed (buttons of one parent
// at one height, each within a short gap of the next), fitted to their
// captions by FitDialogButtons. A row that ends in the right part of its
// parent grows to the left, any other to the right.
class TDialogButtons : public TComponent {
public:
    explicit TDialogButtons(TComponent* owner) : TComponent(owner) {}
    std::vector<TButtonRow> Rows;
};

// Makes every push button of the window (owned by it) as wide as its
// caption needs in the current language; call it after the captions are
// set. The first call takes the design as it stands; a later one with
// takeNewButtons also takes that of the buttons made since (a window made
// in parts), which must then stay as long as the window.
inline void FitDialogButtons(TWinControl& window, bool takeNewButtons = false) {
    TDialogButtons* design = nullptr;
    for (int i = 0; i < window.ComponentCount() && !design; ++i)
        design = dynamic_cast<TDialogButtons*>(window.Components(i));
    if (design && !takeNewButtons) {
        for (TButtonRow& row : design->Rows) row.Fit();
        return;
    }
    if (!design) design = new TDialogButtons(&window);
    std::vector<TStandardControl*> buttons;
    for (int i = 0; i < window.ComponentCount(); ++i)
        if (auto* button = dynamic_cast<TButton*>(window.Components(i)); button && button->Parent() &&
            std::none_of(design->Rows.begin(), design->Rows.end(), [button](const TButtonRow& row) { return row.Holds(button); }))
            buttons.push_back(button);
    std::sort(buttons.begin(), buttons.end(), [](TStandardControl* a, TStandardControl* b) {
        if (a->Parent() != b->Parent()) return a->Parent() < b->Parent();
        if (a->Top() != b->Top()) return a->Top() < b->Top();
        return a->Left() < b->Left();
    });
    constexpr int kGap = 24;
    for (size_t first = 0; first < buttons.size();) {
        size_t last = first + 1;
        while (last < buttons.size() && buttons[last]->Parent() == buttons[first]->Parent() &&
               buttons[last]->Top() == buttons[first]->Top() &&
               buttons[last]->Left() <= buttons[last - 1]->Left() + buttons[last - 1]->Width() + kGap)
            ++last;
        std::vector<TStandardControl*> row(buttons.begin() + static_cast<long>(first),
                                           buttons.begin() + static_cast<long>(last));
        const int right = row.back()->Left() + row.back()->Width();
        design->Rows.emplace_back(row, right * 5 > row.back()->Parent()->ClientWidth() * 3);
        first = last;
    }
    for (TButtonRow& row : design->Rows) row.Fit();
}
