// The navigation bar's arrangement in an ini file: the view, the user
// styles, the items, the groups with their links, the bar's style
// assignments, the active group and the navigation pane's group limit.
// Saving first erases every section whose name holds "Layout", "Group",
// "Item" or "Style"; loading takes what the file gives and keeps the
// bar's value for every key it lacks. A file that cannot be read back
// whole (a number that is none, a count or style number out of range, an
// image that does not decode) is refused before anything changes.
#pragma once

#include "platform/inifiles.h"

class TkrCustomNavBar;

void SaveNavBarToIniFile(TkrCustomNavBar& bar, TCustomIniFile& ini, bool saveStyles);
// "The navigation bar layout is damaged: <what>" for a damaged file; the
// bar is then as it was.
void LoadNavBarFromIniFile(TkrCustomNavBar& bar, const TCustomIniFile& ini, bool loadStyles);
