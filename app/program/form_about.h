// The about box: the product's title, its version line (the version number
// with the count of templates found at start-up), the vendor's home and
// contact addresses as links that open in the desktop's browser, and the
// legal notices.
#pragma once

#include <memory>

#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ui/ucextctrls.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TFormAbout : public TUcForm {
public:
    explicit TFormAbout(TComponent* owner = nullptr);
    ~TFormAbout() override;

    TUcLabel *LblTitle = nullptr, *LblVersion = nullptr;
    TUcLabel *LblWebsite = nullptr, *LblWebsiteURL = nullptr;
    TUcLabel *LblContactUs = nullptr, *LblContactUsURL = nullptr;
    TUcLabel *LblCopyright = nullptr, *LblLicense = nullptr;
    TUcImage* ImgLogo = nullptr;
    TUcButton* BtnOk = nullptr;

    // The number of templates in the version line (the main window's count
    // of background, text and picture templates); the texts follow.
    int TemplateCount() const { return templateCount_; }
    void SetTemplateCount(int count);

    void FormCreate();
    void LoadLanguage();
    void LblWebsiteURLClick();
    void LblContactUsURLClick();

private:
    void OpenAddress(const WideString& address);
    int templateCount_ = 0;
    std::unique_ptr<TLanguageHook> language_;
};
