// Every view of the navigation bar at once: registering them with the
// views registry, and a painter of a view by its number.
#pragma once

#include <cstdint>
#include <memory>

class TkrCustomNavBar;
class TkrNavBarPainter;

// Registers every view unit's views (once; later calls only count).
void InitializeNavBarViews();
// Takes them back when the last caller is done.
void FinalizeNavBarViews();
// A painter of the registered view for the bar; "Cannot find view with
// ID = <id>." for a number nobody registered.
std::unique_ptr<TkrNavBarPainter> CreateNavBarViewPainter(TkrCustomNavBar* bar, int32_t id);
