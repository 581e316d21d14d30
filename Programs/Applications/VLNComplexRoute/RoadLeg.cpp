/*
 * Makes a route condition with the roadLeg option on, null when none is made.
 */
#include "Programs/Applications/VLNComplexRoute/RoadLeg.h"

namespace vlncomproute {

com::Ptr<vlnroute::CRouteCond> MakeRoadLegCond() {
    com::Ptr<vlnroute::CRouteCond> c = vlnroute::CRouteCond::Make();
    if (c) c->Options().roadLeg = true;
    return c;
}

}  // namespace vlncomproute
