// The search page: keyword search, nearby search around the map centre, the district and
// station lists, and the result list that jumps to a result and puts the results on the map.
// Every search goes through the plug-in's object, one at a time; its end arrives through the
// object's callbacks with a status.
"use strict";

var SEARCH_PLUGIN = "Search";
var SEARCH_RESULT_LAYER = "Search.Result";
var SEARCH_VIEW_LAYER = "Search.View";

var SEARCH_AREA_SPOTS = 7;
var SEARCH_AREA_FUEL = 8;
var SEARCH_AREA_PARKING = 9;
var SEARCH_AREA_MAX = 100;

var SEARCH_LIST_ADDRESS = 0;
var SEARCH_LIST_STATION = 1;

// Keyword kinds that a circle around the map centre narrows; of them, spots also by genre.
var SEARCH_AROUND_KINDS = [3, 5, 6];

// Regions of the first list step: the prefectures of each are listed by step 0.
var SEARCH_REGIONS = [
    {code: "1Dis", name: "北海道・東北"}, {code: "2Dis", name: "関東"}, {code: "3Dis", name: "北陸"},
    {code: "4Dis", name: "中部"}, {code: "5Dis", name: "近畿"}, {code: "6Dis", name: "中国"},
    {code: "7Dis", name: "四国"}, {code: "8Dis", name: "九州・沖縄"}
];

// Rows of the reading index, by row number of the count answer: the kana of each row from the
// first to the last in reading order (small and voiced kana with their base).
var SEARCH_INDEX_ROWS = [
    "ァア", "ィイ", "ゥウ", "ェエ", "ォオ", "カガ", "キギ", "クグ", "ケゲ", "コゴ",
    "サザ", "シジ", "スズ", "セゼ", "ソゾ", "タダ", "チヂ", "ッツヅ", "テデ", "トド",
    "ナ", "ニ", "ヌ", "ネ", "ノ", "ハバパ", "ヒビピ", "フブプ", "ヘベペ", "ホボポ",
    "マ", "ミ", "ム", "メ", "モ", "ャヤ", "ュユ", "ョヨ", "ラ", "リ", "ル", "レ", "ロ",
    "ヮワヰヱヲンヴ"
];

var searchObject = null;   // the plug-in's object
var searchBusy = false;    // a request of this page runs
var searchCompletions = 0; // completion callbacks received so far
var searchRepeat = null;   // starts the last keyword or area search again (after a genre list renewal)
var searchRenewed = false; // the genre list was renewed for the current search already
var searchIconKind = 0;    // what the current results are: a keyword type or an area type
var searchEntries = [];    // the results shown: {Name, Address, Longitude, Latitude, Icon}
var searchLayer = null;    // their map layer, when the object could make one

// Each search tab keeps its own results: {entries, layer, kind} or null for none.
var searchPanel = "Keyword";   // the panel shown
var searchOwner = "Keyword";   // the tab whose search runs or ran last
var searchTabs = {Keyword: null, Area: null};
// The layers this page has handed to the map, by identifier (null: none).
var searchMapLayers = {};

// The list state: category, the levels walked so far and the level shown.
var listCategory = SEARCH_LIST_ADDRESS;
var listTrail = [];        // {label, show()} of every level above the shown one
var listLevel = null;      // {step, codes, readings} of the level shown (null: the regions)

function Search_Frame() { return window.external.Frame; }
function Search_Window() { return window.external.Window; }
function Search_El(id) { return document.getElementById(id); }

// ---- Page start and end ---------------------------------------------------------------------

function Search_OnLoad() {
    Search_MakeKeywordBox();
    searchObject = Search_Frame().PluginManager.GetPlugin(SEARCH_PLUGIN);
    searchObject.OnComplete = Search_OnComplete;
    searchObject.OnCompleteCancel = Search_OnCompleteCancel;
    searchObject.OnCompViewSearch = Search_OnCompViewSearch;
    searchObject.OnCompViewCount = Search_OnCompViewCount;
    searchObject.OnCompDownload = Search_OnCompDownload;
    Search_FillGenres();
    Search_ShowNarrowing();
    Search_ShowPanel("Keyword");
    Search_Window().CompleteOnLoad("PluginWindow");
    Search_TakeJob();
}

function Search_OnUnload() {
    Search_KeepKeywordHistory();
    // The page's icons go with it.
    Search_SetMapLayer(SEARCH_RESULT_LAYER, null);
    Search_SetMapLayer(SEARCH_VIEW_LAYER, null);
    if (searchObject) {
        searchObject.OnComplete = null;
        searchObject.OnCompleteCancel = null;
        searchObject.OnCompViewSearch = null;
        searchObject.OnCompViewCount = null;
        searchObject.OnCompDownload = null;
    }
    searchObject = null;
    Search_Window().CompleteOnUnload("PluginWindow");
}

// A job handed over with Frame.ExecPlugin (the menu's simple search, the cooperation
// searches): a keyword search at once, limited by the job's Pref (prefecture texts) or Area (a
// range around the map centre) and Genre (genre texts) when it has them. The job is taken once,
// so showing the page again does not repeat it.
function Search_TakeJob() {
    var work = cmn_GetWork(SEARCH_PLUGIN);
    if (!work) return;
    var job = work.Wakeup;
    if (!job) return;
    work.Wakeup = null;
    if (String(job.Search) !== "Keyword") return;
    var kind = Number(job.SearchSelect) | 0;
    var text = job.SearchString === undefined || job.SearchString === null ? "" : String(job.SearchString);
    Search_ShowPanel("Keyword");
    Search_El("KeywordKind").value = String(kind);
    keywordBox.Value = text;
    var range = job.Area === undefined || job.Area === null ? 0 : Number(job.Area) | 0;
    if (text !== "") {
        Search_Keyword(kind, text, {radius: kind === SEARCH_KIND_SPOT ? range : 0,
                                    genres: Search_JobList(job.Genre),
                                    prefectures: Search_JobList(job.Pref)});
    }
}

// The texts of a job's list (an item used as a script array); none without one.
function Search_JobList(list) {
    var out = [];
    var n = list ? Number(list.length) | 0 : 0;
    for (var i = 0; i < n; ++i) out.push(String(list[i]));
    return out;
}

function Search_ShowPanel(name) {
    // A message belongs to the panel it was shown on.
    Search_ShowMessage("");
    var changed = name !== searchPanel;
    searchPanel = name;
    if (changed) {
        // The list's entries leave the map with the list; each search tab shows its own
        // results, on the page and on the map, or none.
        if (name !== "List") Search_SetMapLayer(SEARCH_VIEW_LAYER, null);
        Search_RenderResults(searchTabs[name] || null);
    }
    ["Keyword", "Area", "List"].forEach(function (p) {
        Search_El(p + "Panel").className = "panel" + (p === name ? " current" : "");
    });
    ["Keyword", "Area"].forEach(function (p) {
        Search_El("Tab" + p).className = p === name ? "current" : "";
    });
    Search_El("TabAddress").className = name === "List" && listCategory === SEARCH_LIST_ADDRESS ? "current" : "";
    Search_El("TabStation").className = name === "List" && listCategory === SEARCH_LIST_STATION ? "current" : "";
}

// ---- Common request handling ----------------------------------------------------------------

function Search_SetBusy(busy) {
    searchBusy = busy;
    Search_El("Busy").className = busy ? "shown" : "";
}

function Search_ShowMessage(html) {
    Search_El("Message").innerHTML = html;
}

function Search_ShowStatus(status) {
    Search_ShowMessage(SearchStatus_Message(status));
}

// Keyword and area searches need the on-line service.
function Search_CheckOnLine() {
    if (Search_Frame().NetConnect.bOnLine) return true;
    Search_Window().MessageBox(SEARCH_MSG_OFFLINE, SEARCH_OFFLINE_CAPTION, SEARCH_OFFLINE_STYLE);
    return false;
}

// Starts a request with start() (which answers the object's status): 0 means it runs and its
// callback follows, unless the callback came before the call returned. (A request still
// running is cancelled by the object first, and its cancel callback runs inside start().)
function Search_Request(start) {
    Search_ShowMessage("");
    var before = searchCompletions;
    var status = Number(start()) | 0;
    if (status === 0 && searchCompletions === before) Search_SetBusy(true);
    return status;
}

// Every completion callback starts with this.
function Search_Completed() {
    ++searchCompletions;
    Search_SetBusy(false);
}

function Search_Cancel() {
    if (searchObject) searchObject.Cancel();
}

function Search_OnCompleteCancel() {
    Search_SetBusy(false);
}

// ---- Keyword and area searches --------------------------------------------------------------

// The keyword box: a history edit box over the window object's native model (its inner field
// is "KeywordText"). The history outlives the page in the plug-in's work item.
var keywordBox = null;
var SEARCH_KEYWORD_HISTORY = "objHistoryItems";

function Search_MakeKeywordBox() {
    keywordBox = new HistoryEdit(Search_El("KeywordBox"));
    keywordBox.input.id = "KeywordText";
    keywordBox.onKeyPress = Search_OnKeywordKey;
    var work = cmn_GetWork(SEARCH_PLUGIN);
    var kept = work ? work[SEARCH_KEYWORD_HISTORY] : null;
    if (kept) keywordBox.HistoryItems = kept;
}

function Search_KeepKeywordHistory() {
    if (!keywordBox) return;
    var work = cmn_GetWork(SEARCH_PLUGIN);
    if (work) work[SEARCH_KEYWORD_HISTORY] = keywordBox.HistoryItems;
    keywordBox = null;
}

function Search_OnKeywordKey(eventObj) {
    if (Number(eventObj.KeyCode) === 13) Search_KeywordFromForm();
}

function Search_KeywordFromForm() {
    var kind = Number(Search_El("KeywordKind").value) | 0;
    var text = keywordBox.Value;
    if (text === "") return;
    if (!SearchCheck(kind, text)) {
        keywordBox.input.focus();
        return;
    }
    keywordBox.AddHistoryItem(text);
    Search_Keyword(kind, text, Search_KeywordNarrowing(kind));
}

// What the keyword form narrows a search of kind by: a circle around the map centre and the
// genre codes (spots only); null for neither.
function Search_KeywordNarrowing(kind) {
    if (SEARCH_AROUND_KINDS.indexOf(kind) < 0) return null;
    var narrowing = {radius: Number(Search_El("KeywordRange").value) | 0, genres: []};
    if (kind === SEARCH_KIND_SPOT) {
        var code = Search_ChosenGenre("Keyword");
        if (code !== "") narrowing.genres = [code];
    }
    return narrowing;
}

// The genre code chosen on a panel: the sub-genre when one is chosen, else the genre.
function Search_ChosenGenre(panel) {
    var sub = Search_El(panel + "SubGenre");
    if (sub.value !== "") return sub.value;
    var value = String(Search_El(panel + "Genre").value);
    if (panel === "Area") return value.indexOf(SEARCH_AREA_SPOTS + ":") === 0 ? value.substring(2) : "";
    return value;
}

// Shows the keyword form's narrowing for the kind chosen.
function Search_ShowNarrowing() {
    var kind = Number(Search_El("KeywordKind").value) | 0;
    Search_El("KeywordNarrow").className = "row" + (SEARCH_AROUND_KINDS.indexOf(kind) < 0 ? " hidden" : "");
    Search_El("KeywordGenre").className = kind === SEARCH_KIND_SPOT ? "" : "hidden";
    Search_OnGenreChange("Keyword");
}

// A genre was chosen on a panel: its sub-genres, when it has any, narrow it further.
function Search_OnGenreChange(panel) {
    var sub = Search_El(panel + "SubGenre");
    sub.textContent = "";
    var select = Search_El(panel + "Genre");
    var option = select.options[select.selectedIndex];
    var code = Search_ChosenGenreOf(panel, option);
    var list = null;
    if (code !== "" && option && option.getAttribute("data-child") === "1") {
        try {
            list = searchObject.GenreList(option.textContent, code);
        } catch (e) {
            list = null;
        }
    }
    var count = list ? Number(list.Count) | 0 : 0;
    if (count > 0) {
        var all = document.createElement("option");
        all.value = "";
        all.textContent = "すべて";
        sub.appendChild(all);
    }
    for (var k = 0; k < count; ++k) {
        var genre = list.Item(k);
        if (genre.code === undefined || genre.code === null || String(genre.code) === "") continue;
        var o = document.createElement("option");
        o.value = String(genre.code);
        o.textContent = String(genre.name);
        sub.appendChild(o);
    }
    sub.className = sub.options.length > 0 ? "" : "hidden";
}

function Search_ChosenGenreOf(panel, option) {
    if (!option) return "";
    var value = String(option.value);
    if (panel === "Area") return value.indexOf(SEARCH_AREA_SPOTS + ":") === 0 ? value.substring(2) : "";
    return value;
}

// narrowing limits the search: radius (metres around the map centre, 0 for none), genres (genre
// codes, spot names only) and prefectures (prefecture codes, spot names without a circle only);
// null searches everywhere.
function Search_Keyword(kind, text, narrowing) {
    if (!Search_CheckOnLine()) return;
    // Postal codes and telephone numbers pass the check with hyphens and full-width digits,
    // but only ASCII digits reach the service: they are sent as the digits the check read.
    if (kind === SEARCH_KIND_POSTAL || kind === SEARCH_KIND_PHONE) {
        var digits = SearchCheck_Digits(text);
        if (digits !== null) text = digits;
    }
    var lon = -1, lat = -1, radius = -1, genres = [], prefectures = [];
    if (narrowing) {
        if (narrowing.radius > 0) {
            var global = Search_Frame().Global;
            lon = Number(global.Longitude) | 0;
            lat = Number(global.Latitude) | 0;
            radius = narrowing.radius;
        }
        if (kind === SEARCH_KIND_SPOT) {
            genres = narrowing.genres || [];
            if (radius === -1 && narrowing.prefectures) prefectures = narrowing.prefectures;
        }
    }
    Search_StartSearch(kind, function () {
        return searchObject.KeywordSearch(text, kind, lon, lat, radius, prefectures, genres);
    });
}

function Search_AreaFromForm() {
    var choice = String(Search_El("AreaGenre").value);
    var radius = Number(Search_El("AreaRadius").value) | 0;
    var type = SEARCH_AREA_SPOTS, genres = [];
    if (choice === String(SEARCH_AREA_FUEL)) type = SEARCH_AREA_FUEL;
    else if (choice === String(SEARCH_AREA_PARKING)) type = SEARCH_AREA_PARKING;
    else genres = [Search_ChosenGenre("Area")];
    Search_Area(type, radius, genres);
}

// Around the map centre.
function Search_Area(type, radius, genres) {
    if (!Search_CheckOnLine()) return;
    var global = Search_Frame().Global;
    var lon = Number(global.Longitude) | 0, lat = Number(global.Latitude) | 0;
    Search_StartSearch(type, function () {
        return searchObject.AreaSearch(type, lon, lat, radius, SEARCH_AREA_MAX, genres);
    });
}

function Search_StartSearch(kind, start) {
    searchRepeat = start;
    searchRenewed = false;
    searchIconKind = kind;
    searchOwner = searchPanel === "Area" ? "Area" : "Keyword";
    Search_ClearResults();
    var status = Search_Request(start);
    if (status !== 0) Search_ShowStatus(status);
}

function Search_OnComplete(status) {
    status = Number(status) | 0;
    Search_Completed();
    if (status === 0 || status === 3) {
        Search_ShowResults(searchObject.SearchResult);
    } else if (status === 5 && !searchRenewed) {
        // The genre list is out of date: renew it, then search again.
        searchRenewed = true;
        var started = Search_Request(function () { return searchObject.Download(); });
        if (started !== 0) Search_ShowStatus(started);
    } else {
        Search_ShowStatus(status);
    }
}

function Search_OnCompDownload(status) {
    status = Number(status) | 0;
    Search_Completed();
    if (status !== 0) {
        Search_ShowStatus(status);
        return;
    }
    searchObject.XMLLoad();
    Search_FillGenres();
    if (!searchRepeat) return;
    var again = Search_Request(searchRepeat);
    if (again !== 0) Search_ShowStatus(again);
}

// The top genres of the genre list: for spots around the map centre and for spot names.
function Search_FillGenres() {
    var area = Search_El("AreaGenre");
    for (var i = area.options.length - 1; i >= 0; --i) {
        if (area.options[i].value.indexOf("7:") === 0) area.remove(i);
    }
    var keyword = Search_El("KeywordGenre");
    for (var j = keyword.options.length - 1; j >= 1; --j) keyword.remove(j);
    if ((Number(searchObject.XMLLoad()) | 0) === 0) {
        var list = searchObject.GenreList("", "");
        var count = list ? Number(list.Count) | 0 : 0;
        for (var k = 0; k < count; ++k) {
            var genre = list.Item(k);
            if (genre.code === undefined || genre.code === null || String(genre.code) === "") continue;
            var child = (Number(genre.child) | 0) !== 0 ? "1" : "0";
            var option = document.createElement("option");
            option.value = SEARCH_AREA_SPOTS + ":" + String(genre.code);
            option.textContent = String(genre.name);
            option.setAttribute("data-child", child);
            area.appendChild(option);
            var spot = document.createElement("option");
            spot.value = String(genre.code);
            spot.textContent = String(genre.name);
            spot.setAttribute("data-child", child);
            keyword.appendChild(spot);
        }
    }
    Search_OnGenreChange("Area");
    Search_OnGenreChange("Keyword");
}

// ---- Results --------------------------------------------------------------------------------

// Hands a layer to the map under an identifier, or takes the page's layer off it (null).
function Search_SetMapLayer(id, layer) {
    var current = searchMapLayers[id] || null;
    if (current === layer) return;
    var frame = Search_Frame();
    frame.SetObject(id, layer);
    if (layer) frame.ActivateObject(id);
    searchMapLayers[id] = layer;
}

// The results of the tab whose search runs are gone (a new search starts, none were found).
function Search_ClearResults() {
    searchTabs[searchOwner] = null;
    if (searchOwner === searchPanel) Search_RenderResults(null);
}

// Shows a tab's results (null: none) in the list and on the map.
function Search_RenderResults(results) {
    searchEntries = results ? results.entries : [];
    searchLayer = results ? results.layer : null;
    Search_El("ResultCount").textContent = results ? results.entries.length + "件" : "";
    var ol = Search_El("ResultList");
    ol.textContent = "";
    searchEntries.forEach(function (entry, i) {
        var li = document.createElement("li");
        var a = document.createElement("a");
        a.textContent = entry.Name;
        a.setAttribute("data-index", String(i));
        a.onclick = Search_OnResultClick;
        li.appendChild(a);
        if (entry.Address !== "") {
            var address = document.createElement("span");
            address.className = "address";
            address.textContent = entry.Address;
            li.appendChild(address);
        }
        ol.appendChild(li);
    });
    Search_SetMapLayer(SEARCH_RESULT_LAYER, searchLayer);
}

function Search_Text(value) {
    return value === undefined || value === null ? "" : String(value);
}

// The icon of a result on the map: fuel stations and parking by their kind, spots by the
// first two digits of their genre.
function Search_Icon(item) {
    if (searchIconKind === SEARCH_AREA_FUEL) return "gs0000.ico";
    if (searchIconKind === SEARCH_AREA_PARKING) return "pk0000.ico";
    var genre = Search_Text(item.Genre);
    return /^[0-9]{2}/.test(genre) ? "VL" + genre.substring(0, 2) + ".ico" : "VL00.ico";
}

function Search_ShowResults(list) {
    Search_ClearResults();
    var count = list ? Number(list.Count) | 0 : 0;
    var entries = [];
    for (var i = 0; i < count; ++i) {
        var item = list.Item(i);
        entries.push({
            Name: Search_Text(item.Name),
            Address: Search_Text(item.Address),
            Longitude: Number(item.Longitude) | 0,
            Latitude: Number(item.Latitude) | 0,
            Icon: Search_Icon(item)
        });
    }
    var results = {entries: entries, layer: count > 0 ? Search_MakeLayer(entries) : null};
    searchTabs[searchOwner] = results;
    if (searchOwner === searchPanel) Search_RenderResults(results);
    if (count === 0) Search_ShowStatus(1);
}

// A map layer of entries. The lists work without it when the object cannot make one.
function Search_MakeLayer(entries) {
    try {
        return searchObject.CreateLayer(entries, 0, entries.length, true) || null;
    } catch (e) {
        return null;
    }
}

function Search_OnResultClick(e) {
    var index = Number(e.currentTarget.getAttribute("data-index")) | 0;
    Search_Jump(index);
    return false;
}

function Search_Jump(index) {
    var entry = searchEntries[index];
    if (!entry) return;
    var items = Search_El("ResultList").children;
    for (var i = 0; i < items.length; ++i) items[i].className = i === index ? "selected" : "";
    Search_Frame().SetActiveSpot("", entry.Longitude, entry.Latitude, entry.Name);
    if (searchLayer) {
        try {
            searchLayer.Activate(index);
        } catch (x) {
            // a layer without highlighting still shows its icons
        }
    }
}

// ---- District and station lists -------------------------------------------------------------

function Search_ShowList(category) {
    listCategory = category;
    listTrail = [];
    Search_ShowPanel("List");
    Search_ShowRegions();
}

function Search_ListPath() {
    var names = listTrail.map(function (t) { return t.label; });
    Search_El("ListPath").textContent = names.join(" > ");
    Search_El("ListBack").disabled = listTrail.length === 0;
}

function Search_ClearList() {
    Search_El("ListIndex").textContent = "";
    Search_El("ListEntries").textContent = "";
    Search_SetMapLayer(SEARCH_VIEW_LAYER, null);
}

function Search_ListEntry(label, onclick, position) {
    var li = document.createElement("li");
    var a = document.createElement("a");
    a.textContent = label;
    a.onclick = function () { onclick(); return false; };
    li.appendChild(a);
    if (position) {
        var jump = document.createElement("button");
        jump.type = "button";
        jump.className = "jump";
        jump.textContent = "地図";
        jump.onclick = function () { Search_JumpTo(position); };
        li.appendChild(jump);
    }
    Search_El("ListEntries").appendChild(li);
}

function Search_JumpTo(position) {
    Search_Frame().SetActiveSpot("", position.Longitude, position.Latitude, position.Name);
}

// Goes one level down: the level shown is remembered under label.
function Search_Down(label, show) {
    var current = listLevel;
    var again = Search_ShowRegions;
    if (current && current.index) again = function () { Search_Index(current.step, current.codes); };
    else if (current) again = function () { Search_View(current.step, current.codes, current.readings); };
    listTrail.push({label: label, show: again});
    show();
}

function Search_ListBack() {
    var back = listTrail.pop();
    if (back) back.show();
}

function Search_ShowRegions() {
    listLevel = null;
    Search_ClearList();
    Search_ListPath();
    SEARCH_REGIONS.forEach(function (r) {
        Search_ListEntry(r.name, function () {
            Search_Down(r.name, function () { Search_View(0, [r.code], null); });
        }, null);
    });
}

// One list step: codes are the level codes chosen so far, readings a reading range or null.
function Search_View(step, codes, readings) {
    listLevel = {step: step, codes: codes, readings: readings};
    Search_ClearList();
    Search_ListPath();
    var status = Search_Request(function () {
        return searchObject.ViewSearch(listCategory, step, codes, readings === null ? [] : readings);
    });
    if (status === 4) Search_ShowView(searchObject.ViewList);
    else if (status !== 0) Search_ShowStatus(status);
}

function Search_OnCompViewSearch(status) {
    status = Number(status) | 0;
    Search_Completed();
    if (status === 0 || status === 3) Search_ShowView(searchObject.ViewList);
    else Search_ShowStatus(status);
}

// The last step of each list, where an entry is a place to go to.
function Search_LastStep() {
    return 4;
}

function Search_ShowView(list) {
    Search_ClearList();
    var level = listLevel;
    if (!level) return;
    var count = list ? Number(list.Count) | 0 : 0;
    if (count === 0) {
        Search_ShowStatus(1);
        return;
    }
    var places = [];
    var icon = listCategory === SEARCH_LIST_STATION ? "VL04.ico" : "VL00.ico";
    for (var i = 0; i < count; ++i) {
        var item = list.Item(i);
        var name = Search_Text(item.name);
        var code = Search_Text(item.code);
        var lon = Number(item.longitude) | 0, lat = Number(item.latitude) | 0;
        var position = lon !== 0 && lat !== 0 ? {Name: name, Longitude: lon, Latitude: lat} : null;
        if (position) places.push({Name: name, Address: "", Longitude: lon, Latitude: lat, Icon: icon});
        Search_AddViewEntry(level, name, code, position);
    }
    // The entries with a position go on the map as the list's layer.
    if (places.length > 0) Search_SetMapLayer(SEARCH_VIEW_LAYER, Search_MakeLayer(places));
    // The station asked for: the map goes there.
    if (listCategory === SEARCH_LIST_STATION && level.step === 4 && places.length === 1)
        Search_JumpTo(places[0]);
}

function Search_AddViewEntry(level, name, code, position) {
    var codes = level.step === 0 ? [code] : level.codes.concat([code]);
    var next = level.step + 1;
    if (listCategory === SEARCH_LIST_STATION && level.step === 2) {
        // A station of a line: step 4 asks for it by prefecture, line and station
        // ("prefecture,line,station" as the second level code) and goes there.
        var station = [level.codes[0], [level.codes[0], level.codes[1], code].join(",")];
        Search_ListEntry(name, function () {
            Search_Down(name, function () { Search_View(4, station, null); });
        }, position);
        return;
    }
    if (level.step >= Search_LastStep()) {
        Search_ListEntry(name, function () { if (position) Search_JumpTo(position); }, null);
        return;
    }
    var open;
    if (listCategory === SEARCH_LIST_ADDRESS && next === 2) {
        // The districts of a city come through the reading index.
        open = function () { Search_Index(next, codes); };
    } else {
        open = function () { Search_View(next, codes, null); };
    }
    Search_ListEntry(name, function () { Search_Down(name, open); }, position);
}

// The reading index of a step: counts by syllabary row.
function Search_Index(step, codes) {
    listLevel = {step: step, codes: codes, readings: null, index: true};
    Search_ClearList();
    Search_ListPath();
    var status = Search_Request(function () { return searchObject.GetViewCount(step, codes); });
    if (status === 4) Search_ShowIndex();
    else if (status !== 0) Search_ShowStatus(status);
}

function Search_OnCompViewCount(status) {
    status = Number(status) | 0;
    Search_Completed();
    if (status === 0 || status === 3) Search_ShowIndex();
    else Search_ShowStatus(status);
}

function Search_ShowIndex() {
    Search_ClearList();
    var level = listLevel;
    if (!level || !level.index) return;
    var list = searchObject.CountList;
    var count = list ? Number(list.Count) | 0 : 0;
    var box = Search_El("ListIndex");
    var total = document.createElement("div");
    total.textContent = "全" + (Number(searchObject.AllCount) | 0) + "件";
    box.appendChild(total);
    for (var i = 0; i < count; ++i) {
        var it = list.Item(i);
        var row = Number(it.y) | 0, rowCount = Number(it.c) | 0;
        var kana = SEARCH_INDEX_ROWS[row];
        if (!kana || rowCount <= 0) continue;
        Search_AddIndexButton(box, level, kana, rowCount);
    }
}

function Search_AddIndexButton(box, level, kana, rowCount) {
    var button = document.createElement("button");
    button.type = "button";
    // The row's name is its first kana that is not a small one.
    var small = "ァィゥェォッャュョヮ".indexOf(kana.charAt(0)) >= 0 && kana.length > 1;
    button.textContent = kana.charAt(small ? 1 : 0) + "(" + rowCount + ")";
    button.onclick = function () {
        var readings = [kana.charAt(0), kana.charAt(kana.length - 1)];
        Search_Down(button.textContent, function () { Search_View(level.step, level.codes, readings); });
    };
    box.appendChild(button);
}
