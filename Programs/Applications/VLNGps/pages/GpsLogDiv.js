// The division page: two sliders choose the start and the goal fix of the shown log, the map
// shows them as a blue and a red arrow, and the part between them becomes a new log. The copy
// counts every $GPRMC sentence of the file, so the page hands over each chosen fix's sentence
// number (Index), not its place among the fixes.
"use strict";

var GPSDIV_PLUGIN = "Gps";
var GPSDIV_LAYER = "Gps";
var GPSDIV_MB_OK = 0, GPSDIV_MB_ERROR = 0x10, GPSDIV_MB_INFO = 0x40;

var gpsDivObject = null;
var gpsDivLayer = null;
var gpsDivDisp = null;
var gpsDivPath = "";

function GpsDiv_Frame() { return window.external.Frame; }
function GpsDiv_El(id) { return document.getElementById(id); }
function GpsDiv_Text(v) { return v === undefined || v === null ? "" : String(v); }
function GpsDiv_Message(text, caption, style) {
    return window.external.Window.MessageBox(text, caption, style);
}

function GpsDiv_OnLoad() {
    gpsDivObject = GpsDiv_Frame().PluginManager.GetPlugin(GPSDIV_PLUGIN);
    var work = cmn_GetWork(GPSDIV_PLUGIN);
    gpsDivDisp = work.LogDisp || null;
    gpsDivPath = GpsDiv_Text(work.LogPath);
    var count = gpsDivDisp ? Number(gpsDivDisp.Count) | 0 : 0;
    if (count < 1 || gpsDivPath === "") {
        GpsDiv_Back();
        return;
    }
    GpsDiv_El("LogName").textContent = gpsDivPath.substring(gpsDivPath.lastIndexOf("\\") + 1);
    ["StartSlider", "GoalSlider"].forEach(function (id) { GpsDiv_El(id).max = String(count); });
    GpsDiv_El("StartSlider").value = "1";
    GpsDiv_El("GoalSlider").value = String(count);
    gpsDivLayer = gpsDivObject.GpsLogDiv.CreateLogDivLayer();
    GpsDiv_Update();
}

function GpsDiv_OnUnload() {
    if (!gpsDivObject) return;
    if (gpsDivLayer) {
        gpsDivObject.GpsLogDiv.DeleteLogDivLayer();
        GpsDiv_Frame().SetObject(GPSDIV_LAYER, null);
    }
    gpsDivLayer = null;
    gpsDivDisp = null;
    gpsDivObject = null;
}

function GpsDiv_Value(id) { return parseInt(GpsDiv_El(id).value, 10) || 1; }

// The start never passes the goal: the slider moved pushes the other one along.
function GpsDiv_OnSlider(which) {
    var s = GpsDiv_Value("StartSlider"), g = GpsDiv_Value("GoalSlider");
    if (s > g) {
        if (which === "Start") GpsDiv_El("GoalSlider").value = String(s);
        else GpsDiv_El("StartSlider").value = String(g);
    }
    GpsDiv_Update();
}

function GpsDiv_TimeText(item) {
    var t = GpsDiv_Text(item.Time);
    if (!/^[0-9]{12}$/.test(t)) return t;
    return t.substring(0, 4) + "/" + t.substring(4, 6) + "/" + t.substring(6, 8) + " " +
           t.substring(8, 10) + ":" + t.substring(10, 12);
}

function GpsDiv_Update() {
    var start = gpsDivDisp.Item(GpsDiv_Value("StartSlider") - 1);
    var goal = gpsDivDisp.Item(GpsDiv_Value("GoalSlider") - 1);
    GpsDiv_El("StartText").textContent = GpsDiv_TimeText(start);
    GpsDiv_El("GoalText").textContent = GpsDiv_TimeText(goal);
    if (!gpsDivLayer) return;
    var frame = GpsDiv_Frame();
    var arrows = frame.CreateItem();
    arrows.StartLon = Number(start.Longitude) | 0;
    arrows.StartLat = Number(start.Latitude) | 0;
    arrows.GoalLon = Number(goal.Longitude) | 0;
    arrows.GoalLat = Number(goal.Latitude) | 0;
    gpsDivLayer.Create(arrows);
    gpsDivLayer.ActivateAll(true);
    frame.SetObject(GPSDIV_LAYER, gpsDivLayer);
    frame.ActivateObject(GPSDIV_LAYER);
}

function GpsDiv_Divide() {
    var frame = GpsDiv_Frame();
    var div = gpsDivObject.GpsLogDiv;
    var settings = frame.CreateItem();
    settings.FileName = gpsDivPath + ".dat";
    settings.StartPoint = Number(gpsDivDisp.Item(GpsDiv_Value("StartSlider") - 1).Index);
    settings.GoalPoint = Number(gpsDivDisp.Item(GpsDiv_Value("GoalSlider") - 1).Index);
    GpsDiv_El("Busy").textContent = "新規ログファイルを作成中です。";
    GpsDiv_El("DivideButton").disabled = true;
    var result;
    frame.LockExecPlugin();
    try {
        result = Number(div.StartLogDiv(settings)) | 0;
    } finally {
        frame.UnlockExecPlugin();
        GpsDiv_El("Busy").textContent = "";
        GpsDiv_El("DivideButton").disabled = false;
    }
    if (result === -1) {
        GpsDiv_Message("ログファイルの保存に失敗しました。", "ログファイルの保存", GPSDIV_MB_OK | GPSDIV_MB_ERROR);
        return;
    }
    if (result !== 0) return;
    GpsDiv_Message("保存しました。", "ログファイルの保存", GPSDIV_MB_OK | GPSDIV_MB_INFO);
    // The new log is in the GPS folder itself; the list shows it selected.
    cmn_GetWork(GPSDIV_PLUGIN).LogSelected = GpsDiv_Text(div.NewLogName);
    GpsDiv_Back();
}

function GpsDiv_Back() {
    if (window.parent && window.parent.Gps_ShowBody) window.parent.Gps_ShowBody("GpsLog.html");
}
