// What the processing component and the other image services see of the
// image view (its current bitmap, its selection, its layers and, for the
// vector view, its objects: the virtual operations of TIEView) and the video
// object of the input/output component. Until a view is attached the
// component works on a bare bitmap.
//
// A plain TIEView has no selection, layers or vector objects; TVidurErView
// and its vector descendant answer IsVidurErView / IsVidurErVect and
// implement those groups.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/core/ie_bitmap.h"
#include "platform/geometry.h"
#include "platform/canvas.h"
#include "platform/stream.h"
#include "platform/ui/control.h"

// The view classes themselves (TIEView and its descendants).
#include "imaging/core/ie_view.h"

// The video object of the input/output component.
#include "imaging/core/ie_direct_show.h"
