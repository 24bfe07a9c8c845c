// The bar's view number and the navigation pane's settings.
#include <algorithm>

#include "navbar/nb_bar.h"
#include "navbar/nb_layout_file.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_views_factory.h"

// The current number is skipped only once a painter exists, so the first call still creates one
// for the number view_ already holds. With no registered views nothing changes.
void TkrCustomNavBar::SetView(int32_t value) {
    if (value == view_ && painter_) return;
    TkrNavBarViewsFactory* factory = GetNavBarViewsFactory();
    if (!factory || factory->Count() == 0) return;
    // Numbers beyond the registered views are pulled back to them; while
    // not every view is registered, the number falls to a registered one.
    if (factory->IndexOfID(value) < 0) {
        // With views 0, 1 and 5 registered, Count() is 3: a request for 9 is clamped to 2, which
        // is not registered, so the number at index 2 is used.
        value = std::clamp(value, 0, factory->Count() - 1);
        if (factory->IndexOfID(value) < 0) value = factory->IDs(value);
    }
    TkrNavBarPainterClass painterClass = factory->GetPainterClass(value);
    view_ = value;
    SetPainter(painterClass->Create(this));
}

void TkrCustomNavBar::SetNavigationPaneMaxVisibleGroups(int32_t value) {
    // -1 stands for no limit, and anything lower becomes -1.
    value = std::max(value, -1);
    if (value == navigationPaneMaxVisibleGroups_) return;
    navigationPaneMaxVisibleGroups_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetNavigationPaneOverflowPanelUseSmallImages(bool value) {
    if (value == navigationPaneOverflowPanelUseSmallImages_) return;
    navigationPaneOverflowPanelUseSmallImages_ = value;
    Changed(doRecreate);
}

int32_t TkrCustomNavBar::VisibleGroupCount() const {
    int32_t count = 0;
    for (int i = 0; i < Groups()->Count(); ++i)
        if (Groups()->GetGroup(i)->Visible()) ++count;
    return count;
}

int32_t TkrCustomNavBar::HiddenGroupCount() const {
    // With 8 visible groups and a limit of 5, 3 are hidden; a limit above the count gives 0.
    if (IsLoading() || navigationPaneMaxVisibleGroups_ == -1) return 0;
    return std::max(0, VisibleGroupCount() - navigationPaneMaxVisibleGroups_);
}

bool TkrCustomNavBar::CanShowMoreGroups() const { return ShowGroupCaptions() && HiddenGroupCount() > 0; }

bool TkrCustomNavBar::CanShowFewerGroups() const {
    // False at a limit of 0, where the hidden and visible counts are equal, and when no group is
    // visible.
    return ShowGroupCaptions() && HiddenGroupCount() < VisibleGroupCount();
}

void TkrCustomNavBar::ShowOneMoreGroup() {
    // Reaching the full count turns the limit off, so groups made visible later are not hidden: 5
    // visible and a limit of 4 give -1.
    if (VisibleGroupCount() == navigationPaneMaxVisibleGroups_ + 1) SetNavigationPaneMaxVisibleGroups(-1);
    else SetNavigationPaneMaxVisibleGroups(navigationPaneMaxVisibleGroups_ + 1);
}

void TkrCustomNavBar::ShowOneGroupFewer() {
    const int32_t visible = VisibleGroupCount();
    // Lowering a limit above the count by one might hide nothing, so it drops straight to one
    // below: 5 visible give 4.
    if (navigationPaneMaxVisibleGroups_ == -1 || navigationPaneMaxVisibleGroups_ > visible)
        SetNavigationPaneMaxVisibleGroups(visible - 1);
    else SetNavigationPaneMaxVisibleGroups(navigationPaneMaxVisibleGroups_ - 1);
}

void TkrCustomNavBar::SaveToIniFile(TUcCustomIniFile& iniFile, bool saveStyles) {
    SaveNavBarLayout(*this, iniFile, saveStyles);
}

void TkrCustomNavBar::LoadFromIniFile(TUcCustomIniFile& iniFile, bool loadStyles) {
    LoadNavBarLayout(*this, iniFile, loadStyles);
}
