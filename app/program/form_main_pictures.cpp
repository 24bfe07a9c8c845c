// Picture stages: the picture editor on the "Text and image" page (its four
// tabs, the picture-effect tree and its parameters, the enabling rules),
// choosing another picture for a stage, and adding a picture stage through
// the add-picture dialog.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "app/app_utils.h"
#include "app/program/form_add_image.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "app/program/params_grid.h"
#include "app/program/spin_edit.h"
#include "controls/ucsystem.h"
#include "controls/ui/bmspinedit.h"
#include "imaging/core/ie_view.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

constexpr int kEditHeight = 26;
// The longest URL address and target a stage keeps.
constexpr size_t kMaxUrlLength = 254;

int Rounded(double value) { return static_cast<int>(std::lrint(value)); }

// The trim comes before the cut, so outer spaces do not use up the limit: three spaces followed by
// 254 characters keep all 254.
WideString TrimmedUrl(const WideString& text) {
    WideString trimmed = WideTrim(text);
    if (trimmed.size() > kMaxUrlLength) trimmed.resize(kMaxUrlLength);
    return trimmed;
}

void EnableAll(std::initializer_list<TControl*> controls, bool on) {
    for (TControl* control : controls) control->SetEnabled(on);
}

}  // namespace

// Needs BtnAddText, PageTextParams and ChkDisplayOneByOne to exist already, the last with its own
// click handler set: their bounds are read here and that handler is wrapped. The controls' change
// handlers lead to UpdatePictureOption, which writes the selected stage;
// LoadPictureStageIntoEditor goes the other way.
void TFormMain::BuildPicturePage() {
    TPagePanel* page = TabText;
    // The command below "Add text...".
    BtnAddImage = new TUcButton(this);
    BtnAddImage->SetParent(page);
    BtnAddImage->SetBounds(BtnAddText->Left(), BtnAddText->Top() + 34, BtnAddText->Width(), BtnAddText->Height());
    Caption(u"Add image...", [this](const WideString& text) { BtnAddImage->SetCaption(text); });
    BtnAddImage->OnClick = [this](TComponent*) { BtnAddImageClick(); };
    PageImageParams = new TUcPageControl(this);
    PageImageParams->SetParent(page);
    // The picture editor takes exactly the place of the text editor. The two lie on top of each
    // other, so LoadPictureStageIntoEditor hides one when it shows the other.
    const TRect bounds = PageTextParams->BoundsRect();
    PageImageParams->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    // The caption callback may run again when the language changes, long after this lambda's
    // parameters are gone. It therefore captures a copy of the pointer, not the reference to the
    // member.
    auto tab = [&](TUcTabSheet*& sheet, const WideString& caption) {
        sheet = new TUcTabSheet(this);
        sheet->SetPageControl(PageImageParams);
        Caption(caption, [sheet](const WideString& text) { sheet->SetCaption(text); });
    };
    tab(TabImage, u"Image");
    tab(TabImageEffect, u"Select image effect");
    tab(TabImageURL, u"Web link");
    tab(TabImageTiming, u"Timing");
    const int width = PageImageParams->Width() - 8;
    // An empty caption registers no callback. Labels whose text is set elsewhere, such as the
    // selected file's path, are then not overwritten when the language changes.
    auto label = [&](TUcLabel*& l, TWinControl* parent, int left, int top, const WideString& caption) {
        l = new TUcLabel(this);
        l->SetBounds(left, top, 10, 10);
        l->SetParent(parent);
        if (!caption.empty()) Caption(caption, [l](const WideString& text) { l->SetCaption(text); });
    };
    auto frame = [&](TFramePanel*& box, TWinControl* parent, int left, int top, int w, int h,
                     const WideString& caption) {
        box = new TFramePanel(this);
        box->SetBounds(left, top, w, h);
        box->SetParent(parent);
        Caption(caption, [box](const WideString& text) { box->SetCaption(text); });
    };
    // The type to create is taken from the member's own declaration, so one helper makes both the
    // check boxes and the radio buttons.
    auto check = [&](auto*& box, TWinControl* parent, int left, int top, int w, const WideString& caption) {
        using T = std::remove_reference_t<decltype(*box)>;
        box = new T(this);
        box->SetBounds(left, top, w, kEditHeight);
        box->SetParent(parent);
        Caption(caption, [b = box](const WideString& text) { b->SetCaption(text); });
    };
    // OnChange is attached last. Setting the limits and precision could otherwise call
    // UpdatePictureOption, which reads controls this method has yet to create.
    auto spin = [&](TBMSpinEdit*& s, TWinControl* parent, int left, int top, int w, double lo, double hi,
                    int precision, double step) {
        s = new TBMSpinEdit(this);
        s->SetParent(parent);
        s->SetMinValue(lo);
        s->SetMaxValue(hi);
        s->SetPrecision(precision);
        s->Increment = step;
        s->SetBounds(left, top, w, kEditHeight);
        s->OnChange = [this](TComponent*) { UpdatePictureOption(); };
    };

    // The picture and its properties.
    label(LblFileCaption, TabImage, 8, 6, u"Selected file");
    label(LblSelectedFile, TabImage, 8, 26, u"");
    // A long path keeps its start and file name.
    LblSelectedFile->SetPathEllipsis(true);
    // The left column only: the properties' frame stands beside it.
    LblSelectedFile->SetBounds(8, 26, 220, 20);
    VidurErPreview = new TVidurErView(this);
    VidurErPreview->SetParent(TabImage);
    VidurErPreview->SetBounds(8, 48, 220, 160);
    VidurErPreview->SetMouseInteract(0);
    VidurErPreview->SetCursor(crArrow);
    VidurErPreview->AutoShrink = true;
    VidurErPreview->SetZoomFilter(rfNone);
    BtnSelect = new TUcButton(this);
    BtnSelect->SetParent(TabImage);
    BtnSelect->SetBounds(8, 214, 220, 30);
    Caption(u"Select file", [this](const WideString& text) { BtnSelect->SetCaption(text); });
    BtnSelect->OnClick = [this](TComponent*) { BtnSelectClick(); };
    frame(GbxImageProperty, TabImage, 238, 2, width - 240, 244, u"Image properties");
    // The value column gives way when the page is narrow. A page control 600 wide makes width 592,
    // and 592 - 240 - 190 - 12 = 150, the full size; each pixel less takes one from the edits.
    const int valueLeft = 190, valueWidth = std::min(150, width - 240 - valueLeft - 12);
    label(LblImagePosSize, GbxImageProperty, 12, 30, u"Size and position");
    CmbImagePosSize = new TUcComboBox(this);
    CmbImagePosSize->SetParent(GbxImageProperty);
    CmbImagePosSize->SetStyle(csDropDownList);
    CmbImagePosSize->SetBounds(valueLeft, 26, valueWidth, kEditHeight);
    CmbImagePosSize->OnChange = [this](TComponent*) { CmbImagePosSizeChange(); };
    // The placement names follow the language, the chosen one stays.
    Caption(u"Center", [this](const WideString&) {
        // The index is read before the list is cleared, since an emptied list has no choice left
        // to ask for. On the first run nothing is chosen and the index is below 0, so the first
        // name is taken.
        const int index = CmbImagePosSize->ItemIndex();
        CmbImagePosSize->Items().Clear();
        // The order is part of the data: the index is stored as the stage's PlacementMode and
        // compared with pmCenter and pmCustom in PicturePlacementRule. Names may change with the
        // language, their positions may not.
        for (const WideString& name : {SharedStrings().Center, SharedStrings().Custom, SharedStrings().Stretch})
            CmbImagePosSize->Items().Add(name);
        CmbImagePosSize->SetItemIndex(index < 0 ? 0 : index);
    });
    label(LblImageLeft, GbxImageProperty, 12, 66, u"Left:");
    spin(SpinEditImageLeft, GbxImageProperty, valueLeft, 62, valueWidth, -1000, 1000, 0, 1);
    label(LblImageTop, GbxImageProperty, 12, 100, u"Top:");
    spin(SpinEditImageTop, GbxImageProperty, valueLeft, 96, valueWidth, -1000, 1000, 0, 1);
    label(LblImageScale, GbxImageProperty, 12, 134, u"Scale");
    spin(SpinEditImageScale, GbxImageProperty, valueLeft, 130, valueWidth, 0, 1000, 0, 1);
    // The gauge spans only 1 to 500, while the edit itself accepts 0 to 1000.
    SpinEditImageScale->SetGaugeMinValue(1);
    SpinEditImageScale->SetGaugeMaxValue(500);
    label(LblImageRotate, GbxImageProperty, 12, 168, u"Rotate:");
    spin(SpinEditImageRotate, GbxImageProperty, valueLeft, 164, valueWidth, 0, 360, 0, 1);
    label(LblImageAlpha, GbxImageProperty, 12, 202, u"Transparency alpha(%):");
    spin(SpinEditImageAlpha, GbxImageProperty, valueLeft, 198, valueWidth, 0, 100, 0, 1);

    // The effect: the tree of picture templates and the chosen one's
    // parameters.
    label(LblImageEffect, TabImageEffect, 8, 6, u"");
    // The label was made with an empty caption so that this callback alone composes its text. With
    // 12 templates it reads "Select image effect (12) :". FillPictureEffectTree builds the same
    // text, so a change of format belongs in both.
    Caption(u"Select image effect", [this](const WideString& text) {
        LblImageEffect->SetCaption(text + u" (" + UcSystem::Utf8ToWide(std::to_string(ImageTemplateCount)) + u") :");
    });
    label(LblImageEffectParams, TabImageEffect, width / 2 + 4, 6, u"");
    const int effectHeight = PageImageParams->Height() - 64;
    TreeImageEffect = new TTreeView(this);
    TreeImageEffect->SetParent(TabImageEffect);
    TreeImageEffect->SetBounds(8, 28, width / 2 - 12, effectHeight);
    // The chosen effect stays marked while the focus is in the parameter grid beside the tree.
    TreeImageEffect->HideSelection = false;
    TreeImageEffect->OnChanging = [this](TComponent*, TTreeNode* node, bool& allow) {
        TreeImageEffectChanging(node, allow);
    };
    TreeImageEffect->OnChange = [this](TComponent*, TTreeNode* node) { TreeImageEffectChange(node); };
    lstImageEffectParams = new TValueListEditor(this);
    lstImageEffectParams->SetParent(TabImageEffect);
    lstImageEffectParams->SetBounds(width / 2 + 4, 28, width / 2 - 12, effectHeight);
    Caption(u"Parameters:", [this](const WideString& text) {
        // Only a node with a parent is a template. With a theme node or nothing selected the label
        // shows the bare word, otherwise the template's name, " - " and the word, in the same form
        // as ShowImageEffect writes it.
        TTreeNode* node = TreeImageEffect->Selected();
        LblImageEffectParams->SetCaption(node && node->Parent() ? node->Text() + u" - " + text : text);
    });
    lstImageEffectParams->OnStringsChange = [this](TComponent*) { lstImageEffectParamsStringsChange(); };
    lstImageEffectParams->OnEditButtonClick = [this](TComponent*) { lstImageEffectParamsEditButtonClick(); };

    // The web link.
    check(ChkImageURLReplay, TabImageURL, 8, 6, width - 16, u"Replay Flash movie when user clicks on the image");
    ChkImageURLReplay->OnClick = [this](TComponent*) { UpdatePictureOption(); };
    check(ChkImageURL, TabImageURL, 8, 36, width - 16, u"Open web page when user clicks on the image");
    ChkImageURL->OnClick = [this](TComponent*) { ChkImageURLClick(); };
    frame(GbxImageURL, TabImageURL, 8, 68, width - 16, 140, u"Web page address");
    check(RdoImageURL, GbxImageURL, 14, 28, 180, u"URL address:");
    EditImageURL = new TUcEdit(this);
    EditImageURL->SetParent(GbxImageURL);
    EditImageURL->SetBounds(200, 28, width - 16 - 214, kEditHeight);
    EditImageURL->OnChange = [this](TComponent*) { UpdatePictureOption(); };
    check(RdoImageClickTAG, GbxImageURL, 14, 62, width - 44, u"Redirect to the URL specified in the clickTAG argument");
    RdoImageURL->OnClick = [this](TComponent*) { RdoImageURLClick(); };
    RdoImageClickTAG->OnClick = [this](TComponent*) { RdoImageURLClick(); };
    label(LblImageURLTarget, GbxImageURL, 14, 102, u"URL target:");
    CmbImageURLTarget = new TUcComboBox(this);
    CmbImageURLTarget->SetParent(GbxImageURL);
    CmbImageURLTarget->SetBounds(200, 98, 160, kEditHeight);
    for (const char16_t* target : {u"_blank", u"_top", u"_parent", u"_self"}) CmbImageURLTarget->Items().Add(target);
    // Picking an item writes it back; typed text goes with the next change.
    CmbImageURLTarget->OnSelect = [this](TComponent*) { UpdatePictureOption(); };

    // The timing.
    const int spinLeft = width - 16 - 140;
    check(RdoDynamicImage, TabImageTiming, 8, 2, width / 2 - 12, u"Display as dynamic image");
    check(RdoStaticImage, TabImageTiming, width / 2, 2, width / 2 - 8, u"Display as static image on background");
    RdoDynamicImage->OnClick = [this](TComponent*) { RdoStaticImageClick(); };
    RdoStaticImage->OnClick = [this](TComponent*) { RdoStaticImageClick(); };
    frame(GbxImageTimingEnter, TabImageTiming, 8, 32, width - 16, 112, u"When the image enters Flash movie");
    label(LblImageStageEnter, GbxImageTimingEnter, 14, 26, u"Incoming time of the image (Seconds)");
    spin(SpinEditImageStageEnter, GbxImageTimingEnter, spinLeft, 22, 120, 0, 1000, 1, 0.1);
    check(ChkImageRemovePreviousStages, GbxImageTimingEnter, 14, 52, spinLeft - 20,
          u"Remove all kept texts and images of previous stages");
    ChkImageRemovePreviousStages->OnClick = [this](TComponent*) { UpdatePictureOption(); };
    label(LblImageStageDelayAfterPrev, GbxImageTimingEnter, 14, 86, u"Delay (Seconds) before the image enters Flash movie:");
    spin(SpinEditImageStageAfterPrev, GbxImageTimingEnter, spinLeft, 82, 120, 0, 1000, 1, 0.1);
    frame(GbxImageTimingDuration, TabImageTiming, 8, 148, width - 16, 56, u"When the image displays on Flash movie");
    label(LblImageStageDuration, GbxImageTimingDuration, 14, 26,
          u"Time of the image displays on Flash movie (Seconds):");
    spin(SpinEditImageStageDuration, GbxImageTimingDuration, spinLeft, 22, 120, 0, 1000, 1, 0.1);
    frame(GbxImageTimingLeave, TabImageTiming, 8, 208, width - 16, 52, u"When the image leaves Flash movie");
    check(ChkImageKeepTextAfterStage, GbxImageTimingLeave, 14, 22, width - 44,
          u"Keep the image on Flash movie after the current stage ends");
    ChkImageKeepTextAfterStage->OnClick = [this](TComponent*) { UpdatePictureOption(); };

    // The editor stays hidden until LoadPictureStageIntoEditor shows it for a picture stage.
    PageImageParams->SetActivePageIndex(0);
    PageImageParams->SetVisible(false);
    // The one-by-one option decides the picture editor's timing controls
    // too.
    ChkDisplayOneByOne->OnClick = [this, click = ChkDisplayOneByOne->OnClick](TComponent* sender) {
        PictureTimingRule();
        if (click) click(sender);
    };
    // While the window goes, its controls call it no more.
    FDetachPictureControls.Detach = [this] {
        // The tree's handlers go before its items do: clearing the items changes the selection,
        // which would otherwise call back into the window.
        TreeImageEffect->OnChanging = nullptr;
        TreeImageEffect->OnChange = nullptr;
        TreeImageEffect->OnCustomDrawItem = nullptr;
        // A tree window that goes with a selection asks about it while Qt
        // takes it apart: it goes empty.
        TreeImageEffect->Items().Clear();
        lstImageEffectParams->OnStringsChange = nullptr;
        lstImageEffectParams->OnEditButtonClick = nullptr;
        CmbImagePosSize->OnChange = nullptr;
        CmbImageURLTarget->OnSelect = nullptr;
        EditImageURL->OnChange = nullptr;
        for (TBMSpinEdit* edit : {SpinEditImageLeft, SpinEditImageTop, SpinEditImageScale, SpinEditImageRotate,
                                  SpinEditImageAlpha, SpinEditImageStageEnter, SpinEditImageStageAfterPrev,
                                  SpinEditImageStageDuration})
            edit->OnChange = nullptr;
        // ChkDisplayOneByOne belongs to another part of the window but is listed because its
        // wrapped handler reaches the picture's timing controls. A control that gets a handler in
        // BuildPicturePage needs an entry in this method too.
        for (TControl* control : std::initializer_list<TControl*>{
                 ChkImageURLReplay, ChkImageURL, RdoImageURL, RdoImageClickTAG, RdoDynamicImage, RdoStaticImage,
                 ChkImageRemovePreviousStages, ChkImageKeepTextAfterStage, BtnSelect, BtnAddImage, ChkDisplayOneByOne})
            control->OnClick = nullptr;
    };
}

// The dialog is created on the first call and then reused, so the spin ranges are hooked up once.
// BtnAddImageClick calls Prepare before each showing because the same object comes back with its
// earlier state.
TFormAddImage* TFormMain::FormAddImage() {
    if (!FFormAddImage) {
        FFormAddImage = new TFormAddImage(this);
        // A text a spin edit refuses is said.
        SaySpinRanges(*FFormAddImage);
    }
    return FFormAddImage;
}

bool TFormMain::PictureOneByOne() { return ChkDisplayOneByOne->Checked(); }

// Gives nullptr both when no stage is selected and when the selected one is a text stage. The
// callers take that as nothing to edit.
StageRecord* TFormMain::ShownPictureStage() {
    StageRecord* stage = SelectedStage();
    return stage && stage->PictureStage ? stage : nullptr;
}

// Setting a control can fire its change handler, and UpdatePictureOption writes all fields at
// once. Without the flag, setting Left would store the former stage's Top, Scale and the rest into
// this stage. The earlier flag value is put back at the end, so a load inside another load does
// not end the outer one's protection.
void TFormMain::LoadPictureStageIntoEditor(StageRecord& stage) {
    const bool wasLoading = FPictureLoading;
    FPictureLoading = true;
    PageImageParams->SetVisible(true);
    PageTextParams->SetVisible(false);
    ShowPictureFile(LblSelectedFile, *VidurErPreview, MakeAbsolutePath(stage.PictureFile));
    // A stored mode outside the list shows as the nearest entry: 7 selects index 2 and -1 selects
    // index 0. The stage itself keeps its number until the next change writes the controls back.
    CmbImagePosSize->SetItemIndex(std::clamp(stage.PlacementMode, 0, 2));
    SpinEditImageLeft->SetValue(stage.Left);
    SpinEditImageTop->SetValue(stage.Top);
    SpinEditImageScale->SetValue(stage.Scale);
    SpinEditImageRotate->SetValue(stage.Rotation);
    SpinEditImageAlpha->SetValue(stage.Alpha);
    ChkImageURLReplay->SetChecked(stage.UrlReplays);
    ChkImageURL->SetChecked(stage.HasUrl);
    // Any kind other than 1 shows as a plain address, and UpdatePictureOption then stores it as 0.
    if (stage.UrlKind == 1)
        RdoImageClickTAG->SetChecked(true);
    else
        RdoImageURL->SetChecked(true);
    EditImageURL->SetText(stage.UrlAddress);
    CmbImageURLTarget->SetText(stage.UrlTarget);
    if (stage.StaticStage)
        RdoStaticImage->SetChecked(true);
    else
        RdoDynamicImage->SetChecked(true);
    SpinEditImageStageEnter->SetValue(stage.EnterTime);
    ChkImageRemovePreviousStages->SetChecked(stage.RemovePrevious);
    SpinEditImageStageAfterPrev->SetValue(stage.DelayAfterPrevious);
    SpinEditImageStageDuration->SetValue(stage.Duration);
    ChkImageKeepTextAfterStage->SetChecked(stage.KeepText);
    // The stage's effect: its template's node selected in the tree, the
    // grid showing the stage's own parameters (also those of a template not
    // installed here).
    if (stage.Effect) {
        // Selecting the node does not go through ChooseImageEffect, which returns at once while
        // FPictureLoading is set. The shown names are therefore recorded here. With the former
        // stage's names left in place, choosing that stage's effect again would count as no change
        // and be ignored.
        SelectEffectNode(*TreeImageEffect, stage.Effect->ThemeName, stage.Effect->TemplateName);
        FShownImageTheme = stage.Effect->ThemeName;
        FShownImageTemplate = stage.Effect->TemplateName;
        ShowImageEffect(*stage.Effect);
    } else {
        TakeParamsGridValues(*lstImageEffectParams, nullptr, FFillingImageGrid);
    }
    // The rules read the controls, not the stage, so they run after all values are in place.
    PicturePlacementRule();
    PictureURLRule();
    PictureTimingRule();
    FPictureLoading = wasLoading;
}

// The common handler of the picture controls. It does not ask which one changed but copies them
// all into the stage, so each must already show this stage's values; the two loading flags keep it
// out until they do.
void TFormMain::UpdatePictureOption() {
    if (FPictureLoading || FEditorLoading) return;
    StageRecord* stage = ShownPictureStage();
    if (!stage) return;
    // A list without a choice gives -1, which is stored as 0.
    stage->PlacementMode = std::max(0, CmbImagePosSize->ItemIndex());
    stage->Left = Rounded(SpinEditImageLeft->Value());
    stage->Top = Rounded(SpinEditImageTop->Value());
    stage->Scale = Rounded(SpinEditImageScale->Value());
    stage->Rotation = Rounded(SpinEditImageRotate->Value());
    stage->Alpha = Rounded(SpinEditImageAlpha->Value());
    stage->UrlReplays = ChkImageURLReplay->Checked();
    stage->HasUrl = ChkImageURL->Checked();
    stage->UrlKind = RdoImageClickTAG->Checked() ? 1 : 0;
    // Only the stored copy is trimmed and cut. The edit keeps what was typed, so a space at the
    // end does not vanish under the user's cursor.
    stage->UrlAddress = TrimmedUrl(EditImageURL->Text());
    stage->UrlTarget = TrimmedUrl(CmbImageURLTarget->Text());
    stage->StaticStage = RdoStaticImage->Checked();
    stage->EnterTime = static_cast<float>(SpinEditImageStageEnter->Value());
    stage->RemovePrevious = ChkImageRemovePreviousStages->Checked();
    stage->DelayAfterPrevious = static_cast<float>(SpinEditImageStageAfterPrev->Value());
    stage->Duration = static_cast<float>(SpinEditImageStageDuration->Value());
    stage->KeepText = ChkImageKeepTextAfterStage->Checked();
    MarkPreviewNeeded();
}

// Custom opens position, scale and rotation, Center only scale and rotation, and Stretch none of
// them. Alpha is not touched here and stays usable in each mode.
void TFormMain::PicturePlacementRule() {
    const int mode = CmbImagePosSize->ItemIndex();
    EnableAll({LblImageLeft, LblImageTop, SpinEditImageLeft, SpinEditImageTop}, mode == pmCustom);
    EnableAll({LblImageScale, LblImageRotate, SpinEditImageScale, SpinEditImageRotate},
              mode == pmCenter || mode == pmCustom);
}

// The address edit is left out of the common list because it needs two conditions: the link
// switched on and the plain address chosen over clickTAG. The replay box does not depend on the
// link.
void TFormMain::PictureURLRule() {
    const bool url = ChkImageURL->Checked();
    EnableAll({GbxImageURL, RdoImageURL, RdoImageClickTAG, LblImageURLTarget, CmbImageURLTarget}, url);
    EditImageURL->SetEnabled(url && RdoImageURL->Checked());
}

// A static picture turns all of this off. A dynamic one has duration and keeping on in either
// case; one-by-one display swaps the incoming time for the delay and the removal of earlier
// stages. Disabled controls keep their values, and UpdatePictureOption still stores them.
void TFormMain::PictureTimingRule() {
    const bool dynamic = RdoDynamicImage->Checked();
    const bool oneByOne = PictureOneByOne();
    EnableAll({GbxImageTimingEnter, GbxImageTimingDuration, LblImageStageDuration, SpinEditImageStageDuration,
               GbxImageTimingLeave, ChkImageKeepTextAfterStage},
              dynamic);
    EnableAll({LblImageStageEnter, SpinEditImageStageEnter}, dynamic && !oneByOne);
    EnableAll({ChkImageRemovePreviousStages, LblImageStageDelayAfterPrev, SpinEditImageStageAfterPrev},
              dynamic && oneByOne);
}

void TFormMain::CmbImagePosSizeChange() {
    UpdatePictureOption();
    PicturePlacementRule();
}

void TFormMain::ChkImageURLClick() {
    UpdatePictureOption();
    PictureURLRule();
}

// Serves both radio buttons. The choice between them affects only the address edit, so only that
// is renewed, by the same condition as in PictureURLRule; the two must stay in step.
void TFormMain::RdoImageURLClick() {
    UpdatePictureOption();
    EditImageURL->SetEnabled(ChkImageURL->Checked() && RdoImageURL->Checked());
}

// Serves both timing radio buttons, so the rule runs whichever way the choice goes.
void TFormMain::RdoStaticImageClick() {
    UpdatePictureOption();
    PictureTimingRule();
}

void TFormMain::BtnAddImageClick() {
    if (FOpeningPictureDialog) return;
    // A field with a refused text stops the command before the dialog opens, so the window is not
    // left with an unsettled edit.
    if (!FieldsTaken()) return;
    // The flag stays set while the dialog is up, so a second click that arrives meanwhile is
    // dropped at the first line of this method.
    TFlagSet opening(FOpeningPictureDialog);
    TFormAddImage& dialog = *FormAddImage();
    dialog.Prepare();
    if (dialog.ShowModal() != mrOk || dialog.FileName.empty()) return;
    std::unique_ptr<StageRecord> stage = NewStageEffect(0, true);
    // Stages keep the path in relative form. Code that opens or shows the picture turns it back
    // with MakeAbsolutePath, as LoadPictureStageIntoEditor does.
    stage->PictureFile = MakeRelativePath(dialog.FileName);
    stage->EnterTime = static_cast<float>(dialog.SpinEditImageStageEnter->Value());
    stage->Duration = static_cast<float>(dialog.SpinEditImageStageDuration->Value());
    stage->StaticStage = dialog.RdoStaticImage->Checked();
    stage->PictureStage = true;
    // Ownership passes on here and the local pointer is empty afterwards, so the stage must be
    // filled in before this call.
    AppendStage(std::move(stage));
}

// Returns true only when the stage has taken the path. ShowPictureFile serves as both the test and
// the display, so a refused file has already disturbed the label and preview, and the stage's own
// picture must be shown again. A movie file is accepted even when it cannot be previewed.
bool TFormMain::ReplaceStagePicture(const WideString& path) {
    StageRecord* stage = ShownPictureStage();
    if (!stage) return false;
    std::string why;
    if (!ShowPictureFile(LblSelectedFile, *VidurErPreview, path, &why) && !IsMovieFile(path)) {
        // The stage keeps its picture.
        ShowPictureFile(LblSelectedFile, *VidurErPreview, MakeAbsolutePath(stage->PictureFile));
        Application().MessageBox(UcSystem::WideToUtf8(UnreadablePictureText(path, why)), "", MB_OK | MB_ICONWARNING);
        return false;
    }
    stage->PictureFile = MakeRelativePath(path);
    UpdateStageItem(LbxText->ItemIndex());
    MarkPreviewNeeded();
    return true;
}

void TFormMain::BtnSelectClick() {
    StageRecord* stage = ShownPictureStage();
    if (!stage) return;
    // The dialog is given the stage's present picture. An empty answer leaves the stage as it is.
    const WideString chosen = OpenPictureFile(MakeAbsolutePath(stage->PictureFile));
    if (!chosen.empty()) ReplaceStagePicture(chosen);
}

// ---------------------------------------------------------------- the effect

void TFormMain::ShowImageEffect(const EffectRecord& effect) {
    LblImageEffectParams->SetCaption(EffectDisplayName(effect.TemplateName) + u" - " + LangText(u"Parameters:"));
    // The flag lets lstImageEffectParamsStringsChange tell rows written by this fill from the
    // user's edits, which it would store in the effect.
    FillParamsGrid(*lstImageEffectParams, effect, FFillingImageGrid);
}

void TFormMain::FillPictureEffectTree() {
    FillEffectTreeView(*TreeImageEffect, Project().TreeImageEffect);
    // The count is read again after the tree is filled; the caption made in BuildPicturePage holds
    // the count of that moment.
    LblImageEffect->SetCaption(LangText(u"Select image effect") + u" (" +
                               UcSystem::Utf8ToWide(std::to_string(ImageTemplateCount)) + u") :");
}

// Keeps the theme icons in step with the selection, image 2 for the theme that holds the chosen
// template and 3 for the one being left, and decides whether the change may happen. Theme nodes
// cannot be selected, only templates. While a stage is loading the fields are not asked, since the
// change is then the program's own.
void TFormMain::TreeImageEffectChanging(TTreeNode* node, bool& allowChange) {
    // No node means the selection is being cleared: only the old theme's icon is set back, and
    // there is nothing to refuse.
    if (!node) {
        if (TTreeNode* previous = TreeImageEffect->Selected())
            if (TTreeNode* theme = previous->Parent() ? previous->Parent() : previous) theme->SetImageIndex(3);
        return;
    }
    // Another effect is a way out of the fields: a text the grid refuses
    // keeps the effect it belongs to.
    if (!node->Parent() || (!FEditorLoading && !FPictureLoading && !FieldsTaken())) {
        allowChange = false;
        return;
    }
    // The old theme is reset before the new one is marked. When both templates lie in the same
    // theme, its icon goes to 3 and then to 2, and so ends up marked; the reverse order would
    // leave it unmarked.
    if (TTreeNode* previous = TreeImageEffect->Selected())
        if (TTreeNode* theme = previous->Parent() ? previous->Parent() : previous) theme->SetImageIndex(3);
    node->Parent()->SetImageIndex(2);
}

void TFormMain::TreeImageEffectChange(TTreeNode* node) {
    if (!node || !node->Parent()) return;
    // The names come from EffectNodeName and not from the node's displayed text, because they
    // serve as the key for finding the template.
    ChooseImageEffect(EffectNodeName(*node->Parent()), EffectNodeName(*node));
}

void TFormMain::lstImageEffectParamsStringsChange() {
    if (FFillingImageGrid || FEditorLoading || FPictureLoading) return;
    // The preview is renewed only when the call reports that values were taken.
    if (TakeParamsGridValues(*lstImageEffectParams, ShownImageEffect(), FFillingImageGrid)) MarkPreviewNeeded();
}

void TFormMain::lstImageEffectParamsEditButtonClick() { EditGridRowColor(*lstImageEffectParams, ShownImageEffect()); }

void TFormMain::EditGridRowColor(TValueListEditor& grid, EffectRecord* effect) {
    const int row = grid.Row();
    // Valid rows run from 1 to RowCount() - 1; row 0 holds no parameter. Without an effect there
    // is nothing to look the row up in.
    if (!effect || row < 1 || row >= grid.RowCount()) return;
    const WideString key = grid.Keys(row);
    // Only a colour has a colour to choose (a picture row's ellipsis does
    // nothing).
    const TEffectParam* param = ParamOfGridRow(*effect, key);
    if (!param || !WideSameText(param->Type, u"color")) return;
    TColorDialog dialog(nullptr);
    try {
        dialog.Color = HexToColor(grid.Values(key));
    } catch (const std::exception&) {
        dialog.Color = 0;  // a value that is no colour starts on black
    }
    // Only the grid is written here. The colour reaches the effect through the grid's change
    // handler, the same way as a typed value. Cancelling the dialog changes nothing.
    if (dialog.Execute()) grid.SetValues(key, ColorToHex(dialog.Color));
}

// Applies a template chosen in the tree: finds it, remembers it as the shown one, gives the
// selected picture stage its own copy and fills the grid. A name that is not in the project's tree
// leaves everything as it was.
void TFormMain::ChooseImageEffect(const WideString& theme, const WideString& templateName) {
    if (FEditorLoading || FPictureLoading) return;
    // Choosing the shown effect again must do nothing: a fresh copy of the template would replace
    // the parameters the user has already changed in this stage.
    if (WideSameText(theme, FShownImageTheme) && WideSameText(templateName, FShownImageTemplate)) return;
    TEffectTemplateNode* node = Project().TreeImageEffect.Find(theme, templateName);
    if (!node || !node->Effect) return;
    FShownImageTheme = theme;
    FShownImageTemplate = templateName;
    StageRecord* stage = SelectedStage();
    // With a text stage selected the choice is remembered, but no stage, grid or preview changes.
    if (stage && !stage->PictureStage) return;
    // The stage gets a copy, so editing its parameters leaves the template and other stages alone.
    // This frees the stage's former effect, and pointers obtained earlier from ShownImageEffect go
    // stale.
    if (stage) stage->Effect = ::CopyEffectRecord(*node->Effect);
    ShowImageEffect(stage ? *stage->Effect : *node->Effect);
    MarkPreviewNeeded();
}

// Gives the record the grid edits. For a picture stage it is the stage's own effect, possibly
// null; for a text stage nothing; with no stage selected it is the template's record itself, so
// edits then change the template held in the project's tree. The pointer is borrowed and should
// not be kept across a change of effect or stage.
EffectRecord* TFormMain::ShownImageEffect() {
    StageRecord* stage = SelectedStage();
    if (stage) return stage->PictureStage ? stage->Effect.get() : nullptr;
    TEffectTemplateNode* node = Project().TreeImageEffect.Find(FShownImageTheme, FShownImageTemplate);
    return node ? node->Effect.get() : nullptr;
}

// Returns false and leaves the effect unchanged when the caption matches no parameter, the value
// is empty or the check refuses it.
bool TFormMain::StoreEffectParam(EffectRecord& effect, const WideString& caption, const WideString& value) {
    TEffectParam* param = ParamOfGridRow(effect, caption);
    if (!param || value.empty()) return false;
    const std::optional<WideString> taken = CheckEffectParamValue(*param, value);
    if (!taken) return false;
    // What is stored is the check's result, which need not be the text as typed.
    param->Value = *taken;
    MarkPreviewNeeded();
    return true;
}
