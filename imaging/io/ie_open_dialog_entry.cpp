// TVidurErIO::ExecuteOpenDialog and DoPreviews: the open-picture dialog and
// the parameters form, which their own units register from above.
#include "imaging/io/ie_vidurer_io.h"

#include <stdexcept>

namespace {
// Built on the first call, so a unit that registers its runner during static initialisation finds
// it ready whatever the link order. It stays empty until then, which the callers test before use.
TIEOpenDialogRunner& Runner() {
    static TIEOpenDialogRunner runner;
    return runner;
}
TIEPreviewsRunner& PreviewsRunner() {
    static TIEPreviewsRunner runner;
    return runner;
}
}  // namespace

void IESetPreviewsRunner(TIEPreviewsRunner runner) { PreviewsRunner() = std::move(runner); }

// An OnDoPreviews handler that sets handled replaces the form entirely, even with no bitmap or no
// registered form. Otherwise a missing bitmap returns false before a missing form can throw.
bool TVidurErIO::DoPreviews(uint16_t pages) {
    if (OnDoPreviews) {
        bool handled = false;
        OnDoPreviews(*this, handled);
        if (handled) return true;
    }
    if (Bitmap() == nullptr) return false;
    if (!PreviewsRunner()) throw std::runtime_error("No parameters form is available");
    if (!MakeConsistentBitmap({})) return false;
    // The form works on true colour and black-and-white pictures.
    const TIEPixelFormat format = Bitmap()->GetPixelFormat();
    // This changes the component's own bitmap, and nothing here turns it back if the form then
    // returns false.
    if (format != ie24RGB && format != ie1g) Bitmap()->ConvertToPixelFormat(ie24RGB);
    return PreviewsRunner()(*this, pages);
}

void IESetOpenDialogRunner(TIEOpenDialogRunner runner) { Runner() = std::move(runner); }

std::u16string TVidurErIO::ExecuteOpenDialog(const std::u16string& initialDir, const std::u16string& initialFileName,
                                             bool alwaysAnimate, int32_t filterIndex,
                                             const std::u16string& extraFilter, const std::u16string& title) {
    if (!Runner()) throw std::runtime_error("No open-picture dialog is available");
    TIEOpenDialogRequest request;
    request.InitialDir = initialDir;
    request.InitialFileName = initialFileName;
    request.AlwaysAnimate = alwaysAnimate;
    request.FilterIndex = filterIndex;
    request.ExtraFilter = extraFilter;
    request.Title = title;
    request.AutoAdjustDPI = AutoAdjustDPI;
    request.FilteredAdjustDPI = FilteredAdjustDPI;
    request.MsgLanguage = MsgLanguage;
    // A false result gives an empty name and leaves ImageParams' image index as it was.
    if (!Runner()(*this, request)) return u"";
    // The chosen frame reaches the caller only through ImageParams, since the return value carries
    // just the name.
    ImageParams.SetImageIndex(request.ChosenFrameIndex);
    return request.FileName;
}
