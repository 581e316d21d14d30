// The real-time information page: the weather and seasonal pages of the product site in the
// pane while the system is on-line, the off-line message until it goes on-line. Only http and
// https addresses are loaded.
"use strict";

var RT_PLUGIN = "RealTime";
var RT_MB_OK = 0, RT_MB_ICONINFORMATION = 0x40;

var rtObject = null;
var rtIndex = "";

function RT_Frame() { return window.external.Frame; }
function RT_El(id) { return document.getElementById(id); }
function RT_IsWeb(url) { return /^https?:\/\//i.test(url); }

function RT_OnLine() {
    var net = RT_Frame().NetConnect;
    return !!(net && net.bOnLine);
}

function RT_OnLoad() {
    rtObject = RT_Frame().PluginManager.GetPlugin(RT_PLUGIN);
    rtIndex = String(rtObject.IndexURL || "");
    if (RT_OnLine()) {
        RT_ShowIndex();
        return;
    }
    RT_El("Contents").src = "OfflineMessage.html";
    rtObject.AddHandler("OnChangedOnLine", RT_OnChangedOnLine);
}

function RT_OnUnload() {
    if (!rtObject) return;
    rtObject.AddHandler("OnChangedOnLine", null);
    rtObject = null;
}

function RT_OnChangedOnLine() {
    if (RT_OnLine()) RT_ShowIndex();
    return 0;
}

function RT_ShowIndex() {
    if (RT_IsWeb(rtIndex)) RT_El("Contents").src = rtIndex;
}

function RT_Reload() {
    if (!RT_OnLine()) {
        window.external.Window.MessageBox("オフライン中です。オンラインに切替えてください。", "認証",
                                          RT_MB_OK | RT_MB_ICONINFORMATION);
        return;
    }
    RT_ShowIndex();
}

function RT_Help() {
    var url = String(RT_Frame().HelpURL || "") + "realtime.html";
    if (RT_IsWeb(url)) window.open(url, "_blank");
}

function RT_Close() { RT_Frame().StopPlugin(RT_PLUGIN); }
