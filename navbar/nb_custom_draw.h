// What a navigation bar offers its owner around the painter's drawing
// steps: a custom-draw event before each step (a handler that sets
// handled skips the built-in step), and the drag under way that the drop
// marks are drawn from.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/canvas.h"

class TkrCustomNavBar;
class TkrNavBarViewInfo;
class TkrNavBarGroupViewInfo;
class TkrNavBarLinkViewInfo;
class TkrNavBarGroup;
class TkrNavBarItem;
class TkrNavBarItemLink;

using TkrCustomDrawBarEvent =
    std::function<void(TkrCustomNavBar* sender, TCanvas& canvas, TkrNavBarViewInfo* viewInfo, bool& handled)>;
using TkrCustomDrawGroupEvent =
    std::function<void(TkrCustomNavBar* sender, TCanvas& canvas, TkrNavBarGroupViewInfo* viewInfo, bool& handled)>;
using TkrCustomDrawLinkEvent =
    std::function<void(TkrCustomNavBar* sender, TCanvas& canvas, TkrNavBarLinkViewInfo* viewInfo, bool& handled)>;
using TkrCustomDrawGroupHintEvent = std::function<void(TkrCustomNavBar* sender, TCanvas& canvas, TkrNavBarGroup* group,
                                                       const std::string& hint, TRect& r, bool& handled)>;
using TkrCustomDrawLinkHintEvent = std::function<void(TkrCustomNavBar* sender, TCanvas& canvas,
                                                      TkrNavBarItemLink* link, const std::string& hint, TRect& r,
                                                      bool& handled)>;

struct TkrNavBarCustomDrawEvents {
    TkrCustomDrawBarEvent OnCustomDrawBackground;
    TkrCustomDrawGroupEvent OnCustomDrawGroupClientBackground;
    TkrCustomDrawGroupEvent OnCustomDrawGroupClientForeground;
    TkrCustomDrawGroupEvent OnCustomDrawGroupCaption;
    TkrCustomDrawLinkEvent OnCustomDrawLink;
    TkrCustomDrawBarEvent OnCustomDrawTopScrollButton;
    TkrCustomDrawBarEvent OnCustomDrawBottomScrollButton;
    TkrCustomDrawGroupHintEvent OnCustomDrawGroupHint;
    TkrCustomDrawLinkHintEvent OnCustomDrawLinkHint;
    // The navigation pane's own parts.
    TkrCustomDrawBarEvent OnCustomDrawNavigationPaneHeader;
    TkrCustomDrawBarEvent OnCustomDrawNavigationPaneSplitter;
    TkrCustomDrawBarEvent OnCustomDrawNavigationPaneOverflowPanel;
    TkrCustomDrawGroupHintEvent OnCustomDrawNavigationPaneOverflowPanelHint;
};

// Fires a custom-draw event (when assigned) with handled starting false;
// true when the handler took the drawing over.
template <class Event, class... Args>
bool CustomDrawHandled(const Event& event, Args&&... args) {
    if (!event) return false;
    bool handled = false;
    event(std::forward<Args>(args)..., handled);
    return handled;
}

// A drag inside the bar: what is dragged and whether drops are allowed.
struct TkrNavBarDragState {
    bool Dragging = false;
    TkrNavBarGroup* DraggedGroup = nullptr;
    TkrNavBarItemLink* DraggedLink = nullptr;
    TkrNavBarItem* DraggedItem = nullptr;  // set when the drag copies
    bool AllowDropGroup = true;
    bool AllowDropLink = true;
};
