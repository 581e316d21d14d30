/*
 * Lets the user edit a bookmark's name, icon and comment in a modal GTK dialog. The model prepares
 * the start values in its constructor: a name, the loaded icon list with a preselection, and the
 * trimmed comment. DoModal copies these into widgets, and an OK sends the widgets' contents back
 * through OnResponse to Accept. Accept either stores the results in the model or fills a refusal,
 * which is shown in a message box before the focus returns to the name. The handlers share an
 * EditRun that must be filled before they are connected.
 */
#include "Programs/Applications/VLNBookmark/dialogs/BookmarkEditDlg.h"

#include <gtk/gtk.h>

#include <memory>
#include <system_error>
#include <utility>

#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"
#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "core/EnableAppWindows.h"
#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/toplevels.h"

namespace vlnbookmark {
namespace {

constexpr char16_t kBookmarkCaption[] = u"ブックマーク編集";

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Exists(const std::string& folder, const std::u16string& name) {
    return vfs::Exists(folder + "/" + Utf8(name) + kItemExtension);
}

// The picture at side x side, nearest pixel.
Dib Scaled(const Dib& src, int32_t side) {
    if (src.width == side && src.height == side) return src;
    Dib out;
    out.Create(side, side, kKeyColour);
    // Multiplied first, then divided: going from 64 to 32 pixels, x = 5 reads column 10; from 16
    // to 32 it reads column 2. As x stays below side, the index stays below src.width.
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            out.SetPixel(x, y, src.GetPixel(static_cast<int32_t>(int64_t{x} * src.width / side),
                                            static_cast<int32_t>(int64_t{y} * src.height / side)));
    return out;
}

bool LoadListPicture(const std::string& path, const std::string& name, Dib* out) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // The extension alone picks the loader. The ".jp" prefix test takes ".jpg", ".jpeg" and ".jpe"
    // alike.
    const std::string ext = LowerAscii(name.substr(dot));
    Dib picture;
    if (ext == ".ico") {
        if (LoadIconFileDib(path, kIconListSide, kIconListSide, &picture) != 0) return false;
    } else if (ext == ".bmp" || ext == ".dib" || ext == ".gif" || ext.rfind(".jp", 0) == 0) {
        if (LoadPictureFileDib(path, &picture) != 0) return false;
    } else {
        return false;
    }
    *out = Scaled(picture, kIconListSide);
    return true;
}

}  // namespace

CBookmarkEditModel::CBookmarkEditModel(std::string folder, std::u16string name,
                                       std::string iconPath, std::u16string comment,
                                       bool editMode, std::string iconFolder)
    : folder_(std::move(folder)), editMode_(editMode), iconPath_(std::move(iconPath)) {
    // The name shown.
    if (editMode_) {
        initial_ = name;
    } else {
        // A name ending in one digit from 1 to 9 in brackets is kept if it is free. If "Home(3)"
        // is taken, counting restarts at "Home(1)" and the first free name wins. "Home(12)" does
        // not fit the pattern and goes to MakeUniqueFileName.
        const size_t n = name.size();
        if (n >= 3 && name[n - 3] == u'(' && name[n - 1] == u')' && name[n - 2] >= u'1' &&
            name[n - 2] <= u'9') {
            initial_ = name;
            if (Exists(folder_, name)) {
                const std::u16string base = name.substr(0, n - 3);
                for (int i = 1; i < 100000; ++i) {
                    std::u16string candidate = base + u"(" + text::Utf8ToUtf16(std::to_string(i)) + u")";
                    if (!Exists(folder_, candidate)) {
                        initial_ = std::move(candidate);
                        break;
                    }
                }
            }
        } else {
            std::string unique;
            core::MakeUniqueFileName(folder_, Utf8(name), kItemExtension, &unique);
            initial_ = text::Utf8ToUtf16(unique);
        }
    }
    // The icon list, sorted by name.
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    if (!iconFolder.empty() && vfs::ListFolder(iconFolder, &entries, ec)) {
        for (const vfs::DirEntry& e : entries) {
            const std::string path = iconFolder + "/" + e.name;
            vfs::FileInfo info;
            if (!vfs::GetTargetInfo(path, &info, ec) || info.type != vfs::EntryType::kFile) continue;
            Icon icon;
            // A file that gives no picture gets no entry, so positions in icons_ can differ from
            // positions in the folder listing.
            if (!LoadListPicture(path, e.name, &icon.picture)) continue;
            icon.path = path;
            icons_.push_back(std::move(icon));
        }
    }
    if (!icons_.empty()) {
        // If no icon has exactly the given path, the first one is preselected; iconPath_ itself
        // stays as given until Accept.
        selected_ = 0;
        for (size_t i = 0; i < icons_.size(); ++i)
            if (icons_[i].path == iconPath_) selected_ = static_cast<int>(i);
    }
    shownComment_ = CutToCp932Bytes(comment, kMaxCommentBytes);
}

bool CBookmarkEditModel::Accept(std::u16string_view name, std::u16string_view comment, int icon,
                                NameRefusal* refusal) {
    int code = 0;
    // When editing, the unchanged name belongs to the item's own file and would be refused as a
    // duplicate, so it skips the check. A new item is checked even under the suggested name, since
    // such a file may have appeared meanwhile.
    if (!(editMode_ && name == initial_)) code = CheckItemName(folder_, name, kItemExtension);
    if (code != 0) {
        if (refusal) {
            refusal->caption = kBookmarkCaption;
            switch (code) {
                case -4:
                    refusal->message =
                        u"同名のブックマークが既に存在します。\n別の名前を指定してください。";
                    break;
                case -3:
                    refusal->message = u"ブックマーク名が長すぎます。\n別の名前を指定してください。";
                    break;
                case -2:
                    refusal->message = u"ブックマーク名には次の文字は使用できません。\n" +
                                       ForbiddenCharacterList();
                    break;
                default:  // -5, and an empty name
                    refusal->message = u"ブックマーク名を入力してください。";
                    break;
            }
        }
        return false;
    }
    // Reached only when the name has passed, so a refusal leaves the earlier values in place. The
    // comment is cut again because the dialog's text view sets no length limit.
    name_ = std::u16string(name);
    comment_ = CutToCp932Bytes(comment, kMaxCommentBytes);
    // An index of -1, which GTK reports when no row is active, keeps the present icon path, as
    // does one past the list.
    if (icon >= 0 && static_cast<size_t>(icon) < icons_.size()) iconPath_ = icons_[icon].path;
    return true;
}

std::u16string CBookmarkEditModel::IconFileName() const {
    const size_t slash = iconPath_.rfind('/');
    return text::Utf8ToUtf16(slash == std::string::npos ? iconPath_ : iconPath_.substr(slash + 1));
}

namespace {

// State for the signal handlers, living on DoModal's stack. The widget pointers are null until the
// dialog is built and are not owned here; after the run, DoModal only compares dialog with null.
struct EditRun {
    CBookmarkEditModel* model;
    IDispatch* frame;
    GtkWidget* dialog = nullptr;
    GtkWidget* name = nullptr;
    GtkWidget* comment = nullptr;
    GtkWidget* icons = nullptr;
};

std::u16string NameText(const EditRun* run) {
    return text::Utf8ToUtf16(gtk_entry_get_text(GTK_ENTRY(run->name)));
}

std::u16string CommentText(const EditRun* run) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(run->comment));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // GTK returns a newly allocated string here, which has to be freed, whereas the text read in
    // NameText belongs to the entry.
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::u16string out = text::Utf8ToUtf16(text ? text : "");
    g_free(text);
    return out;
}

void OnNameChanged(GtkEditable*, gpointer data) {
    auto* run = static_cast<EditRun*>(data);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(run->dialog), ui::IDOK,
                                      CBookmarkEditModel::CanAccept(NameText(run)));
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* run = static_cast<EditRun*>(data);
    if (response != ui::IDOK) return;
    NameRefusal refusal;
    const int icon = gtk_combo_box_get_active(GTK_COMBO_BOX(run->icons));
    if (run->model->Accept(NameText(run), CommentText(run), icon, &refusal)) return;
    // Keeps handlers that would run after this one from seeing the refused OK, so the user can
    // correct the name. Cancel and an accepted OK pass on to them.
    g_signal_stop_emission_by_name(dialog, "response");
    FrameMessageBox(run->frame, refusal.message, refusal.caption, ui::MB_ICONEXCLAMATION);
    FocusName(run->name);
}

// The picture on white, its key-colour pixels white.
GdkPixbuf* ToPixbuf(const Dib& dib) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, dib.width, dib.height);
    if (!pb) return nullptr;
    // Rows may be padded: 5 pixels need 15 bytes, yet the next row may start at 16, so rows are
    // addressed by the stride.
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int32_t y = 0; y < dib.height; ++y)
        for (int32_t x = 0; x < dib.width; ++x) {
            gdi::ColorRef c = dib.GetPixel(x, y);
            if (c == kKeyColour) c = gdi::Rgb(255, 255, 255);
            guchar* p = px + y * stride + x * 3;
            // The pixbuf wants red first, and a ColorRef has red in its lowest byte.
            p[0] = static_cast<guchar>(c);
            p[1] = static_cast<guchar>(c >> 8);
            p[2] = static_cast<guchar>(c >> 16);
        }
    return pb;
}

GtkWidget* IconCombo(const CBookmarkEditModel& model) {
    GtkListStore* store = gtk_list_store_new(1, GDK_TYPE_PIXBUF);
    for (const CBookmarkEditModel::Icon& icon : model.Icons()) {
        GdkPixbuf* pb = ToPixbuf(icon.picture);
        GtkTreeIter it;
        // A row is added even when no pixbuf could be made, so row numbers stay equal to the
        // indexes into Icons() that OnResponse hands to Accept.
        gtk_list_store_append(store, &it);
        gtk_list_store_set(store, &it, 0, pb, -1);
        // The store holds its own reference, so the local one is given up.
        if (pb) g_object_unref(pb);
    }
    GtkWidget* combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkCellRenderer* cell = gtk_cell_renderer_pixbuf_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), cell, "pixbuf", 0);
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), model.SelectedIcon());
    gtk_widget_set_size_request(combo, 56, 48);
    gtk_widget_set_halign(combo, GTK_ALIGN_START);
    return combo;
}

// The underscore in the text marks the mnemonic: Alt+N on the name label moves the focus to the
// name entry.
GtkWidget* Label(const char* text, GtkWidget* target) {
    GtkWidget* label = gtk_label_new_with_mnemonic(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), target);
    return label;
}

}  // namespace

CBookmarkEditDlg::CBookmarkEditDlg(std::string folder, std::u16string name, std::string iconPath,
                                   std::u16string comment, bool editMode, IDispatch* frame,
                                   std::string iconFolder)
    : model_(std::move(folder), std::move(name), std::move(iconPath), std::move(comment),
             editMode, [&iconFolder] {
                 // Resolved while the model's arguments are being built, because the model loads
                 // the icons in its constructor. An empty folder means the one GetIconFolder
                 // supplies.
                 if (iconFolder.empty()) GetIconFolder(&iconFolder);
                 return iconFolder;
             }()),
      frame_(frame) {
    if (frame_) frame_->AddRef();
}

CBookmarkEditDlg::~CBookmarkEditDlg() {
    if (frame_) frame_->Release();
}

int CBookmarkEditDlg::DoModal() {
    EditRun run{&model_, frame_};
    std::unique_ptr<core::CEnableAppWindows2> lock;
    // Without a display lock stays null, which is why build tests it before SetDialog.
    if (ui::HasDisplay()) lock = std::make_unique<core::CEnableAppWindows2>(nullptr);
    ui::ModalDialog dialog;
    dialog.id = kBookmarkDialogId;
    // run and lock are captured by reference, so both must outlive RunModalDialog; as locals of
    // DoModal they do.
    dialog.build = [&run, &lock, this]() -> GtkWidget* {
        GtkWidget* d = NewModuleDialog("ブックマークの編集", 217, 165);
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
        gtk_container_set_border_width(GTK_CONTAINER(grid), 10);

        GtkWidget* icons = IconCombo(model_);
        GtkWidget* name = gtk_entry_new();
        gtk_entry_set_max_length(GTK_ENTRY(name), static_cast<gint>(kBookmarkNameChars));
        gtk_entry_set_activates_default(GTK_ENTRY(name), TRUE);
        gtk_entry_set_text(GTK_ENTRY(name), Utf8(model_.ShownName()).c_str());
        gtk_widget_set_hexpand(name, TRUE);
        GtkWidget* comment = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(comment), GTK_WRAP_CHAR);
        const std::string shown = Utf8(model_.ShownComment());
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(comment)), shown.c_str(),
                                 static_cast<gint>(shown.size()));
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                       GTK_POLICY_ALWAYS);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
        gtk_widget_set_vexpand(scroll, TRUE);
        gtk_container_add(GTK_CONTAINER(scroll), comment);

        gtk_grid_attach(GTK_GRID(grid), Label("アイコン(_A)", icons), 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), icons, 0, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), Label("ブックマーク名(_N)", name), 0, 2, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), name, 0, 3, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), Label("コメント欄(_C)", comment), 0, 4, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), scroll, 0, 5, 1, 1);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d))), grid, TRUE, TRUE, 0);
        AddOkCancel(d);

        // The pointers must be set before the signals are connected, since the handlers read them
        // through run. The entry got its first text before "changed" was connected, so
        // OnNameChanged is called once by hand, after AddOkCancel, to set the initial state of OK.
        run.dialog = d;
        run.name = name;
        run.comment = comment;
        run.icons = icons;
        g_signal_connect(d, "response", G_CALLBACK(OnResponse), &run);
        g_signal_connect(name, "changed", G_CALLBACK(OnNameChanged), &run);
        OnNameChanged(nullptr, &run);
        gtk_widget_show_all(grid);
        FocusName(name);
        if (lock) lock->SetDialog(GTK_WINDOW(d));
        return d;
    };
    const int result = ui::RunModalDialog(dialog);
    // The callback accepts the values the model started with, with the same checks as an OK on an
    // untouched dialog; the second argument tells whether build got as far as setting the dialog.
    return EndNameDialog(result, run.dialog != nullptr, frame_, [this](NameRefusal* refusal) {
        return model_.Accept(model_.ShownName(), model_.ShownComment(), model_.SelectedIcon(),
                             refusal);
    });
}

}  // namespace vlnbookmark
