// The print view of a door-to-door route on the print module's contract (Init, Calc, DrawBody,
// Term): the index page with the whole route on one map (CompIdxPrintView.js), then list pages
// with the combined guidance list, as many rows a page as its body holds: road points and
// stations with their names, lines or guidance, distances, times and fares. Every page has the
// heading (start, goal, fare, distance, time, stations and day) and the foot of the shared print
// scripts (PrintView.js). Options: MonochromePrint ("Print" section) and PrintIndex (the
// "ComplexRoute" settings item: the index page only). A body that holds no row of the list, or
// is narrower than the heading, answers -10.
//
// The result page prints with CompRoute_Print(routeObject, pkg, section).
"use strict";

var CRPV_MIN_WIDTH_MM = 118.0;      // 446 px: the heading's box
var CRPV_HEAD = 30;                 // the list's heading row
var CRPV_ROW = 24;                  // one entry
// The list's columns: the mark, the fixed number columns; the name and the line share the rest.
var CRPV_MARK = 40, CRPV_NUMBER = 64, CRPV_MINUTES = 52;
var CRPV_ROAD_KIND = 0;

// A number field of an entry, or null when it is empty (empty fields read as undefined).
function CRPV_Number(v) {
    var n = Number(v);
    return v === undefined || v === null || v === "" || isNaN(n) ? null : n;
}

// The first fare line of a container of fare lines (Name, Fare), or null.
function CRPV_FirstFare(lines) {
    if (!lines || (Number(lines.Count) | 0) < 1) return null;
    return CRPV_Number(lines.Item(0).Fare);
}

// What an entry costs: the toll of a road section; the fare of a rail section ending here, with
// the first line of its surcharges and flight fares. null when there is nothing to pay here.
function CRPV_EntryFare(e) {
    if ((Number(e.Kind) | 0) === CRPV_ROAD_KIND) {
        var toll = CRPV_Number(e.PartToll);
        return toll ? toll : null;
    }
    var parts = [CRPV_Number(e.KukanFare), CRPV_FirstFare(e.ExFare), CRPV_FirstFare(e.AirFare)];
    var sum = null;
    for (var i = 0; i < parts.length; ++i) {
        if (parts[i] !== null) sum = (sum || 0) + parts[i];
    }
    return sum;
}

// routeObject: the door-to-door module object; pkg: the package printed; section: the
// "ComplexRoute" settings item (PrintIndex), or null.
function CompRoutePrintView(routeObject, pkg, section) {
    this.route = routeObject;
    this.pkg = pkg;
    this.section = section || null;
    this.list = pkg.DispList;
    this.index = null;
    this.indexLayout = null;
    this.body = null;
    this.measures = null;
    this.rows = 0;
    this.pageCount = 1;
    this.mono = false;
    this.printIndex = false;
}

CompRoutePrintView.prototype.Frame = function () { return window.external.Frame; };

CompRoutePrintView.prototype.Init = function () {
    var print = PV_PrintSection(this.Frame());
    var index = this.section ? PV_Str(this.section.PrintIndex) === "-1" : false;
    this.index = new CompIdxPrintView(this.route, this.pkg);
    return {
        HeaderState: 2,
        FooterState: 2,
        AddUIList: [
            {Class: "AUTOCHECKBOX", ValueName: "MonochromePrint", Caption: "モノクロ印刷", Left: 0, Top: 0, Right: 150, Bottom: 16, Value: PV_Str(print.MonochromePrint) === "-1"},
            {Class: "AUTOCHECKBOX", ValueName: "PrintIndex", Caption: "インデックスのみ印刷", Left: 0, Top: 17, Right: 150, Bottom: 33, Value: index}
        ]
    };
};

CompRoutePrintView.prototype.Calc = function (info) {
    var band = PV_Body(info);
    this.body = band.px;
    if (band.mm.right - band.mm.left < CRPV_MIN_WIDTH_MM - 1e-9) return {Status: -10, PageCount: 0};
    this.measures = PV_Measures(this.body.right - this.body.left);
    var content = PV_Content(this.body, this.measures);
    // Whole rows only; a body without room for one row cannot hold the list.
    this.rows = Math.floor((content.bottom - content.top - CRPV_HEAD) / CRPV_ROW);
    if (!(this.rows >= 1)) return {Status: -10, PageCount: 0};
    var magnify = 1;
    try { magnify = Number(this.Frame().Map.Magnify) || 1; } catch (e) { magnify = 1; }
    this.indexLayout = this.index.Layout(info, content, magnify);
    this.printIndex = PV_True(info.PrintIndex);
    this.mono = PV_True(info.MonochromePrint);
    var count = Number(this.list.Count) | 0;
    this.pageCount = this.printIndex ? 1 : 1 + Math.ceil(count / this.rows);
    return {Status: 0, PageCount: this.pageCount};
};

// The rail fare and the road tolls of the whole route.
CompRoutePrintView.prototype.TotalFare = function () {
    var total = CRPV_Number(this.list.TotalToll) || 0;
    var count = Number(this.list.Count) | 0;
    for (var i = 0; i < count; ++i) {
        var e = this.list.Item(i);
        if ((Number(e.Kind) | 0) !== CRPV_ROAD_KIND) total += CRPV_EntryFare(e) || 0;
    }
    return total;
};

CompRoutePrintView.prototype.HeaderLines = function () {
    var cond = this.pkg.Condition;
    var points = Number(cond.Count) | 0;
    var route = (points > 0 ? PV_Str(cond.Item(0).Name) : "") + "～" + (points > 1 ? PV_Str(cond.Item(points - 1).Name) : "");
    var fare = "料金：" + PV_Thousands(this.TotalFare()) + "円";
    var distance = "総距離：" + PV_Km(Number(this.pkg.ScrollCtrl.TotalDistance) || 0) + "km";
    var time = "所要時間：" + PV_TimeText(Number(this.list.TotalTime) || 0);
    var rail = "利用駅：" + PV_Str(cond.From) + "～" + PV_Str(cond.To) + "　出発日：" + PV_Str(cond.Day);
    if (this.measures.headerLines === 3) return [route + "　" + fare, distance + "　" + time, rail];
    return [route, fare + "　" + distance, time, rail];
};

CompRoutePrintView.prototype.FootLines = function () {
    var caution = "作成されるルートおよび所要時間はあくまで参考情報です。";
    var rail = "列車の時刻や乗り換えは運行会社の案内でお確かめください。";
    var lines = this.measures.footerLines === 4 ? [caution + rail] : [caution, rail];
    lines.push("運賃・料金は改定される場合がありますので、あくまで目安としてお使いください。");
    lines.push(PV_COPYRIGHT);
    return lines;
};

// The list's columns (pixels from the body's left): mark, name, line or guidance, section and
// total distance, time, fare.
CompRoutePrintView.prototype.Columns = function () {
    var b = this.body;
    var numbers = 3 * CRPV_NUMBER + CRPV_MINUTES;
    var rest = b.right - b.left - CRPV_MARK - numbers;
    var x = [b.left, b.left + CRPV_MARK];
    x.push(x[1] + Math.floor(rest * 0.45));
    x.push(b.right - numbers);
    x.push(x[3] + CRPV_NUMBER);
    x.push(x[4] + CRPV_NUMBER);
    x.push(x[5] + CRPV_MINUTES);
    x.push(b.right);
    return x;
};

CompRoutePrintView.prototype.DrawList = function (d, page) {
    var count = Number(this.list.Count) | 0;
    var first = (page - 1) * this.rows;
    var last = Math.min(count, first + this.rows);
    var content = PV_Content(this.body, this.measures);
    var x = this.Columns();
    var top = content.top;
    var font = PV_Font(10);
    var centred = PV_DT_CENTER | PV_DT_VCENTER | PV_DT_SINGLELINE | PV_DT_NOPREFIX;
    var left = PV_DT_VCENTER | PV_DT_SINGLELINE | PV_DT_NOPREFIX;
    var right = PV_DT_RIGHT | PV_DT_VCENTER | PV_DT_SINGLELINE | PV_DT_NOPREFIX;
    PV_Fill(d, x[0], top, x[7], top + CRPV_HEAD, 0xE4E4E4, 1, 0xB4B4B4);
    var heads = ["地点", "名称", "路線・案内", "区間距離[km]", "累計距離[km]", "時間[分]", "料金[円]"];
    for (var c = 0; c < heads.length; ++c) PV_Text(d, heads[c], x[c], top, x[c + 1], top + CRPV_HEAD, centred, font);
    for (var i = first; i < last; ++i) {
        var e = this.list.Item(i);
        var y = top + CRPV_HEAD + (i - first) * CRPV_ROW;
        var rail = (Number(e.Kind) | 0) !== CRPV_ROAD_KIND;
        var type = CRPV_Number(e.Type);
        if (type !== null) PV_Icon(d, type, (x[0] + x[1]) / 2, y + CRPV_ROW / 2);
        PV_Text(d, PV_Str(e.Name), x[1] + 3, y, x[2] - 3, y + CRPV_ROW, left, font);
        PV_Text(d, PV_Str(rail ? e.RosenName : e.Lead), x[2] + 3, y, x[3] - 3, y + CRPV_ROW, left, font);
        var distance = CRPV_Number(e.Distance), sum = CRPV_Number(e.SumDistance), time = CRPV_Number(e.Time);
        var fare = CRPV_EntryFare(e);
        var cells = [distance === null ? "" : PV_Km(distance), sum === null ? "" : PV_Km(sum),
                     time === null ? "" : String(Math.round(time / 60)), fare === null ? "" : PV_Thousands(fare)];
        for (var k = 0; k < cells.length; ++k) PV_Text(d, cells[k], x[3 + k], y, x[4 + k] - 3, y + CRPV_ROW, right, font);
        PV_Fill(d, x[0], y + CRPV_ROW - 1, x[7], y + CRPV_ROW, 0xB4B4B4);
    }
};

CompRoutePrintView.prototype.DrawBody = function (d) {
    var page = Number(d.PageNo) | 0;
    var b = this.body;
    if (this.mono) d.SetPrintPalette("モノクロ.plx");
    try {
        d.ClipRect(b.left * PV_MM, b.top * PV_MM, b.right * PV_MM, b.bottom * PV_MM);
        PV_DrawHeading(d, b, this.mono, this.HeaderLines());
        if (page === 0) this.index.Draw(d);
        else this.DrawList(d, page);
        PV_DrawFoot(d, b, this.measures, this.FootLines(), page, this.pageCount);
    } finally {
        if (this.mono) d.ClearPrintPalette();
    }
};

CompRoutePrintView.prototype.Term = function (item) {
    if (item && PV_True(item.OK)) {
        var print = PV_PrintSection(this.Frame());
        print.MonochromePrint = PV_True(item.MonochromePrint) ? "-1" : "0";
        this.Frame().Profile.Write("Print", print);
        if (this.section) this.section.PrintIndex = PV_True(item.PrintIndex) ? "-1" : "0";
    }
    if (this.index) this.index.Term();
    this.index = null;
};

// Prints the package through the print module. section: the page's "ComplexRoute" settings
// item, which keeps PrintIndex; without one the profile's section is read and written back.
// Answers the print view (null without a package to print).
function CompRoute_Print(routeObject, pkg, section) {
    if (!routeObject || !pkg) return null;
    var list = pkg.DispList;
    if (!list || (Number(list.Count) | 0) === 0) return null;
    var frame = window.external.Frame;
    var own = !section;
    if (own) {
        try { section = frame.Profile.Read("ComplexRoute"); } catch (e) { section = null; }
        if (!section) section = frame.CreateItem();
    }
    var job = frame.CreateItem();
    job.FunctionId = "CompRoute";
    job.FunctionName = "路線ルート";
    job.Type = "view";
    job.Body = new CompRoutePrintView(routeObject, pkg, section);
    frame.ExecPlugin("Print", job);
    if (own) {
        try { frame.Profile.Write("ComplexRoute", section); } catch (e2) { }
    }
    return job.Body;
}
