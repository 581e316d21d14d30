// The print view of a route result on the print module's contract (Init, Calc, DrawBody, Term):
// an overview page with the whole route, then one drive-map page per guide page of the route
// module's guide-page object, each with its map, detailed maps of its guidance points and a
// column of the points with their distances and times. Lengths are worked out in pixels of 96
// per inch and handed to the drawing object in millimetres; the heading, the foot, the overview
// and the drawing helpers are the print views' shared ones (PrintView.js).
"use strict";

var RPV_COLUMN = 80;                // the right column of a drive-map page
var RPV_SUB_GAP = 10;
var RPV_SUB_TITLE = 25;
var RPV_MAP_GAP = 5;
var RPV_MIN_WIDTH_MM = 118.0;       // 446 px
var RPV_MIN_HEIGHT_MM = 137;

// A guidance point's time in the right column: "1分未満" below one minute after rounding.
function RPV_ColumnTime(seconds) {
    var minutes = Math.round(seconds / 60);
    if (minutes < 1) return "1分未満";
    var hours = Math.floor(minutes / 60);
    return hours > 0 ? hours + "時間" + (minutes % 60) + "分" : minutes + "分";
}

// Distances and the total time as the result page (route.js) writes them.
function RPV_Km(metres) { return PV_Km(Number(metres)) + "km"; }

function RPV_Pad(n) { return (n < 10 ? "0" : "") + n; }

// "YYYY/MM/DD　hh:mm" of a date.
function RPV_DateText(d) {
    return d.getFullYear() + "/" + RPV_Pad(d.getMonth() + 1) + "/" + RPV_Pad(d.getDate()) + "　" +
           RPV_Pad(d.getHours()) + ":" + RPV_Pad(d.getMinutes());
}

// The departure shown for a route: the condition's start time ("YYYYMMDD,hhmm"), else now with
// the minutes rounded up to a multiple of five (carried through the calendar).
function RPV_Departure(startTime, now) {
    var m = /^(\d{4})(\d{2})(\d{2}),(\d{2})(\d{2})$/.exec(PV_Str(startTime));
    if (m) return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]));
    var d = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), now.getMinutes());
    var rest = d.getMinutes() % 5;
    if (rest !== 0 || now.getSeconds() > 0) d.setMinutes(d.getMinutes() + (5 - rest));
    return d;
}

// routeObject: the route module object; pkg: the tab's package; profile: the "Route" settings
// item (PrintIndex); now: the clock's time for the departure.
function RoutePrintView(routeObject, pkg, routeSection, now) {
    this.route = routeObject;
    this.pkg = pkg;
    this.routeSection = routeSection || null;
    this.now = now || new Date();
    this.list = pkg.DispList;
    this.mapLayer = null;
    this.subLayer = null;
    this.drawer = null;
    this.indexLayer = null;
    this.indexDrawer = null;
    this.index = null;
    this.pages = 0;
    this.pageCount = 1;
    this.mono = false;
    this.printIndex = false;
    this.laidOut = false;
    this.body = null;
}

RoutePrintView.prototype.Frame = function () { return window.external.Frame; };

RoutePrintView.prototype.Init = function () {
    var section = PV_PrintSection(this.Frame());
    var index = this.routeSection ? PV_Str(this.routeSection.PrintIndex) === "-1" : false;
    this.mapLayer = this.route.CreateResult(this.pkg);
    this.subLayer = this.route.CreateResult(this.pkg);
    this.drawer = this.route.CreateRoute(this.pkg);
    this.indexLayer = this.route.CreateResult(this.pkg);
    this.indexDrawer = this.route.CreateRoute(this.pkg);
    this.route.InitDriveMap(this.pkg, this.Frame().CreateItem());
    return {
        HeaderState: 2,
        FooterState: 2,
        AddUIList: [
            {Class: "AUTOCHECKBOX", ValueName: "MonochromePrint", Caption: "モノクロ印刷", Left: 0, Top: 0, Right: 150, Bottom: 16, Value: PV_Str(section.MonochromePrint) === "-1"},
            {Class: "AUTOCHECKBOX", ValueName: "PrintIndex", Caption: "インデックスのみ印刷", Left: 0, Top: 17, Right: 150, Bottom: 33, Value: index},
            {Class: "STATIC", ValueName: "PrintInfo", Caption: "", Left: 250, Top: 17, Right: 450, Bottom: 33, Value: false},
            {Class: "STATIC", ValueName: "PrevieInfo", Caption: "印刷イメージの確認もできます。", Left: 125, Top: 42, Right: 300, Bottom: 58, Value: true},
            {Class: "STATIC", ValueName: "SetingMemo", Caption: "※用紙や余白は先に設定してください。", Left: 125, Top: 59, Right: 400, Bottom: 75, Value: true}
        ]
    };
};

RoutePrintView.prototype.SubMapSize = function () {
    var w = (this.body.right - this.body.left - RPV_COLUMN - 2 * RPV_SUB_GAP) / 3;
    return {w: w, h: w * 3 / 4};
};

RoutePrintView.prototype.Calc = function (info) {
    var band = PV_Body(info);
    var mm = band.mm;
    this.body = band.px;
    var width = this.body.right - this.body.left;
    if (mm.right - mm.left < RPV_MIN_WIDTH_MM - 1e-9 || mm.bottom - mm.top < RPV_MIN_HEIGHT_MM - 1e-9) return {Status: -10, PageCount: 0};
    if (this.laidOut) this.mapLayer.DeleteAllMark();
    this.laidOut = true;
    this.measures = PV_Measures(width);
    var m = this.measures;
    var magnify = 1;
    try { magnify = Number(this.Frame().Map.Magnify) || 1; } catch (e) { magnify = 1; }
    this.index = PV_IndexLayout(this.list, magnify, info, PV_Content(this.body, m));
    var sub = this.SubMapSize();
    var pages = this.route.CalcDriveMap(Math.round(this.body.left),
                                        Math.round(this.body.top + PV_HEADER + PV_HEADER_GAP + sub.h + RPV_MAP_GAP),
                                        Math.round(this.body.right - RPV_COLUMN),
                                        Math.round(this.body.bottom - RPV_MAP_GAP - sub.h - PV_FOOTER_GAP - m.footer));
    pages = Number(pages) | 0;
    if (pages < 0) return {Status: -10, PageCount: 0};
    this.pages = pages;
    this.printIndex = PV_True(info.PrintIndex);
    this.mono = PV_True(info.MonochromePrint);
    this.pageCount = this.printIndex ? 1 : pages + 1;
    for (var i = 0; i < pages; ++i) {
        for (var k = 0; k < 2; ++k) {
            var angle = Number(this.route.GetMarkAngle(i, k));
            var lon = Number(this.route.GetMarkLon(i, k));
            if (angle === -10 || lon === 0) continue;
            this.mapLayer.AddArrowMark(i + 1, lon, Number(this.route.GetMarkLat(i, k)), angle,
                                       Number(this.route.GetMarkOffset(i, k)));
        }
    }
    return {Status: 0, PageCount: this.pageCount};
};

RoutePrintView.prototype.HeaderLines = function () {
    var n = Number(this.list.Count) | 0;
    var first = n > 0 ? PV_Str(this.list.Item(0).Name) : "";
    var last = n > 0 ? PV_Str(this.list.Item(n - 1).Name) : "";
    var cond = this.pkg.Condition;
    var toll = "料金：" + PV_Thousands(Number(this.list.TotalToll) | 0) + "円";
    var distance = "総距離：" + RPV_Km(this.list.TotalDistance);
    var way = PV_Str(cond.Way);
    var speeds = way === "walk" ? "(徒歩:" + cond.SpeedWalk + "km/h)"
               : way === "bicycle" ? "(自転車:" + cond.SpeedBicycle + "km/h)"
               : "(一般道:" + cond.SpeedCar + "km/h 高速・有料道路:" + cond.SpeedCarfast + "km/h)";
    var time = "所要時間：" + PV_TimeText(Number(this.list.TotalTime)) + speeds;
    var departure = RPV_Departure(cond.StartTime, this.now);
    var arrival = new Date(departure.getTime() + Math.round(Number(this.list.TotalTime) / 60) * 60000);
    var when = "出発～到着：" + RPV_DateText(departure) + "～" + RPV_DateText(arrival);
    var route = first + "～" + last;
    if (this.measures.headerLines === 3)
        return [route + "　" + toll, distance + "　" + time, when];
    return [route, toll + "　" + distance, time, when];
};

RoutePrintView.prototype.DrawHeaderBand = function (d) {
    PV_DrawHeading(d, this.body, this.mono, this.HeaderLines());
};

RoutePrintView.prototype.DrawFooterBand = function (d, page) {
    var caution = "作成されるルートおよび所要時間はあくまで参考情報です。";
    var drive = "走行時は実際の交通規則にしたがって安全に運転してください。";
    var lines = this.measures.footerLines === 4 ? [caution + drive] : [caution, drive];
    lines.push("料金は改定される場合がありますので、あくまで目安としてお使いください。");
    lines.push(PV_COPYRIGHT);
    PV_DrawFoot(d, this.body, this.measures, lines, page, this.pageCount);
};

RoutePrintView.prototype.DrawBody = function (d) {
    var page = Number(d.PageNo) | 0;
    var b = this.body;
    if (this.mono) d.SetPrintPalette("モノクロ.plx");
    try {
        d.ClipRect(b.left * PV_MM, b.top * PV_MM, b.right * PV_MM, b.bottom * PV_MM);
        this.DrawHeaderBand(d);
        if (page === 0) {
            var ix = this.index;
            PV_Map(d, "DrawMap", ix.rect, ix.lon, ix.lat, ix.scale, this.indexLayer, this.indexDrawer);
            PV_FrameRect(d, ix.rect, 0.25);
        } else {
            this.DrawDrivePage(d, page);
        }
        this.DrawFooterBand(d, page);
    } finally {
        if (this.mono) d.ClearPrintPalette();
    }
};

// The entries of a guide page's range, in order ([] without a range).
RoutePrintView.prototype.Range = function (p) {
    var first = Number(this.route.GetLeadBgnIdx(p)), last = Number(this.route.GetLeadEndIdx(p));
    var out = [];
    if (first < 0 || last < 0) return out;
    for (var i = first; i <= last; ++i) out.push(i);
    return out;
};

RoutePrintView.prototype.DrawDrivePage = function (d, n) {
    var p = n - 1;
    var b = this.body, m = this.measures;
    var range = this.Range(p);
    var lon = Number(this.route.GetCenterLon(p)), lat = Number(this.route.GetCenterLat(p));
    var scale = Number(this.route.GetRealScale(p));
    var highway = Number(this.route.GetPageKind(p)) === 1;
    var count = Number(this.list.Count) | 0;
    this.mapLayer.Activate(-1);
    this.subLayer.Activate(-1);
    this.mapLayer.SetPageMark(n, this.pageCount);
    var subs = [];
    if (highway) {
        if (range.length > 0) subs = range.length > 1 ? [range[0], range[range.length - 1]] : [range[0]];
    } else {
        var self = this;
        subs = range.filter(function (i) { return scale === 12500 || Number(self.route.GetPointKind(i)) === 4; });
    }
    subs = subs.slice(0, 6);
    var sub = this.SubMapSize();
    var top = b.top + PV_HEADER + PV_HEADER_GAP, bottom = b.bottom - m.footer - PV_FOOTER_GAP;
    var map = {left: b.left, top: top, right: b.right - RPV_COLUMN, bottom: bottom};
    if (subs.length > 0) map.top = top + sub.h + RPV_MAP_GAP;
    if (subs.length > 3) map.bottom = bottom - sub.h - RPV_MAP_GAP;
    PV_Map(d, "DrawMap", map, lon, lat, scale, this.mapLayer, this.drawer);
    PV_FrameRect(d, map);
    for (var k = 0; k < subs.length; ++k) {
        var x = b.left + (k % 3) * (sub.w + RPV_SUB_GAP);
        var y = k < 3 ? top : bottom - sub.h;
        this.DrawSubMap(d, subs[k], {left: x, top: y, right: x + sub.w, bottom: y + sub.h});
    }
    this.DrawColumn(d, range, count, highway);
};

RoutePrintView.prototype.DrawSubMap = function (d, i, r) {
    var e = this.list.Item(i);
    PV_Fill(d, r.left, r.top, r.right, r.top + RPV_SUB_TITLE, 0);
    PV_Icon(d, Number(e.Type), r.left + 12, r.top + 12);
    PV_Text(d, PV_Str(e.Name), r.left + 25, r.top + 7, r.right - 2, r.top + RPV_SUB_TITLE,
              PV_DT_SINGLELINE | PV_DT_NOPREFIX, PV_Font(12, 0xFFFFFF));
    var map = {left: r.left, top: r.top + RPV_SUB_TITLE + 1, right: r.right, bottom: r.bottom};
    PV_Map(d, "DrawDetailedMap", map, Number(e.Longitude), Number(e.Latitude),
            Number(this.route.GetPointScale(i)), this.subLayer, this.drawer);
    PV_FrameRect(d, map);
};

// The right column: a bar along the page's part of the route with its entries spread along it.
RoutePrintView.prototype.DrawColumn = function (d, range, count, highway) {
    var b = this.body, m = this.measures;
    var x = b.right - 60;
    var top = b.top + PV_HEADER + PV_HEADER_GAP + 10, bottom = b.bottom - m.footer - PV_FOOTER_GAP - 10;
    var first = range.length > 0 && range[0] === 0;
    var last = range.length > 0 && range[range.length - 1] === count - 1;
    var middle = (top + bottom) / 2;
    var barTop = !highway && first && !last ? middle : top;
    var barBottom = !highway && last && !first ? middle : bottom;
    PV_Fill(d, x, barTop, x + 2, barBottom, 0);
    if (highway || !last) {
        d.Polygon([{x: (x + 1 - 5) * PV_MM, y: barBottom * PV_MM}, {x: (x + 1 + 5) * PV_MM, y: barBottom * PV_MM},
                   {x: (x + 1) * PV_MM, y: (barBottom + 10) * PV_MM}], 0);
    }
    var iconX = b.right - 59;
    var entries = range.slice();
    if (!highway && first) {
        PV_Icon(d, Number(this.list.Item(range[0]).Type), iconX, barTop);
        entries.shift();
    }
    var goal = !highway && last ? entries.pop() : undefined;
    if (goal !== undefined) PV_Icon(d, Number(this.list.Item(goal).Type), iconX, barBottom);
    var shown = highway ? entries.slice(0, 1).concat(entries.length > 1 ? [entries[entries.length - 1]] : []) : entries;
    var spacing = (barBottom - barTop) / (shown.length + 1);
    var font = PV_Font(9);
    for (var k = 0; k < shown.length; ++k) {
        var e = this.list.Item(shown[k]);
        var y = barTop + spacing * (k + 1);
        PV_Icon(d, Number(e.Type), iconX, y);
        var dist = Number(e.Distance), time = Number(e.Time);
        if (highway && k === 1) {
            var a = this.list.Item(shown[0]);
            dist = Number(e.SumDistance) - Number(a.SumDistance);
            time = Number(e.SumTime) - Number(a.SumTime);
        }
        this.Label(d, dist, time, y - spacing / 2);
    }
    if (goal !== undefined) {
        var g = this.list.Item(goal);
        var gy = shown.length > 0 ? (barTop + spacing * shown.length + barBottom) / 2 : (barTop + barBottom) / 2;
        this.Label(d, Number(g.Distance), Number(g.Time), gy);
    }
};

RoutePrintView.prototype.Label = function (d, metres, seconds, centreY) {
    var b = this.body;
    var left = b.right - 55;
    var font = PV_Font(9);
    PV_Text(d, RPV_Km(metres), left, centreY - 14, b.right, centreY, PV_DT_SINGLELINE | PV_DT_NOPREFIX | PV_DT_NOCLIP, font);
    PV_Text(d, RPV_ColumnTime(seconds), left, centreY, b.right, centreY + 14, PV_DT_SINGLELINE | PV_DT_NOPREFIX | PV_DT_NOCLIP, font);
};

RoutePrintView.prototype.Term = function (item) {
    this.route.TermDriveMap();
    if (item && PV_True(item.OK)) {
        var section = PV_PrintSection(this.Frame());
        section.MonochromePrint = PV_True(item.MonochromePrint) ? "-1" : "0";
        this.Frame().Profile.Write("Print", section);
        if (this.routeSection) this.routeSection.PrintIndex = PV_True(item.PrintIndex) ? "-1" : "0";
    }
    this.mapLayer = this.subLayer = this.drawer = this.indexLayer = this.indexDrawer = null;
};

// The result page's print button: the route's print view to the print module.
var routeLastPrintView = null;
function Route_Print() {
    if (!routePackage || !routeObject) return;
    var list = routePackage.DispList;
    if (!list || (Number(list.Count) | 0) === 0) return;
    var frame = window.external.Frame;
    var section = null;
    try { section = frame.Profile.Read("Route"); } catch (e) { section = null; }
    if (!section) section = frame.CreateItem();
    var job = frame.CreateItem();
    job.FunctionId = "Route";
    job.FunctionName = "ルート";
    job.Type = "view";
    job.Body = new RoutePrintView(routeObject, routePackage, section, new Date());
    routeLastPrintView = job.Body;
    frame.ExecPlugin("Print", job);
    try { frame.Profile.Write("Route", section); } catch (e2) { }
}
