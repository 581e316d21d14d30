// The update page: asks the update object for the packages newer than what is installed,
// lets the user tick them, has them downloaded and offers to restart, which installs them.
"use strict";

var UPDATE_PLUGIN = "Update";
var UPDATE_CAPTION = "プログラム更新";
var UPDATE_ERROR_STYLE = 0x10;  // MB_ICONERROR
var UPDATE_YESNO_QUESTION = 0x24;  // MB_YESNO | MB_ICONQUESTION
var UPDATE_IDYES = 6;
var UPDATE_MSG_GETTING = "最新の情報を取得しています．．．";
var UPDATE_MSG_NONE = "新しいプログラムはありません。";
var UPDATE_MSG_OFFLINE = "オフライン中です。オンラインに切替えてください。";
var UPDATE_MSG_RESTART = "更新を完了するにはアプリケーションを再起動する必要があります。\n" +
    "後で再起動する場合、キャンセルをクリックし、アプリケーションを手動で再起動して下さい。\n" +
    "今すぐ再起動しますか？";

var updateObject = null;
var updateItems = [];      // the list shown: {Name, Version, Date, Size, Description, Status, PathList, Checked}
var updateLocked = false;  // ExecPlugin is locked for a download

function Update_Frame() { return window.external.Frame; }
function Update_Window() { return window.external.Window; }
function Update_El(id) { return document.getElementById(id); }
function Update_List() { return Update_El("ListFrame").contentWindow; }

function Update_Box(text, caption, style) {
    return Update_Window().MessageBox(text, caption, style);
}

// ---- Sizes ----------------------------------------------------------------------------------

// A size in KB: below 1024 as "<n>KB", else in MB with two decimals cut off.
function Update_SizeText(kb) {
    kb = Number(kb) || 0;
    if (kb < 1024) return String(Math.floor(kb)) + "KB";
    var hundredths = Math.floor(kb * 100 / 1024);
    var whole = Math.floor(hundredths / 100);
    var part = hundredths % 100;
    return whole + "." + (part < 10 ? "0" : "") + part + "MB";
}

function Update_TotalKb() {
    var total = 0;
    updateItems.forEach(function (item) { if (item.Checked) total += Number(item.Size) || 0; });
    return total;
}

function Update_Refresh() {
    var totalText = Update_SizeText(Update_TotalKb());
    Update_El("Total").textContent = totalText;
    var busy = updateObject ? !!updateObject.Exec : true;
    Update_El("DownloadButton").disabled = busy || totalText === "0KB";
    Update_El("RequestButton").disabled = busy;
}

// ---- The stored list ------------------------------------------------------------------------

function Update_Work() { return cmn_GetWork(UPDATE_PLUGIN); }

function Update_Store() {
    var work = Update_Work();
    if (!work) return;
    work.InfoList = JSON.stringify(updateItems);
    work.ExistList = updateItems.length > 0;
}

function Update_ShowItems() {
    var rows = updateItems.map(function (item) {
        return {Name: item.Name, Version: item.Version, Date: item.Date,
                SizeText: Update_SizeText(item.Size), Description: item.Description,
                Status: item.Status, Checked: item.Checked};
    });
    if (rows.length === 0) {
        Update_List().List_Message(UPDATE_MSG_NONE);
    } else {
        Update_List().List_Show(rows, function (i, checked) {
            updateItems[i].Checked = checked;
            Update_Store();
            Update_Refresh();
        });
    }
    Update_Refresh();
}

// ---- Page start and end ---------------------------------------------------------------------

function Update_OnLoad() {
    updateObject = Update_Frame().PluginManager.GetPlugin(UPDATE_PLUGIN);
    updateObject.OnLoadUpdateInfoListComplete = Update_OnListComplete;
    updateObject.OnDownloadComplete = Update_OnDownloadComplete;
    Update_Window().CompleteOnLoad("PluginWindow");
    var start = function () {
        var work = Update_Work();
        var wakeup = work ? work.Wakeup : null;
        if (wakeup && String(wakeup.Type) === "GetUpdateInfo") {
            work.Wakeup = null;
            Update_Request();
            return;
        }
        var stored = work ? work.InfoList : null;
        if (typeof stored === "string" && stored !== "") {
            try { updateItems = JSON.parse(stored); } catch (e) { updateItems = []; }
            Update_ShowItems();
        } else if (work && work.ExistList === false) {
            updateItems = [];
            Update_ShowItems();
        } else {
            Update_Request();
        }
    };
    var frame = Update_El("ListFrame");
    if (frame.contentWindow && frame.contentWindow.List_Show &&
        frame.contentDocument.readyState === "complete") {
        start();
    } else {
        frame.addEventListener("load", start, {once: true});
    }
}

function Update_OnUnload() {
    if (updateObject) {
        updateObject.OnLoadUpdateInfoListComplete = null;
        updateObject.OnDownloadComplete = null;
    }
    if (updateLocked) Update_Unlock();
    updateObject = null;
    Update_Window().CompleteOnUnload("PluginWindow");
}

function Update_OnLine() {
    if (Update_Frame().NetConnect.bOnLine) return true;
    Update_Box(UPDATE_MSG_OFFLINE, "認証", UPDATE_ERROR_STYLE);
    return false;
}

// ---- The list request -----------------------------------------------------------------------

function Update_Request() {
    if (!updateObject || updateObject.Exec) return;
    if (!Update_OnLine()) return;
    Update_List().List_Message(UPDATE_MSG_GETTING);
    var status = updateObject.RequestUpdateInfoList();
    Update_Refresh();
    if (status !== 0) Update_ShowStatus(status);
}

function Update_OnListComplete(status) {
    status = Number(status);
    if (status === 0) {
        updateItems = [];
        var result = updateObject.UpdateInfoListResult;
        var count = Number(result.Count) || 0;
        for (var i = 0; i < count; ++i) {
            var item = result.Item(i);
            var paths = [];
            var pathList = item.PathList;
            var n = Number(pathList.Count) || 0;
            for (var j = 0; j < n; ++j) {
                var p = pathList.Item(j);
                paths.push({Host: String(p.Host), Path: String(p.Path)});
            }
            updateItems.push({Name: String(item.Name), Version: String(item.Version),
                              Date: String(item.Date), Size: String(item.Size),
                              Description: String(item.Description), Status: Number(item.Status),
                              PathList: paths, Checked: false});
        }
        Update_Store();
        Update_ShowItems();
    } else if (status === 1) {
        updateItems = [];
        Update_Store();
        Update_ShowItems();
    } else {
        Update_List().List_Message("");
        Update_ShowStatus(status);
    }
    Update_Refresh();
}

// ---- The download ---------------------------------------------------------------------------

function Update_Unlock() {
    updateLocked = false;
    Update_Frame().UnlockExecPlugin();
}

function Update_Download() {
    if (!updateObject || updateObject.Exec) return;
    if (!Update_OnLine()) return;
    var seen = {};
    var list = [];
    updateItems.forEach(function (item) {
        if (!item.Checked) return;
        item.PathList.forEach(function (p) {
            var key = p.Host + "\n" + p.Path;
            if (seen[key]) return;
            seen[key] = true;
            list.push({Host: p.Host, Path: p.Path, Name: item.Name, Version: item.Version});
        });
    });
    if (list.length === 0) return;
    Update_Frame().LockExecPlugin();
    updateLocked = true;
    var status = updateObject.RequestDownload(list, Update_TotalKb() * 1024);
    if (status !== 0) {
        if (updateLocked) Update_Unlock();
        Update_ShowStatus(status);
    }
}

function Update_OnDownloadComplete(status) {
    status = Number(status);
    if (updateLocked) Update_Unlock();
    if (status !== 0) {
        Update_ShowStatus(status);
        return;
    }
    if (Update_Box(UPDATE_MSG_RESTART, UPDATE_CAPTION, UPDATE_YESNO_QUESTION) === UPDATE_IDYES) {
        Update_Frame().QuitApplication(1);
        return;
    }
    updateItems.forEach(function (item) { item.Checked = false; });
    Update_Store();
    Update_ShowItems();
}

// ---- Status messages ------------------------------------------------------------------------

function Update_StatusText(status) {
    switch (status) {
        case 2: case -4: case -5: return null;
        case -1: return "アプリケーションエラー [13,-6]";
        case -2: return "アプリケーションエラー [13,-7]";
        case -3: return "アプリケーションエラー [13,-8]";
        case -6: return "アプリケーションエラー [13,-9]";
        case -7: return "ダウンロードファイルが見つかりません。\n「更新情報の取得」ボタンを押して最新の更新情報を取得して下さい。";
        case -8: return "サーバー接続に失敗しました。 [13,-10]";
        case -9: return "アプリケーションエラー [13,-11]";
        case -10: return "ダウンロードに失敗しました。\n接続状況を確認して、再度ダウンロードを行って下さい。";
        case -11: return "アプリケーションエラー [13,-12]";
        default: return "サーバー接続に失敗しました。[13," + status + "]";
    }
}

function Update_ShowStatus(status) {
    var text = Update_StatusText(Number(status));
    if (text !== null) Update_Box(text, UPDATE_CAPTION, UPDATE_ERROR_STYLE);
}
