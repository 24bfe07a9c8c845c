// The multi-image view's selection, mouse and keyboard, and the window
// messages it answers.
#include <algorithm>

#include "imaging/core/ie_mview.h"
#include "imaging/core/ie_window_helpers.h"
#include "platform/ui/application.h"

// Marks the work of a mouse, wheel or key handler: only then do the
// selection and scrolling events fire.
struct TVidurErMView::TUserActionScope {
    // A count rather than a flag lets scopes nest, and the destructor takes it back on every early
    // return of a handler.
    explicit TUserActionScope(TVidurErMView& view) : View(view) { ++View.userAction_; }
    ~TUserActionScope() { --View.userAction_; }
    TUserActionScope(const TUserActionScope&) = delete;
    TUserActionScope& operator=(const TUserActionScope&) = delete;
    TVidurErMView& View;
};

void TVidurErMView::InstallHandlers() {
    HandleMessage(WM_SIZE, [this](TMessage& message, const TMessageHandler& inherited) {
        inherited(message);
        UpdateView(false);
    });
    // Builds one handler per scroll bar. The inner lambda copies the horizontal flag, since the
    // handler runs long after this call has returned.
    auto scroll = [this](bool horizontal) {
        return [this, horizontal](TMessage& message, const TMessageHandler& inherited) {
            inherited(message);
            TUserActionScope action(*this);
            ScrollAction(horizontal, LoWord(message.WParam), HiWord(message.WParam));
        };
    };
    HandleMessage(WM_HSCROLL, scroll(true));
    HandleMessage(WM_VSCROLL, scroll(false));
    HandleMessage(WM_MOUSEWHEEL, [this](TMessage& message, const TMessageHandler& inherited) {
        inherited(message);
        TUserActionScope action(*this);
        // The wheel delta is the signed high word of WParam. Without the cast a backward notch,
        // 0xFF88, would arrive as 65416 instead of -120.
        MouseWheelScroll(static_cast<int16_t>(HiWord(message.WParam)));
    });
    // Shared wrapper for the button and move messages: the inherited handling runs first, then the
    // action gets the shift state and the signed client coordinates. The action is captured by
    // value because it must outlive this function.
    auto mouse = [this](uint32_t msg, auto action) {
        HandleMessage(msg, [action](TMessage& message, const TMessageHandler& inherited) {
            inherited(message);
            action(IEShiftOf(message.WParam), LParamX(message.LParam), LParamY(message.LParam));
        });
    };
    mouse(WM_LBUTTONDOWN, [this](TShiftState s, int x, int y) { MouseDown(0, s, x, y); });
    mouse(WM_RBUTTONDOWN, [this](TShiftState s, int x, int y) { MouseDown(1, s, x, y); });
    mouse(WM_LBUTTONUP, [this](TShiftState s, int x, int y) { MouseUp(0, s, x, y); });
    mouse(WM_RBUTTONUP, [this](TShiftState s, int x, int y) { MouseUp(1, s, x, y); });
    mouse(WM_MOUSEMOVE, [this](TShiftState s, int x, int y) { MouseMove(s, x, y); });
    // A double click is a press of its own: the press it brings only
    // clears the mark, so the selection stays as the first click left it.
    mouse(WM_LBUTTONDBLCLK, [this](TShiftState s, int x, int y) {
        pendingDoubleClick_ = true;
        MouseDown(0, s, x, y);
    });
    auto refocus = [this](TMessage& message, const TMessageHandler& inherited) {
        inherited(message);
        Invalidate();
    };
    HandleMessage(WM_SETFOCUS, refocus);
    HandleMessage(WM_KILLFOCUS, refocus);
    HandleMessage(WM_KEYDOWN, [this](TMessage& message, const TMessageHandler& inherited) {
        const auto shift = static_cast<TShiftState>(message.LParam);
        inherited(message);
        // A key that the inherited handling has already answered is left alone. Otherwise a result
        // of 1 marks it as used by the view.
        if (message.Result != 0) return;
        if (KeyDown(static_cast<uint16_t>(message.WParam), shift)) message.Result = 1;
    });
    // A loader stored a picture.
    HandleMessage(IEM_MVIEW_LOADED, [this](TMessage& message, const TMessageHandler&) {
        // The message carries an entry's key, not its index, so the position is looked up on
        // arrival. The test for a negative index matters: selectedIndex_ is -1 when nothing is
        // selected, and a failed lookup would otherwise match it.
        const int32_t index = IndexOfEntryKey(static_cast<uint64_t>(message.WParam));
        if (index >= 0 && index == selectedIndex_) CallBitmapChangeEvents();
        Invalidate();
    });
}

// ================================================================ selection

void TVidurErMView::DoImageSelect(int32_t index) {
    if (UserAction() && OnImageSelect) OnImageSelect(*this, index);
}

void TVidurErMView::DoImageDeselect(int32_t index) {
    if (UserAction() && !IsDestroying() && OnImageDeselect) OnImageDeselect(*this, index);
}

// Choosing the current entry again does nothing unless a modifier is held, because SelectEntry may
// then toggle that entry. While playing_ is set the selection can't be moved from here.
void TVidurErMView::SetSelectedIndex(int32_t index) {
    if (playing_ || index < 0 || index >= EntryCount()) return;
    if (index == selectedIndex_ && !modifierHeld_) return;
    SelectEntry(index);
    Invalidate();
}

// Makes index the current entry. With multi-selection on, modifierHeld_ decides whether it
// replaces the list or joins it, and keepCurrent_ decides whether an entry already listed is
// toggled off or stays. An index out of range leaves everything as it was.
void TVidurErMView::SelectEntry(int32_t index) {
    if (playing_ || index < 0 || index >= EntryCount()) return;
    ReleaseBorrowed(true);
    if (EnableMultiSelect) {
        if (!modifierHeld_) {
            // The list is emptied before the events fire, so a handler that asks for the selected
            // entries doesn't see the old ones, and one that changes the selection can't disturb
            // this loop. The clear is needed because a moved-from vector has no specified content.
            const std::vector<int32_t> listed = std::move(multiSelected_);
            multiSelected_.clear();
            for (int32_t i : listed) DoImageDeselect(i);
        } else {
            auto at = std::find(multiSelected_.begin(), multiSelected_.end(), index);
            if (at != multiSelected_.end()) {
                multiSelected_.erase(at);
                DoImageDeselect(index);
                // With keepCurrent_ set, the entry just erased is appended again below: it ends up
                // last in the list and gets a deselect event followed by a select event.
                if (!keepCurrent_) {
                    // A Ctrl click toggles the entry off.
                    selectedIndex_ = -1;
                    return;
                }
            }
        }
        multiSelected_.push_back(index);
    } else if (selectedIndex_ >= 0 && selectedIndex_ != index) {
        DoImageDeselect(selectedIndex_);
    }
    selectedIndex_ = index;
    CallBitmapChangeEvents();
    DoImageSelect(index);
}

// Clears the selection without a repaint, for callers that build a new one straight away.
// selectedIndex_ still holds the old entry while the deselect events run and becomes -1 only
// afterwards.
void TVidurErMView::DeselectNoUpdate() {
    ReleaseBorrowed(true);
    if (EnableMultiSelect) {
        const std::vector<int32_t> listed = std::move(multiSelected_);
        multiSelected_.clear();
        for (int32_t i : listed) DoImageDeselect(i);
    } else if (selectedIndex_ >= 0) {
        DoImageDeselect(selectedIndex_);
    }
    // Also covers single selection, and drops whatever an event handler may have listed in the
    // meantime.
    multiSelected_.clear();
    selectedIndex_ = -1;
}

void TVidurErMView::DeselectAll() {
    DeselectNoUpdate();
    Invalidate();
}

bool TVidurErMView::IsEntrySelected(int32_t index) const {
    // Without this test -1 would count as selected whenever there is no current entry.
    if (index < 0) return false;
    return index == selectedIndex_ ||
           std::find(multiSelected_.begin(), multiSelected_.end(), index) != multiSelected_.end();
}

std::vector<int32_t> TVidurErMView::SelectedEntries() const {
    if (EnableMultiSelect) return multiSelected_;
    if (selectedIndex_ >= 0) return {selectedIndex_};
    return {};
}

// Selects the entry under the point, and with Shift and multi-selection also those between the
// current entry and it. modifierHeld_ is set from the shift state for the duration of the call and
// then restored. A point that hits no entry leaves the selection alone.
void TVidurErMView::SelectAtPoint(int32_t x, int32_t y, TShiftState shift) {
    const bool savedModifier = modifierHeld_;
    modifierHeld_ = (shift & (ssCtrl | ssShift)) != 0;
    const int32_t hit = EntryAt(x, y);
    if (hit >= 0) {
        // Kept in a local because each SelectEntry below moves selectedIndex_, while the range has
        // to stay tied to its starting entry.
        const int32_t current = selectedIndex_;
        if (EnableMultiSelect && (shift & ssShift) && current >= 0 && (hit != current || modifierHeld_)) {
            auto listed = [this](int32_t i) {
                return std::find(multiSelected_.begin(), multiSelected_.end(), i) != multiSelected_.end();
            };
            // Region mode takes the rectangle spanned by the two entries. With 4 columns, a
            // current entry at row 0, column 1 and a hit at row 1, column 2 add entries 2 and 5;
            // the two corners are skipped here.
            if (MultiSelectionOptions & IEMSO(iemoRegion)) {
                const int32_t columns = ColumnCount();
                const int32_t r1 = std::min(GetEntryRow(current), GetEntryRow(hit));
                const int32_t r2 = std::max(GetEntryRow(current), GetEntryRow(hit));
                const int32_t c1 = std::min(GetEntryColumn(current), GetEntryColumn(hit));
                const int32_t c2 = std::max(GetEntryColumn(current), GetEntryColumn(hit));
                for (int32_t r = r1; r <= r2; ++r)
                    for (int32_t c = c1; c <= c2; ++c) {
                        const int32_t i = columns > 0 ? r * columns + c : c;
                        // A short last row can put part of the rectangle beyond the last entry.
                        // Listed entries are skipped because SelectEntry would toggle or reorder
                        // them.
                        if (i >= EntryCount() || i == current || i == hit || listed(i)) continue;
                        SelectEntry(i);
                    }
            } else {
                // Otherwise the range runs in index order, in either direction: from current 5 to
                // hit 2 it adds 4, then 3.
                const int32_t step = hit > current ? 1 : -1;
                for (int32_t i = current + step; i != hit; i += step)
                    if (!listed(i)) SelectEntry(i);
            }
        }
        // The hit comes last so that it ends up as the current entry, after any range entries.
        SelectEntry(hit);
        if (VisibleSelection) Invalidate();
        CallBitmapChangeEvents();
    }
    modifierHeld_ = savedModifier;
}

// ================================================================ mouse

void TVidurErMView::MouseDown(int button, TShiftState shift, int32_t x, int32_t y) {
    TUserActionScope action(*this);
    // Returning before pressed_ is set makes the moves and the release that follow a double click
    // do nothing.
    if (pendingDoubleClick_) {
        pendingDoubleClick_ = false;
        return;
    }
    if (CanFocus() && HandleAllocated()) SetFocus();
    // The press point and the view position at that moment are the fixed base from which MouseMove
    // and MouseUp work out the scroll.
    pressX_ = x;
    pressY_ = y;
    pressViewX_ = viewX_;
    pressViewY_ = viewY_;
    pressIndex_ = lastIndex_ = EntryAt(x, y);
    rangeMade_ = false;
    selectionChanged_ = false;
    pressed_ = true;
    if ((MultiSelectionOptions & IEMSO(iemoSelectOnMouseUp)) || button != 0 || !(mouseInteract_ & IEMMI(mmiSelect)))
        return;
    if ((shift & ssShift) && EnableMultiSelect) {
        keepCurrent_ = true;
        DeselectNoUpdate();
        // A Shift press rebuilds the range from anchor_, which it leaves unchanged, so further
        // Shift presses start at the same entry. The anchor is selected first because
        // SelectAtPoint starts its range at the current entry. An anchor that is unset or no
        // longer in range falls back to entry 0.
        SelectEntry(anchor_ >= 0 && anchor_ < EntryCount() ? anchor_ : 0);
        SelectAtPoint(x, y, shift);
        keepCurrent_ = false;
        rangeMade_ = true;
        selectionChanged_ = true;
    } else if (pressIndex_ >= 0 && IsEntrySelected(pressIndex_)) {
        // A press on a selected entry changes nothing yet, so that a drag can start from it;
        // selectionChanged_ stays false and MouseUp settles the click.
        anchor_ = pressIndex_;
    } else {
        anchor_ = pressIndex_;
        SelectAtPoint(x, y, shift);
        selectionChanged_ = true;
    }
}

void TVidurErMView::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    if (!pressed_) return;
    TUserActionScope action(*this);
    if ((mouseInteract_ & IEMMI(mmiSelect)) && EnableMultiSelect &&
        !(MultiSelectionOptions & IEMSO(iemoSelectOnMouseUp))) {
        const int32_t hit = EntryAt(x, y);
        // The range is rebuilt only when the pointer reaches another entry, not on each move
        // within the same one.
        if (hit >= 0 && hit != lastIndex_) {
            lastIndex_ = hit;
            keepCurrent_ = true;
            DeselectNoUpdate();
            SelectEntry(pressIndex_ >= 0 ? pressIndex_ : 0);
            // Shift is forced on so that a plain drag selects a range from the pressed entry.
            SelectAtPoint(x, y, static_cast<TShiftState>(shift | ssShift));
            keepCurrent_ = false;
            rangeMade_ = true;
            selectionChanged_ = true;
            Invalidate();
        }
    }
    if ((mouseInteract_ & IEMMI(mmiScroll)) && (x != pressX_ || y != pressY_)) {
        // Measured from the press, not from the last move, so steps don't add up: a press at x 100
        // with the view at 40, dragged to 70, asks for 70.
        SetViewXY(pressViewX_ + pressX_ - x, pressViewY_ + pressY_ - y);
        DoViewChange(0);
    }
}

void TVidurErMView::MouseUp(int button, TShiftState shift, int32_t x, int32_t y) {
    if (!pressed_) return;
    pressed_ = false;
    TUserActionScope action(*this);
    if (playing_ || button != 0) return;
    if (mouseInteract_ & IEMMI(mmiSelect)) {
        if (MultiSelectionOptions & IEMSO(iemoSelectOnMouseUp)) {
            if (!rangeMade_) {
                anchor_ = EntryAt(x, y);
                SelectAtPoint(x, y, shift);
            }
        } else if (!selectionChanged_ && !rangeMade_) {
            // A click on a selected entry: it alone stays (or, with Ctrl,
            // goes). A click on the only selected entry changes nothing.
            const int32_t hit = EntryAt(x, y);
            const bool alone = hit == selectedIndex_ && multiSelected_.size() <= 1;
            if (!(alone && (shift & (ssCtrl | ssShift)) == 0)) SelectAtPoint(x, y, shift);
        }
    }
    if (mouseInteract_ & IEMMI(mmiScroll)) {
        SetViewXY(pressViewX_ + pressX_ - x, pressViewY_ + pressY_ - y);
        DoViewChange(0);
    }
}

// ================================================================ keyboard

bool TVidurErMView::KeyDown(uint16_t key, TShiftState shift) {
    if (!(keyInteract_ & IEMKI(mkiMoveSelected)) || playing_) return false;
    int32_t direction = -1;
    switch (key) {
        case VK_LEFT: direction = iemsLeft; break;
        case VK_RIGHT: direction = iemsRight; break;
        case VK_UP: direction = iemsUp; break;
        case VK_DOWN: direction = iemsDown; break;
        case VK_HOME: direction = iemsFirst; break;
        case VK_END: direction = iemsLast; break;
        case VK_NEXT: direction = iemsPageDown; break;
        case VK_PRIOR: direction = iemsPageUp; break;
        default: return false;
    }
    TUserActionScope action(*this);
    const bool savedModifier = modifierHeld_, savedKeep = keepCurrent_;
    // With Ctrl or Shift the target joins the list, and stepping back onto a listed entry keeps it
    // instead of toggling it off.
    if (EnableMultiSelect && (shift & (ssCtrl | ssShift))) {
        modifierHeld_ = true;
        keepCurrent_ = true;
    }
    MoveSelection(direction);
    modifierHeld_ = savedModifier;
    keepCurrent_ = savedKeep;
    DoViewChange(0);
    Invalidate();
    return true;
}

// Scrolls so that the entry meets the edge it was approached from; a visibility of 2 needs no
// scrolling. Going down, an entry at Y 500 with height 100, border 10 and a client height of 400
// gives a view Y of 210. Up and down touch the horizontal position only if the vertical move
// wasn't enough.
void TVidurErMView::ScrollIntoView(int32_t index, int32_t direction) {
    EnsureLayout();
    TIEImageInfo* e = Entry(index);
    if (!e || EntryVisibility(index) == 2) return;
    const int32_t cw = ClientAreaWidth(), ch = ClientAreaHeight();
    switch (direction) {
        case iemsLeft: SetViewXY(e->X - horizBorder_, e->Y - vertBorder_); break;
        case iemsRight:
            SetViewXY(e->X + thumbWidth_ + horizBorder_ - cw, e->Y + thumbHeight_ + vertBorder_ - ch);
            break;
        case iemsUp:
            SetViewY(e->Y - vertBorder_);
            if (EntryVisibility(index) != 2) SetViewX(e->X - horizBorder_);
            break;
        case iemsDown:
            SetViewY(e->Y + thumbHeight_ + vertBorder_ - ch);
            if (EntryVisibility(index) != 2) SetViewX(e->X + thumbWidth_ + horizBorder_ - cw);
            break;
        case iemsFirst: SetViewXY(0, 0); break;
        default: break;
    }
}

void TVidurErMView::MoveSelection(int32_t direction) {
    const int32_t count = EntryCount();
    if (count == 0) return;
    const int32_t columns = ColumnCount();
    // Counts whole rows: height 400, border 10 and thumbnail height 100 give 390 / 110 = 3, so 4
    // columns make a page of 12. The inner maximum prevents a division by zero.
    const int32_t rows = (ClientAreaHeight() - vertBorder_) / std::max(vertBorder_ + thumbHeight_, 1);
    // A page is at least one entry (a single row, or a view lower than a cell).
    const int32_t page = std::max(std::max(columns, 1) * rows, 1);
    const int32_t s = selectedIndex_;
    int32_t target = -1, scroll = direction;
    switch (direction) {
        case iemsLeft:
            if (s >= 1) target = s - 1;
            break;
        case iemsRight:
            if (s >= -1 && s + 1 < count) target = s + 1;
            break;
        case iemsUp:
            // A column count of 0 makes up and down step by one entry. From the top row the result
            // is negative, and the check after the switch rejects it.
            if (s >= 0) target = columns == 0 ? s - 1 : s - columns;
            break;
        case iemsDown:
            // From no selection the first entry is the one below.
            if (s == -1) target = 0;
            else if (s >= 0) target = columns == 0 ? s + 1 : s + columns;
            if (target >= count) target = -1;
            break;
        case iemsFirst: target = 0; break;
        case iemsLast:
            target = count - 1;
            // ScrollIntoView has no case for iemsLast or the page directions, so these are passed
            // on as plain up or down.
            scroll = iemsDown;
            break;
        case iemsPageDown:
            // Paging stops at the last entry, whereas Down gives up when no entry lies below: from
            // 20 with a page of 12 and 25 entries the target is 24.
            if (s >= -1) target = s == -1 ? 0 : std::min(s + page, count - 1);
            scroll = iemsDown;
            break;
        case iemsPageUp:
            if (s >= 0) target = std::max(s - page, 0);
            scroll = iemsUp;
            break;
        default: return;
    }
    if (target < 0 || target >= count) return;
    SelectEntry(target);
    ScrollIntoView(target, scroll);
}
