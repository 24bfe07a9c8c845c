// The keyboard layout the user types with, and what its keys produce: a
// shortcut "Ctrl+A" is named by the character its key gives in that layout
// (on a Russian layout the key of A gives "Ф").
//
// The layouts are the window system's when it tells them (an X server keeps
// them in its root window, as `setxkbmap us,ru` and the desktops set them;
// the toolkit's Qt plugin passes them on, and the active group with them,
// at start and on every change); else the ones xkbcommon itself takes by
// default: XKB_DEFAULT_LAYOUT (and XKB_DEFAULT_VARIANT), else the system's
// keyboard setting (/etc/default/keyboard), else "us". Of a list of layouts
// ("us,ru") the one in force is the keyboard's active group, which the
// window system also tells with each key; the first until it is told.
#pragma once

#include <cstdint>
#include <string>

// The active group: the index of the layout in force in the list (one past
// the list's end means its last).
void SetKeyboardLayoutGroup(unsigned group);
unsigned KeyboardLayoutGroup();

// The window system's layouts and their variants, as comma-separated
// lists ("us,ru" and ",phonetic"); empty layouts: it tells none.
void SetKeyboardLayouts(const std::string& layouts, const std::string& variants);

// The name and variant of the layout in force ("de", "" or "ru", "phonetic").
std::string KeyboardLayoutName();

// The character (upper case) that the key of a virtual key code gives in
// the current layout, for the letters 'A'-'Z', the digits '0'-'9' and the
// numeric pad's digits (0x60-0x69); empty for other keys or when the layout
// cannot be read. As the platform's virtual keys do, a letter the layout
// has on some key is that letter; one it has not is the key at the US
// layout's place of the letter. A digit stays a digit while the layout
// types it on that key (shifted or not).
std::u16string KeyboardLayoutKeyText(uint16_t virtualKey);
