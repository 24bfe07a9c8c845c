// The update reminder: TFormUpdate asks whether to look for a newer version
// now (Yes opens the vendor's update page, with the product and version in
// the query, in the desktop's browser; the program itself connects to
// nothing), and TFormCheckUpdate edits when the reminder comes by itself.
// Both are made once and reused; the reminder's state lives in the
// settings (AutoUpdate, UpdateDays, UpdateDate).
#pragma once

#include <functional>
#include <memory>

#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TFormCheckUpdate : public TUcForm {
public:
    explicit TFormCheckUpdate(TComponent* owner = nullptr);

    TFramePanel* GbxCheckUpdate;
    TUcRadioButton *RdoCheckAuto, *RdoCheckManually;
    TUcLabel* LblEvery;
    TBMSpinEdit* SpinEditUpdateDays;
    TUcLabel* LblDays;
    TUcButton *BtnOk, *BtnCancel;

    void LoadLanguage();

private:
    void FormCreate();
    std::unique_ptr<TLanguageHook> language_;
};

class TFormUpdate : public TUcForm {
public:
    explicit TFormUpdate(TComponent* owner = nullptr);

    TCustomControl* ImageUpdate;
    TUcLabel *LblUpdateInfo, *LblUpdateQuery;
    TUcButton *BtnYes, *BtnNo, *BtnSetting;

    // The number of templates found at start-up, which the version in the
    // update page's address carries.
    int TemplateCount = 0;
    // The settings dialog, shown by BtnSetting.
    TFormCheckUpdate* FormCheckUpdate = nullptr;
    // Opens an address in the desktop's browser; false when nothing took it.
    std::function<bool(const WideString& address)> OnOpenAddress;
    // Shows a dialog modally and gives its result (ShowModal by default).
    std::function<int(TUcForm& dialog)> OnShowModal;

    // The texts, with the days since the last check counted now.
    void LoadLanguage();
    // The update page's address: the vendor's host, "/update/update.php",
    // "productid=1&version=" and the version with the template count.
    WideString UpdateAddress() const;
    void BtnYesClick();
    void BtnSettingClick();

private:
    void FormCreate();
    std::unique_ptr<TLanguageHook> language_;
};

// The whole days from the day of the last check to today (never negative).
int DaysSinceUpdateCheck();
