// The main window's navigation pane: a navigation bar in the Office 2003
// navigation-pane view (13) with one group, its caption hidden, whose links
// lead to the window's pages. Kept apart from the window's own file so that
// the bar's painting headers and the colour buttons' never meet.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/geometry.h"

class TComponent;
class TWinControl;
class TkrNavBar;
class TkrNavBarGroup;
class TkrNavBarItem;
class TlfImageList;

struct TNavPane {
    TkrNavBar* Bar = nullptr;
    TkrNavBarGroup* Group = nullptr;
    // The links' small images (seven, one a page).
    std::shared_ptr<TlfImageList> Images;
};

// The pane, locked, on the parent at bounds, with the small images.
TNavPane CreateNavPane(TComponent* owner, TWinControl* parent, const TRect& bounds);
// The bar lets go of the images (before they go).
void DetachNavPaneImages(TNavPane& pane);
// The pane's header text centred (the view's default style).
void CenterNavPaneHeader(TNavPane& pane);
// A link to the next page: its item with the small image, clicked runs
// click, which answers whether the page showed: the pane highlights the
// link then, and else keeps the highlight where it was.
TkrNavBarItem* AddNavPaneLink(TNavPane& pane, int image, std::function<bool()> click);
// The item's link is the one the pane highlights (the page shown).
void SelectNavPaneLink(TNavPane& pane, TkrNavBarItem* item);
// The item whose link the group highlights (nullptr: none).
TkrNavBarItem* SelectedNavItem(TkrNavBarGroup* group);
// The pane's header (the group's caption).
void SetNavPaneHeader(TNavPane& pane, const std::u16string& caption);
void SetNavItemCaption(TkrNavBarItem* item, const std::u16string& caption);
std::u16string NavItemCaption(TkrNavBarItem* item);
// Where the link of an item lies in the bar (laid out as painted); empty
// when it is not shown.
TRect NavLinkRect(TNavPane& pane, TkrNavBarItem* item);
// The bar as a window (for input and pictures).
TWinControl& NavBarWindow(TkrNavBar* bar);
