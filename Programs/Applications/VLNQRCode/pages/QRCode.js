// The QR code page: shows the code of the shown position and makes it again once the map has
// stood still for a second after it moved or changed its scale; copies it to the clipboard.
"use strict";

var QR_PLUGIN = "QRCode";
var QR_CAPTION = "divadav";
var QR_MB_OK = 0, QR_MB_ICONERROR = 0x10;

var qrObject = null;
var qrPath = "";
var qrTimer = 0;
var qrChanged = false;
var qrLast = "";

function QR_Frame() { return window.external.Frame; }
function QR_El(id) { return document.getElementById(id); }

function QR_Message(text) {
    window.external.Window.MessageBox(text, QR_CAPTION, QR_MB_OK | QR_MB_ICONERROR);
}

// The position and scale as one text, to see whether they changed.
function QR_Now() {
    var g = QR_Frame().Global;
    return (Number(g.Longitude) | 0) + "," + (Number(g.Latitude) | 0) + "," + (Number(g.RealScale) | 0);
}

function QR_OnLoad() {
    qrObject = QR_Frame().PluginManager.GetPlugin(QR_PLUGIN);
    qrObject.OnChangedPosHandler = QR_OnChanged;
    qrObject.OnChangedRealScaleHandler = QR_OnChanged;
    qrPath = String(qrObject.GetBitmapFilePath());
    QR_Make();
    qrTimer = window.setInterval(QR_OnTimer, 1000);
}

function QR_OnUnload() {
    if (qrTimer) window.clearInterval(qrTimer);
    qrTimer = 0;
    if (!qrObject) return;
    qrObject.OnChangedPosHandler = null;
    qrObject.OnChangedRealScaleHandler = null;
    qrObject = null;
}

function QR_OnChanged() {
    qrChanged = true;
    return 0;
}

// Every second: once a change has stood for a second, the code is made again.
function QR_OnTimer() {
    var now = QR_Now();
    if (qrChanged && now === qrLast) {
        qrChanged = false;
        QR_Make();
    }
    qrLast = now;
}

function QR_Make() {
    qrLast = QR_Now();
    var status = Number(qrObject.MakeQRCode()) | 0;
    if (status !== 0) {
        QR_El("QRImage").removeAttribute("src");
        QR_Message("2次元バーコード（QRコード）の表示に失敗しました。[" + status + "]");
        return status;
    }
    // The time keeps the browser from showing an old copy.
    QR_El("QRImage").src = qrPath + "?" + new Date().getTime();
    return 0;
}

function QR_Copy() {
    var status = Number(qrObject.MakeQRCode()) | 0;
    if (status === 0 || status === -3) status = Number(qrObject.CopyQR()) | 0;
    if (status !== 0)
        QR_Message("2次元バーコード（QRコード）のクリップボードへの保存に失敗しました。[" + status + "]");
    return status;
}

function QR_Close() { QR_Frame().StopPlugin(QR_PLUGIN); }
