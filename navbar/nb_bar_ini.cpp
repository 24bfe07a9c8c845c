// The bar's layout file entry points.
#include "navbar/nb_bar.h"
#include "navbar/nb_layout_file.h"

// Passes the bar itself to the layout functions; saveStyles goes through unchanged, so they decide
// what it covers.
void TkrCustomNavBar::SaveToIniFile(TUcCustomIniFile& iniFile, bool saveStyles) {
    SaveNavBarLayout(*this, iniFile, saveStyles);
}

void TkrCustomNavBar::LoadFromIniFile(TUcCustomIniFile& iniFile, bool loadStyles) {
    LoadNavBarLayout(*this, iniFile, loadStyles);
}
