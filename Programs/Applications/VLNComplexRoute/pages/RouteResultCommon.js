// The result page: the totals, the guidance list of the three legs (road entries, stations with
// their lines and fares, the surcharge and flight fare tables, whose chosen lines count into
// the fare), the route on the map, the crossing map of a chosen entry and the drive-along.
"use strict";

var RRC_TICK = 100;
var rrcDrive = { timer: null, speed: 1, hold: 0, paused: false };
var rrcSelected = -1;
// The fare line chosen in each table: "<entry>:ExFare:<k>" or "<entry>:AirFare:<k>" -> line.
var rrcChoice = {};

function RRC_Package() { return crState.objPackage; }

function RRC_Number(v) { return CR_Has(v) ? Number(v) : NaN; }

function RRC_Thousands(n) {
    var s = String(Math.abs(Math.round(n))), out = "";
    while (s.length > 3) {
        out = "," + s.slice(-3) + out;
        s = s.slice(0, -3);
    }
    return (n < 0 ? "-" : "") + s + out;
}

// Seconds as "N時間M分" (minutes rounded, no hours below one hour).
function RRC_TimeText(seconds) {
    var minutes = Math.round(seconds / 60);
    var hours = Math.floor(minutes / 60);
    return (hours > 0 ? hours + "時間" : "") + (minutes % 60) + "分";
}

function RRC_Km(metres) { return (metres / 1000).toFixed(1); }

// Adds what is a number; empty fields count nothing.
function RRC_Sum(values) {
    var sum = 0;
    values.forEach(function (v) {
        var n = RRC_Number(v);
        if (isFinite(n)) sum += n;
    });
    return sum;
}

function RRC_Cell(row, className, text) {
    var span = document.createElement("span");
    span.className = className;
    span.textContent = text;
    row.appendChild(span);
    return span;
}

// The mark of an entry: start, goal and stations by word, guidance points by their number.
function RRC_Mark(item) {
    var type = Number(item.Type);
    if (Number(item.Kind) === 1 || type === 203) return { cls: "mark station", text: "駅" };
    if (type === 200) return { cls: "mark start", text: "出発" };
    if (type === 201) return { cls: "mark goal", text: "到着" };
    if (type === 202) return { cls: "mark relay", text: "経由" };
    if (type < 0) return { cls: "mark none", text: "×" };
    if (type <= 99) return { cls: "mark red", text: String(type) };
    return { cls: "mark blue", text: String(type - 100) };
}

// The lines of a fare container: [{name, fare}].
function RRC_FareLines(container) {
    var lines = [];
    if (!container) return lines;
    var count = Number(container.Count) | 0;
    for (var k = 0; k < count; ++k) {
        var line = container.Item(k);
        if (line) lines.push({ name: CR_Str(line.Name), fare: RRC_Number(line.Fare) });
    }
    return lines;
}

// A table of fare lines with a choice of one; the first is chosen at first.
function RRC_FareTable(li, index, kind, caption, lines) {
    if (lines.length === 0) return;
    var key = index + ":" + kind;
    if (!(key in rrcChoice)) rrcChoice[key] = 0;
    var table = document.createElement("table");
    table.className = "fares " + kind;
    var head = table.insertRow();
    var th = document.createElement("th");
    th.colSpan = 3;
    th.textContent = caption;
    head.appendChild(th);
    lines.forEach(function (line, k) {
        var row = table.insertRow();
        var choose = document.createElement("input");
        choose.type = "radio";
        choose.name = "fare-" + key;
        choose.checked = rrcChoice[key] === k;
        choose.onclick = function (e) {
            if (e) e.stopPropagation();
            rrcChoice[key] = k;
            RRC_ShowTotals();
        };
        row.insertCell().appendChild(choose);
        row.insertCell().textContent = line.name;
        row.insertCell().textContent = isFinite(line.fare) ? RRC_Thousands(line.fare) + "円" : "";
    });
    li.appendChild(table);
}

// The rail fare: every fare section's fare and the chosen line of every table.
function RRC_RailFare(list) {
    var count = Number(list.Count) | 0;
    var values = [];
    for (var i = 0; i < count; ++i) {
        var item = list.Item(i);
        if (!item || Number(item.Kind) !== 1) continue;
        values.push(item.KukanFare);
        [["ExFare", item.ExFare], ["AirFare", item.AirFare]].forEach(function (t) {
            var lines = RRC_FareLines(t[1]);
            var chosen = rrcChoice[i + ":" + t[0]];
            if (lines.length > 0) values.push(lines[chosen >= 0 && chosen < lines.length ? chosen : 0].fare);
        });
    }
    return RRC_Sum(values);
}

function RRC_ShowTotals() {
    var pkg = RRC_Package();
    var list = pkg.DispList;
    var toll = RRC_Sum([list.TotalToll]);
    var fare = RRC_RailFare(list);
    CR_El("ResultTime").textContent = "所要時間：" + RRC_TimeText(RRC_Sum([list.TotalTime]));
    CR_El("ResultFare").textContent = "料金：" + RRC_Thousands(toll + fare) + "円（有料道路 " + RRC_Thousands(toll) +
        "円、運賃 " + RRC_Thousands(fare) + "円）";
    CR_El("ResultDistance").textContent = "距離：" + RRC_Km(RRC_Sum([pkg.ScrollCtrl.TotalDistance])) + "km";
}

function RRC_FillList(list) {
    var ol = CR_El("ResultList");
    while (ol.firstChild) ol.removeChild(ol.firstChild);
    var count = Number(list.Count) | 0;
    for (var i = 0; i < count; ++i) {
        var item = list.Item(i);
        var li = document.createElement("li");
        li.setAttribute("data-index", String(i));
        if (!item) {
            ol.appendChild(li);
            continue;
        }
        var rail = Number(item.Kind) === 1;
        li.className = rail ? "rail" : "road";
        var mark = RRC_Mark(item);
        var line = document.createElement("div");
        line.className = "entry";
        RRC_Cell(line, "cell " + mark.cls, mark.text);
        RRC_Cell(line, "cell name", CR_Str(item.Name));
        RRC_Cell(line, "cell sum", RRC_Km(RRC_Sum([item.SumDistance])) + "km");
        var sumTime = RRC_Number(item.SumTime);
        RRC_Cell(line, "cell time", isFinite(sumTime) && sumTime >= 0 ? RRC_TimeText(sumTime) : "");
        li.appendChild(line);
        if (rail) {
            var fare = RRC_Number(item.KukanFare);
            if (isFinite(fare)) RRC_Cell(li, "fare", "運賃：" + RRC_Thousands(fare) + "円");
            RRC_FareTable(li, i, "ExFare", "特急料金等", RRC_FareLines(item.ExFare));
            RRC_FareTable(li, i, "AirFare", "航空運賃", RRC_FareLines(item.AirFare));
            var rosen = CR_Str(item.RosenName);
            if (rosen !== "" && i < count - 1) RRC_Cell(li, "line", "｜ " + rosen);
        } else {
            var toll = RRC_Number(item.PartToll);
            var lead = toll > 0 ? "料金：" + RRC_Thousands(toll) + "円" : CR_Str(item.Lead);
            if (lead !== "") RRC_Cell(li, "lead", lead);
        }
        ol.appendChild(li);
    }
}

function RRC_FillCandidates() {
    var select = CR_El("CandSelect");
    while (select.firstChild) select.removeChild(select.firstChild);
    var n = crState.nResultCount;
    CR_El("CandRow").style.display = n > 1 && !crState.bSaveData ? "block" : "none";
    for (var k = 0; k < n; ++k) {
        var option = document.createElement("option");
        option.value = String(k);
        option.textContent = "候補" + (k + 1);
        select.appendChild(option);
    }
    select.value = String(crState.nCandNumber);
}

// Another journey of the same rail answer: its road legs are searched.
function RRC_OnCandidate() {
    var n = Number(CR_El("CandSelect").value) | 0;
    if (n === crState.nCandNumber) return;
    CR_RemoveResult();
    crState.nCandNumber = n;
    CR_StartSearch();
}

function RRC_ShowResult() {
    var pkg = RRC_Package();
    var frame = CR_Frame();
    crState.Cond = pkg.Condition;
    rrcChoice = {};
    rrcSelected = -1;
    CR_ShowPage("ResultPage");
    crObject.CanAddSpot = false;
    CR_El("ResultTitle").textContent = crState.bSaveData ? "検索結果（読込データ）" : "検索結果";
    CR_El("SaveButton").disabled = crState.bSaveData;
    RRC_FillCandidates();
    RRC_FillList(pkg.DispList);
    RRC_ShowTotals();
    frame.SetObject(CR_SPOT_LAYER, null);
    frame.SetObject(CR_STATION_LAYER, null);
    var layer = crObject.CreateResult(pkg);
    layer.Activate(-1);
    frame.SetObject(CR_RESULT_LAYER, layer);
    frame.ActivateObject(CR_RESULT_LAYER);
    frame.SetRouteDrawer(CR_DRAWER, crObject.CreateRoute(pkg));
    frame.ActivateRouteDrawer(CR_DRAWER);
    RRC_DriveStop();
    RRC_ShowDistance(pkg.ScrollCtrl, true);
}

function RRC_Highlight(index) {
    var rows = CR_El("ResultList").children;
    for (var i = 0; i < rows.length; ++i) rows[i].classList.toggle("selected", i === index);
    var row = rows[index];
    if (row && row.scrollIntoView) row.scrollIntoView({ block: "nearest" });
}

// ---- Crossing map and entry clicks -------------------------------------------------------

function RRC_DetailView() {
    try { return crObject ? crObject.DetailView : null; } catch (e) { return null; }
}

function RRC_HideCrossMap() {
    var detail = RRC_DetailView();
    if (!detail) return;
    try { detail.Hide(); } catch (e) { }
}

// A click on an entry (not while the marker travels) moves the map there; a road entry opens
// the crossing map.
function RRC_OnEntryClick(e) {
    var pkg = RRC_Package();
    if (RRC_Playing() || !pkg) return;
    var li = cmn_TargetOf(e);
    if (li && li.tagName === "INPUT") return;
    while (li && li.tagName !== "LI") li = li.parentNode;
    var ol = CR_El("ResultList");
    if (!li || li.parentNode !== ol) return;
    var index = Number(li.getAttribute("data-index"));
    var item = pkg.DispList.Item(index);
    if (!item) return;
    rrcSelected = index;
    RRC_Highlight(index);
    var frame = CR_Frame();
    var name = CR_Str(item.Name);
    if (name === "") frame.SetPosition("", Number(item.Longitude), Number(item.Latitude));
    else frame.SetActiveSpot("", Number(item.Longitude), Number(item.Latitude), name);
    var detail = RRC_DetailView();
    if (!detail) return;
    try {
        if (Number(item.Kind) === 1) detail.Hide();
        else detail.Show(index, pkg);
    } catch (err) {
    }
}

// ---- Drive-along -------------------------------------------------------------------------

function RRC_Scroll() { var pkg = RRC_Package(); return pkg ? pkg.ScrollCtrl : null; }

function RRC_Playing() { return rrcDrive.timer !== null; }

function RRC_ShowDistance(scroll, atStart) {
    var moved = scroll && !atStart ? RRC_Sum([scroll.MoveDistance]) : 0;
    var total = scroll ? RRC_Sum([scroll.TotalDistance]) : 0;
    CR_El("DriveMoved").textContent = "移動距離 " + RRC_Km(moved) + "km/" + RRC_Km(total) + "km（残り " +
        RRC_Km(Math.max(0, total - moved)) + "km）";
}

function RRC_EndTimer() {
    if (rrcDrive.timer !== null) window.clearInterval(rrcDrive.timer);
    rrcDrive.timer = null;
}

// The map's current scale: the frame's position state holds it, the map object too.
function RRC_MapScale() {
    var frame = CR_Frame();
    var scale = NaN;
    try { scale = Number(frame.Global.RealScale); } catch (e) { scale = NaN; }
    if (!(scale > 0)) {
        try { scale = Number(frame.Map.RealScale); } catch (e2) { scale = NaN; }
    }
    return scale > 0 ? scale : 0;
}

function RRC_DrivePlay() {
    var scroll = RRC_Scroll();
    if (!scroll || RRC_Playing()) return;
    var speed = Math.floor(RRC_MapScale() / 300);
    rrcDrive.speed = speed > 0 ? speed : 1;
    scroll.SetStatus(1);
    scroll.SetSpeed(rrcDrive.speed, 100);
    if (!rrcDrive.paused && rrcSelected >= 0) scroll.SetPosByLeadIdx(rrcSelected);
    rrcDrive.paused = false;
    RRC_HideCrossMap();
    rrcDrive.timer = window.setInterval(RRC_DriveTick, RRC_TICK);
}

function RRC_DriveTick() {
    var scroll = RRC_Scroll();
    if (!scroll) {
        RRC_DriveStop();
        return;
    }
    var step = rrcDrive.speed * (rrcDrive.hold !== 0 ? rrcDrive.hold : 1);
    var moved = Number(scroll.MoveNextPos(step));
    RRC_Highlight(Number(scroll.LeadIndex) + 1);
    RRC_ShowDistance(scroll, false);
    if (CR_True(scroll.NeedRedraw)) CR_Frame().SetPosition("", Number(scroll.Longitude), Number(scroll.Latitude));
    if (moved !== 0) RRC_DriveStop();
}

function RRC_RefreshMap() {
    try { CR_Frame().Map.Refresh(); } catch (e) { }
}

function RRC_DrivePause() {
    var scroll = RRC_Scroll();
    if (!scroll || !RRC_Playing()) return;
    RRC_EndTimer();
    scroll.SetStatus(2);
    rrcDrive.paused = true;
    RRC_RefreshMap();
}

function RRC_DriveStop() {
    var was = RRC_Playing() || rrcDrive.paused;
    RRC_EndTimer();
    rrcDrive.paused = false;
    rrcDrive.hold = 0;
    if (!was) return;
    var scroll = RRC_Scroll();
    if (scroll) scroll.SetStatus(0);
    RRC_RefreshMap();
}

window.addEventListener("DOMContentLoaded", function () {
    CR_El("ResultList").addEventListener("click", RRC_OnEntryClick);
    [["DriveForward", 4], ["DriveRewind", -4]].forEach(function (h) {
        var b = CR_El(h[0]);
        b.addEventListener("mousedown", function () {
            rrcDrive.hold = h[1];
            RRC_DrivePlay();
        });
        ["mouseup", "mouseleave"].forEach(function (ev) {
            b.addEventListener(ev, function () { rrcDrive.hold = 0; });
        });
    });
});
