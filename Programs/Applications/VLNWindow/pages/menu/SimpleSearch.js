// The simple search: the kind list, the edit box with its history and the search button.
// Runs in the top frame; the page "SimpleSearch.html" calls it. The kind and the text are kept
// here while the menu changes its size, and so is the box's history.
"use strict";

var SIMPLE_SEARCH_IME = {0: "active", 1: "active", 3: "active", 2: "inactive", 4: "inactive", 7: "inactive"};

var searchKind = SEARCH_KIND_ADDRESS;
var searchText = "";
var searchBox = null;    // the HistoryEdit component of the loaded page

// The native model behind the box (the window object's history edit model): the text, the
// history and the IME mode. It is made here in the top frame, which stays while the menu
// changes its size, so the history lives as long as the menu.
var searchHistoryModel = null;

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
    if (!searchHistoryModel) searchHistoryModel = HistoryEdit_NewModel();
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
