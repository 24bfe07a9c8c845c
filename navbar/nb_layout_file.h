// The navigation bar's layout file: the whole arrangement of a bar (view,
// user styles, items, groups with their links, the bar's own style
// assignments, the active group and the navigation pane's visible-group
// limit) kept in an ini file, and read back into a bar.
//
// Saving erases every section whose name contains "Layout", "Group",
// "Item" or "Style" and writes the layout anew; other sections stay.
// Loading reads and checks the whole file first and only then changes the
// bar: a damaged file raises EkrNavBarLayoutError naming the section, the
// key and what is wrong, and the bar stays as it was. A key that is absent
// keeps the bar's current value.
#pragma once

#include <string>

#include "platform/errors.h"

class TkrCustomNavBar;
class TUcCustomIniFile;

class EkrNavBarLayoutError : public Exception {
    using Exception::Exception;
};

void SaveNavBarLayout(TkrCustomNavBar& bar, TUcCustomIniFile& iniFile, bool saveStyles);
void LoadNavBarLayout(TkrCustomNavBar& bar, TUcCustomIniFile& iniFile, bool loadStyles);
