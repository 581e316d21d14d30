// The plug-in buttons: the fixed-function buttons (plug-ins marked Important) and the buttons
// of the plug-in row, their checked state, starting and stopping plug-ins, and the
// function-list button with its popup menu. Runs in the top frame.
"use strict";

var PROCESS_BUTTON_MENU_OFFSET = {nml: 18, min: 14};

// One image button for a plug-in in the document doc. The plug-in's ID and Name are set as
// attribute values (text), never as markup or script.
function ProcessButton_Make(doc, plugin) {
    var size = Menu_SizeWord();
    var img = doc.createElement("img");
    img.setAttribute("type", "ImageButton");
    img.setAttribute("id", plugin.ID);
    img.setAttribute("data-plugin", plugin.ID);
    img.setAttribute("title", plugin.Name);
    img.setAttribute("alt", "");
    img.setAttribute("status", "enable");
    img.setAttribute("imgNormal", MenuArt_ButtonImage(size, plugin.ID, "N"));
    img.setAttribute("imgDisable", MenuArt_ButtonImage(size, plugin.ID, "N"));
    img.setAttribute("imgDown", MenuArt_ButtonImage(size, plugin.ID, "P"));
    img.setAttribute("imgRolOver", MenuArt_ButtonImage(size, plugin.ID, "H"));
    img.setAttribute("checked", plugin.running ? "true" : "false");
    img.setAttribute("onButtonUp", "top.ProcessButton_OnButtonUp(this)");
    img.width = size === "min" ? 20 : 62;
    img.height = size === "min" ? 18 : 54;
    return img;
}

function ProcessButton_OnButtonUp(button) {
    CallPlugin(button.getAttribute("data-plugin"));
}

// Fills the container of doc with the buttons of the plug-ins that pass want, in list order.
function ProcessButton_Fill(part, want) {
    if (!part) return;
    var doc = part.document;
    var box = doc.getElementById("ButtonBox");
    if (!box) return;
    while (box.firstChild) box.removeChild(box.firstChild);
    menuPlugins.forEach(function (plugin) {
        if (want(plugin)) box.appendChild(ProcessButton_Make(doc, plugin));
    });
    if (typeof part.ImageButtonInit === "function") part.ImageButtonInit();
}

function ProcessButton_BuildFixed() {
    var part = Menu_Part("FixedButtons");
    ProcessButton_Fill(part, function (p) { return p.Important; });
    // The fixed buttons' frame is as wide as its buttons.
    var box = part ? part.document.getElementById("ButtonBox") : null;
    if (box && part.frameElement) part.frameElement.style.width = box.scrollWidth + "px";
}

// Checks or unchecks every button of the plug-in (RefreshStatus).
function RefreshStatus(id) {
    var plugin = Menu_FindPlugin(id);
    ["FixedButtons", "PluginButtons"].forEach(function (name) {
        var part = Menu_Part(name);
        if (!part) return;
        var buttons = part.document.querySelectorAll("img[data-plugin]");
        for (var i = 0; i < buttons.length; ++i) {
            var button = buttons[i];
            if (button.getAttribute("data-plugin") !== id) continue;
            button.setAttribute("checked", plugin && plugin.running ? "true" : "false");
            if (typeof button.RefreshStatus === "function") button.RefreshStatus();
        }
    });
}

// A button released: stops the plug-in when its button is checked, else starts it.
function CallPlugin(id) {
    var plugin = Menu_FindPlugin(id);
    if (plugin && plugin.running) {
        Menu_Frame().StopPlugin(id);
        OnStopPlugin(id);
    } else {
        Menu_Frame().StartPlugin(id);
    }
}

function OnStartPlugin(id) {
    var plugin = Menu_FindPlugin(Menu_Text(id));
    if (plugin) plugin.running = true;
    RefreshStatus(Menu_Text(id));
}

function OnStopPlugin(id) {
    var plugin = Menu_FindPlugin(Menu_Text(id));
    if (plugin) plugin.running = false;
    RefreshStatus(Menu_Text(id));
}

// The function-list button: shown while the plug-in row is wider than its frame (or has no
// width yet).
function ProcessButton_RefreshListButton() {
    var page = Menu_Page();
    var row = Menu_Part("PluginButtons");
    if (!page || !row) return;
    var button = page.document.getElementById("FunctionList");
    var box = row.document.getElementById("ButtonBox");
    if (!button || !box) return;
    var frameWidth = row.innerWidth;
    var overflow = !frameWidth || box.scrollWidth > frameWidth;
    button.style.visibility = overflow ? "visible" : "hidden";
}

// Shows the popup menu of the row's plug-ins below the function-list button.
function ProcessButton_ShowList(button, event) {
    var view = button.ownerDocument.defaultView;
    var rect = button.getBoundingClientRect();
    // The screen origin of the button's document, from the pointer event that got here.
    var originX = event ? event.screenX - event.clientX : view.screenX;
    var originY = event ? event.screenY - event.clientY : view.screenY;
    var x = Math.round(originX + rect.left) + PROCESS_BUTTON_MENU_OFFSET[Menu_SizeWord()];
    var y = Math.round(originY + rect.bottom);
    var items = [];
    menuPlugins.forEach(function (plugin) {
        if (plugin.Important) return;
        items.push({
            Text: plugin.Name,
            Image: plugin.LargeIconPath,
            Checked: plugin.running,
            Click: function () { CallPlugin(plugin.ID); }
        });
    });
    Menu_External().Window.ShowContextMenu(x, y, items);
}
