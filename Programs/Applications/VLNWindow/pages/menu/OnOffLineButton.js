// The on-line/off-line button of both menu pages. Runs in the top frame; the page calls
// OnOffLineButton_Init from its load handler and the mouse handlers from the button.
"use strict";

var ONOFF_TIP_ONLINE = "サーバーの接続を解除します";
var ONOFF_TIP_OFFLINE = "サーバーに接続します";

var onoffOnLine = false;    // the button is checked
var onoffPending = false;   // an on-line or off-line request is on its way
var onoffProcess = false;   // a process runs (between OnStartProcess and OnStopProcess)
var onoffHover = false;     // the pointer is on the button (small menu)

function OnOffLineButton_Element() {
    var page = Menu_Page();
    return page ? page.document.getElementById("OnOffButton") : null;
}

function OnOffLineButton_SetBase(name) {
    var button = OnOffLineButton_Element();
    if (!button) return;
    var picture = MenuArt_OnOff(name);
    if (menuSize === "Minimize") {
        if (button.getAttribute("src") !== picture) button.setAttribute("src", picture);
    } else {
        button.style.backgroundImage = "url(\"" + picture + "\")";
    }
    button.setAttribute("data-picture", name);
}

// The look of the on or off state.
function OnOffLineButton_ShowState() {
    if (menuSize === "Minimize") OnOffLineButton_SetBase(onoffOnLine ? "min_OnOffButton_on.gif" : "min_OnOffButton_off.gif");
    else OnOffLineButton_SetBase(onoffOnLine ? "nml_OnOff_onbase.gif" : "nml_OnOff_offbase.gif");
}

function OnOffLineButton_ShowProcess() {
    if (!onoffProcess || !onoffOnLine) return false;
    if (menuSize === "Minimize") {
        if (onoffHover) return false;
        OnOffLineButton_SetBase("min_OnOffButton_anime.gif");
    } else {
        OnOffLineButton_SetBase("nml_OnOff_animebase.gif");
    }
    return true;
}

function OnOffLineButton_Refresh() {
    var button = OnOffLineButton_Element();
    if (button) {
        button.setAttribute("checked", onoffOnLine ? "true" : "false");
        button.setAttribute("title", onoffOnLine ? ONOFF_TIP_ONLINE : ONOFF_TIP_OFFLINE);
    }
    onoffPending = false;
    if (!OnOffLineButton_ShowProcess()) OnOffLineButton_ShowState();
}

// At the load of a menu page: the state from the connection object; a process that started
// before the page loaded is shown again.
function OnOffLineButton_Init() {
    onoffHover = false;
    var net = Menu_Frame().NetConnect;
    onoffOnLine = !!(net && net.bOnLine);
    OnOffLineButton_Refresh();
}

function OnOffLineButton_OnDown(event) {
    if ((event && event.button !== 0) || menuSize === "Minimize") return;
    OnOffLineButton_SetBase("nml_OnOff_onoffbase.gif");
}

function OnOffLineButton_OnUp(event) {
    if (event && event.button !== 0) return;
    var net = Menu_Frame().NetConnect;
    if (!onoffOnLine) net.RequestOnLine();
    else net.RequestOffLine();
    onoffPending = true;
}

function OnOffLineButton_OnOver() {
    onoffHover = true;
}

function OnOffLineButton_OnOut() {
    onoffHover = false;
    if (onoffPending) return;
    if (!OnOffLineButton_ShowProcess() && !onoffProcess) OnOffLineButton_ShowState();
}

function OnChangedOnLine() {
    onoffOnLine = true;
    OnOffLineButton_Refresh();
}

function OnChangedOffLine() {
    onoffOnLine = false;
    OnOffLineButton_Refresh();
}

function OnStartProcess() {
    onoffProcess = true;
    OnOffLineButton_ShowProcess();
}

function OnStopProcess() {
    onoffProcess = false;
    OnOffLineButton_ShowState();
}
