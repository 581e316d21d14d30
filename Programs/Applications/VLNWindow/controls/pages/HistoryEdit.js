// The edit box with a history: a text field whose drop-down offers the recent entries, over
// the native history edit model (Nvk.Veloranet.HistoryEditCtrl.5) that keeps the text, the
// history and the IME mode.
//
//   <span id="Keyword"></span>
//   var keyword = new HistoryEdit(document.getElementById("Keyword"));    // a new model
//   var keyword = new HistoryEdit(document.getElementById("Keyword"), model);
//   keyword.onKeyPress = function (eventObj) { if (eventObj.KeyCode == 13) Search(); };
//   keyword.onTextChanged = function () { ... };
//
// The component offers the names of the control: Value, HistoryItems, imeMode, AddHistory()
// and AddHistoryItem(text), and fires KeyPress(eventObj) and TextChanged() as handler
// properties and as DOM events "KeyPress" (detail: eventObj) and "TextChanged" on the host
// element. KeyPress fires on a key-down that gives exactly one character, before the field
// receives the key; TextChanged fires on every change of the text, a change through Value too.
"use strict";

var HISTORY_EDIT_FONT = "12px \"ＭＳ ゴシック\", monospace";
var HISTORY_EDIT_CLASSID = "clsid:F1E3DD9F-904D-4046-83AF-7B0F472ECC13";
var historyEditCount = 0;

// A new native model, made by the window object as the control of an OBJECT element would be.
// A page that keeps its history while its parts reload makes the model in the frame that stays.
function HistoryEdit_NewModel() {
    return window.external.Window.CreateControl(HISTORY_EDIT_CLASSID);
}

// The character code a key-down gives, or -1 when it gives none or more than one.
function HistoryEdit_KeyCode(event) {
    if (event.altKey || event.metaKey) return -1;
    var key = event.key;
    if (typeof key !== "string") return -1;
    if (key.length === 1) {
        if (!event.ctrlKey) return key.charCodeAt(0);
        var upper = key.toUpperCase().charCodeAt(0);
        return upper >= 0x40 && upper <= 0x5F ? (upper & 0x1F) : -1;  // Ctrl+letter: a control code
    }
    switch (key) {
    case "Enter": return 13;
    case "Backspace": return 8;
    case "Tab": return 9;
    case "Escape": return 27;
    }
    return -1;
}

// Keys the field keeps for itself: the page never acts on them.
function HistoryEdit_IsControlKey(event) {
    switch (event.key) {
    case "PageUp": case "PageDown": case "End": case "Home":
    case "ArrowLeft": case "ArrowUp": case "ArrowRight": case "ArrowDown":
        return true;
    }
    return event.ctrlKey && typeof event.key === "string" && event.key.toUpperCase() === "C";
}

function HistoryEdit(host, model) {
    if (!host) throw new Error("HistoryEdit needs a host element");
    if (!model) model = HistoryEdit_NewModel();
    var self = this;
    this.host = host;
    this.model = model;
    this.onKeyPress = null;
    this.onTextChanged = null;

    var listId = "vln-history-" + (++historyEditCount);
    this.input = document.createElement("input");
    this.input.type = "text";
    this.input.setAttribute("list", listId);
    this.input.setAttribute("autocomplete", "off");
    this.input.style.font = HISTORY_EDIT_FONT;
    this.input.style.width = "100%";
    this.input.style.boxSizing = "border-box";
    this.list = document.createElement("datalist");
    this.list.id = listId;
    host.appendChild(this.input);
    host.appendChild(this.list);

    this.input.value = String(model.Value);
    this.RefreshList();

    this.input.addEventListener("keydown", function (event) {
        if (HistoryEdit_IsControlKey(event)) event.stopPropagation();
        var code = HistoryEdit_KeyCode(event);
        if (code >= 0) self.Fire("KeyPress", {KeyCode: code});
    });
    this.input.addEventListener("input", function () {
        self.model.Value = self.input.value;
        self.Fire("TextChanged", null);
    });
}

HistoryEdit.prototype.Fire = function (name, eventObj) {
    var handler = this["on" + name];
    if (typeof handler === "function") {
        if (eventObj) handler(eventObj); else handler();
    }
    this.host.dispatchEvent(new CustomEvent(name, {detail: eventObj}));
};

// The drop-down shows the model's history, newest first.
HistoryEdit.prototype.RefreshList = function () {
    while (this.list.firstChild) this.list.removeChild(this.list.firstChild);
    var items = this.model.HistoryItems;
    var count = items ? Number(items.Count) : 0;
    for (var i = 0; i < count; ++i) {
        var option = document.createElement("option");
        option.value = String(items.Item(i).text);
        this.list.appendChild(option);
    }
};

HistoryEdit.prototype.AddHistory = function () {
    this.model.Value = this.input.value;
    this.model.AddHistory();
    this.RefreshList();
};

HistoryEdit.prototype.AddHistoryItem = function (text) {
    this.model.AddHistoryItem(String(text));
    this.RefreshList();
};

Object.defineProperty(HistoryEdit.prototype, "Value", {
    get: function () { return this.input.value; },
    set: function (text) {
        // Setting the text changes it as typing does: TextChanged follows.
        this.model.Value = String(text);
        this.input.value = String(this.model.Value);
        this.Fire("TextChanged", null);
    }
});

Object.defineProperty(HistoryEdit.prototype, "HistoryItems", {
    get: function () { return this.model.HistoryItems; },
    set: function (items) {
        this.model.HistoryItems = items;
        this.RefreshList();
    }
});

Object.defineProperty(HistoryEdit.prototype, "imeMode", {
    get: function () { return this.model.imeMode; },
    set: function (mode) { this.model.imeMode = String(mode); }
});
