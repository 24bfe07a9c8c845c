// Publishing: the publish-options dialog, the capture dialog and the
// update check.
#include <cmath>
#include <filesystem>

#include "app/app_utils.h"
#include "app/program/form_main.h"
#include "app/program/form_publish.h"
#include "app/program/form_publish_image.h"
#include "app/program/form_update.h"
#include "app/program/help.h"
#include "app/program/languages.h"
#include "app/publish.h"
#include "controls/ucsystem.h"
#include "platform/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

// The folder of a file, with its trailing '/'.
WideString FolderOf(const WideString& file) {
    std::string text = std::filesystem::path(UcSystem::WideToUtf8(file)).parent_path().string();
    if (text.empty()) return u"./";
    if (text.back() != '/') text += '/';
    return UcSystem::Utf8ToWide(text);
}

// A name typed without an extension takes the kind's.
WideString WithDefaultExtension(const WideString& file, const WideString& extension) {
    const std::filesystem::path path(UcSystem::WideToUtf8(file));
    if (path.has_extension() || extension.empty()) return file;
    return file + u"." + extension;
}

}  // namespace

TFormPublish* TFormMain::FormPublish() {
    if (!FFormPublish) FFormPublish = new TFormPublish(this);
    return FFormPublish;
}

TFormPublishImageWindow* TFormMain::FormPublishImage() {
    if (!FFormPublishImage) FFormPublishImage = new TFormPublishImageWindow(this);
    return FFormPublishImage;
}

TFormCheckUpdate* TFormMain::FormCheckUpdate() {
    if (!FFormCheckUpdate) FFormCheckUpdate = new TFormCheckUpdate(this);
    return FFormCheckUpdate;
}

TFormUpdate* TFormMain::FormUpdate() {
    if (!FFormUpdate) {
        FFormUpdate = new TFormUpdate(this);
        FFormUpdate->FormCheckUpdate = FormCheckUpdate();
        FFormUpdate->OnShowModal = [this](TUcForm& dialog) { return OnShowModal(dialog); };
    }
    return FFormUpdate;
}

void TFormMain::BuildPublishDialogs() {
    // Each dialog shows centred on the main window.
    OnShowModal = [this](TUcForm& dialog) {
        dialog.SetBounds(Left() + (Width() - dialog.Width()) / 2, Top() + (Height() - dialog.Height()) / 2,
                         dialog.Width(), dialog.Height());
        return dialog.ShowModal();
    };
    OnChooseOutputFile = [](const TPublishSaveDialog& kind, WideString& fileName) {
        TSaveDialog dialog(nullptr);
        dialog.Filter = kind.Filter;
        dialog.FilterIndex = 1;
        dialog.DefaultExt = kind.DefaultExt;
        if (!dialog.Execute()) return false;
        fileName = dialog.FileName;
        return true;
    };
    OnOpenOutputFolder = [](const WideString& folder) { OpenFolder(folder); };

    BtnPublish->OnClick = [this](TComponent*) { BtnPublishClick(); };
    BtnPublish->SetEnabled(true);

    OnShowUpdate = [this] { ShowUpdateDialog(); };
}

void TFormMain::ShowUpdateDialog() {
    TFormUpdate& dialog = *FormUpdate();
    dialog.TemplateCount = BgTemplateCount + TextTemplateCount + ImageTemplateCount;
    dialog.ModalResult = mrNone;
    OnShowModal(dialog);
}

void TFormMain::BtnUpdateClick() {
    SetUpdateDate(std::floor(NowAsDateTime()));
    ShowUpdateDialog();
}

void TFormMain::BtnPublishClick() {
    // The movie is of what the fields take: a text one refuses is said first.
    if (!FieldsTaken()) return;
    try {
        ControlsToState();
        TFormPublish& dialog = *FormPublish();
        dialog.SetFrameRate(FState->UpDownFrameRate);
        // Cancel leaves the choices as they were before the dialog showed.
        const TPublishOptions before = dialog.Options();
        dialog.ModalResult = mrNone;
        if (OnShowModal(dialog) != mrOk) {
            dialog.SetOptions(before);
            return;
        }
        const TPublishOptions options = dialog.Options();
        // A movie the capture cannot take is said now, before the file is
        // asked for.
        if (options.Kind != pkSWF)
            if (const std::string fault = CaptureSizeFault(options.Kind, FState->UpDownMovieWidth,
                                                           FState->UpDownMovieHeight);
                !fault.empty())
                throw EPublishError(fault);
        const TPublishSaveDialog kind = PublishSaveDialog(options.Kind);
        WideString file;
        if (!OnChooseOutputFile(kind, file) || file.empty()) return;
        file = WithDefaultExtension(file, kind.DefaultExt);

        const std::unique_ptr<ProjectRecord> project = GatherProject(*FState);
        std::vector<WideString> warnings;
        if (options.Kind == pkSWF) {
            // The memo keeps its text when the composition fails.
            const WideString html = PublishSwf(*project, file, &warnings, options.PlayerAddress, LangText(kFilePageNote));
            MemoPublishHTML->SetText(html);
            FPublishedMovie = file;
            FPublishedPlayerAddress = options.PlayerAddress;
            BtnOpenInBrowser->SetEnabled(true);
        } else {
            // While the movie is captured (in its own file) the main window
            // takes no input, which would change the project under the
            // capture, and builds no preview, which would slow it.
            struct TPause {
                TFormMain& window;
                bool timer;
                ~TPause() {
                    window.SetEnabled(true);
                    window.PreviewTimer->SetEnabled(timer);
                }
            } pause{*this, PreviewTimer->Enabled()};
            SetEnabled(false);
            PreviewTimer->SetEnabled(false);
            const TPublishImageResult result = FormPublishImage()->Export(*project, options, file, this);
            Invalidate();
            // Stopped before its first frame: no file, nothing to tell.
            if (result.End == TCaptureEnd::Stopped && result.Frames == 0) return;
            warnings = result.Warnings;
        }
        if (!warnings.empty()) {
            WideString text;
            for (const WideString& w : warnings) text += (text.empty() ? u"" : u"\n") + w;
            Application().MessageBox(UcSystem::WideToUtf8(text), "", MB_OK | MB_ICONWARNING);
        }
        if (options.BrowseOutputFolder && OnOpenOutputFolder) OnOpenOutputFolder(FolderOf(file));
    } catch (const std::exception& error) {
        Application().ShowException(error);
    }
}

void TFormMain::BtnOpenInBrowserClick() {
    try {
        if (FPublishedMovie.empty()) return;
        if (!FPageServer) FPageServer = std::make_unique<TLoopbackFileServer>();
        const std::string folder = std::filesystem::path(UcSystem::WideToUtf8(FPublishedMovie)).parent_path().string();
        OpenAddressOrTell(FPageServer->Serve(folder, PublishedFiles(FPublishedMovie, FPublishedPlayerAddress)));
    } catch (const std::exception& error) {
        Application().ShowException(error);
    }
}
