// The log page: the log folder tree with its operations (folders, renaming, deleting, moving
// by dragging, joining), and the log shown on the map as a track with its total distance,
// start and end time. The work item keeps the shown log and the selection between showings.
"use strict";

var GPSLOG_PLUGIN = "Gps";
var GPSLOG_DRAWER = "Gps";
var GPSLOG_MAX_LEVEL = 4;
var GPSLOG_MB_OK = 0, GPSLOG_MB_YESNO = 4, GPSLOG_MB_ERROR = 0x10, GPSLOG_MB_QUESTION = 0x20,
    GPSLOG_MB_INFO = 0x40, GPSLOG_IDYES = 6;

var gpsLogObject = null;
var gpsLogTree = null;
var gpsLogShown = null;   // the path of the log on the map, or null

function GpsLog_Frame() { return window.external.Frame; }
function GpsLog_Object() { return gpsLogObject; }
function GpsLog_El(id) { return document.getElementById(id); }
function GpsLog_Work() { return cmn_GetWork(GPSLOG_PLUGIN); }
function GpsLog_Message(text, caption, style) {
    return Number(window.external.Window.MessageBox(text, caption, style)) | 0;
}
function GpsLog_Busy(text) { GpsLog_El("Busy").textContent = text; }
function GpsLog_Status(item) { return item ? Number(item.Status) | 0 : -1; }

// Calls that open a dialog run under the plug-in execution lock, released whatever they do.
function GpsLog_Locked(fn) {
    GpsLog_Frame().LockExecPlugin();
    try {
        return fn();
    } finally {
        GpsLog_Frame().UnlockExecPlugin();
    }
}

function GpsLog_OnLoad() {
    gpsLogObject = GpsLog_Frame().PluginManager.GetPlugin(GPSLOG_PLUGIN);
    gpsLogTree = new GpsLogTree(gpsLogObject.GpsLogTree, GpsLog_El("LogList"));
    gpsLogTree.onPick = GpsLog_OnPick;
    gpsLogTree.onMove = GpsLog_Move;
    gpsLogTree.Build();
    var work = GpsLog_Work();
    var shown = GpsTree_Text(work.LogPath);
    var selected = GpsTree_Text(work.LogSelected);
    if (selected !== "") {
        gpsLogTree.Reveal(selected);
        gpsLogTree.Select(selected);
    }
    if (shown !== "" && work.LogDisp) {
        gpsLogShown = shown;
        GpsLog_ShowInfo(shown, work.LogDisp);
    }
    GpsLog_Enable();
}

function GpsLog_OnUnload() {
    var work = GpsLog_Work();
    var list = gpsLogTree ? gpsLogTree.SelectionList() : [];
    work.LogSelected = list.length === 1 ? list[0].Path : "";
    gpsLogTree = null;
    gpsLogObject = null;
}

function GpsLog_OnKeyDown(e) {
    if (e && e.keyCode === 46) {
        GpsLog_Delete();
        return false;
    }
    return cmn_StopPrevPage(e);
}

function GpsLog_Selection() { return gpsLogTree.SelectionList(); }
function GpsLog_Single() {
    var list = GpsLog_Selection();
    return list.length === 1 ? list[0] : null;
}

function GpsLog_Enable() {
    var list = GpsLog_Selection();
    var single = list.length === 1 ? list[0] : null;
    var logs = list.filter(function (e) { return e.Type === GPS_TYPE_LOG; });
    GpsLog_El("Rename").disabled = !single || single.Type === GPS_TYPE_TOP;
    GpsLog_El("Delete").disabled = list.length === 0 || list.some(function (e) { return e.Type === GPS_TYPE_TOP; });
    GpsLog_El("Join").disabled = !(logs.length === 2 && list.length === 2);
    GpsLog_El("Divide").disabled = gpsLogShown === null || !GpsLog_Work().LogDisp ||
                                   (Number(GpsLog_Work().LogDisp.Count) | 0) < 1;
    GpsLog_El("CloseLog").disabled = gpsLogShown === null;
}

// A click on a log shows it; a click on a folder or the control key only selects.
function GpsLog_OnPick(entry) {
    if (entry && entry.Type === GPS_TYPE_LOG) GpsLog_ShowLog(entry.Path);
    GpsLog_Enable();
}

// "200704120930" as "2007/04/12 09:30".
function GpsLog_FormatTime(t) {
    t = GpsTree_Text(t);
    if (!/^[0-9]{12}$/.test(t)) return t;
    return t.substring(0, 4) + "/" + t.substring(4, 6) + "/" + t.substring(6, 8) + " " +
           t.substring(8, 10) + ":" + t.substring(10, 12);
}

function GpsLog_ShowInfo(path, disp) {
    var title = path.substring(path.lastIndexOf("\\") + 1);
    GpsLog_El("LogName").textContent = title;
    var km = (Number(disp.TotalDistance) || 0) / 1000;
    GpsLog_El("TotalDistance").textContent = "総距離：" + km.toFixed(2) + "km";
    var start = GpsTree_Text(disp.StartTime), goal = GpsTree_Text(disp.GoalTime);
    GpsLog_El("StartTime").textContent = start !== "" ? "開始時間：" + GpsLog_FormatTime(start) : "";
    GpsLog_El("GoalTime").textContent = goal !== "" ? "終了時間：" + GpsLog_FormatTime(goal) : "";
}

function GpsLog_ClearInfo() {
    ["LogName", "TotalDistance", "StartTime", "GoalTime"].forEach(function (id) { GpsLog_El(id).textContent = ""; });
}

// Loads the log, fits the map's scale to it, draws its track and centres the map on it.
function GpsLog_ShowLog(path) {
    var frame = GpsLog_Frame();
    var disp = gpsLogObject.GpsLogMng.LoadGpsLog(path);
    if (!disp) return;
    var work = GpsLog_Work();
    work.LogPath = path;
    work.LogDisp = disp;
    gpsLogShown = path;
    GpsLog_ShowInfo(path, disp);
    if ((Number(disp.Count) | 0) > 0) {
        frame.SetRealScale("MapWindow", Number(disp.RealScale) | 0);
        frame.SetRouteDrawer(GPSLOG_DRAWER, disp.GpsRouteDrawer);
        frame.ActivateRouteDrawer(GPSLOG_DRAWER);
        frame.SetPosition("", Number(disp.BaseLongitude) | 0, Number(disp.BaseLatitude) | 0);
    } else {
        frame.SetRouteDrawer(GPSLOG_DRAWER, null);
    }
    GpsLog_Enable();
}

function GpsLog_CloseLog() {
    if (gpsLogShown === null) return;
    GpsLog_Frame().SetRouteDrawer(GPSLOG_DRAWER, null);
    gpsLogShown = null;
    var work = GpsLog_Work();
    work.LogPath = "";
    work.LogDisp = null;
    GpsLog_ClearInfo();
    GpsLog_Enable();
}

// A shown log that was renamed, moved or deleted is no longer shown.
function GpsLog_Forget(path, isFolder) {
    if (gpsLogShown === null) return;
    if (gpsLogShown === path || (isFolder && gpsLogShown.indexOf(path + "\\") === 0)) GpsLog_CloseLog();
}

// Lists the folder anew and selects the entry with the title in it (if any).
function GpsLog_Refresh(folder, title) {
    gpsLogTree.Reveal(GpsTree_Join(folder, "x"));
    gpsLogTree.OpenFolder(folder, true);
    if (title !== "") gpsLogTree.Select(GpsTree_Join(folder, title));
    GpsLog_Enable();
}

// The folder new entries go to: the selected folder, a selected log's folder or the top.
function GpsLog_TargetFolder() {
    var e = GpsLog_Single();
    if (!e) return "";
    if (e.Type === GPS_TYPE_LOG) return e.ParentPath;
    return e.Path;
}

function GpsLog_AddFolder() {
    var parent = GpsLog_TargetFolder();
    var level = Number(gpsLogObject.GpsLogTree.GetFolderLevel(parent)) | 0;
    if (level < 0) {
        GpsLog_Message("フォルダの作成に失敗しました。\n", "フォルダ作成", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
        return;
    }
    if (level >= GPSLOG_MAX_LEVEL) {
        GpsLog_Message("これ以上フォルダ階層を深くすることは出来ません。", "フォルダ作成", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
        return;
    }
    var item = GpsLog_Locked(function () { return gpsLogObject.GpsLogTree.AddFolder(parent); });
    var status = GpsLog_Status(item);
    if (status < 0) {
        GpsLog_Message("フォルダの作成に失敗しました。\n" + status, "フォルダ作成", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
        return;
    }
    if (status === 0) GpsLog_Refresh(parent, GpsTree_Text(item.Title));
}

function GpsLog_Rename() {
    var e = GpsLog_Single();
    if (!e || e.Type === GPS_TYPE_TOP) return;
    var tree = gpsLogObject.GpsLogTree;
    var folder = e.Type === GPS_TYPE_FOLDER;
    var item = GpsLog_Locked(function () {
        return folder ? tree.EditFolder(e.ParentPath, e.Title) : tree.EditGps(e.ParentPath, e.Title);
    });
    var status = GpsLog_Status(item);
    if (status < 0) {
        if (folder)
            GpsLog_Message("フォルダ名の編集に失敗しました。\n" + status, "フォルダ名の編集", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
        else
            GpsLog_Message("ログファイルの編集に失敗しました。\n" + status, "ログファイル名の編集", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
        return;
    }
    if (status !== 0) return;
    var title = GpsTree_Text(item.Title);
    var shown = gpsLogShown === e.Path;
    GpsLog_Forget(e.Path, folder);
    GpsLog_Refresh(e.ParentPath, title);
    if (shown) GpsLog_ShowLog(GpsTree_Join(e.ParentPath, title));
}

function GpsLog_Delete() {
    var list = GpsLog_Selection();
    if (list.length === 0 || list.some(function (e) { return e.Type === GPS_TYPE_TOP; })) return;
    var tree = gpsLogObject.GpsLogTree;
    var failed = 0;
    for (var i = 0; i < list.length; ++i) {
        var e = list[i];
        var folder = e.Type === GPS_TYPE_FOLDER;
        var question = folder ? "フォルダ’" + e.Title + "’とフォルダに含まれる全てのログファイルを削除してもよろしいですか？"
                              : "’" + e.Title + "’を削除してもよろしいですか？";
        if (GpsLog_Message(question, folder ? "フォルダの削除" : "ログファイルの削除",
                           GPSLOG_MB_YESNO | GPSLOG_MB_QUESTION) !== GPSLOG_IDYES)
            return;
        var status = Number(folder ? tree.RemoveFolder(e.Path) : tree.RemoveGps(e.Path)) | 0;
        if (status !== 0) ++failed;
        else GpsLog_Forget(e.Path, folder);
    }
    if (failed === list.length)
        GpsLog_Message("ログファイルの削除に失敗しました。", "GPSログファイルの削除", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
    GpsLog_Refresh(list[0].ParentPath, "");
}

// A drag of the selection (or of the entry pressed, when it is not selected) onto a folder or
// the top entry: each entry moves there, asked first when the name is taken.
function GpsLog_Move(source, onto) {
    var pressed = gpsLogTree.Entry(source);
    if (!pressed) return;
    var list = gpsLogTree.selected.indexOf(source) >= 0 ? GpsLog_Selection() : [pressed];
    var destination = onto.Type === GPS_TYPE_LOG ? onto.ParentPath : onto.Path;
    list = list.filter(function (e) { return e.Type !== GPS_TYPE_TOP && e.ParentPath !== destination; });
    if (list.length === 0) return;
    var moved = [], failed = false, shown = null;
    list.forEach(function (e) {
        var result = GpsLog_MoveOne(e, destination);
        if (result === null) return;
        if (!result) {
            failed = true;
            return;
        }
        if (gpsLogShown === e.Path) shown = GpsTree_Join(destination, e.Title);
        GpsLog_Forget(e.Path, e.Type === GPS_TYPE_FOLDER);
        moved.push(e);
    });
    if (failed) GpsLog_Message("移動に失敗しました。", "移動", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
    if (moved.length === 0) return;
    GpsLog_Refresh(moved[0].ParentPath, "");
    GpsLog_Refresh(destination, moved[0].Title);
    if (moved.length > 1) {
        gpsLogTree.selected = moved.map(function (e) { return GpsTree_Join(destination, e.Title); })
            .filter(function (p) { return gpsLogTree.nodes.has(p); });
        gpsLogTree.Paint();
    }
    if (shown !== null) GpsLog_ShowLog(shown);
    GpsLog_Enable();
}

// Moves one entry into the folder: true when moved, false when the move failed, null when it
// was refused (too deep, into itself, or the user kept the entry of the same name).
function GpsLog_MoveOne(e, destination) {
    var tree = gpsLogObject.GpsLogTree;
    var to = GpsTree_Join(destination, e.Title);
    if (e.Type === GPS_TYPE_FOLDER) {
        if (destination === e.Path || destination.indexOf(e.Path + "\\") === 0) return null;
        var level = Number(tree.CheckFolderLevel(e.Path, destination)) | 0;
        if (level < 0) return false;
        if (level > GPSLOG_MAX_LEVEL) {
            GpsLog_Message("フォルダ階層が深すぎます。移動できません。", "移動", GPSLOG_MB_OK | GPSLOG_MB_ERROR);
            return null;
        }
        if ((Number(tree.CheckFolderExist(to)) | 0) === 1 &&
            GpsLog_Message("同一名称のフォルダが存在します。上書きしますか？", "移動", GPSLOG_MB_YESNO | GPSLOG_MB_QUESTION) !== GPSLOG_IDYES)
            return null;
        return (Number(tree.MoveFolder(e.Path, to)) | 0) === 0;
    }
    if ((Number(tree.CheckGpsExist(to)) | 0) === 1 &&
        GpsLog_Message("同一名称のログファイルが存在します。上書きしますか？", "移動", GPSLOG_MB_YESNO | GPSLOG_MB_QUESTION) !== GPSLOG_IDYES)
        return null;
    return (Number(tree.MoveGps(e.Path, to)) | 0) === 0;
}

function GpsLog_Join() {
    var list = GpsLog_Selection();
    if (list.length !== 2 || list[0].Type !== GPS_TYPE_LOG || list[1].Type !== GPS_TYPE_LOG) return;
    var joined = GpsJoin_Start(list[0].Path, list[1].Path);
    if (joined !== null) GpsLog_Refresh("", joined);
}

// Division works on the shown log, in the division page.
function GpsLog_Divide() {
    if (gpsLogShown === null) return;
    var work = GpsLog_Work();
    work.LogSelected = gpsLogShown;
    window.parent.Gps_ShowBody("GpsLogDiv.html");
}
