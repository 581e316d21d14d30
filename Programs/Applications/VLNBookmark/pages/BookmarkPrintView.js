// The print view of one bookmark on the print module's contract (Init, Calc, DrawBody, Term):
// the bookmark's title as heading, the map around the given centre with the bookmark's icon,
// and the comment in a framed box below the map (portrait) or beside it (landscape); a comment
// too long for the first page goes on over further pages. Every measure handed to the drawing
// object is in millimetres.
"use strict";

var BPV_PX = 25.4 / 96;
var BPV_HEADING = 20 * BPV_PX;
var BPV_GAP = 16 * BPV_PX;
var BPV_CELL = 4 * BPV_PX;
var BPV_BORDER = 0.25;
var BPV_LINE = 14 * BPV_PX;
var BPV_MIN_MAP = 24;
var BPV_HUGE = 100000;
var BPV_FONT = {Face: "ＭＳ ゴシック", Size: 12 * BPV_PX, Color: 0};
// Text formats: left and top; centred on one line; right on one line; no prefixes, no clipping.
var BPV_DT_CENTER = 1, BPV_DT_RIGHT = 2, BPV_DT_VCENTER = 4, BPV_DT_SINGLELINE = 0x20,
    BPV_DT_NOCLIP = 0x100, BPV_DT_NOPREFIX = 0x800;

// entry: the bookmark (Title, Comment, Longitude, Latitude, RealScale, Icon); longitude,
// latitude, realScale: the map to print; settings: {QR} shared with the page.
function BookmarkPrintView(entry, longitude, latitude, realScale, settings) {
    this.entry = entry;
    this.longitude = longitude;
    this.latitude = latitude;
    this.realScale = realScale;
    this.settings = settings || {QR: true};
    this.qr = !!this.settings.QR;
    this.mono = false;
    this.lines = [];
    this.layer = null;
    this.portrait = true;
    this.infoSize = 0;
    this.body = null;
}

BookmarkPrintView.prototype.Frame = function () { return window.external.Frame; };

BookmarkPrintView.prototype.PrintSection = function () {
    var frame = this.Frame();
    var section = frame.Profile.Read("Print");
    if (!section) {
        section = frame.CreateItem();
        frame.Profile.Write("Print", section);
    }
    return section;
};

BookmarkPrintView.prototype.Init = function () {
    var section = this.PrintSection();
    var area = BM_Text(section.PrintArea);
    return {
        HeaderState: 2,
        FooterState: 2,
        AddUIList: [
            {Class: "GROUPBOX", ValueName: "PrintArea", Caption: "地図印刷の範囲", Left: -10, Top: -10, Right: 400, Bottom: 30, Value: false},
            {Class: "AUTORADIOBUTTON", ValueName: "PrintArea1", Caption: "用紙に入るだけ印刷 (標準）", Left: 0, Top: 5, Right: 180, Bottom: 22, Value: area === "" || area === "1"},
            {Class: "AUTORADIOBUTTON", ValueName: "PrintArea2", Caption: "画面に表示中の範囲のみ印刷", Left: 200, Top: 5, Right: 390, Bottom: 22, Value: area === "2"},
            {Class: "AUTOCHECKBOX", ValueName: "MonochromePrint", Caption: "モノクロ印刷", Left: 0, Top: 40, Right: 200, Bottom: 56, Value: BM_Text(section.MonochromePrint) === "-1"},
            {Class: "AUTOCHECKBOX", ValueName: "QR", Caption: "divadavの印刷", Left: 0, Top: 57, Right: 200, Bottom: 73, Value: this.qr},
            {Class: "STATIC", ValueName: "QRTEXT", Caption: "（2次元バーコード（QRコード）を地図と一緒に印刷します）", Left: 15, Top: 74, Right: 350, Bottom: 90, Value: true}
        ]
    };
};

BookmarkPrintView.prototype.Measure = function (info, text) {
    var r = info.CalcText(text, 0, 0, 10, 10, 0, BPV_FONT);
    return Number(r.Right) - Number(r.Left);
};

// Cuts lines off text into the area: {lines: [text], rest}. Each line takes at least one
// character, so the layout always ends.
BookmarkPrintView.prototype.CutLines = function (info, text, width, height) {
    var max = Math.floor(height / BPV_LINE + 1e-9);
    var lines = [];
    var pos = 0;
    while (pos < text.length && lines.length < max) {
        var end = pos;
        var line = null;
        while (end < text.length) {
            var c = text.charAt(end);
            if (c === "\n") { line = text.substring(pos, end); end += 1; break; }
            if (c === "\r" && text.charAt(end + 1) === "\n") { line = text.substring(pos, end); end += 2; break; }
            if (end > pos && this.Measure(info, text.substring(pos, end + 1)) > width) { line = text.substring(pos, end); break; }
            end += 1;
        }
        if (line === null) line = text.substring(pos, end);
        lines.push(line);
        pos = end;
    }
    return {lines: lines, rest: text.substring(pos)};
};

// Lays the comment out over a first box and the box of the following pages.
BookmarkPrintView.prototype.Layout = function (info, first, next) {
    var out = [];
    var rest = this.entry.Comment;
    var page = 0;
    var box = first;
    var y = box.top + BPV_CELL;
    for (var guard = 0; rest.length > 0 && guard < 10000; ++guard) {
        var area = {left: box.left + BPV_CELL, top: y, right: box.right - BPV_CELL - BPV_BORDER,
                    bottom: box.bottom - BPV_CELL - BPV_BORDER};
        var cut = this.CutLines(info, rest, area.right - area.left, area.bottom - area.top);
        for (var n = 0; n < cut.lines.length; ++n) {
            out.push({text: cut.lines[n], page: page,
                      rect: {left: area.left, top: area.top + n * BPV_LINE, right: area.right,
                             bottom: area.top + (n + 1) * BPV_LINE}});
        }
        rest = cut.rest;
        if (rest.length === 0) break;
        // A following page that has room for no line ends the layout.
        if (cut.lines.length === 0 && box === next) break;
        page += 1;
        box = next;
        y = box.top + BPV_CELL;
    }
    return out;
};

BookmarkPrintView.prototype.Calc = function (info) {
    this.qr = !!info.QR;
    this.mono = !!info.MonochromePrint;
    this.portrait = Number(info.Orientation) === 1;
    var b = info.BodyRect;
    var body = {left: Number(b.Left), top: Number(b.Top), right: Number(b.Right), bottom: Number(b.Bottom)};
    this.body = body;
    var comment = BM_Text(this.entry.Comment) !== "";
    this.entry.Comment = BM_Text(this.entry.Comment);
    var mapWidth, mapHeight;
    this.infoSize = 0;
    if (this.portrait) {
        if (comment) {
            var all = this.Layout(info, {left: body.left, top: 0, right: body.right, bottom: BPV_HUGE},
                                  {left: body.left, top: 0, right: body.right, bottom: BPV_HUGE});
            this.infoSize = Math.min(3 * BPV_CELL + all.length * BPV_LINE, 0.45 * (body.bottom - body.top));
        }
        mapWidth = body.right - body.left;
        mapHeight = body.bottom - this.infoSize - BPV_GAP - (body.top + BPV_HEADING);
    } else {
        if (comment) {
            var lines = this.Layout(info, {left: 0, top: 0, right: BPV_HUGE, bottom: BPV_HUGE},
                                    {left: 0, top: 0, right: BPV_HUGE, bottom: BPV_HUGE});
            var widest = 0;
            for (var i = 0; i < lines.length; ++i) widest = Math.max(widest, this.Measure(info, lines[i].text));
            this.infoSize = Math.min(widest + 4 * BPV_CELL, 0.35 * (body.right - body.left));
        }
        mapWidth = body.right - this.infoSize - BPV_GAP - body.left;
        mapHeight = body.bottom - (body.top + BPV_HEADING);
    }
    if (mapWidth < BPV_MIN_MAP || mapHeight < BPV_MIN_MAP) return {Status: -10, PageCount: 0};
    var pages = 1;
    this.lines = [];
    if (comment) {
        var first = this.portrait
            ? {left: body.left, top: body.bottom - this.infoSize, right: body.right, bottom: body.bottom}
            : {left: body.right - this.infoSize, top: body.top + BPV_HEADING, right: body.right, bottom: body.bottom};
        var following = {left: body.left, top: body.top + BPV_HEADING, right: body.right, bottom: body.bottom};
        this.lines = this.Layout(info, first, following);
        if (this.lines.length > 0) pages = this.lines[this.lines.length - 1].page + 1;
    }
    var layer = bmObject ? bmObject.CreateLayer([this.entry], false) : null;
    if (!layer) return {Status: -11, PageCount: 0};
    layer.ActivateAll(false);
    layer.Activate(0);
    this.layer = layer;
    return {Status: 0, PageCount: pages};
};

BookmarkPrintView.prototype.DrawBody = function (d) {
    var page = Number(d.PageNo) | 0, count = Number(d.PageCount) | 0;
    var b = this.body;
    if (this.mono) d.SetPrintPalette("モノクロ.plx");
    try {
        d.ClipRect(b.left, b.top, b.right, b.bottom);
        var band = BPV_DT_SINGLELINE | BPV_DT_VCENTER | BPV_DT_NOPREFIX;
        d.DrawText(BM_Text(this.entry.Title), b.left, b.top, b.right, b.top + BPV_HEADING, band | BPV_DT_CENTER, BPV_FONT);
        if (count > 1)
            d.DrawText((page + 1) + "/" + count, b.left, b.top, b.right, b.top + BPV_HEADING, band | BPV_DT_RIGHT, BPV_FONT);
        // The comment before the map; a map the drawing object cannot draw leaves the rest
        // of the page and the map's frame.
        if (this.infoSize > 0) this.DrawComment(d, page);
        if (page === 0) {
            var m = this.portrait
                ? {left: b.left, top: b.top + BPV_HEADING, right: b.right, bottom: b.bottom - this.infoSize - BPV_GAP}
                : {left: b.left, top: b.top + BPV_HEADING, right: b.right - (this.infoSize + BPV_GAP), bottom: b.bottom};
            try {
                if (this.qr) d.DrawQRMap(m.left, m.top, m.right, m.bottom, this.longitude, this.latitude, this.realScale, this.layer, null);
                else d.DrawMap(m.left, m.top, m.right, m.bottom, this.longitude, this.latitude, this.realScale, this.layer, null);
            } catch (e) {
            }
            d.FrameRect(m.left, m.top, m.right, m.bottom, BPV_BORDER, 0);
        }
    } finally {
        if (this.mono) d.ClearPrintPalette();
    }
};

// The lines of a page in their frame: four black strips around them, the cell spacing apart.
BookmarkPrintView.prototype.DrawComment = function (d, page) {
    var mine = this.lines.filter(function (l) { return l.page === page; });
    if (mine.length === 0) return;
    var u = {left: mine[0].rect.left, top: mine[0].rect.top, right: mine[0].rect.right, bottom: mine[0].rect.bottom};
    mine.forEach(function (l) {
        u.left = Math.min(u.left, l.rect.left); u.top = Math.min(u.top, l.rect.top);
        u.right = Math.max(u.right, l.rect.right); u.bottom = Math.max(u.bottom, l.rect.bottom);
    });
    u = {left: u.left - BPV_CELL, top: u.top - BPV_CELL, right: u.right + BPV_CELL, bottom: u.bottom + BPV_CELL};
    d.FillRect(u.left, u.top, u.right, u.top + BPV_BORDER, 0, 0, 0);
    d.FillRect(u.left, u.bottom, u.right + BPV_BORDER, u.bottom + BPV_BORDER, 0, 0, 0);
    d.FillRect(u.left, u.top, u.left + BPV_BORDER, u.bottom, 0, 0, 0);
    d.FillRect(u.right, u.top, u.right + BPV_BORDER, u.bottom + BPV_BORDER, 0, 0, 0);
    mine.forEach(function (l) {
        d.DrawText(l.text, l.rect.left + BPV_CELL, l.rect.top, l.rect.right, l.rect.bottom,
                   BPV_DT_NOCLIP | BPV_DT_NOPREFIX, BPV_FONT);
    });
};

BookmarkPrintView.prototype.Term = function (item) {
    if (item && (item.OK === true || String(item.OK) === "true")) {
        var section = this.PrintSection();
        section.PrintArea = item.PrintArea1 === true || String(item.PrintArea1) === "true" ? "1" : "2";
        section.MonochromePrint = item.MonochromePrint === true || String(item.MonochromePrint) === "true" ? "-1" : "0";
        this.Frame().Profile.Write("Print", section);
        this.settings.QR = this.qr;
        if (typeof BM_WriteProfile === "function") BM_WriteProfile();
    }
    this.layer = null;
};
