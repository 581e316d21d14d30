// The print view of a measurement on the print module's contract (Init, Calc, DrawBody,
// Term): a heading, the map around the given centre with the measured condition's layer, and
// the totals in a line below it. Every measure handed to the drawing object is in
// millimetres.
"use strict";

var MPV_PX = 25.4 / 96;
var MPV_HEADING = 20 * MPV_PX;
var MPV_TOTALS = 20 * MPV_PX;
var MPV_GAP = 6 * MPV_PX;
var MPV_BORDER = 0.25;
var MPV_MIN_MAP = 24;
var MPV_FONT = {Face: "ＭＳ ゴシック", Size: 12 * MPV_PX, Color: 0};
var MPV_DT_CENTER = 1, MPV_DT_VCENTER = 4, MPV_DT_SINGLELINE = 0x20, MPV_DT_NOPREFIX = 0x800;

// object: the measuring object; cond: a copy of the measured condition (CopyActiveList);
// longitude, latitude, realScale: the map to print.
function MeasurePrintView(object, cond, longitude, latitude, realScale) {
    this.object = object;
    this.cond = cond;
    this.longitude = longitude;
    this.latitude = latitude;
    this.realScale = realScale;
    this.mono = false;
    this.layer = null;
    this.body = null;
}

MeasurePrintView.prototype.Frame = function () { return window.external.Frame; };

MeasurePrintView.prototype.PrintSection = function () {
    var frame = this.Frame();
    var section = frame.Profile.Read("Print");
    if (!section) {
        section = frame.CreateItem();
        frame.Profile.Write("Print", section);
    }
    return section;
};

MeasurePrintView.prototype.Init = function () {
    var section = this.PrintSection();
    return {
        HeaderState: 2,
        FooterState: 2,
        AddUIList: [
            {Class: "AUTOCHECKBOX", ValueName: "MonochromePrint", Caption: "モノクロ印刷", Left: 0, Top: 5, Right: 200, Bottom: 22,
             Value: MS_Text(section.MonochromePrint) === "-1"}
        ]
    };
};

// The totals line: distance and time, or area and perimeter.
MeasurePrintView.prototype.TotalsText = function () {
    var c = this.cond;
    if (Number(c.disArea) === 1)
        return "面積: " + MS_AreaText(c.Area) + "　外周: " + MS_DistanceText(c.AreaDistace);
    return "総距離: " + MS_DistanceText(c.AllDistance) + "　所要時間: " + MS_TimeText(c.Time) +
           "（時速" + (Number(c.Speed) | 0) + "km）";
};

MeasurePrintView.prototype.Calc = function (info) {
    this.mono = !!info.MonochromePrint;
    var b = info.BodyRect;
    this.body = {left: Number(b.Left), top: Number(b.Top), right: Number(b.Right), bottom: Number(b.Bottom)};
    var mapHeight = this.body.bottom - this.body.top - MPV_HEADING - MPV_TOTALS - MPV_GAP;
    if (this.body.right - this.body.left < MPV_MIN_MAP || mapHeight < MPV_MIN_MAP) return {Status: -10, PageCount: 0};
    this.layer = this.object ? this.object.CreateSpot(this.cond) : null;
    if (!this.layer) return {Status: -11, PageCount: 0};
    return {Status: 0, PageCount: 1};
};

MeasurePrintView.prototype.DrawBody = function (d) {
    var b = this.body;
    if (this.mono) d.SetPrintPalette("モノクロ.plx");
    try {
        d.ClipRect(b.left, b.top, b.right, b.bottom);
        var band = MPV_DT_SINGLELINE | MPV_DT_VCENTER | MPV_DT_NOPREFIX;
        d.DrawText("計測", b.left, b.top, b.right, b.top + MPV_HEADING, band | MPV_DT_CENTER, MPV_FONT);
        var m = {left: b.left, top: b.top + MPV_HEADING, right: b.right, bottom: b.bottom - MPV_TOTALS - MPV_GAP};
        try {
            d.DrawMap(m.left, m.top, m.right, m.bottom, this.longitude, this.latitude, this.realScale, this.layer, null);
        } catch (e) {
        }
        d.FrameRect(m.left, m.top, m.right, m.bottom, MPV_BORDER, 0);
        d.DrawText(this.TotalsText(), b.left, b.bottom - MPV_TOTALS, b.right, b.bottom, band, MPV_FONT);
    } finally {
        if (this.mono) d.ClearPrintPalette();
    }
};

MeasurePrintView.prototype.Term = function (item) {
    if (item && (item.OK === true || String(item.OK) === "true")) {
        var section = this.PrintSection();
        section.MonochromePrint = item.MonochromePrint === true || String(item.MonochromePrint) === "true" ? "-1" : "0";
        this.Frame().Profile.Write("Print", section);
    }
    this.layer = null;
};
