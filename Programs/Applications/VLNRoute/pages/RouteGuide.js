// The result page's guidance list: a header row, then one row per guidance entry with its mark,
// name, lead text (or the section's toll), distances and, in the middle row of each section
// between two route points, the section's time in minutes. Every text goes in as text.
"use strict";

var ROUTE_GUIDE_HEADER = ["地点", "名称", "案内", "区間\n距離\n[km]", "累計\n距離\n[km]", "区間\n時間\n[min]"];

function RouteGuide_Cell(row, className, text) {
    var span = Route_Doc().createElement("span");
    span.className = className;
    span.textContent = text;
    row.appendChild(span);
    return span;
}

// The mark of an entry type: the start, via point and goal by word, guidance points 0 to 99 by
// their number on red, others by the number less 100 on blue, and a red cross for -1.
function RouteGuide_Mark(type) {
    if (type === 200) return {cls: "mark start", text: "出発"};
    if (type === 201) return {cls: "mark goal", text: "到着"};
    if (type === 202) return {cls: "mark relay", text: "経由"};
    if (type < 0) return {cls: "mark none", text: "×"};
    if (type <= 99) return {cls: "mark red", text: String(type)};
    return {cls: "mark blue", text: String(type - 100)};
}

function RouteGuide_Number(v) {
    return v === undefined || v === null || v === "" ? -1 : Number(v);
}

function RouteGuide_Fill(list) {
    var header = Route_El("ResultHeader");
    while (header.firstChild) header.removeChild(header.firstChild);
    var cells = ["mark", "name", "lead", "dist", "sum", "time"];
    for (var h = 0; h < ROUTE_GUIDE_HEADER.length; ++h) RouteGuide_Cell(header, "cell " + cells[h], ROUTE_GUIDE_HEADER[h]);

    var count = Number(list.Count) | 0;
    // The sections between route points: where each begins and ends, and its time's row.
    var range = [], minutes = [];
    for (var i = 0; i < count; ++i) {
        var end = RouteGuide_Number(list.Item(i).PartTimeEndPt);
        if (end <= i || end >= count) continue;
        for (var j = i; j <= end; ++j) range[j] = j === i ? "begin" : j === end ? "end" : "in";
        var seconds = RouteGuide_Number(list.Item(end).PartTime);
        if (seconds >= 0) minutes[Math.floor((i + end) / 2)] = String(Math.round(seconds / 60));
    }
    var ol = Route_El("ResultList");
    while (ol.firstChild) ol.removeChild(ol.firstChild);
    for (var k = 0; k < count; ++k) {
        var item = list.Item(k);
        var li = Route_Doc().createElement("li");
        var mark = RouteGuide_Mark(Number(item.Type));
        RouteGuide_Cell(li, "cell " + mark.cls, mark.text);
        RouteGuide_Cell(li, "cell name", String(item.Name || ""));
        var toll = RouteGuide_Number(item.PartToll);
        RouteGuide_Cell(li, "cell lead", toll > 0 ? "料金：" + Route_Thousands(toll) + "円" : String(item.Lead || ""));
        RouteGuide_Cell(li, "cell dist", Route_Km(Number(item.Distance) || 0));
        RouteGuide_Cell(li, "cell sum", Route_Km(Number(item.SumDistance) || 0));
        RouteGuide_Cell(li, "cell time" + (range[k] ? " range-" + range[k] : ""), minutes[k] || "");
        ol.appendChild(li);
    }
}
