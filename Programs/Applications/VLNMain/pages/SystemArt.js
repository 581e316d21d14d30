// The system page's pictures, drawn as SVG under the names the pages use for them: the common
// buttons "CMN_<name>_<state>.gif" and the system page's own "SYSTEM_<name>_<state>.gif". A
// state is N (resting), H (pointer over it), P (pressed), D (disabled) or C (checked: the
// selected tab).
"use strict";

function SystemArt_Svg(width, height, body) {
    var svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + width + "' height='" + height +
              "' viewBox='0 0 " + width + " " + height + "'>" + body + "</svg>";
    return "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
}

function SystemArt_Escape(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// Plate colours by state: fill, edge, text.
var SYSTEM_ART_PLATES = {
    N: ["#dfe8f2", "#6f8bab", "#1f3550"],
    H: ["#eef4fb", "#4f74a0", "#1f3550"],
    P: ["#aec2d8", "#3e5f86", "#10243c"],
    D: ["#e6e9ed", "#b2bac4", "#9aa3ad"],
    C: ["#ffffff", "#3e5f86", "#10243c"]
};

// A square sign button of the tab bar (help, close): 18 x 18.
function SystemArt_Sign(sign, state) {
    var p = SYSTEM_ART_PLATES[state] || SYSTEM_ART_PLATES.N;
    return SystemArt_Svg(18, 18, "<rect x='0.5' y='0.5' width='17' height='17' rx='3' fill='" + p[0] +
                         "' stroke='" + p[1] + "'/>" + sign.replace(/INK/g, p[2]));
}

// A text button: width x 22, with an optional arrow before the text.
function SystemArt_Text(width, label, arrow, state) {
    var p = SYSTEM_ART_PLATES[state] || SYSTEM_ART_PLATES.N;
    var x = arrow ? 22 : width / 2;
    var anchor = arrow ? "start" : "middle";
    var body = "<rect x='0.5' y='0.5' width='" + (width - 1) + "' height='21' rx='4' fill='" + p[0] +
               "' stroke='" + p[1] + "'/>";
    if (arrow === "up") body += "<path d='M8 15 L13 7 L18 15 Z' fill='" + p[2] + "'/>";
    if (arrow === "down") body += "<path d='M8 7 L13 15 L18 7 Z' fill='" + p[2] + "'/>";
    body += "<text x='" + x + "' y='15' font-family='sans-serif' font-size='12' text-anchor='" + anchor +
            "' fill='" + p[2] + "'>" + SystemArt_Escape(label) + "</text>";
    return SystemArt_Svg(width, 22, body);
}

// A tab of the tab bar: 84 x 24; the checked one is the page shown, joined to the body below.
function SystemArt_Tab(label, state) {
    var checked = state === "C";
    var p = SYSTEM_ART_PLATES[state] || SYSTEM_ART_PLATES.N;
    var body = "<path d='M0.5 24 L0.5 5 Q0.5 0.5 5 0.5 L79 0.5 Q83.5 0.5 83.5 5 L83.5 24' fill='" +
               (checked ? "#f4f7fb" : p[0]) + "' stroke='" + p[1] + "'/>" +
               "<text x='42' y='17' font-family='sans-serif' font-size='12' text-anchor='middle'" +
               (checked ? " font-weight='bold'" : "") + " fill='" + p[2] + "'>" + SystemArt_Escape(label) +
               "</text>";
    return SystemArt_Svg(84, 24, body);
}

var SYSTEM_ART_HELP = "<text x='9' y='14' font-family='sans-serif' font-size='13' font-weight='bold' text-anchor='middle' fill='INK'>?</text>";
var SYSTEM_ART_CLOSE = "<path d='M5 5 L13 13 M13 5 L5 13' stroke='INK' stroke-width='2'/>";

// What each picture name is drawn as.
var SYSTEM_ART = {
    CMN_Help: function (s) { return SystemArt_Sign(SYSTEM_ART_HELP, s); },
    CMN_Close: function (s) { return SystemArt_Sign(SYSTEM_ART_CLOSE, s); },
    SYSTEM_TabMenu: function (s) { return SystemArt_Tab("メニュー", s); },
    SYSTEM_TabHome: function (s) { return SystemArt_Tab("ホーム", s); },
    SYSTEM_Up: function (s) { return SystemArt_Text(76, "上へ", "up", s); },
    SYSTEM_Down: function (s) { return SystemArt_Text(76, "下へ", "down", s); },
    SYSTEM_Apply: function (s) { return SystemArt_Text(76, "適用", null, s); },
    SYSTEM_SetHome: function (s) { return SystemArt_Text(200, "現在の位置をホームにする", null, s); }
};

// The picture "<name>_<state>.gif" as an address the page can show.
function SystemArt_Picture(file) {
    var m = /^([A-Za-z]+_[A-Za-z]+)_([NHPDC])\.gif$/.exec(String(file));
    var draw = m ? SYSTEM_ART[m[1]] : null;
    return draw ? draw(m[2]) : "";
}

// Gives an image button the pictures of name for each of its states.
function SystemArt_Button(button, name) {
    var states = {imgNormal: "N", imgRolOver: "H", imgDown: "P", imgDisable: "D", imgChecked: "C"};
    for (var attribute in states) {
        button.setAttribute(attribute, SystemArt_Picture(name + "_" + states[attribute] + ".gif"));
    }
    button.setAttribute("data-picture", name);
}

// Every image button of doc whose data-art names its pictures.
function SystemArt_Buttons(doc) {
    var buttons = doc.querySelectorAll("img[data-art]");
    for (var i = 0; i < buttons.length; ++i) SystemArt_Button(buttons[i], buttons[i].getAttribute("data-art"));
}
