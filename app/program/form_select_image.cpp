#include "app/program/form_select_image.h"

#include "app/program/dialog_layout.h"
#include "controls/ucsysutils.h"
#include "imaging/core/ie_view.h"
#include "imaging/dialogs/ie_open_dialog.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/system_colours.h"

TFormSelectImage::TFormSelectImage(TComponent* owner) : TUcForm(owner) {
    SetBounds(220, 160, 460, 400);
    Position = TPosition::poOwnerFormCenter;
    Color = SystemColours::clBtnFace;

    LblFile = new TUcLabel(this);
    LblFile->SetBounds(16, 16, 10, 10);
    LblFile->SetParent(this);
    LblSelectedFile = new TUcLabel(this);
    LblSelectedFile->SetBounds(16, 38, 10, 10);
    LblSelectedFile->SetParent(this);
    // A long path keeps its start and file name.
    LblSelectedFile->SetPathEllipsis(true);
    LblSelectedFile->SetBounds(16, 38, 460 - 32 - 16, 20);

    VidurErPreview = new TVidurErView(this);
    // Room beside it for the buttons to grow to their captions.
    VidurErPreview->SetBounds(16, 64, 280, 280);
    VidurErPreview->SetParent(this);

    auto button = [this](TUcButton*& b, int left, int top) {
        b = new TUcButton(this);
        b->SetBounds(left, top, 100, 27);
        b->SetParent(this);
    };
    button(BtnSelect, 340, 64);
    button(BtnRemove, 340, 100);
    // OK is the default button (Enter), Cancel answers Escape.
    BtnOk = AddDialogButton(*this, 232, 356, mrOk);
    BtnOk->SetBounds(232, 356, 100, 27);
    BtnCancel = AddDialogButton(*this, 340, 356, mrCancel);
    BtnCancel->SetBounds(340, 356, 100, 27);
    BtnSelect->OnClick = [this](TComponent*) { BtnSelectClick(); };
    BtnRemove->OnClick = [this](TComponent*) { BtnRemoveClick(); };

    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::SelectImage, [this] { LoadLanguage(); });
    UcFormCreate();
}

TFormSelectImage::~TFormSelectImage() = default;

void TFormSelectImage::UcFormCreate() {
    IEInitIOUnit();
    IERegisterOpenDialog();
    FileName.clear();
    VidurErPreview->SetMouseInteract(0);
    VidurErPreview->SetCursor(crArrow);
    VidurErPreview->AutoShrink = true;
    VidurErPreview->SetZoomFilter(rfNone);
    LoadLanguage();
}

void TFormSelectImage::LoadLanguage() {
    SetCaption(LangText(u"Select Image File"));
    LblFile->SetCaption(LangText(u"Selected File") + u":");
    BtnSelect->SetCaption(LangText(u"Select File"));
    BtnRemove->SetCaption(LangText(u"Remove Selection"));
    BtnOk->SetCaption(LangText(u"Ok"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

void TFormSelectImage::ShowSelectedFile() {
    LblSelectedFile->SetCaption(FileName);
    bool shown = false;
    if (!FileName.empty()) {
        try {
            auto* io = dynamic_cast<TVidurErIO*>(VidurErPreview->GetVidurErIO());
            if (io) {
                io->LoadPurpose = TWorkPurpose::Chosen;
                io->LoadFromFile(UcSystem::WideToUtf8(FileName));
                shown = !io->AbortFlag && !VidurErPreview->IsImageEmpty();
            }
        } catch (const std::exception&) {
            shown = false;
        }
    }
    // Nothing of a failed load, nor of the picture before, stays in view.
    if (!shown) VidurErPreview->Clear();
    VidurErPreview->Update();
    VidurErPreview->Repaint();
}

bool TFormSelectImage::PreviewShowsPicture() { return !VidurErPreview->IsImageEmpty(); }

void TFormSelectImage::BtnSelectClick() {
    // A view of its own runs the dialog, so that a file looked at there
    // leaves the preview as it is.
    TVidurErView view(nullptr);
    auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
    if (!io) return;
    const std::u16string chosen = io->ExecuteOpenDialog(WideExtractFilePath(FileName), u"", false, 1);
    if (chosen.empty()) return;
    FileName = chosen;
    ShowSelectedFile();
    // The file chosen, Enter takes it.
    if (BtnOk->CanFocus()) BtnOk->SetFocus();
}

void TFormSelectImage::BtnRemoveClick() {
    FileName.clear();
    ShowSelectedFile();
}

bool TFormSelectImage::Execute(WideString& fileName) {
    FileName = fileName;
    ShowSelectedFile();
    ModalResult = mrNone;
    if (ShowModal() != mrOk) return false;
    fileName = FileName;
    return true;
}
