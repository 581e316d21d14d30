// The log folder tree of the log page: the GPS folder's folders and logs under the top entry
// "GPSログ". Each entry is kept in a Map from its path ("\" between names, "" for the top) to
// its node; titles reach the document as text only.
"use strict";

var GPS_TYPE_FOLDER = 0;
var GPS_TYPE_LOG = 1;
var GPS_TYPE_TOP = 2;

function GpsTree_Join(parent, title) { return parent === "" ? title : parent + "\\" + title; }
function GpsTree_Parent(path) {
    var k = path.lastIndexOf("\\");
    return k < 0 ? "" : path.substring(0, k);
}
function GpsTree_Text(v) { return v === undefined || v === null ? "" : String(v); }

function GpsLogTree(object, element) {
    this.object = object;        // the module's CGpsLogTree
    this.element = element;
    this.nodes = new Map();      // path -> node
    this.selected = [];          // paths of the selection, in the order chosen
    this.dragSource = null;      // the path the left button went down on
    this.onPick = null;          // called with the entry picked by a click
    this.onMove = null;          // called with the source and the entry dropped on
}

GpsLogTree.prototype.List = function (path) {
    var list = this.object.Load(path);
    var entries = [];
    var count = list ? Number(list.Count) | 0 : 0;
    for (var i = 0; i < count; ++i) {
        var it = list.Item(i);
        var e = {Type: Number(it.Type) | 0, Title: GpsTree_Text(it.Title), ParentPath: path};
        e.Path = GpsTree_Join(path, e.Title);
        entries.push(e);
    }
    return entries;
};

GpsLogTree.prototype.Build = function () {
    this.element.textContent = "";
    this.nodes.clear();
    this.selected = [];
    var top = this.MakeRow({Type: GPS_TYPE_TOP, Title: "GPSログ", ParentPath: "", Path: ""});
    this.element.appendChild(top.row);
    this.OpenFolder("", true);
};

GpsLogTree.prototype.MakeRow = function (entry) {
    var tree = this;
    var node = {entry: entry, row: document.createElement("div"), open: false};
    node.row.className = "entry";
    var line = document.createElement("div");
    node.row.appendChild(line);
    var pic = document.createElement("span");
    pic.className = "pic " + (entry.Type === GPS_TYPE_FOLDER ? "folder" : entry.Type === GPS_TYPE_LOG ? "log" : "top");
    if (entry.Type === GPS_TYPE_FOLDER) {
        node.toggle = document.createElement("span");
        node.toggle.className = "pic toggle";
        node.toggle.title = "フォルダをオープン/クローズします";
        node.toggle.textContent = "+";
        node.toggle.onclick = function () { tree.ToggleFolder(entry.Path); };
        line.appendChild(node.toggle);
    }
    line.appendChild(pic);
    var title = document.createElement("span");
    title.className = "title";
    title.textContent = entry.Title;
    title.setAttribute("data-path", entry.Path);
    title.onmousedown = function (e) { tree.OnTitleDown(entry.Path, e); };
    title.onmouseup = function (e) { tree.OnTitleUp(entry.Path, e); };
    line.appendChild(title);
    node.title = title;
    if (entry.Type !== GPS_TYPE_LOG) {
        node.children = document.createElement("div");
        node.children.className = entry.Type === GPS_TYPE_TOP ? "" : "children";
        node.row.appendChild(node.children);
    }
    this.nodes.set(entry.Path, node);
    return node;
};

// Forgets every node below path.
GpsLogTree.prototype.Forget = function (path) {
    var tree = this;
    var below = function (p) { return path === "" ? p !== "" : p.indexOf(path + "\\") === 0; };
    Array.from(this.nodes.keys()).forEach(function (p) { if (below(p)) tree.nodes.delete(p); });
    this.selected = this.selected.filter(function (p) { return tree.nodes.has(p); });
};

// Lists a folder anew and shows it open; the folders open below it stay open.
GpsLogTree.prototype.OpenFolder = function (path, force) {
    var node = this.nodes.get(path);
    if (!node || !node.children) return false;
    if (node.open && !force) return true;
    var tree = this;
    var openBelow = [];
    this.nodes.forEach(function (n, p) { if (p !== path && GpsTree_Parent(p) === path && n.open) openBelow.push(p); });
    var selected = this.selected.slice();
    this.Forget(path);
    node.children.textContent = "";
    this.List(path).forEach(function (e) { node.children.appendChild(tree.MakeRow(e).row); });
    node.open = true;
    if (node.toggle) node.toggle.textContent = "\u2212";
    openBelow.forEach(function (p) { tree.OpenFolder(p, true); });
    this.selected = selected.filter(function (p) { return tree.nodes.has(p); });
    this.Paint();
    return true;
};

GpsLogTree.prototype.CloseFolder = function (path) {
    var node = this.nodes.get(path);
    if (!node || !node.open) return;
    this.Forget(path);
    node.children.textContent = "";
    node.open = false;
    if (node.toggle) node.toggle.textContent = "+";
    this.Paint();
};

GpsLogTree.prototype.ToggleFolder = function (path) {
    var node = this.nodes.get(path);
    if (!node) return;
    if (node.open) this.CloseFolder(path);
    else this.OpenFolder(path, false);
};

// Opens every folder on the way to path (a folder or a log).
GpsLogTree.prototype.Reveal = function (path) {
    var parts = path.split("\\");
    var p = "";
    this.OpenFolder("", false);
    for (var i = 0; i + 1 < parts.length; ++i) {
        p = GpsTree_Join(p, parts[i]);
        this.OpenFolder(p, false);
    }
};

GpsLogTree.prototype.Entry = function (path) {
    var node = this.nodes.get(path);
    return node ? node.entry : null;
};

GpsLogTree.prototype.SelectionList = function () {
    var tree = this;
    return this.selected.map(function (p) { return tree.Entry(p); }).filter(function (e) { return e !== null; });
};

GpsLogTree.prototype.Paint = function () {
    var tree = this;
    this.nodes.forEach(function (n, p) {
        n.title.className = "title" + (tree.selected.indexOf(p) >= 0 ? " selected" : "");
    });
};

GpsLogTree.prototype.Select = function (path) {
    this.selected = this.nodes.has(path) ? [path] : [];
    this.Paint();
};

// The control key adds logs to a selection of logs (for joining) or takes them out of it.
GpsLogTree.prototype.Toggle = function (path) {
    var entry = this.Entry(path);
    if (!entry || entry.Type !== GPS_TYPE_LOG) return;
    var tree = this;
    this.selected = this.selected.filter(function (p) {
        var e = tree.Entry(p);
        return e && e.Type === GPS_TYPE_LOG;
    });
    var k = this.selected.indexOf(path);
    if (k >= 0) this.selected.splice(k, 1);
    else this.selected.push(path);
    this.Paint();
};

GpsLogTree.prototype.OnTitleDown = function (path, e) {
    if (e.button !== 0 || e.ctrlKey) return;
    this.dragSource = path === "" ? null : path;
    if (e.stopPropagation) e.stopPropagation();
};

GpsLogTree.prototype.OnTitleUp = function (path, e) {
    if (e.button !== 0) return;
    var source = this.dragSource;
    this.dragSource = null;
    if (e.ctrlKey) {
        this.Toggle(path);
        if (this.onPick) this.onPick(null);
        return;
    }
    if (source === null || source === path) {
        this.Select(path);
        if (this.onPick) this.onPick(this.Entry(path));
        return;
    }
    var onto = this.Entry(path);
    if (onto && this.onMove) this.onMove(source, onto);
};
