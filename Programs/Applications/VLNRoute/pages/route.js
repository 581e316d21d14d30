// The route page: the points of the route (start, via points, goal), the search through the
// route module's loader, the result's totals and guidance list, and the route on the map.
// Names, lead texts and messages are inserted as text, never as markup.
"use strict";

var ROUTE_PLUGIN = "Route";
var ROUTE_MAX_POINTS = 7;
var ROUTE_SPOT_LAYER = "Route.Spot";
var ROUTE_RESULT_LAYER = "Route.Result";
var ROUTE_DRAWER = "Route";
var ROUTE_CAPTION = "ルート";
var MB_OK = 0, MB_YESNO = 4, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, IDYES = 6;

var routeObject = null;
var routeCondition = null;
var routePackage = null;
var routeSelected = -1;
var routeSearching = false;
var routeLoaded = false;
var routeDeparture = null;
// The current tab's page, the last search's status and error code, and the condition that was
// current before a route file was opened (the new-route button returns to it).
var routePage = "route_spot.html";
var routeStatus = 0, routeErrCode = 0;
var routePreCondition = null;

// Up to three routes side by side on tabs. The current tab's state lives in the variables
// above; the other tabs' states wait in routeTabs. The tab flag: 0 only tab 1 can be used,
// 1 all tabs can be used, 2 another tab was chosen once.
var ROUTE_TABS = ["tab1", "tab2", "tab3"];
// The title frame (Title.html) reads its caption, help page, plug-in and tabs here.
var TITLE = { caption: "ルート検索", helpPage: "route.html", plugin: ROUTE_PLUGIN,
              tabs: ["ルート1", "ルート2", "ルート3"],
              selectTab: function (i) { Route_SelectTab(i); },
              showTabs: function () { Route_RefreshTabs(); } };
var routeTab = 0;
var routeTabFlag = 0;
var routeTabs = [null, null, null];
var ROUTE_PAGES = { SpotPage: "route_spot.html", OptionPage: "route_option.html", ProgressPage: "route_progress.html",
                    ErrorPage: "route_error.html", ResultPage: "route_result.html", MobilePage: "route_mobile.html" };

function Route_Frame() { return window.external.Frame; }
function Route_Window() { return window.external.Window; }
// The documents of the route page frame and of the title frame (null while one is not there).
function Route_FrameDoc(name) {
    var f = window.frames[name];
    return f && f.document ? f.document : null;
}
function Route_Doc() { return Route_FrameDoc("RoutePage"); }
// An element of the current tab's pages.
function Route_El(id) {
    var doc = Route_Doc();
    return doc ? doc.getElementById(id) : null;
}
// A tab button of the title frame ("Tab1" ...).
function Route_TitleEl(id) {
    var doc = Route_FrameDoc("TitlePage");
    return doc ? doc.getElementById(id) : null;
}
function Route_Message(text, caption, flags) {
    return Route_Window().MessageBox(text, caption, flags);
}

// ---- Start and end -----------------------------------------------------------------------

function Route_OnLoad() {
    RouteDrive_Wire();
    Route_WireSpotList();
    var frame = Route_Frame();
    var route = frame.PluginManager.GetPlugin(ROUTE_PLUGIN);
    // Another plug-in being started holds the lock: the page then keeps its hands off the work.
    var locks = frame.LockExecPlugin();
    try {
        if (Number(locks) !== 1) return;
        routeObject = route;
        routeSearching = false;
        Route_Restore(cmn_GetWork(ROUTE_PLUGIN));
    } finally {
        frame.UnlockExecPlugin();
    }
}

// The working state of every tab from the work item, then the saved tab's page, or the route
// handed over by another module.
function Route_Restore(work) {
    var flag = Number(work.TabMngFlag);
    routeTabFlag = flag === 1 || flag === 2 ? flag : 0;
    for (var i = 0; i < ROUTE_TABS.length; ++i) routeTabs[i] = Route_RestoreTab(work, i);
    var chosen = ROUTE_TABS.indexOf(String(work.SelectTabName || ""));
    if (chosen < 0 || (chosen > 0 && routeTabFlag === 0)) chosen = 0;
    Route_EnterTab(chosen);
    routeObject.OnAddSpotHandler = Route_OnAddSpot;
    // A map moved elsewhere takes the crossing map of an entry away.
    routeObject.OnChangedPosHandler = function () { Route_HideCrossMap(); return 0; };
    var wakeup = work.Wakeup;
    if (wakeup && wakeup.RouteName && wakeup.Blob) {
        work.Wakeup = null;
        Route_TakeHandedOver(String(wakeup.RouteName), String(wakeup.Blob));
        return;
    }
    Route_ShowTabPage();
}

function Route_Has(value) { return value !== undefined && value !== null && value !== ""; }

// One tab's state from the work item; a missing condition is made new (tab 1's with the
// options of the settings).
function Route_RestoreTab(work, i) {
    var cond = work["Cond" + i];
    if (!cond) {
        cond = routeObject.CreateCondition();
        if (i === 0) Route_ReadOptionsSection(cond);
    }
    var page = String(work["RoutePage" + i] || "");
    return {
        condition: cond,
        preCondition: work["PreCond" + i] || null,
        page: page === "" ? "route_spot.html" : page,
        status: Route_Has(work["nStatus" + i]) ? Number(work["nStatus" + i]) : 0,
        code: Route_Has(work["nErrCode" + i]) ? Number(work["nErrCode" + i]) : 0,
        loaded: work["bSaveData" + i] ? true : false,
        pkg: work["objPackage" + i] || null,
        selected: Route_Has(work["SelectedID" + i]) ? Number(work["SelectedID" + i]) : -1
    };
}

function Route_TabState() {
    return { condition: routeCondition, preCondition: routePreCondition, page: routePage, status: routeStatus,
             code: routeErrCode, loaded: routeLoaded, pkg: routePackage, selected: routeSelected };
}

// Makes tab i the current one: its state moves into the current variables.
function Route_EnterTab(i) {
    var t = routeTabs[i];
    routeTabs[i] = null;
    routeTab = i;
    routeCondition = t.condition;
    routePreCondition = t.preCondition;
    routePage = t.page;
    routeStatus = t.status;
    routeErrCode = t.code;
    routeLoaded = t.loaded;
    routePackage = t.pkg;
    routeSelected = t.selected;
    Route_RefreshTabs();
}

// The state of tab i, whether it is the current one or waits.
function Route_TabOf(i) { return i === routeTab ? Route_TabState() : routeTabs[i]; }

// Shows the current tab's page as it was left (a search cut short shows the points).
function Route_ShowTabPage() {
    if (routePage === "route_result.html" && routePackage) Route_ShowResult();
    else if (routePage === "route_mobile.html" && routePackage) {
        Route_ShowResult();
        Route_ShowMobile();
    }
    else if (routePage === "route_error.html" && routeStatus !== 0) Route_ShowError(routeStatus, routeErrCode);
    else if (routePage === "route_option.html") Route_ShowOptions();
    else Route_ShowSpots();
}

function Route_RefreshTabs() {
    for (var i = 0; i < ROUTE_TABS.length; ++i) {
        var tab = Route_TitleEl("Tab" + (i + 1));
        if (!tab) continue;
        tab.disabled = i > 0 && routeTabFlag === 0;
        tab.className = i === routeTab ? "tab current" : "tab";
    }
}

// A tab's button: not while a search runs, and only once all tabs can be used.
function Route_SelectTab(i) {
    if (routeSearching || routeTabFlag === 0 || i === routeTab || i < 0 || i >= ROUTE_TABS.length) return;
    routeTabFlag = 2;
    Route_LeavePage();
    routeTabs[routeTab] = Route_TabState();
    Route_EnterTab(i);
    Route_ShowTabPage();
}

// What a page leaves on the map goes with it.
function Route_LeavePage() {
    RouteDrive_Stop();
    Route_HideCrossMap();
    var frame = Route_Frame();
    frame.SetObject(ROUTE_SPOT_LAYER, null);
    frame.SetObject(ROUTE_RESULT_LAYER, null);
    frame.SetRouteDrawer(ROUTE_DRAWER, null);
}

function Route_HideCrossMap() {
    try {
        var detail = routeObject.DetailView;
        if (detail) detail.Hide();
    } catch (err) {
    }
}

// A copy of a condition's options and points (the other tabs start from tab 1's).
function Route_CopyCondition(from) {
    var cond = routeObject.CreateCondition();
    ["Calc", "Cond", "Hw", "Way", "Fr", "Rest", "StartTime", "Carge",
     "SpeedWalk", "SpeedBicycle", "SpeedCar", "SpeedCarfast"].forEach(function (name) { cond[name] = from[name]; });
    for (var i = 0; i < from.Count; ++i) {
        var spot = from.Item(i);
        cond.Add(spot.Name, spot.Longitude, spot.Latitude);
    }
    return cond;
}

function Route_FreshTab(cond) {
    return { condition: cond, preCondition: null, page: "route_spot.html", status: 0, code: 0, loaded: false,
             pkg: null, selected: -1 };
}

function Route_OnUnload() {
    if (!routeObject || !routeCondition) return;
    var loader = routeObject.RouteLoader;
    if (routeSearching && loader && loader.Exec) loader.Cancel();
    routeSearching = false;
    RouteDrive_Stop();
    var work = cmn_GetWork(ROUTE_PLUGIN);
    work.SelectTabName = ROUTE_TABS[routeTab];
    work.TabMngFlag = routeTabFlag;
    for (var i = 0; i < ROUTE_TABS.length; ++i) {
        var t = Route_TabOf(i);
        work["Cond" + i] = t.condition;
        work["PreCond" + i] = t.preCondition;
        work["RoutePage" + i] = t.page === "route_progress.html" ? "route_spot.html" : t.page;
        work["nStatus" + i] = t.status;
        work["nErrCode" + i] = t.code;
        work["bSaveData" + i] = t.loaded;
        work["objPackage" + i] = t.pkg;
        work["SelectedID" + i] = t.selected;
    }
    routeObject.CanAddSpot = false;
    routeObject.OnAddSpotHandler = null;
    routeObject.OnChangedPosHandler = null;
    var frame = Route_Frame();
    frame.SetObject(ROUTE_SPOT_LAYER, null);
    Route_WriteOptionsSection(Route_TabOf(0).condition);
}

function Route_OnKeyDown(e) {
    if (e.keyCode === 46 && Route_El("SpotPage").style.display === "block") {
        Route_DeleteSelected();
        return false;
    }
    return cmn_StopPrevPage(e);
}

function Route_ShowPage(id) {
    Object.keys(ROUTE_PAGES).forEach(function (name) {
        Route_El(name).style.display = name === id ? "block" : "none";
    });
    routePage = ROUTE_PAGES[id];
    if (id === "SpotPage") Route_RefreshSpots();
}

// ---- Points ------------------------------------------------------------------------------

function Route_ShowSpots() {
    Route_ShowPage("SpotPage");
}

function Route_RefreshSpots() {
    var list = Route_El("SpotList");
    while (list.firstChild) list.removeChild(list.firstChild);
    var count = routeCondition.Count;
    if (routeSelected >= count) routeSelected = count - 1;
    for (var i = 0; i < count; ++i) {
        var spot = routeCondition.Item(i);
        var li = Route_Doc().createElement("li");
        var mark = Route_Doc().createElement("span");
        var kind = i === 0 ? "start" : (i === count - 1 ? "goal" : "relay");
        mark.className = "mark " + kind;
        mark.textContent = i === 0 ? "出発" : (i === count - 1 ? "到着" : "経由");
        li.appendChild(mark);
        li.appendChild(Route_Doc().createTextNode(String(spot.Name)));
        li.setAttribute("data-index", String(i));
        if (i === routeSelected) li.className = "selected";
        li.onclick = Route_OnSpotClick;
        li.onmousedown = Route_OnSpotDown;
        li.onmouseup = Route_OnSpotUp;
        list.appendChild(li);
    }
    Route_El("AddSpot").disabled = count >= ROUTE_MAX_POINTS;
    Route_El("DeleteSpot").disabled = routeSelected < 0;
    Route_El("DeleteAll").disabled = count === 0;
    Route_El("MoveUp").disabled = routeSelected <= 0;
    Route_El("MoveDown").disabled = routeSelected < 0 || routeSelected >= count - 1;
    Route_El("SearchButton").disabled = count < 2;
    routeObject.CanAddSpot = count < ROUTE_MAX_POINTS;
    Route_RefreshSpotLayer();
}

// The condition layer follows every change; an empty list takes it away.
function Route_RefreshSpotLayer() {
    var frame = Route_Frame();
    if (routeCondition.Count === 0) {
        frame.SetObject(ROUTE_SPOT_LAYER, null);
        return;
    }
    var layer = routeObject.CreateSpot(routeCondition);
    layer.Activate(-1);
    frame.SetObject(ROUTE_SPOT_LAYER, layer);
    frame.ActivateObject(ROUTE_SPOT_LAYER);
}

// The index of the point list's entry an event happened on, or -1.
function Route_SpotIndexOf(e) {
    var li = cmn_TargetOf(e);
    while (li && li.tagName !== "LI") li = li.parentNode;
    return li ? Number(li.getAttribute("data-index")) : -1;
}

function Route_OnSpotClick(e) {
    var index = Route_SpotIndexOf(e);
    if (index < 0) return;
    routeSelected = index;
    var spot = routeCondition.Item(routeSelected);
    Route_Frame().SetActiveSpot("", spot.Longitude, spot.Latitude, "");
    Route_RefreshSpots();
}

// An entry dragged onto another moves there and stays selected.
var routeDragFrom = -1;
function Route_OnSpotDown(e) {
    routeDragFrom = e.button === 0 ? Route_SpotIndexOf(e) : -1;
}

function Route_OnSpotUp(e) {
    var from = routeDragFrom, to = Route_SpotIndexOf(e);
    routeDragFrom = -1;
    if (e.button !== 0 || from < 0 || to < 0 || from === to || to >= routeCondition.Count) return;
    routeCondition.MoveAt(from, to);
    routeSelected = to;
    Route_RefreshSpots();
}

// The point list's menu: the entry under the pointer becomes the selected one; adding is
// disabled at the most points, deleting without a selection.
function Route_SpotMenu(e) {
    var index = Route_SpotIndexOf(e);
    if (index >= 0 && index !== routeSelected) {
        routeSelected = index;
        Route_RefreshSpots();
    }
    var full = routeCondition.Count >= ROUTE_MAX_POINTS;
    Route_Window().ShowContextMenu(e.screenX, e.screenY, [
        { Text: "地点追加", Click: Route_AddCentre, Enabled: !full },
        { Text: "削除", Click: Route_DeleteSelected, Enabled: routeSelected >= 0 },
        { Text: "ホームを追加", Click: Route_AddHome, Enabled: !full }
    ]);
}

function Route_WireSpotList() {
    var list = Route_El("SpotList");
    list.addEventListener("contextmenu", function (e) {
        e.preventDefault();
        if (routeObject && routeCondition && !routeSearching) Route_SpotMenu(e);
    });
    // A button released anywhere ends a drag.
    Route_Doc().addEventListener("mouseup", function () { routeDragFrom = -1; });
}

// The frame's home position under the name "ホームポジション".
function Route_AddHome() {
    var home = Route_Frame().Home;
    Route_AddPoint("ホームポジション", Number(home.Longitude) | 0, Number(home.Latitude) | 0);
}

// Adds a named position after the selected point (appended when the last point or nothing is
// selected); the new point becomes the selected one.
function Route_AddPoint(name, lon, lat) {
    var count = routeCondition.Count;
    if (count >= ROUTE_MAX_POINTS) return;
    if (count === 0 || routeSelected < 0 || routeSelected >= count - 1) {
        routeCondition.Add(name, lon, lat);
        routeSelected = count;
    } else {
        routeCondition.InsertAt(routeSelected + 1, name, lon, lat);
        routeSelected = routeSelected + 1;
    }
    Route_ShowSpots();
}

function Route_AddCentre() {
    var global = Route_Frame().Global;
    var lon = Number(global.Longitude) | 0, lat = Number(global.Latitude) | 0;
    var scale = Number(global.RealScale) | 0;
    Route_AddPoint(String(routeObject.GetDispSpotName(lon, lat, scale)), lon, lat);
}

// A position another module sends (the map's menu, Ctrl+click).
function Route_OnAddSpot(lon, lat) {
    var scale = Number(Route_Frame().Global.RealScale) | 0;
    Route_AddPoint(String(routeObject.GetDispSpotName(lon, lat, scale)), lon | 0, lat | 0);
    return 0;
}

function Route_DeleteSelected() {
    if (routeSelected < 0 || routeSelected >= routeCondition.Count) return;
    routeCondition.RemoveAt(routeSelected);
    routeSelected = -1;
    Route_RefreshSpots();
}

function Route_DeleteAll() {
    if (Route_Message("登録地点を全て削除しますか？", "登録地点全削除", MB_YESNO | MB_ICONQUESTION) !== IDYES) return;
    routeCondition.RemoveAll();
    routeSelected = -1;
    // Emptying tab 1 empties the other tabs too; only tab 1 can be used again.
    if (routeTab === 0 && routeTabFlag !== 0) {
        for (var i = 1; i < ROUTE_TABS.length; ++i) {
            var cond = routeTabs[i].condition;
            if (routeTabs[i].pkg) cond = Route_CopyCondition(routeTabs[i].pkg.Condition);
            cond.RemoveAll();
            routeTabs[i] = Route_FreshTab(cond);
        }
        routeTabFlag = 0;
        Route_RefreshTabs();
    }
    Route_RefreshSpots();
}

function Route_MoveSelected(step) {
    var to = routeSelected + step;
    if (routeSelected < 0 || to < 0 || to >= routeCondition.Count) return;
    routeCondition.MoveAt(routeSelected, to);
    routeSelected = to;
    Route_RefreshSpots();
}

// ---- Search ------------------------------------------------------------------------------

function Route_ErrorText(status, code) {
    if (status === -1 || status === -2 || status === -3 || status === -7 || status === -8)
        return "アプリケーションエラー [09," + status + "]";
    if (status === -6)
        return "ルート検索に失敗しました。\nもう一度登録地点や条件設定を見直して、検索しなおしてください。 [09," + code + "]";
    return "サーバー接続に失敗しました。 [09," + status + "]";
}

function Route_ShowError(status, code) {
    routeStatus = status;
    routeErrCode = code;
    Route_El("ErrorText").textContent = Route_ErrorText(status, code);
    Route_ShowPage("ErrorPage");
}

// Searches the condition; a re-search (of a result's own condition) skips the departure check.
function Route_Search(reSearch) {
    if (routeSearching) return;
    var frame = Route_Frame();
    if (!frame.NetConnect.bOnLine) {
        Route_Message("オフライン中です。オンラインに切替えてください。", "認証", MB_OK);
        return;
    }
    if (!reSearch && Route_CheckDeparture(String(routeCondition.StartTime || ""), new Date()) !== 0) {
        Route_Message(ROUTE_DEPARTURE_RANGE, ROUTE_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    var loader = routeObject.RouteLoader;
    routeSearching = true;
    frame.StartProcess();
    loader.OnComplete = Route_OnComplete;
    Route_ShowPage("ProgressPage");
    Route_WriteOptionsSection(Route_TabOf(0).condition);
    var status = loader.RouteSearch(routeCondition);
    if (status !== 0 && routeSearching) {
        routeSearching = false;
        frame.StopProcess();
        Route_ShowError(status, 0);
    }
}

function Route_OnComplete(status, code, pkg) {
    if (!routeSearching) return;
    routeSearching = false;
    Route_Frame().StopProcess();
    if (status === 0 && pkg) {
        routePackage = pkg;
        routeLoaded = false;
        routeStatus = 0;
        routeErrCode = 0;
        Route_ShowResult();
    } else {
        Route_ShowError(status, code);
    }
}

function Route_Cancel() {
    var loader = routeObject.RouteLoader;
    if (routeSearching && loader.Exec) {
        loader.OnCompleteCancel = Route_OnCancelled;
        loader.Cancel();
    } else {
        Route_OnCancelled();
    }
}

function Route_OnCancelled() {
    if (routeSearching) {
        routeSearching = false;
        Route_Frame().StopProcess();
    }
    Route_ShowSpots();
}

// ---- Options -----------------------------------------------------------------------------

var ROUTE_DEPARTURE_RANGE = "現在～１年以内の日時を指定してください。";

// Fills a choice with "" (nothing chosen) and the numbers from first to last in steps.
function Route_FillNumbers(id, first, last, step, width, blank) {
    var select = Route_El(id);
    var keep = select.value;
    while (select.firstChild) select.removeChild(select.firstChild);
    if (blank) select.appendChild(Route_Option("", ""));
    for (var n = first; n <= last; n += step) {
        var text = width ? Route_Pad(n, width) : String(n);
        select.appendChild(Route_Option(String(n), text));
    }
    select.value = keep;
    if (select.value !== keep) select.value = blank ? "" : String(first);
}

function Route_Option(value, text) {
    var option = Route_Doc().createElement("option");
    option.value = value;
    option.textContent = text;
    return option;
}

function Route_Chosen(id) {
    var v = Route_El(id).value;
    return v === "" ? null : Number(v);
}

// The day choice holds the days of the chosen month (31 while no month is chosen).
function Route_FillDays() {
    var year = Route_Chosen("DepYear"), month = Route_Chosen("DepMonth");
    var days = month === null ? 31 : Route_DaysInMonth(year === null ? new Date().getFullYear() : year, month);
    Route_FillNumbers("DepDay", 1, days, 1, 2, true);
}

function Route_WayOf(word) { return word === "walk" || word === "bicycle" ? word : "car"; }

// Walking and cycling avoid highways (the choice is locked); the car may use them.
function Route_OnWay() {
    var way = Route_El("WayWalk").checked ? "walk" : Route_El("WayBicycle").checked ? "bicycle" : "car";
    Route_El("SpeedWalk").disabled = way !== "walk";
    Route_El("SpeedBicycle").disabled = way !== "bicycle";
    Route_El("SpeedCar").disabled = way !== "car";
    Route_El("SpeedCarfast").disabled = way !== "car";
    Route_El("Hw").disabled = way !== "car";
    if (way !== "car") Route_El("Hw").value = "avoid";
    return way;
}

// Shows a set of options: the words and speeds, and the start time ("" none).
function Route_ShowOptionValues(o) {
    var now = new Date();
    Route_FillNumbers("SpeedWalk", 1, 10, 1, 0, false);
    Route_FillNumbers("SpeedBicycle", 10, 30, 1, 0, false);
    Route_FillNumbers("SpeedCar", 10, 60, 10, 0, false);
    Route_FillNumbers("SpeedCarfast", 50, 100, 10, 0, false);
    Route_El("SpeedWalk").value = String(o.SpeedWalk);
    Route_El("SpeedBicycle").value = String(o.SpeedBicycle);
    Route_El("SpeedCar").value = String(o.SpeedCar);
    Route_El("SpeedCarfast").value = String(o.SpeedCarfast);
    var way = Route_WayOf(o.Way);
    Route_El("WayWalk").checked = way === "walk";
    Route_El("WayBicycle").checked = way === "bicycle";
    Route_El("WayCar").checked = way === "car";
    Route_El("Ferry").checked = o.Fr !== "avoid";
    Route_El("Cond").value = o.Cond;
    if (Route_El("Cond").value !== o.Cond) Route_El("Cond").value = "normal";
    Route_El("Hw").value = o.Hw;
    if (Route_El("Hw").value !== o.Hw) Route_El("Hw").value = "default";
    var at = Route_ParseStartTime(o.StartTime);
    Route_El("DepYear").value = "";
    Route_FillNumbers("DepYear", now.getFullYear(), now.getFullYear() + 1, 1, 0, true);
    Route_FillNumbers("DepMonth", 1, 12, 1, 2, true);
    Route_FillNumbers("DepHour", 0, 23, 1, 2, true);
    Route_FillNumbers("DepMinute", 0, 55, 5, 2, true);
    Route_El("DepYear").value = at ? String(at.getFullYear()) : "";
    Route_El("DepMonth").value = at ? String(at.getMonth() + 1) : "";
    Route_FillDays();
    Route_El("DepDay").value = at ? String(at.getDate()) : "";
    Route_El("DepHour").value = at ? String(at.getHours()) : "";
    Route_El("DepMinute").value = at ? String(at.getMinutes()) : "";
    Route_OnWay();
}

function Route_ShowOptions() {
    if (routeSearching) return;
    Route_ShowOptionValues({
        Way: String(routeCondition.Way), Fr: String(routeCondition.Fr), Cond: String(routeCondition.Cond),
        Hw: String(routeCondition.Hw), StartTime: String(routeCondition.StartTime || ""),
        SpeedWalk: routeCondition.SpeedWalk, SpeedBicycle: routeCondition.SpeedBicycle,
        SpeedCar: routeCondition.SpeedCar, SpeedCarfast: routeCondition.SpeedCarfast
    });
    Route_ShowPage("OptionPage");
}

// "標準設定に戻す": no departure, the car at 30 and 80 km/h, walking 3, cycling 10, ferries
// used, the standard calculation and highway use.
function Route_DefaultOptions() {
    Route_ShowOptionValues({ Way: "car", Fr: "default", Cond: "normal", Hw: "default", StartTime: "",
                             SpeedWalk: 3, SpeedBicycle: 10, SpeedCar: 30, SpeedCarfast: 80 });
}

// OK: the departure is checked, then the choices go into the condition.
function Route_ApplyOptions() {
    var start = Route_StartTimeOf(Route_Chosen("DepYear"), Route_Chosen("DepMonth"), Route_Chosen("DepDay"),
                                  Route_Chosen("DepHour"), Route_Chosen("DepMinute"));
    if (start === null || Route_CheckDeparture(start, new Date()) === -1) {
        Route_Message("不正な日時です。", ROUTE_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    if (Route_CheckDeparture(start, new Date()) !== 0) {
        Route_Message(ROUTE_DEPARTURE_RANGE, ROUTE_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    var way = Route_OnWay();
    routeCondition.Way = way;
    routeCondition.Rest = way === "car" ? "use" : "unuse";
    routeCondition.Hw = way === "car" ? Route_El("Hw").value : "avoid";
    routeCondition.Fr = Route_El("Ferry").checked ? "default" : "avoid";
    routeCondition.Cond = Route_El("Cond").value;
    routeCondition.StartTime = start;
    routeCondition.SpeedWalk = Number(Route_El("SpeedWalk").value);
    routeCondition.SpeedBicycle = Number(Route_El("SpeedBicycle").value);
    routeCondition.SpeedCar = Number(Route_El("SpeedCar").value);
    routeCondition.SpeedCarfast = Number(Route_El("SpeedCarfast").value);
    Route_ShowSpots();
}

// ---- Options in the settings ("Route" section) ---------------------------------------------

var ROUTE_WORDS = {
    Cond: ["normal", "distance", "width", "straight"],
    Hw: ["default", "prior", "avoid"],
    Fr: ["default", "avoid"],
    Way: ["walk", "bicycle", "car"]
};
var ROUTE_SPEEDS = { SpeedWalk: [1, 10], SpeedBicycle: [10, 30], SpeedCar: [10, 60], SpeedCarfast: [50, 100] };

// The rules a condition follows in the settings: the standard calculation, rest areas only by
// car, the compact car.
function Route_SettleOptions(cond) {
    var way = String(cond.Way);
    cond.Calc = "normal";
    cond.Rest = way === "bicycle" || way === "walk" ? "unuse" : "use";
    if (String(cond.Carge || "") === "") cond.Carge = "compact-car";
}

// The options of the settings into a condition; a word or speed the choices do not have keeps
// the condition's own.
function Route_ReadOptionsSection(cond) {
    var section = Route_Frame().Profile.Read("Route");
    if (!section) return;
    Object.keys(ROUTE_WORDS).forEach(function (name) {
        var word = section[name] === undefined || section[name] === null ? "" : String(section[name]);
        if (ROUTE_WORDS[name].indexOf(word) >= 0) cond[name] = word;
    });
    Object.keys(ROUTE_SPEEDS).forEach(function (name) {
        var text = section[name] === undefined || section[name] === null ? "" : String(section[name]);
        var n = /^\d+$/.test(text) ? Number(text) : NaN;
        if (n >= ROUTE_SPEEDS[name][0] && n <= ROUTE_SPEEDS[name][1]) cond[name] = n;
    });
    cond.StartTime = "";
    Route_SettleOptions(cond);
}

// The condition's options into the settings (the start time is never kept).
function Route_WriteOptionsSection(cond) {
    var frame = Route_Frame();
    Route_SettleOptions(cond);
    var section = frame.Profile.Read("Route") || frame.CreateItem();
    ["Calc", "Cond", "Hw", "Fr", "Rest", "Way", "Carge"].forEach(function (name) {
        section[name] = String(cond[name]);
    });
    Object.keys(ROUTE_SPEEDS).forEach(function (name) { section[name] = String(cond[name]); });
    frame.Profile.Write("Route", section);
}

// ---- Result ------------------------------------------------------------------------------

function Route_Thousands(n) {
    var s = String(Math.abs(n)), out = "";
    while (s.length > 3) {
        out = "," + s.slice(-3) + out;
        s = s.slice(0, -3);
    }
    return (n < 0 ? "-" : "") + s + out;
}

// Seconds as "N時間M分" (minutes rounded, no hours below one hour).
function Route_TimeText(seconds) {
    var minutes = Math.round(seconds / 60);
    var hours = Math.floor(minutes / 60);
    return (hours > 0 ? hours + "時間" : "") + (minutes % 60) + "分";
}

// The speeds the route was searched with: walking or cycling, else the car's on ordinary roads
// and on expressways.
function Route_SpeedText(cond) {
    var way = Route_WayOf(String(cond.Way));
    if (way === "walk") return "徒歩:" + cond.SpeedWalk + "km/h";
    if (way === "bicycle") return "自転車:" + cond.SpeedBicycle + "km/h";
    return "一般道：" + cond.SpeedCar + "km/h　高速・有料道/" + cond.SpeedCarfast + "km/h";
}

function Route_Km(metres) { return (metres / 1000).toFixed(3); }

function Route_ShowResult() {
    var frame = Route_Frame();
    routeCondition = routePackage.Condition;
    var list = routePackage.DispList;
    Route_El("ResultTitle").textContent = routeLoaded ? "検索結果（読込データ）" : "検索結果";
    Route_El("ResultBack").textContent = routeLoaded ? "この条件で再検索" : "戻る";
    Route_El("SaveButton").disabled = routeLoaded;
    Route_El("ResultToll").textContent = "料金：" + Route_Thousands(list.TotalToll) + "円";
    Route_El("ResultTime").textContent = "時間：" + Route_TimeText(list.TotalTime);
    // The departure: the condition's start time, else now rounded up to five minutes; the
    // arrival adds the total time in rounded minutes.
    var start = Route_ParseStartTime(String(routeCondition.StartTime || ""));
    routeDeparture = start ? start : Route_DefaultDeparture(new Date());
    var arrival = new Date(routeDeparture.getTime() + Math.round(list.TotalTime / 60) * 60000);
    Route_El("ResultDeparture").textContent = "出発：" + Route_DateText(routeDeparture) + " 到着：" + Route_DateText(arrival);
    Route_El("ResultDistance").textContent = "距離：" + Route_Km(list.TotalDistance) + "km";
    Route_El("ResultSpeed").textContent = Route_SpeedText(routeCondition);
    RouteGuide_Fill(list);
    frame.SetObject(ROUTE_SPOT_LAYER, null);
    routeObject.CanAddSpot = false;
    var layer = routeObject.CreateResult(routePackage);
    layer.Activate(-1);
    frame.SetObject(ROUTE_RESULT_LAYER, layer);
    frame.ActivateObject(ROUTE_RESULT_LAYER);
    frame.SetRouteDrawer(ROUTE_DRAWER, routeObject.CreateRoute(routePackage));
    frame.ActivateRouteDrawer(ROUTE_DRAWER);
    RouteDrive_Reset();
    Route_ShowPage("ResultPage");
    // The first result on tab 1 opens the other tabs, each starting from tab 1's options and points.
    if (routeTab === 0 && routeTabFlag === 0) {
        routeTabFlag = 1;
        for (var i = 1; i < ROUTE_TABS.length; ++i) routeTabs[i] = Route_FreshTab(Route_CopyCondition(routeCondition));
        Route_RefreshTabs();
    }
}

function Route_RemoveResult() {
    RouteDrive_Stop();
    var frame = Route_Frame();
    frame.SetObject(ROUTE_RESULT_LAYER, null);
    frame.SetRouteDrawer(ROUTE_DRAWER, null);
}

function Route_ResultBack() {
    if (routeLoaded) {
        routeLoaded = false;
        Route_Search(true);
        return;
    }
    Route_RemoveResult();
    routePackage = null;
    Route_ShowSpots();
}

// New route: a route opened from a file gives way to the condition it replaced; the options
// stay and the points go.
function Route_NewRoute() {
    Route_RemoveResult();
    if (routeLoaded && routePreCondition) routeCondition = routePreCondition;
    routePreCondition = null;
    routePackage = null;
    routeLoaded = false;
    routeStatus = 0;
    routeErrCode = 0;
    routeCondition.RemoveAll();
    routeSelected = -1;
    Route_ShowSpots();
}

// "Web": the route of the result on the web map's route page, in the user's browser (the
// module builds the address with the web map's host of the settings).
function Route_Web() {
    if (!routePackage || !routeObject) return;
    if (Number(routeObject.OpenWebMap(routeCondition)) !== 0)
        Route_Message("ブラウザを起動することが出来ませんでした。", ROUTE_CAPTION, MB_OK | MB_ICONERROR);
}

// ---- Mobile phone ------------------------------------------------------------------------

var ROUTE_MOBILE_CAPTION = "携帯Velora連携";

// The result's mail text for a mobile phone, shown (and open to the user's additions) before it
// is sent or copied.
function Route_ShowMobile() {
    if (!routePackage || !routeObject) return;
    RouteDrive_Stop();
    Route_HideCrossMap();
    var text = String(routeObject.CreateMail(routePackage) || "");
    Route_El("MobileText").value = text;
    Route_RefreshMobile();
    Route_ShowPage("MobilePage");
    if (text === "")
        Route_Message("テキストを作成することが出来ませんでした。", ROUTE_MOBILE_CAPTION, MB_OK | MB_ICONERROR);
}

// Both buttons wait for a text.
function Route_RefreshMobile() {
    var empty = Route_El("MobileText").value === "";
    Route_El("MobileSend").disabled = empty;
    Route_El("MobileCopy").disabled = empty;
}

// The text as the user sees it, with the mail text's CR LF line breaks (a text box keeps LF).
function Route_MobileText() { return Route_El("MobileText").value.replace(/\r?\n/g, "\r\n"); }

function Route_SendMobileMail() {
    var text = Route_MobileText();
    if (text === "") return;
    var status = Number(routeObject.SendMail(text));
    if (status === -4)
        Route_Message("メールソフトが設定されていません。\nメールソフトを設定して下さい。", ROUTE_MOBILE_CAPTION,
                      MB_OK | MB_ICONEXCLAMATION);
    else if (status !== 0)
        Route_Message("メールを起動することが出来ませんでした。", ROUTE_MOBILE_CAPTION, MB_OK | MB_ICONERROR);
}

function Route_CopyMobileMail() {
    var text = Route_MobileText();
    if (text === "") return;
    if (Number(routeObject.CopyMail(text)) !== 0)
        Route_Message("本文のコピーに失敗しました。", ROUTE_MOBILE_CAPTION, MB_OK | MB_ICONERROR);
}

// ---- Saved routes ------------------------------------------------------------------------

var ROUTE_FORBIDDEN = "\\ / : , ; * ? \" < > |";

// Opens a route file: a result page for a file with its answer; a file without one may be
// searched again.
function Route_OpenFile(path) {
    var pkg = routeObject.Load(path);
    if (!pkg) {
        Route_Message("保存結果の読込に失敗しました。\nデータが破損している可能性があります。", "保存結果の読込", MB_OK | MB_ICONERROR);
        return false;
    }
    if (!pkg.DispList) {
        var ask = "このルートは道塗り情報が不足しているため、再検索を行います。\n\n検索結果画面で[結果を保存する]ボタンを押すと、道塗り情報を含めたルートが保存されます。";
        routeCondition = pkg.Condition;
        if (Route_Message(ask, "再検索", MB_YESNO | MB_ICONQUESTION) === IDYES) Route_Search(true);
        else Route_ShowSpots();
        return true;
    }
    routePreCondition = routeCondition;
    routePackage = pkg;
    routeLoaded = true;
    Route_ShowResult();
    return true;
}

// Runs fn while the frame holds other plug-ins back (a dialog of ours is open).
function Route_UnderExecLock(fn) {
    var frame = Route_Frame();
    frame.LockExecPlugin();
    try {
        return fn();
    } finally {
        frame.UnlockExecPlugin();
    }
}

// The saved-results button: the management dialog, then the route chosen in it.
function Route_OpenSaved() {
    if (routeSearching) return;
    var path = Route_UnderExecLock(function () { return String(routeObject.ShowRouteCtrlDlg() || ""); });
    if (path !== "") Route_OpenFile(path);
}

// "結果を保存する": the name dialog, then the result written under the name chosen.
function Route_SaveResult() {
    if (!routePackage || routeLoaded) return;
    var path = Route_UnderExecLock(function () { return String(routeObject.ShowRouteSaveDlg(routeCondition) || ""); });
    if (path === "") return;
    // A result without start time is saved with the departure it shows.
    var bare = String(routeCondition.StartTime || "") === "";
    var d = routeDeparture;
    if (bare && d)
        routeCondition.StartTime = Route_StartTimeOf(d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes());
    var status = routeObject.Save(path, routePackage);
    if (bare) routeCondition.StartTime = "";
    if (status < 0)
        Route_Message("保存に失敗しました。", "ルート結果の保存", MB_OK | MB_ICONERROR);
}

// Work handed over by another module: a whole route file in Base64 and the name to store it
// under in the route folder.
function Route_TakeHandedOver(name, blob) {
    var check = routeObject.CheckRouteName(name);
    var text = null;
    if (check === -1) text = "ルート名が入力されていません。";
    else if (check === -2) text = "ルート名には次の文字は使用できません。\n" + ROUTE_FORBIDDEN;
    else if (check === -3) text = "ルート名が長すぎます。";
    else if (check === -5) text = ".から始まるルート名は指定できません。";
    if (text !== null) {
        Route_Message(text, ROUTE_CAPTION, MB_OK | MB_ICONERROR);
        Route_ShowSpots();
        return;
    }
    if (check === -4 &&
        Route_Message("同名のルートが既に存在します。\n上書きしますか？", ROUTE_CAPTION, MB_YESNO | MB_ICONQUESTION) !== IDYES) {
        Route_ShowSpots();
        return;
    }
    var path = String(routeObject.RouteFolder) + "/" + name + ".vlr";
    var status = routeObject.AddRoute(path, blob);
    if (status !== 0) {
        text = status === -1 ? "ストリームが作成できません。" : status === -2 ? "ルートデータが不正です" : "ルートの保存に失敗しました。";
        Route_Message(text, ROUTE_CAPTION, MB_OK | MB_ICONERROR);
        Route_ShowSpots();
        return;
    }
    if (!Route_OpenFile(path)) Route_ShowSpots();
}
