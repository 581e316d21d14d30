// The menu's state and its registration with the menu pane: the skin folder, the plug-in list
// with a running flag per plug-in, the load flags of the six parts, and the pages of the two
// menu sizes. Runs in the top frame ("Menu.html"); the parts in the frame MenuPage call it.
"use strict";

var MENU_PART_FRAMESET = 0;
var MENU_PART_SEARCH = 1;
var MENU_PART_FIXED = 2;
var MENU_PART_PLUGINS = 3;
var MENU_PART_SLIDER = 4;
var MENU_PART_PAGE = 5;

var MENU_HANDLERS = ["OnStartPlugin", "OnStopPlugin", "OnChangedRealScale", "OnStartProcess",
                     "OnStopProcess", "OnChangedOnLine", "OnChangedOffLine", "OnChangedLayout",
                     "OnChangedScaleMask", "OnChangeMenuSize"];

var menuLoaded = [false, false, false, false, false, false];
var menuRegistered = false;   // the handlers are on external.MenuWindow
var menuCompleted = false;    // CompleteOnLoad has been called (it is called once)
var menuSkinFolder = "";
var menuPlugins = [];         // {ID, Name, LargeIconPath, Important, running}
var menuSize = "Normal";      // "Normal" or "Minimize"

function Menu_External() { return window.external; }
function Menu_Frame() { return window.external.Frame; }
function Menu_Text(value) { return value === null || value === undefined ? "" : String(value); }

// The size word of the plug-in button pictures and the menu geometry.
function Menu_SizeWord() { return menuSize === "Minimize" ? "min" : "nml"; }

// The page in the frame MenuPage (null while none has loaded).
function Menu_Page() {
    var frame = window.frames["MenuPage"];
    return frame && frame.document && frame.document.readyState !== "uninitialized" ? frame : null;
}

// A part of the page in MenuPage by its frame name ("FixedButtons", "PluginButtons",
// "ScaleSlider", "SimpleSearch"); null while it is not there.
function Menu_Part(name) {
    var page = Menu_Page();
    if (!page || !page.frames) return null;
    try {
        var part = page.frames[name];
        return part && part.document ? part : null;
    } catch (e) {
        return null;
    }
}

// Reads the plug-in list; running flags are carried over from previous by plug-in Name.
function Menu_ReadPlugins(previous) {
    var running = {};
    (previous || []).forEach(function (p) { running[p.Name] = p.running; });
    var list = [];
    var plugins = Menu_Frame().PluginManager.GetPluginList();
    var count = plugins ? Number(plugins.Count) : 0;
    for (var i = 0; i < count; ++i) {
        var item = plugins.Item(i);
        var name = Menu_Text(item.Name);
        list.push({
            ID: Menu_Text(item.ID),
            Name: name,
            LargeIconPath: Menu_Text(item.LargeIconPath),
            Important: Number(item.Important) !== 0,
            running: running[name] === true
        });
    }
    return list;
}

function Menu_FindPlugin(id) {
    for (var i = 0; i < menuPlugins.length; ++i)
        if (menuPlugins[i].ID === id) return menuPlugins[i];
    return null;
}

function Menu_SetLoaded(part, loaded) {
    menuLoaded[part] = loaded;
    if (loaded) {
        if (menuLoaded.every(function (f) { return f; })) Menu_AllLoaded();
    } else if (menuLoaded.every(function (f) { return !f; })) {
        Menu_External().Window.CompleteOnUnload("MenuWindow");
    }
}

function Menu_AllLoaded() {
    var item = Menu_External().MenuWindow;
    item.OnStartPlugin = OnStartPlugin;
    item.OnStopPlugin = OnStopPlugin;
    item.OnChangedRealScale = OnChangedRealScale;
    item.OnStartProcess = OnStartProcess;
    item.OnStopProcess = OnStopProcess;
    item.OnChangedOnLine = OnChangedOnLine;
    item.OnChangedOffLine = OnChangedOffLine;
    item.OnChangedLayout = OnChangedLayout;
    item.OnChangedScaleMask = OnChangedScaleMask;
    item.OnChangeMenuSize = OnChangeMenuSize;
    menuRegistered = true;
    if (!menuCompleted) {
        menuCompleted = true;
        window.onresize = function () { ProcessButton_RefreshListButton(); };
        Menu_External().Window.CompleteOnLoad("MenuWindow");
    }
}

// Loads the page of a size into MenuPage.
function Menu_ShowPage(size) {
    menuSize = size === "Minimize" ? "Minimize" : "Normal";
    window.frames["MenuPage"].location.replace(menuSize === "Minimize" ? "MenuMinimize.html" : "MenuNormal.html");
}

function Menu_OnLoad() {
    menuSkinFolder = Menu_Text(Menu_External().Window.GetSkinFolder());
    menuPlugins = Menu_ReadPlugins(null);
    var size = "";
    var section = Menu_Frame().Profile.Read("window");
    if (section) size = Menu_Text(section.MenuWindowDisplaySize);
    Menu_SetLoaded(MENU_PART_FRAMESET, true);
    Menu_ShowPage(size === "Minimize" ? "Minimize" : "Normal");
}

function Menu_OnUnload() {
    var item = Menu_External().MenuWindow;
    MENU_HANDLERS.forEach(function (name) { item[name] = null; });
    menuRegistered = false;
    Menu_SetLoaded(MENU_PART_FRAMESET, false);
}

// Called by each part of the menu page from its body's load and unload handlers.
function Menu_PartLoaded(part) { Menu_SetLoaded(part, true); }
function Menu_PartUnloaded(part) { Menu_SetLoaded(part, false); }
