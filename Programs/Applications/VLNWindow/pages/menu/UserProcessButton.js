// The plug-in row: one button per plug-in that is not marked Important, rebuilt when the
// layout of the functions changes. Runs in the top frame.
"use strict";

function UserProcessButton_Build() {
    ProcessButton_Fill(Menu_Part("PluginButtons"), function (p) { return !p.Important; });
    ProcessButton_RefreshListButton();
}

function OnChangedLayout() {
    var row = Menu_Part("PluginButtons");
    if (row) {
        var box = row.document.getElementById("ButtonBox");
        if (box) while (box.firstChild) box.removeChild(box.firstChild);
    }
    menuPlugins = Menu_ReadPlugins(menuPlugins);
    UserProcessButton_Build();
}
