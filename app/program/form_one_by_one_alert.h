// The note shown when the user has the stages shown one after another: the
// enter times no longer apply, each stage follows the one before.
#pragma once

#include <memory>

#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TLanguageHook;
class TPaintBox;

class TFormOneByOneAlert : public TUcForm {
public:
    explicit TFormOneByOneAlert(TComponent* owner);
    ~TFormOneByOneAlert() override;

    TUcLabel *LblDescription1 = nullptr, *LblHelp = nullptr;
    TUcButton* BtnOk = nullptr;

    void LoadLanguage();
    void LblHelpClick();

protected:
    void PaintWindow(TBitmap& surface) override;

private:
    std::unique_ptr<TLanguageHook> FLanguageHook;
};
