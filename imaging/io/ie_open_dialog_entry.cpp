// TVidurErIO::ExecuteOpenDialog: one call that configures, runs and reads
// the open-picture dialog registered by the dialog unit.
#include "imaging/io/ie_vidurer_io.h"

#include <stdexcept>

namespace {
TIEOpenDialogRunner& Runner() {
    static TIEOpenDialogRunner runner;
    return runner;
}
}  // namespace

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
    if (!Runner()(*this, request)) return u"";
    ImageParams.SetImageIndex(request.ChosenFrameIndex);
    return request.FileName;
}
