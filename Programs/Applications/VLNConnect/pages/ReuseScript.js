// Shared page guards and accessors. Pages bind the guards to their body's event attributes:
//   <body onkeydown="return cmn_StopPrevPage(event)" onselectstart="return cmn_StopSelectStart(event)"
//         oncontextmenu="return cmn_StopContextMenu(event)" ondragstart="return cmn_StopDragStart(event)">
// Each guard also works when called without the event (it then takes window.event), and
// answers false when it cancelled the event.
"use strict";

var cmn_PluginManager = null;

function cmn_EventOf(e) {
    return e || window.event || null;
}

function cmn_TargetOf(e) {
    if (!e) return null;
    var t = e.target || null;
    // A text node passes on to its element.
    while (t && t.nodeType !== 1) t = t.parentNode;
    return t;
}

function cmn_IsTextInput(el) {
    if (!el || el.tagName !== "INPUT") return false;
    var type = (el.getAttribute("type") || "text").toLowerCase();
    return type === "text" || type === "password";
}

function cmn_Cancel(e) {
    if (e && e.preventDefault) e.preventDefault();
    return false;
}

// Backspace would go back in the history: cancelled unless typed into a text field.
function cmn_StopPrevPage(e) {
    e = cmn_EventOf(e);
    if (!e) return true;
    var isBackspace = e.keyCode === 8 || e.key === "Backspace";
    if (!isBackspace) return true;
    var el = cmn_TargetOf(e);
    if (cmn_IsTextInput(el) || (el && el.tagName === "TEXTAREA")) return true;
    return cmn_Cancel(e);
}

// Text selection only inside text fields.
function cmn_StopSelectStart(e) {
    e = cmn_EventOf(e);
    if (!e) return true;
    if (cmn_IsTextInput(cmn_TargetOf(e))) return true;
    return cmn_Cancel(e);
}

// The context menu only on enabled text fields and on text areas.
function cmn_StopContextMenu(e) {
    e = cmn_EventOf(e);
    if (!e) return true;
    var el = cmn_TargetOf(e);
    if (cmn_IsTextInput(el) && !el.disabled) return true;
    if (el && el.tagName === "TEXTAREA") return true;
    return cmn_Cancel(e);
}

// Nothing on a page is dragged; a pointer captured by the element is let go first.
function cmn_StopDragStart(e) {
    e = cmn_EventOf(e);
    if (!e) return true;
    var el = cmn_TargetOf(e);
    if (el && typeof e.pointerId === "number" && el.hasPointerCapture && el.hasPointerCapture(e.pointerId))
        el.releasePointerCapture(e.pointerId);
    return cmn_Cancel(e);
}

// The work object of a plug-in: Frame.PluginManager.GetPluginWork(name).
function cmn_GetWork(name) {
    if (cmn_PluginManager === null) cmn_PluginManager = window.external.Frame.PluginManager;
    return cmn_PluginManager.GetPluginWork(name);
}

function cmn_GetExternal() {
    return window.external;
}
