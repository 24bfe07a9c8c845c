/*
 * Gives menu items wide captions and hints beside the toolkit's 8-bit ones, which the toolkit may
 * change on its own, for instance by moving accelerator marks. Reading a caption therefore first
 * moves the wide marks to match and then checks the synced pair; writing goes to both texts.
 * Action links compare and copy the wide texts of actions, and the pop-up list sends the selected
 * item's long hint to the application. The string functions treat "&" marks and also serve the
 * accelerator test of other controls.
 */
#include "controls/ui/ucmenus.h"

#include <cstdlib>
#include <string>

#include "controls/ucclasses.h"
#include "platform/keyboard_layout.h"
#include "controls/ucsysutils.h"
#include "controls/ui/ucactnlist.h"
#include "controls/ui/uccontrols.h"
#include "controls/ui/ucforms.h"

bool UcFarEastLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // Unset and empty variables are passed over; the first one with a value decides, so
        // LC_ALL=de_DE gives false even when LANG is ja_JP.
        if (!value || !*value) continue;
        const std::string locale(value);
        for (const char* language : {"zh", "ja", "ko"})
            if (locale.rfind(language, 0) == 0 && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.'))
                return true;
        return false;
    }
    return false;
}

WideString WideStripHotkeys(const WideString& text, bool farEast) {
    WideString result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            result += text[i];
            continue;
        }
        if (farEast && i > 0 && text[i - 1] == u'(' && i + 2 < text.size() && text[i + 2] == u')') {
            // "(&X)": the whole group goes.
            result.pop_back();
            // Skips the letter and the closing bracket, the opening one having been taken back:
            // "File(&F)" gives "File".
            i += 2;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'&') {
            result += u'&';
            ++i;
        }
    }
    return result;
}

bool WideSameCaption(const WideString& a, const WideString& b) {
    return UcWideUpperCase(WideStripHotkeys(a)) == UcWideUpperCase(WideStripHotkeys(b));
}

bool WideSameCaptionExact(const WideString& a, const WideString& b) { return WideStripHotkeys(a) == WideStripHotkeys(b); }

int WideHotkeyPosition(const WideString& text) {
    int position = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        // The last mark wins as the loop goes on: "A&&B&C" skips the pair and ends at 6, the C.
        position = static_cast<int>(i) + 2;
    }
    return position;
}

WideString WideHotkeyChar(const WideString& text) {
    const int position = WideHotkeyPosition(text);
    return position ? text.substr(static_cast<size_t>(position - 1), 1) : u"";
}

WideString WideShortCutToText(TShortCut shortCut) {
    // Letters and digits by what their key types in the keyboard layout;
    // every other key by the toolkit's name.
    const WideString key = KeyboardLayoutKeyText(static_cast<uint16_t>(shortCut & 0xFF));
    if (key.empty()) return AnsiToWideDefault(ShortCutToText(shortCut));
    WideString text;
    if (shortCut & scShift) text += u"Shift+";
    if (shortCut & scCtrl) text += u"Ctrl+";
    if (shortCut & scAlt) text += u"Alt+";
    return text + key;
}

WideString WideMenuItemHint(TMenuItem* item) {
    if (!item) return u"";
    if (auto* wide = dynamic_cast<TUcMenuItem*>(item)) return wide->WideHint();
    return AnsiToWideDefault(item->Hint());
}

// ---------------------------------------------------------------- TUcMenuItem

namespace {
// Puts the accelerator marks of source (the toolkit's 8-bit caption,
// widened) into dest (the wide caption) where the toolkit moved them.
void SyncHotKeyPosition(const WideString& source, WideString& dest) {
    if (WideToAnsiDefault(source) == WideToAnsiDefault(dest)) return;
    WideString result;
    // All marks are taken out first. Going left to right, an insertion brings result level with
    // source up to that place, so the same index fits both.
    for (WideChar c : dest)
        if (c != u'&') result += c;
    const bool farEast = UcFarEastLocale();
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] != u'&' || i > result.size()) continue;
        // A group "(&X)" the toolkit added after the text comes over whole.
        if (farEast && i > 0 && source[i - 1] == u'(' && i + 2 < source.size() && source[i + 2] == u')') {
            // i - 1 is the opening bracket: for "Open(&O)" the four characters go in at index 4.
            result.insert(i - 1, source.substr(i - 1, 4));
            continue;
        }
        result.insert(i, 1, u'&');
    }
    dest = result;
    // If the 8-bit forms still differ after the move, the two captions did not line up and the
    // call throws.
    if (WideToAnsiDefault(source) != WideToAnsiDefault(dest))
        throw EUcInternalError("Internal Error: SyncHotKeyPosition Failed (\"" + WideToAnsiDefault(source) + "\" <> \"" +
                               WideToAnsiDefault(dest) + "\").");
}
}  // namespace

WideString TUcMenuItem::WideCaption() const {
    const std::string ansi = Caption();
    // Marks alone may differ here. A toolkit caption with other words skips the move and is left
    // to the synced pair.
    if (WideToAnsiDefault(caption_) != ansi && WideSameCaptionExact(AnsiToWideDefault(WideToAnsiDefault(caption_)), AnsiToWideDefault(ansi)))
        SyncHotKeyPosition(AnsiToWideDefault(ansi), caption_);
    return UcGetSyncedWideString(caption_, ansi);
}

void TUcMenuItem::SetWideCaption(const WideString& caption) {
    // Read for its effect: the marks are brought level before the old pair is compared and
    // replaced.
    WideCaption();
    UcSetSyncedWideString(caption, caption_, Caption(), [this](const std::string& value) { SetCaption(value); });
}

WideString TUcMenuItem::WideHint() const { return UcGetSyncedWideString(hint_, Hint()); }

void TUcMenuItem::SetWideHint(const WideString& hint) {
    UcSetSyncedWideString(hint, hint_, Hint(), [this](const std::string& value) { SetHint(value); });
}

std::unique_ptr<TActionLink> TUcMenuItem::CreateActionLink() { return std::make_unique<TUcMenuActionLink>(this); }

void TUcMenuItem::ActionChange(TBasicAction* sender, bool checkDefaults) {
    if (dynamic_cast<TCustomAction*>(sender) && IsWideAction(sender)) {
        // With checkDefaults an item keeps a caption it already has. This runs before the
        // inherited ActionChange, which then finds the caption filled.
        if (!checkDefaults || WideCaption().empty()) SetWideCaption(WideActionCaption(sender));
        if (!checkDefaults || WideHint().empty()) SetWideHint(WideActionHint(sender));
    }
    TMenuItem::ActionChange(sender, checkDefaults);
}

bool TUcMenuActionLink::IsCaptionLinked() const {
    // The wide captions must match too, apart from marks and case, so an item with its own wording
    // isn't overwritten by the link.
    return TMenuActionLink::IsCaptionLinked() && WideSameCaption(WideItem().WideCaption(), WideActionCaption(Action()));
}

bool TUcMenuActionLink::IsHintLinked() const {
    return TMenuActionLink::IsHintLinked() && WideItem().WideHint() == WideActionHint(Action());
}

void TUcMenuActionLink::SetCaption(const std::string& value) {
    if (IsCaptionLinked()) WideItem().SetWideCaption(LinkSideActionCaption(Action(), AnsiToWideDefault(value)));
}

void TUcMenuActionLink::SetHint(const std::string& value) {
    if (IsHintLinked()) WideItem().SetWideHint(LinkSideActionHint(Action(), AnsiToWideDefault(value)));
}

// ---------------------------------------------------------------- pop-up menus

void TUcPopupList::MenuSelect(TPopupMenu&, TMenuItem* item) {
    UcApplication().SetWideHint(item ? UcLongHint(WideMenuItemHint(item)) : u"");
}

void TUcPopupMenu::Popup(int x, int y) {
    static TUcPopupList list;
    // The list is swapped in for the time of the call and put back on both ways out, so other
    // menus get their own list again.
    TPopupList* previous = SetPopupList(&list);
    try {
        TPopupMenu::Popup(x, y);
    } catch (...) {
        SetPopupList(previous);
        throw;
    }
    SetPopupList(previous);
}
