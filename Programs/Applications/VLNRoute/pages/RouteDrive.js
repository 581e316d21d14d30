// The result page's guidance list clicks and the drive-along: a marker travels the route on a
// 100 ms timer through the package's ScrollCtrl, the map following it and the list showing the
// next entry; fast-forward and rewind held down move four times the step either way.
"use strict";

var ROUTE_DRIVE_TICK = 100;
var routeDrive = {timer: null, hold: 0, paused: false, selected: -1};

function RouteDrive_Scroll() { return routePackage ? routePackage.ScrollCtrl : null; }

// The normal step: the map's real scale divided by 300, rounded down (at least 1).
function RouteDrive_Step() {
    var scale = 0;
    try { scale = Number(Route_Frame().Map.RealScale); } catch (e) { scale = 0; }
    var step = Math.floor(scale / 300);
    return step > 0 ? step : 1;
}

function RouteDrive_Playing() { return routeDrive.timer !== null; }

function RouteDrive_Highlight(index) {
    var rows = Route_El("ResultList").children;
    for (var i = 0; i < rows.length; ++i) rows[i].classList.toggle("selected", i === index);
}

function RouteDrive_ShowDistance(scroll, atStart) {
    var moved = scroll && !atStart ? Number(scroll.MoveDistance) : 0;
    var total = scroll ? Number(scroll.TotalDistance) : 0;
    Route_El("DriveMoved").textContent = "移動距離 " + Route_Km(moved) + "km/" + Route_Km(total) + "km";
    Route_El("DriveRest").textContent = "(残り " + Route_Km(Math.max(0, total - moved)) + "km)";
}

function RouteDrive_RefreshMap() {
    try { Route_Frame().Map.Refresh(); } catch (e) { }
}

function RouteDrive_EndTimer() {
    if (routeDrive.timer !== null) window.clearInterval(routeDrive.timer);
    routeDrive.timer = null;
}

function RouteDrive_Play() {
    var scroll = RouteDrive_Scroll();
    if (!scroll || RouteDrive_Playing()) return;
    if (!routeDrive.paused) scroll.SetPosByLeadIdx(routeDrive.selected >= 0 ? routeDrive.selected : 0);
    var step = RouteDrive_Step();
    scroll.SetStatus(1);
    scroll.SetSpeed(step, 100);
    routeDrive.paused = false;
    routeDrive.timer = window.setInterval(RouteDrive_Tick, ROUTE_DRIVE_TICK);
    RouteDrive_ShowDistance(scroll);
}

function RouteDrive_Tick() {
    var scroll = RouteDrive_Scroll();
    if (!scroll) {
        RouteDrive_Stop();
        return;
    }
    var step = RouteDrive_Step() * (routeDrive.hold !== 0 ? routeDrive.hold : 1);
    var moved = Number(scroll.MoveNextPos(step));
    RouteDrive_Highlight(Number(scroll.LeadIndex) + 1);
    RouteDrive_ShowDistance(scroll);
    Route_Frame().SetPosition("", Number(scroll.Longitude), Number(scroll.Latitude));
    if (moved === 1 || moved === 2) RouteDrive_Stop();
}

function RouteDrive_Pause() {
    var scroll = RouteDrive_Scroll();
    if (!scroll || !RouteDrive_Playing()) return;
    RouteDrive_EndTimer();
    scroll.SetStatus(2);
    routeDrive.paused = true;
    RouteDrive_RefreshMap();
}

function RouteDrive_Stop() {
    var playing = RouteDrive_Playing() || routeDrive.paused;
    RouteDrive_EndTimer();
    routeDrive.paused = false;
    routeDrive.hold = 0;
    routeDrive.selected = -1;
    var scroll = RouteDrive_Scroll();
    if (scroll) scroll.SetStatus(0);
    if (Route_El("ResultList")) RouteDrive_Highlight(-1);
    if (playing) RouteDrive_RefreshMap();
}

// A new result: nothing travels, the distances start at the route's start.
function RouteDrive_Reset() {
    RouteDrive_Stop();
    RouteDrive_ShowDistance(RouteDrive_Scroll(), true);
}

function RouteDrive_Hold(factor) { routeDrive.hold = factor; }

// A click on a guidance entry (not while the marker travels) centres the map on it and opens
// the crossing map for it.
function RouteDrive_OnEntryClick(e) {
    if (RouteDrive_Playing() || !routePackage) return;
    var li = e.target && e.target.closest ? e.target.closest("li") : null;
    var ol = Route_El("ResultList");
    if (!li || li.parentNode !== ol) return;
    var index = Array.prototype.indexOf.call(ol.children, li);
    var item = routePackage.DispList.Item(index);
    if (!item) return;
    routeDrive.selected = index;
    RouteDrive_Highlight(index);
    var frame = Route_Frame();
    var name = String(item.Name || "");
    if (name === "") frame.SetPosition("", Number(item.Longitude), Number(item.Latitude));
    else frame.SetActiveSpot("", Number(item.Longitude), Number(item.Latitude), name);
    try {
        var detail = routeObject.DetailView;
        if (detail) detail.Show(index, routePackage);
    } catch (err) {
    }
}

// The guidance list's clicks and the held fast-forward and rewind buttons of the route page
// frame (route.html wires them once its frames stand).
function RouteDrive_Wire() {
    var ol = Route_El("ResultList");
    if (ol) ol.addEventListener("click", RouteDrive_OnEntryClick);
    var holds = [["DriveForward", 4], ["DriveRewind", -4]];
    holds.forEach(function (h) {
        var b = Route_El(h[0]);
        if (!b) return;
        b.addEventListener("mousedown", function () {
            RouteDrive_Hold(h[1]);
            RouteDrive_Play();
        });
        ["mouseup", "mouseleave"].forEach(function (ev) {
            b.addEventListener(ev, function () { RouteDrive_Hold(0); });
        });
    });
}
