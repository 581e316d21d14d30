// The title bar of a plug-in's page (the 25-pixel title frame): the plug-in's name, the online
// help button and the close button. A page describes itself with
//   {caption: shown text, helpPage: page under Frame.HelpURL, plugin: the plug-in ID}
// and calls TitleBar_OnLoad(description) from its onload; the buttons call TitleBar_Help and
// TitleBar_Close with the same description.
"use strict";

function TitleBar_Svg(width, height, body) {
    var svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + width + "' height='" + height +
              "' viewBox='0 0 " + width + " " + height + "'>" + body + "</svg>";
    return "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
}

function TitleBar_Button(sign, state) {
    var plate = ["#c9d8e8", "#e2ecf6", "#9fb6cf"][state];
    return TitleBar_Svg(18, 18, "<rect x='0.5' y='0.5' width='17' height='17' rx='3' fill='" + plate +
                        "' stroke='#6f8bab'/>" + sign);
}

var TITLEBAR_HELP = "<text x='9' y='14' font-family='sans-serif' font-size='13' font-weight='bold' text-anchor='middle' fill='#2f4763'>?</text>";
var TITLEBAR_CLOSE = "<path d='M5 5 L13 13 M13 5 L5 13' stroke='#2f4763' stroke-width='2'/>";

function TitleBar_SetPictures(id, sign) {
    var b = document.getElementById(id);
    b.setAttribute("imgNormal", TitleBar_Button(sign, 0));
    b.setAttribute("imgRolOver", TitleBar_Button(sign, 1));
    b.setAttribute("imgDown", TitleBar_Button(sign, 2));
}

// The caption as a picture (the text is escaped for the picture's markup).
function TitleBar_OnLoad(title) {
    var text = String(title.caption).replace(/&/g, "&amp;").replace(/</g, "&lt;");
    document.getElementById("TitleImage").setAttribute("src", TitleBar_Svg(120, 20,
        "<text x='2' y='15' font-family='sans-serif' font-size='13' font-weight='bold' fill='#ffffff'>" +
        text + "</text>"));
    TitleBar_SetPictures("HelpButton", TITLEBAR_HELP);
    TitleBar_SetPictures("CloseButton", TITLEBAR_CLOSE);
    ImageButtonInit();
}

// The online help in a new browser window.
function TitleBar_Help(title) {
    window.open(String(window.external.Frame.HelpURL) + title.helpPage, "_blank");
}

function TitleBar_Close(title) {
    window.external.Frame.StopPlugin(title.plugin);
}
