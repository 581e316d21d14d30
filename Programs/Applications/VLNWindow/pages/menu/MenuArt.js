// The menu's own pictures, drawn as SVG under the names the menu uses for them
// ("nml_slider<scale>.gif", "nml_OnOff_onbase.gif" ...), and the addresses of the files that
// lie outside the page bundle: the generated plug-in button images of the skin folder and the
// menu title picture of the install folder. Those two folders are served by the window module
// as vlnfile://skin/ and vlnfile://images/.
"use strict";

var MENU_SKIN_TAG = "skin";
var MENU_IMAGES_TAG = "images";

// vlnfile://<tag>/<file name of path>
function MenuArt_LocalUrl(tag, path) {
    var text = String(path === null || path === undefined ? "" : path);
    var name = text.replace(/^.*[\\\/]/, "");
    return name ? "vlnfile://" + tag + "/" + encodeURIComponent(name) : "";
}

// A generated plug-in button image: "<size>_<ID>_<state>.bmp" of the skin folder.
// The ID is one path component: a "/" in it is sent encoded, and the folder's server refuses it.
function MenuArt_ButtonImage(size, id, state) {
    return "vlnfile://" + MENU_SKIN_TAG + "/" + encodeURIComponent(size + "_" + id + "_" + state + ".bmp");
}

function MenuArt_Svg(width, height, body) {
    var svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + width + "' height='" + height +
              "' viewBox='0 0 " + width + " " + height + "'>" + body + "</svg>";
    return "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
}

// Scale text of a denominator: "1/6,250", "1/1,600,000".
function MenuArt_ScaleText(scale) {
    var s = String(scale), out = "";
    while (s.length > 3) {
        out = "," + s.slice(-3) + out;
        s = s.slice(0, -3);
    }
    return "1/" + s + out;
}

// "nml_slider<scale>.gif": the slider groove with the scale of the position; large for the
// normal menu, small for the small one.
function MenuArt_Slider(scale, size) {
    var positions = SCALE_SLIDER_SCALES.length - 1;
    var index = SCALE_SLIDER_SCALES.indexOf(Number(scale));
    var g = size === "min" ? SCALE_SLIDER_GEOMETRY.min : SCALE_SLIDER_GEOMETRY.nml;
    var w = size === "min" ? 137 : 100, h = size === "min" ? 18 : 54;
    var grooveY = size === "min" ? 9 : 47;
    var body = "<rect x='0' y='0' width='" + w + "' height='" + h + "' fill='#dfe8f2'/>" +
               "<rect x='" + g.left + "' y='" + (grooveY - 2) + "' width='" + (g.right - g.left) +
               "' height='4' rx='2' fill='#7f97b2'/>";
    for (var p = 0; p <= positions; ++p) {
        var x = Math.floor((g.right - g.left) * p / positions + g.left);
        body += "<rect x='" + x + "' y='" + (grooveY + 3) + "' width='1' height='3' fill='" +
                (p === index ? "#c0392b" : "#47617f") + "'/>";
    }
    if (size !== "min") {
        body += "<text x='" + (w / 2) + "' y='16' font-family='sans-serif' font-size='11' text-anchor='middle' " +
                "fill='#1b2b3c'>" + MenuArt_ScaleText(scale) + "</text>" +
                "<text x='" + g.left + "' y='36' font-family='sans-serif' font-size='9' fill='#47617f'>広域</text>" +
                "<text x='" + g.right + "' y='36' font-family='sans-serif' font-size='9' text-anchor='end' " +
                "fill='#47617f'>詳細</text>";
    }
    return MenuArt_Svg(w, h, body);
}

// The slider knob and the one-step buttons (kind "wide" or "detail"; state 0 normal, 1 hover,
// 2 pressed, 3 disabled).
function MenuArt_Knob(size) {
    var w = size === "min" ? 7 : 13, h = size === "min" ? 12 : 10;
    return MenuArt_Svg(w, h, "<rect x='0.5' y='0.5' width='" + (w - 1) + "' height='" + (h - 1) +
                       "' rx='2' fill='#f4f7fb' stroke='#2f4763'/>");
}

function MenuArt_StepButton(kind, state, size) {
    var s = size === "min" ? 16 : 18;
    var plate = ["#c9d8e8", "#e2ecf6", "#9fb6cf", "#e4e4e4"][state];
    var ink = state === 3 ? "#a0a0a0" : "#2f4763";
    var m = s / 2;
    var sign = "<path d='M" + (m - 4) + " " + m + " H" + (m + 4) + "' stroke='" + ink + "' stroke-width='2'/>";
    if (kind === "detail") sign += "<path d='M" + m + " " + (m - 4) + " V" + (m + 4) + "' stroke='" + ink + "' stroke-width='2'/>";
    return MenuArt_Svg(s, s, "<rect x='0.5' y='0.5' width='" + (s - 1) + "' height='" + (s - 1) +
                       "' rx='3' fill='" + plate + "' stroke='#6f8bab'/>" + sign);
}

// The on/off button's backgrounds of the normal menu and the pictures of the small one.
var MENU_ONOFF_PICTURES = {
    "nml_OnOff_onbase.gif": ["#4f9a5a", "#dff3e2", "ON"],
    "nml_OnOff_offbase.gif": ["#8c96a3", "#eef1f4", "OFF"],
    "nml_OnOff_onoffbase.gif": ["#c49a2c", "#fbf1d6", "..."],
    "nml_OnOff_animebase.gif": ["#3d7fc1", "#dcebfa", "通信中"],
    "min_OnOffButton_on.gif": ["#4f9a5a", "#dff3e2", ""],
    "min_OnOffButton_off.gif": ["#8c96a3", "#eef1f4", ""],
    "min_OnOffButton_anime.gif": ["#3d7fc1", "#dcebfa", ""]
};

function MenuArt_OnOff(name) {
    var look = MENU_ONOFF_PICTURES[name];
    if (!look) return "";
    if (name.indexOf("min_") === 0) {
        return MenuArt_Svg(20, 18, "<rect x='0.5' y='0.5' width='19' height='17' rx='3' fill='" + look[1] +
                           "' stroke='" + look[0] + "'/><circle cx='10' cy='9' r='4' fill='" + look[0] + "'/>");
    }
    return MenuArt_Svg(62, 54, "<rect x='0.5' y='0.5' width='61' height='53' rx='4' fill='" + look[1] +
                       "' stroke='" + look[0] + "'/><circle cx='31' cy='18' r='9' fill='" + look[0] + "'/>" +
                       "<text x='31' y='44' font-family='sans-serif' font-size='10' text-anchor='middle' fill='" +
                       look[0] + "'>" + look[2] + "</text>");
}

// The size switch and function-list buttons (state 0 normal, 1 hover, 2 pressed).
function MenuArt_SystemButton(kind, state) {
    var plate = ["#c9d8e8", "#e2ecf6", "#9fb6cf"][state];
    var path = kind === "Minimize" ? "M4 6 L9 11 L14 6" : kind === "Normal" ? "M4 11 L9 6 L14 11" : "M4 5 H14 M4 9 H14 M4 13 H14";
    return MenuArt_Svg(18, 18, "<rect x='0.5' y='0.5' width='17' height='17' rx='3' fill='" + plate +
                       "' stroke='#6f8bab'/><path d='" + path + "' fill='none' stroke='#2f4763' stroke-width='2'/>");
}
