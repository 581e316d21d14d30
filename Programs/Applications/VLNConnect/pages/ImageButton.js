// Image buttons: an IMG element with type="ImageButton" and an imgNormal picture changes its
// picture on hover, press, check and disable, and runs the script text of its onButtonDown,
// onButtonUp, onButtonClick, onButtonMouseOut and onButtonMouseOver attributes.
//
//   <img type="ImageButton" imgNormal="a.gif" imgRolOver="a_h.gif" imgDown="a_p.gif"
//        imgDisable="a_d.gif" imgChecked="a_c.gif" status="enable" checked="false"
//        onButtonClick="DoSomething()">
//
// Pages call ImageButtonInit() once their images exist. A button's attributes are also its
// properties (button.checked = true; button.status = "disable"); a change of status or
// checked takes effect at button.RefreshStatus().
"use strict";

var IMAGE_BUTTON_ATTRIBUTES = ["imgNormal", "imgRolOver", "imgDown", "imgDisable", "imgChecked",
                               "status", "checked", "onButtonDown", "onButtonUp", "onButtonClick",
                               "onButtonMouseOut", "onButtonMouseOver"];

// True for true, "true" (any case) and a number other than 0.
function ImageButton_Truth(value) {
    if (value === true) return true;
    if (value === false || value === null || value === undefined) return false;
    var text = String(value).replace(/^\s+|\s+$/g, "");
    if (text.toLowerCase() === "true") return true;
    if (text !== "" && !isNaN(Number(text))) return Number(text) !== 0;
    return false;
}

function ImageButton_Attr(button, name) {
    return button.getAttribute(name);
}

// Enabled as of the last ImageButtonInit or RefreshStatus: a change of status waits for them.
function ImageButton_IsEnabled(button) {
    return button.imageButtonEnabled === true;
}

function ImageButton_IsChecked(button) {
    return ImageButton_Truth(ImageButton_Attr(button, "checked"));
}

function ImageButton_Show(button, name) {
    var picture = ImageButton_Attr(button, name);
    if (picture !== null && button.getAttribute("src") !== picture) button.setAttribute("src", picture);
}

// Runs the script text of a handler attribute as a new function with the button as this.
function ImageButton_Run(button, name, e) {
    var code = ImageButton_Attr(button, name);
    if (!code) return;
    var f = new Function("event", code);
    f.call(button, e);
}

// The picture of the resting state; a disabled button's status is normalised to "disable".
function ImageButton_Refresh(button) {
    button.imageButtonEnabled = ImageButton_Attr(button, "status") === "enable";
    if (button.imageButtonEnabled) {
        var checked = ImageButton_IsChecked(button);
        button.setAttribute("checked", checked ? "true" : "false");
        ImageButton_Show(button, checked ? "imgChecked" : "imgNormal");
    } else {
        button.setAttribute("status", "disable");
        ImageButton_Show(button, "imgDisable");
    }
}

function ImageButton_Release(button) {
    button.imageButtonPushed = false;
}

function ImageButton_OnMouseOver(e) {
    var button = this;
    if (!ImageButton_IsEnabled(button)) return;
    ImageButton_Show(button, "imgRolOver");
    ImageButton_Run(button, "onButtonMouseOver", e);
}

function ImageButton_OnMouseOut(e) {
    var button = this;
    if (!ImageButton_IsEnabled(button)) return;
    ImageButton_Show(button, ImageButton_IsChecked(button) ? "imgChecked" : "imgNormal");
    ImageButton_Run(button, "onButtonMouseOut", e);
    if (button.imageButtonPushed) ImageButton_Release(button);
}

function ImageButton_OnMouseDown(e) {
    var button = this;
    if (e.button !== 0 || !ImageButton_IsEnabled(button)) return;
    ImageButton_Show(button, "imgDown");
    ImageButton_Run(button, "onButtonDown", e);
    button.imageButtonPushed = true;
}

function ImageButton_OnMouseUp(e) {
    var button = this;
    if (e.button !== 0 || !ImageButton_IsEnabled(button)) return;
    ImageButton_Show(button, "imgRolOver");
    if (button.imageButtonPushed) {
        ImageButton_Release(button);
        ImageButton_Run(button, "onButtonUp", e);
    }
}

function ImageButton_OnClick(e) {
    var button = this;
    if (!ImageButton_IsEnabled(button)) return;
    button.imageButtonPushed = false;
    ImageButton_Run(button, "onButtonClick", e);
}

function ImageButton_OnDragStart(e) {
    if (e && e.preventDefault) e.preventDefault();
    return false;
}

// Each attribute readable and writable as a property of the element.
function ImageButton_DefineProperties(button) {
    IMAGE_BUTTON_ATTRIBUTES.forEach(function (name) {
        if (Object.prototype.hasOwnProperty.call(button, name)) return;
        Object.defineProperty(button, name, {
            configurable: true,
            enumerable: true,
            get: function () { return this.getAttribute(name); },
            set: function (value) {
                if (typeof value === "boolean") value = value ? "true" : "false";
                this.setAttribute(name, String(value));
            }
        });
    });
}

function ImageButtonInit() {
    var images = document.getElementsByTagName("img");
    for (var i = 0; i < images.length; ++i) {
        var button = images[i];
        if (button.getAttribute("type") !== "ImageButton") continue;
        var normal = button.getAttribute("imgNormal");
        if (normal === null) continue;
        if (button.imageButtonReady) continue;
        if (button.getAttribute("imgRolOver") === null) button.setAttribute("imgRolOver", normal);
        if (button.getAttribute("imgDown") === null) button.setAttribute("imgDown", normal);
        if (button.getAttribute("imgDisable") === null) button.setAttribute("imgDisable", normal);
        if (button.getAttribute("imgChecked") === null)
            button.setAttribute("imgChecked", button.getAttribute("imgDown"));
        if (button.getAttribute("checked") === null) button.setAttribute("checked", "false");
        ImageButton_DefineProperties(button);
        ImageButton_Refresh(button);
        button.addEventListener("mouseover", ImageButton_OnMouseOver, false);
        button.addEventListener("mouseout", ImageButton_OnMouseOut, false);
        button.addEventListener("mousedown", ImageButton_OnMouseDown, false);
        button.addEventListener("mouseup", ImageButton_OnMouseUp, false);
        button.addEventListener("click", ImageButton_OnClick, false);
        button.addEventListener("dragstart", ImageButton_OnDragStart, false);
        button.setAttribute("draggable", "false");
        button.imageButtonPushed = false;
        button.imageButtonReady = true;
        button.RefreshStatus = function () { ImageButton_Refresh(this); };
    }
}
