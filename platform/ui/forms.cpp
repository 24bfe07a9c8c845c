/*
 * Runs top-level windows from creation to closing, including modal loops, MDI nesting and pop-ups
 * that close when the user turns elsewhere. Settings such as menu, layering and minimised state
 * are kept in the form and given to the native window when CreateWnd makes one, so they can be set
 * before it exists. Show and ShowModal make the window, place it and then make it visible; placing
 * does nothing on a visible form, so that order matters. Close ends a modal loop through
 * ModalResult. Drop-downs are found through one shared list of plain pointers, kept by their
 * constructor and destructor.
 */
#include "platform/ui/forms.h"

#include <algorithm>
#include <chrono>

#include "platform/canvas.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/modals.h"
#include "platform/ui/backend.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"

namespace {
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
}

// Climbs to the topmost parent and tests that one alone; a null control, or a top that is no form,
// gives nullptr.
TCustomForm* GetParentForm(TControl* control) {
    TControl* top = control;
    while (top && top->Parent()) top = top->Parent();
    return dynamic_cast<TCustomForm*>(top);
}

// ---------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner), Color(clBtnFace) {
    SetVisible(false);
    SetBounds(0, 0, 640, 480);
    // The status line and the whole toolkit take the long hint of the menu
    // item under the mouse from here.
    HandleMessage(WM_MENUSELECT, [this](TMessage& m, const TMessageHandler&) {
        TMenuItem* item = nullptr;
        // A high word of 0xFFFF tells that the menu has closed: the item stays null and the hint
        // is emptied.
        if (HiWord(m.WParam) != 0xFFFF) item = FindMenuItem(static_cast<uint32_t>(m.LParam));
        Application().SetHint(item ? GetLongHint(item->Hint()) : "");
    });
    // The inherited handler is not called, so Close alone decides what becomes of the window.
    HandleMessage(WM_CLOSE, [this](TMessage&, const TMessageHandler&) { Close(); });
}

TCustomForm::~TCustomForm() {
    // The callback set in SetMenu captures this form, so it must not stay in the menu after the
    // form is gone.
    if (menu_) menu_->OnNativeChange = nullptr;
    // With the pointer cleared, the next form shown by Show becomes the main form.
    if (Application().MainForm == this) Application().MainForm = nullptr;
    // The windows of the children go before the MDI client that holds them
    // (the base's destructor no longer reaches DestroyWnd here).
    while (!mdiChildren_.empty()) mdiChildren_.back()->DestroyHandle();
    LeaveMdiForm();
}

void TCustomForm::CreateParams(TCreateParams& params) {
    params.Style |= WS_CAPTION;
    if (MaximizeBox) params.Style |= WS_MAXIMIZEBOX;
    if (formStyle_ == TFormStyle::fsMDIChild) params.ExStyle |= WS_EX_MDICHILD;
    if (formStyle_ == TFormStyle::fsStayOnTop) params.ExStyle |= WS_EX_TOPMOST;
    params.WinClassName = "TForm";
}

TNativeWindow* TCustomForm::ParentWindow() {
    // While designing, an MDI child gets an ordinary parent, so it can be edited without a running
    // MDI form.
    if (formStyle_ != TFormStyle::fsMDIChild || (ComponentState() & csDesigning)) return TWinControl::ParentWindow();
    TCustomForm* main = Application().MainForm;
    if (!main || main == this || main->FormStyle() != TFormStyle::fsMDIForm)
        throw EInvalidOperation("Cannot create form. No MDI forms are currently active");
    // The main form's window has to exist before it can be returned as the parent below.
    main->Handle();
    // Leaving first keeps the form from being listed twice when its window is made again.
    LeaveMdiForm();
    mdiForm_ = main;
    main->mdiChildren_.push_back(this);
    return main->NativeWindow();
}

// Does nothing for a form that is on no list, so DestroyWnd and the destructor can both call it.
void TCustomForm::LeaveMdiForm() {
    if (!mdiForm_) return;
    auto& list = mdiForm_->mdiChildren_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    mdiForm_ = nullptr;
}

// The loop ends because a child whose window goes takes itself off mdiChildren_ through
// LeaveMdiForm. The children's windows go first, as they lie inside this one.
void TCustomForm::DestroyWnd() {
    while (!mdiChildren_.empty()) mdiChildren_.back()->DestroyHandle();
    LeaveMdiForm();
    TWinControl::DestroyWnd();
}

void TCustomForm::AlignedRest(const TRect& rest) {
    if (NativeWindow())
        NativeWindow()->SetMdiClient(formStyle_ == TFormStyle::fsMDIForm ? std::optional<TRect>(rest) : std::nullopt);
}

// The new style is stored before the window is made again, since CreateParams and ParentWindow
// read it from formStyle_.
void TCustomForm::SetFormStyle(TFormStyle style) {
    if (formStyle_ == style) return;
    formStyle_ = style;
    RecreateWnd();
}

// Sends both settings together, with nullopt for one that is switched off; its value stays in the
// form for later. Without a window nothing is sent, and CreateWnd calls this once there is one.
void TCustomForm::ApplyLayered() {
    if (!NativeWindow()) return;
    NativeWindow()->SetLayered(alphaBlend_ ? std::optional<uint8_t>(alphaBlendValue_) : std::nullopt,
                               transparentColor_ ? std::optional<uint32_t>(ColorToRGB(transparentColorValue_))
                                                 : std::nullopt);
}

void TCustomForm::SetAlphaBlend(bool on) {
    alphaBlend_ = on;
    ApplyLayered();
}

void TCustomForm::SetAlphaBlendValue(uint8_t value) {
    alphaBlendValue_ = value;
    ApplyLayered();
}

void TCustomForm::SetTransparentColor(bool on) {
    transparentColor_ = on;
    ApplyLayered();
}

void TCustomForm::SetTransparentColorValue(TColor color) {
    transparentColorValue_ = color;
    ApplyLayered();
}

void TCustomForm::BringToFront() {
    if (NativeWindow() && Visible()) NativeWindow()->BringToFront();
}

// An existing window is asked for its real state; minimized_ answers only while there is none.
bool TCustomForm::Minimized() const { return NativeWindow() ? NativeWindow()->Minimized() : minimized_; }

void TCustomForm::SetMinimized(bool minimized) {
    minimized_ = minimized;
    if (NativeWindow()) NativeWindow()->SetMinimized(minimized);
}

void TCustomForm::CreateWnd() {
    TWinControl::CreateWnd();
    // A new window is layered as the old one was.
    ApplyLayered();
    if (minimized_) NativeWindow()->SetMinimized(true);
    if (menu_) {
        // The menu bar takes rows from the client area laid out above.
        NativeWindow()->SetMenu(menu_);
        Resized();
    }
}

// Detaches the old menu completely before the new one is attached, so that the old one no longer
// calls into this form. The free notification lets Notification clear menu_ if the menu is
// destroyed first.
void TCustomForm::SetMenu(TMainMenu* menu) {
    if (menu_ == menu) return;
    if (menu_) {
        menu_->OnNativeChange = nullptr;
        menu_->SetWindow(nullptr);
        menu_->RemoveFreeNotification(this);
    }
    menu_ = menu;
    if (menu_) {
        menu_->FreeNotification(this);
        menu_->SetWindow(this);
        menu_->OnNativeChange = [this] {
            if (NativeWindow()) NativeWindow()->MenuChanged();
        };
    }
    if (NativeWindow()) {
        NativeWindow()->SetMenu(menu_);
        Resized();
    }
}

// Forgets a menu that is being removed. Only pointers are cleared and nothing is called on the
// menu, which may already be partly destroyed.
void TCustomForm::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == menu_) {
        menu_ = nullptr;
        if (NativeWindow()) NativeWindow()->SetMenu(nullptr);
    }
}

TMenuItem* TCustomForm::FindMenuItem(uint32_t command) const {
    return menu_ ? menu_->Items()->Find(command) : nullptr;
}

// Picks a rectangle to centre on: the nearest owning form, else the main form, else the work area.
// A form that is already visible stays where it is.
void TCustomForm::PlaceByPosition() {
    if (Position == TPosition::poDesigned || Visible()) return;
    TCustomForm* over = nullptr;
    if (Position == TPosition::poOwnerFormCenter)
        for (TComponent* owner = Owner(); owner && !over; owner = owner->Owner()) over = dynamic_cast<TCustomForm*>(owner);
    // Serves poMainFormCenter, and poOwnerFormCenter when no owner up the chain is a form.
    if (!over && Position != TPosition::poScreenCenter) over = Application().MainForm;
    // A form can't be centred on itself, nor usefully on one that is hidden or minimised; the work
    // area takes over.
    if (over == this || (over && (!over->Visible() || over->Minimized()))) over = nullptr;
    const TRect area = Application().Backend().WorkArea();
    const TRect target = over ? over->BoundsRect() : area;
    // For a target from 100 to 1100 and a width of 640, left is 100 + (1000 - 640) / 2 = 280.
    int left = target.Left + (target.Right - target.Left - Width()) / 2;
    int top = target.Top + (target.Bottom - target.Top - Height()) / 2;
    // Never off the screen: the title bar, the handle to move it by, wins.
    left = std::max<int>(area.Left, std::min<int>(left, area.Right - Width()));
    // The lower limit is applied last, so it wins when the form is taller than the area: with an
    // area from 0 to 700 and a height of 800, min gives at most -100 and max brings it back to 0.
    top = std::max<int>(area.Top, std::min<int>(top, area.Bottom - Height()));
    SetBounds(left, top, Width(), Height());
}

// The first form shown while there is no main form becomes it, and closing it then ends the
// program.
void TCustomForm::Show() {
    if (!Application().MainForm) Application().MainForm = this;
    Handle();
    PlaceByPosition();
    SetVisible(true);
    if (OnShow) OnShow(this);
}

// Blocks in a nested message loop until a result is set or the program terminates. In the latter
// case the return value can still be mrNone.
int TCustomForm::ShowModal() {
    if (modal_) throw Exception("Cannot make a visible window modal");
    // A result left from an earlier run would end the loop at once.
    ModalResult = mrNone;
    modal_ = true;
    ModalOpening();
    // The window the form is opened over has the keyboard again once the
    // form is hidden, however the loop ends.
    const std::unique_ptr<TKeyboardReturn> keyboard = Application().Backend().ReturnKeyboardLater();
    Handle();
    PlaceByPosition();
    NativeWindow()->SetModal(true);
    SetVisible(true);
    if (OnShow) OnShow(this);
    try {
        Application().RunUntil([this] { return ModalResult != mrNone || Application().Terminated(); });
    } catch (...) {
        // Undoes the modal state and hides the form before the exception goes on; otherwise modal_
        // would stay set and the next ShowModal would throw. The window is checked again because a
        // handler may have destroyed it during the loop.
        modal_ = false;
        if (NativeWindow()) NativeWindow()->SetModal(false);
        Hide();
        throw;
    }
    modal_ = false;
    if (NativeWindow()) NativeWindow()->SetModal(false);
    Hide();
    return ModalResult;
}

void TCustomForm::Hide() {
    TDropDownForm::CloseUpOn(*this);
    SetVisible(false);
}

// OnCloseQuery can veto every kind of close. OnClose is asked only for a form that is not modal,
// and it can change the proposed action.
void TCustomForm::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    // ShowModal's loop sees the result and does the hiding itself; a result that a handler has
    // already set is kept.
    if (modal_) {
        // A modal form closes by giving its result.
        if (ModalResult == mrNone) ModalResult = mrCancel;
        return;
    }
    // An MDI child stays in its MDI form, as an icon.
    TCloseAction action = formStyle_ == TFormStyle::fsMDIChild ? TCloseAction::caMinimize : TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    if (action == TCloseAction::caMinimize) {
        SetMinimized(true);
        return;
    }
    // Reached only when the action is neither caNone nor caMinimize, so minimising the main form
    // does not end the program.
    if (Application().MainForm == this) {
        Application().Terminate();
        return;
    }
    Hide();
}

void TCustomForm::PaintWindow(TBitmap& surface) {
    TCanvas canvas(surface);
    // ColorToRGB turns a system colour, such as the default clBtnFace, into a real one before it
    // is painted.
    canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(Color));
    canvas.FillRect({0, 0, surface.Width(), surface.Height()});
}

namespace {
// The focused control below a window, and the form's default button.
TWinControl* FocusedBelow(TWinControl& window) {
    // Searches depth first and returns nullptr when the focus is on the window itself or outside
    // it.
    for (int i = 0; i < window.ControlCount(); ++i)
        if (auto* child = dynamic_cast<TWinControl*>(window.Controls(i))) {
            if (child->Focused()) return child;
            if (TWinControl* focused = FocusedBelow(*child)) return focused;
        }
    return nullptr;
}
// The first button below the window that can be clicked and is of the kind
// (the default or the cancel button).
template <class Kind>
TButton* ButtonBelow(TWinControl& window, const Kind& kind) {
    for (int i = 0; i < window.ControlCount(); ++i) {
        TControl* child = window.Controls(i);
        // Skipping a hidden or disabled container also skips the buttons inside it, though they
        // may be enabled themselves.
        if (!child->Visible() || !child->Enabled()) continue;
        if (auto* button = dynamic_cast<TButton*>(child); button && kind(*button)) return button;
        if (auto* inner = dynamic_cast<TWinControl*>(child))
            if (TButton* button = ButtonBelow(*inner, kind)) return button;
    }
    return nullptr;
}
TButton* DefaultButtonBelow(TWinControl& window) {
    return ButtonBelow(window, [](const TButton& button) { return button.Default(); });
}
TButton* CancelButtonBelow(TWinControl& window) {
    return ButtonBelow(window, [](const TButton& button) { return button.Cancel; });
}
}  // namespace

// Handles Enter and Escape for the dialog's buttons before OnKeyDown is asked. True means the key
// is used up, and key is then 0. Enter or Escape with a modifier held goes straight to OnKeyDown.
bool TCustomForm::PreviewKeyDown(uint16_t& key, TShiftState shift) {
    if (key == VK_RETURN && shift == 0) {
        // Enter is the default button's, the one drawn as such, wherever
        // the keyboard is (another button takes Space), but in a multi-line
        // text, where it starts a new line.
        TWinControl* focused = FocusedBelow(*this);
        const bool ownEnter = focused && (focused->Params().Style & ES_MULTILINE);
        if (!ownEnter) {
            if (TButton* button = DefaultButtonBelow(*this)) {
                key = 0;
                button->Click();
                return true;
            }
        }
    }
    // Escape is first an open drop-down's (one that leaves the keyboard
    // here, as a gauge held with the mouse), then the cancel button's,
    // wherever the keyboard is: a dialog closes on it as its Cancel button
    // closes it.
    if (key == VK_ESCAPE && shift == 0 && TDropDownForm::CloseUpOn(*this)) {
        key = 0;
        return true;
    }
    if (key == VK_ESCAPE && shift == 0) {
        if (TButton* button = CancelButtonBelow(*this)) {
            key = 0;
            button->Click();
            return true;
        }
        // A dialog without one (an about box, a notice with OK alone)
        // closes on it as its close box closes it.
        if (modal_) {
            key = 0;
            Close();
            return true;
        }
    }
    // The handler gets the key by reference and uses it up by setting it to 0.
    if (!KeyPreview || !OnKeyDown) return false;
    OnKeyDown(this, key, shift);
    return key == 0;
}

bool TCustomForm::PreviewKeyPress(char16_t& key) {
    if (!KeyPreview || !OnKeyPress) return false;
    OnKeyPress(this, key);
    return key == 0;
}

// ---------------------------------------------------------------- TDropDownForm

namespace {
// A static inside the function is made on first use, so the list exists before the first drop-down
// registers, whatever the order of initialisation.
std::vector<TDropDownForm*>& DropDowns() {
    static std::vector<TDropDownForm*> forms;
    return forms;
}

// The steady clock is not moved by changes to the system time, so differences between two readings
// hold.
int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where a control lies on the screen.
TRect ScreenRectOf(TControl& control) {
    // A control with a window gives its own origin on the screen; one without falls back to
    // ClientOrigin.
    auto* window = dynamic_cast<TWinControl*>(&control);
    const TPoint origin = window && window->NativeWindow() ? window->NativeWindow()->ClientToScreen({0, 0}) : control.ClientOrigin();
    return {origin.X, origin.Y, origin.X + control.Width(), origin.Y + control.Height()};
}
}  // namespace

TDropDownForm::TDropDownForm(TComponent* owner) : TCustomForm(owner) {
    DropDowns().push_back(this);
    HandleMessage(WM_CLOSE, [this](TMessage& m, const TMessageHandler& inherited) {
        // A drop-down under the rule skips Close, so OnCloseQuery and OnClose are not asked.
        if (DroppedDown()) CloseUp();
        else inherited(m);
    });
    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        const auto key = static_cast<uint16_t>(m.WParam);
        // Shift and Ctrl alone leave it open, as they only begin a combination.
        if (!DroppedDown() || key == VK_SHIFT || key == VK_CONTROL) {
            inherited(m);
            return;
        }
        CloseUp();
        // These are the drop-down's; any other key goes on.
        m.Result = key == VK_ESCAPE || key == VK_RETURN || key == VK_SPACE || key == VK_MENU ? 1 : 0;
    });
    HandleMessage(WM_CHAR, [this](TMessage& m, const TMessageHandler& inherited) {
        // A character typed with no key of its own (an input method's) goes on too.
        CloseUp();
        inherited(m);
    });
}

TDropDownForm::~TDropDownForm() {
    auto& forms = DropDowns();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

void TDropDownForm::CreateParams(TCreateParams& params) {
    TCustomForm::CreateParams(params);
    // The base class adds the caption, so it can be taken off only after the call above.
    params.Style &= ~WS_CAPTION;
    params.Style |= WS_POPUP;
    params.ExStyle |= WS_EX_TOPMOST;
}

// Hides before it reports, so OnCloseUp finds DroppedDown() false, and a nested or repeated call
// returns at once without a second report.
void TDropDownForm::CloseUp() {
    if (!DroppedDown()) return;
    SetVisible(false);
    if (OnCloseUp) OnCloseUp(this);
}

bool TDropDownForm::PressOutside(const TPoint& screen) {
    if (!DroppedDown()) return true;
    CloseUp();
    auto* owner = dynamic_cast<TControl*>(Owner());
    if (!owner || !owner->Showing()) return true;
    const TRect r = ScreenRectOf(*owner);
    // Right and bottom are exclusive: an owner at X 50 with a width of 100 takes presses from 50
    // to 149.
    const bool onOwner = screen.X >= r.Left && screen.X < r.Right && screen.Y >= r.Top && screen.Y < r.Bottom;
    if (onOwner) closedOnOwnerAt_ = SteadyMilliseconds();
    return !onOwner;
}

// A negative time means no press on the owner has closed it yet. A press counts for 500 ms: 499 ms
// later gives true, 500 gives false.
bool TDropDownForm::JustClosedOnOwner() const {
    return closedOnOwnerAt_ >= 0 && SteadyMilliseconds() - closedOnOwnerAt_ < 500;
}

void TDropDownForm::CloseUpAll() {
    // Works on a copy because an OnCloseUp handler may create or destroy drop-downs, which changes
    // the shared list. Each pointer is looked up in the live list before use, as its form may be
    // gone by then.
    const std::vector<TDropDownForm*> forms = DropDowns();
    for (TDropDownForm* form : forms) {
        const auto& now = DropDowns();
        if (std::find(now.begin(), now.end(), form) != now.end()) form->CloseUp();
    }
}

bool TDropDownForm::CloseUpOn(TCustomForm& form) {
    bool closed = false;
    const std::vector<TDropDownForm*> forms = DropDowns();
    for (TDropDownForm* dropDown : forms) {
        const auto& now = DropDowns();
        // The lookup must come before DroppedDown(), which would otherwise be called on a
        // destroyed form.
        if (dropDown == &form || std::find(now.begin(), now.end(), dropDown) == now.end() || !dropDown->DroppedDown())
            continue;
        auto* owner = dynamic_cast<TControl*>(dropDown->Owner());
        if (!owner || GetParentForm(owner) != &form) continue;
        dropDown->CloseUp();
        closed = true;
    }
    return closed;
}

// ---------------------------------------------------------------- THintWindow

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner), Color(clInfoBk) { SetVisible(false); }

void THintWindow::CreateParams(TCreateParams& params) {
    params.Style |= WS_POPUP;
    params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    params.WinClassName = "THintWindow";
}

// The blank bitmap serves only for measuring. The width is capped before the margin is added: a
// text of 100 by 13 with maxWidth 80 gives 86 by 15.
TRect THintWindow::CalcHintRect(int32_t maxWidth, const std::string& hint, void*) {
    TBitmap scratch;
    TCanvas canvas(scratch);
    const TSize extent = canvas.TextExtent(AnsiToWide(hint));
    return {0, 0, std::min(extent.cx, maxWidth) + 6, extent.cy + 2};
}

void THintWindow::ActivateHint(const TRect& rect, const std::string& hint) {
    SetCaption(hint);
    SetBounds(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
    Handle();
    SetVisible(true);
    // A hint window that is already showing would otherwise keep the old text.
    Invalidate();
}

void THintWindow::Paint() {
    TCanvas canvas(*PaintSurface());
    canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(Color));
    canvas.Pen.Color = 0;
    canvas.Rectangle(0, 0, canvas.Width(), canvas.Height());
    canvas.Brush.Style = BS_NULL;
    canvas.Font.Color = static_cast<uint32_t>(clInfoText);
    canvas.TextOut(2, 2, AnsiToWide(Caption()));
}
