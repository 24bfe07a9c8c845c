/*
 * Starts the seven view units, shuts them down in the reverse order, and makes a painter by
 * looking a number up in the registry those units fill.
 */
#include "navbar/nb_views.h"

#include "navbar/nb_base_views.h"
#include "navbar/nb_explorer_views.h"
#include "navbar/nb_office11_navpane.h"
#include "navbar/nb_office_views.h"
#include "navbar/nb_taskpane_view.h"
#include "navbar/nb_toolbox_views.h"
#include "navbar/nb_views_factory.h"
#include "navbar/nb_xp_views.h"
#include "platform/errors.h"

void InitializeNavBarViews() {
    InitializeNavBarBaseViews();
    InitializeNavBarOfficeViews();
    InitializeNavBarVSToolBoxViews();
    InitializeNavBarXPViews();
    InitializeNavBarExplorerViews();
    InitializeNavBarTaskPaneView();
    InitializeNavBarOffice11Views();
}

void FinalizeNavBarViews() {
    FinalizeNavBarOffice11Views();
    FinalizeNavBarTaskPaneView();
    FinalizeNavBarExplorerViews();
    FinalizeNavBarXPViews();
    FinalizeNavBarVSToolBoxViews();
    FinalizeNavBarOfficeViews();
    FinalizeNavBarBaseViews();
}

std::unique_ptr<TkrNavBarPainter> CreateNavBarViewPainter(TkrCustomNavBar* bar, int32_t id) {
    TkrNavBarViewsFactory* factory = GetNavBarViewsFactory();
    // The registry is null only once it has been shut down; GetPainterClass raises the same text
    // for an unknown number, so callers see one message for both.
    if (!factory) throw Exception("Cannot find view with ID = " + std::to_string(id) + ".");
    return factory->GetPainterClass(id)->Create(bar);
}
