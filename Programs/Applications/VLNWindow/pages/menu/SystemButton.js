// The system buttons of the menu pages: the menu size switch. Runs in the top frame.
"use strict";

function SystemButton_ChangeSize(size) {
    Menu_Frame().ChangeMenuSize(size);
}

// The frame's OnChangeMenuSize: the simple search keeps its kind and text, then the page of
// the new size is loaded and the main window takes the new height.
function OnChangeMenuSize(size) {
    SimpleSearch_Keep();
    if (Menu_Text(size) === "Minimize") {
        Menu_ShowPage("Minimize");
        Menu_External().Window.MenuMinimize();
    } else {
        Menu_ShowPage("Normal");
        Menu_External().Window.MenuNormalize();
    }
}

// The menu title picture of the normal menu.
function SystemButton_TitleUrl() {
    return MenuArt_LocalUrl(MENU_IMAGES_TAG, Menu_External().Window.LogoFilePath);
}
