/*
 * Gives controls their message dispatch, parent and child lists, docking, alignment, native
 * windows and painting. A message goes from Perform through WndProc to Dispatch, which runs the
 * handler chain built by HandleMessage, or DefaultHandler when there is none. A windowed control
 * gets its native window from Handle, parent first, and keeps its text when that window is
 * destroyed and made again. Invalidate just gathers a dirty rectangle; Update later paints the
 * surface, graphic children last, and presents that rectangle.
 */
#include "platform/ui/control.h"

#include <algorithm>
#include <cmath>

#include "platform/canvas.h"
#include "platform/codepage.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"

// ---------------------------------------------------------------- TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {
    // Only a hint that already has text gets the shortcut: "Save" becomes "Save (...)" with the
    // shortcut's text in the brackets. The change is made before inherited runs, so the handlers
    // below see the full text.
    HandleMessage(CM_HINTSHOW, [this](TMessage& m, const TMessageHandler& inherited) {
        auto* info = reinterpret_cast<THintInfo*>(m.LParam);
        auto* action = actionLink_ ? dynamic_cast<TCustomAction*>(actionLink_->Action()) : nullptr;
        if (info && action && Application().HintShortCuts && action->ShortCut() != scNone && !info->HintStr.empty())
            info->HintStr += " (" + ShortCutToText(action->ShortCut()) + ")";
        inherited(m);
    });
    // A docked control tells its site of a new caption.
    HandleMessage(CM_TEXTCHANGED, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // The site gets the address of the message itself, which is valid only during this call.
        if (hostDockSite_) hostDockSite_->Perform(CM_DOCKNOTIFICATION, reinterpret_cast<intptr_t>(this),
                                                   reinterpret_cast<intptr_t>(&m));
    });
}

TControl::~TControl() {
    actionLink_.reset();
    Application().ForgetControl(*this);
    // Only the TControl part is left here, so RemoveControl's cast to TWinControl gives null and
    // it touches no window; ~TWinControl has already destroyed it.
    if (parent_) parent_->RemoveControl(this);
    // The site lets go of what it made for the control.
    if (TWinControl* site = hostDockSite_) {
        hostDockSite_ = nullptr;
        site->RemoveFreeNotification(this);
        site->Perform(CM_UNDOCKCLIENT, reinterpret_cast<intptr_t>(this), 0);
    }
}

bool TControl::ManualDock(TWinControl* site) {
    if (site == hostDockSite_) return true;
    if (TWinControl* old = hostDockSite_) {
        // Cleared before the control leaves, so a caption change or a nested call on the way no
        // longer reaches the old site.
        hostDockSite_ = nullptr;
        old->RemoveFreeNotification(this);
        SetParent(nullptr);
        old->Perform(CM_UNDOCKCLIENT, reinterpret_cast<intptr_t>(this), 0);
    }
    if (!site) {
        // A shown window floats on its own again.
        if (auto* windowed = dynamic_cast<TWinControl*>(this); windowed && Visible()) windowed->Handle();
        return true;
    }
    // A result of 0 is a refusal. The control has left its old site by then, so it stays undocked
    // and without that parent.
    if (site->Perform(CM_DOCKCLIENT, reinterpret_cast<intptr_t>(this), 0) == 0) return false;
    hostDockSite_ = site;
    // Links the two, so that Notification clears hostDockSite_ if the site is destroyed first.
    site->FreeNotification(this);
    return true;
}

void TControl::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Perform(CM_ENABLEDCHANGED);
    Invalidate();
}

void TControl::SetAlign(TAlign align) {
    if (align_ == align) return;
    align_ = align;
    if (parent_) parent_->AlignControls();
}

void TControl::SetText(const std::string& text) {
    if (GetText() == text) return;
    text_ = text;
    Perform(CM_TEXTCHANGED);
    Invalidate();
}

TBasicAction* TControl::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

void TControl::SetAction(TBasicAction* action) {
    // With checkDefaults false, a newly linked action overwrites caption, hint and enabled state
    // whatever the control had.
    if (LinkClientToAction(*this, actionLink_, action, [this] { return CreateActionLink(); })) ActionChange(action, false);
}

std::unique_ptr<TActionLink> TControl::CreateActionLink() { return std::make_unique<TActionLink>(this); }

void TControl::ActionChange(TBasicAction* sender, bool checkDefaults) {
    auto* action = dynamic_cast<TCustomAction*>(sender);
    if (!action) return;
    // With checkDefaults, a caption counts as unset when it is empty or equals Name: "Button1" on
    // a control named Button1 is replaced, while "Go" is kept. In the same way a hint is kept once
    // it has text, and a disabled control stays disabled.
    if (!checkDefaults || Caption().empty() || Caption() == Name) SetCaption(action->Caption());
    if (!checkDefaults || Hint.empty()) Hint = action->Hint();
    if (!checkDefaults || Enabled()) SetEnabled(action->Enabled());
}

void TControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The link points to the action, so it has to go together with it.
    if (operation == TOperation::opRemove && actionLink_ && component == actionLink_->Action()) actionLink_.reset();
    if (operation == TOperation::opRemove && component == hostDockSite_) hostDockSite_ = nullptr;
}

void TControl::Click() {
    // A handler of the control's own takes the place of the action; the action runs only when
    // OnClick is empty.
    if (OnClick) {
        OnClick(this);
    } else if (actionLink_) {
        actionLink_->Execute();
    }
}

TPoint TControl::ClientOrigin() const {
    if (!parent_) return {left_, top_};
    // Adds up the offsets on the way to the top: a control at (10, 20) in a parent whose client
    // origin is (100, 50) starts at (110, 70).
    TPoint origin = parent_->ClientOrigin();
    return {origin.X + left_, origin.Y + top_};
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    left_ = left;
    top_ = top;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_) parent_->RemoveControl(this);
    parent_ = nullptr;
    if (parent) parent->InsertControl(this);
}

void TControl::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    if (auto* self = dynamic_cast<TWinControl*>(this); self && self->NativeWindow())
        self->NativeWindow()->SetVisible(visible);
    // The parent has to repaint too, since hiding the control uncovers its area and a control
    // without a window is drawn by the parent.
    if (parent_) parent_->Invalidate();
}

bool TControl::Showing() const {
    for (const TControl* control = this; control; control = control->Parent())
        if (!control->Visible()) return false;
    return true;
}

intptr_t TControl::Perform(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    // Result starts at 0, so callers such as ManualDock read 0 as "nobody took it".
    TMessage message{msg, wParam, lParam, 0};
    WndProc(message);
    return message.Result;
}

void TControl::WndProc(TMessage& message) { Dispatch(message); }

void TControl::Dispatch(TMessage& message) {
    auto at = handlers_.find(message.Msg);
    if (at != handlers_.end()) {
        at->second(message);
    } else {
        DefaultHandler(message);
    }
}

// Puts a handler in front of those already registered for the message. A derived constructor runs
// later, so its handler is called first and decides when, or whether, the base class's one runs
// through inherited.
void TControl::HandleMessage(uint32_t msg, TChainedHandler handler) {
    TMessageHandler inherited;
    if (auto at = handlers_.find(msg); at != handlers_.end()) {
        inherited = std::move(at->second);
    } else {
        inherited = [this](TMessage& message) { DefaultHandler(message); };
    }
    handlers_[msg] = [handler = std::move(handler), inherited = std::move(inherited)](TMessage& message) {
        handler(message, inherited);
    };
}

void TControl::Invalidate() {
    // Without a window of its own, the control has its pixels in the parent's client area, so its
    // bounds are what must be repainted there.
    if (parent_) parent_->InvalidateRect(BoundsRect());
}

void TControl::Update() {
    if (parent_) parent_->Update();
}

void TWinControl::SetEnabled(bool enabled) {
    if (native_) native_->SetEnabled(enabled);
    TControl::SetEnabled(enabled);
}

// While the window exists its text is the valid one; text_ is just the copy used without a window.
std::string TWinControl::GetText() const { return native_ ? WideToAnsi(native_->Text()) : text_; }

void TWinControl::SetText(const std::string& text) {
    if (GetText() == text) return;
    text_ = text;
    if (native_) native_->SetText(AnsiToWide(text));
    Perform(CM_TEXTCHANGED);
    Invalidate();
}

std::u16string TWinControl::KeptWideText() const {
    // The wide text is used only while it still converts to text_. That keeps characters the code
    // page cannot hold, yet after a narrow SetText without a window the two differ and the newer
    // text_ wins.
    return WideToAnsi(wideText_) == text_ ? wideText_ : AnsiToWide(text_);
}

std::u16string TWinControl::WideText() const { return native_ ? native_->Text() : KeptWideText(); }

void TWinControl::SetWideText(const std::u16string& text) {
    if (WideText() == text) return;
    wideText_ = text;
    text_ = WideToAnsi(text);
    if (native_) native_->SetText(text);
    Perform(CM_TEXTCHANGED);
    Invalidate();
}

TPoint TWinControl::ClientOrigin() const {
    const int32_t border = BorderWidth();
    // A top-level window is asked for its real place on the screen; a child adds its border and
    // non-client top to the parent's origin.
    if (native_ && !Parent()) return native_->ClientToScreen({border, border});
    TPoint origin = TControl::ClientOrigin();
    return {origin.X + border, origin.Y + border + (native_ ? native_->NonClientTop() : 0)};
}

void TWinControl::SetFocus() {
    if (native_) native_->SetFocus();
}

bool TWinControl::Focused() const { return native_ && native_->Focused(); }

bool TWinControl::CanFocus() const {
    for (const TControl* at = this; at; at = at->Parent())
        if (!at->Visible() || !at->Enabled()) return false;
    return true;
}

void TWinControl::Broadcast(TMessage& message) {
    // Goes by index and reads the size each time, because a child may add or remove controls while
    // it handles the message. The first one to set a Result ends the round.
    for (size_t i = 0; i < controls_.size(); ++i) {
        controls_[i]->WndProc(message);
        if (message.Result != 0) return;
    }
}

namespace {
TWinControl* TopLevelOf(TWinControl* control) {
    while (control->Parent()) control = control->Parent();
    return control;
}
}  // namespace

bool TWinControl::DoKeyDown(uint16_t& key, TShiftState shift) {
    TWinControl* top = TopLevelOf(this);
    // The top-level control sees the key before the focused one. Both get it by reference and
    // swallow it by setting it to 0; a changed key goes on in its new form.
    if (top != this && top->PreviewKeyDown(key, shift)) return true;
    if (key == 0) return true;
    if (OnKeyDown) OnKeyDown(this, key, shift);
    return key == 0;
}

bool TWinControl::DoKeyPress(char16_t& key) {
    TWinControl* top = TopLevelOf(this);
    if (top != this && top->PreviewKeyPress(key)) return true;
    if (key == 0) return true;
    if (OnKeyPress) OnKeyPress(this, key);
    return key == 0;
}

void TWinControl::AlignControls() {
    // What is left of the client area after each aligned child. In 200 by 100, an alTop child 20
    // high gets the full width, an alLeft child 50 wide then gets (0, 20) with height 80, and an
    // alClient child gets (50, 20) with 150 by 80.
    TRect rest{0, 0, ClientWidth(), ClientHeight()};
    // The passes fix the precedence: top and bottom children span the full width whatever their
    // place in the list, and the list order counts just within one alignment.
    for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (TControl* child : controls_) {
            if (child->Align() != pass || !child->Visible()) continue;
            const int32_t w = child->Width(), h = child->Height();
            switch (pass) {
                case TAlign::alTop:
                    child->SetBounds(rest.Left, rest.Top, rest.Right - rest.Left, h);
                    rest.Top += h;
                    break;
                case TAlign::alBottom:
                    child->SetBounds(rest.Left, rest.Bottom - h, rest.Right - rest.Left, h);
                    rest.Bottom -= h;
                    break;
                case TAlign::alLeft:
                    child->SetBounds(rest.Left, rest.Top, w, rest.Bottom - rest.Top);
                    rest.Left += w;
                    break;
                case TAlign::alRight:
                    child->SetBounds(rest.Right - w, rest.Top, w, rest.Bottom - rest.Top);
                    rest.Right -= w;
                    break;
                default:
                    // Does not reduce the rest, so several alClient children get the same
                    // rectangle.
                    child->SetBounds(rest.Left, rest.Top, rest.Right - rest.Left, rest.Bottom - rest.Top);
                    break;
            }
        }
    }
    AlignedRest(rest);
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {
    // Keys from the platform: Result 1 tells it the key was swallowed; a
    // character handler may also have replaced the character.
    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        auto key = static_cast<uint16_t>(m.WParam);
        if (DoKeyDown(key, static_cast<TShiftState>(m.LParam))) {
            m.Result = 1;
            return;
        }
        // OnKeyDown or the preview may have replaced the key, and the handlers below must see the
        // new one.
        m.WParam = key;
        inherited(m);
    });
    HandleMessage(WM_CHAR, [this](TMessage& m, const TMessageHandler& inherited) {
        auto key = static_cast<char16_t>(m.WParam);
        if (DoKeyPress(key)) {
            m.Result = 1;
            return;
        }
        m.WParam = key;
        // A character typed with Alt is an accelerator when a control of
        // the form has it in its caption; so is a plain one typed on a
        // control that takes no characters.
        const auto shift = static_cast<TShiftState>(m.LParam);
        // Space and control characters do not count as plain accelerators. Ctrl rules out both
        // kinds, so characters typed with AltGr, which Windows reports as Ctrl+Alt, are still
        // entered as text.
        const bool accelerator = (shift & ssAlt) || (key > u' ' && !WantsCharacters());
        if (accelerator && !(shift & ssCtrl) && TopLevelOf(this)->Perform(CM_DIALOGCHAR, key, 0) != 0) {
            m.Result = 1;
            return;
        }
        inherited(m);
    });
    // Accelerators go round the children until one takes it.
    HandleMessage(CM_DIALOGCHAR, [this](TMessage& m, const TMessageHandler&) { Broadcast(m); });
    // New desktop colours reach every control of the window; a control that
    // keeps colours of its own refreshes them before passing this on.
    HandleMessage(WM_SYSCOLORCHANGE, [this](TMessage& m, const TMessageHandler& inherited) {
        Perform(CM_SYSCOLORCHANGE);
        inherited(m);
    });
    HandleMessage(CM_SYSCOLORCHANGE, [this](TMessage& m, const TMessageHandler&) {
        // A child may go while it hears of it.
        const std::vector<TControl*> children = controls_;
        // The copy is compared by address with the live list before each call, so a child that has
        // left is not dereferenced.
        for (TControl* child : children)
            if (std::find(controls_.begin(), controls_.end(), child) != controls_.end()) child->Perform(m.Msg);
    });
    // A plain dock site takes a control in as a child.
    HandleMessage(CM_DOCKCLIENT, [this](TMessage& m, const TMessageHandler& inherited) {
        // Without DockSite the message goes on down the chain; the Result of 1 below is what tells
        // ManualDock that the control was accepted.
        if (!DockSite || !m.WParam) return inherited(m);
        reinterpret_cast<TControl*>(m.WParam)->SetParent(this);
        m.Result = 1;
    });
}

TWinControl::~TWinControl() {
    // Children that outlive their parent window lose it, not their memory;
    // the handlers of the classes above are gone, so they hear nothing of it.
    SetState(csDestroying, true);
    while (!controls_.empty()) controls_.back()->SetParent(nullptr);
    // The children's windows went when they left the parent, so just this control's own window
    // remains to be destroyed.
    DestroyHandle();
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    control->parent_ = this;
    // Needs parent_ set, as Handle makes the parent's window first. If this control has no window
    // yet, the child's is made later by CreateWnd.
    if (auto* win = dynamic_cast<TWinControl*>(control); win && HandleAllocated()) win->Handle();
    Perform(CM_CONTROLCHANGE, reinterpret_cast<intptr_t>(control), 1);
    Invalidate();
}

void TWinControl::RemoveControl(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    control->parent_ = nullptr;
    // The child's window lives inside the parent's and cannot stay behind; DestroyWnd saves its
    // text for the next one.
    if (auto* win = dynamic_cast<TWinControl*>(control)) win->DestroyHandle();
    if (!HasState(csDestroying)) Perform(CM_CONTROLCHANGE, reinterpret_cast<intptr_t>(control), 0);
    Invalidate();
}

HWND TWinControl::Handle() {
    if (handle_) return handle_;
    // The parent's window comes first, and making it makes the windows of
    // its children, this one's among them: a second one made here would
    // leave the first registered after the control is gone.
    if (Parent()) Parent()->Handle();
    // Checked again because the parent's CreateWnd may have made this window in the meantime.
    if (!handle_) CreateWnd();
    return handle_;
}

void TWinControl::CreateWnd() {
    params_ = TCreateParams{};
    CreateParams(params_);
    if (params_.WinClassName.empty()) params_.WinClassName = "TWinControl";
    native_ = Application().Backend().CreateNativeWindow(*this, ParentWindow());
    // The handle must be set before the children make their windows: each calls Handle on its
    // parent, which would otherwise start creating this window again.
    handle_ = Application().RegisterWindow(*this);
    native_->SetBounds(BoundsRect());
    native_->SetVisible(Visible());
    native_->SetCursor(Cursor());
    // Reads the kept copy, as WideText would ask the new window, which has no text from the
    // control yet.
    native_->SetText(KeptWideText());
    if (!Enabled()) native_->SetEnabled(false);
    UpdateBars();
    for (TControl* child : controls_)
        if (auto* win = dynamic_cast<TWinControl*>(child)) win->Handle();
    // Sent once the children have their windows, so a handler can use them.
    Perform(WM_CREATE);
    dirty_ = true;
    dirtyRect_ = {0, 0, ClientWidth(), ClientHeight()};
    AlignControls();
    Application().Backend().Wake();
}

TNativeWindow* TWinControl::ParentWindow() {
    if (!Parent()) return nullptr;
    Parent()->Handle();
    return Parent()->NativeWindow();
}

void TWinControl::DestroyWnd() {
    if (!native_) return;
    // The user may have edited the text in the window, so it is read back before native_ goes.
    wideText_ = native_->Text();
    text_ = WideToAnsi(wideText_);
}

void TWinControl::DestroyHandle() {
    if (!handle_) return;
    for (TControl* child : controls_)
        if (auto* win = dynamic_cast<TWinControl*>(child)) win->DestroyHandle();
    // Sent while the native window and handle still exist, so a handler can read from them; the
    // children's windows are gone by now.
    Perform(WM_DESTROY);
    DestroyWnd();
    Application().UnregisterWindow(handle_);
    handle_ = 0;
    native_.reset();
    dirty_ = false;
}

void TWinControl::RecreateWnd() {
    if (!handle_) return;
    DestroyHandle();
    CreateWnd();
}

int32_t TWinControl::BorderWidth() const {
    int32_t styled = 0;
    // The client edge takes precedence over a plain border, and a native window may still replace
    // the styled width.
    if (params_.ExStyle & WS_EX_CLIENTEDGE) styled = Application().Backend().GetSystemMetric(SM_CXEDGE);
    else if (params_.Style & WS_BORDER) styled = Application().Backend().GetSystemMetric(SM_CXBORDER);
    return native_ ? native_->BorderWidth(styled) : styled;
}

int32_t TWinControl::ClientWidth() {
    // With a width of 200, a border of 2 and a vertical bar 17 wide, 200 - 4 - 17 leaves 179.
    int32_t width = Width() - 2 * BorderWidth();
    if (bars_[1].Shown) width -= Application().Backend().GetSystemMetric(SM_CXVSCROLL);
    return std::max(width, 0);
}

int32_t TWinControl::ClientHeight() {
    int32_t height = Height() - 2 * BorderWidth() - (native_ ? native_->NonClientTop() : 0);
    if (bars_[0].Shown) height -= Application().Backend().GetSystemMetric(SM_CYHSCROLL);
    return std::max(height, 0);
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Has to be worked out before the base class stores the new size.
    const bool resized = width != Width() || height != Height();
    TControl::SetBounds(left, top, width, height);
    if (native_) native_->SetBounds(BoundsRect());
    if (resized) Resized();
}

void TWinControl::Resized() {
    if (!handle_) return;
    // A window class that does not ask for a full repaint keeps what it
    // showed; the control repaints what it must itself.
    if (params_.ClassStyle & (CS_HREDRAW | CS_VREDRAW)) Invalidate();
    AlignControls();
    // Comes after the alignment, so a handler finds the children in their new places; it carries
    // the client size, not the outer one.
    Perform(WM_SIZE, 0, MakeLParam(ClientWidth(), ClientHeight()));
}

void TWinControl::SetParent(TWinControl* parent) {
    if (parent == Parent()) return;
    // The native window was made for the old parent, so it cannot move along. InsertControl makes
    // a new one at once if the new parent has a window.
    DestroyHandle();
    TControl::SetParent(parent);
}

void TWinControl::SetCursor(TCursor cursor) {
    TControl::SetCursor(cursor);
    // The window is told only while the mouse is on this control; otherwise the cursor is just
    // stored.
    if (native_ && Application().MouseControl() == this) native_->SetCursor(cursor);
}

void TWinControl::UpdateBars() {
    if (!native_) return;
    for (int bar = 0; bar < 2; ++bar) {
        const TScrollInfo& b = bars_[bar];
        native_->SetScrollBar(bar, b.Shown, b.Enabled, b.Min, b.Max, b.Page, b.Position);
    }
}

void TWinControl::SetScrollInfo(int bar, int min, int max, int page, int position, bool redraw) {
    TScrollInfo& b = bars_[bar == SB_HORZ ? 0 : 1];
    b.Min = min;
    b.Max = std::max(max, min);
    b.Page = std::clamp(page, 0, b.Max - b.Min + 1);
    // The last position that still shows a full page: for 0 to 99 with a page of 10 it is 90, so a
    // position of 95 becomes 90. With a page of 0 the position can reach Max.
    const int top = std::max(b.Min, b.Max - std::max(b.Page - 1, 0));
    b.Position = std::clamp(position, b.Min, top);
    if (redraw) UpdateBars();
}

void TWinControl::SetScrollPos(int bar, int position, bool redraw) {
    const TScrollInfo& b = GetScrollInfo(bar);
    SetScrollInfo(bar, b.Min, b.Max, b.Page, position, redraw);
}

void TWinControl::ShowScrollBar(int bar, bool show) {
    TScrollInfo& b = bars_[bar == SB_HORZ ? 0 : 1];
    if (b.Shown == show) return;
    b.Shown = show;
    UpdateBars();
    // The bounds stay the same but the client area changes, so the resize steps are run directly.
    Resized();
}

void TWinControl::EnableScrollBar(int bar, int arrows) {
    // Disabling just one arrow leaves the whole bar enabled.
    bars_[bar == SB_HORZ ? 0 : 1].Enabled = arrows != ESB_DISABLE_BOTH;
    UpdateBars();
}

void TWinControl::Invalidate() { InvalidateRect({0, 0, ClientWidth(), ClientHeight()}); }

void TWinControl::InvalidateRect(const TRect& area) {
    if (!handle_) return;
    if (!dirty_) {
        dirtyRect_ = area;
    } else {
        // Keeps one enclosing rectangle: (0, 0, 10, 10) and (50, 50, 60, 60) become (0, 0, 60,
        // 60).
        dirtyRect_ = {std::min(dirtyRect_.Left, area.Left), std::min(dirtyRect_.Top, area.Top),
                      std::max(dirtyRect_.Right, area.Right), std::max(dirtyRect_.Bottom, area.Bottom)};
    }
    // The platform is woken for the first change only; later ones join the repaint already due.
    if (!dirty_) Application().Backend().Wake();
    dirty_ = true;
}

void TWinControl::Update() {
    if (!handle_ || !dirty_) return;
    // Cleared before painting, so an Invalidate made while painting marks the control as due
    // again.
    dirty_ = false;
    TBitmap& surface = native_->Surface();
    // On a high-density screen the surface holds the screen's pixels: the
    // ratio rounded up to a whole number (the platform scales a fraction).
    const int32_t scale = HighDensitySurface() ? std::max(1, static_cast<int32_t>(std::ceil(native_->DevicePixelRatio() - 0.01)))
                                               : 1;
    // The surface is set up again only when something differs; otherwise it keeps its pixels, and
    // painting may be limited to the dirty part.
    if (surface.Width() != ClientWidth() * scale || surface.Height() != ClientHeight() * scale ||
        surface.DevicePixelRatio() != scale || surface.PixelFormat() != TPixelFormat::pf32bit) {
        surface.SetPixelFormat(TPixelFormat::pf32bit);
        surface.SetDevicePixelRatio(scale);
        surface.SetSize(ClientWidth() * scale, ClientHeight() * scale);
    }
    Perform(WM_PAINT);
    PaintWindow(surface);
    PaintGraphicControls(surface);
    native_->Present(dirtyRect_);
}

void TWinControl::PaintTo(TCanvas& canvas, int32_t x, int32_t y) {
    const int32_t w = ClientWidth(), h = ClientHeight();
    // paintingCopy_ ends the recursion when the control's painting leads back to PaintTo on
    // itself.
    if (w <= 0 || h <= 0 || paintingCopy_) return;
    // The control paints a picture of its own at the canvas's density, as
    // if the whole client area were due; the canvas's clip cuts the copy.
    const int32_t scale = HighDensitySurface() ? canvas.Scale() : 1;
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetDevicePixelRatio(scale);
    picture.SetSize(w * scale, h * scale);
    // The pending rectangle is put back on both ways out, so a repaint due in the window is not
    // lost to the copy.
    const TRect keepRect = dirtyRect_;
    dirtyRect_ = {0, 0, w, h};
    paintingCopy_ = true;
    try {
        PaintWindow(picture);
        PaintGraphicControls(picture);
    } catch (...) {
        paintingCopy_ = false;
        dirtyRect_ = keepRect;
        throw;
    }
    paintingCopy_ = false;
    dirtyRect_ = keepRect;
    // Both rectangles are in unscaled units; the picture's device pixel ratio accounts for its
    // extra pixels.
    canvas.CopyRect({x, y, x + w, y + h}, picture, {0, 0, w, h});
}

TWinControl* TWinControl::ControlAtPos(int& x, int& y) {
    // Goes backwards because later children lie on top of earlier ones.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        auto* win = dynamic_cast<TWinControl*>(*it);
        if (!win || !win->Visible()) continue;
        if (x >= win->Left() && y >= win->Top() && x < win->Left() + win->Width() && y < win->Top() + win->Height()) {
            // Turns the point into the child's client coordinates for the next level: x 50 with
            // Left 40 and a border of 2 becomes 8. The caller's x and y end up relative to the
            // control returned.
            x -= win->Left() + win->BorderWidth();
            y -= win->Top() + win->BorderWidth();
            return win->ControlAtPos(x, y);
        }
    }
    return this;
}

// ---------------------------------------------------------------- TCustomControl

void TCustomControl::PaintWindow(TBitmap& surface) {
    // The surface is borrowed for the length of Paint, so the pointer is cleared even when Paint
    // throws.
    surface_ = &surface;
    try {
        Paint();
    } catch (...) {
        surface_ = nullptr;
        throw;
    }
    surface_ = nullptr;
}

void TWinControl::PaintGraphicControls(TBitmap& surface) {
    for (TControl* child : controls_) {
        auto* graphic = dynamic_cast<TGraphicControl*>(child);
        if (!graphic || !graphic->Visible() || graphic->Width() <= 0 || graphic->Height() <= 0) continue;
        const TRect area = graphic->BoundsRect();
        TBitmap picture;
        picture.SetPixelFormat(TPixelFormat::pf32bit);
        picture.SetDevicePixelRatio(surface.DevicePixelRatio());
        picture.SetSize((area.Right - area.Left) * surface.DevicePixelRatio(),
                        (area.Bottom - area.Top) * surface.DevicePixelRatio());
        // The control paints in coordinates of its own: bounds of (30, 40, 50, 50) become (0, 0,
        // 20, 10), and the separate picture cuts off what it draws outside them.
        const TRect whole{0, 0, area.Right - area.Left, area.Bottom - area.Top};
        TCanvas pictureCanvas(picture);
        // Starts from what is already on the surface, so parts the control leaves unpainted show
        // the parent and earlier children through.
        pictureCanvas.CopyRect(whole, surface, area);
        graphic->Paint(pictureCanvas);
        TCanvas surfaceCanvas(surface);
        surfaceCanvas.CopyRect(area, picture, whole);
    }
}
