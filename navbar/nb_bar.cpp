/*
 * Implements a side bar of collapsible groups of links: mouse, keyboard, hint, scrolling and drag
 * handling over a replaceable painter. Window messages reach handlers that update the hot,
 * pressed, source and focused fields and then call Changed, which marks the painter's layout as
 * stale and requests a repaint. The layout is brought up to date later, in Paint or when a hit
 * test asks for CalculatedViewInfo. One drag object is shared by all bars of the program, so code
 * that uses it first compares its Bar() with this. Extracted items and changed links must be
 * dropped from the raw pointers kept here before those are used again.
 */
#include "navbar/nb_bar.h"

#include <algorithm>
#include <cstdint>

#include "navbar/lf_theme.h"
#include "navbar/lf_timer.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"
#include "navbar/nb_views_factory.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/modals.h"
#include "platform/ui/forms.h"

namespace {

// The one drag under way in the program.
std::unique_ptr<TkrNavBarDragObject>& DragObjectRef() {
    // A function static, so the holder exists from first use whatever the order of static
    // construction. It owns the drag object; resetting it is what ends the drag's data.
    static std::unique_ptr<TkrNavBarDragObject> object;
    return object;
}

// The default covers the left button's down, up and double-click messages, so a double click is
// handled as one more left press.
TMouseButton ButtonOf(uint32_t msg) {
    switch (msg) {
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return mbRight;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: return mbMiddle;
        default: return mbLeft;
    }
}

TPoint PointOf(const TMessage& m) { return {LParamX(m.LParam), LParamY(m.LParam)}; }

}  // namespace

TkrNavBarDragObject* NavBarDragObject() { return DragObjectRef().get(); }

void LoadNavBarCursors() {
    // The bar's drag, drag-copy and links cursors are the library's own
    // pictures under the bar's ids.
    LoadLibraryCursors();
    // Pairs of the bar's own id and the library cursor whose picture it borrows.
    const std::pair<TCursor, TCursor> cursors[] = {
        {krNavBarDragCursor, crlfDrag}, {krNavBarDragCopyCursor, crlfDragCopy}, {krNavBarLinksCursor, crlfHand}};
    // An id that already has a picture in the screen's table is left alone, so a cursor registered
    // earlier under the bar's id wins over the library's.
    for (const auto& [id, from] : cursors)
        if (const TlfCursorImage* image = ScreenCursor(from); image && !FindScreenCursor(id))
            AddScreenCursor(id, TCursorPicture{image->Image, image->HotSpot, image->SystemCursor});
}

namespace {
// Drawn when one of them is first shown.
[[maybe_unused]] const bool navBarCursorsOffered =
    (AddScreenCursorSource({krNavBarDragCursor, krNavBarDragCopyCursor, krNavBarLinksCursor}, LoadNavBarCursors), true);
}  // namespace

// ------------------------------------------------------------------ drag object

TkrNavBarItem* TkrNavBarDragObject::DraggedItem() const {
    // An item dragged as such wins. A dragged link counts as its item while Ctrl is held, which
    // turns a move into a copy; the answer can therefore change in the middle of a drag as the key
    // goes down or up.
    if (draggedItem_) return draggedItem_;
    if (draggedLink_ && bar_ && bar_->CtrlHeld()) return draggedLink_->Item();
    return nullptr;
}

// Works on the layout as it stands, through ViewInfo and not CalculatedViewInfo, so DragOver
// brings the layout up to date before calling this. It reads the bar's MousePoint, which must be
// set first.
void TkrNavBarDragObject::UpdateTarget() {
    TkrNavBarViewInfo* viewInfo = bar_->ViewInfo();
    const TPoint p = bar_->MousePoint;
    if (draggedGroup_) {
        // A caption hit wins; the area of a group's links is tried when the point is on no
        // caption.
        targetGroup_ = viewInfo->GroupAtCaption(p);
        if (!targetGroup_) targetGroup_ = viewInfo->GroupAtClient(p);
    } else if (draggedLink_ || DraggedItem()) {
        // FindDropTarget fills in the target group and the two neighbouring links besides
        // returning the position, so these four fields belong to the same point.
        position_ = viewInfo->FindDropTarget(p, targetGroup_, linkAfter_, linkBefore_);
    }
}

// Compares addresses and never reads through the argument, so it may be given an object that is on
// its way out. Null is harmless: it matches fields that are null already. One object can sit in
// several fields, hence no early exit.
void TkrNavBarDragObject::Forget(const void* what) {
    if (what == draggedGroup_) draggedGroup_ = nullptr;
    if (what == draggedLink_) draggedLink_ = nullptr;
    if (what == draggedItem_) draggedItem_ = nullptr;
    if (what == targetGroup_) targetGroup_ = nullptr;
    if (what == linkBefore_) linkBefore_ = nullptr;
    if (what == linkAfter_) linkAfter_ = nullptr;
}

// ------------------------------------------------------------------ scroll bar

TkrNavBarScrollBar::TkrNavBarScrollBar(TkrCustomNavBar* bar, TScrollBarKind kind)
    : bar_(bar), kind_(kind), control_(new TlfScrollBar(bar)) {
    // The control is hidden before it gets its parent, so it does not flash up in a bar that needs
    // no scrolling.
    control_->SetKind(kind);
    control_->SetVisible(false);
    control_->SetParent(bar);
    control_->OnScroll = [this](TComponent* sender, TScrollCode code, int& position) { Scroll(sender, code, position); };
    Reset();
}

// The control is deleted here although the bar is its owner; the bar's destructor drops this
// wrapper while the bar itself is still whole.
TkrNavBarScrollBar::~TkrNavBarScrollBar() { delete control_; }

int32_t TkrNavBarScrollBar::Width() const { return Application().Backend().GetSystemMetric(SM_CXVSCROLL); }

int32_t TkrNavBarScrollBar::Height() const { return bar_->ClientHeight(); }

// Throws when max is below min or page is above max. The position is held between min and max -
// page: with 0 to 500 and a page of 200, a position of 400 becomes 300. When the page leaves no
// room, as with 10 to 100 and a page of 95, min wins and the position is 10. The subtraction is
// done in 64 bits so that it cannot overflow.
void TkrNavBarScrollBar::SetParams(int min, int max, bool redraw, int page, int position) {
    if (max < min || max < page) throw EInvalidOperation("Scrollbar property out of range");
    position = static_cast<int>(std::max<int64_t>(std::min<int64_t>(position, int64_t{max} - page), min));
    // Placed before the early return below, because the bar may have been resized with the range
    // unchanged. ClientWidth leaves out a visible scroll bar: a 150 pixel client with a 16 pixel
    // scroll bar gives 134, and the control covers 134 to 150.
    control_->SetBounds(bar_->ClientWidth(), 0, Width(), bar_->ClientHeight());
    if (min == min_ && max == max_ && page == page_ && position == position_) return;
    min_ = min;
    max_ = max;
    page_ = page;
    position_ = position;
    // The control takes the range as the system's scroll bars do: the page
    // is part of it, and its thumb is page / (max - min + 1) of the track.
    control_->AssignScrollParams(min, max, position, page, redraw);
    largeChange_ = page;
}

// Goes through SetParams, so the position is limited to the range and nothing is sent to the
// control when it is the same as before.
void TkrNavBarScrollBar::SetPosition(int position) { SetParams(min_, max_, true, page_, position); }

// Entry point for the control's own events, for WM_VSCROLL and for the mouse wheel. The incoming
// position matters for the two thumb codes; the others start from position_. OnScroll is raised
// even when the position ends up unchanged.
void TkrNavBarScrollBar::Scroll(TComponent*, TScrollCode code, int& position) {
    // Steps past either end of an int range stop at it.
    int64_t result = position_;
    switch (code) {
        case scLineUp: result -= SmallChange; break;
        case scLineDown: result += SmallChange; break;
        case scPageUp: result -= largeChange_; break;
        case scPageDown: result += largeChange_; break;
        case scTop: result = min_; break;
        // The end of the range is asked for here, and SetPosition cuts it back to max_ - page_,
        // the last position with a full page.
        case scBottom: result = max_; break;
        case scPosition:
        case scTrack: result = position; break;
        // The end of a scroll keeps the current position but still reaches OnScroll.
        case scEndScroll: break;
    }
    position = static_cast<int>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
    SetPosition(position);
    if (OnScroll) OnScroll(this, code, position);
}

// Back to 0 to 100 without a page, and hidden. The control is hidden directly and not through
// SetVisible, which would return early when visible_ is already false.
void TkrNavBarScrollBar::Reset() {
    min_ = 0;
    max_ = 100;
    page_ = 0;
    position_ = 0;
    control_->SetVisible(false);
    visible_ = false;
}

// The bar's ClientWidth and ScrollPosition depend on this flag, so switching it changes the width
// the layout has to work with.
void TkrNavBarScrollBar::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    control_->SetVisible(value);
}

// ------------------------------------------------------------------ hint window

TkrNavBarHintWindow::TkrNavBarHintWindow(TComponent* owner) : TCustomControl(owner) { SetVisible(false); }

// A popup and not a child window, so the hint can reach beyond the bar's edges. The style is
// replaced as a whole, while the extended style keeps its bits and gains two.
void TkrNavBarHintWindow::CreateParams(TCreateParams& params) {
    params.Style = WS_POPUP;
    params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    params.WinClassName = "TkrNavBarHintWindow";
}

// Shifts the rectangle onto the screen without changing its size. On a screen ending at 1920, a
// hint from 1900 to 2000 moves left by 80 and covers 1820 to 1920.
void TkrNavBarHintWindow::ShowHintWindow(const TRect& rect, const std::string& text) {
    SetCaption(text);
    TRect r = rect;
    const TRect desktop = Application().Backend().ScreenRect();
    const int32_t width = RectWidth(r), height = RectHeight(r);
    if (r.Bottom > desktop.Bottom) r = RectOffset(r, 0, desktop.Bottom - r.Bottom);
    if (r.Right > desktop.Right) r = RectOffset(r, desktop.Right - r.Right, 0);
    // Left and top are corrected after right and bottom, so a hint larger than the screen keeps
    // its top left corner in view, where its text begins.
    if (r.Left < desktop.Left) r = RectOffset(r, desktop.Left - r.Left, 0);
    if (r.Top < desktop.Top) r = RectOffset(r, 0, desktop.Top - r.Top);
    SetBounds(r.Left, r.Top, width, height);
    Handle();
    SetVisible(true);
    Invalidate();
}

void TkrNavBarHintWindow::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    const TRect client{0, 0, Width(), Height()};
    // A bar as owner has its painter draw the hint in the look of the view. With another owner the
    // window is just filled with the system's hint colour.
    if (auto* bar = dynamic_cast<TkrCustomNavBar*>(Owner())) {
        bar->Painter()->DrawHintWindow(canvas, client);
        return;
    }
    canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(clInfoBk));
    canvas.FillRect(client);
}

// ------------------------------------------------------------------ bar

TkrCustomNavBar::TkrCustomNavBar(TComponent* owner)
    : TCustomControl(owner),
      groups_(std::make_unique<TkrNavBarGroups>(this)),
      items_(std::make_unique<TkrNavBarItems>(this)),
      styles_(std::make_unique<TkrNavBarStyles>(this)),
      backBuffer_(std::make_unique<TBitmap>()) {
    scrollBar_ = std::make_unique<TkrNavBarScrollBar>(this, sbVertical);
    // By now the scroll bar has its new position. The layout is marked for recalculation, and
    // Update paints at once, so the content follows the thumb while it is being dragged.
    scrollBar_->OnScroll = [this](TkrNavBarScrollBar*, TScrollCode, int&) {
        Changed(doRecalc);
        Update();
    };
    // Makes a stopped timer that calls a member function of the bar. It is disabled before the
    // interval is set, so it cannot tick until some action enables it.
    const auto makeTimer = [this](uint32_t interval, void (TkrCustomNavBar::*handler)()) {
        auto* timer = new TTimer(this);
        timer->SetEnabled(false);
        timer->SetInterval(interval);
        timer->OnTimer = [this, handler](TComponent*) { (this->*handler)(); };
        return timer;
    };
    activateGroupTimer_ = makeTimer(krNavBarActivationPause, &TkrCustomNavBar::ActivateGroupTimerHandler);
    scrollTimer_ = makeTimer(krNavBarScrollPause, &TkrCustomNavBar::ScrollTimerHandler);
    hintTimer_ = makeTimer(krNavBarHintPause, &TkrCustomNavBar::HintTimerHandler);
    // The default styles get their values through AssignDefaultStyle, which asks the current view
    // info; it follows that a reset of the styles creates the painter if there is none yet.
    defaultStyles_ = std::make_unique<TkrNavBarDefaultStyles>(this, [this](int index) { AssignDefaultStyle(index); });
    defaultStyles_->OnChange = [this](void*, TkrNavBarChangeType type) { Changed(type); };
    groups_->OnChange = [this](TlfComponentCollection*, TlfComponentCollectionItem* item,
                               TlfCollectionItemNotification kind) {
        // Pointers to an extracted item are dropped before the check for destruction, so they go
        // even while the bar is being torn down.
        if (kind == ciExtracted && item) ForgetItem(item);
        if (IsDestroying()) return;
        // With a limit on the visible groups, a change to one group can move others into or out of
        // the overflow panel, so the whole layout is rebuilt even for a change to a single group.
        if (navigationPaneMaxVisibleGroups_ != -1) Changed(doRecreate);
        else CollectionChanged(kind == ciChanged ? item : nullptr);
    };
    const auto collectionChanged = [this](TlfComponentCollection*, TlfComponentCollectionItem* item,
                                          TlfCollectionItemNotification kind) {
        if (kind == ciExtracted && item) ForgetItem(item);
        CollectionChanged(kind == ciChanged ? item : nullptr);
    };
    items_->OnChange = collectionChanged;
    styles_->OnChange = collectionChanged;
    // The link passed in may be about to disappear, so each field that could hold it is compared
    // and cleared before the user's OnLinksChanged runs. A drag under way in this bar forgets it
    // as well.
    groups_->OnLinksChanged = [this](TkrNavBarGroups*, TkrNavBarItemLink* link) {
        if (link == HotTrackedLink) HotTrackedLink = nullptr;
        if (link == PressedLink) PressedLink = nullptr;
        if (link == SourceLink) SourceLink = nullptr;
        if (link == focusedLink_) focusedLink_ = nullptr;
        if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) drag->Forget(link);
        if (link == DragState.DraggedLink) DragState.DraggedLink = nullptr;
        if (OnLinksChanged) OnLinksChanged(this, link);
    };
    hintWindow_ = new TkrNavBarHintWindow(this);
    // A new theme rebuilds the layout in the view's new colours.
    themeNotificator_ = std::make_unique<TkrThemeChangedNotificator>();
    themeNotificator_->OnThemeChanged = [this] { RefreshColors(doRecreate); };
    // The collections exist at this point, so the first size already passes through the bar's own
    // SetBounds and marks the layout.
    SetBounds(Left(), Top(), 150, 300);
    if (!IsLoading()) defaultStyles_->ResetStyles(false);
    InstallHandlers();
}

TkrCustomNavBar::~TkrCustomNavBar() {
    // Set before anything is released: Changed, the active group events and the hint timer test
    // this state and do nothing from here on.
    SetState(csDestroying, true);
    // The drag object holds a plain pointer to its bar and would outlive it otherwise.
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) DragObjectRef().reset();
    // Without this the window system would go on sending the mouse to a bar that is gone.
    if (mouseCaptured_ && NativeWindow()) NativeWindow()->SetCapture(false);
    delete activateGroupTimer_;
    delete scrollTimer_;
    delete hintTimer_;
    scrollBar_.reset();
    delete hintWindow_;
    themeNotificator_.reset();
    // The view infos point into the collections: they go first.
    painter_.reset();
    activeGroup_ = nullptr;
    // The callbacks capture this and touch several collections, so they are cut before the first
    // collection is freed. Emptying the groups could otherwise call back into a bar that is
    // already half taken apart.
    groups_->OnChange = nullptr;
    items_->OnChange = nullptr;
    styles_->OnChange = nullptr;
    groups_->OnLinksChanged = nullptr;
    groups_.reset();
    items_.reset();
    styles_.reset();
}

// Replaces the control's default treatment of the mouse buttons and movement, whose inherited
// handlers are not called. Keys, focus, scrolling and creation run the inherited handler first and
// add to it.
void TkrCustomNavBar::InstallHandlers() {
    for (uint32_t msg : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
        HandleMessage(msg, [this, msg](TMessage& m, const TMessageHandler&) {
            const TPoint p = PointOf(m);
            MouseDown(ButtonOf(msg), m.WParam, p.X, p.Y);
        });
    for (uint32_t msg : {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP})
        HandleMessage(msg, [this, msg](TMessage& m, const TMessageHandler&) {
            const TPoint p = PointOf(m);
            MouseUp(ButtonOf(msg), m.WParam, p.X, p.Y);
        });
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler&) {
        const TPoint p = PointOf(m);
        MouseMove(m.WParam, p.X, p.Y);
    });
    HandleMessage(CM_MOUSEENTER, [this](TMessage&, const TMessageHandler&) { MouseEnter(); });
    HandleMessage(CM_SYSCOLORCHANGE, [this](TMessage& m, const TMessageHandler& inherited) {
        RefreshColors(doRedraw);
        inherited(m);
    });
    HandleMessage(CM_MOUSELEAVE, [this](TMessage&, const TMessageHandler&) { MouseLeave(); });
    HandleMessage(WM_MOUSEWHEEL, [this](TMessage& m, const TMessageHandler& inherited) {
        const intptr_t keys = LoWord(m.WParam);
        // The cast makes the high word signed: 0xFF88 becomes -120, a turn towards the user.
        const int delta = static_cast<int16_t>(HiWord(m.WParam));
        if (DoMouseWheel(keys, delta, PointOf(m))) m.Result = 1;
        else inherited(m);
    });
    HandleMessage(WM_SETCURSOR, [this](TMessage& m, const TMessageHandler& inherited) {
        // crDefault means the bar has no wish of its own, and the inherited handler then picks the
        // cursor. A result of 1 tells the sender that the cursor has been set.
        const TCursor cursor = ChosenCursor();
        if (cursor == crDefault) {
            inherited(m);
            return;
        }
        if (NativeWindow()) NativeWindow()->SetCursor(cursor);
        m.Result = 1;
    });
    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // The bar's own keys are tried when the inherited handler has not already taken the key,
        // which a result other than 0 shows.
        if (m.Result == 0 && KeyDown(static_cast<uint16_t>(m.WParam), static_cast<TShiftState>(m.LParam)))
            m.Result = 1;
    });
    for (uint32_t msg : {WM_SETFOCUS, WM_KILLFOCUS})
        HandleMessage(msg, [this](TMessage& m, const TMessageHandler& inherited) {
            inherited(m);
            // The focus frame depends on whether the bar has the focus, so gaining and losing it
            // both need a repaint.
            Changed(doRedraw);
        });
    HandleMessage(WM_VSCROLL, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // The position arrives in the high word of WParam and the scroll code in the low word. The
        // position is a local variable since Scroll writes its result back into it.
        int position = HiWord(m.WParam);
        scrollBar_->Scroll(this, static_cast<TScrollCode>(LoWord(m.WParam)), position);
    });
    HandleMessage(WM_CREATE, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // Work that depends on a window could not be done earlier, so the layout is built afresh
        // once the window exists.
        Changed(doRecreate);
    });
}

void TkrCustomNavBar::WndProc(TMessage& message) {
    // The hint goes before the message is handled, so whatever the handler then shows is not
    // covered by it. The flag spares the range tests for the mass of messages that arrive with no
    // hint on screen.
    if (hintShowing_) {
        const uint32_t msg = message.Msg;
        if ((msg >= 256 && msg <= 264) || msg == WM_COMMAND || (msg >= 513 && msg <= 522) || msg == 160) HideHint();
    }
    TCustomControl::WndProc(message);
}

// Called when an item leaves its collection. The item may be a group, an item or a style, so its
// address is compared with the fields of all three kinds. The link fields are cleared without a
// comparison; the next mouse move or key finds the links anew.
void TkrCustomNavBar::ForgetItem(TlfComponentCollectionItem* item) {
    if (item == activeGroup_) activeGroup_ = nullptr;
    if (item == HotTrackedGroup) HotTrackedGroup = nullptr;
    if (item == PressedGroup) PressedGroup = nullptr;
    if (item == SourceGroup) SourceGroup = nullptr;
    if (item == activationCandidate_) activationCandidate_ = nullptr;
    for (TkrNavBarStyleItem** style : {&StyleBackground, &StyleHint, &StyleDropTargetGroup, &StyleDropTargetLink,
                                       &StyleButton, &StyleButtonHotTracked, &StyleButtonPressed,
                                       &StyleNavigationPaneHeader})
        if (*style == item) *style = nullptr;
    // A link of a group that goes, or of an item that goes, is left behind.
    HotTrackedLink = nullptr;
    PressedLink = nullptr;
    SourceLink = nullptr;
    focusedLink_ = nullptr;
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) {
        // The drag cannot go on without what it drags.
        drag->Forget(item);
        // A dragged link is lost as well when the extracted object is its group or its item.
        if (drag->DraggedLink() && (drag->DraggedLink()->GetGroup() == item || drag->DraggedLink()->Item() == item))
            drag->Forget(drag->DraggedLink());
        // The targets are dropped whatever was extracted, since they may lie in the group that
        // goes; the next UpdateTarget finds them again.
        drag->Forget(drag->TargetLink1());
        drag->Forget(drag->TargetLink2());
        drag->Forget(drag->TargetGroup());
    }
    if (item == DragState.DraggedGroup) DragState.DraggedGroup = nullptr;
    if (item == DragState.DraggedItem) DragState.DraggedItem = nullptr;
    DragState.DraggedLink = nullptr;
    // The view infos may point to the item until they are rebuilt.
    if (painter_) painter_->ForgetViewInfos();
}

// With a single changed item its place is known and a recalculation is enough. Null stands for an
// addition, a removal or a similar change of the collection, where the view infos themselves have
// to be rebuilt.
void TkrCustomNavBar::CollectionChanged(TlfComponentCollectionItem* item) {
    Changed(item ? doRecalc : doRecreate);
}

// The one way to report a change. It records the kind, tells the painter how much has become stale
// and requests a repaint, but computes nothing itself, so many calls in a row stay cheap. The base
// class's Invalidate is called directly, because the bar's own would add another painter update.
void TkrCustomNavBar::Changed(TkrNavBarChangeType type) {
    if (IsDestroying()) return;
    ++changeCount_;
    lastChange_ = type;
    if (painter_) painter_->Update(static_cast<int>(type));
    TWinControl::Invalidate();
}

void TkrCustomNavBar::Invalidate() {
    // Paint copies the back buffer, so a repaint alone would show the old picture again; the
    // painter is told first that it has to draw.
    if (painter_ && !IsDestroying()) painter_->Update(2);
    TWinControl::Invalidate();
}

// ------------------------------------------------------------------ active group and properties

TkrNavBarGroup* TkrCustomNavBar::ActiveGroup() const {
    if (groups_->Count() == 0) return nullptr;
    // A hidden active group is passed over but not forgotten. If A is active and hidden and B is
    // the first visible group, the answer is B while activeGroup_ stays A, so A is active again as
    // soon as it is shown.
    if (activeGroup_ && activeGroup_->Visible()) return activeGroup_;
    for (int i = 0; i < groups_->Count(); ++i)
        if (groups_->GetGroup(i)->Visible()) {
            // The first visible group is remembered when nothing was.
            if (!activeGroup_) const_cast<TkrCustomNavBar*>(this)->activeGroup_ = groups_->GetGroup(i);
            return groups_->GetGroup(i);
        }
    return nullptr;
}

void TkrCustomNavBar::SetActiveGroup(TkrNavBarGroup* value) {
    // The comparison is with the stored group and not with ActiveGroup(), which may be answering
    // with a substitute for a hidden one.
    if (value == activeGroup_) return;
    bool allow = true;
    // The handler can refuse by clearing allow. No event is raised while the bar is loading or
    // being destroyed, and the change then goes through unasked.
    if (OnActiveGroupChanging && !IsLoading() && !IsDestroying()) OnActiveGroupChanging(this, value, allow);
    if (!allow) return;
    activeGroup_ = value;
    Changed(doRecreate);
    DoActiveGroupChanged();
}

void TkrCustomNavBar::DoActiveGroupChanged() {
    if (OnActiveGroupChanged && !IsLoading() && !IsDestroying()) OnActiveGroupChanged(this);
}

int32_t TkrCustomNavBar::ActiveGroupIndex() const {
    TkrNavBarGroup* group = ActiveGroup();
    // -1 means that there is no visible group.
    return group ? group->GetIndex() : -1;
}

void TkrCustomNavBar::SetActiveGroupIndex(int32_t value) {
    // An index outside the collection is ignored and leaves the active group as it is.
    if (value < 0 || value >= groups_->Count()) return;
    SetActiveGroup(groups_->GetGroup(value));
}

void TkrCustomNavBar::ClearSelectedLinks() {
    for (int i = 0; i < groups_->Count(); ++i) groups_->GetGroup(i)->SetSelectedLinkIndex(-1);
}

void TkrCustomNavBar::SetAllowSelectLinks(bool value) {
    if (value == allowSelectLinks_) return;
    allowSelectLinks_ = value;
    // Selections made earlier would otherwise stay visible with no way for the user to change
    // them.
    if (!value) ClearSelectedLinks();
    Changed(doRedraw);
}

void TkrCustomNavBar::SetEachGroupHasSelectedLink(bool value) {
    if (value == eachGroupHasSelectedLink_) return;
    eachGroupHasSelectedLink_ = value;
    if (!value) ClearSelectedLinks();
    Changed(doRedraw);
}

void TkrCustomNavBar::SetShowGroupCaptions(bool value) {
    if (value == showGroupCaptions_) return;
    showGroupCaptions_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetShowSpecialGroup(bool value) {
    if (value == showSpecialGroup_) return;
    showSpecialGroup_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetSpaceBetweenGroups(int32_t value) {
    // Negative spacing is taken as 0 before the comparison, so setting -5 on a bar that has 0
    // causes no new layout.
    value = std::max(value, 0);
    if (value == spaceBetweenGroups_) return;
    spaceBetweenGroups_ = value;
    Changed(doRecalc);
}

void TkrCustomNavBar::SetLargeImages(TlfImageList* value) {
    if (value == largeImages_) return;
    largeImages_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetSmallImages(TlfImageList* value) {
    if (value == smallImages_) return;
    smallImages_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetNavigationPaneMaxVisibleGroups(int32_t value) {
    // -1 stands for no limit, and lower values are taken as -1. 0 is a real limit that puts every
    // visible group in the overflow panel.
    value = std::max(value, -1);
    if (value == navigationPaneMaxVisibleGroups_) return;
    navigationPaneMaxVisibleGroups_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetNavigationPaneOverflowPanelUseSmallImages(bool value) {
    if (value == overflowPanelUseSmallImages_) return;
    overflowPanelUseSmallImages_ = value;
    Changed(doRecreate);
}

// Shared body of the style setters; field is the bar's own pointer, passed by reference so that it
// can be replaced. The bar does not own the style item, and ForgetItem clears the field when the
// item is extracted.
void TkrCustomNavBar::SetStyleItem(TkrNavBarStyleItem*& field, TkrNavBarStyleItem* value) {
    if (field == value) return;
    field = value;
    Changed(doRecreate);
}

int TkrCustomNavBar::VisibleGroupCount() const {
    int count = 0;
    for (int i = 0; i < groups_->Count(); ++i)
        if (groups_->GetGroup(i)->Visible()) ++count;
    return count;
}

int TkrCustomNavBar::HiddenGroupCount() const {
    if (IsLoading() || navigationPaneMaxVisibleGroups_ == -1) return 0;
    // With 7 visible groups and a limit of 4, 3 are hidden; a limit of 10 gives 0 and not a
    // negative count.
    return std::max(0, VisibleGroupCount() - navigationPaneMaxVisibleGroups_);
}

bool TkrCustomNavBar::CanShowMoreGroups() const { return showGroupCaptions_ && HiddenGroupCount() > 0; }

bool TkrCustomNavBar::CanShowFewerGroups() const {
    // True while at least one visible group still has its place outside the overflow panel.
    // Without visible groups both counts are 0 and the answer is false.
    return showGroupCaptions_ && HiddenGroupCount() < VisibleGroupCount();
}

// Call it after CanShowMoreGroups, which is false for a limit of -1; from there the addition would
// give 0 and hide everything. When the last hidden group comes out, as with 5 visible and a limit
// of 4, the limit becomes -1 and not 5, so groups added later are shown too.
void TkrCustomNavBar::ShowOneMoreGroup() {
    if (VisibleGroupCount() == navigationPaneMaxVisibleGroups_ + 1) SetNavigationPaneMaxVisibleGroups(-1);
    else SetNavigationPaneMaxVisibleGroups(navigationPaneMaxVisibleGroups_ + 1);
}

// A limit of -1 or one above the visible count has no effect on the screen, so counting starts at
// the visible groups: 5 visible with a limit of 8 gives 4. CanShowFewerGroups must hold first,
// because going down from 0 would reach -1, which means no limit.
void TkrCustomNavBar::ShowOneGroupFewer() {
    const int visible = VisibleGroupCount();
    if (navigationPaneMaxVisibleGroups_ == -1 || navigationPaneMaxVisibleGroups_ > visible)
        SetNavigationPaneMaxVisibleGroups(visible - 1);
    else SetNavigationPaneMaxVisibleGroups(navigationPaneMaxVisibleGroups_ - 1);
}

// ------------------------------------------------------------------ view

std::unique_ptr<TkrNavBarPainter> TkrCustomNavBar::CreatePainter() {
    // A factory set on the bar comes first, then the painter registered for the view's number. The
    // plain painter is the fallback, so the result does not depend on a view being registered.
    if (PainterFactory) return PainterFactory(this);
    if (TkrNavBarViewsFactory* factory = GetNavBarViewsFactory(); factory && factory->IndexOfID(view_) >= 0)
        return factory->GetPainterClass(view_)->Create(this);
    return std::make_unique<TkrNavBarPainter>(this);
}

// The painter is made on first use. Code that merely wants to notify an existing painter tests
// painter_ instead, so as not to create one.
TkrNavBarPainter* TkrCustomNavBar::Painter() {
    if (!painter_) painter_ = CreatePainter();
    return painter_.get();
}

void TkrCustomNavBar::SetPainter(std::unique_ptr<TkrNavBarPainter> painter) {
    // The bar takes ownership and the former painter goes together with its view infos. Null is
    // allowed: the next call of Painter() then creates one for the current view.
    painter_ = std::move(painter);
    defaultStyles_->ResetStyles(false);
    Changed(doRecreate);
}

void TkrCustomNavBar::SetView(int32_t value) {
    if (value == view_) return;
    TkrNavBarViewsFactory* factory = GetNavBarViewsFactory();
    const int count = factory ? factory->Count() : 0;
    // The number is held to the registered views: with 14 of them, 20 becomes 13. With no factory
    // or an empty one the result is 0.
    value = std::clamp(value, 0, std::max(count - 1, 0));
    view_ = value;
    // The hint window paints through the bar's painter, so it is hidden before that painter is
    // replaced.
    HideHint();
    // The view infos of the old painter go with it.
    painter_.reset();
    painter_ = CreatePainter();
    scrollBar_->SetVisible(false);
    if (!IsLoading()) defaultStyles_->ResetStyles(false);
    Changed(doRecreate);
    // Comes last because it reads the new view_ to choose the look of the scroll bar.
    AdjustScrollBarLookAndFeel();
}

void TkrCustomNavBar::SetViewStyle(std::unique_ptr<TkrNavBarPainter> painter) {
    if (!painter) {
        // SetView(0) would return at once when the view is 0 already and leave the custom painter
        // in place, so this case rebuilds the painter itself.
        if (view_ == 0) {
            painter_.reset();
            painter_ = CreatePainter();
            if (!IsLoading()) defaultStyles_->ResetStyles(false);
            Changed(doRecreate);
        } else {
            SetView(0);
        }
        return;
    }
    HideHint();
    painter_ = std::move(painter);
    if (!IsLoading()) defaultStyles_->ResetStyles(false);
    Changed(doRecreate);
}

// Matches the scroll bar's look to the view's number. Four views use the native style. The others
// turn it off and choose a kind; view 5 and numbers above 13 match no branch and keep the kind
// that was set before.
void TkrCustomNavBar::AdjustScrollBarLookAndFeel() {
    TlfLookAndFeel& lookAndFeel = scrollBar_->Control()->LookAndFeel();
    switch (view_) {
        case 6:
        case 7:
        case 10:
        case 11: lookAndFeel.SetNativeStyle(true); return;
        default: break;
    }
    lookAndFeel.SetNativeStyle(false);
    if (view_ == 0) lookAndFeel.SetKind(lfStandard);
    else if (view_ >= 1 && view_ <= 4) lookAndFeel.SetKind(lfFlat);
    else if (view_ == 8 || view_ == 9) lookAndFeel.SetKind(lfUltraFlat);
    else if (view_ == 12 || view_ == 13) lookAndFeel.SetKind(lfOffice11);
}

// The layout as it stands, possibly stale. Code that needs current rectangles calls
// CalculatedViewInfo instead.
TkrNavBarViewInfo* TkrCustomNavBar::ViewInfo() { return Painter()->ViewInfo(); }

// Reached from a theme change, which rebuilds the layout, and from a change of the system colours,
// which just redraws; the caller states how much is stale.
void TkrCustomNavBar::RefreshColors(TkrNavBarChangeType level) {
    if (IsDestroying()) return;
    // A bar not painted yet takes the new colours when its view is made.
    if (painter_) painter_->ViewInfo()->RefreshColors();
    Changed(level);
}

// Does the work that Changed put off, so that hit tests between a change and the next paint see
// the new layout. Preparing may rebuild the view infos, so pointers taken from them should be
// fetched again after a change.
TkrNavBarViewInfo* TkrCustomNavBar::CalculatedViewInfo() {
    TkrNavBarPainter* painter = Painter();
    if (painter->NeedRecreate() || painter->NeedRecalculate()) painter->Prepare();
    return painter->ViewInfo();
}

TCanvas& TkrCustomNavBar::BackBufferCanvas() {
    // An empty bitmap gets one pixel first, so that the canvas has something to draw on.
    if (backBuffer_->Empty()) backBuffer_->SetSize(1, 1);
    const TSize size{backBuffer_->Width(), backBuffer_->Height()};
    // The canvas is tied to the bitmap as it was when the canvas was made, so it is made anew once
    // the size differs from the one remembered.
    if (!backBufferCanvas_ || !(size == canvasSize_)) {
        backBufferCanvas_ = std::make_unique<TCanvas>(*backBuffer_);
        canvasSize_ = size;
    }
    return *backBufferCanvas_;
}

void TkrCustomNavBar::AssignDefaultStyle(int index) { ViewInfo()->ResetDefaultStyle(index); }

void TkrCustomNavBar::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
}

int32_t TkrCustomNavBar::ClientWidth() {
    const int32_t width = TCustomControl::ClientWidth();
    // The pointer is tested because scrollBar_ is null until the constructor has made it and again
    // once the destructor has dropped it. In a very narrow bar the result stops at 0.
    return scrollBar_ && scrollBar_->Visible() ? std::max(width - scrollBar_->Width(), 0) : width;
}

// A hidden scroll bar may still hold an old position, which must not shift the content.
int TkrCustomNavBar::ScrollPosition() const { return scrollBar_->Visible() ? scrollBar_->Position() : 0; }

namespace {
// A side of the back buffer for a client side: client + 10 once the client
// reaches it, else unchanged.
int32_t GrownBackBufferSide(int32_t side, int32_t client) { return client >= side ? client + 10 : side; }
}  // namespace

void TkrCustomNavBar::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    const TRect old = BoundsRect();
    TCustomControl::SetBounds(left, top, width, height);
    // An unchanged rectangle costs no new layout. The collections are tested because the bar has
    // none during part of its construction and destruction.
    if (old == BoundsRect() || IsDestroying() || !groups_) return;
    // The back buffer grows in steps ahead of the window and never
    // shrinks, so dragging a splitter does not make a bitmap a pixel.
    if (backBuffer_ && HandleAllocated() && !backBuffer_->Empty()) {
        // A buffer 160 wide stays as it is for a client width of 159; at 160 it grows to 170, and
        // the next ten pixels of dragging need no new bitmap.
        const int32_t w = GrownBackBufferSide(backBuffer_->Width(), ClientWidth());
        const int32_t h = GrownBackBufferSide(backBuffer_->Height(), ClientHeight());
        if (w != backBuffer_->Width() || h != backBuffer_->Height()) backBuffer_->SetSize(w, h);
    }
    // A view that cannot adapt its existing view infos to a new size has them rebuilt. Without a
    // painter there is nothing to rebuild and the lighter kind is enough.
    Changed(painter_ && !painter_->ViewInfo()->RecalculatesOnResize() ? doRecreate : doRecalc);
}

void TkrCustomNavBar::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TkrNavBarPainter* painter = Painter();
    // Must precede the copy: it carries out pending layout and drawing, after which the back
    // buffer holds the current picture.
    painter->Prepare();
    TCanvas canvas(*surface);
    const TRect area{0, 0, ClientWidth(), ClientHeight()};
    canvas.CopyRect(area, *backBuffer_, area);
    // Drawn on the window's surface after the copy and not into the back buffer. The frame inverts
    // pixels, so it has to start from a fresh copy at each paint or it would cancel itself.
    DrawFocusFrame(*surface);
}

void TkrCustomNavBar::DrawFocusFrame(TBitmap& surface) {
    if (!focusedLink_ || !Focused()) return;
    // A link that is not laid out at the moment has no view info, and then no frame is drawn.
    TkrNavBarLinkViewInfo* info = ViewInfo()->LinkViewInfoOf(focusedLink_);
    if (!info) return;
    TCanvas canvas(surface);
    canvas.Pen.Style = PS_DOT;
    // Inverting what is underneath keeps the dots visible on whatever colours the view uses.
    canvas.Pen.Mode = R2_NOT;
    canvas.Brush.Style = BS_NULL;
    TRect r = info->Rect();
    TkrNavBarGroupViewInfo* group = info->GroupViewInfo();
    // Only the part inside the group's items shows.
    r.Top = std::max(r.Top, group->ItemsRect().Top);
    // With items from 20 to 100, a link from 90 to 110 gets a frame from 90 to 100. A strip less
    // than 2 pixels high is left without one.
    r.Bottom = std::min(r.Bottom, group->ItemsRect().Bottom);
    if (r.Bottom - r.Top < 2) return;
    canvas.Rectangle(r);
}

// ------------------------------------------------------------------ hit tests

TkrNavBarGroup* TkrCustomNavBar::GetGroupAtCaptionPos(const TPoint& p) { return CalculatedViewInfo()->GroupAtCaption(p); }
TkrNavBarGroup* TkrCustomNavBar::GetGroupAtItemsPos(const TPoint& p) { return CalculatedViewInfo()->GroupAtClient(p); }
TkrNavBarItemLink* TkrCustomNavBar::GetLinkAtPos(const TPoint& p) { return CalculatedViewInfo()->LinkAt(p); }
TkrNavBarItemLink* TkrCustomNavBar::GetLinkAtSelectedPos(const TPoint& p) {
    TkrNavBarItemLink* link = GetLinkAtPos(p);
    // Tells whether the pointer is still on the link that was pressed; another link under it gives
    // null.
    return link && link == PressedLink ? link : nullptr;
}
bool TkrCustomNavBar::IsPtTopScrollButton(const TPoint& p) { return CalculatedViewInfo()->IsPtTopScrollButton(p); }
bool TkrCustomNavBar::IsPtBottomScrollButton(const TPoint& p) {
    return CalculatedViewInfo()->IsPtBottomScrollButton(p);
}
bool TkrCustomNavBar::IsTopScrollButtonVisible() { return CalculatedViewInfo()->IsTopScrollButtonVisible(); }
bool TkrCustomNavBar::IsBottomScrollButtonVisible() { return CalculatedViewInfo()->IsBottomScrollButtonVisible(); }
bool TkrCustomNavBar::IsPtSplitter(const TPoint& p) { return CalculatedViewInfo()->IsPtSplitter(p); }
bool TkrCustomNavBar::IsPtOverflowPanel(const TPoint& p) { return CalculatedViewInfo()->IsPtOverflowPanel(p); }

// Right and bottom edges are outside. It uses the full width, unlike ClientWidth, so a point over
// the visible scroll bar still counts as inside.
bool TkrCustomNavBar::InsideBar(const TPoint& p) const {
    return p.X >= 0 && p.Y >= 0 && p.X < Width() && p.Y < Height();
}

// ------------------------------------------------------------------ mouse

void TkrCustomNavBar::MouseDown(TMouseButton button, intptr_t keys, int32_t x, int32_t y) {
    lastKeys_ = keys;
    HideHint();
    if (HandleAllocated() && CanFocus() && !Focused()) SetFocus();
    // The control the keyboard left (as the press came, or now) answered
    // with a box (a text it refuses): the user met that in place of this
    // press, whose button came up on the box, and a link pressed now would
    // go on holding the mouse and fire at the next click anywhere.
    if (ModalOpenedDuringPress()) return;
    if (OnMouseDown) OnMouseDown(this, button, keys, x, y);
    // The user's handler may have started the bar's destruction, so this is tested before the
    // state is touched again.
    if (IsDestroying()) return;
    // Remembers the buttons and keys held at the press. MouseMove does no hot tracking while one
    // of them is still down.
    SourceShift = keys;
    if (button == mbLeft) {
        // A press forgets one whose button never came up here.
        SourceGroup = nullptr;
        SourceLink = nullptr;
        SourcePoint = {x, y};
        MousePoint = {x, y};
        if (NativeWindow()) {
            // With the mouse captured, the release arrives here even when the button comes up
            // outside the bar.
            NativeWindow()->SetCapture(true);
            mouseCaptured_ = true;
        }
        const TPoint p = SourcePoint;
        // The first matching part takes the press: scroll buttons, then splitter, then overflow
        // panel. They come before captions and links, over which they may lie.
        if (IsPtTopScrollButton(p)) DoTopScrollButtonDown();
        else if (IsPtBottomScrollButton(p)) DoBottomScrollButtonDown();
        else if (IsPtSplitter(p)) DoSplitterMouseDown();
        else if (IsPtOverflowPanel(p)) DoOverflowPanelMouseDown();
        else {
            if (TkrNavBarGroup* group = GetGroupAtCaptionPos(p)) DoGroupMouseDown(group);
            if (TkrNavBarItemLink* link = GetLinkAtPos(p)) DoLinkMouseDown(link);
        }
    } else if (HotTrackedGroup || HotTrackedLink || OverflowHotIndex > -1) {
        // A press of another button clears the hot state, so nothing stays highlighted behind a
        // menu that may open.
        HotTrackedGroup = nullptr;
        HotTrackedLink = nullptr;
        OverflowHotIndex = -1;
        Changed(doRedraw);
    }
}

void TkrCustomNavBar::MouseMove(intptr_t keys, int32_t x, int32_t y) {
    lastKeys_ = keys;
    MousePoint = {x, y};
    if (IsDragging() && NavBarDragObject()) {
        // While a drag is on, movement just looks for the drop target; hot tracking and the user's
        // OnMouseMove are skipped.
        DragOver(x, y);
        UpdateCursor();
        return;
    }
    if (IsTopScrollButtonVisible() || IsBottomScrollButtonVisible()) RedrawScrollButtons();
    if (SplitterDragging) {
        DoSplitterDrag();
        UpdateCursor();
        return;
    }
    // A group needs permission and a press on its caption. A link also needs an enabled item, so a
    // disabled link cannot be dragged.
    const bool mayDrag = (IsAllowDragGroup() && SourceGroup) ||
                         (IsAllowDragLink() && SourceLink && SourceLink->Item() && SourceLink->Item()->Enabled());
    if (mayDrag && (keys & MK_LBUTTON) != 0 &&
        (std::abs(x - SourcePoint.X) > 3 || std::abs(y - SourcePoint.Y) > 3)) {
        // The drag starts once the pointer is more than 3 pixels away in either direction: from
        // (50, 50), the point (53, 50) does not start it and (54, 50) does. Smaller movement is
        // taken as an unsteady click.
        SourceShift = 0;
        BeginDrag();
        return;
    }
    if (OnMouseMove) OnMouseMove(this, keys, x, y);
    if (IsDestroying()) return;
    // After a left press SourceShift contains MK_LBUTTON, so moves with the button down give a
    // result other than 0 and highlight nothing. The release sets it to 0, and tracking resumes.
    if ((keys & SourceShift) == 0) {
        TkrNavBarItemLink* link = GetLinkAtPos(MousePoint);
        if (link != HotTrackedLink) DoLinkHotTrack(link);
        TkrNavBarGroup* group = GetGroupAtCaptionPos(MousePoint);
        if (group != HotTrackedGroup) DoGroupHotTrack(group);
        // Also called when something in the panel is still hot, so that leaving the panel clears
        // its highlight.
        if (IsPtOverflowPanel(MousePoint) || OverflowHotIndex >= 0 || OverflowSignHotTracked) DoOverflowPanelMouseMove();
    }
    UpdateCursor();
}

void TkrCustomNavBar::MouseUp(TMouseButton button, intptr_t keys, int32_t x, int32_t y) {
    lastKeys_ = keys;
    if (IsDragging()) {
        // Releasing another button does not end the drag.
        if (button != mbLeft) return;
        MousePoint = {x, y};
        // DragOver runs once more at the point of release, so that target and permission belong to
        // this point and not to the last move.
        if (NavBarDragObject() && InsideBar({x, y}) && DragOver(x, y)) {
            DragDrop(x, y);
            // DragDrop has already cleared the drag, so OnEndDrag runs with no drag object after a
            // drop; after a refusal it runs while the object still exists. The second clean-up
            // finds nothing left to do.
            DoEndDrag(true, x, y);
        } else {
            DoEndDrag(false, x, y);
        }
        return;
    }
    if (button == mbLeft && mouseCaptured_) {
        if (NativeWindow()) NativeWindow()->SetCapture(false);
        mouseCaptured_ = false;
    }
    if (OnMouseUp) OnMouseUp(this, button, keys, x, y);
    if (IsDestroying()) return;
    SourcePoint = {x, y};
    if (button == mbLeft) {
        const TPoint p = SourcePoint;
        // A part that was pressed gets its release wherever the pointer is now, hence the tests of
        // the pressed flags beside the hit tests. Otherwise a scroll button would stay down after
        // a release elsewhere.
        if (SplitterDragging) DoSplitterMouseUp();
        else if (IsPtTopScrollButton(p) || ScrollButtonUpIsDown) DoTopScrollButtonUp();
        else if (IsPtBottomScrollButton(p) || ScrollButtonDownIsDown) DoBottomScrollButtonUp();
        else if (IsPtOverflowPanel(p) || OverflowPressedIndex >= 0 || OverflowSignPressed) DoOverflowPanelMouseUp();
        else {
            ScrollButtonUpIsDown = false;
            ScrollButtonDownIsDown = false;
            // A press is a click wherever the button comes up, unless a box
            // answered it meanwhile.
            TkrNavBarGroup* group = SourceGroup;
            TkrNavBarItemLink* link = SourceLink;
            if (ModalOpenedDuringPress()) {
                SourceGroup = nullptr;
                SourceLink = nullptr;
                PressedGroup = nullptr;
                PressedLink = nullptr;
                Changed(doRecalc);
            } else {
                if (group) DoGroupMouseUp(group);
                if (link && !IsDestroying()) DoLinkMouseUp(link);
            }
        }
    }
    SourceShift = 0;
}

void TkrCustomNavBar::MouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
    Changed(doRedraw);
}

void TkrCustomNavBar::MouseLeave() {
    HideHint();
    // A point outside the bar, so hit tests made after the pointer has gone do not find the part
    // it last touched.
    MousePoint = {-1, -1};
    PressedGroup = nullptr;
    PressedLink = nullptr;
    HotTrackedGroup = nullptr;
    HotTrackedLink = nullptr;
    OverflowHotIndex = -1;
    OverflowSignHotTracked = false;
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) {
        // Repeated with the point outside, so the drop target no longer reflects where the pointer
        // was. Both timers stop too, or a group could open and links scroll with the pointer
        // elsewhere.
        drag->UpdateTarget();
        dragAccepted_ = false;
        activateGroupTimer_->SetEnabled(false);
        scrollTimer_->SetEnabled(false);
    }
    if (OnMouseLeave) OnMouseLeave(this);
    Changed(doRecalc);
}

void TkrCustomNavBar::DoGroupHotTrack(TkrNavBarGroup* group) {
    // HideHint also stops a waiting hint timer, so the pause for the new group starts from the
    // beginning.
    HideHint();
    if (HotTrackedGroup) Changed(doRecalc);
    // Must be set before DoShowGroupHint, which starts the timer just for a group that is hot.
    // Null means that no caption is under the pointer, and OnGroupHotTrack reports that as well.
    HotTrackedGroup = group;
    DoShowGroupHint();
    if (HotTrackedGroup) Changed(doRecalc);
    if (OnGroupHotTrack) OnGroupHotTrack(this, group);
}

void TkrCustomNavBar::DoGroupMouseDown(TkrNavBarGroup* group) {
    SourceGroup = group;
    PressedGroup = group;
    if (OnGroupPress) OnGroupPress(this, group);
    Changed(doRecalc);
}

void TkrCustomNavBar::DoGroupMouseUp(TkrNavBarGroup* group) {
    SourceGroup = nullptr;
    // The group's own handler replaces the bar's OnGroupClick; the two do not both run.
    if (group->OnClick) group->OnClick(group);
    else if (OnGroupClick) OnGroupClick(this, group);
    // The handler may have removed the group.
    if (IsDestroying()) return;
    bool present = false;
    // The pointer is just compared and not followed, so the search works even if the handler has
    // freed the group.
    for (int i = 0; i < groups_->Count() && !present; ++i) present = groups_->GetGroup(i) == group;
    if (present) CalculatedViewInfo()->ToggleGroup(group);
    PressedGroup = nullptr;
    Changed(doRecalc);
}

void TkrCustomNavBar::DoLinkHotTrack(TkrNavBarItemLink* link) {
    HideHint();
    if (HotTrackedLink) Changed(doRecalc);
    HotTrackedLink = link;
    DoShowLinkHint();
    if (HotTrackedLink) Changed(doRecalc);
    if (OnLinkHotTrack) OnLinkHotTrack(this, link);
}

void TkrCustomNavBar::DoLinkMouseDown(TkrNavBarItemLink* link) {
    // Set for a disabled link too, while PressedLink and the focus go to links with an enabled
    // item.
    SourceLink = link;
    TkrNavBarGroup* group = link->GetGroup();
    if (group && group->SelectedLink()) Changed(doRecalc);
    if (link->Item() && link->Item()->Enabled()) {
        PressedLink = link;
        SetFocusedLink(link);
        if (OnLinkPress) OnLinkPress(this, link);
        Changed(doRecalc);
    }
}

void TkrCustomNavBar::DoLinkMouseUp(TkrNavBarItemLink* link) {
    SourceLink = nullptr;
    TkrNavBarItem* item = link->Item();
    if (!item || !item->Enabled()) return;
    // Read before the click handler runs, since the link may no longer exist afterwards.
    TkrNavBarGroup* group = link->GetGroup();
    // One of three receives the click: the item's own handler, else its action, else the bar's
    // OnLinkClick.
    if (item->OnClick) item->OnClick(item);
    else if (item->Action()) item->Action()->Execute();
    else if (OnLinkClick) OnLinkClick(this, link);
    if (IsDestroying()) return;
    // The handler may have taken the link away (PressedLink is cleared then).
    if (PressedLink && allowSelectLinks_ && group && PressedLink->GetGroup() == group)
        group->SetSelectedLinkIndex(PressedLink->Index());
    PressedLink = nullptr;
    Changed(doRecalc);
}

// ------------------------------------------------------------------ navigation pane

void TkrCustomNavBar::DoOverflowPanelMouseDown() {
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    const int index = viewInfo->OverflowPanelItemAt(SourcePoint);
    // An index below 0 means no group button was hit; the press may then be on the panel's menu
    // sign.
    if (index >= 0) OverflowPressedIndex = index;
    else if (viewInfo->IsPtOverflowPanelSign(SourcePoint)) OverflowSignPressed = true;
    Changed(doRedraw);
}

void TkrCustomNavBar::DoOverflowPanelMouseMove() {
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    const int index = viewInfo->OverflowPanelItemAt(MousePoint);
    if (index != OverflowHotIndex) {
        // Hidden before the hot index changes, so that the old hint does not stand beside the new
        // button while the pause runs again.
        HideHint();
        OverflowHotIndex = index;
        DoShowOverflowPanelHint();
        Changed(doRedraw);
    }
    const bool signHot = viewInfo->IsPtOverflowPanelSign(MousePoint);
    if (signHot != OverflowSignHotTracked) {
        HideHint();
        OverflowSignHotTracked = signHot;
        DoShowOverflowPanelHint();
        Changed(doRedraw);
    }
}

void TkrCustomNavBar::DoOverflowPanelMouseUp() {
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    const int index = viewInfo->OverflowPanelItemAt(MousePoint);
    // Press and release must fall on the same button: a press on 2 released on 3 activates
    // nothing.
    if (index >= 0 && index == OverflowPressedIndex) {
        if (TkrNavBarGroup* group = viewInfo->OverflowPanelGroupAt(MousePoint)) SetActiveGroup(group);
    } else if (viewInfo->IsPtOverflowPanelSign(MousePoint) && OverflowSignPressed) {
        OverflowSignHotTracked = true;
        Changed(doRedraw);
        // Paints the sign as hot at once, because the menu that opens next may hold up ordinary
        // painting until it closes. The client origin is added since the menu is placed in screen
        // coordinates.
        Update();
        const TPoint origin = ClientOrigin();
        CalculatedViewInfo()->ShowOverflowMenu(origin.X + MousePoint.X, origin.Y + MousePoint.Y);
    }
    OverflowPressedIndex = -1;
    OverflowSignPressed = false;
    OverflowSignHotTracked = false;
    Changed(doRedraw);
}

void TkrCustomNavBar::DoSplitterMouseDown() { SplitterDragging = true; }

// Moves the limit by one group at most per mouse move, and the next move tests against the new
// layout. Growing is tried first.
void TkrCustomNavBar::DoSplitterDrag() {
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    if (CanShowMoreGroups() && viewInfo->CanGrowByPoint(MousePoint)) {
        ShowOneMoreGroup();
        return;
    }
    if (CanShowFewerGroups() && viewInfo->CanShrinkByPoint(MousePoint)) ShowOneGroupFewer();
}

void TkrCustomNavBar::DoSplitterMouseUp() { SplitterDragging = false; }

// ------------------------------------------------------------------ cursor

TCursor TkrCustomNavBar::ChosenCursor() {
    // The first match decides: a drag, then the splitter, then hot groups and panel buttons, then
    // a hot link. DraggedItem is set while Ctrl is held over a dragged link, so the copy cursor
    // follows the key.
    if (NavBarDragObject() && IsDragging()) {
        if (!dragAccepted_) return crlfNoDrop;
        return DraggedItem() ? DragCopyCursor : DragCursor;
    }
    if ((SplitterDragging || (InsideBar(MousePoint) && IsPtSplitter(MousePoint))) && showGroupCaptions_)
        return crSizeNS;
    if (OverflowHotIndex >= 0 || OverflowSignHotTracked || HotTrackedGroup) return HotTrackedGroupCursor;
    if (HotTrackedLink && HotTrackedLink->Item() && HotTrackedLink->Item()->Enabled()) return HotTrackedLinkCursor;
    return crDefault;
}

// Sets the cursor at once, since Windows sends no WM_SETCURSOR while the mouse is captured.
// crDefault is replaced by the control's own Cursor().
void TkrCustomNavBar::UpdateCursor() {
    if (!NativeWindow()) return;
    const TCursor cursor = ChosenCursor();
    NativeWindow()->SetCursor(cursor == crDefault ? Cursor() : cursor);
}

// ------------------------------------------------------------------ keyboard

void TkrCustomNavBar::SetFocusedLink(TkrNavBarItemLink* link) {
    if (link == focusedLink_) return;
    focusedLink_ = link;
    Changed(doRedraw);
}

// Collects the links the arrow keys can visit, in the order the groups are laid out. Groups whose
// items are not shown are skipped, as are links whose item is missing, hidden or disabled.
std::vector<TkrNavBarItemLink*> TkrCustomNavBar::FocusableLinks() {
    std::vector<TkrNavBarItemLink*> links;
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    for (int g = 0; g < viewInfo->GroupViewInfoCount(); ++g) {
        TkrNavBarGroup* group = viewInfo->GroupViewInfos(g)->Group();
        if (!viewInfo->GroupViewInfos(g)->ShowsItems()) continue;
        for (int i = 0; i < group->GetLinkCount(); ++i) {
            TkrNavBarItemLink* link = group->GetLink(i);
            if (link->Item() && link->Item()->Visible() && link->Item()->Enabled()) links.push_back(link);
        }
    }
    return links;
}

void TkrCustomNavBar::MakeLinkVisible(TkrNavBarItemLink* link) {
    TkrNavBarGroup* group = link->GetGroup();
    if (!group) return;
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    // The view brings the link into sight by its own means first; the rest deals with the group's
    // own first visible link.
    viewInfo->MakeLinkVisible(link);
    // A link above the first visible one simply becomes the first.
    if (link->Index() < group->TopVisibleLinkIndex()) {
        group->SetTopVisibleLinkIndex(link->Index());
        return;
    }
    // Scroll down a link at a time until the link's bottom is inside the
    // group's items.
    for (int guard = group->GetLinkCount(); guard > 0; --guard) {
        // Fetched again in each round, because changing the first visible link may have made the
        // former view infos stale.
        viewInfo = CalculatedViewInfo();
        TkrNavBarGroupViewInfo* groupInfo = viewInfo->GroupViewInfoOf(group);
        TkrNavBarLinkViewInfo* info = viewInfo->LinkViewInfoOf(link);
        if (!groupInfo || !info || info->Rect().Bottom <= groupInfo->ItemsRect().Bottom) return;
        const int top = group->TopVisibleLinkIndex();
        // The link is the first one shown already, so scrolling further would push it out at the
        // top even if it is taller than the area.
        if (top >= link->Index()) return;
        group->SetTopVisibleLinkIndex(top + 1);
        // The group did not accept the new value, so further rounds would change nothing.
        if (group->TopVisibleLinkIndex() == top) return;
    }
}

bool TkrCustomNavBar::KeyDown(uint16_t key, TShiftState) {
    if (key == VK_ESCAPE && IsDragging()) {
        CancelDrag();
        return true;
    }
    // Other keys are left unhandled during a drag, so focus and selection do not move beneath it.
    if (IsDragging()) return false;
    switch (key) {
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_HOME:
        case VK_END: {
            const std::vector<TkrNavBarItemLink*> links = FocusableLinks();
            if (links.empty()) return false;
            const auto at = std::find(links.begin(), links.end(), focusedLink_);
            // -1 when nothing is focused or the focused link is no longer reachable. Up or Left
            // then starts at the last link, Down or Right at the first. There is no wrapping: of 5
            // links, Down on index 4 stays at 4.
            const int current = at == links.end() ? -1 : static_cast<int>(at - links.begin());
            const int last = static_cast<int>(links.size()) - 1;
            int next = current;
            if (key == VK_HOME) next = 0;
            else if (key == VK_END) next = last;
            else if (key == VK_UP || key == VK_LEFT) next = current < 0 ? last : std::max(current - 1, 0);
            else next = current < 0 ? 0 : std::min(current + 1, last);
            TkrNavBarItemLink* link = links[static_cast<size_t>(next)];
            SetFocusedLink(link);
            MakeLinkVisible(link);
            return true;
        }
        case VK_RETURN:
        case VK_SPACE: {
            if (!focusedLink_ || !focusedLink_->Item() || !focusedLink_->Item()->Enabled()) return false;
            // The same as pressing and releasing the mouse on the link.
            PressedLink = focusedLink_;
            DoLinkMouseUp(focusedLink_);
            return true;
        }
        default: return false;
    }
}

// ------------------------------------------------------------------ drag and drop

bool TkrCustomNavBar::IsDragging() const { return dragging_ || (NavBarDragObject() && NavBarDragObject()->Bar() == this); }

TkrNavBarGroup* TkrCustomNavBar::DraggedGroup() const {
    // During a drag the drag object answers; before one starts, the group that was pressed does.
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) return drag->DraggedGroup();
    return SourceGroup;
}

TkrNavBarItemLink* TkrCustomNavBar::DraggedLink() const {
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) return drag->DraggedLink();
    return SourceLink;
}

TkrNavBarItem* TkrCustomNavBar::DraggedItem() const {
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) return drag->DraggedItem();
    return nullptr;
}

TkrNavBarGroup* TkrCustomNavBar::DragDropTargetGroup() const {
    TkrNavBarDragObject* drag = NavBarDragObject();
    return drag && drag->Bar() == this ? drag->TargetGroup() : nullptr;
}

TkrNavBarItemLink* TkrCustomNavBar::DragDropTargetLinkBefore() const {
    TkrNavBarDragObject* drag = NavBarDragObject();
    return drag && drag->Bar() == this ? drag->TargetLink1() : nullptr;
}

TkrNavBarItemLink* TkrCustomNavBar::DragDropTargetLinkAfter() const {
    TkrNavBarDragObject* drag = NavBarDragObject();
    return drag && drag->Bar() == this ? drag->TargetLink2() : nullptr;
}

int TkrCustomNavBar::DragDropTargetPosition() const {
    TkrNavBarDragObject* drag = NavBarDragObject();
    return drag && drag->Bar() == this ? drag->TargetPosition() : -1;
}

void TkrCustomNavBar::BeginDrag() {
    // Set before DoStartDrag, so IsDragging is already true when hot tracking is cleared there and
    // no hint can start.
    dragging_ = true;
    DoStartDrag();
    // The drag shows where it would land from the start.
    DragOver(MousePoint.X, MousePoint.Y);
    UpdateCursor();
}

void TkrCustomNavBar::DoStartDrag() {
    // A drag of another bar that never ended is over.
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() != this) drag->Bar()->CancelDrag();
    if (!NavBarDragObject())
        DragObjectRef() = std::make_unique<TkrNavBarDragObject>(this, nullptr, SourceLink, SourceGroup);
    // Clears the highlights through the usual path, so the user's hot track handlers hear of it
    // with null.
    DoLinkHotTrack(nullptr);
    DoGroupHotTrack(nullptr);
    if (OnStartDrag) OnStartDrag(this);
}

bool TkrCustomNavBar::DragOver(int32_t x, int32_t y) {
    bool accept = false;
    MousePoint = {x, y};
    ScrollButtonUpIsDown = false;
    ScrollButtonDownIsDown = false;
    if (PressedGroup) {
        PressedGroup = nullptr;
        Changed(doRedraw);
    }
    if (PressedLink) {
        PressedLink = nullptr;
        Changed(doRedraw);
    }
    if (IsTopScrollButtonVisible() || IsBottomScrollButtonVisible()) RedrawScrollButtons();
    TkrNavBarDragObject* drag = NavBarDragObject();
    if (drag && drag->Bar() == this) {
        // Called for its effect: UpdateTarget reads the layout without bringing it up to date.
        CalculatedViewInfo();
        drag->UpdateTarget();
        // The item is tested first. With Ctrl held a dragged link also reports its item, and this
        // order makes that a copy instead of a move.
        if (drag->DraggedItem() && IsAllowDropLink()) DoItemDragOver(drag->DraggedItem(), accept);
        else if (drag->DraggedLink() && IsAllowDropLink()) DoLinkDragOver(drag->DraggedLink(), accept);
        else if (drag->DraggedGroup() && IsAllowDropGroup()) DoGroupDragOver(drag->DraggedGroup(), accept);
        DragState.Dragging = true;
        DragState.DraggedGroup = drag->DraggedGroup();
        DragState.DraggedLink = drag->DraggedLink();
        DragState.DraggedItem = drag->DraggedItem();
        DragState.AllowDropGroup = IsAllowDropGroup();
        DragState.AllowDropLink = IsAllowDropLink();
    }
    // The user's handler runs last and can overrule accept in either direction. It may receive a
    // null drag object.
    if (OnDragOver) OnDragOver(this, drag, x, y, accept);
    dragAccepted_ = accept;
    return accept;
}

void TkrCustomNavBar::DoLinkDragOver(TkrNavBarItemLink* link, bool& accept) {
    accept = true;
    if (IsPtTopScrollButton(MousePoint) || IsPtBottomScrollButton(MousePoint)) {
        // Hovering over a scroll button scrolls.
        scrollTimer_->SetEnabled(true);
        return;
    }
    if (TkrNavBarGroup* group = GetGroupAtCaptionPos(MousePoint)) {
        // Switching the timer off and on starts its pause again, so a group opens when the pointer
        // rests on its caption and not while it moves across.
        activateGroupTimer_->SetEnabled(false);
        activationCandidate_ = group;
        activateGroupTimer_->SetEnabled(true);
    }
    // A position next to the link itself would change nothing, so it is refused, as is a point
    // without a target group or position.
    accept = DragDropTargetGroup() != nullptr && link != DragDropTargetLinkBefore() &&
             link != DragDropTargetLinkAfter() && DragDropTargetPosition() >= 0;
    Changed(doRedraw);
}

void TkrCustomNavBar::DoItemDragOver(TkrNavBarItem*, bool& accept) {
    accept = true;
    if (IsPtTopScrollButton(MousePoint) || IsPtBottomScrollButton(MousePoint)) {
        scrollTimer_->SetEnabled(true);
        return;
    }
    if (TkrNavBarGroup* group = GetGroupAtCaptionPos(MousePoint)) {
        activateGroupTimer_->SetEnabled(false);
        activationCandidate_ = group;
        activateGroupTimer_->SetEnabled(true);
    }
    // Neighbouring links do not matter here, since the drop creates a new link, even beside one
    // for the same item.
    accept = DragDropTargetGroup() != nullptr && DragDropTargetPosition() >= 0;
    Changed(doRedraw);
}

void TkrCustomNavBar::DoGroupDragOver(TkrNavBarGroup* group, bool& accept) {
    accept = DragDropTargetGroup() != nullptr && DragDropTargetGroup() != group;
    Changed(doRedraw);
}

void TkrCustomNavBar::DragDrop(int32_t x, int32_t y) {
    if (PressedGroup) {
        PressedGroup = nullptr;
        Changed(doRedraw);
    }
    if (PressedLink) {
        PressedLink = nullptr;
        Changed(doRedraw);
    }
    MousePoint = {x, y};
    HotTrackedLink = GetLinkAtPos(MousePoint);
    HotTrackedGroup = GetGroupAtCaptionPos(MousePoint);
    TkrNavBarDragObject* drag = NavBarDragObject();
    if (drag && drag->Bar() == this) {
        // The target is worked out again for the drop point; the hit tests above have already
        // brought the layout up to date.
        drag->UpdateTarget();
        if (drag->DraggedItem() && IsAllowDropLink()) DoItemDragDrop(drag->DraggedItem());
        else if (drag->DraggedLink() && IsAllowDropLink()) DoLinkDragDrop(drag->DraggedLink());
        else if (drag->DraggedGroup() && IsAllowDropGroup()) DoGroupDragDrop(drag->DraggedGroup());
    }
    if (OnDragDrop) OnDragDrop(this, drag, x, y);
    EndNavBarDrag();
}

void TkrCustomNavBar::DoGroupDragDrop(TkrNavBarGroup* group) {
    TkrNavBarGroup* target = DragDropTargetGroup();
    if (!target || target == group) return;
    // The dragged group takes the place of the target, and the collection moves the others.
    group->SetIndex(target->GetIndex());
}

void TkrCustomNavBar::DoLinkDragDrop(TkrNavBarItemLink* link) {
    int index = DragDropTargetPosition();
    TkrNavBarGroup* target = DragDropTargetGroup();
    if (index < 0 || !target) return;
    // A drop just before or after the link itself leaves it where it is.
    if (link == DragDropTargetLinkBefore() || link == DragDropTargetLinkAfter()) return;
    TkrNavBarGroup* source = link->GetGroup();
    if (target == source) {
        // The position was counted with the link still in its old place. In A B C D, dropping A
        // before D gives 3; taking A out shifts the rest down by one, so it goes to 2 and the
        // order becomes B C A D. Moving upwards needs no correction.
        if (link->Index() < index) --index;
    } else {
        // The selection is an index, and removing a link could leave it pointing at a neighbour,
        // so it is cleared first.
        if (source) source->SetSelectedLinkIndex(-1);
        TkrNavBarItemLink* moved = target->CreateLink(link->Item());
        moved->SetIndex(index);
        // The new link exists before the old one is removed, and link is then switched to it,
        // because the old pointer must not be used after the removal.
        if (source) source->RemoveLink(link->Index());
        link = moved;
    }
    link->SetIndex(index);
    Changed(doRedraw);
}

void TkrCustomNavBar::DoItemDragDrop(TkrNavBarItem* item) {
    TkrNavBarGroup* target = DragDropTargetGroup();
    const int index = DragDropTargetPosition();
    if (!target || index < 0) return;
    // The new link is moved from where CreateLink put it to the drop position. A link the drag
    // started from stays in place, which makes this a copy.
    TkrNavBarItemLink* link = target->CreateLink(item);
    link->SetIndex(index);
}

void TkrCustomNavBar::DoEndDrag(bool dropped, int32_t x, int32_t y) {
    if (OnEndDrag) OnEndDrag(this, dropped, x, y);
    EndNavBarDrag();
}

// May run twice for one drag, from DragDrop and again from DoEndDrag. It resets state in a way
// that bears repeating, and wasDragging limits the redraw to the first time.
void TkrCustomNavBar::EndNavBarDrag() {
    if (TkrNavBarDragObject* drag = NavBarDragObject(); drag && drag->Bar() == this) DragObjectRef().reset();
    const bool wasDragging = dragging_ || DragState.Dragging;
    dragging_ = false;
    dragAccepted_ = false;
    DragState = TkrNavBarDragState{};
    SourceGroup = nullptr;
    SourceLink = nullptr;
    activateGroupTimer_->SetEnabled(false);
    scrollTimer_->SetEnabled(false);
    if (mouseCaptured_) {
        if (NativeWindow()) NativeWindow()->SetCapture(false);
        mouseCaptured_ = false;
    }
    if (wasDragging && !IsDestroying()) {
        Changed(doRecalc);
        UpdateCursor();
    }
}

void TkrCustomNavBar::CancelDrag() {
    // Without a drag there is no OnEndDrag event, so another bar can call this freely on the
    // holder of an old drag.
    if (!IsDragging()) return;
    DoEndDrag(false, MousePoint.X, MousePoint.Y);
}

void TkrCustomNavBar::ActivateGroupTimerHandler() {
    // Fires once per pause; the next DragOver on a caption starts it again.
    activateGroupTimer_->SetEnabled(false);
    if (!activationCandidate_) return;
    // The pointer may have moved on during the pause, so the group opens just when the pointer is
    // still on its caption.
    if (GetGroupAtCaptionPos(MousePoint) == activationCandidate_) {
        CalculatedViewInfo()->OpenGroup(activationCandidate_);
        Update();
    }
}

// ------------------------------------------------------------------ scrolling

void TkrCustomNavBar::RedrawScrollButtons() {
    if (IsDestroying()) return;
    Painter()->Update(2);
    if (HandleAllocated()) Painter()->InvalidateScrollButtons();
}

void TkrCustomNavBar::DoTopScrollButtonDown() {
    // The leading :: selects the free function that tests a set of button states and not a member
    // of the same name.
    if (::HasState(CalculatedViewInfo()->TopScrollButtonState(), nesDisabled)) return;
    ScrollButtonDownIsDown = false;
    ScrollButtonUpIsDown = true;
    // The first step is made at once below; the timer repeats it for as long as the pointer stays
    // on the button.
    scrollTimer_->SetEnabled(true);
    if (TkrNavBarGroup* group = ActiveGroup()) group->SetTopVisibleLinkIndex(group->TopVisibleLinkIndex() - 1);
    RedrawScrollButtons();
}

void TkrCustomNavBar::DoBottomScrollButtonDown() {
    if (::HasState(CalculatedViewInfo()->BottomScrollButtonState(), nesDisabled)) return;
    ScrollButtonUpIsDown = false;
    ScrollButtonDownIsDown = true;
    scrollTimer_->SetEnabled(true);
    if (TkrNavBarGroup* group = ActiveGroup()) group->SetTopVisibleLinkIndex(group->TopVisibleLinkIndex() + 1);
    RedrawScrollButtons();
}

void TkrCustomNavBar::DoTopScrollButtonUp() {
    ScrollButtonUpIsDown = false;
    scrollTimer_->SetEnabled(false);
    RedrawScrollButtons();
}

void TkrCustomNavBar::DoBottomScrollButtonUp() {
    ScrollButtonDownIsDown = false;
    scrollTimer_->SetEnabled(false);
    RedrawScrollButtons();
}

void TkrCustomNavBar::ScrollTimerHandler() {
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    // The flags are set from the pointer's present position and not from the press, so the same
    // handler serves a held button and a drag hovering over one.
    ScrollButtonUpIsDown = viewInfo->IsPtTopScrollButton(MousePoint);
    ScrollButtonDownIsDown = viewInfo->IsPtBottomScrollButton(MousePoint);
    if (!ScrollButtonUpIsDown && !ScrollButtonDownIsDown) {
        // The pointer is on neither button, so the repetition ends here; a new press or a drag
        // over a button starts it again.
        scrollTimer_->SetEnabled(false);
        RedrawScrollButtons();
        return;
    }
    TkrNavBarGroup* group = ActiveGroup();
    if (!group) return;
    if (ScrollButtonUpIsDown && !::HasState(viewInfo->TopScrollButtonState(), nesDisabled))
        group->SetTopVisibleLinkIndex(group->TopVisibleLinkIndex() - 1);
    else if (ScrollButtonDownIsDown && !::HasState(viewInfo->BottomScrollButtonState(), nesDisabled))
        group->SetTopVisibleLinkIndex(group->TopVisibleLinkIndex() + 1);
    RedrawScrollButtons();
}

// Returns whether the wheel was used; false passes the message on to the inherited handler. Just
// the sign of delta counts, so one message is one step however large its value is.
bool TkrCustomNavBar::DoMouseWheel(intptr_t keys, int delta, const TPoint& mousePos) {
    if (!InsideBar(mousePos) || delta == 0) return false;
    lastKeys_ = keys;
    HideHint();
    if (scrollBar_->Visible()) {
        TScrollCode code;
        // Ctrl turns a line step into a page step. A positive delta scrolls up.
        if (delta >= 0) code = (keys & MK_CONTROL) ? scPageUp : scLineUp;
        else code = (keys & MK_CONTROL) ? scPageDown : scLineDown;
        int position = scrollBar_->Position();
        scrollBar_->Scroll(this, code, position);
        return true;
    }
    // The views with scroll buttons: a notch moves the active group's links
    // as a click on the button would.
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    TkrNavBarGroup* group = ActiveGroup();
    if (!group) return false;
    const bool up = delta > 0;
    // At the end of the list the wheel is not used up, so the message can go on to the inherited
    // handler.
    if (::HasState(up ? viewInfo->TopScrollButtonState() : viewInfo->BottomScrollButtonState(), nesDisabled))
        return false;
    group->SetTopVisibleLinkIndex(group->TopVisibleLinkIndex() + (up ? -1 : 1));
    RedrawScrollButtons();
    return true;
}

// ------------------------------------------------------------------ hints

namespace {
// Hints show only while the desktop has one of the program's windows
// active.
bool ApplicationActive() { return Application().Backend().ApplicationActive(); }
}  // namespace

void TkrCustomNavBar::DoShowOverflowPanelHint() {
    if (!IsDragging() && ShowNavigationPaneOverflowPanelHints && (OverflowSignHotTracked || OverflowHotIndex >= 0) &&
        ApplicationActive())
        hintTimer_->SetEnabled(true);
}

void TkrCustomNavBar::DoShowGroupHint() {
    // Just starts the pause. The hint appears from HintTimerHandler if nothing has called HideHint
    // by then. During a drag or with another program active no hint is started.
    if (!IsDragging() && ShowGroupsHint && HotTrackedGroup && ApplicationActive()) hintTimer_->SetEnabled(true);
}

void TkrCustomNavBar::DoShowLinkHint() {
    if (!IsDragging() && ShowLinksHint && HotTrackedLink && ApplicationActive()) hintTimer_->SetEnabled(true);
}

void TkrCustomNavBar::HintTimerHandler() {
    // Stopped first, so the hint is shown once per pause and not again at each interval.
    hintTimer_->SetEnabled(false);
    // A drag may have begun while the timer was waiting.
    if (IsDestroying() || IsDragging()) return;
    TkrNavBarViewInfo* viewInfo = CalculatedViewInfo();
    viewInfo->CalculateHint();
    // An empty text means there is nothing to tell about this place, so no empty window appears.
    if (viewInfo->HintText().empty()) return;
    hintWindow_->ShowHintWindow(viewInfo->HintRect(), viewInfo->HintText());
    hintShowing_ = true;
}

void TkrCustomNavBar::HideHint() {
    // Stops a hint that is still waiting as well as hiding one on screen, which is why hot
    // tracking calls this before starting a new pause.
    if (hintTimer_) hintTimer_->SetEnabled(false);
    if (hintWindow_ && hintWindow_->Visible()) hintWindow_->SetVisible(false);
    hintShowing_ = false;
}
