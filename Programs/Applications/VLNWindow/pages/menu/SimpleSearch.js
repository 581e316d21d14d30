// The simple search: the kind list, the edit box with its history and the search button.
// Runs in the top frame; the page "SimpleSearch.html" calls it. The kind and the text are kept
// here while the menu changes its size, and so is the box's history.
"use strict";

var SIMPLE_SEARCH_IME = {0: "active", 1: "active", 3: "active", 2: "inactive", 4: "inactive", 7: "inactive"};

var searchKind = SEARCH_KIND_ADDRESS;
var searchText = "";
var searchBox = null;    // the HistoryEdit component of the loaded page

// The model behind the box: the text, the history (newest first, at most 25 after each
// AddHistoryItem) and the IME mode, as the history edit control keeps them.
var SIMPLE_SEARCH_MAX_HISTORY = 25;
var searchHistoryModel = {
    Value: "",
    imeMode: "auto",
    history: [],
    AddHistory: function () { this.AddHistoryItem(this.Value); },
    AddHistoryItem: function (text) {
        text = String(text);
        if (text === "") return;
        var at = this.history.indexOf(text);
        if (at >= 0) this.history.splice(at, 1);
        this.history.unshift(text);
        if (this.history.length > SIMPLE_SEARCH_MAX_HISTORY) this.history.length = SIMPLE_SEARCH_MAX_HISTORY;
    }
};
Object.defineProperty(searchHistoryModel, "HistoryItems", {
    get: function () {
        var list = this.history.slice();
        return {Count: list.length, Item: function (i) { return {text: list[i]}; }};
    },
    set: function (items) {
        var list = [];
        var count = items ? Number(items.Count) : 0;
        for (var i = 0; i < count; ++i) list.push(String(items.Item(i).text));
        this.history = list;
    }
});

function SimpleSearch_Part() { return Menu_Part("SimpleSearch"); }

// Before the menu changes its size.
function SimpleSearch_Keep() {
    var part = SimpleSearch_Part();
    if (!part || !searchBox) return;
    var kind = part.document.getElementById("SearchKind");
    if (kind) searchKind = Number(kind.value);
    searchText = searchBox.Value;
}

// At the load of the page: the box over the model, the kept kind and text.
function SimpleSearch_Init(part) {
    var doc = part.document;
    searchHistoryModel.Value = searchText;
    searchBox = new part.HistoryEdit(doc.getElementById("SearchBox"), searchHistoryModel);
    searchBox.onTextChanged = SimpleSearch_OnTextChanged;
    searchBox.onKeyPress = SimpleSearch_OnKeyPress;
    var kind = doc.getElementById("SearchKind");
    kind.value = String(searchKind);
    if (kind.value === "") kind.value = String(SEARCH_KIND_ADDRESS);
    SimpleSearch_OnKindChanged();
    SimpleSearch_OnTextChanged();
}

function SimpleSearch_Done() {
    searchBox = null;
}

function SimpleSearch_OnKindChanged() {
    var part = SimpleSearch_Part();
    if (!part || !searchBox) return;
    searchKind = Number(part.document.getElementById("SearchKind").value);
    searchBox.imeMode = SIMPLE_SEARCH_IME[searchKind] || "auto";
}

// The search button is enabled only while the box holds text.
function SimpleSearch_OnTextChanged() {
    var part = SimpleSearch_Part();
    if (!part || !searchBox) return;
    searchText = searchBox.Value;
    var button = part.document.getElementById("SearchButton");
    button.setAttribute("status", searchText !== "" ? "enable" : "disable");
    if (typeof button.RefreshStatus === "function") button.RefreshStatus();
}

function SimpleSearch_OnKeyPress(eventObj) {
    if (!searchBox || Number(eventObj.KeyCode) !== 13 || searchBox.Value === "") return;
    searchBox.input.blur();
    SimpleSearch_Search();
}

function SimpleSearch_Search() {
    var part = SimpleSearch_Part();
    if (!part || !searchBox) return;
    var kind = Number(part.document.getElementById("SearchKind").value);
    var text = searchBox.Value;
    if (text === "") return;
    if (!SearchCheck(kind, text)) {
        if (searchBox) searchBox.input.focus();
        return;
    }
    searchBox.AddHistoryItem(text);
    var frame = Menu_Frame();
    var item = frame.CreateItem();
    item.Search = "Keyword";
    item.SearchSelect = kind;
    item.SearchString = text;
    frame.ExecPlugin("Search", item);
}
