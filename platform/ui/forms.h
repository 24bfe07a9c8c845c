// Forms and the hint window. A form is a top-level window with a caption
// (its title), an optional main menu, key preview, and a modal loop; closing
// the main form ends the program. The hint window is a small top-level
// surface that shows a control's short hint near the mouse.
#pragma once

#include <functional>
#include <vector>

#include "platform/colour.h"
#include "platform/ui/control.h"

class TMainMenu;
class TMenuItem;

enum class TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TComponent* sender, bool& canClose)>;

// Where a form goes when it is shown: where its bounds say, centred on the
// screen's work area, on the main form, or on the form that owns it (the
// main form when no form owns it). A centred form is kept inside the work
// area, its title bar first.
enum class TPosition : uint8_t { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

// A form on its own, the program's MDI form (its client area holds the MDI
// children), an MDI child (a window inside the MDI form's client area), or
// a form above the other windows.
enum class TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;

    // The form's client colour (a TColor, system colours allowed).
    TColor Color;
    // Keys go to the form's OnKeyDown and OnKeyPress before the focused
    // control; a key zeroed there never reaches it.
    bool KeyPreview = false;

    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);

    TPosition Position = TPosition::poDesigned;
    void Show();
    // Hides it, and the drop-downs of its controls with it.
    void Hide();
    // Minimised to an icon, or in its normal state (a form without a
    // window yet keeps the state for it).
    bool Minimized() const;
    void SetMinimized(bool minimized);
    // Shows the form modally: returns its ModalResult once a handler sets it
    // (or the form is closed, which gives mrCancel).
    int ShowModal();
    int ModalResult = mrNone;
    // Asks OnCloseQuery, then OnClose decides: hide (the default), free or
    // nothing. Closing the main form ends the program.
    void Close();
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnShow;

    // The title bar offers to maximise the window (taken when the window
    // is made).
    bool MaximizeBox = true;
    // A shown form comes in front of the other windows and takes the focus.
    void BringToFront();

    // The menu item with the command number, in the main menu.
    TMenuItem* FindMenuItem(uint32_t command) const;

    // A form whose window exists gets a new one for a new style. An MDI
    // child's window needs the main form to be the MDI form: without one
    // it raises EInvalidOperation.
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    // The MDI children with a window, of an MDI form, in the order made.
    int MDIChildCount() const { return static_cast<int>(mdiChildren_.size()); }
    TCustomForm* MDIChildren(int index) const { return mdiChildren_.at(static_cast<size_t>(index)); }

    // The window translucent as a whole (AlphaBlendValue: 0 clear to 255
    // opaque), and its pixels of TransparentColorValue see-through; both
    // stay with the form when its window is made anew.
    bool AlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlend(bool on);
    uint8_t AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(uint8_t value);
    bool TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(bool on);
    TColor TransparentColorValue() const { return transparentColorValue_; }
    void SetTransparentColorValue(TColor color);

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    TNativeWindow* ParentWindow() override;
    void AlignedRest(const TRect& rest) override;
    void PaintWindow(TBitmap& surface) override;
    bool PreviewKeyDown(uint16_t& key, TShiftState shift) override;
    bool PreviewKeyPress(char16_t& key) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    // Places a form that is about to show, by Position.
    void PlaceByPosition();
    void ApplyLayered();
    // An MDI child leaves its MDI form's list (its window goes).
    void LeaveMdiForm();
    TMainMenu* menu_ = nullptr;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    std::vector<TCustomForm*> mdiChildren_;
    TCustomForm* mdiForm_ = nullptr;  // of an MDI child with a window
    bool alphaBlend_ = false, transparentColor_ = false;
    uint8_t alphaBlendValue_ = 255;
    TColor transparentColorValue_ = 0;
    bool modal_ = false;
    bool minimized_ = false;
};

// A drop-down: a window that a control (its owner) drops down beside
// itself, a colour palette or a gauge, shown as the platform's pop-up,
// which holds the mouse and the keyboard while it shows. It closes up,
// changing nothing, when the user turns elsewhere: Escape, Enter or Space
// in it, Alt (so that Alt+Tab reaches the desktop), a press outside it,
// the program losing the keyboard to another window, Escape on the form
// of its owner, or that form hiding. A press on the owner closes it and
// goes no further, so that the owner's drop-down button does not drop it
// down again; a press elsewhere, and any other key, go on to the window
// they were meant for once it is closed. A drop-down may leave the rule
// for a while (a palette torn off into a window of its own).
class TDropDownForm : public TCustomForm {
public:
    explicit TDropDownForm(TComponent* owner);
    ~TDropDownForm() override;
    // Hides it when it shows under the rule; OnCloseUp hears it.
    void CloseUp();
    TNotifyEvent OnCloseUp;
    // Whether it shows under the rule now.
    bool DroppedDown() const { return Visible() && FollowsRule(); }
    // A mouse button went down at a screen point outside it: it closes up.
    // True when the press goes on to the window under the point (false
    // over its owner).
    bool PressOutside(const TPoint& screen);
    // Whether it closed up a moment ago on a press over its owner: the
    // owner's own handling of that press (which the platform may deliver
    // to it too) must not drop it down again.
    bool JustClosedOnOwner() const;
    // Closes up every drop-down shown under the rule (the program lost the
    // keyboard); or those whose owner lies on the form, true when one did.
    static void CloseUpAll();
    static bool CloseUpOn(TCustomForm& form);

protected:
    // A torn-off palette leaves the rule.
    virtual bool FollowsRule() const { return true; }
    void CreateParams(TCreateParams& params) override;

private:
    int64_t closedOnOwnerAt_ = -1;  // ms of the steady clock
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;
};

// The form a control sits on, or nullptr.
TCustomForm* GetParentForm(TControl* control);

class THintWindow : public TCustomControl {
public:
    explicit THintWindow(TComponent* owner);
    TColor Color;
    // Shows the window at rect (screen) with the hint text.
    virtual void ActivateHint(const TRect& rect, const std::string& hint);
    virtual void ActivateHintData(const TRect& rect, const std::string& hint, void* data) { ActivateHint(rect, hint); }
    // The size the hint needs, wrapped at maxWidth: (0, 0, width, height).
    virtual TRect CalcHintRect(int32_t maxWidth, const std::string& hint, void* data);
    void ReleaseHandle() { DestroyHandle(); }

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
};

// The font and colours of hints: the platform's tool-tip look.
constexpr TColor clInfoBk = 0xE1FFFF;  // pale yellow, red in the low byte
constexpr TColor clInfoText = 0x000000;
