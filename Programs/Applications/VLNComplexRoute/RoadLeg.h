// The road legs of a door-to-door route: the route library's condition, loader and package
// with the road-leg options (six words, no start time, the fixed speed table by Way).
#pragma once

#include "Programs/Applications/VLNRoute/RouteCond.h"
#include "platform/com/ptr.h"

namespace vlncomproute {

// A new road-leg condition with the default words and no points.
com::Ptr<vlnroute::CRouteCond> MakeRoadLegCond();

}  // namespace vlncomproute
