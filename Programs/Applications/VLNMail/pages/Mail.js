// The mail page: shows the mail text of the shown position and makes it again once the map
// has stood still for a second after it moved or changed its scale; sends it to the mail
// program or copies it. The text is shown as text, never as markup.
"use strict";

var ML_PLUGIN = "Mail";
var ML_CAPTION = "ミチシルベ";
var ML_MB_OK = 0, ML_MB_ICONERROR = 0x10;

var mlObject = null;
var mlTimer = 0;
var mlChanged = false;
var mlLast = "";

function ML_Frame() { return window.external.Frame; }
function ML_El(id) { return document.getElementById(id); }

function ML_Message(text) {
    window.external.Window.MessageBox(text, ML_CAPTION, ML_MB_OK | ML_MB_ICONERROR);
}

function ML_Now() {
    var g = ML_Frame().Global;
    return (Number(g.Longitude) | 0) + "," + (Number(g.Latitude) | 0) + "," + (Number(g.RealScale) | 0);
}

function ML_OnLoad() {
    mlObject = ML_Frame().PluginManager.GetPlugin(ML_PLUGIN);
    mlObject.OnChangedPosHandler = ML_OnChanged;
    mlObject.OnChangedRealScaleHandler = ML_OnChanged;
    ML_Make();
    mlTimer = window.setInterval(ML_OnTimer, 1000);
}

function ML_OnUnload() {
    if (mlTimer) window.clearInterval(mlTimer);
    mlTimer = 0;
    if (!mlObject) return;
    mlObject.OnChangedPosHandler = null;
    mlObject.OnChangedRealScaleHandler = null;
    mlObject = null;
}

function ML_OnChanged() {
    mlChanged = true;
    return 0;
}

function ML_OnTimer() {
    var now = ML_Now();
    if (mlChanged && now === mlLast) {
        mlChanged = false;
        ML_Make();
    }
    mlLast = now;
}

// A fresh text, or "" (with the message) when none comes back.
function ML_Create() {
    var text = "";
    try {
        text = String(mlObject.CreateMail() || "");
    } catch (e) {
        text = "";
    }
    return text;
}

function ML_Make() {
    mlLast = ML_Now();
    var text = ML_Create();
    ML_El("MailText").value = text;
    ML_Enable();
    if (text === "") ML_Message("メールを作成することが出来ませんでした。");
    return text;
}

function ML_Enable() {
    var empty = ML_El("MailText").value === "";
    ML_El("SendButton").disabled = empty;
    ML_El("CopyButton").disabled = empty;
}

function ML_Send() {
    var text = ML_Make();
    if (text === "") return -1;
    var status = Number(mlObject.SendMail(text)) | 0;
    if (status === -4) ML_Message("メールソフトが設定されていません。\nメールソフトを設定して下さい。");
    else if (status !== 0) ML_Message("メールを送信することが出来ませんでした。");
    return status;
}

function ML_Copy() {
    var text = ML_Make();
    if (text === "") return -1;
    var status = Number(mlObject.CopyMail(text)) | 0;
    if (status !== 0) ML_Message("本文のコピーに失敗しました。");
    return status;
}

function ML_Close() { ML_Frame().StopPlugin(ML_PLUGIN); }
