// The measuring page: units, speed, the three spot lists with names, distances and the 16
// directions, the totals (distance and time, or area and perimeter), the measuring layer on
// the map and its print view. Names and numbers are inserted as text, never as markup.
"use strict";

var MS_PLUGIN = "Measure";
var MS_LAYER = "Measure.Spot";
var MS_DISTANCE_UNITS = ["m", "km", "里", "フィート", "ヤード", "マイル"];
var MS_AREA_UNITS = ["㎡", "k㎡", "ha", "坪"];
var MS_SPEEDS = [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 30, 40, 60, 80, 100];
var MS_DIRECTIONS = ["東", "東北東", "北東", "北北東", "北", "北北西", "北西", "西北西",
                     "西", "西南西", "南西", "南南西", "南", "南南東", "南東", "東南東"];

var msObject = null;
var msCond = null;
var msSelected = -1;
var msClosed = false;

function MS_Frame() { return window.external.Frame; }
function MS_El(id) { return document.getElementById(id); }
function MS_Text(v) { return v === undefined || v === null ? "" : String(v); }

// A stored index as the profile keeps it ("0" when missing); an index outside its list reads
// as 0.
function MS_Index(text, count) {
    var n = parseInt(MS_Text(text), 10);
    return isNaN(n) || n < 0 || n >= count ? 0 : n;
}

function MS_Fill(select, values, suffix) {
    for (var i = 0; i < values.length; ++i) {
        var o = document.createElement("option");
        o.value = String(i);
        o.textContent = String(values[i]) + (suffix || "");
        select.appendChild(o);
    }
}

function MS_OnLoad() {
    var frame = MS_Frame();
    msObject = frame.PluginManager.GetPlugin(MS_PLUGIN);
    MS_Fill(MS_El("DistanceUnit"), MS_DISTANCE_UNITS);
    MS_Fill(MS_El("AreaUnit"), MS_AREA_UNITS);
    MS_Fill(MS_El("Speed"), MS_SPEEDS);
    var section = frame.Profile.Read(MS_PLUGIN);
    var get = function (name) { return section ? section[name] : "0"; };
    var work = cmn_GetWork(MS_PLUGIN);
    msCond = work.Cond ? work.Cond : msObject.CreateCondition();
    if (!work.Cond) msCond.ActiveNo = 0;
    var disArea = MS_Index(get("disArea"), 2);
    MS_El("DistanceUnit").selectedIndex = MS_Index(get("DistanceUnit"), MS_DISTANCE_UNITS.length);
    MS_El("AreaUnit").selectedIndex = MS_Index(get("AreaUnit"), MS_AREA_UNITS.length);
    MS_El("Speed").selectedIndex = MS_Index(get("speed"), MS_SPEEDS.length);
    MS_El(disArea ? "ModeArea" : "ModeDistance").checked = true;
    msCond.disArea = disArea;
    MS_ApplyUnits();
    msObject.OnAddSpotHandler = MS_OnAddSpot;
    msObject.CanAddSpot = true;
    MS_Refresh();
}

function MS_OnUnload() {
    if (msClosed || !msObject) return;
    msClosed = true;
    MS_WriteProfile();
    cmn_GetWork(MS_PLUGIN).Cond = msCond;
    msObject.CanAddSpot = false;
    msObject.OnAddSpotHandler = null;
    MS_Frame().SetObject(MS_LAYER, null);
}

function MS_WriteProfile() {
    var frame = MS_Frame();
    var section = frame.Profile.Read(MS_PLUGIN) || frame.CreateItem();
    section.disArea = MS_El("ModeArea").checked ? "1" : "0";
    section.DistanceUnit = String(MS_El("DistanceUnit").selectedIndex);
    section.AreaUnit = String(MS_El("AreaUnit").selectedIndex);
    section.speed = String(MS_El("Speed").selectedIndex);
    frame.Profile.Write(MS_PLUGIN, section);
}

function MS_OnKeyDown(e) {
    if (e.keyCode === 46 && msSelected >= 0) {
        MS_DeleteSelected();
        return false;
    }
    return cmn_StopPrevPage(e);
}

function MS_ApplyUnits() {
    msCond.DistanceUnit = MS_DISTANCE_UNITS[MS_El("DistanceUnit").selectedIndex];
    msCond.AreaUnit = MS_AREA_UNITS[MS_El("AreaUnit").selectedIndex];
    msCond.Speed = MS_SPEEDS[MS_El("Speed").selectedIndex];
}

function MS_OnUnits() {
    MS_ApplyUnits();
    MS_WriteProfile();
    MS_Refresh();
}

function MS_SetMode(area) {
    msCond.disArea = area;
    MS_WriteProfile();
    MS_Refresh();
}

function MS_SetList(n) {
    msCond.ActiveNo = n;
    msSelected = -1;
    MS_Refresh();
}

// ---- Numbers --------------------------------------------------------------------------------

// A value cut (not rounded) to a number of decimals, written without the locale.
function MS_Cut(value, decimals) {
    var f = Math.pow(10, decimals);
    var v = Math.floor(Number(value) * f + 1e-9) / f;
    return v.toFixed(decimals);
}

function MS_DistanceText(value) {
    var unit = MS_Text(msCond.DistanceUnit);
    var whole = unit === "m" || unit === "フィート" || unit === "ヤード";
    return MS_Cut(value, whole ? 0 : 3) + unit;
}

function MS_AreaText(value) {
    var unit = MS_Text(msCond.AreaUnit);
    var whole = unit === "㎡" || unit === "坪";
    return MS_Cut(value, whole ? 0 : 3) + unit;
}

// Seconds rounded to minutes, shown as hours and minutes.
function MS_TimeText(seconds) {
    var minutes = Math.round(Number(seconds) / 60);
    var h = Math.floor(minutes / 60), m = minutes % 60;
    return h + "時間" + m + "分";
}

function MS_DirectionText(n) {
    n = Number(n) | 0;
    return n >= 1 && n <= 16 ? MS_DIRECTIONS[n - 1] : "";
}

// ---- Lists ----------------------------------------------------------------------------------

function MS_Cell(tr, text, cls) {
    var td = document.createElement("td");
    td.textContent = text;
    if (cls) td.className = cls;
    tr.appendChild(td);
}

function MS_Refresh() {
    var area = Number(msCond.disArea) === 1;
    var active = Number(msCond.ActiveNo) | 0;
    for (var t = 0; t < 3; ++t) MS_El("List" + t).className = t === active ? "tab active" : "tab";
    MS_El("SpeedRow").style.display = area ? "none" : "";
    MS_El("AreaUnitRow").style.display = area ? "" : "none";
    MS_El("DistanceTotals").style.display = area ? "none" : "";
    MS_El("AreaTotals").style.display = area ? "" : "none";
    var body = MS_El("SpotList");
    while (body.firstChild) body.removeChild(body.firstChild);
    var count = Number(msCond.Count) | 0;
    if (msSelected >= count) msSelected = count - 1;
    for (var i = 0; i < count; ++i) {
        var spot = msCond.Item(i);
        var tr = document.createElement("tr");
        MS_Cell(tr, String(i), "number");
        MS_Cell(tr, MS_Text(spot.Name));
        MS_Cell(tr, i === 0 ? "" : MS_DistanceText(spot.Distance), "number");
        MS_Cell(tr, MS_DirectionText(spot.Direction));
        tr.setAttribute("data-index", String(i));
        if (i === msSelected) tr.className = "selected";
        tr.onclick = MS_OnRowClick;
        body.appendChild(tr);
    }
    MS_El("TotalDistance").textContent = MS_DistanceText(msCond.AllDistance);
    MS_El("TotalTime").textContent = MS_TimeText(msCond.Time);
    MS_El("TotalArea").textContent = MS_AreaText(msCond.Area);
    MS_El("TotalPerimeter").textContent = MS_DistanceText(msCond.AreaDistace);
    MS_El("DeleteSpot").disabled = msSelected < 0;
    MS_El("DeleteAll").disabled = count === 0;
    MS_El("MoveUp").disabled = msSelected <= 0;
    MS_El("MoveDown").disabled = msSelected < 0 || msSelected >= count - 1;
    MS_El("PrintButton").disabled = count === 0;
    MS_RefreshLayer();
}

// The layer is a snapshot: a new one follows every change; no spot in any list takes it away.
function MS_RefreshLayer() {
    var frame = MS_Frame();
    if (!msCond.ExistSpot) {
        frame.SetObject(MS_LAYER, null);
        return;
    }
    var layer = msObject.CreateSpot(msCond);
    frame.SetObject(MS_LAYER, layer);
    frame.ActivateObject(MS_LAYER);
}

function MS_OnRowClick(e) {
    var tr = cmn_TargetOf(e);
    while (tr && tr.tagName !== "TR") tr = tr.parentNode;
    if (!tr) return;
    msSelected = Number(tr.getAttribute("data-index"));
    MS_Refresh();
}

// A position the map sends (its add-spot menu, Ctrl+click).
function MS_OnAddSpot(lon, lat) {
    lon = Number(lon) | 0;
    lat = Number(lat) | 0;
    var scale = Number(MS_Frame().Global.RealScale) | 0;
    msCond.Add(MS_Text(msObject.GetDispSpotName(lon, lat, scale)), lon, lat);
    msSelected = -1;
    MS_Refresh();
    return 0;
}

function MS_DeleteSelected() {
    if (msSelected < 0 || msSelected >= (Number(msCond.Count) | 0)) return;
    msCond.RemoveAt(msSelected);
    msSelected = -1;
    MS_Refresh();
}

function MS_DeleteAll() {
    msCond.RemoveAll();
    msSelected = -1;
    MS_Refresh();
}

function MS_Move(step) {
    var count = Number(msCond.Count) | 0;
    var to = msSelected + step;
    if (msSelected < 0 || to < 0 || to >= count) return;
    msCond.MoveAt(msSelected, to);
    msSelected = to;
    MS_Refresh();
}

// ---- Print, help, close ---------------------------------------------------------------------

function MS_Print() {
    if ((Number(msCond.Count) | 0) === 0 || typeof MeasurePrintView !== "function") return;
    var frame = MS_Frame();
    var copy = msObject.CreateCondition();
    copy.CopyActiveList(msCond);
    var g = frame.Global;
    var job = frame.CreateItem();
    job.FunctionId = MS_PLUGIN;
    job.FunctionName = "計測";
    job.Type = "view";
    job.Body = new MeasurePrintView(msObject, copy, Number(g.Longitude) | 0, Number(g.Latitude) | 0,
                                    Number(g.RealScale) | 0);
    frame.ExecPlugin("Print", job);
}

function MS_Help() {
    var url = MS_Text(MS_Frame().HelpURL) + "measure.html";
    if (/^https?:\/\//i.test(url)) window.open(url, "_blank");
}

function MS_Close() { MS_Frame().StopPlugin(MS_PLUGIN); }
