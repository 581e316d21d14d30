// The GPS plug-in's tab frame: the current-location tab and the log tab, each a page of its
// own shown below the tabs. The work item keeps the tab between showings.
"use strict";

var GPS_PLUGIN = "Gps";
var GPS_TABS = {Location: "GpsLocation.html", Log: "GpsLog.html"};

function Gps_El(id) { return document.getElementById(id); }

function Gps_OnLoad() {
    var work = cmn_GetWork(GPS_PLUGIN);
    var tab = work.Tab ? String(work.Tab) : "Location";
    Gps_ShowTab(GPS_TABS[tab] ? tab : "Location");
    window.external.Window.CompleteOnLoad("PluginWindow");
}

function Gps_OnUnload() {
    window.external.Window.CompleteOnUnload("PluginWindow");
}

function Gps_ShowTab(tab) {
    var work = cmn_GetWork(GPS_PLUGIN);
    work.Tab = tab;
    Gps_El("TabLocation").className = "tab" + (tab === "Location" ? " current" : "");
    Gps_El("TabLog").className = "tab" + (tab === "Log" ? " current" : "");
    var body = Gps_El("GpsBody");
    if (body.getAttribute("src") !== GPS_TABS[tab]) body.setAttribute("src", GPS_TABS[tab]);
}

// The body's pages move between the log page and the division page.
function Gps_ShowBody(page) {
    Gps_El("GpsBody").setAttribute("src", page);
}

function Gps_Close() { window.external.Frame.StopPlugin(GPS_PLUGIN); }
