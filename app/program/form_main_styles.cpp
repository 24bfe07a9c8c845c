// Font styles: the style list on the text-stage editor's "Font" tab, its
// lookups by name and index, and the commands that add, edit and delete a
// style (the font-style dialog edits the record in place).
#include <algorithm>
#include <optional>

#include "app/app_utils.h"
#include "app/program/form_font_option.h"
#include "app/program/form_inputbox.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "app/style_runs.h"
#include "controls/ucsystem.h"
#include "platform/ui/application.h"

void TFormMain::BuildFontStyleControls(TWinControl* parent) {
    if (!parent) parent = TabText;
    GbxEditFontStyles = new TPagePanel(this);
    GbxEditFontStyles->SetBounds(0, 0, parent->Width(), 40);
    GbxEditFontStyles->SetParent(parent);
    CmbFontFormat = new TUcComboBox(this);
    CmbFontFormat->SetStyle(csDropDownList);
    CmbFontFormat->SetBounds(8, 7, 180, 26);
    CmbFontFormat->SetParent(GbxEditFontStyles);
    auto button = [this](TUcButton*& b, int left, int width, const WideString& caption) {
        b = new TUcButton(this);
        b->SetBounds(left, 5, width, 30);
        b->SetParent(GbxEditFontStyles);
        Caption(caption, [b](const WideString& text) { b->SetCaption(text); });
    };
    button(BtnAddFontFormat, 196, 110, u"New style...");
    BtnAddFontFormat->OnClick = [this](TComponent*) { BtnAddFontFormatClick(); };
    button(BtnEditFontFormat, 310, 110, u"Edit style...");
    BtnEditFontFormat->OnClick = [this](TComponent*) { BtnEditFontFormatClick(); };
    button(BtnDelFontFormat, 424, 110, u"Delete style");
    BtnDelFontFormat->OnClick = [this](TComponent*) { BtnDelFontFormatClick(); };
    // The list gives way to the buttons where their captions widen them.
    FLayouts.push_back([this] {
        CmbFontFormat->SetBounds(8, 7, std::min(180, BtnAddFontFormat->Left() - 8 - 8), 26);
    });

    // The name dialog is made once and reused, the font-style dialog when
    // first asked for.
    FormInputbox = new TFormInputbox(this);
    FontStylesFromState();
}

TFormFontOption* TFormMain::FormFontOption() {
    if (!FFormFontOption) {
        FFormFontOption = new TFormFontOption(this);
        FFormFontOption->OnRefreshMainPreview = [this] { RefreshShownTextStage(); };
    }
    return FFormFontOption;
}

std::unique_ptr<FontStyleRecord> TFormMain::NewFontStyle(const WideString& name) {
    auto style = std::make_unique<FontStyleRecord>();
    style->Name = name;
    return style;
}

int TFormMain::FontStyleIndex(const WideString& name) {
    const auto& styles = FState->CmbFontFormat;
    for (size_t i = 0; i < styles.size(); ++i)
        if (WideSameText(styles[i]->Name, name)) return static_cast<int>(i);
    return 0;
}

FontStyleRecord* TFormMain::FindFontStyle(const WideString& name) {
    auto& styles = FState->CmbFontFormat;
    if (styles.empty()) return nullptr;
    return styles[static_cast<size_t>(FontStyleIndex(name))].get();
}

WideString TFormMain::FontStyleName(int index) {
    const auto& styles = FState->CmbFontFormat;
    if (styles.empty()) return u"default";
    if (index < 0 || static_cast<size_t>(index) >= styles.size()) index = 0;
    return styles[static_cast<size_t>(index)]->Name;
}

void TFormMain::FontStylesFromState() {
    if (!CmbFontFormat) return;
    // The style "default" is always the first.
    if (FState->CmbFontFormat.empty()) FState->CmbFontFormat.push_back(NewFontStyle(u"default"));
    CmbFontFormat->Items().Clear();
    for (const auto& style : FState->CmbFontFormat) CmbFontFormat->Items().Add(style->Name);
    // As a project is read, each style read is chosen in turn: the last
    // stays chosen.
    CmbFontFormat->SetItemIndex(CmbFontFormat->Items().GetCount() - 1);
}

void TFormMain::RefreshShownTextStage() {
    if (ShownTextStage && ShownTextStage() && RenderShownTextStage) RenderShownTextStage();
    // A changed style changes every stage written in it, shown or not.
    MarkPreviewNeeded();
}

void TFormMain::BtnAddFontFormatClick() {
    FormInputbox->EditInput->SetText(u"");
    FormInputbox->BtnOk->SetEnabled(false);
    if (FormInputbox->ShowModal() != mrOk) return;
    const WideString name = FormInputbox->InputText();
    if (name.empty()) return;
    FState->CmbFontFormat.push_back(NewFontStyle(name));
    CmbFontFormat->Items().Add(name);
    CmbFontFormat->SetItemIndex(CmbFontFormat->Items().GetCount() - 1);
    MarkPreviewNeeded();
    BtnEditFontFormatClick();
}

void TFormMain::BtnEditFontFormatClick() {
    const int index = CmbFontFormat->ItemIndex();
    if (index < 0 || static_cast<size_t>(index) >= FState->CmbFontFormat.size()) return;
    FontStyleRecord& style = *FState->CmbFontFormat[static_cast<size_t>(index)];
    const FontStyleRecord kept = style;
    TFormFontOption& dialog = *FormFontOption();
    dialog.FontStyle = &style;
    dialog.LoadFontStyle();
    FontDialogOpen = true;
    int result = mrCancel;
    try {
        result = dialog.ShowModal();
    } catch (...) {
        style = kept;
        FontDialogOpen = false;
        dialog.FontStyle = nullptr;
        throw;
    }
    if (result != mrOk) style = kept;
    dialog.FontStyle = nullptr;
    RefreshShownTextStage();
    FontDialogOpen = false;
}

void TFormMain::BtnDelFontFormatClick() {
    const int deleted = CmbFontFormat->ItemIndex();
    if (deleted < 0 || static_cast<size_t>(deleted) >= FState->CmbFontFormat.size()) return;
    if (deleted == 0 || WideSameText(CmbFontFormat->Items().Get(deleted), u"default")) {
        Application().MessageBox(UcSystem::WideToUtf8(SharedStrings().CannotDeleteDefaultStyle), "",
                                 MB_OK | MB_ICONERROR);
        return;
    }
    if (Application().MessageBox(UcSystem::WideToUtf8(SharedStrings().ConfirmDeleteStyle), "",
                                 MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    // The shown text's runs by style index, as the rich edit holds them.
    StageRecord* stage = ShownTextStage ? ShownTextStage() : nullptr;
    std::optional<TStyledLines> lines;
    if (stage && !stage->PictureStage)
        lines = ReadStyledLines(stage->FormattedText, [this](const WideString& name) { return FontStyleIndex(name); });

    FState->CmbFontFormat.erase(FState->CmbFontFormat.begin() + deleted);
    CmbFontFormat->Items().Delete(deleted);
    CmbFontFormat->SetItemIndex(deleted - 1);

    // Text in the deleted style is in "default" now; the styles after it
    // moved up by one.
    if (lines) {
        RenumberAfterDeletedStyle(*lines, deleted);
        stage->FormattedText = WriteStyledLines(*lines, [this](int index) { return FontStyleName(index); });
    }
    RefreshShownTextStage();
}
