// The index page of a printed door-to-door route: the whole route (both road legs and the rail
// journey) on one map, centred on the box of every entry of the combined list at the finest
// level that holds them all, drawn with a result layer and a route drawer of its own.
"use strict";

// routeObject: the door-to-door module object; pkg: the package printed.
function CompIdxPrintView(routeObject, pkg) {
    this.list = pkg.DispList;
    this.layer = routeObject.CreateResult(pkg);
    this.drawer = routeObject.CreateRoute(pkg);
    this.layout = null;
}

// Lays the map out over the content rectangle (pixels of 96 per inch) of a CCalcInfo.
CompIdxPrintView.prototype.Layout = function (info, content, magnify) {
    this.layout = PV_IndexLayout(this.list, magnify, info, content);
    return this.layout;
};

CompIdxPrintView.prototype.Draw = function (d) {
    var ix = this.layout;
    if (!ix) return;
    PV_Map(d, "DrawMap", ix.rect, ix.lon, ix.lat, ix.scale, this.layer, this.drawer);
    PV_FrameRect(d, ix.rect, 0.25);
};

CompIdxPrintView.prototype.Term = function () {
    this.layer = null;
    this.drawer = null;
};
