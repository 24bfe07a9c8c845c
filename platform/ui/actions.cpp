/*
 * Builds and words keyboard shortcuts, strips hotkey marks from captions, and keeps the clients of
 * an action in step with it. An action holds a list of links, one for each attached client, and a
 * link enters or leaves that list itself when its action changes or it is destroyed. A new
 * property value goes from the action to its links, which pass it on to their clients. For
 * captions and hints a link does so only while the client still shows the action's old value, so
 * an action must store the new value after telling its links.
 */
#include "platform/ui/actions.h"

#include <algorithm>

#include "platform/ui/control.h"

// Only the low byte of the key is kept, so a larger code cannot spill into the modifier flags.
TShortCut ShortCut(uint16_t key, TShiftState shift) {
    TShortCut result = key & 0xFF;
    if (shift & ssShift) result |= scShift;
    if (shift & ssCtrl) result |= scCtrl;
    if (shift & ssAlt) result |= scAlt;
    return result;
}

namespace {
// Gives the name without modifiers: VK_F1 + 11 becomes "F12" and 0x65 becomes "Num 5". Digits and
// capital letters name themselves.
std::string KeyName(uint8_t key) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
    if (key >= VK_F1 && key <= VK_F24) return "F" + std::to_string(key - VK_F1 + 1);
    if (key >= 0x60 && key <= 0x69) return "Num " + std::to_string(key - 0x60);
    switch (key) {
        case VK_BACK: return "BkSp";
        case VK_TAB: return "Tab";
        case VK_RETURN: return "Enter";
        case VK_ESCAPE: return "Esc";
        case VK_SPACE: return "Space";
        case VK_PRIOR: return "PgUp";
        case VK_NEXT: return "PgDn";
        case VK_END: return "End";
        case VK_HOME: return "Home";
        case VK_LEFT: return "Left";
        case VK_UP: return "Up";
        case VK_RIGHT: return "Right";
        case VK_DOWN: return "Down";
        case VK_INSERT: return "Ins";
        case VK_DELETE: return "Del";
    }
    // An empty name makes ShortCutToText return nothing at all, even when modifiers are set.
    return "";
}
}  // namespace

// Modifiers come in a fixed order whatever order they were combined in: S with Ctrl and Shift
// reads "Shift+Ctrl+S".
std::string ShortCutToText(TShortCut shortCut) {
    std::string name = KeyName(static_cast<uint8_t>(shortCut & 0xFF));
    if (name.empty()) return "";
    std::string text;
    if (shortCut & scShift) text += "Shift+";
    if (shortCut & scCtrl) text += "Ctrl+";
    if (shortCut & scAlt) text += "Alt+";
    return text + name;
}

// A single '&' is dropped, also at the end of the text, and a pair becomes one: "&Save && E&xit"
// gives "Save & Exit".
std::string StripHotkey(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            result += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            result += '&';
            // Steps over the second of the pair, which would otherwise be taken as a mark of its
            // own.
            ++i;
        }
    }
    return result;
}

// ---------------------------------------------------------------- TBasicAction

TBasicAction::~TBasicAction() {
    // The clients live on without their action.
    while (!clients_.empty()) clients_.back()->SetAction(nullptr);
}

// The result says whether a handler was there to run, not whether it achieved anything.
bool TBasicAction::Execute() {
    if (!OnExecute) return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update() {
    if (!OnUpdate) return false;
    OnUpdate(this);
    return true;
}

// ---------------------------------------------------------------- TCustomAction

void TCustomAction::SetCaption(const std::string& value) {
    if (value == caption_) return;
    // The links compare their clients with the caption the action had.
    const auto clients = clients_;
    // The loop runs over a copy, so a client that attaches or detaches a link while being set does
    // not upset the iteration.
    for (TActionLink* link : clients) link->SetCaption(value);
    // Stored last: going from "Open" to "Load", a client still showing "Open" follows, while one
    // showing "Open file" keeps its own text.
    caption_ = value;
}

void TCustomAction::SetHint(const std::string& value) {
    if (value == hint_) return;
    const auto clients = clients_;
    for (TActionLink* link : clients) link->SetHint(value);
    hint_ = value;
}

void TCustomAction::SetEnabled(bool value) {
    if (value == enabled_) return;
    const auto clients = clients_;
    for (TActionLink* link : clients) link->SetEnabled(value);
    enabled_ = value;
}

void TCustomAction::SetImageIndex(int32_t value) {
    if (value == imageIndex_) return;
    const auto clients = clients_;
    for (TActionLink* link : clients) link->SetImageIndex(value);
    imageIndex_ = value;
}

void TCustomAction::SetVisible(bool value) {
    if (value == visible_) return;
    const auto clients = clients_;
    for (TActionLink* link : clients) link->SetVisible(value);
    visible_ = value;
}

void TCustomAction::SetChecked(bool value) {
    if (value == checked_) return;
    const auto clients = clients_;
    for (TActionLink* link : clients) link->SetChecked(value);
    checked_ = value;
}

void TCustomAction::SetShortCut(TShortCut value) {
    if (value == shortCut_) return;
    const auto clients = clients_;
    for (TActionLink* link : clients) link->SetShortCut(value);
    shortCut_ = value;
}

// A disabled action returns false without calling its handler.
bool TCustomAction::Execute() { return enabled_ && TBasicAction::Execute(); }

// ---------------------------------------------------------------- TActionLink

bool LinkClientToAction(TComponent& client, std::unique_ptr<TActionLink>& link, TBasicAction* action,
                        const std::function<std::unique_ptr<TActionLink>()>& makeLink) {
    // Destroying the link also takes it off its action's list.
    if (!action) {
        link.reset();
        return false;
    }
    // An existing link is kept and moved to the new action.
    if (!link) link = makeLink();
    // Must come before the link moves, as Action() names the old action only until then.
    if (link->Action()) link->Action()->RemoveFreeNotification(&client);
    link->SetAction(action);
    action->FreeNotification(&client);
    return true;
}

// Leaves the action's list, so that its setters do not call a destroyed link.
TActionLink::~TActionLink() { SetAction(nullptr); }

void TActionLink::SetAction(TBasicAction* action) {
    // Returning early for the same action keeps the link from being listed twice.
    if (action == action_) return;
    if (action_) {
        auto& list = action_->clients_;
        // The destructor of TBasicAction relies on this removal: its loop ends only when the list
        // is empty.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    action_ = action;
    if (action_) action_->clients_.push_back(this);
}

bool TActionLink::IsCaptionLinked() const {
    const TCustomAction* action = CustomAction();
    // Compares with the caption the action still holds; without a custom action the client counts
    // as not linked.
    return action && ClientCaption() == action->Caption();
}

bool TActionLink::IsHintLinked() const {
    const TCustomAction* action = CustomAction();
    return action && ClientHint() == action->Hint();
}

void TActionLink::SetCaption(const std::string& value) {
    if (IsCaptionLinked()) SetClientCaption(value);
}

void TActionLink::SetHint(const std::string& value) {
    if (IsHintLinked()) SetClientHint(value);
}

void TActionLink::SetEnabled(bool value) {
    if (IsEnabledLinked()) SetClientEnabled(value);
}

std::string TActionLink::ClientCaption() const {
    auto* control = dynamic_cast<TControl*>(client_);
    // A client that is no TControl reads as an empty caption, and SetClientCaption leaves it
    // alone.
    return control ? control->Caption() : "";
}

void TActionLink::SetClientCaption(const std::string& value) {
    if (auto* control = dynamic_cast<TControl*>(client_)) control->SetCaption(value);
}

std::string TActionLink::ClientHint() const {
    auto* control = dynamic_cast<TControl*>(client_);
    return control ? control->Hint : "";
}

void TActionLink::SetClientHint(const std::string& value) {
    if (auto* control = dynamic_cast<TControl*>(client_)) control->Hint = value;
}

void TActionLink::SetClientEnabled(bool value) {
    if (auto* control = dynamic_cast<TControl*>(client_)) control->SetEnabled(value);
}
