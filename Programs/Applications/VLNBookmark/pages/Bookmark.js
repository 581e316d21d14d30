// The bookmark page: the two trees, the operations of its buttons and context menu, the map
// display of the selection, the work handed over by other parts of the program and what the
// page keeps between showings (work item) and runs (profile).
"use strict";

var BM_PLUGIN = "Bookmark";
var BM_MAX_LEVEL = 4;
var BM_MB_OK = 0, BM_MB_YESNO = 4, BM_MB_ERROR = 0x10, BM_MB_QUESTION = 0x20, BM_IDYES = 6;

var bmObject = null;      // the plug-in's object
var bmTrees = {};         // BM and OD
var bmActive = null;      // the tree that last took the focus
var bmLayerShown = false; // a bookmark layer is on the map
var bmLastPrintView = null;  // the print view of the last print
var bmPrintSettings = {QR: true};  // the print view's QR option, kept in the profile

function BM_Frame() { return window.external.Frame; }
function BM_Window() { return window.external.Window; }
// The page is a frame set: the title and upload/print buttons in TopFrame, the operation
// buttons and map display choices in BottomFrame, the trees in BookMarkList and OptionDataList.
var BM_FRAMES = ["TopFrame", "BottomFrame", "BookMarkList", "OptionDataList"];

// An element of the page by its identifier, in whichever of its frames it lies.
function BM_El(id) {
    var e = document.getElementById(id);
    for (var i = 0; !e && i < BM_FRAMES.length; ++i) {
        var f = window.frames[BM_FRAMES[i]];
        if (f && f.document) e = f.document.getElementById(id);
    }
    return e;
}

// The document of a tree's list frame ("BM" or "OD").
function BM_List(kind) {
    return window.frames[kind === "OD" ? "OptionDataList" : "BookMarkList"].document;
}

// The picture buttons: status "enable" or "disable", the picture following it.
function BM_SetButton(id, on) {
    var b = BM_El(id);
    if (!b) return;
    b.setAttribute("status", on ? "enable" : "disable");
    if (typeof b.RefreshStatus === "function") b.RefreshStatus();
}
function BM_ButtonOn(id) {
    var b = BM_El(id);
    return !!b && b.getAttribute("status") === "enable";
}

function BM_Message(text, caption, style) {
    var answer = BM_Window().MessageBox(text, caption, style);
    if (bmActive) bmActive.element.focus();
    return Number(answer) | 0;
}

// Object calls that open a dialog run under the plug-in execution lock; it is released
// whatever the call does.
function BM_Locked(fn) {
    BM_Frame().LockExecPlugin();
    try {
        return fn();
    } finally {
        BM_Frame().UnlockExecPlugin();
    }
}

function BM_Status(item) { return item ? Number(item.Status) | 0 : -1; }

// ---- Page start and end ---------------------------------------------------------------------

// The settings are written as they change, too: the program may end without unloading the page.
function BM_OnDispIcon() {
    BM_WriteProfile();
    BM_SetMapPosition(false);
}

function BM_OnLoad() {
    bmObject = BM_Frame().PluginManager.GetPlugin(BM_PLUGIN);
    var work = cmn_GetWork(BM_PLUGIN);
    bmTrees.BM = new BookmarkTree("BM", BM_List("BM").getElementById("Tree"), "ブックマーク");
    bmTrees.OD = new BookmarkTree("OD", BM_List("OD").getElementById("Tree"), "オプションスポット");
    ["BM", "OD"].forEach(function (k) {
        var t = bmTrees[k];
        t.element.onfocus = function () { BM_Activate(t); };
        t.element.onmousedown = function (e) {
            BM_Activate(t);
            var target = cmn_TargetOf(e);
            if (e.button === 0 && !e.ctrlKey && target === t.element) {
                t.ClearSelection();
                BM_RemoveLayer();
                BM_OnSelected();
            }
        };
    });
    var wakeup = null;
    var locked = Number(BM_Frame().LockExecPlugin()) === 1;
    try {
        bmActive = work && work.BookMarkListActive === false ? bmTrees.OD : bmTrees.BM;
        if (locked) {
            BM_ReadProfile();
            if (work) {
                wakeup = work.Wakeup;
                work.Wakeup = null;
            }
        }
    } finally {
        BM_Frame().UnlockExecPlugin();
    }
    bmObject.OnAddSpotHandler = BM_OnAddSpot;
    bmObject.OnChangedPosHandler = BM_UpdateEditPos;
    bmObject.OnChangedRealScaleHandler = BM_UpdateEditPos;
    BM_InitBorder();
    ["BM", "OD"].forEach(function (k) {
        bmTrees[k].Build();
        bmTrees[k].RestoreState(work, k);
    });
    BM_Activate(bmActive);
    // The page that went took the layer off the map: the restored selection goes back on it,
    // without moving the map (work handed over below may choose and show another).
    if (bmActive.TopSelected() || bmActive.SelectionList().length > 0) BM_SetMapPosition(false);
    if (wakeup) BM_Wakeup(wakeup);
    BM_OnSelected();
    BM_Window().CompleteOnLoad("PluginWindow");
}

function BM_OnUnload() {
    var work = cmn_GetWork(BM_PLUGIN);
    if (work) {
        bmTrees.BM.SaveState(work, "BM");
        bmTrees.OD.SaveState(work, "OD");
        work.BookMarkListActive = bmActive !== bmTrees.OD;
    }
    BM_WriteProfile();
    if (bmLayerShown) BM_Frame().ActivateObject("");
    if (bmObject) {
        bmObject.CanAddSpot = 0;
        bmObject.OnAddSpotHandler = null;
        bmObject.OnChangedPosHandler = null;
        bmObject.OnChangedRealScaleHandler = null;
    }
    bmObject = null;
    BM_Window().CompleteOnUnload("PluginWindow");
}

function BM_ReadProfile() {
    var section = BM_Frame().Profile.Read("Bookmark");
    if (!section) return;
    var check = BM_Text(section.DispIconCheck);
    if (check !== "") BM_El("DispIconCheck").checked = check !== "0";
    if (BM_Text(section.DispIconTitle) === "Icon") BM_El("DispIconOnly").checked = true;
    else BM_El("DispIconTitle").checked = true;
    bmPrintSettings.QR = BM_Text(section.QR) !== "0";
    var rows = BM_Text(section.ListFrameSize).split(",");
    var first = parseFloat(rows[0]);
    if (rows.length === 2 && first > 5 && first < 95) BM_SetBorder(first);
    BM_EnableRadios();
}

function BM_WriteProfile() {
    var frame = BM_Frame();
    var section = frame.Profile.Read("Bookmark") || frame.CreateItem();
    section.DispIconCheck = BM_El("DispIconCheck").checked ? "-1" : "0";
    section.DispIconTitle = BM_El("DispIconOnly").checked ? "Icon" : "IconTitle";
    section.QR = bmPrintSettings.QR ? "-1" : "0";
    // The proportions as the lists have them now: a dragged frame border is not written back
    // into the frame set's rows, so they come from the frames' heights.
    var upper = window.frames.BookMarkList.innerHeight, lower = window.frames.OptionDataList.innerHeight;
    var share = upper + lower > 0 ? Math.round(upper * 100 / (upper + lower)) : 60;
    section.ListFrameSize = share + "%," + (100 - share) + "%";
    frame.Profile.Write("Bookmark", section);
}

// The movable border between the lists: the frame set's rows.
function BM_SetBorder(percent) {
    BM_El("ListFrameSet").rows = percent + "%," + (100 - percent) + "%";
}

// The user drags the border: the lists change their heights, and the proportions are kept.
function BM_InitBorder() {
    var pending = null;
    window.frames.BookMarkList.addEventListener("resize", function () {
        if (pending !== null) clearTimeout(pending);
        pending = setTimeout(function () { pending = null; if (bmObject) BM_WriteProfile(); }, 300);
    });
}

function BM_OnKeyDown(e) {
    e = cmn_EventOf(e);
    if (e.keyCode === 46 && !cmn_IsTextInput(cmn_TargetOf(e))) {
        BM_Delete();
        return cmn_Cancel(e);
    }
    return cmn_StopPrevPage(e);
}

// ---- Selection and buttons ------------------------------------------------------------------

function BM_Activate(tree) {
    if (bmActive !== tree) {
        var other = tree === bmTrees.BM ? bmTrees.OD : bmTrees.BM;
        other.ClearSelection();
    }
    bmActive = tree;
    bmTrees.BM.element.classList.toggle("active", tree === bmTrees.BM);
    bmTrees.OD.element.classList.toggle("active", tree === bmTrees.OD);
    BM_OnSelected();
}

// What the selection allows, as the buttons and the context menu show it.
function BM_Allowed() {
    var t = bmActive;
    var a = {Create: false, Add: false, Edit: false, Delete: false, Print: false, Upload: false, EditPos: false};
    if (!t) return a;
    if (t.TopSelected()) {
        a.Create = a.Add = true;
        return a;
    }
    var list = t.SelectionList();
    if (list.length === 0) return a;
    if (t.multi && list.length > 1) {
        a.Delete = true;
        return a;
    }
    var e = list[0];
    a.Create = a.Add = a.Edit = a.Delete = true;
    if (e.Type === BM_TYPE_BOOKMARK) {
        a.Print = a.Upload = true;
        a.EditPos = BM_PositionDiffers(e);
    }
    return a;
}

function BM_PositionDiffers(e) {
    var g = BM_Frame().Global;
    return e.Longitude !== (Number(g.Longitude) | 0) || e.Latitude !== (Number(g.Latitude) | 0) ||
           e.RealScale !== (Number(g.RealScale) | 0);
}

function BM_OnSelected() {
    var a = BM_Allowed();
    ["Create", "Add", "Edit", "Delete", "Print", "Upload", "EditPos"].forEach(function (id) {
        BM_SetButton(id, a[id]);
    });
    if (bmObject) bmObject.CanAddSpot = a.Add ? 1 : 0;
}

function BM_UpdateEditPos() {
    BM_SetButton("EditPos", BM_Allowed().EditPos);
}

function BM_ShowMenu(e) {
    var a = BM_Allowed();
    var items = [
        {Text: "フォルダ作成", Click: BM_Create, Visible: a.Create},
        {Text: "追加", Click: BM_AddAtCentre, Visible: a.Add},
        {Text: "編集", Click: BM_Edit, Visible: a.Edit},
        {Text: "削除", Click: BM_Delete, Visible: a.Delete},
        {Text: "ブックマークを印刷", Click: BM_Print, Visible: a.Print},
        {Text: "位置変更", Click: BM_EditPos, Visible: a.EditPos},
        {Text: "Velora Webへ転送", Click: BM_Upload, Visible: a.Upload}
    ];
    BM_Window().ShowContextMenu(e.screenX, e.screenY, items);
}

// A new single selection by the pointer: the map moves to it when it has a position.
function BM_AfterPick(entry) {
    var centre = entry && !bmActive.multi && entry.Type === BM_TYPE_BOOKMARK &&
                 entry.Longitude !== 0 && entry.Latitude !== 0;
    BM_SetMapPosition(centre);
    BM_OnSelected();
}

// ---- Map display ----------------------------------------------------------------------------

function BM_Spots() {
    var t = bmActive;
    if (!t) return [];
    if (t.multi) return t.SelectionList().filter(function (e) { return e.Type === BM_TYPE_BOOKMARK; });
    if (t.selected.length !== 1) return [];
    var e = t.Entry(t.selected[0]);
    if (!e) return [];
    if (e.Type === BM_TYPE_BOOKMARK) return [e];
    var node = t.nodes.get(e.Path);
    var inside = node && node.open ? [] : t.List(e.Path);
    if (node && node.open) {
        t.nodes.forEach(function (n, p) { if (p !== "" && BM_ParentOf(p) === e.Path && p !== e.Path) inside.push(n.entry); });
    }
    return inside.filter(function (x) { return x.Type === BM_TYPE_BOOKMARK; });
}

function BM_RemoveLayer() {
    BM_Frame().SetObject("Bookmark", null);
    bmLayerShown = false;
}

function BM_SetMapPosition(centre) {
    var spots = BM_Spots();
    if (spots.length === 0) {
        BM_RemoveLayer();
        return;
    }
    var frame = BM_Frame();
    if (BM_El("DispIconCheck").checked) {
        var layer = bmObject.CreateLayer(spots, BM_El("DispIconTitle").checked);
        if (!layer) return;
        if (spots.length > 1) layer.ActivateAll(true);
        else { layer.ActivateAll(false); layer.Activate(0); }
        frame.SetObject("Bookmark", layer);
        frame.ActivateObject("Bookmark");
        bmLayerShown = true;
    }
    if (centre) {
        var s = spots[0];
        frame.SetActiveSpot("", s.Longitude, s.Latitude, s.Title);
        frame.SetRealScale("MapWindow", s.RealScale);
    }
}

function BM_EnableRadios() {
    var on = BM_El("DispIconCheck").checked;
    BM_El("DispIconTitle").disabled = !on;
    BM_El("DispIconOnly").disabled = !on;
}

function BM_OnDispIconCheck() {
    BM_EnableRadios();
    BM_WriteProfile();
    if (BM_El("DispIconCheck").checked) BM_SetMapPosition(false);
    else BM_RemoveLayer();
}

// ---- Operations -----------------------------------------------------------------------------

// Lists a folder again and selects folder\title (the folder itself for an empty title).
function BM_Refresh(tree, folder, title) {
    var path = title === "" ? folder : BM_JoinPath(folder, title);
    var parts = folder === "" ? [] : folder.split("\\");
    var walk = "";
    tree.OpenFolder("", true);
    for (var i = 0; i < parts.length; ++i) {
        walk = BM_JoinPath(walk, parts[i]);
        tree.OpenFolder(walk, i === parts.length - 1);
    }
    tree.SelectSingle(path);
    BM_SetMapPosition(false);
    BM_OnSelected();
}

// The folder new entries go to.
function BM_Target(tree) {
    var list = tree.SelectionList();
    if (list.length === 0) return "";
    return list[0].Type === BM_TYPE_FOLDER ? list[0].Path : list[0].ParentPath;
}

function BM_Create() {
    var tree = bmActive;
    if (!tree || !BM_ButtonOn("Create")) return;
    var target = BM_Target(tree);
    var level = Number(tree.Call("GetFolderLevel", target)) | 0;
    if (level < 0) { BM_Message("フォルダの作成に失敗しました。", "フォルダ作成", BM_MB_OK | BM_MB_ERROR); return; }
    if (level >= BM_MAX_LEVEL) {
        BM_Message("これ以上フォルダ階層を深くすることは出来ません。", "フォルダ作成", BM_MB_OK | BM_MB_ERROR);
        return;
    }
    var item = BM_Locked(function () { return tree.Call("AddFolder", target); });
    var status = BM_Status(item);
    if (status === 0) BM_Refresh(tree, target, BM_Text(item.Title));
    else if (status < 0) BM_Message("フォルダの作成に失敗しました。\n" + status, "フォルダ作成", BM_MB_OK | BM_MB_ERROR);
}

function BM_AddAtCentre() {
    var g = BM_Frame().Global;
    BM_Add(Number(g.Longitude) | 0, Number(g.Latitude) | 0);
}

function BM_OnAddSpot(longitude, latitude) { BM_Add(Number(longitude) | 0, Number(latitude) | 0); }

function BM_Add(longitude, latitude) {
    var tree = bmActive;
    if (!tree || !BM_Allowed().Add) return;
    var target = BM_Target(tree);
    var scale = Number(BM_Frame().Global.RealScale) | 0;
    var item = BM_Locked(function () { return tree.Call("AddBookmark", longitude, latitude, scale, target); });
    var status = BM_Status(item);
    if (status === 0) {
        var title = BM_Text(item.Title);
        BM_Refresh(tree, target, title);
        tree.ShowComment(BM_JoinPath(target, title), true);
    } else if (status < 0) {
        BM_Message("ブックマークの作成に失敗しました。", "ブックマーク追加", BM_MB_OK | BM_MB_ERROR);
    }
}

function BM_Edit() {
    var tree = bmActive;
    if (!tree || !BM_ButtonOn("Edit")) return;
    var e = tree.SelectionList()[0];
    var item = BM_Locked(function () {
        return e.Type === BM_TYPE_FOLDER ? tree.Call("EditFolder", e.ParentPath, e.Title)
                                         : tree.Call("EditBookmark", e.ParentPath, e.Title, e.Comment, e.Icon);
    });
    var status = BM_Status(item);
    if (status === 0) {
        var title = BM_Text(item.Title);
        BM_Refresh(tree, e.ParentPath, title);
        if (e.Type === BM_TYPE_BOOKMARK) tree.ShowComment(BM_JoinPath(e.ParentPath, title), true);
    } else if (status < 0) {
        BM_Message("ブックマークの編集に失敗しました。\n" + status, "ブックマーク編集", BM_MB_OK | BM_MB_ERROR);
    }
}

function BM_EditPos() {
    var tree = bmActive;
    if (!tree) return;
    var e = tree.SelectionList()[0];
    if (!e || e.Type !== BM_TYPE_BOOKMARK) return;
    if (BM_Message("選択中のブックマークの位置を現在の地図中心地に変更しますか？", "ブックマークの編集",
                   BM_MB_YESNO | BM_MB_QUESTION) !== BM_IDYES) return;
    var g = BM_Frame().Global;
    var item = BM_Locked(function () {
        return tree.Call("EditPos", Number(g.Longitude) | 0, Number(g.Latitude) | 0, Number(g.RealScale) | 0,
                         e.Title, e.ParentPath);
    });
    var status = BM_Status(item);
    BM_Refresh(tree, e.ParentPath, e.Title);
    if (status !== 0) BM_Message("位置編集に失敗しました。\n" + status, "位置編集", BM_MB_OK | BM_MB_ERROR);
}

function BM_Delete() {
    var tree = bmActive;
    if (!tree || !BM_ButtonOn("Delete")) return;
    var list = tree.SelectionList();
    if (list.length === 0) return;
    var text, caption;
    if (list.length > 1) {
        text = "選択している全てのフォルダとブックマークを削除してもよろしいですか？";
        caption = "削除";
    } else if (list[0].Type === BM_TYPE_FOLDER) {
        text = "フォルダ’" + list[0].Title + "’とフォルダに含まれる全てのブックマークを削除してもよろしいですか？";
        caption = "ブックマーク削除";
    } else {
        text = "’" + list[0].Title + "’を削除してもよろしいですか？";
        caption = "ブックマーク削除";
    }
    if (BM_Message(text, caption, BM_MB_YESNO | BM_MB_QUESTION) !== BM_IDYES) return;
    var removed = false;
    list.forEach(function (e) {
        var s = Number(e.Type === BM_TYPE_FOLDER ? tree.Call("RemoveFolder", e.Path) : tree.Call("RemoveBookmark", e.Path)) | 0;
        if (s === 0) removed = true;
    });
    if (removed) {
        BM_Refresh(tree, list[0].ParentPath, "");
    } else {
        BM_Message("ブックマークの削除に失敗しました。", "ブックマーク削除", BM_MB_OK | BM_MB_ERROR);
    }
}

// A drag from source to the entry released on.
function BM_Move(tree, source, onto) {
    var dropped = tree.Entry(onto);
    if (!dropped || !tree.Contains(source)) return;
    var destination = dropped.Type === BM_TYPE_TOP ? "" :
                      dropped.Type === BM_TYPE_FOLDER ? dropped.Path : dropped.ParentPath;
    var list = tree.SelectionList();
    if (list.length === 0 || list[0].ParentPath === destination) return;
    var moved = [];
    list.forEach(function (e) {
        var to = BM_JoinPath(destination, e.Title);
        if (e.Type === BM_TYPE_FOLDER) {
            if (destination === e.Path || destination.indexOf(e.Path + "\\") === 0) return;
            var level = Number(tree.Call("CheckFolderLevel", e.Path, destination)) | 0;
            if (level < 0) return;
            if (level > BM_MAX_LEVEL) {
                BM_Message("フォルダ階層が深すぎます。移動できません。", "移動", BM_MB_OK | BM_MB_ERROR);
                return;
            }
            if ((Number(tree.Call("CheckFolderExist", to)) | 0) === 1 &&
                BM_Message("同一名称のフォルダが存在します。上書きしますか？", "移動", BM_MB_YESNO | BM_MB_QUESTION) !== BM_IDYES)
                return;
            if ((Number(tree.Call("MoveFolder", e.Path, to)) | 0) === 0) moved.push(e);
        } else {
            if ((Number(tree.Call("CheckBookmarkExist", to)) | 0) === 1 &&
                BM_Message("同一名称のブックマークが存在します。上書きしますか？", "移動", BM_MB_YESNO | BM_MB_QUESTION) !== BM_IDYES)
                return;
            if ((Number(tree.Call("MoveBookmark", e.Path, to)) | 0) === 0) moved.push(e);
        }
    });
    if (moved.length === 0) {
        BM_Message("移動に失敗しました。", "移動", BM_MB_OK | BM_MB_ERROR);
        return;
    }
    BM_Refresh(tree, list[0].ParentPath, "");
    BM_Refresh(tree, destination, moved[0].Title);
    if (moved.length > 1) {
        tree.multi = true;
        tree.selected = moved.map(function (e) { return BM_JoinPath(destination, e.Title); })
            .filter(function (p) { return tree.nodes.has(p); });
        tree.Paint();
    }
    BM_OnSelected();
}

function BM_Selected() {
    var list = bmActive ? bmActive.SelectionList() : [];
    return list.length === 1 && list[0].Type === BM_TYPE_BOOKMARK ? list[0] : null;
}

function BM_Upload() {
    var e = BM_Selected();
    if (!e) return;
    if (!BM_Frame().NetConnect.bOnLine) {
        BM_Message("オフライン中です。オンラインに切替えてください。", "認証", BM_MB_OK | BM_MB_ERROR);
        return;
    }
    var status = BM_Status(bmObject.BookmarkUpload(e.Title, e.Longitude, e.Latitude, e.RealScale, e.Comment));
    if (status < 0) BM_Message("Velora Web転送に失敗しました。\n" + status, "Velora Web転送", BM_MB_OK | BM_MB_ERROR);
}

function BM_Print() {
    var e = BM_Selected();
    if (!e || typeof BookmarkPrintView !== "function") return;
    var g = BM_Frame().Global;
    var job = BM_Frame().CreateItem();
    job.FunctionId = "Bookmark";
    job.FunctionName = "ブックマーク";
    job.Type = "view";
    job.Body = new BookmarkPrintView(e, Number(g.Longitude) | 0, Number(g.Latitude) | 0, Number(g.RealScale) | 0,
                                     bmPrintSettings);
    bmLastPrintView = job.Body;
    BM_Frame().ExecPlugin("Print", job);
}

function BM_Help() {
    BM_OpenLink(BM_Text(BM_Frame().HelpURL) + "bookmark.html");
}

// Addresses open in the user's browser (http and https only).
function BM_OpenLink(url) {
    if (/^https?:\/\//i.test(url)) window.open(url, "_blank");
}

function BM_Close() { BM_Frame().StopPlugin(BM_PLUGIN); }

// ---- Work handed over -----------------------------------------------------------------------

var BM_STATUS_TEXT = {"-12": "ブックマーク名が不正です。", "-13": "アイコン名が不正です。", "-14": "縮尺値が不正です。",
                      "-15": "緯度経度値が範囲外です。", "-3": "フォルダ名が不正です。", "-4": "ブックマークの作成に失敗しました。"};

function BM_StatusMessage(status) {
    var text = BM_STATUS_TEXT[String(status)] || ("ブックマークの作成に失敗しました。[" + status + "]");
    BM_Message(text, "ブックマーク作成", BM_MB_OK | BM_MB_ERROR);
}

function BM_Wakeup(job) {
    var type = Number(job.Type) | 0;
    var tree = bmTrees.BM;
    BM_Activate(tree);
    var folder = "ブックマーク作成ファイルの保存フォルダ";
    if (type === 0) {
        var item = bmObject.AddTransferBookmark(BM_Text(job.Path));
        var status = BM_Status(item);
        if (status < 0) { BM_StatusMessage(status); return; }
        if (status !== 0) return;
        var title = BM_Text(item.Title);
        BM_Refresh(tree, folder, title);
        tree.ShowComment(BM_JoinPath(folder, title), true);
        return;
    }
    if (type !== 1) return;
    var list = job.BookmarkArray;
    var target = BM_Text(job.Folder);
    var count = list ? Number(list.Count) | 0 : 0;
    var marks = [];
    for (var i = 0; i < count; ++i) {
        var b = list.Item(i);
        var m = {Name: BM_Text(b.Name), Icon: BM_Text(b.Icon), Comment: BM_Text(b.Comment)};
        if (!/^-?\d+$/.test(BM_Text(b.Longitude)) || !/^-?\d+$/.test(BM_Text(b.Latitude))) { BM_StatusMessage(-15); return; }
        if (!/^-?\d+$/.test(BM_Text(b.RealScale))) { BM_StatusMessage(-14); return; }
        m.Longitude = Number(b.Longitude); m.Latitude = Number(b.Latitude); m.RealScale = Number(b.RealScale);
        var s = BM_Status(bmObject.CheckCooperateBookmark(m.Name, m.Longitude, m.Latitude, m.RealScale, m.Icon, m.Comment, target));
        if (s !== 0) { BM_StatusMessage(s); return; }
        marks.push(m);
    }
    for (var j = 0; j < marks.length; ++j) {
        if (BM_Status(bmObject.CooperateBookmarkExist(marks[j].Name, target)) > 0) {
            if (BM_Message("同一名称のブックマークが存在します。上書きしますか？", "移動", BM_MB_YESNO | BM_MB_QUESTION) !== BM_IDYES) return;
            break;
        }
    }
    if (target.split("\\").length > BM_MAX_LEVEL) {
        BM_Message("フォルダ名が不正です。", "フォルダ作成", BM_MB_OK | BM_MB_ERROR);
        return;
    }
    bmObject.AddCooperateFolder(target);
    var last = -1;
    marks.forEach(function (m) {
        last = BM_Status(bmObject.AddCooperateBookmark(m.Name, m.Longitude, m.Latitude, m.RealScale, m.Icon, m.Comment, target));
        if (last < 0) BM_StatusMessage(last);
    });
    if (last === 0 && marks.length > 0) {
        BM_Refresh(tree, target, marks[0].Name);
        BM_Frame().SetActiveSpot("", marks[0].Longitude, marks[0].Latitude, marks[0].Name);
        BM_Frame().SetRealScale("MapWindow", marks[0].RealScale);
    }
}
