// The door-to-door route pages: the frame's shared state and functions. One content page is
// shown at a time (the start and goal list, the options, the stations, the two progress pages,
// the error page and the result); the state lives in the plug-in's work item across loads.
// Names of points, stations, lines and fares go in as text, never as markup.
"use strict";

var CR_PLUGIN = "ComplexRoute";
var CR_SECTION = "ComplexRoute";
var CR_SPOT_LAYER = "ComplexRoute.Spot";
var CR_STATION_LAYER = "ComplexRoute.Station";
var CR_RESULT_LAYER = "ComplexRoute.Result";
var CR_DRAWER = "ComplexRoute";
var CR_CAPTION = "路線ルート";
var CR_MAX_POINTS = 2;
var MB_OK = 0, MB_YESNO = 4, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, IDYES = 6;

// The title frame (Title.html) reads its caption, help page and plug-in here.
var TITLE = { caption: "路線ルート検索", helpPage: "ComplexRoute.html", plugin: CR_PLUGIN };

// The content pages by element and by the name kept in the work item.
var CR_PAGES = { SpotPage: "complexroute_spot.html", OptionPage: "complexroute_option.html",
                 StationPage: "complexroute_station.html", StationProgPage: "complexroute_stationprog.html",
                 RoadProgPage: "complexroute_roadprog.html", ResultPage: "complexroute_result.html",
                 ErrorPage: "complexroute_error.html" };

// The settings item's defaults (all text).
var CR_DEFAULTS = { Calc: "normal", Cond: "normal", Hw: "default", Fr: "default", Rest: "use", Way: "car",
                    RailCount: "3", Radius: "100" };
var CR_WORDS = { Cond: ["normal", "distance", "width", "straight"], Hw: ["default", "prior", "avoid"],
                 Fr: ["default", "avoid"], Way: ["car", "bicycle", "walk"],
                 RailCount: ["1", "2", "3", "4", "5"], Radius: ["5", "10", "30", "100"] };

var crObject = null;     // the module object
var crSettings = null;   // the settings item's values, a plain object of texts
// The shared state (kept in the work item under these names).
var crState = { Cond: null, Name: "", Id: "", nStatus: 0, nErrCode: 0, nPhase: 0, bSaveData: false,
                nResultCount: 0, nCandNumber: 0, objPackage: null, objHistoryItems: "", SelectedID: -1 };
var crSearching = false; // a rail or road search of the progress pages runs
var crExecLocks = 0;     // LockExecPlugin calls not yet undone

function CR_Frame() { return window.external.Frame; }
function CR_Window() { return window.external.Window; }
function CR_El(id) { return document.getElementById(id); }
function CR_Message(text, caption, flags) { return CR_Window().MessageBox(text, caption, flags); }
function CR_Has(v) { return v !== undefined && v !== null && v !== ""; }
function CR_Str(v) { return v === undefined || v === null ? "" : String(v); }
function CR_True(v) { return v === true || v === -1 || String(v) === "true" || String(v) === "-1"; }

// ---- Locks -------------------------------------------------------------------------------

function CR_LockExec() {
    CR_Frame().LockExecPlugin();
    ++crExecLocks;
}

function CR_UnlockExec() {
    if (crExecLocks <= 0) return;
    --crExecLocks;
    CR_Frame().UnlockExecPlugin();
}

function CR_UnlockAllExec() {
    while (crExecLocks > 0) CR_UnlockExec();
}

// Runs fn with ExecPlugin locked; the lock goes whatever fn does.
function CR_UnderExecLock(fn) {
    CR_LockExec();
    try {
        return fn();
    } finally {
        CR_UnlockExec();
    }
}

// ---- Settings ----------------------------------------------------------------------------

// The settings section's values; a missing or unknown value takes its default.
function CR_ReadSettings() {
    var s = {};
    var section = null;
    try { section = CR_Frame().Profile.Read(CR_SECTION); } catch (e) { section = null; }
    Object.keys(CR_DEFAULTS).forEach(function (name) {
        var v = section ? CR_Str(section[name]) : "";
        s[name] = v === "" || (CR_WORDS[name] && CR_WORDS[name].indexOf(v) < 0) ? CR_DEFAULTS[name] : v;
    });
    s.Rest = CR_RestOf(s.Way);
    return s;
}

// Writes the values back; the section's other values (the crossing map's) stay.
function CR_WriteSettings() {
    if (!crSettings) return;
    var frame = CR_Frame();
    var section = null;
    try { section = frame.Profile.Read(CR_SECTION); } catch (e) { section = null; }
    if (!section) section = frame.CreateItem();
    Object.keys(CR_DEFAULTS).forEach(function (name) { section[name] = String(crSettings[name]); });
    frame.Profile.Write(CR_SECTION, section);
}

// Rest areas are for cars.
function CR_RestOf(way) { return way === "bicycle" || way === "walk" ? "unuse" : "use"; }

// ---- Start and end -----------------------------------------------------------------------

function CR_Today(now) {
    return now.getFullYear() + "/" + (now.getMonth() + 1) + "/" + now.getDate();
}

function CR_NewCondition() {
    var cond = crObject.CreateCondition();
    cond.CandNumber = 0;
    cond.Day = CR_Today(new Date());
    return cond;
}

function CR_OnLoad() {
    var frame = CR_Frame();
    crObject = frame.PluginManager.GetPlugin(CR_PLUGIN);
    crSettings = CR_ReadSettings();
    var work = cmn_GetWork(CR_PLUGIN);
    Object.keys(crState).forEach(function (name) {
        var v = work[name];
        if (v === undefined || v === null) return;
        if (typeof crState[name] === "number") crState[name] = Number(v) || 0;
        else if (typeof crState[name] === "boolean") crState[name] = CR_True(v);
        else if (typeof crState[name] === "string") crState[name] = String(v);
        else crState[name] = v;
    });
    if (!crState.Cond) crState.Cond = CR_NewCondition();
    crObject.OnAddSpotHandler = CR_OnAddSpot;
    crObject.OnChangedPosHandler = function () { return 0; };
    var page = crState.Name;
    if (page === CR_PAGES.ResultPage && crState.objPackage) RRC_ShowResult();
    else if (page === CR_PAGES.ErrorPage && crState.nStatus !== 0) CR_ShowError(crState.nPhase, crState.nStatus, crState.nErrCode);
    else if (page === CR_PAGES.OptionPage) CR_ShowOptions();
    else if (page === CR_PAGES.StationPage || page === CR_PAGES.StationProgPage || page === CR_PAGES.RoadProgPage ||
             page === CR_PAGES.ErrorPage)
        CR_ShowStations();
    else CR_ShowSpots();
}

function CR_OnUnload() {
    if (!crObject) return;
    CR_LeavePage();
    // A result stays on the map; the points and stations being chosen go.
    var frame = CR_Frame();
    frame.SetObject(CR_SPOT_LAYER, null);
    frame.SetObject(CR_STATION_LAYER, null);
    crObject.CanAddSpot = false;
    crObject.OnAddSpotHandler = null;
    crObject.OnChangedPosHandler = null;
    var work = cmn_GetWork(CR_PLUGIN);
    Object.keys(crState).forEach(function (name) { work[name] = crState[name]; });
    CR_WriteSettings();
}

function CR_OnKeyDown(e) {
    if (e && e.keyCode === 46 && CR_El("SpotPage").style.display === "block") {
        CR_DeleteSelected();
        return false;
    }
    return cmn_StopPrevPage(e);
}

// Everything a page started goes when it is left: the station dialogs and their searches, the
// drive-along, a running rail or road search, the crossing map, and the locks.
function CR_LeavePage() {
    SS_Abort();
    RRC_DriveStop();
    RRC_HideCrossMap();
    if (crSearching) {
        crSearching = false;
        var rail = crObject.RailSearch, road = crObject.RouteSearch;
        rail.OnComplete = null;
        road.OnComplete = null;
        if (rail.Exec) rail.Cancel();
        if (road.Exec) road.Cancel();
        try { CR_Frame().StopProcess(); } catch (e) { }
    }
    CR_UnlockAllExec();
}

function CR_ShowPage(id) {
    Object.keys(CR_PAGES).forEach(function (name) {
        CR_El(name).style.display = name === id ? "block" : "none";
    });
    crState.Name = CR_PAGES[id];
    crState.Id = id;
}

// ---- Point list --------------------------------------------------------------------------

function CR_Cond() { return crState.Cond; }

function CR_ShowSpots() {
    CR_LeavePage();
    CR_RemoveResult();
    CR_ShowPage("SpotPage");
    CR_RefreshSpots();
}

function CR_RefreshSpots() {
    var cond = CR_Cond();
    var list = CR_El("SpotList");
    while (list.firstChild) list.removeChild(list.firstChild);
    var count = Number(cond.Count) | 0;
    if (crState.SelectedID >= count) crState.SelectedID = count - 1;
    for (var i = 0; i < count; ++i) {
        var spot = cond.Item(i);
        var li = document.createElement("li");
        var mark = document.createElement("span");
        mark.className = "mark " + (i === 0 ? "start" : "goal");
        mark.textContent = i === 0 ? "出発" : "到着";
        li.appendChild(mark);
        li.appendChild(document.createTextNode(CR_Str(spot.Name)));
        li.setAttribute("data-index", String(i));
        if (i === crState.SelectedID) li.className = "selected";
        li.onclick = CR_OnSpotClick;
        list.appendChild(li);
    }
    var sel = crState.SelectedID;
    CR_El("AddCentre").disabled = count >= CR_MAX_POINTS;
    CR_El("AddHome").disabled = count >= CR_MAX_POINTS;
    CR_El("DeleteSpot").disabled = sel < 0;
    CR_El("DeleteAll").disabled = count === 0;
    CR_El("MoveUp").disabled = sel <= 0;
    CR_El("MoveDown").disabled = sel < 0 || sel >= count - 1;
    CR_El("SpotNext").disabled = count < 2;
    crObject.CanAddSpot = count < CR_MAX_POINTS;
    CR_RefreshSpotLayer();
}

// The condition layer follows every change; an empty list takes it away.
function CR_RefreshSpotLayer() {
    var frame = CR_Frame();
    if ((Number(CR_Cond().Count) | 0) === 0) {
        frame.SetObject(CR_SPOT_LAYER, null);
        return null;
    }
    var layer = crObject.CreateSpot(CR_Cond());
    layer.Activate(-1);
    frame.SetObject(CR_SPOT_LAYER, layer);
    frame.ActivateObject(CR_SPOT_LAYER);
    return layer;
}

function CR_OnSpotClick(e) {
    var li = cmn_TargetOf(e);
    while (li && li.tagName !== "LI") li = li.parentNode;
    if (!li) return;
    crState.SelectedID = Number(li.getAttribute("data-index"));
    var spot = CR_Cond().Item(crState.SelectedID);
    CR_Frame().SetActiveSpot("", Number(spot.Longitude), Number(spot.Latitude), CR_Str(spot.Name));
    CR_RefreshSpots();
}

// A new point: the stations found for the old points no longer count.
function CR_AddPoint(name, lon, lat) {
    var cond = CR_Cond();
    var count = Number(cond.Count) | 0;
    if (count >= CR_MAX_POINTS) return;
    cond.Add(name, lon, lat);
    crState.SelectedID = count;
    CR_PointsChanged();
}

function CR_PointsChanged() {
    crState.objPackage = null;
    crState.bSaveData = false;
    if (CR_El("SpotPage").style.display === "block") CR_RefreshSpots();
}

function CR_AddCentre() {
    var global = CR_Frame().Global;
    var lon = Number(global.Longitude) | 0, lat = Number(global.Latitude) | 0;
    var scale = Number(global.RealScale) | 0;
    CR_AddPoint(CR_Str(crObject.GetDispSpotName(lon, lat, scale)), lon, lat);
}

function CR_AddHome() {
    var home = CR_Frame().Home;
    if (!home) return;
    var lon = Number(home.Longitude) | 0, lat = Number(home.Latitude) | 0;
    if (lon === 0 && lat === 0) {
        CR_Message("自宅が登録されていません。", CR_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    var name = CR_Str(home.LandName);
    if (name === "") name = CR_Str(crObject.GetDispSpotName(lon, lat, Number(home.RealScale) | 0));
    CR_AddPoint(name, lon, lat);
}

// A position clicked on the map while the list takes points.
function CR_OnAddSpot(lon, lat) {
    var scale = Number(CR_Frame().Global.RealScale) | 0;
    CR_AddPoint(CR_Str(crObject.GetDispSpotName(lon, lat, scale)), lon | 0, lat | 0);
    return 0;
}

function CR_DeleteSelected() {
    var cond = CR_Cond();
    if (crState.SelectedID < 0 || crState.SelectedID >= (Number(cond.Count) | 0)) return;
    cond.RemoveAt(crState.SelectedID);
    crState.SelectedID = -1;
    CR_PointsChanged();
}

function CR_DeleteAll() {
    if (CR_Message("登録地点を全て削除しますか？", "登録地点全削除", MB_YESNO | MB_ICONQUESTION) !== IDYES) return;
    CR_Cond().RemoveAll();
    crState.SelectedID = -1;
    CR_PointsChanged();
}

// Start and goal change places, and with them their stations.
function CR_MoveSelected(step) {
    var cond = CR_Cond();
    var to = crState.SelectedID + step;
    if (crState.SelectedID < 0 || to < 0 || to >= (Number(cond.Count) | 0)) return;
    cond.MoveAt(crState.SelectedID, to);
    crState.SelectedID = to;
    CR_PointsChanged();
}

// ---- Options -----------------------------------------------------------------------------

function CR_ShowOptionValues(s) {
    CR_El("WayCar").checked = s.Way === "car";
    CR_El("WayBicycle").checked = s.Way === "bicycle";
    CR_El("WayWalk").checked = s.Way === "walk";
    CR_El("OptCond").value = s.Cond;
    CR_El("OptHw").value = s.Hw;
    CR_El("OptFerry").checked = s.Fr !== "avoid";
    CR_El("OptRailCount").value = s.RailCount;
    CR_El("OptRadius").value = s.Radius;
}

function CR_ShowOptions() {
    CR_LeavePage();
    CR_ShowPage("OptionPage");
    CR_ShowOptionValues(crSettings);
}

function CR_DefaultOptions() { CR_ShowOptionValues(CR_DEFAULTS); }

function CR_ApplyOptions() {
    var way = CR_El("WayWalk").checked ? "walk" : CR_El("WayBicycle").checked ? "bicycle" : "car";
    crSettings.Way = way;
    crSettings.Rest = CR_RestOf(way);
    crSettings.Cond = CR_El("OptCond").value;
    crSettings.Hw = CR_El("OptHw").value;
    crSettings.Fr = CR_El("OptFerry").checked ? "default" : "avoid";
    crSettings.RailCount = CR_El("OptRailCount").value;
    crSettings.Radius = CR_El("OptRadius").value;
    CR_WriteSettings();
    CR_ShowSpots();
}

// The settings into the condition before the searches.
function CR_CopySettings(cond) {
    cond.Calc = "normal";
    cond.Cond = crSettings.Cond;
    cond.Hw = crSettings.Hw;
    cond.Fr = crSettings.Fr;
    cond.Way = crSettings.Way;
    cond.Rest = CR_RestOf(crSettings.Way);
    cond.RailCount = Number(crSettings.RailCount);
    cond.Radius = Number(crSettings.Radius);
}

// ---- The searches ------------------------------------------------------------------------

// From the station page once both stations are fixed: the door-to-door search asks for what
// its caches lack, one search at a time, until the route is complete.
function CR_StartSearch() {
    var cond = CR_Cond();
    CR_CopySettings(cond);
    if (crState.nCandNumber >= (Number(cond.RailCount) | 0)) crState.nCandNumber = 0;
    cond.CandNumber = crState.nCandNumber;
    crState.bSaveData = false;
    crSearching = true;
    CR_Frame().StartProcess();
    CR_ShowPage("StationProgPage");
    CR_Step();
}

function CR_EndSearch() {
    if (!crSearching) return false;
    crSearching = false;
    CR_Frame().StopProcess();
    return true;
}

function CR_Step() {
    if (!crSearching) return;
    var status;
    try {
        status = crObject.ComplexSearch.Search(CR_Cond());
    } catch (e) {
        CR_EndSearch();
        CR_ShowError(0, -5, 0);
        return;
    }
    var missing = Number(status.Status);
    if (missing === 0) {
        CR_EndSearch();
        crState.objPackage = status.Result;
        crState.nCandNumber = Number(CR_Cond().CandNumber) | 0;
        crState.nStatus = 0;
        crState.nErrCode = 0;
        RRC_ShowResult();
        return;
    }
    if (missing === 7) {
        crState.nPhase = 0;
        CR_ShowPage("StationProgPage");
        var rail = crObject.RailSearch;
        rail.OnComplete = CR_OnRailComplete;
        var r = Number(rail.Search(status.RailCond));
        if (r !== 0 && crSearching && crState.nPhase === 0) {
            CR_EndSearch();
            CR_ShowError(0, r, 0);
        }
        return;
    }
    var phase = (missing & 1) ? 1 : 2;
    crState.nPhase = phase;
    CR_ShowPage("RoadProgPage");
    CR_El("RoadProgText").textContent = (phase === 1 ? "出発地側" : "目的地側") + "の道路ルート計算中です...";
    var road = crObject.RouteSearch;
    road.OnComplete = CR_OnRoadComplete;
    var s = Number(road.RouteSearch(phase === 1 ? status.StartRouteCond : status.EndRouteCond));
    if (s !== 0 && crSearching && crState.nPhase === phase) {
        CR_EndSearch();
        CR_ShowError(phase, s, 0);
    }
}

function CR_OnRailComplete(status, pkg) {
    if (!crSearching || crState.nPhase !== 0) return 0;
    status = Number(status);
    if (status !== 0 || !pkg) {
        CR_EndSearch();
        CR_ShowError(0, status !== 0 ? status : -5, 0);
        return 0;
    }
    crState.nResultCount = Number(pkg.ResultCount) | 0;
    var cond = CR_Cond();
    if ((Number(cond.CandNumber) | 0) >= crState.nResultCount) {
        cond.CandNumber = 0;
        crState.nCandNumber = 0;
    }
    CR_Step();
    return 0;
}

function CR_OnRoadComplete(status, code, pkg) {
    if (!crSearching || crState.nPhase === 0) return 0;
    status = Number(status);
    if (status !== 0) {
        var phase = crState.nPhase;
        CR_EndSearch();
        CR_ShowError(phase, status, Number(code) | 0);
        return 0;
    }
    CR_Step();
    return 0;
}

// Cancel on a progress page: the search stops and the stations are offered again.
function CR_CancelSearch() {
    CR_LeavePage();
    CR_ShowStations();
}

// ---- Errors ------------------------------------------------------------------------------

var CR_ERROR_TITLES = ["路線検索エラー", "出発地側道路ルート検索エラー", "目的地側道路ルート検索エラー"];

function CR_ErrorText(phase, status, code) {
    if (phase === 0) {
        if (status === -1) return "路線検索に失敗しました。<BR>もう一度駅名や出発日を見直して、検索しなおしてください。";
        if (status === -5 || status === -6 || status === -8) return "アプリケーションエラー [14," + status + "]";
        if (status === -7) return "指定した駅名で検索に失敗しました。<BR>もう一度駅名を見直して、検索しなおしてください。";
        return "サーバー接続に失敗しました。 [14," + status + "]";
    }
    if (status === -1 || status === -2 || status === -3) return "アプリケーションエラー [14," + status + "]";
    if (status === -6 && code === 11)
        return "最寄駅までの距離が短すぎます。<BR>もう一度登録地点を見直して、検索しなおしてください。 ";
    if (status === -6)
        return "ルート検索に失敗しました。<BR>もう一度登録地点や条件設定を見直して、検索しなおしてください。 [14," + code + "]";
    if (status === -7 || status === -8 || status === -10) return "アプリケーションエラー [14," + status + "]";
    return "サーバー接続に失敗しました。 [14," + status + "]";
}

// A message's line breaks become elements; its text stays text.
function CR_SetLines(el, message) {
    while (el.firstChild) el.removeChild(el.firstChild);
    var lines = message.split("<BR>");
    for (var i = 0; i < lines.length; ++i) {
        if (i > 0) el.appendChild(document.createElement("br"));
        el.appendChild(document.createTextNode(lines[i]));
    }
}

function CR_ShowError(phase, status, code) {
    crState.nPhase = phase;
    crState.nStatus = status;
    crState.nErrCode = code;
    CR_ShowPage("ErrorPage");
    CR_El("ErrorTitle").textContent = CR_ERROR_TITLES[phase] || CR_ERROR_TITLES[0];
    CR_SetLines(CR_El("ErrorText"), CR_ErrorText(phase, status, code));
}

// ---- Result buttons ----------------------------------------------------------------------

function CR_RemoveResult() {
    RRC_DriveStop();
    RRC_HideCrossMap();
    var frame = CR_Frame();
    frame.SetObject(CR_RESULT_LAYER, null);
    frame.SetRouteDrawer(CR_DRAWER, null);
}

// Back: the points as they were.
function CR_ResultBack() { CR_ShowSpots(); }

// Search again: the station page with the fixed stations; the caches answer what is unchanged.
function CR_Research() {
    CR_RemoveResult();
    CR_ShowStations();
}

// New route: no points, no day, the first journey.
function CR_NewRoute() {
    CR_RemoveResult();
    crState.objPackage = null;
    crState.bSaveData = false;
    crState.nCandNumber = 0;
    crState.nResultCount = 0;
    crState.nStatus = 0;
    crState.nErrCode = 0;
    crState.SelectedID = -1;
    crState.Cond = CR_NewCondition();
    CR_ShowSpots();
}

// The saved-results button: the management dialog, then the route chosen in it.
function CR_OpenSaved() {
    var path = "";
    try {
        path = CR_UnderExecLock(function () { return CR_Str(crObject.ShowRouteCtrlDlg()); });
    } catch (e) {
        path = "";
    }
    if (path !== "") CR_OpenFile(path);
}

function CR_OpenFile(path) {
    var pkg = crObject.Load(path);
    if (!pkg) {
        CR_Message("保存結果の読込に失敗しました。\nデータが破損している可能性があります。", "保存結果の読込", MB_OK | MB_ICONERROR);
        return false;
    }
    CR_LeavePage();
    crState.Cond = pkg.Condition;
    crState.objPackage = pkg;
    crState.bSaveData = true;
    crState.nCandNumber = Number(crState.Cond.CandNumber) | 0;
    crState.nResultCount = Number(crState.Cond.RailCount) | 0;
    RRC_ShowResult();
    return true;
}

function CR_Save() {
    var pkg = crState.objPackage;
    if (!pkg) return;
    RRC_DriveStop();
    var path = "";
    try {
        path = CR_UnderExecLock(function () { return CR_Str(crObject.ShowRouteSaveDlg(pkg.Condition)); });
    } catch (e) {
        path = "";
    }
    if (path === "") return;
    if (Number(crObject.Save(path, pkg)) < 0)
        CR_Message("保存に失敗しました。", "ルート結果の保存", MB_OK | MB_ICONERROR);
}

// The print module prints the route through the print view of CompRoutePrintView.js
// (CompRoute_Print hands the request with FunctionId "CompRoute", FunctionName "路線ルート",
// Type "view" and the view as Body to Frame.ExecPlugin("Print", ...)).
var crLastPrintView = null;
function CR_Print() {
    var pkg = crState.objPackage;
    if (!pkg || typeof CompRoute_Print !== "function") return;
    RRC_DriveStop();
    RRC_HideCrossMap();
    crLastPrintView = CompRoute_Print(crObject, pkg, null);
}
