// Input and inspection for tests of windows on the Qt plugin (offscreen):
// what a user does (keys with their text, mouse moves and clicks, choosing a
// menu item) and what Qt shows (a window's title, a menu item's state, the
// system clipboard), with no Qt header in sight.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/ui/messages.h"

class TWinControl;
class TMenuItem;
class TBitmap;

namespace QtTesting {

// The Qt plugin is the one running.
bool Running();
// Runs Qt's events for ms milliseconds, or until done holds; false when
// done never held.
void ProcessEvents(int ms = 0);
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// The title of the top-level Qt window of a form.
std::u16string WindowTitle(TWinControl& form);
bool WindowVisible(TWinControl& control);
// The control's window on the screen (its Qt geometry).
TRect ScreenGeometry(TWinControl& control);
// The client area the window shows, from (0, 0) (layout pixels).
TRect ClientArea(TWinControl& control);
// Shows and activates a top-level window and waits until Qt says so.
bool ActivateWindow(TWinControl& form);
// How opaque a form's window is shown (1 unless translucent).
double WindowOpacity(TWinControl& form);
// Whether the window's shape leaves out a client point (a see-through
// pixel of a layered window).
bool WindowShapeLeavesOut(TWinControl& form, int x, int y);
// Closes a form's window as its title bar's close button does.
void CloseWindow(TWinControl& form);
// The titles of the windows in an MDI form's client area, in the order
// they were made; empty for a form without one.
std::vector<std::u16string> MdiChildTitles(TWinControl& form);

// A key typed into the control's window: the key (virtual key code, 0 for
// none) with the text it types, as a keyboard would send it.
void KeyClick(TWinControl& control, uint16_t key, const std::u16string& text, TShiftState shift = 0);
void MouseMove(TWinControl& control, int x, int y);
void MouseClick(TWinControl& control, int x, int y);
// The same, as the window system delivers them: to the window the control
// lies in, where Qt hands them to a drop-down open on top first. A click
// is a press, the events it started, and the release.
void SystemKeyClick(TWinControl& control, uint16_t key, const std::u16string& text, TShiftState shift = 0);
void SystemMouseClick(TWinControl& control, int x, int y);
// A quick click as X delivers it while a pop-up holds the mouse: the press
// to the control's window, the release to the pop-up's (the window under
// the point without one), one after the other before the program serves
// anything else.
void SystemQuickClick(TWinControl& control, int x, int y);
// The notice that the program lost the keyboard to another program's
// window (its windows stay as they are).
void DeactivateApplication();
// The mouse leaves the control's window.
void MouseLeave(TWinControl& control);
// The left button goes down and up at a point, and the mouse moves with it
// held (the window that took the press keeps every move).
void MousePress(TWinControl& control, int x, int y);
void MouseDrag(TWinControl& control, int x, int y);
void MouseRelease(TWinControl& control, int x, int y);
// Drags data (entries by MIME type, as the clipboard holds them) from
// outside over the control to (x, y) and drops it there, with Ctrl and
// Shift held as asked; the source offers the effects of the bits (1 copy,
// 2 move, 4 link). The effect the control took, 0 when it refused the drop.
int DropData(TWinControl& control, int x, int y, const std::vector<std::pair<std::string, std::string>>& data,
             int offered, bool ctrl = false, bool shift = false);
// The wheel turns by delta (120 a notch, positive away from the user).
void MouseWheel(TWinControl& control, int x, int y, int delta);
// Saves what Qt shows of the control's window (its own widgets included) as
// a PNG file, for a person to look at.
bool SaveWindowPicture(TWinControl& control, const std::string& path);
// The same of the top-level window the control is shown in (a dialog
// hosting it, say).
bool SaveTopWindowPicture(TWinControl& control, const std::string& path);
// What the screen shows of the top-level window the control is in, as
// the window last handed it over (nothing is painted for the picture): a
// window that its program never painted shows stale or empty pixels.
bool SaveScreenPicture(TWinControl& control, const std::string& path);
// The same picture (32 bits, blue first), its top-left corner the window's
// client area's.
bool GrabScreen(TWinControl& control, TBitmap& picture);
// What Qt shows of the control's window, in the screen's own pixels (32
// bits, blue first), and the screen's device pixel ratio there.
bool GrabWindow(TWinControl& control, TBitmap& picture, double& devicePixelRatio);
// The cursor Qt shows over the control's window: a picture of its own
// (picture filled, 32 bits with alpha, and its hot spot; true) or one of the
// system's shapes (false).
bool WindowCursorPicture(TWinControl& control, TBitmap& picture, TPoint& hotSpot);
// The same, when the ratio does not matter.
bool GrabWindow(TWinControl& control, TBitmap& picture);
// A top-level window is a tool window (a floating palette) of Qt.
bool ToolWindow(TWinControl& form);
// The title bar of a top-level window offers the maximise button.
bool MaximizeButtonShown(TWinControl& form);
// The top-level window of the control is Qt's active window.
bool ActiveWindow(TWinControl& form);

// The colour dialog that is open now: its custom colour i (a toolkit colour,
// red in the low byte), and choosing a colour in it (also adding it as
// custom colour i when i >= 0) and confirming it. False without a dialog.
bool ColorDialogCustomColor(int i, uint32_t& color);
bool AcceptColorDialog(uint32_t color, int customIndex = -1);

// A menu item of a form's menu bar, as Qt shows it.
struct TMenuItemState {
    bool Found = false, Enabled = false, Visible = false, Separator = false;
    std::u16string Text, ShortCut;
};
TMenuItemState MenuItemState(TWinControl& form, TMenuItem& item);
// Opens the menus down to the item with the mouse and moves onto it.
bool HoverMenuItem(TWinControl& form, TMenuItem& item);
// Opens the menus down to the item and clicks it.
bool ClickMenuItem(TWinControl& form, TMenuItem& item);
// The pop-up menu open on top now (a menu of the bar, or a pop-up menu):
// what it shows (32 bits, blue first, in its own pixels), an item's place
// in it (empty when it is not there), the item it shows selected, and a
// key typed into it. False or nullptr without one.
bool GrabPopup(TBitmap& picture);
bool SavePopupPicture(const std::string& path);
TRect PopupItemRect(TMenuItem& item);
uint32_t PopupSelectedCommand();
bool PopupKey(uint16_t key);
// The place of a top-level item in a form's menu bar.
TRect MenuBarItemRect(TWinControl& form, TMenuItem& item);
// The pop-up menu or modal dialog that is open now, if any, and closing it.
bool PopupOpen();
bool ClosePopup();
bool ModalOpen();
// The text of a label of the modal dialog open, by its object name (empty
// when it is hidden or there is none).
std::u16string ModalLabelText(const std::string& objectName);
// A picture of the modal dialog open (a file dialog), as PNG.
bool SaveModalPicture(const std::string& path);
bool CloseModal();
// Gives the open modal dialog the keyboard, as its window manager would.
bool ActivateModal();
// The text of the message box that is open now (Qt's own, such as a file
// dialog's question); empty when none is.
std::u16string ModalMessage();
// Whether the user can select (and copy) that message box's text.
bool ModalMessageSelectable();

std::u16string SystemClipboardText();

// A new application palette, as the desktop gives one when its theme
// changes: the old one with this button colour (a TColor).
void ChangePalette(uint32_t buttonColor);
// The user's icon theme as Qt looks it up: a folder of themes searched
// first and the theme's name; an empty name restores what was there before.
void SetIconTheme(const std::string& folder, const std::string& name);
// How many times a thread's wait for the window thread to make an icon ran
// out since the start.
int IconWaitsRunOut();
// A scroll bar of a control's window as Qt shows it (positions as the
// toolkit counts them: the page is inside the range).
struct TScrollBarState {
    bool Found = false, Visible = false, Enabled = false;
    int Min = 0, Max = 0, Page = 0, Position = 0;
    TRect Geometry;  // in the control's window
};
TScrollBarState ScrollBarState(TWinControl& control, int bar);
// A click on the scroll bar at a point of its own.
void ClickScrollBar(TWinControl& control, int bar, int x, int y);
// Drags the bar's thumb to the position.
void DragScrollBar(TWinControl& control, int bar, int position);

}  // namespace QtTesting
