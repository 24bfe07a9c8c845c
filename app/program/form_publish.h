// The publish-options dialog: the output type (SWF movie, animated GIF or
// AVI video), the frame rate and looping of a GIF or AVI, and whether the
// output folder opens afterwards. Made once and reused: the choices last
// while the program runs, and the publish command sets the frame rate to
// the project's each time before showing it.
#pragma once

#include <memory>

#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "app/publish.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TFormPublish : public TUcForm {
public:
    explicit TFormPublish(TComponent* owner = nullptr);

    TFramePanel* GbxPublishType;
    TUcRadioButton *RdoPublishSWF, *RdoPublishGIF, *RdoPublishAVI;
    TFramePanel* GbxPublishOptions;
    TUcLabel* LblFrameRate;
    TUcEdit* EditFrameRate;
    TUcUpDown* UpDownFrameRate;
    TUcRadioButton *RdoLoopForever, *RdoLoopCount;
    TUcEdit* EditLoopCount;
    TUcUpDown* UpDownLoopCount;
    TUcCheckBox* ChkBrowseOutputFolder;
    // Where the published page loads the web player from (SWF only).
    TUcLabel* LblPlayerAddress;
    TUcEdit* EditPlayerAddress;
    TUcButton *BtnOk, *BtnCancel;

    void LoadLanguage();
    // The enabling rules: the type buttons apply all of them, the loop
    // buttons the loop count's alone.
    void RdoPublishSWFClick();
    void RdoLoopForeverClick();

    // The frame rate asked for, shown within the range of the type chosen
    // (FrameRateLimit), and whole again when a type that takes it is
    // chosen.
    void SetFrameRate(int rate);
    // The choices as the publish command reads them after OK, which has
    // refused a number a field does not take (SettleNumbers); before, such
    // a text gives the value the field held.
    TPublishOptions Options();
    // Shows the choices of options (and the rules that follow from them).
    void SetOptions(const TPublishOptions& options);

private:
    void FormCreate();
    // Shows a rate without taking it as the one asked for.
    void ShowFrameRate(int rate);
    std::unique_ptr<TLanguageHook> language_;
    // The rate asked for (the project's, or the one the user typed), shown
    // as far as the type chosen takes it.
    int wantedRate_ = 0;
    bool showingRate_ = false;
};
