// The station page: the departure and arrival station names (with a history of the names
// used), the searches for stations around the start or the goal and by name, with their
// progress and selection dialogs, and the start of the route searches once both are fixed.
"use strict";

var SS_MAX_NAME = 256;
var SS_MAX_HISTORY = 20;
var SS_ENDS = [
    { field: "FromName", name: "From", lon: "FromLon", lat: "FromLat", ok: "FromOK" },
    { field: "ToName", name: "To", lon: "ToLon", lat: "ToLat", ok: "ToOK" }
];
// The running station search: {goal, keyword, loader, then} or null; the station layer shown
// with the selection dialog; whether the layer is docked into the condition layer.
var ssRun = null;
var ssLayerDocked = null;

function SS_UI() { return crObject.StationSearchUI; }

function SS_Caption(goal, keyword) { return (goal ? "目的地" : "出発地") + (keyword ? "駅検索" : "周辺検索"); }

function SS_StatusText(status, name) {
    if (status === 1) return "駅が見つかりませんでした。駅名を直接入力してください。";
    if (status === -7) return "「" + name + "」に該当する駅が見つかりませんでした。";
    if (status === -8) return "「" + name + "」に該当する駅の候補が多すぎます。\n入力名称を長くしてください。";
    if (status === -1 || status === -5 || status === -6 || status === -9) return "アプリケーションエラー [14," + status + "]";
    return "サーバー接続に失敗しました。 [14," + status + "]";
}

// ---- The page ----------------------------------------------------------------------------

function CR_ShowStations() {
    CR_LeavePage();
    CR_RemoveResult();
    var cond = CR_Cond();
    if ((Number(cond.Count) | 0) < 2) {
        CR_ShowSpots();
        return;
    }
    crObject.CanAddSpot = false;
    CR_ShowPage("StationPage");
    CR_RefreshSpotLayer();
    CR_El("StartName").textContent = CR_Str(cond.Item(0).Name);
    CR_El("GoalName").textContent = CR_Str(cond.Item(1).Name);
    for (var i = 0; i < 2; ++i) CR_El(SS_ENDS[i].field).value = CR_Str(cond[SS_ENDS[i].name]);
    SS_FillHistory();
    SS_Refresh();
}

function SS_Refresh() {
    CR_El("StationSearch").disabled = CR_El("FromName").value === "" || CR_El("ToName").value === "";
}

// Clicking the start or the goal shows it on the map.
function SS_ShowSpot(i) {
    var spot = CR_Cond().Item(i);
    if (spot) CR_Frame().SetActiveSpot("", Number(spot.Longitude), Number(spot.Latitude), CR_Str(spot.Name));
    return false;
}

// An edited name is no longer a fixed station.
function SS_OnEdit(i) {
    var end = SS_ENDS[i];
    var cond = CR_Cond();
    cond[end.name] = CR_El(end.field).value;
    cond[end.ok] = false;
    SS_Refresh();
}

function SS_OnKey(e) {
    if (e && (e.keyCode === 13 || e.key === "Enter")) {
        if (!CR_El("StationSearch").disabled) SS_Search();
        return false;
    }
    return cmn_StopPrevPage(e);
}

// ---- History -----------------------------------------------------------------------------

function SS_History() {
    var text = CR_Str(crState.objHistoryItems);
    return text === "" ? [] : text.split("\n");
}

function SS_AddHistory(name) {
    if (name === "") return;
    var names = SS_History().filter(function (n) { return n !== name; });
    names.unshift(name);
    crState.objHistoryItems = names.slice(0, SS_MAX_HISTORY).join("\n");
    SS_FillHistory();
}

function SS_FillHistory() {
    var list = CR_El("StationHistory");
    while (list.firstChild) list.removeChild(list.firstChild);
    SS_History().forEach(function (name) {
        var option = document.createElement("option");
        option.value = name;
        list.appendChild(option);
    });
}

// ---- Searches ----------------------------------------------------------------------------

function SS_Online() {
    if (CR_Frame().NetConnect.bOnLine) return true;
    CR_Message("オフライン中です。オンラインに切替えてください。", "認証", MB_OK);
    return false;
}

// The search button: each end whose station is not fixed is searched by name, the departure
// first; then the route searches start.
function SS_Search() {
    if (ssRun) return;
    for (var i = 0; i < 2; ++i) {
        if (Array.from(CR_El(SS_ENDS[i].field).value).length > SS_MAX_NAME) {
            CR_Message("駅名が長すぎます。\n駅名を入力しなおしてください。", CR_CAPTION, MB_OK | MB_ICONERROR);
            return;
        }
    }
    if (!SS_Online()) return;
    SS_Continue();
}

function SS_Continue() {
    var cond = CR_Cond();
    for (var i = 0; i < 2; ++i) {
        var end = SS_ENDS[i];
        if (CR_True(cond[end.ok])) continue;
        var name = CR_El(end.field).value;
        if (name === "") return;
        SS_AddHistory(name);
        SS_NameSearch(i, name);
        return;
    }
    CR_StartSearch();
}

// Shows the progress dialog and starts a station search; false (with its message) when the
// search did not start.
function SS_Begin(goal, keyword, loader, name, start, then) {
    var ui = SS_UI();
    var progress = ui.ProgressDlg;
    ssRun = { goal: goal, keyword: keyword, loader: loader, then: then };
    CR_LockExec();
    progress.OnCancel = SS_OnProgressCancel;
    loader.OnComplete = SS_OnComplete;
    loader.OnCompleteCancel = SS_OnCancelled;
    progress.Hide();
    progress.Show(goal ? 1 : 0, keyword ? 1 : 0);
    var status = Number(start());
    if (status !== 0 && ssRun && ssRun.loader === loader) {
        SS_End();
        CR_Message(SS_StatusText(status, name), SS_Caption(goal, keyword), MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// The search is over: its dialogs close and the lock goes.
function SS_End() {
    var run = ssRun;
    ssRun = null;
    var ui = SS_UI();
    ui.ProgressDlg.Hide();
    ui.SelectDlg.Hide();
    SS_RemoveStationLayer();
    if (run) {
        run.loader.OnComplete = null;
        run.loader.OnCompleteCancel = null;
        CR_UnlockExec();
    }
}

// Leaving the page: a running search is cancelled, the dialogs close.
function SS_Abort() {
    if (!crObject) return;
    var run = ssRun;
    if (run && run.loader.Exec) {
        run.loader.OnCompleteCancel = null;
        run.loader.Cancel();
    }
    SS_End();
}

function SS_OnProgressCancel() {
    if (!ssRun) return 0;
    if (ssRun.loader.Exec) ssRun.loader.Cancel();
    else SS_End();
    return 0;
}

function SS_OnCancelled() {
    SS_End();
    return 0;
}

function SS_OnComplete(status, result) {
    var run = ssRun;
    if (!run) return 0;
    SS_UI().ProgressDlg.Hide();
    run.then(Number(status), result);
    return 0;
}

// Fixes end i on a station item.
function SS_Take(i, item) {
    var end = SS_ENDS[i];
    var cond = CR_Cond();
    var name = CR_Str(item.Name);
    cond[end.name] = name;
    cond[end.lon] = Number(item.Longitude) | 0;
    cond[end.lat] = Number(item.Latitude) | 0;
    cond[end.ok] = true;
    CR_El(end.field).value = name;
    SS_AddHistory(name);
    SS_Refresh();
}

// The selection dialog over a result, with its stations on the map; chosen(item) on OK.
function SS_Offer(i, keyword, result, chosen) {
    var ui = SS_UI();
    var select = ui.SelectDlg;
    SS_ShowStationLayer(result);
    select.OnOK = function (item) {
        SS_End();
        chosen(item);
        return 0;
    };
    select.OnCancel = function () {
        SS_End();
        return 0;
    };
    select.Hide();
    select.Show(i === 1 ? 1 : 0, keyword ? 1 : 0, result, Number(window.screenX) | 0, Number(window.screenY) | 0);
}

// The stations offered are marks on the map: docked into the condition layer when there is
// one, else a layer of their own.
function SS_ShowStationLayer(result) {
    var frame = CR_Frame();
    var layer = null;
    try { layer = crObject.CreateStationSpot(result); } catch (e) { layer = null; }
    if (!layer) return;
    layer.Activate(-1);
    var spot = (Number(CR_Cond().Count) | 0) > 0 ? CR_RefreshSpotLayer() : null;
    if (spot) {
        spot.Docking(layer);
        ssLayerDocked = spot;
    } else {
        frame.SetObject(CR_STATION_LAYER, layer);
        frame.ActivateObject(CR_STATION_LAYER);
    }
    try { frame.Map.Refresh(); } catch (e2) { }
}

function SS_RemoveStationLayer() {
    if (ssLayerDocked) {
        ssLayerDocked.Docking(null);
        ssLayerDocked = null;
        try { CR_Frame().Map.Refresh(); } catch (e) { }
    }
    CR_Frame().SetObject(CR_STATION_LAYER, null);
}

// A name search for end i: one station is taken as it is, several are offered.
function SS_NameSearch(i, name) {
    var loader = crObject.StationSearch;
    SS_Begin(i === 1, true, loader, name, function () { return loader.Search(name); }, function (status, result) {
        var count = status === 0 && result ? Number(result.Count) | 0 : 0;
        if (status === 0 && count === 0) status = -7;
        if (status !== 0) {
            SS_End();
            CR_Message(SS_StatusText(status, name), SS_Caption(i === 1, true), MB_OK | MB_ICONERROR);
            return;
        }
        if (count === 1) {
            var item = result.Item(0);
            SS_End();
            SS_Take(i, item);
            SS_Continue();
            return;
        }
        SS_Offer(i, true, result, function (item) {
            SS_Take(i, item);
            SS_Continue();
        });
    });
}

// The radius button of end i: stations around the start (0) or the goal (1).
function SS_RoundSearch(i) {
    if (ssRun) return;
    var spot = CR_Cond().Item(i);
    if (!spot || !SS_Online()) return;
    var radius = Number(crSettings.Radius) || 100;
    var loader = crObject.StationRoundSearch;
    var lon = Number(spot.Longitude) | 0, lat = Number(spot.Latitude) | 0;
    SS_Begin(i === 1, false, loader, "", function () { return loader.Search(lon, lat, radius); }, function (status, result) {
        if (status === 0 && (!result || (Number(result.Count) | 0) === 0)) status = 1;
        if (status !== 0) {
            SS_End();
            CR_Message(SS_StatusText(status, ""), SS_Caption(i === 1, false), MB_OK | MB_ICONERROR);
            return;
        }
        SS_Offer(i, false, result, function (item) { SS_Take(i, item); });
    });
}
