// The menu bar page of both menu sizes (MenuNormal.html, MenuMinimize.html). The body's
// data-size names the page's size; the size button switches to the other one.
"use strict";

function MenuPage_OnLoad() {
    var sizeTo = document.body.getAttribute("data-size") === "Normal" ? "Minimize" : "Normal";
    var size = document.getElementById("SizeButton");
    size.setAttribute("imgNormal", top.MenuArt_SystemButton(sizeTo, 0));
    size.setAttribute("imgRolOver", top.MenuArt_SystemButton(sizeTo, 1));
    size.setAttribute("imgDown", top.MenuArt_SystemButton(sizeTo, 2));
    var list = document.getElementById("FunctionList");
    list.setAttribute("imgNormal", top.MenuArt_SystemButton("List", 0));
    list.setAttribute("imgRolOver", top.MenuArt_SystemButton("List", 1));
    list.setAttribute("imgDown", top.MenuArt_SystemButton("List", 2));
    var title = document.getElementById("Title");
    if (title) title.setAttribute("src", top.SystemButton_TitleUrl());
    ImageButtonInit();
    top.OnOffLineButton_Init();
    top.Menu_PartLoaded(top.MENU_PART_PAGE);
    top.ProcessButton_RefreshListButton();
}

function MenuPage_OnUnload() {
    top.Menu_PartUnloaded(top.MENU_PART_PAGE);
}

function MenuPage_ShowList(event) {
    top.ProcessButton_ShowList(document.getElementById("FunctionList"), event);
}

function MenuPage_ListContextMenu(event) {
    event.preventDefault();
    MenuPage_ShowList(event);
    return false;
}
