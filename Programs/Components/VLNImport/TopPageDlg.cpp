/*
 * Builds the start page on which the user picks a function by tab and radio button. The table in
 * TabRadios drives the widgets; each CTabPageDlg remembers its own chosen type and, on Refresh,
 * updates the description and the one "次へ" button that the tabs share. Selecting a radio button or
 * switching tabs leads to Refresh, so the button matches the tab on view. OnNext then posts the
 * current type to the main dialog, which opens the function.
 */
#include "Programs/Components/VLNImport/TopPageDlg.h"

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "Programs/Components/VLNImport/ImportIds.h"
#include "Programs/Components/VLNImport/engine/ToolSettings.h"
#include "Programs/Components/VLNImport/engine/Wizard.h"
#include "platform/text/codepage.h"

namespace vlnimport {

namespace {

// The id becomes the widget's name, and the type is what the main dialog receives when the
// function is opened.
struct Radio {
    int id;
    int type;
    const char* label;
};

// The radio buttons of each tab, top to bottom. Types 1, 5, 10 and 14 have none.
const std::vector<Radio>& TabRadios(int tab) {
    // The position in the list sets the order on screen, not the id: 1118 stands before 1117. The
    // first entry of a tab is its initial choice, so no list may be empty.
    static const std::vector<Radio> kTabs[3] = {
        {{1100, kCsvImport, "CSVファイルからインポート"},
         {1102, kAddIcon, "アイコンの追加"},
         {1103, kQuillonSpotImport, "Velora QUILLON マイデータからインポート"},
         {1104, kRovixSpotImport, "Velora Rovix 地点メモからインポート"},
         {1105, kRovixSpotExport, "Velora Rovix 地点メモへエクスポート"},
         {1107, kNaviSpotExport, "カーナビへエクスポート"},
         {1108, kNaviDashSpotExport, "カーナビ(車載機形式)へエクスポート"}},
        {{1109, kQuillonRouteImport, "Velora QUILLON マイルートからインポート"},
         {1111, kNaviRouteExport, "カーナビへエクスポート"}},
        {{1112, kNmeaImport, "GPSログファイルからインポート"},
         {1113, kRovixTrackImport, "Velora Rovix 走行軌跡をインポート"},
         {1114, kKmlTrackImport, "Velora Voxtra 走行軌跡（KML形式）からインポート"},
         {1115, kNmeaExport, "GPSログをNMEA形式へエクスポート"},
         {1118, kKmlTrackExport, "GPSログをKML形式へエクスポート"},
         {1117, kRovixTrackExport, "Velora Rovix 走行軌跡へエクスポート"}},
    };
    // No range check here: callers pass 0 to 2.
    return kTabs[tab];
}

constexpr const char* kTabLabels[3] = {"ブックマーク", "ルート", "GPSログ"};

}  // namespace

// The numbers are those of FunctionType. Types 7 and 8 share a text, and a type without one, such
// as 1, gives an empty string.
std::u16string FunctionDescription(int type) {
    switch (type) {
        case 0: return u"CSV（カンマ区切りテキスト）ファイルを Veloranet のブックマークとして取り込みます。";
        case 2: return u"ブックマークで使えるアイコンを追加登録します。";
        case 3: return u"Velora QUILLON で登録されているマイスポットを Veloranet のブックマークとして取り込みます。";
        case 4: return u"Velora Rovix の地点メモファイルを Veloranet のブックマークとして取り込みます。";
        case 5: return u"対応するカーナビの地点データを Veloranet のブックマークとして取り込みます。";
        case 6: return u"Veloranet で登録されているブックマークを Velora Rovix の地点メモファイルとして書き出します。";
        case 7:
        case 8: return u"Veloranet で登録されているブックマークを対応するカーナビの地点データファイルとして書き出します。";
        case 9: return u"Velora QUILLON で登録されているマイルートを Veloranet のルートとして取り込みます。";
        case 10: return u"対応するカーナビのルートを Veloranet のルートとして取り込みます。";
        case 11: return u"Veloranet で登録されているルートを対応するカーナビへルートデータファイルとして書き出します。";
        case 12: return u"NMEA形式のGPSログファイルを Veloranet のGPSログとして取り込みます。";
        case 13: return u"Velora Rovix の走行軌跡ファイルを Veloranet のGPSログとして取り込みます。";
        case 14: return u"対応するカーナビの走行軌跡ファイルを Veloranet のGPSログとして取り込みます。";
        case 15: return u"VeloraVoxtra の走行軌跡ファイル（KML形式）を Veloranet のGPSログとして取り込みます。";
        case 16: return u"Veloranet で登録されているGPSログをNMEA形式のファイルで書き出します。";
        case 17: return u"Veloranet で登録されているGPSログをVelora Rovix の走行軌跡ファイルとして書き出します。";
        case 18: return u"Veloranet で登録されているGPSログをKML形式のファイルで書き出します。";
        default: return {};
    }
}

// Ids 1106, 1110 and 1116 belong to functions that no tab shows, so the table cannot answer for
// them and they are handled first. Other ids are looked up: 1111 is found in the second tab and
// gives kNaviRouteExport. Unknown ids give -1, since 0 is a real type.
int TypeOfRadio(int id) {
    switch (id) {
        case 1106: return kNaviSpotImport;
        case 1110: return kNaviRouteImport;
        case 1116: return kNaviTrackImport;
        default: break;
    }
    for (int tab = 0; tab < 3; ++tab) {
        for (const Radio& r : TabRadios(tab)) {
            if (r.id == id) return r.type;
        }
    }
    return -1;
}

// One tab page: its radio buttons, the description 1049 and the link 1071.
class CTabPageDlg {
public:
    // The page does not own next, which may be null; the same button is given to all three tabs.
    CTabPageDlg(int tab, GtkWidget* next) : tab_(tab), next_(next) {}

    GtkWidget* Build() {
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_container_set_border_width(GTK_CONTAINER(page), 8);
        gtk_widget_set_name(page, std::to_string(113 + tab_).c_str());
        GtkWidget* radios = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        // A null group makes the first radio button start a new group, so each tab has a choice of
        // its own.
        GSList* group = nullptr;
        for (const Radio& r : TabRadios(tab_)) {
            GtkWidget* radio = NameControl(gtk_radio_button_new_with_label(group, r.label), r.id);
            // GTK changes the list when a button joins, so the group is read again before the next
            // one is made.
            group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(radio));
            // The number is stored in the pointer itself, with nothing to free. Type 0 becomes a
            // null pointer and reads back as 0.
            g_object_set_data(G_OBJECT(radio), "vln-type", GINT_TO_POINTER(r.type));
            // The handler gets a raw pointer to this object, which must therefore outlive the
            // radio buttons.
            g_signal_connect(radio, "toggled", G_CALLBACK(&CTabPageDlg::OnToggled), this);
            gtk_box_pack_start(GTK_BOX(radios), radio, FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(page), radios, FALSE, FALSE, 0);

        GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                       GTK_POLICY_AUTOMATIC);
        description_ = NameControl(gtk_text_view_new(), kIdDescription);
        gtk_text_view_set_editable(GTK_TEXT_VIEW(description_), FALSE);
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(description_), FALSE);
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(description_), GTK_WRAP_CHAR);
        gtk_container_add(GTK_CONTAINER(scroll), description_);
        gtk_box_pack_start(GTK_BOX(side), scroll, TRUE, TRUE, 0);

        // The link: blue, underlined, a hand cursor over it.
        GtkWidget* link = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(link),
                             "<span foreground=\"#0000FF\" underline=\"single\">対応機種一覧</span>");
        // A label has no window of its own to receive pointer events. The event box supplies one,
        // and keeping it invisible leaves the page's background untouched.
        GtkWidget* box = NameControl(gtk_event_box_new(), kIdModelsLink);
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
        gtk_container_add(GTK_CONTAINER(box), link);
        gtk_widget_add_events(box, GDK_BUTTON_RELEASE_MASK);
        g_signal_connect(box, "button-release-event", G_CALLBACK(&CTabPageDlg::OnLink), nullptr);
        gtk_widget_add_events(box, GDK_ENTER_NOTIFY_MASK);
        g_signal_connect(box, "enter-notify-event", G_CALLBACK(&CTabPageDlg::OnLinkEnter), nullptr);
        GtkWidget* align = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_pack_end(GTK_BOX(align), box, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(side), align, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(page), side, TRUE, TRUE, 0);

        // GTK turns on the first button of a group without a "toggled" call to our handler, so the
        // type is set by hand: 0, 9 and 12 for the three tabs.
        type_ = TabRadios(tab_).front().type;
        return page;
    }

    int type() const { return type_; }

    // Shows the chosen type's description and enables "次へ", unless the type needs QUILLON
    // and it is missing.
    void Refresh() {
        std::u16string description = FunctionDescription(type_);
        bool available = true;
        // Just the two QUILLON imports depend on that program. The note takes the place of the
        // description to tell why "次へ" is disabled.
        if ((type_ == kQuillonSpotImport || type_ == kQuillonRouteImport) && !IsQuillonInstalled()) {
            description = kQuillonMissingNote;
            available = false;
        }
        // A function whose engine this build lacks cannot be opened.
        if (!GetEngineFactory(type_)) available = false;
        const std::string utf8 = text::Utf16ToUtf8(description);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(description_)),
                                 utf8.c_str(), -1);
        // The button shows the state of whichever tab refreshed last, so a tab must refresh when
        // it comes into view.
        if (next_) gtk_widget_set_sensitive(next_, available);
    }

private:
    static void OnToggled(GtkToggleButton* button, gpointer data) {
        // A change of choice emits "toggled" twice, for the button going off and for the one
        // coming on. Only the latter carries the new type.
        if (!gtk_toggle_button_get_active(button)) return;
        auto* self = static_cast<CTabPageDlg*>(data);
        self->type_ = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "vln-type"));
        self->Refresh();
    }

    static gboolean OnLink(GtkWidget*, GdkEventButton* event, gpointer) {
        // Only the primary mouse button opens the page; the release counts as handled for other
        // buttons too.
        if (event->button == 1) OpenInBrowser(SupportedModelsAddress());
        return TRUE;
    }

    // The hand cursor (the arrow where the theme has none) over the link's input window.
    static gboolean OnLinkEnter(GtkWidget* widget, GdkEventCrossing* event, gpointer) {
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkCursor* cursor = gdk_cursor_new_from_name(display, "pointer");
        if (!cursor) cursor = gdk_cursor_new_for_display(display, GDK_LEFT_PTR);
        // The cursor is set on the window the event came from, the event box's input window, so
        // the rest of the page keeps its own. GDK holds its own reference there, which is why ours
        // can be dropped below.
        if (cursor && event->window) gdk_window_set_cursor(event->window, cursor);
        if (cursor) g_object_unref(cursor);
        return FALSE;
    }

    int tab_;
    GtkWidget* next_;
    GtkWidget* description_ = nullptr;
    int type_ = 0;
};

CTopPageDlg::CTopPageDlg() = default;
// The body runs before the members are destroyed, so the tab objects still exist during
// DestroyWidget. The widgets' handlers hold raw pointers to them.
CTopPageDlg::~CTopPageDlg() { DestroyWidget(); }

void CTopPageDlg::Build(GtkWidget* page) {
    GtkWidget* text = gtk_label_new("Veloranet の各種データをインポート・エクスポートすることができます。");
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    gtk_box_pack_start(GTK_BOX(page), text, FALSE, FALSE, 0);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // The swapped connection passes data as the first argument, so the callbacks need to take
    // nothing but self. Packing from the end puts the first button made at the far right: on
    // screen the order is next, cancel, help.
    auto button = [row](int id, const char* label, GCallback callback, gpointer data) {
        GtkWidget* b = NameControl(gtk_button_new_with_label(label), id);
        g_signal_connect_swapped(b, "clicked", callback, data);
        gtk_box_pack_end(GTK_BOX(row), b, FALSE, FALSE, 0);
        return b;
    };
    button(kIdHelp, "ヘルプ", G_CALLBACK(+[](gpointer self) {
               static_cast<CTopPageDlg*>(self)->OnHelp();
           }), this);
    button(static_cast<int>(kIdCancel), "キャンセル", G_CALLBACK(+[](gpointer self) {
               // Cancel is left to the main dialog, which either stops a running conversion or
               // asks whether to exit.
               static_cast<CTopPageDlg*>(self)->Post(kCommandMessage, kIdCancel);
           }), this);
    // This button must exist before the tabs are made, because they take its pointer in their
    // constructor. The row it sits in is packed last, below the notebook.
    next_ = button(kIdNext, "次へ", G_CALLBACK(+[](gpointer self) {
                       static_cast<CTopPageDlg*>(self)->OnNext();
                   }), this);

    notebook_ = NameControl(gtk_notebook_new(), kIdTab);
    for (int tab = 0; tab < 3; ++tab) {
        tabs_[tab] = std::make_unique<CTabPageDlg>(tab, next_);
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook_), tabs_[tab]->Build(),
                                 gtk_label_new(kTabLabels[tab]));
    }
    // Connected after the pages are in, so adding them does not call OnTabChanged. The first tab
    // is therefore refreshed by hand at the end.
    g_signal_connect(notebook_, "switch-page",
                     G_CALLBACK(+[](GtkNotebook*, GtkWidget*, guint tab, gpointer self) {
                         // The tab number comes from the signal because the notebook still reports
                         // the old page as current while this handler runs.
                         static_cast<CTopPageDlg*>(self)->OnTabChanged(static_cast<int>(tab));
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(page), notebook_, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(page), row, FALSE, FALSE, 0);
    tabs_[0]->Refresh();
}

int CTopPageDlg::selectedTab() const {
    return notebook_ ? gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook_)) : 0;
}

// Gives -1 when no page is selected or the tab has not been built; OnNext then posts nothing.
int CTopPageDlg::currentType() const {
    const int tab = selectedTab();
    return tab >= 0 && tab < 3 && tabs_[tab] ? tabs_[tab]->type() : -1;
}

void CTopPageDlg::FocusTabs() {
    if (notebook_) gtk_widget_grab_focus(notebook_);
}

void CTopPageDlg::OnTabChanged(int tab) {
    if (tab >= 0 && tab < 3 && tabs_[tab]) tabs_[tab]->Refresh();
}

void CTopPageDlg::OnNext() {
    const int type = currentType();
    // The check comes before the cast, as -1 would turn into a huge unsigned value.
    if (type >= 0) Post(kOpenFunctionMessage, static_cast<uintptr_t>(type));
}

void CTopPageDlg::OnHelp() { OpenInBrowser(HelpAddress()); }

}  // namespace vlnimport
