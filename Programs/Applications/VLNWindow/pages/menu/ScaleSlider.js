// The map scale slider: 14 positions from the widest scale (0) to the most detailed (13), the
// knob, the one-step buttons and the scale mask. Runs in the top frame; the page "ScaleSlider.html"
// calls it.
"use strict";

var SCALE_SLIDER_SCALES = [6400000, 3200000, 1600000, 800000, 400000, 200000, 100000, 50000,
                           25000, 12500, 6250, 3125, 1562, 781];
var SCALE_SLIDER_GEOMETRY = {
    nml: {left: 11, right: 89, top: 43, offset: 6},
    min: {left: 23, right: 114, top: 5, offset: 3}
};
var SCALE_SLIDER_LAST = 13;

var sliderPosition = -1;
var sliderMask = 0x3FFF;
var sliderWidest = 0;
var sliderDetailed = SCALE_SLIDER_LAST;
var sliderDragging = false;

function ScaleSlider_Geometry() { return SCALE_SLIDER_GEOMETRY[Menu_SizeWord()]; }
function ScaleSlider_Part() { return Menu_Part("ScaleSlider"); }
function ScaleSlider_Loaded() { return menuLoaded[MENU_PART_SLIDER] && ScaleSlider_Part() !== null; }

// The position of a scale; -1 when the scale is not one of the slider's.
function ScaleSlider_PositionOf(scale) {
    return SCALE_SLIDER_SCALES.indexOf(Number(scale));
}

function ScaleSlider_SetButton(doc, id, enabled) {
    var button = doc.getElementById(id);
    if (!button) return;
    button.setAttribute("status", enabled ? "enable" : "disable");
    if (typeof button.RefreshStatus === "function") button.RefreshStatus();
}

function ScaleSlider_RefreshButtons() {
    var part = ScaleSlider_Part();
    if (!part) return;
    ScaleSlider_SetButton(part.document, "WideButton", sliderPosition > sliderWidest);
    ScaleSlider_SetButton(part.document, "DetailButton", sliderPosition < sliderDetailed);
}

// Puts the knob at position p with the scale picture of p.
function ScaleSlider_Place(p) {
    var part = ScaleSlider_Part();
    if (!part) return;
    if (p === sliderPosition) {
        ScaleSlider_SetButton(part.document, "DetailButton", sliderPosition < sliderDetailed);
        return;
    }
    sliderPosition = p;
    var doc = part.document;
    var g = ScaleSlider_Geometry();
    var width = g.right - g.left;
    var frame = doc.getElementById("SliderFrame");
    var knob = doc.getElementById("SliderKnob");
    var name = "nml_slider" + SCALE_SLIDER_SCALES[p] + ".gif";
    frame.style.backgroundImage = "url(\"" + MenuArt_Slider(SCALE_SLIDER_SCALES[p], Menu_SizeWord()) + "\")";
    frame.setAttribute("data-picture", name);
    frame.setAttribute("title", MenuArt_ScaleText(SCALE_SLIDER_SCALES[p]));
    knob.style.left = (Math.floor(width * p / SCALE_SLIDER_LAST + g.left) - g.offset) + "px";
    knob.style.top = g.top + "px";
    ScaleSlider_RefreshButtons();
}

// The position under a pointer x inside the slider frame, clamped to the ends.
function ScaleSlider_PositionAt(x) {
    var g = ScaleSlider_Geometry();
    var width = g.right - g.left;
    x = Math.max(g.left, Math.min(g.right, x));
    return Math.floor((x - g.left) / width * SCALE_SLIDER_LAST);
}

function ScaleSlider_SetScale() {
    if (sliderPosition < 0) return;
    Menu_Frame().SetRealScale("MapWindow", SCALE_SLIDER_SCALES[sliderPosition]);
}

function ScaleSlider_FrameX(event) {
    var frame = event.currentTarget;
    return event.clientX - frame.getBoundingClientRect().left;
}

// Mouse handlers of the slider frame (the knob lies inside it).
function ScaleSlider_OnDown(event) {
    if (event.button !== 0) return;
    event.preventDefault();
    var doc = event.currentTarget.ownerDocument;
    if (event.target === doc.getElementById("SliderKnob")) {
        sliderDragging = true;
        return;
    }
    var g = ScaleSlider_Geometry();
    var x = ScaleSlider_FrameX(event);
    if (x >= g.left && x <= g.right) ScaleSlider_Place(ScaleSlider_PositionAt(x));
}

function ScaleSlider_OnMove(event) {
    if (!sliderDragging) return;
    ScaleSlider_Place(ScaleSlider_PositionAt(ScaleSlider_FrameX(event)));
}

function ScaleSlider_OnUp(event) {
    if (event.button !== 0) return;
    sliderDragging = false;
    ScaleSlider_SetScale();
}

function ScaleSlider_OnLeave() {
    sliderDragging = false;
}

function ScaleSlider_Wide() {
    if (sliderPosition <= sliderWidest) return;
    ScaleSlider_Place(sliderPosition - 1);
    ScaleSlider_SetScale();
}

function ScaleSlider_Detail() {
    if (sliderPosition >= sliderDetailed) return;
    ScaleSlider_Place(sliderPosition + 1);
    ScaleSlider_SetScale();
}

// At the load of the slider: the knob at the scale of Frame.Global (a scale outside the table
// counts as 1/6,250, as everywhere in the system).
function ScaleSlider_Init() {
    sliderPosition = -1;
    sliderDragging = false;
    var p = ScaleSlider_PositionOf(Menu_Frame().Global.RealScale);
    ScaleSlider_Place(p >= 0 ? p : ScaleSlider_PositionOf(6250));
}

function OnChangedRealScale(scale) {
    if (!ScaleSlider_Loaded()) return;
    var p = ScaleSlider_PositionOf(scale);
    if (p >= 0) ScaleSlider_Place(p);
}

// Bit (0x2000 >> p) allows position p.
function OnChangedScaleMask(mask) {
    sliderMask = Number(mask) | 0;
    var first = -1, last = -1;
    for (var p = 0; p <= SCALE_SLIDER_LAST; ++p) {
        if (sliderMask & (0x2000 >> p)) {
            if (first < 0) first = p;
            last = p;
        }
    }
    sliderWidest = first < 0 ? 0 : first;
    sliderDetailed = last < 0 ? SCALE_SLIDER_LAST : last;
    ScaleSlider_RefreshButtons();
}
