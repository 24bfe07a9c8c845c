/*
 * Lets the user pick the picture or movie file for a new picture stage and set its timing, with
 * helpers that choose, load and refuse picture files. Control runs from the select button through
 * OpenPictureFile to ChooseFile, which loads the file into the preview and enables Ok if it is
 * accepted. FileName is the state these steps share and must be set before ShowSelectedFile runs.
 * Prepare returns the dialog to its starting state between uses, and LoadLanguage writes the
 * captions, both at construction and from the language hook.
 */
#include "app/program/form_add_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/movie_pictures.h"
#include "app/program/dialog_layout.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ucsysutils.h"
#include "controls/ui/bmspinedit.h"
#include "imaging/core/ie_messages.h"
#include "imaging/core/ie_view.h"
#include "imaging/dialogs/ie_open_dialog.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

constexpr int kDialogWidth = 540;
constexpr int kDialogHeight = 620;
constexpr int kEditHeight = 26;

// Breaks a text into lines no wider than width in the font (at spaces; a
// word wider than the line stands on a line of its own).
std::vector<WideString> WrapText(const WideString& text, const TCanvasFont& font, int width) {
    TBitmap scratch;
    TCanvas canvas(scratch);
    canvas.Font = font;
    std::vector<WideString> lines;
    WideString line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(u' ', at);
        if (end == WideString::npos) end = text.size();
        const WideString word = text.substr(at, end - at);
        // Lines are filled greedily: with room for "aa bb" but not for "aa bb cc", the text "aa bb
        // cc" gives the lines "aa bb" and "cc". The test for an empty line below keeps a first
        // word that is too wide from pushing an empty line ahead of it.
        const WideString longer = line.empty() ? word : line + u" " + word;
        if (!line.empty() && canvas.TextExtent(longer).cx > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        at = end + 1;
    }
    // The line still being filled is not yet in the list. An empty text yields no lines, so
    // callers must not take a first line for granted.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

void TranslatePictureDialog() {
    // The image library's own row of texts takes the interface's language
    // for the words its open dialog shows (UTF-8, as the dialog reads them).
    for (uint8_t id : {0, 58, 87, 125, 126, 127, 131, 132, 139, 140, 141, 142, 143, 144, 145}) {
        // Translating from the English row, not from the user row written below, lets this run
        // again after a change of language without looking up words already translated.
        const WideString english = UcSystem::Utf8ToWide(IEGetLanguageWord(id, msEnglish));
        IESetLanguageWord(msUser, id, UcSystem::WideToUtf8(LangText(english)));
    }
}

WideString OpenPictureFile(const WideString& currentFile) {
    IEInitIOUnit();
    IERegisterOpenDialog();
    // A view of its own, with no owner, only for its input/output component.
    TVidurErView view(nullptr);
    auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
    if (!io) return u"";
    TranslatePictureDialog();
    io->MsgLanguage = msUser;
    return io->ExecuteOpenDialog(WideExtractFilePath(currentFile), u"", false, 1, u"", u"");
}

bool ShowPictureFile(TUcLabel* label, TVidurErView& view, const WideString& path, std::string* why) {
    IEInitIOUnit();
    if (label) label->SetCaption(path);
    bool loaded = false;
    std::string reason;
    if (!path.empty()) {
        auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        try {
            // A file the user chose may cost more than one the program was given.
            io->LoadPurpose = TWorkPurpose::Chosen;
            io->LoadFromFile(UcSystem::WideToUtf8(path));
            // A load can end without an exception and still have been aborted, so both ways of
            // failing are caught and each records its reason.
            loaded = !io->AbortFlag;
            if (!loaded) reason = io->LastError();
        } catch (const std::exception& error) {
            reason = error.what();
        }
        // A load that reports no failure but leaves no bitmap, or one with no width, counts as
        // failed too.
        if (loaded && (view.GetIEBitmap() == nullptr || view.GetIEBitmap()->GetWidth() <= 0)) {
            loaded = false;
            reason = "the file holds no picture";
        }
    }
    // Clears whatever an earlier file left in the view. An empty path also comes here, which is
    // how Prepare empties the preview.
    if (!loaded) view.Blank();
    view.Update();
    view.Invalidate();
    // An empty path returns false with an empty reason: nothing was loaded, but there is nothing
    // to report either. Old text in why is overwritten in both outcomes.
    if (why) *why = loaded || path.empty() ? std::string() : UcSystem::WideToUtf8(PictureLoadFailure(path, reason));
    return loaded;
}

bool IsMovieFile(const WideString& path) {
    std::ifstream in(UcSystem::WideToUtf8(path), std::ios::binary);
    char signature[3] = {};
    // A file that cannot be opened or is shorter than three bytes fails this read and is no movie.
    if (!in.read(signature, 3)) return false;
    // SWF files begin with FWS (uncompressed), CWS (zlib) or ZWS (LZMA), so only the first letter
    // varies.
    return (signature[0] == 'F' || signature[0] == 'C' || signature[0] == 'Z') && signature[1] == 'W' &&
           signature[2] == 'S';
}

WideString UnreadablePictureText(const WideString& path, const std::string& why) {
    WideString text = LangText(u"This file is not a picture that can be read:") + u"\n" + path;
    if (!why.empty()) text += u"\n" + UcSystem::Utf8ToWide(why);
    return text;
}

TFormAddImage::TFormAddImage(TComponent* owner) : TUcForm(owner) {
    SetVisible(false);
    SetBounds(0, 0, kDialogWidth, kDialogHeight);
    Position = TPosition::poOwnerFormCenter;
    auto label = [this](TUcLabel*& l, TWinControl* parent, int left, int top) {
        l = new TUcLabel(this);
        l->SetBounds(left, top, 10, 10);
        l->SetParent(parent);
    };
    auto spin = [this](TBMSpinEdit*& s, TWinControl* parent, int left, int top) {
        s = new TBMSpinEdit(this);
        s->SetParent(parent);
        s->SetMinValue(0);
        s->SetMaxValue(1000);
        s->SetPrecision(1);
        s->Increment = 0.1;
        s->SetBounds(left, top, 110, kEditHeight);
    };
    label(LblFile, this, 12, 12);
    label(LblSelectedFile, this, 12, 36);
    // A long path keeps its start and file name.
    LblSelectedFile->SetPathEllipsis(true);
    LblSelectedFile->SetBounds(12, 36, kDialogWidth - 24, 20);
    VidurErPreview = new TVidurErView(this);
    VidurErPreview->SetParent(this);
    // The preview is 540 - 24 - 150 = 366 wide and ends at 378, ten pixels before the button at
    // 540 - 12 - 140 = 388.
    VidurErPreview->SetBounds(12, 60, kDialogWidth - 24 - 150, 210);
    BtnSelect = new TUcButton(this);
    BtnSelect->SetParent(this);
    BtnSelect->SetBounds(kDialogWidth - 12 - 140, 60, 140, 30);
    BtnSelect->OnClick = [this](TComponent*) { BtnSelectClick(); };

    GbxImageTiming = new TFramePanel(this);
    GbxImageTiming->SetParent(this);
    GbxImageTiming->SetBounds(12, 282, kDialogWidth - 24, 158);
    RdoDynamicImage = new TUcRadioButton(this);
    RdoDynamicImage->SetParent(GbxImageTiming);
    RdoDynamicImage->SetBounds(14, 26, kDialogWidth - 60, kEditHeight);
    label(LblImageStageEnter, GbxImageTiming, 40, 62);
    spin(SpinEditImageStageEnter, GbxImageTiming, kDialogWidth - 24 - 126, 58);
    label(LblImageStageDuration, GbxImageTiming, 40, 94);
    spin(SpinEditImageStageDuration, GbxImageTiming, kDialogWidth - 24 - 126, 90);
    RdoStaticImage = new TUcRadioButton(this);
    RdoStaticImage->SetParent(GbxImageTiming);
    RdoStaticImage->SetBounds(14, 122, kDialogWidth - 60, kEditHeight);
    // Both buttons share one handler, as it reads the state of the dynamic button and not which
    // one was clicked.
    RdoDynamicImage->OnClick = [this](TComponent*) { RdoStaticImageClick(); };
    RdoStaticImage->OnClick = [this](TComponent*) { RdoStaticImageClick(); };

    GbxHelp = new TFramePanel(this);
    GbxHelp->SetParent(this);
    GbxHelp->SetBounds(12, 450, kDialogWidth - 24, 116);
    label(LblDescription1, GbxHelp, 14, 24);
    label(noteMore_, GbxHelp, 14, 44);
    label(LblDescription2, GbxHelp, 14, 68);
    label(LblHelp, GbxHelp, 14, 90);
    LblHelp->Font.Color = RGBColor(0x00, 0x33, 0xCC);
    LblHelp->Font.Underline = true;

    BtnOk = new TUcButton(this);
    BtnOk->SetDefault(true);
    BtnOk->SetParent(this);
    BtnOk->SetBounds(kDialogWidth - 12 - 2 * 96 - 8, kDialogHeight - 42, 96, 30);
    BtnOk->OnClick = [this](TComponent*) {
        // ModalResult stays untouched when SettleNumbers gives false, so the dialog stays open.
        if (SettleNumbers(*this)) ModalResult = mrOk;
    };
    BtnCancel = AddDialogButton(*this, kDialogWidth - 12 - 96, kDialogHeight - 42, mrCancel);
    BtnCancel->SetBounds(kDialogWidth - 12 - 96, kDialogHeight - 42, 96, 30);
    // Comes last, since it reaches LoadLanguage, which writes to the controls made above.
    UcFormCreate();
}

TFormAddImage::~TFormAddImage() {
    // The controls go after this: they call the dialog no more.
    for (TControl* control : std::initializer_list<TControl*>{BtnSelect, RdoDynamicImage, RdoStaticImage, BtnOk, BtnCancel})
        control->OnClick = nullptr;
}

void TFormAddImage::UcFormCreate() {
    FileName.clear();
    VidurErPreview->SetMouseInteract(0);
    VidurErPreview->SetCursor(crArrow);
    VidurErPreview->AutoShrink = true;
    VidurErPreview->SetZoomFilter(rfNone);
    LoadLanguage();
    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::AddImage, [this] { LoadLanguage(); });
    RdoDynamicImage->SetChecked(true);
    BtnOk->SetEnabled(false);
}

void TFormAddImage::LoadLanguage() {
    SetCaption(LangText(u"Select Image File"));
    LblFile->SetCaption(LangText(u"Selected File") + u":");
    BtnSelect->SetCaption(LangText(u"Select File"));
    BtnOk->SetCaption(LangText(u"Ok"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    GbxHelp->SetCaption(LangText(u"Help information"));
    // The first note takes two lines of the group.
    const std::vector<WideString> note =
        WrapText(LangText(u"The incoming time will be ignored if the option \"Ignore incoming time setting, show "
                          u"stages one after another\" is selected."),
                 LblDescription1->Font, kDialogWidth - 60);
    LblDescription1->SetCaption(note.empty() ? WideString() : note[0]);
    WideString rest;
    // Lines from the second on are joined again into one caption: a note broken into a, b and c
    // shows a in the first label and "b c" in the second, so a longer translation loses no words.
    for (size_t i = 1; i < note.size(); ++i) rest += (i > 1 ? u" " : u"") + note[i];
    noteMore_->SetCaption(rest);
    LblDescription2->SetCaption(LangText(u"More timing parameters can be set at the \"Timing\" tab."));
    LblHelp->SetCaption(LangText(u"How to set timing parameters?"));
    RdoStaticImage->SetCaption(LangText(u"Display as static image on background"));
    RdoDynamicImage->SetCaption(LangText(u"Display as dynamic image"));
    GbxImageTiming->SetCaption(LangText(u"Timing"));
    LblImageStageEnter->SetCaption(LangText(u"Incoming time of the image (Seconds)") + u":");
    LblImageStageDuration->SetCaption(LangText(u"Time of the image displays on Flash movie (Seconds):"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

bool TFormAddImage::ShowSelectedFile(std::string* why) {
    return ShowPictureFile(LblSelectedFile, *VidurErPreview, FileName, why);
}

void TFormAddImage::BtnSelectClick() {
    const WideString chosen = OpenPictureFile(FileName);
    // The file taken, the keyboard goes to Ok: Enter takes it, and Space
    // does not open the file dialog again.
    if (!chosen.empty() && ChooseFile(chosen) && BtnOk->CanFocus()) BtnOk->SetFocus();
}

bool TFormAddImage::ChooseFile(const WideString& path) {
    const WideString before = FileName;
    FileName = path;
    std::string why;
    // The signature is read only when the picture load failed. A movie is then taken with a blank
    // preview and its path in the label.
    if (ShowSelectedFile(&why) || IsMovieFile(path)) {
        BtnOk->SetEnabled(true);
        return true;
    }
    // Nothing is taken from a file that holds no picture: the choice made
    // before stays.
    FileName = before;
    // Loads the earlier file again for the label and preview. No reason is asked for, so why still
    // holds that of the refused file for the message.
    ShowSelectedFile();
    // With a.png chosen before, refusing notes.txt leaves Ok enabled; refusing the very first
    // choice leaves FileName empty and Ok disabled.
    BtnOk->SetEnabled(!FileName.empty());
    Application().MessageBox(UcSystem::WideToUtf8(UnreadablePictureText(path, why)), "", MB_OK | MB_ICONWARNING);
    return false;
}

void TFormAddImage::RdoStaticImageClick() {
    const bool dynamic = RdoDynamicImage->Checked();
    for (TControl* control : std::initializer_list<TControl*>{LblImageStageEnter, SpinEditImageStageEnter,
                                                             LblImageStageDuration, SpinEditImageStageDuration})
        control->SetEnabled(dynamic);
}

void TFormAddImage::Prepare() {
    FileName.clear();
    ShowSelectedFile();
    BtnOk->SetEnabled(false);
    RdoDynamicImage->SetChecked(true);
    RdoStaticImage->SetChecked(false);
    SpinEditImageStageEnter->SetValue(0);
    SpinEditImageStageDuration->SetValue(1);
    // Called directly so that the timing fields match the dynamic choice even if setting the
    // buttons raised no click.
    RdoStaticImageClick();
    // A result left from the last use would otherwise still stand when the dialog is shown again.
    ModalResult = mrNone;
    if (auto* owner = dynamic_cast<TControl*>(Owner())) {
        // An owner at 100 and 1000 wide puts a 540 wide dialog at 100 + (1000 - 540) / 2 = 330. An
        // owner that is no control, or none, leaves the position alone.
        SetBounds(owner->Left() + (owner->Width() - Width()) / 2, owner->Top() + (owner->Height() - Height()) / 2,
                  Width(), Height());
    }
}
