// The current-location page: the receiver's port and rate (profile section "Gps"), the start
// and stop of the GPS engine, and what the engine reports (fix modes, a lost receiver, a log
// that cannot be written). The map's centre mark is hidden while the engine runs.
"use strict";

var GPSLOC_PLUGIN = "Gps";
var GPSLOC_MB_OK = 0, GPSLOC_MB_ERROR = 0x10;
var GPSLOC_WAITING = "現在地を取得中です...";

var gpsLocObject = null;
var gpsLocEngine = null;
var gpsLocRunning = false;
var gpsLocCenterMark = null;  // the map's centre mark setting before the start

function GpsLoc_Frame() { return window.external.Frame; }
function GpsLoc_El(id) { return document.getElementById(id); }
function GpsLoc_Text(v) { return v === undefined || v === null ? "" : String(v); }
function GpsLoc_Message(text, caption) {
    return window.external.Window.MessageBox(text, caption, GPSLOC_MB_OK | GPSLOC_MB_ERROR);
}

function GpsLoc_OnLoad() {
    gpsLocObject = GpsLoc_Frame().PluginManager.GetPlugin(GPSLOC_PLUGIN);
    gpsLocEngine = gpsLocObject.GpsEngine;
    GpsLoc_ReadProfile();
    GpsLoc_ShowRunning(false);
}

function GpsLoc_OnUnload() {
    GpsLoc_WriteProfile();
    GpsLoc_Stop();
    if (gpsLocEngine) gpsLocEngine.GpsStatusCB = null;
    gpsLocEngine = null;
    gpsLocObject = null;
}

// Port 1 at 4800 bits per second with the log saved, unless the profile says otherwise.
function GpsLoc_ReadProfile() {
    var section = GpsLoc_Frame().Profile.Read("Gps");
    var port = section ? GpsLoc_Text(section.GpsPortNo) : "";
    var rate = section ? GpsLoc_Text(section.GpsBaudRate) : "";
    var save = section ? GpsLoc_Text(section.GpsSaveLog) : "";
    GpsLoc_El("PortNo").value = port !== "" ? port : "1";
    GpsLoc_El("BaudRate").value = rate !== "" ? rate : "4800";
    GpsLoc_El("SaveLog").checked = save !== "0";
}

function GpsLoc_WriteProfile() {
    var frame = GpsLoc_Frame();
    var section = frame.Profile.Read("Gps") || frame.CreateItem();
    section.GpsPortNo = GpsLoc_El("PortNo").value;
    section.GpsBaudRate = GpsLoc_El("BaudRate").value;
    section.GpsSaveLog = GpsLoc_El("SaveLog").checked ? "1" : "0";
    frame.Profile.Write("Gps", section);
}

function GpsLoc_ShowRunning(running) {
    GpsLoc_El("StartButton").disabled = running;
    GpsLoc_El("StopButton").disabled = !running;
    GpsLoc_El("PortNo").disabled = running;
    GpsLoc_El("BaudRate").disabled = running;
    GpsLoc_El("SaveLog").disabled = running;
    GpsLoc_El("StatusPic").className = "";
    GpsLoc_El("StatusText").textContent = running ? GPSLOC_WAITING : "";
}

function GpsLoc_HideCenterMark(hide) {
    var map = GpsLoc_Frame().Map;
    if (!map) return;
    if (hide) {
        gpsLocCenterMark = map.CenterMark;
        map.CenterMark = 0;
    } else if (gpsLocCenterMark !== null) {
        map.CenterMark = gpsLocCenterMark;
        gpsLocCenterMark = null;
    }
}

function GpsLoc_Start() {
    if (gpsLocRunning) return;
    var port = GpsLoc_El("PortNo").value, rate = GpsLoc_El("BaudRate").value;
    if (!/^[0-9]+$/.test(port)) {
        GpsLoc_Message("ポート番号は、半角数字で入力して下さい。", "GPS設定");
        return;
    }
    if (!/^[0-9]+$/.test(rate)) {
        GpsLoc_Message("ボーレートは、半角数字で入力して下さい。", "GPS設定");
        return;
    }
    GpsLoc_WriteProfile();
    var settings = GpsLoc_Frame().CreateItem();
    settings.PortNo = parseInt(port, 10);
    settings.BaudRate = parseInt(rate, 10);
    settings.SaveLog = GpsLoc_El("SaveLog").checked ? 1 : 0;
    gpsLocEngine.GpsStatusCB = GpsLoc_OnStatus;
    if ((Number(gpsLocEngine.StartGpsEngine(settings)) | 0) === 0) {
        GpsLoc_Message("GPSレシーバに接続できませんでした。", "GPS接続");
        return;
    }
    gpsLocRunning = true;
    GpsLoc_HideCenterMark(true);
    GpsLoc_ShowRunning(true);
}

function GpsLoc_Stop() {
    if (!gpsLocRunning) return;
    gpsLocRunning = false;
    gpsLocEngine.StopGpsEngine();
    GpsLoc_HideCenterMark(false);
    GpsLoc_ShowRunning(false);
}

// The engine's reports: fix modes 1 to 3, -1 the receiver is gone, other negative codes a log
// that cannot be written.
function GpsLoc_OnStatus(code) {
    code = Number(code) | 0;
    if (code === -1) {
        GpsLoc_Stop();
        GpsLoc_Message("GPSレシーバとの接続が切断されました。", "GPS接続");
    } else if (code < 0) {
        GpsLoc_Stop();
        GpsLoc_Message("ログファイルの保存に失敗しました。\n現在地表示を停止します。", "ログファイルの保存");
    } else if (code === 2 || code === 3) {
        GpsLoc_El("StatusPic").className = "fix";
        GpsLoc_El("StatusText").textContent = "";
    } else if (code === 1) {
        GpsLoc_El("StatusPic").className = "";
        GpsLoc_El("StatusText").textContent = GPSLOC_WAITING;
    }
    return 0;
}
