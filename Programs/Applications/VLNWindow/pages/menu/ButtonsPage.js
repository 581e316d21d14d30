// A button row of the menu (ProcessButton.html, UserProcessButton.html). The body names the
// menu page's function that builds the row (data-build) and the row's part of the menu
// (data-part, one of the menu page's MENU_PART_ constants).
"use strict";

function Buttons_Part() {
    return top[document.body.getAttribute("data-part")];
}

function Buttons_OnLoad() {
    top[document.body.getAttribute("data-build")]();
    top.Menu_PartLoaded(Buttons_Part());
}

function Buttons_OnUnload() {
    top.Menu_PartUnloaded(Buttons_Part());
}
