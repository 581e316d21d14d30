// What the print views of the route pages share (the print module's contract: Init, Calc,
// DrawBody, Term): lengths in pixels of 96 per inch handed to the drawing object in millimetres,
// the texts, boxes, pictures and maps drawn with it, the overview map's centre and scale, and
// the heading and foot of a page: the product logo beside a grey box of text lines, the caution
// lines with the warning sign and the page number.
"use strict";

var PV_MM = 25.4 / 96;              // millimetres per pixel
var PV_HEADER = 52;                 // the product logo's height
var PV_LOGO = 105;                  // and width
var PV_HEADER_GAP = 18;
var PV_FOOTER_GAP = 8;
var PV_ICON = 20;
var PV_DT_CENTER = 1, PV_DT_RIGHT = 2, PV_DT_VCENTER = 4, PV_DT_SINGLELINE = 0x20,
    PV_DT_NOCLIP = 0x100, PV_DT_NOPREFIX = 0x800;
var PV_COPYRIGHT = "(C) Norvik Veloranet";
// The route marks' pictures, in the route module's bundle.
var PV_ROUTE_PICTURES = "res://app/VLNRoute/";

function PV_Font(px, colour) { return {Face: "ＭＳ ゴシック", Size: px * PV_MM, Color: colour || 0}; }
function PV_True(v) { return v === true || String(v) === "true" || String(v) === "-1"; }
function PV_Str(v) { return v === undefined || v === null ? "" : String(v); }

// "1,234,567" of an integer.
function PV_Thousands(n) {
    var s = String(Math.abs(n)), out = "";
    while (s.length > 3) {
        out = "," + s.slice(-3) + out;
        s = s.slice(0, -3);
    }
    return (n < 0 ? "-" : "") + s + out;
}

// Metres as kilometres with three decimals.
function PV_Km(metres) { return (metres / 1000).toFixed(3); }

// Seconds as "N時間M分" (minutes rounded, no hours below one hour).
function PV_TimeText(seconds) {
    var minutes = Math.round(seconds / 60);
    var hours = Math.floor(minutes / 60);
    return (hours > 0 ? hours + "時間" : "") + (minutes % 60) + "分";
}

// The "Print" section of the settings, made (and written) when missing.
function PV_PrintSection(frame) {
    var section = frame.Profile.Read("Print");
    if (!section) {
        section = frame.CreateItem();
        frame.Profile.Write("Print", section);
    }
    return section;
}

// The body band of a CCalcInfo in millimetres and in pixels.
function PV_Body(info) {
    var b = info.BodyRect;
    var mm = {left: Number(b.Left), top: Number(b.Top), right: Number(b.Right), bottom: Number(b.Bottom)};
    return {mm: mm, px: {left: mm.left / PV_MM, top: mm.top / PV_MM, right: mm.right / PV_MM, bottom: mm.bottom / PV_MM}};
}

// Heading and foot measures (pixels) for a body of the given width: 4 heading lines below
// 650 px, else 3; 5 foot lines below 160 mm, else 4.
function PV_Measures(widthPx) {
    var footerLines = widthPx * PV_MM < 160 ? 5 : 4;
    return {headerLines: widthPx < 650 ? 4 : 3, footerLines: footerLines,
            footer: (9 + 1) * (footerLines - 1) + 1 + 14 + 1};
}

// The part of the body between the heading and the foot.
function PV_Content(body, measures) {
    return {left: body.left, top: body.top + PV_HEADER + PV_HEADER_GAP,
            right: body.right, bottom: body.bottom - measures.footer - PV_FOOTER_GAP};
}

function PV_Text(d, text, left, top, right, bottom, format, font) {
    d.DrawText(text, left * PV_MM, top * PV_MM, right * PV_MM, bottom * PV_MM, format, font);
}

function PV_Fill(d, left, top, right, bottom, colour, frame, frameColour) {
    d.FillRect(left * PV_MM, top * PV_MM, right * PV_MM, bottom * PV_MM, colour,
               frame ? frame * PV_MM : 0, frameColour || 0);
}

function PV_FrameRect(d, r, widthMm) {
    d.FrameRect(r.left * PV_MM, r.top * PV_MM, r.right * PV_MM, r.bottom * PV_MM, widthMm || PV_MM, 0);
}

// A map the drawing object cannot draw leaves the rest of the page and the map's frame.
function PV_Map(d, method, r, lon, lat, scale, layer, drawer) {
    try {
        d[method](r.left * PV_MM, r.top * PV_MM, r.right * PV_MM, r.bottom * PV_MM, lon, lat, scale, layer, drawer);
    } catch (e) {
    }
}

// A guidance entry's picture centred on (x, y), with its number for types 0 to 199.
function PV_Icon(d, type, x, y) {
    var name = type === 200 ? "Start_Print.bmp" : type === 201 ? "Goal_Print.bmp" : type === 202 ? "Relay_Print.bmp"
             : type === 203 ? "ComplexStation_Print.bmp" : type >= 0 && type <= 99 ? "RedBack_Print.bmp" : "BlueBack_Print.bmp";
    var h = PV_ICON / 2;
    d.DrawImage(PV_ROUTE_PICTURES + name, (x - h) * PV_MM, (y - h) * PV_MM, (x + h) * PV_MM, (y + h) * PV_MM);
    if (type >= 0 && type < 200) {
        PV_Text(d, String(type % 100), x - h, y - h, x + h, y + h,
                PV_DT_CENTER | PV_DT_VCENTER | PV_DT_SINGLELINE | PV_DT_NOPREFIX | PV_DT_NOCLIP, PV_Font(12, 0xFFFFFF));
    }
}

// The overview of a guidance list: centred on the box of every entry, at the finest level that
// holds them all (16 px in from the edges) and has map data at the centre.
function PV_IndexLayout(list, magnify, info, content) {
    var n = Number(list.Count) | 0;
    var points = [];
    var west = 0, east = 0, south = 0, north = 0;
    for (var i = 0; i < n; ++i) {
        var e = list.Item(i);
        var lon = Number(e.Longitude), lat = Number(e.Latitude);
        points.push({lon: lon, lat: lat});
        if (i === 0 || lon < west) west = lon;
        if (i === 0 || lon > east) east = lon;
        if (i === 0 || lat < south) south = lat;
        if (i === 0 || lat > north) north = lat;
    }
    var centre = {lon: Math.floor(west + (east - west) / 2), lat: Math.floor(south + (north - south) / 2)};
    magnify = Number(magnify) || 1;
    var halfW = (content.right - content.left) / 2 - 16, halfH = (content.bottom - content.top) / 2 - 16;
    var level = 13;
    for (var s = 0; s <= 13; ++s) {
        var unit = Math.pow(2, s);
        var inside = true;
        for (var k = 0; k < points.length && inside; ++k) {
            var dx = Math.abs(points[k].lon - centre.lon) * 320 * magnify / (900 * unit);
            var dy = Math.abs(points[k].lat - centre.lat) * 240 * magnify / (600 * unit);
            inside = dx < halfW && dy < halfH;
        }
        if (inside) { level = s; break; }
    }
    var mask = 0;
    try { mask = Number(info.GetScaleMask(centre.lon, centre.lat)) | 0; } catch (e2) { mask = 0; }
    var found = 13;
    for (var l = level; l <= 13; ++l) {
        if (mask & (1 << l)) { found = l; break; }
    }
    return {rect: content, lon: centre.lon, lat: centre.lat, scale: Math.floor(781.25 * Math.pow(2, found))};
}

// The heading: the logo at the top left and, 5 px to its right, a grey box to the body's right
// edge with the text lines (three lines sit 6 px lower).
function PV_DrawHeading(d, body, mono, lines) {
    var logo = mono ? d.PrintMonoLogoFilePath : d.PrintLogoFilePath;
    d.DrawPicture(PV_Str(logo), body.left * PV_MM, body.top * PV_MM, (body.left + PV_LOGO) * PV_MM,
                  (body.top + PV_HEADER) * PV_MM);
    var box = {left: body.left + PV_LOGO + 5, top: body.top, right: body.right, bottom: body.top + PV_HEADER};
    PV_Fill(d, box.left, box.top, box.right, box.bottom, 0xE4E4E4, 1, 0xB4B4B4);
    var down = lines.length === 3 ? 6 : 0;
    for (var i = 0; i < lines.length; ++i) {
        var y = box.top + 3 + down + 12 * i;
        PV_Text(d, lines[i], box.left + 3, y, box.right - 3, y + 12, PV_DT_SINGLELINE | PV_DT_NOPREFIX, PV_Font(12));
    }
}

// The foot, right-aligned: the lines (the first after the warning sign and "注意"), then the
// page number of several pages.
function PV_DrawFoot(d, body, measures, lines, page, pageCount) {
    var top = body.bottom - measures.footer;
    var font = PV_Font(9);
    var format = PV_DT_RIGHT | PV_DT_SINGLELINE | PV_DT_NOPREFIX;
    var right = body.right - 2;
    for (var i = 0; i < lines.length; ++i) {
        var y = top + 1 + 10 * i;
        var text = (i === 0 ? "注意 " : "") + lines[i];
        PV_Text(d, text, body.left, y, right, y + 9, format, font);
        if (i === 0) {
            var r = d.CalcText(text, 0, 0, 10000, 10, PV_DT_SINGLELINE | PV_DT_NOPREFIX, font);
            var w = (Number(r.Right) - Number(r.Left)) / PV_MM;
            d.DrawImage(PV_ROUTE_PICTURES + "Warning_Print.bmp", (right - w - 11) * PV_MM, y * PV_MM,
                        (right - w - 2) * PV_MM, (y + 9) * PV_MM);
        }
    }
    if (pageCount > 1) {
        var py = top + 1 + 10 * lines.length;
        PV_Text(d, (page + 1) + "/" + pageCount, body.left, py, body.right - 3, py + 14, format, PV_Font(14));
    }
}
