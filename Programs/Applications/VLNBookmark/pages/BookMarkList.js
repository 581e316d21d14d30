// The two trees of the bookmark page: the bookmarks (RegistPoint) and the option data. Each
// entry is kept in a Map from its path to its node; titles, paths and names reach the document
// as text only, comments as the object's own HTML form of them.
"use strict";

var BM_TYPE_FOLDER = 0;
var BM_TYPE_BOOKMARK = 1;
var BM_TYPE_TOP = 2;

// The object's names for each tree.
var BM_TREE_METHODS = {
    BM: {Load: "Load", AddFolder: "AddFolder", EditFolder: "EditFolder", AddBookmark: "AddBookmark",
         EditBookmark: "EditBookmark", RemoveBookmark: "RemoveBookMark", RemoveFolder: "RemoveFolder",
         CheckFolderExist: "CheckFolderExist", CheckBookmarkExist: "CheckBookmarkExist",
         MoveBookmark: "MoveBookmark", MoveFolder: "MoveFolder", GetFolderLevel: "GetFolderLevel",
         CheckFolderLevel: "CheckFolderLevel", EditPos: "EditPos"},
    OD: {Load: "LoadOptFolder", AddFolder: "AddFolderToOptFolder", EditFolder: "EditFolderInOptFolder",
         AddBookmark: "AddBookmarkToOptFolder", EditBookmark: "EditBookmarkInOptFolder",
         RemoveBookmark: "RemoveBookmarkFromOptFolder", RemoveFolder: "RemoveFolderFromOptFolder",
         CheckFolderExist: "CheckFolderExistInOptFolder", CheckBookmarkExist: "CheckBookmarkExistInOptFolder",
         MoveBookmark: "MoveBookmarkInOptFolder", MoveFolder: "MoveFolderInOptFolder",
         GetFolderLevel: "GetFolderLevelInOptFolder", CheckFolderLevel: "CheckFolderLevelInOptFolder",
         EditPos: "EditPosInOptFolder"}
};

function BM_JoinPath(parent, title) { return parent === "" ? title : parent + "\\" + title; }
function BM_ParentOf(path) {
    var k = path.lastIndexOf("\\");
    return k < 0 ? "" : path.substring(0, k);
}
function BM_Text(v) { return v === undefined || v === null ? "" : String(v); }

// element: the tree's element, in the document of its list frame.
function BookmarkTree(kind, element, topTitle) {
    this.kind = kind;
    this.element = element;
    this.doc = element.ownerDocument;
    this.topTitle = topTitle;
    this.nodes = new Map();     // path -> node (the top entry has the path "")
    this.selected = [];         // paths of the selection, in the order chosen
    this.multi = false;         // a multiple selection (all in one folder)
    this.dragSource = null;     // the path the left button went down on
}

BookmarkTree.prototype.Call = function (name) {
    var o = bmObject;
    var m = BM_TREE_METHODS[this.kind][name];
    var a = Array.prototype.slice.call(arguments, 1);
    switch (a.length) {
        case 1: return o[m](a[0]);
        case 2: return o[m](a[0], a[1]);
        case 4: return o[m](a[0], a[1], a[2], a[3]);
        case 5: return o[m](a[0], a[1], a[2], a[3], a[4]);
        default: return o[m]();
    }
};

// A fresh listing of a folder: plain entries with ParentPath and Path.
BookmarkTree.prototype.List = function (path) {
    var list = this.Call("Load", path);
    var entries = [];
    var count = list ? Number(list.Count) | 0 : 0;
    for (var i = 0; i < count; ++i) {
        var it = list.Item(i);
        var e = {Type: Number(it.Type) | 0, Title: BM_Text(it.Title), ParentPath: path};
        if (e.Type === BM_TYPE_BOOKMARK) {
            e.Longitude = Number(it.Longitude) | 0;
            e.Latitude = Number(it.Latitude) | 0;
            e.RealScale = Number(it.RealScale) | 0;
            e.Icon = BM_Text(it.Icon);
            e.IconURL = BM_Text(it.IconURL);
            e.Comment = BM_Text(it.Comment);
        }
        e.Path = BM_JoinPath(path, e.Title);
        entries.push(e);
    }
    return entries;
};

BookmarkTree.prototype.Build = function () {
    this.element.textContent = "";
    this.nodes.clear();
    this.selected = [];
    this.multi = false;
    var top = {Type: BM_TYPE_TOP, Title: this.topTitle, ParentPath: "", Path: ""};
    var node = this.MakeRow(top);
    this.element.appendChild(node.row);
    this.OpenFolder("", true);
};

// The tree's pictures.
var BM_PICTURES = {
    plus: "Bookmark_Plus.gif", minus: "Bookmark_Minus.gif",
    folderClose: "Bookmark_FolderCloseIcon.gif", folderOpen: "Bookmark_FolderOpenIcon.gif",
    level: "Bookmark_Level.gif", levelLast: "Bookmark_Level_Last.gif", cont: "Bookmark_Continue.gif",
    commentClose: "Bookmark_CloseIcon.gif", commentOpen: "Bookmark_OpenIcon.gif", none: "NullBox.gif",
    top: "BookMarkTop.ico"
};

BookmarkTree.prototype.Picture = function (className, src, title) {
    var img = this.doc.createElement("img");
    img.className = className;
    img.src = src;
    img.alt = "";
    if (title) img.title = title;
    return img;
};

BookmarkTree.prototype.MakeRow = function (entry) {
    var tree = this, doc = this.doc;
    var node = {entry: entry, row: doc.createElement("div"), open: false, commentOpen: false};
    node.row.className = "entry";
    var line = doc.createElement("div");
    line.className = "line";
    node.row.appendChild(line);
    if (entry.Type === BM_TYPE_FOLDER) {
        node.toggle = this.Picture("pic toggle", BM_PICTURES.plus, "フォルダをオープン/クローズします");
        node.toggle.onclick = function () { tree.ToggleFolder(entry.Path); };
        line.appendChild(node.toggle);
        node.folderPic = this.Picture("pic folder", BM_PICTURES.folderClose);
        line.appendChild(node.folderPic);
    } else if (entry.Type === BM_TYPE_BOOKMARK) {
        node.levelPic = this.Picture("pic level", BM_PICTURES.level);
        line.appendChild(node.levelPic);
        node.commentPic = this.Picture("pic comment-pic",
                                       entry.Comment === "" ? BM_PICTURES.none : BM_PICTURES.commentClose,
                                       entry.Comment === "" ? "" : "コメントを表示/非表示します");
        node.commentPic.onclick = function () { tree.ToggleComment(entry.Path); };
        line.appendChild(node.commentPic);
        var icon = doc.createElement("img");
        icon.className = "icon";
        icon.alt = "";
        icon.title = "地図を表示します";
        if (entry.IconURL) icon.src = entry.IconURL;
        icon.onclick = function (e) { tree.OnIconClick(entry.Path, e); };
        line.appendChild(icon);
    } else {
        line.appendChild(this.Picture("icon", BM_PICTURES.top));
    }
    var title = doc.createElement("span");
    title.className = "title";
    if (entry.Type === BM_TYPE_BOOKMARK && (entry.Longitude === 0 || entry.Latitude === 0))
        title.className += " nopos";
    title.textContent = entry.Title;
    title.onmousedown = function (e) { tree.OnTitleDown(entry.Path, e); };
    title.onmouseup = function (e) { tree.OnTitleUp(entry.Path, e); };
    title.oncontextmenu = function (e) { tree.OnTitleMenu(entry.Path, e); return cmn_Cancel(e); };
    line.appendChild(title);
    node.title = title;
    if (entry.Type !== BM_TYPE_BOOKMARK) {
        node.children = doc.createElement("div");
        node.children.className = entry.Type === BM_TYPE_TOP ? "" : "children";
        node.row.appendChild(node.children);
    } else {
        // The comment row: the tree line goes on beside it unless the bookmark is its folder's last.
        node.comment = doc.createElement("div");
        node.comment.className = "comment";
        node.comment.style.display = "none";
        node.continuePic = this.Picture("pic", BM_PICTURES.cont);
        node.comment.appendChild(node.continuePic);
        node.commentText = doc.createElement("div");
        node.commentText.className = "text";
        node.comment.appendChild(node.commentText);
        node.row.appendChild(node.comment);
    }
    this.nodes.set(entry.Path, node);
    return node;
};

// The tree lines of a folder's entries: the last bookmark's line ends at it.
BookmarkTree.prototype.DrawLines = function (children) {
    var rows = Array.prototype.filter.call(children.childNodes, function (r) { return r.nodeType === 1; });
    var tree = this;
    rows.forEach(function (row, i) {
        tree.nodes.forEach(function (n) {
            if (n.row !== row || !n.levelPic) return;
            var last = i === rows.length - 1;
            n.levelPic.src = last ? BM_PICTURES.levelLast : BM_PICTURES.level;
            n.continuePic.style.visibility = last ? "hidden" : "";
        });
    });
};

BookmarkTree.prototype.ShowOpen = function (node, open) {
    if (node.toggle) node.toggle.src = open ? BM_PICTURES.minus : BM_PICTURES.plus;
    if (node.folderPic) node.folderPic.src = open ? BM_PICTURES.folderOpen : BM_PICTURES.folderClose;
};

BookmarkTree.prototype.Forget = function (node) {
    var tree = this;
    this.nodes.forEach(function (n, path) {
        if (path !== "" && (BM_ParentOf(path) === node.entry.Path || path.indexOf(node.entry.Path + "\\") === 0) &&
            path !== node.entry.Path) {
            tree.nodes.delete(path);
            var k = tree.selected.indexOf(path);
            if (k >= 0) tree.selected.splice(k, 1);
        }
    });
    if (node.entry.Path === "") {
        var keepTop = this.nodes.get("");
        this.nodes.clear();
        this.nodes.set("", keepTop);
        var top = this.selected.indexOf("") >= 0;
        this.selected = top ? [""] : [];
    }
};

// Lists a folder and shows its entries (open); force lists it even when it is open.
BookmarkTree.prototype.OpenFolder = function (path, force) {
    var node = this.nodes.get(path);
    if (!node || !node.children) return false;
    if (node.open && !force) return true;
    // Every open folder and comment below it, at any depth, opens again after the listing,
    // parents before their children.
    var openBelow = [];
    var comments = [];
    var tree = this;
    var prefix = path === "" ? "" : path + "\\";
    this.nodes.forEach(function (n, p) {
        if (p !== path && p !== "" && p.indexOf(prefix) === 0) {
            if (n.open) openBelow.push(p);
            if (n.commentOpen) comments.push(p);
        }
    });
    openBelow.sort(function (a, b) { return a.split("\\").length - b.split("\\").length; });
    this.Forget(node);
    node.children.textContent = "";
    var entries = this.List(path);
    entries.forEach(function (e) { node.children.appendChild(tree.MakeRow(e).row); });
    this.DrawLines(node.children);
    node.open = true;
    this.ShowOpen(node, true);
    openBelow.forEach(function (p) { tree.OpenFolder(p, false); });
    comments.forEach(function (p) { tree.ShowComment(p, true); });
    this.Paint();
    return true;
};

BookmarkTree.prototype.CloseFolder = function (path) {
    var node = this.nodes.get(path);
    if (!node || !node.open) return;
    this.Forget(node);
    node.children.textContent = "";
    node.open = false;
    this.ShowOpen(node, false);
    this.Paint();
};

BookmarkTree.prototype.ToggleFolder = function (path) {
    var node = this.nodes.get(path);
    if (!node) return;
    if (node.open) {
        this.CloseFolder(path);
        BM_RemoveLayer();
    } else {
        this.OpenFolder(path, false);
    }
    BM_OnSelected();
};

BookmarkTree.prototype.ShowComment = function (path, open) {
    var node = this.nodes.get(path);
    if (!node || !node.comment || node.entry.Comment === "") return;
    if (open) {
        // The object's HTML form of a comment: text escaped, addresses made links.
        node.commentText.innerHTML = String(bmObject.ConvCommentToHTML(node.entry.Comment));
        Array.prototype.forEach.call(node.commentText.querySelectorAll("a"), function (a) {
            a.onclick = function (e) { BM_OpenLink(a.getAttribute("href")); return cmn_Cancel(e); };
        });
    }
    node.comment.style.display = open ? "" : "none";
    node.commentOpen = open;
    node.commentPic.src = open ? BM_PICTURES.commentOpen : BM_PICTURES.commentClose;
};

BookmarkTree.prototype.ToggleComment = function (path) {
    var node = this.nodes.get(path);
    if (node) this.ShowComment(path, !node.commentOpen);
};

BookmarkTree.prototype.Entry = function (path) {
    var node = this.nodes.get(path);
    return node ? node.entry : null;
};

// The selection list: the selected entries except the top entry.
BookmarkTree.prototype.SelectionList = function () {
    var tree = this;
    return this.selected.filter(function (p) { return p !== ""; }).map(function (p) { return tree.Entry(p); })
        .filter(function (e) { return e !== null; });
};

BookmarkTree.prototype.TopSelected = function () {
    return !this.multi && this.selected.length === 1 && this.selected[0] === "";
};

BookmarkTree.prototype.Paint = function () {
    var tree = this;
    this.nodes.forEach(function (n, p) {
        var on = tree.selected.indexOf(p) >= 0;
        n.title.className = "title" + (n.entry.Type === BM_TYPE_BOOKMARK &&
            (n.entry.Longitude === 0 || n.entry.Latitude === 0) ? " nopos" : "") + (on ? " selected" : "");
    });
};

BookmarkTree.prototype.SelectSingle = function (path) {
    this.multi = false;
    this.selected = this.nodes.has(path) ? [path] : [];
    this.Paint();
};

BookmarkTree.prototype.ClearSelection = function () {
    this.multi = false;
    this.selected = [];
    this.dragSource = null;
    this.Paint();
};

BookmarkTree.prototype.Toggle = function (path) {
    if (path === "") return;
    var entry = this.Entry(path);
    if (!entry) return;
    if (!this.multi) {
        this.multi = true;
        this.selected = this.selected.filter(function (p) { return p !== ""; });
    }
    var list = this.SelectionList();
    if (list.length > 0 && list[0].ParentPath !== entry.ParentPath) return;
    var k = this.selected.indexOf(path);
    if (k >= 0) this.selected.splice(k, 1);
    else this.selected.push(path);
    this.Paint();
};

BookmarkTree.prototype.Contains = function (path) { return this.selected.indexOf(path) >= 0; };

BookmarkTree.prototype.OnTitleDown = function (path, e) {
    BM_Activate(this);
    if (e.button !== 0) return;
    if (e.ctrlKey) return;
    this.dragSource = path;
    if (!this.Contains(path)) {
        this.SelectSingle(path);
        BM_AfterPick(this.Entry(path));
    }
    if (e.stopPropagation) e.stopPropagation();
};

BookmarkTree.prototype.OnTitleUp = function (path, e) {
    if (e.button !== 0) return;
    if (e.ctrlKey) {
        this.Toggle(path);
        BM_AfterPick(this.Entry(path));
        return;
    }
    var source = this.dragSource;
    this.dragSource = null;
    if (source === null || source === path) {
        if (!this.Contains(path)) {
            this.SelectSingle(path);
            BM_AfterPick(this.Entry(path));
        }
        return;
    }
    BM_Move(this, source, path);
};

BookmarkTree.prototype.OnIconClick = function (path, e) {
    BM_Activate(this);
    if (e.ctrlKey) this.Toggle(path);
    else this.SelectSingle(path);
    BM_AfterPick(this.Entry(path));
};

BookmarkTree.prototype.OnTitleMenu = function (path, e) {
    if (bmActive !== this) return;
    if (path === "" || !this.Contains(path)) {
        this.SelectSingle(path);
        BM_OnSelected();
    }
    BM_ShowMenu(e);
};

// What the work item keeps of a tree between showings.
BookmarkTree.prototype.SaveState = function (work, prefix) {
    var open = [], comments = [], titles = [], paths = [], types = [];
    this.nodes.forEach(function (n, p) {
        if (p !== "" && n.open) open.push(p);
        if (n.commentOpen) comments.push(p);
    });
    var tree = this;
    var joinOf = function (list) {
        var t = [], pp = [], ty = [];
        list.forEach(function (p) {
            var e = tree.Entry(p);
            if (!e) return;
            t.push(e.Title); pp.push(e.ParentPath); ty.push(String(e.Type));
        });
        return {Title: t.join(","), Path: pp.join(","), Type: ty.join(",")};
    };
    work[prefix + "OpenFolderList"] = open.join("\n");
    var c = joinOf(comments);
    work[prefix + "OpenCommentList"] = c.Title + "\n" + c.Path + "\n" + c.Type;
    var s = joinOf(this.selected.filter(function (p) { return p !== ""; }));
    work[prefix + "SelectedList"] = s.Title + "\n" + s.Path + "\n" + s.Type;
    work[prefix + "ScrollTop"] = this.element.scrollTop;
    work[prefix + "Top"] = this.TopSelected();
};

BookmarkTree.prototype.RestoreState = function (work, prefix) {
    var tree = this;
    var text = function (name) { return work ? BM_Text(work[prefix + name]) : ""; };
    var split = function (value) {
        var parts = value.split("\n");
        if (parts.length < 3 || parts[0] === "") return [];
        var t = parts[0].split(","), p = parts[1].split(",");
        var list = [];
        for (var i = 0; i < t.length; ++i) list.push(BM_JoinPath(p[i] || "", t[i]));
        return list;
    };
    text("OpenFolderList").split("\n").forEach(function (p) { if (p !== "") tree.OpenFolder(p, false); });
    split(text("OpenCommentList")).forEach(function (p) { tree.ShowComment(p, true); });
    var sel = split(text("SelectedList")).filter(function (p) { return tree.nodes.has(p); });
    if (work && (work[prefix + "Top"] === true || String(work[prefix + "Top"]) === "true")) sel = [""];
    if (sel.length === 1) this.SelectSingle(sel[0]);
    else if (sel.length > 1) { this.multi = true; this.selected = sel; this.Paint(); }
    this.element.scrollTop = Number(text("ScrollTop")) | 0;
};
