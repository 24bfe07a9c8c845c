/*
 * Keeps menus as trees of items, passes item changes to the platform and draws items on a canvas.
 * A setter that alters what is shown calls MenuChanged, which climbs to the root, takes the TMenu
 * stored there and fires its OnNativeChange; an item in a detached tree changes silently. For
 * owner drawing, the two free functions load the font and colours into the canvas before they call
 * the item, whose measuring and painting must use the same spacings. Pop-up hints go through one
 * process-wide list pointer.
 */
#include "platform/ui/menus.h"

#include <algorithm>
#include <atomic>

#include "platform/canvas.h"
#include "platform/codepage.h"
#include "platform/colour.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace {
// Counts from 1, so 0 stays free to mean "no item" in WM_MENUSELECT; atomic, so items made on
// different threads still get different numbers.
std::atomic<uint32_t> nextCommand{1};
}

// Without a bar, find gives npos and substr returns the whole hint: "Save|Saves the file" and
// "Save" both give "Save".
std::string GetShortHint(const std::string& hint) { return hint.substr(0, hint.find('|')); }

// Only the first bar splits: "a|b|c" gives "b|c", and "Save|" gives an empty text rather than
// "Save".
std::string GetLongHint(const std::string& hint) {
    const size_t bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(nextCommand++) {}

// Unlinks the item in both directions, so neither its sub-items nor its parent keep a pointer to
// it. Leaving the parent comes last and makes the parent's menu rebuild without the item.
TMenuItem::~TMenuItem() {
    actionLink_.reset();
    for (TMenuItem* item : items_) item->parent_ = nullptr;
    items_.clear();
    if (parent_) parent_->Remove(this);
}

// Setting an equal value returns early, here as in the setters below, so an action that repeats
// its state causes no rebuild.
void TMenuItem::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    MenuChanged();
}

// Raises no MenuChanged, unlike the caption: TPopupList::MenuSelect reads the hint afresh at each
// selection.
void TMenuItem::SetHint(const std::string& hint) { hint_ = hint; }

void TMenuItem::SetShortCut(TShortCut shortCut) {
    if (shortCut == shortCut_) return;
    shortCut_ = shortCut;
    MenuChanged();
}

void TMenuItem::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    MenuChanged();
}

void TMenuItem::SetChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    MenuChanged();
}

void TMenuItem::SetDefault(bool value) {
    if (value == default_) return;
    default_ = value;
    MenuChanged();
}

// True only when the parent is a root whose menu_ is a TMainMenu. The first items of a pop-up menu
// fail the cast, as do those of a detached tree, where menu_ is null.
bool TMenuItem::TopLevel() const {
    return parent_ && !parent_->parent_ && dynamic_cast<TMainMenu*>(parent_->menu_);
}

void TMenuItem::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    MenuChanged();
}

std::u16string TMenuItem::NativeCaption() const { return AnsiToWide(Caption()); }
std::u16string TMenuItem::NativeHint() const { return AnsiToWide(Hint()); }

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// An item has one parent at a time, so it leaves the old one first, and a move between menus
// notifies both. The tree must stay free of cycles, as GetParentMenu climbs until it meets a null
// parent.
void TMenuItem::Insert(int index, TMenuItem* item) {
    if (item->parent_) item->parent_->Remove(item);
    // Clamped after the removal, because a move within the same parent shortens the list: with A,
    // B, C, Add(A) asks for index 3, two items remain, and A goes in at 2.
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    MenuChanged();
}

// Looks at direct sub-items only and ignores a stranger. The item is out of the list before the
// notification, so a rebuild no longer meets it; it is not freed.
void TMenuItem::Remove(TMenuItem* item) {
    auto at = std::find(items_.begin(), items_.end(), item);
    if (at == items_.end()) return;
    items_.erase(at);
    item->parent_ = nullptr;
    MenuChanged();
}

TMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* item = this;
    while (item->parent_) item = item->parent_;
    return item->menu_;
}

// Searches depth first, starting with the item itself, so a call on the root can also return the
// root.
TMenuItem* TMenuItem::Find(uint32_t command) {
    if (command_ == command) return this;
    for (TMenuItem* item : items_)
        if (TMenuItem* found = item->Find(command)) return found;
    return nullptr;
}

// A disabled item runs neither handler nor action, even when Click is called from code.
void TMenuItem::Click() {
    if (!enabled_) return;
    if (OnClick) {
        OnClick(this);
    } else if (actionLink_) {
        actionLink_->Execute();
    }
}

// ---------------------------------------------------------------- owner drawing

namespace {
// The column left of the caption where the check mark goes, and the room
// around the texts.
constexpr int kGlyphWidth = 16, kTextGap = 4, kShortCutGap = 24, kRightMargin = 10, kBarMargin = 6;
constexpr uint32_t kTextFlags = DT_LEFT | DT_EXPANDTABS | DT_SINGLELINE;

// Resolves the index to a plain colour, which lets DoDrawText compare two system colours by value.
TColor SystemColor(int32_t index) { return ColorToRGB(SysColor(index)); }
}  // namespace

std::u16string TMenuItem::ShortCutText() const {
    if (shortCut_ == scNone) return {};
    std::u16string text = NativeShortCutText();
    return text.empty() ? AnsiToWide(ShortCutToText(shortCut_)) : text;
}

// For a drop-down caption 50 wide and 13 high, the height is max(19, 20) = 20 and the width 1 + 16
// + 3 + 4 + 50 + 10 = 84; a shortcut 30 wide adds 24 + 30, giving 138. On a menu bar the same
// caption takes 62 by 19.
void TMenuItem::MeasureItem(TCanvas& canvas, int& width, int& height) {
    if (IsLine()) {
        width = kGlyphWidth;
        height = 8;
    } else {
        TRect caption{0, 0, 0, 0};
        DoDrawText(canvas, NativeCaption(), caption, 0, kTextFlags | DT_CALCRECT | DT_NOCLIP);
        height = std::max(caption.Bottom - caption.Top + 6, TopLevel() ? 0 : 20);
        if (TopLevel()) {
            width = caption.Right - caption.Left + 2 * kBarMargin;
        } else {
            width = 1 + kGlyphWidth + 3 + kTextGap + (caption.Right - caption.Left) + kRightMargin;
            // An item with sub-items shows no shortcut; DrawMenuItem tests the same condition, and
            // the two must change together.
            if (Count() == 0) {
                if (const std::u16string shortCut = ShortCutText(); !shortCut.empty()) {
                    TRect keys{0, 0, 0, 0};
                    DoDrawText(canvas, shortCut, keys, 0, kTextFlags | DT_CALCRECT | DT_NOCLIP);
                    width += kShortCutGap + (keys.Right - keys.Left);
                }
            }
        }
    }
    // Runs for separators too, with 16 by 8 already filled in.
    if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

void TMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state, bool topLevel) {
    // With both handlers set, both run, the advanced one painting over the other. The background
    // is not filled for them.
    if (OnDrawItem || OnAdvancedDrawItem) {
        if (OnDrawItem) OnDrawItem(this, canvas, rect, (state & odSelected) != 0);
        if (OnAdvancedDrawItem) OnAdvancedDrawItem(this, canvas, rect, state);
        return;
    }
    DrawMenuItem(canvas, rect, state, topLevel);
}

// Fills with the brush the caller has set, so the highlight must already be chosen. In a drop-down
// rect of 0, 0, 138, 20 the middle is 10, the tick runs through (5, 10), (8, 13) and (14, 7), and
// the text spans 24 to 128.
void TMenuItem::DrawMenuItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state, bool topLevel) {
    canvas.FillRect(rect);
    const int middle = (rect.Top + rect.Bottom) / 2;
    if (IsLine()) {
        // An etched line across.
        canvas.Pen.Color = SystemColor(COLOR_BTNSHADOW);
        // The dark line lies one pixel above the light one, which makes the groove: y 3 and 4 in a
        // separator 8 high.
        canvas.MoveTo(rect.Left + 1, middle - 1);
        canvas.LineTo(rect.Right - 1, middle - 1);
        canvas.Pen.Color = SystemColor(COLOR_BTNHIGHLIGHT);
        canvas.MoveTo(rect.Left + 1, middle);
        canvas.LineTo(rect.Right - 1, middle);
        return;
    }
    TRect text = rect;
    if (!topLevel) {
        const int glyph = rect.Left + 1;
        if (state & odChecked) {
            // A tick, three pixels thick, in the text's colour.
            canvas.Pen.Color = (state & odDisabled) ? SystemColor(COLOR_BTNSHADOW) : canvas.Font.Color;
            canvas.Pen.Width = 1;
            for (int d = -1; d <= 1; ++d)
                canvas.Polyline({{glyph + 4, middle + d}, {glyph + 7, middle + 3 + d}, {glyph + 13, middle - 3 + d}});
        }
        // The same offsets as in MeasureItem's width; if they differ, the texts no longer fit the
        // measured size.
        text.Left = glyph + kGlyphWidth + 3 + kTextGap;
        text.Right -= kRightMargin;
    } else {
        text.Left += kBarMargin;
        text.Right -= kBarMargin;
    }
    // The caption centred in the height, the shortcut at the right.
    const std::u16string caption = NativeCaption();
    TRect measured{0, 0, 0, 0};
    DoDrawText(canvas, caption, measured, state, kTextFlags | DT_CALCRECT | DT_NOCLIP);
    const int height = measured.Bottom - measured.Top;
    // A caption 13 high in a rect 20 high starts at (20 - 13) / 2 = 3 and ends at 16.
    TRect place{text.Left, text.Top + (text.Bottom - text.Top - height) / 2, text.Right,
                text.Top + (text.Bottom - text.Top - height) / 2 + height};
    DoDrawText(canvas, caption, place, state, kTextFlags | (topLevel ? DT_CENTER : DT_LEFT));
    if (!topLevel && Count() == 0) {
        if (const std::u16string shortCut = ShortCutText(); !shortCut.empty()) {
            // Starts where the caption ends, so the right-aligned shortcut gets only the space
            // left over.
            TRect keys{text.Left + (measured.Right - measured.Left), place.Top, text.Right, place.Bottom};
            DoDrawText(canvas, shortCut, keys, state, kTextFlags | DT_RIGHT | DT_NOPREFIX);
        }
    }
}

void TMenuItem::DoDrawText(TCanvas& canvas, const std::u16string& text, TRect& rect, TOwnerDrawState state,
                           uint32_t flags) {
    std::u16string shown = text;
    // An empty caption still takes a line's height.
    if ((flags & DT_CALCRECT) && (shown.empty() || shown == u"&")) shown += u' ';
    // Saving and restoring keeps the bold font, the empty brush and the disabled colour from
    // reaching the next text drawn.
    const int saved = canvas.SaveDC();
    canvas.Brush.Style = BS_NULL;
    // Set before the measuring branch, so a default item is measured with the wider bold letters
    // it is drawn in.
    if (default_) canvas.Font.Bold = true;
    if (flags & DT_CALCRECT) {
        canvas.DrawText(shown, rect, flags);
    } else if (state & odDisabled) {
        if (!(state & odSelected)) {
            canvas.DrawTextEmbossed(shown, rect, flags);
        } else {
            // On the highlight: the shadow's colour, or the light one where
            // the highlight is the shadow's colour.
            const TColor shadow = SystemColor(COLOR_BTNSHADOW);
            canvas.Font.Color = SystemColor(COLOR_HIGHLIGHT) == shadow ? SystemColor(COLOR_BTNHIGHLIGHT) : shadow;
            canvas.DrawText(shown, rect, flags);
        }
    } else {
        canvas.DrawText(shown, rect, flags);
    }
    canvas.RestoreDC(saved);
}

void MeasureOwnerDrawnMenuItem(TMenuItem& item, TCanvas& canvas, const TCanvasFont& font, int& width, int& height) {
    // The whole font is assigned before its colour, since the assignment would overwrite a colour
    // set earlier.
    canvas.Font = font;
    canvas.Font.Color = SystemColor(COLOR_MENUTEXT);
    canvas.Brush.Color = SystemColor(COLOR_MENU);
    width = 0;
    height = 0;
    item.MeasureItem(canvas, width, height);
    width = std::max(width, 1);
    height = std::max(height, 1);
}

void PaintOwnerDrawnMenuItem(TMenuItem& item, TCanvas& canvas, const TCanvasFont& font, const TRect& rect,
                             TOwnerDrawState state) {
    canvas.Font = font;
    // Selection alone picks the colours here, so a disabled item under the mouse also gets the
    // highlight background; DoDrawText then chooses its text colour.
    const bool selected = state & odSelected;
    canvas.Font.Color = SystemColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    canvas.Brush.Color = SystemColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    canvas.Brush.Style = BS_SOLID;
    item.AdvancedDrawItem(canvas, rect, state, item.TopLevel());
}

// ---------------------------------------------------------------- changes

void TMenuItem::MenuChanged() {
    if (TMenu* menu = GetParentMenu()) menu->Changed(this);
}

TBasicAction* TMenuItem::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

void TMenuItem::SetAction(TBasicAction* action) {
    // The link is made through a callback so that a derived item's CreateActionLink is used.
    // Passing false then copies the action's properties over whatever the item had.
    if (LinkClientToAction(*this, actionLink_, action, [this] { return CreateActionLink(); })) ActionChange(action, false);
}

std::unique_ptr<TActionLink> TMenuItem::CreateActionLink() { return std::make_unique<TMenuActionLink>(this); }

// With checkDefaults set, only properties still at their default are taken: an enabled item
// captioned "Open", given a disabled action captioned "Load", keeps "Open" but becomes disabled.
// An action that is not a TCustomAction changes nothing.
void TMenuItem::ActionChange(TBasicAction* sender, bool checkDefaults) {
    auto* action = dynamic_cast<TCustomAction*>(sender);
    if (!action) return;
    if (!checkDefaults || Caption().empty()) SetCaption(action->Caption());
    if (!checkDefaults || Hint().empty()) SetHint(action->Hint());
    if (!checkDefaults || Enabled()) SetEnabled(action->Enabled());
    if (!checkDefaults || !Checked()) SetChecked(action->Checked());
    if (!checkDefaults || ShortCut() == scNone) SetShortCut(action->ShortCut());
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The action is going away, so the link to it must go too; the item keeps the values it
    // copied.
    if (operation == TOperation::opRemove && actionLink_ && component == actionLink_->Action()) actionLink_.reset();
}

// ---------------------------------------------------------------- TMenuActionLink

bool TMenuActionLink::IsCaptionLinked() const {
    const TCustomAction* action = CustomAction();
    // Menus move accelerator marks; the caption counts as the action's
    // without them, in any case.
    return action && AnsiSameText(StripHotkey(Item().Caption()), StripHotkey(action->Caption()));
}

// Follows the action whatever the item's own check mark is, while the shortcut below follows only
// as long as it counts as linked.
void TMenuActionLink::SetChecked(bool value) {
    if (CustomAction()) Item().SetChecked(value);
}

void TMenuActionLink::SetShortCut(TShortCut value) {
    if (IsShortCutLinked()) Item().SetShortCut(value);
}

// ---------------------------------------------------------------- TMenu

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this)) { items_->menu_ = this; }

// With menu_ cleared, items that go later find no menu and cannot notify one that is being
// destroyed.
TMenu::~TMenu() {
    // The root goes with the menu's owned components; its sub-items (owned
    // elsewhere) only lose their parent.
    items_->menu_ = nullptr;
}

void TMenu::SetOwnerDraw(bool value) {
    if (value == ownerDraw_) return;
    ownerDraw_ = value;
    Changed(nullptr);
}

void TMenu::Changed(TMenuItem*) {
    if (OnNativeChange) OnNativeChange();
}

void TMenu::ItemSelected(TMenuItem* item) {}

// The word parameter holds only the low 16 bits of the command, so LParam carries it whole:
// command 65538 arrives as 2 and 65538.
void TMainMenu::ItemSelected(TMenuItem* item) {
    if (!Window()) return;
    // As the window hears it: the item's command, or 0xFFFF flags and no
    // item when the menu closed.
    if (item)
        Window()->Perform(WM_MENUSELECT, MakeWParam(static_cast<int>(item->Command() & 0xFFFF), 0),
                          static_cast<intptr_t>(item->Command()));
    else Window()->Perform(WM_MENUSELECT, MakeWParam(0, 0xFFFF), 0);
}

// ---------------------------------------------------------------- pop-up menus

void TPopupList::MenuSelect(TPopupMenu&, TMenuItem* item) {
    // A null item means the menu closed, which clears the hint.
    Application().SetHint(item ? GetLongHint(item->Hint()) : "");
}

namespace {
TPopupList toolkitPopupList;
// Never null, as SetPopupList puts the toolkit's list in place of nullptr. An installed list is
// not owned and must live until another replaces it.
TPopupList* currentPopupList = &toolkitPopupList;
}  // namespace

TPopupList& PopupList() { return *currentPopupList; }

TPopupList* SetPopupList(TPopupList* list) {
    TPopupList* previous = currentPopupList;
    currentPopupList = list ? list : &toolkitPopupList;
    return previous;
}

void TPopupMenu::Popup(int x, int y) {
    // Runs before the platform is asked to show the menu, so the handler can still add, check or
    // disable items.
    if (OnPopup) OnPopup(this);
    Application().CancelHint();
    Application().Backend().PopupMenu(*this, x, y);
}
