/*
 * Carries wide hints and the wide title to the application beside the toolkit's 8-bit texts. The
 * form installs the handlers for mouse hints and menu selection, which pass the text to the one
 * TUcApplication. That object stores the wide text and gives the toolkit its 8-bit form; on
 * reading, the two are compared as a synced pair. A scroll box that limits nested resizing and the
 * accelerator test complete the set.
 */
#include "controls/ui/ucforms.h"

#include "controls/ucsysutils.h"
#include "controls/ui/ucmenus.h"
#include "platform/ui/menus.h"

TUcForm::TUcForm(TComponent* owner) : TUcWinControl<TForm>(owner) {
    // The application's wide hint follows the mouse as its 8-bit one does,
    // so that it stays whole after the control is gone.
    Application().OnMouseControlHint = [] { UcApplication().RefreshWideHint(); };
    // The hint of a menu item of the form's menu, in wide text.
    HandleMessage(WM_MENUSELECT, [this](TMessage& m, const TMessageHandler&) {
        TMenuItem* item = nullptr;
        // A high word of 0xFFFF comes when the menu closes; item then stays null and the hint is
        // emptied.
        if (HiWord(m.WParam) != 0xFFFF) item = FindMenuItem(static_cast<uint32_t>(m.LParam));
        UcApplication().SetWideHint(item ? UcLongHint(WideMenuItemHint(item)) : u"");
    });
}

// ---------------------------------------------------------------- TUcScrollBox

TUcScrollBox::TUcScrollBox(TComponent* owner) : TUcWinControl<TScrollBox>(owner) {
    HandleMessage(WM_SIZE, [this](TMessage& m, const TMessageHandler& inherited) {
        struct TDepth {
            int& depth;
            explicit TDepth(int& d) : depth(++d) {}
            // The destructor counts down even when the inherited handler throws, so a failed
            // layout can't leave the depth raised.
            ~TDepth() { --depth; }
        } depth(sizeDepth_);
        if (sizeDepth_ < 32) inherited(m);
    });
}

// ---------------------------------------------------------------- TUcApplication

TUcApplication::TUcApplication() = default;

TUcApplication& UcApplication() {
    static TUcApplication application;
    return application;
}

WideString MouseControlLongHint() { return UcLongHint(UcGetEffectiveHint(Application().MouseControl())); }

WideString TUcApplication::GetWideHint() {
    const WideString hint = MouseControlLongHint();
    // Another source may have set the application's hint; the control's wide hint is taken only
    // while its 8-bit form equals it.
    if (WideToAnsiDefault(hint) == Application().Hint()) hint_ = hint;
    return UcGetSyncedWideString(hint_, Application().Hint());
}

void TUcApplication::SetWideHint(const WideString& hint) {
    UcSetSyncedWideString(hint, hint_, Application().Hint(),
                          [](const std::string& value) { Application().SetHint(value); });
}

void TUcApplication::RefreshWideHint() {
    const WideString hint = MouseControlLongHint();
    if (WideToAnsiDefault(hint) == Application().Hint()) SetWideHint(hint);
}

WideString TUcApplication::GetWideTitle() { return UcGetSyncedWideString(title_, Application().Title); }

void TUcApplication::SetWideTitle(const WideString& title) {
    UcSetSyncedWideString(title, title_, Application().Title,
                          [](const std::string& value) { Application().Title = value; });
    // Message boxes take the title from the toolkit: it gets the whole text.
    Application().WideTitle = title;
}

bool WideCaptionAccelMatches(unsigned key, const WideString& caption) {
    const WideString accel = WideHotkeyChar(caption);
    if (accel.empty()) return false;
    // Both sides go to upper case, so the mark in "&File" answers to f and F alike.
    return UcWideUpperCase(accel) == UcWideUpperCase(WideString(1, KeyCharToWide(key)));
}
