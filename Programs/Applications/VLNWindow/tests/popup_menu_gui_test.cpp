// Popup menus on a real X server: choosing and dismissing, the posted choice, radio groups,
// and the script menu built from an array of item objects.
#include <cairo.h>

#include <atomic>
#include <string>
#include <gtest/gtest.h>

#include "Programs/Applications/VLNWindow/menus/PopupMenu.h"
#include "Programs/Applications/VLNWindow/menus/ScriptMenu.h"
#include "Programs/Applications/VLNWindow/tests/gui_env.h"
#include "Programs/Applications/VLNWindow/tests/support/ScriptFunction.h"
#include "core/Item.h"
#include "Programs/Applications/VLNWindow/tests/test_images.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"

namespace {

using vlnwindow::CPopupMenu;
using vlnwindow::MenuItemInfo;
using vlnwindow_test::MakeArray;
using vlnwindow_test::MakeItem;

// Builds an item whose mask declares id, type and state as given, so the defaults of 0 count as
// real values. extraMask adds what a test needs on top, MIIM_CHECKMARKS for a radio item or
// MIIM_SUBMENU for a parent.
MenuItemInfo Item(uint32_t id, const char16_t* text, uint32_t extraMask = 0, uint32_t type = 0, uint32_t state = 0) {
    MenuItemInfo info;
    info.fMask = vlnwindow::MIIM_ID | vlnwindow::MIIM_TYPE | vlnwindow::MIIM_STATE | extraMask;
    info.wID = id;
    info.text = text;
    info.fType = type;
    info.fState = state;
    return info;
}

// What the simulated user does once a menu is on the screen.
struct User {
    // Dismissing is the default, so a test that sets nothing still has its menu closed again and
    // its tracking call returns.
    enum Action { kChoose, kDismiss } action = kDismiss;
    // Read only for kChoose. The id must be in the menu being shown: without a widget for it Act
    // activates nothing, and the menu stays open.
    uint32_t command = 0;
    int shown = 0;
};
// Global because the shown hook and Act are plain functions without captures. SetUp resets it, so
// neither a choice nor a count passes from one test to the next.
User g_user;

// Runs from the main loop while the tracking call is still waiting, which keeps the menu behind
// the pointer alive. g_user is read at this moment, so a test must set it before it opens the
// menu.
gboolean Act(gpointer data) {
    auto* menu = static_cast<CPopupMenu*>(data);
    GtkWidget* shell = menu->Handle();
    if (g_user.action == User::kChoose) {
        GtkWidget* item = menu->ItemWidget(g_user.command);
        // TRUE forces the menu shell to close along with the activation, as a real click would.
        if (item) gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), item, TRUE);
    } else {
        gtk_menu_shell_cancel(GTK_MENU_SHELL(shell));
    }
    // One action for each showing: the source removes itself, and the hook adds a new one when a
    // menu is next shown.
    return G_SOURCE_REMOVE;
}

class WinPopupMenuGui : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = vlnwindow_test::StartGui();
        if (!failure.empty()) GTEST_SKIP() << failure;
        g_user = User();
        // The hook only counts and queues. Leaving the action to an idle source lets the showing
        // finish first, so that the choice arrives through the main loop like a user's input.
        CPopupMenu::SetShownHookForTesting([](CPopupMenu& menu) {
            ++g_user.shown;
            g_idle_add(Act, &menu);
        });
    }
    // The hook is static and would otherwise outlast this fixture, acting on menus shown by other
    // tests in the program.
    void TearDown() override { CPopupMenu::SetShownHookForTesting(nullptr); }
};

// A menu pops up with the event that opened it (the click or key being handled), or, when it
// opens outside any event, with one made for the pointer: GTK then has the seat to grab and
// warns of nothing.
TEST_F(WinPopupMenuGui, MenusPopUpWithATriggerEvent) {
    // GTK logs structured: a writer that counts the warning and writes every message on as
    // the default writer does (set once for this test program).
    static std::atomic<int> warnings{0};
    // GLib lets the writer be set only once in a program. The static initialiser keeps to that
    // when the test is repeated, and warnings is static as well because the writer goes on using
    // it after the test ends.
    static const bool installed = [] {
        g_log_set_writer_func(
            [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
                for (gsize i = 0; i < count; ++i) {
                    // A negative length marks the value as a null-terminated string; other fields
                    // may hold raw bytes and must not be read as text.
                    if (std::string(fields[i].key) == "MESSAGE" && fields[i].length < 0 &&
                        std::string(static_cast<const char*>(fields[i].value)).find("trigger event") !=
                            std::string::npos)
                        ++warnings;
                }
                return g_log_writer_default(level, fields, count, data);
            },
            nullptr, nullptr);
        return true;
    }();
    ASSERT_TRUE(installed);
    // Clears what an earlier run, or another test logging through the same writer, has counted.
    warnings = 0;
    CPopupMenu menu;
    ASSERT_TRUE(menu.InsertItem(Item(10, u"拡大")));
    g_user.action = User::kChoose;
    g_user.command = 10;
    // First case: no event is being handled when the menu opens.
    EXPECT_EQ(menu.TrackReturnCommand(50, 60), 10);

    // Opened by a click on a window.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A plain toplevel window does not ask for button presses by itself; without the mask the
    // signal below would not be sure to fire.
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
    // Carries the menu into the signal handler and the chosen command out. It lives on the stack,
    // so the window has to be gone before the test returns.
    struct Click {
        CPopupMenu* menu;
        int chosen = 0;
    } click{&menu};
    // The plus sign turns the lambda into a function pointer, which the cast in G_CALLBACK needs.
    g_signal_connect(window, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                         auto* c = static_cast<Click*>(data);
                         // Tracking runs inside the handler, so the press is still GTK's current
                         // event when the menu pops up. This is the second case.
                         c->chosen = c->menu->TrackReturnCommand(20, 20);
                         return TRUE;
                     }),
                     &click);
    gtk_widget_show(window);
    // The made event needs the window's GdkWindow, which is there for certain once the window is
    // mapped.
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return gtk_widget_get_mapped(window); }));
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free drops a reference on the event's window, so the event must be given one of
    // its own.
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    press->button.button = 1;
    press->button.x = press->button.y = 10;
    press->button.time = GDK_CURRENT_TIME;
    // An event made by hand carries no device, and GTK needs the pointer behind it to find the
    // seat to grab.
    gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // Delivery is synchronous: the handler, the menu and the simulated choice have all finished
    // when this returns, so chosen can be checked right away.
    gtk_main_do_event(press);
    gdk_event_free(press);
    EXPECT_EQ(click.chosen, 10);
    gtk_widget_destroy(window);
    EXPECT_EQ(warnings.load(), 0);
    // One showing for each case. This also proves that the lack of warnings does not come from
    // menus that never opened.
    EXPECT_EQ(g_user.shown, 2);
}

TEST_F(WinPopupMenuGui, ReturnsTheChosenCommandOrMinusOne) {
    CPopupMenu menu;
    ASSERT_TRUE(menu.InsertItem(Item(10, u"拡大")));
    ASSERT_TRUE(menu.InsertItem(Item(11, u"縮小")));
    ASSERT_TRUE(menu.InsertItem(Item(12, u"灰色", 0, 0, vlnwindow::MFS_GRAYED)));

    g_user.action = User::kChoose;
    g_user.command = 11;
    EXPECT_EQ(menu.TrackReturnCommand(50, 60), 11);
    EXPECT_EQ(g_user.shown, 1);

    g_user.action = User::kDismiss;
    // Minus one marks a dismissal, as distinct from the ids used here.
    EXPECT_EQ(menu.TrackReturnCommand(50, 60), -1);
    EXPECT_EQ(g_user.shown, 2);
    EXPECT_FALSE(gtk_widget_get_visible(menu.Handle()));

    EXPECT_FALSE(menu.IsEnabled(12));
    // Enabling has to reach both the state that IsEnabled reports and the GTK widget the user
    // sees, so both are checked.
    menu.EnableItem(12, true);
    EXPECT_TRUE(menu.IsEnabled(12));
    EXPECT_TRUE(gtk_widget_get_sensitive(menu.ItemWidget(12)));

    menu.DeleteItem(11);
    menu.DeleteItem(999);  // unknown: nothing
    EXPECT_FALSE(menu.HasItem(11));
    g_user.action = User::kChoose;
    // Item 10 must still be found and chosen after its neighbour was removed.
    g_user.command = 10;
    EXPECT_EQ(menu.TrackReturnCommand(50, 60), 10);
}

TEST_F(WinPopupMenuGui, TrackAndPostPostsTheCommandAsMessageAndWParam) {
    uint32_t gotMessage = 0;
    uintptr_t gotWParam = 0;
    // The owner stands for the window that receives the choice. It is declared after the two
    // variables its handler writes to, so it is destroyed before them.
    loop::MessageWindow owner([&](uint32_t msg, uintptr_t wparam, intptr_t) {
        gotMessage = msg;
        gotWParam = wparam;
        return intptr_t{0};
    });
    CPopupMenu menu;
    ASSERT_TRUE(menu.InsertItem(Item(0x8100, u"ここに追加")));
    g_user.action = User::kChoose;
    g_user.command = 0x8100;
    // The answer 1 tells that a command was posted, not that it was handled. The message arrives
    // only when the loop runs, hence the PumpUntil that follows.
    EXPECT_EQ(menu.TrackAndPost(10, 10, owner.id()), 1);
    ASSERT_TRUE(vlnwindow_test::PumpUntil([&] { return gotMessage != 0; }));
    EXPECT_EQ(gotMessage, 0x8100u);
    EXPECT_EQ(gotWParam, 0x8100u);

    g_user.action = User::kDismiss;
    gotMessage = 0;
    EXPECT_EQ(menu.TrackAndPost(10, 10, owner.id()), 0);
    // Gives a message that was posted after all the time to arrive; checked at once, gotMessage
    // would be 0 either way.
    vlnwindow_test::PumpBriefly();
    EXPECT_EQ(gotMessage, 0u);
}

TEST_F(WinPopupMenuGui, RadioGroupStopsAtSeparators) {
    CPopupMenu menu;
    // This flag makes an entry a radio item. Item 8 goes without it and serves as the
    // counterexample.
    const uint32_t radio = vlnwindow::MIIM_CHECKMARKS;
    // The separators 2 and 6 split the radio items into the groups {1}, {3, 4, 5} and {7}, each
    // starting with one checked item.
    ASSERT_TRUE(menu.InsertItem(Item(1, u"a", radio, 0, vlnwindow::MFS_CHECKED)));
    ASSERT_TRUE(menu.InsertItem(Item(2, u"", 0, vlnwindow::MFT_SEPARATOR)));
    ASSERT_TRUE(menu.InsertItem(Item(3, u"b", radio, 0, vlnwindow::MFS_CHECKED)));
    ASSERT_TRUE(menu.InsertItem(Item(4, u"c", radio)));
    ASSERT_TRUE(menu.InsertItem(Item(5, u"d", radio)));
    ASSERT_TRUE(menu.InsertItem(Item(6, u"", 0, vlnwindow::MFT_SEPARATOR)));
    ASSERT_TRUE(menu.InsertItem(Item(7, u"e", radio, 0, vlnwindow::MFS_CHECKED)));
    ASSERT_TRUE(menu.InsertItem(Item(8, u"plain")));

    // Checking 4 clears 3, its neighbour in the middle group, while 1 and 7 keep their marks
    // beyond the separators.
    EXPECT_EQ(menu.CheckRadioItem(4), 1);
    EXPECT_TRUE(menu.IsChecked(1));
    EXPECT_FALSE(menu.IsChecked(3));
    EXPECT_TRUE(menu.IsChecked(4));
    EXPECT_FALSE(menu.IsChecked(5));
    EXPECT_TRUE(menu.IsChecked(7));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(menu.ItemWidget(4))));
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(menu.ItemWidget(3))));
    // The answer 1 only says that the item exists; an unknown id such as 99 gives 0.
    EXPECT_EQ(menu.CheckRadioItem(8), 1);  // not a radio item: nothing changes
    EXPECT_FALSE(menu.IsChecked(8));
    EXPECT_EQ(menu.CheckRadioItem(99), 0);

    // Choosing a radio item does not change the marks by itself.
    g_user.action = User::kChoose;
    g_user.command = 5;
    // GTK toggles a check item when it is activated, so the menu has to keep that from showing: 5
    // is returned, yet the mark stays on 4 until CheckRadioItem moves it.
    EXPECT_EQ(menu.TrackReturnCommand(5, 5), 5);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(menu.ItemWidget(4))));
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(menu.ItemWidget(5))));
}

TEST_F(WinPopupMenuGui, SubItemsGoToTheParentsSubmenu) {
    CPopupMenu menu;
    ASSERT_TRUE(menu.InsertItem(Item(1, u"縮尺", vlnwindow::MIIM_SUBMENU)));
    EXPECT_TRUE(menu.InsertSubItem(Item(2, u"1/781"), 1));
    // No item 77 exists, so the insertion is refused and item 3 must not turn up at the top level
    // instead.
    EXPECT_FALSE(menu.InsertSubItem(Item(3, u"x"), 77));
    EXPECT_FALSE(menu.HasItem(3));
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(menu.ItemWidget(1)));
    ASSERT_NE(sub, nullptr);
    // A menu entry's parent widget is the menu holding it, so this shows that item 2 sits in the
    // submenu and not beside item 1.
    EXPECT_EQ(gtk_widget_get_parent(menu.ItemWidget(2)), sub);
    // Deleting a parent takes its submenu along, and the ids inside must be forgotten too.
    menu.DeleteItem(1);
    EXPECT_FALSE(menu.HasItem(2));
}

class WinScriptMenuGui : public WinPopupMenuGui {};

// Commands are array positions counted from 1. The hidden second entry gets no record, but it
// still uses up number 2, so the third entry answers to 3.
TEST_F(WinScriptMenuGui, HiddenEntriesKeepTheirNumbersAndClickGetsTheItem) {
    auto click = com::Make<vlnwindow_test::CRecordingFunction>();
    com::DispPtr first = MakeItem({{u"Text", com::Variant(std::u16string_view(u"一"))}});
    com::DispPtr hidden = MakeItem({{u"Text", com::Variant(std::u16string_view(u"二"))}, {u"Visible", com::Variant(false)}});
    com::DispPtr third = MakeItem({{u"Text", com::Variant(std::u16string_view(u"三"))},
                                   {u"Click", com::Variant(static_cast<IDispatch*>(click.Get()))}});
    com::DispPtr array = MakeArray({first, hidden, third});

    vlnwindow::CScriptPopupMenu menu;
    // The answer 1 means there is something to show and is not a count: two of the three entries
    // are shown here.
    ASSERT_EQ(menu.BuildScriptMenu(array), 1);
    ASSERT_NE(menu.Record(1), nullptr);
    EXPECT_EQ(menu.Record(2), nullptr);
    ASSERT_NE(menu.Record(3), nullptr);
    EXPECT_EQ(menu.Record(3)->text, u"三");

    g_user.action = User::kChoose;
    g_user.command = 3;
    com::Variant result;
    // Builds the menu from the array again, shows it, calls the chosen entry's Click with the
    // entry as argument, and hands the same entry back in result.
    ASSERT_EQ(menu.ShowContextMenu(100, 100, array, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, third.Get());
    EXPECT_EQ(click->calls.size(), 1u);
    EXPECT_EQ(click->lastArgument.Get(), third.Get());
    EXPECT_EQ(menu.CurrentMenu(), nullptr);  // freed before returning

    // Without Click the entry still comes back; a dismissal gives nothing and calls nothing.
    g_user.command = 1;
    com::Variant plain;
    ASSERT_EQ(menu.ShowContextMenu(100, 100, array, &plain), S_OK);
    EXPECT_EQ(plain.pdispVal, first.Get());
    g_user.action = User::kDismiss;
    com::Variant none;
    ASSERT_EQ(menu.ShowContextMenu(100, 100, array, &none), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
    // Still the one call from the first choice, so neither the entry without Click nor the
    // dismissal reached the function.
    EXPECT_EQ(click->calls.size(), 1u);
    click->lastArgument = nullptr;  // the item holds the function: no cycle left behind
}

TEST_F(WinScriptMenuGui, EmptyArraysShowNothingAndOddEntriesAreHandled) {
    vlnwindow::CScriptPopupMenu menu;
    com::Variant result;
    // S_FALSE is a success code in COM terms: having nothing to show is no error, and the count of
    // showings stays 0.
    EXPECT_EQ(menu.ShowContextMenu(0, 0, MakeArray({}), &result), S_FALSE);
    EXPECT_EQ(g_user.shown, 0);
    EXPECT_EQ(menu.ShowContextMenu(0, 0, nullptr, &result), S_FALSE);
    // Nothing to show is an empty array too: entries all hidden or not objects.
    com::DispPtr nothing = MakeArray({MakeItem({{u"Text", com::Variant(std::u16string_view(u"隠す"))},
                                                {u"Visible", com::Variant(false)}})});
    com::Variant text(std::u16string_view(u"文字"));
    // Puts a string where an object is expected. The length is then written by hand so that it
    // covers the added index.
    core::PutItemProperty(nothing, u"1", &text);
    com::Variant length(int32_t{2});
    core::PutItemProperty(nothing, u"length", &length);
    EXPECT_EQ(menu.ShowContextMenu(0, 0, nothing, &result), S_FALSE);
    EXPECT_EQ(g_user.shown, 0);
    EXPECT_EQ(result.vt, VT_EMPTY);

    // A number in place of an object is skipped; a long text is cut to 99 bytes.
    com::DispPtr array = MakeArray({MakeItem({{u"Text", com::Variant(std::u16string_view(std::u16string(80, u'地')))},
                                              {u"Enabled", com::Variant(false)},
                                              {u"Checked", com::Variant(true)}})});
    com::Variant number(int32_t{5});
    core::PutItemProperty(array, u"1", &number);
    com::Variant two(int32_t{2});
    core::PutItemProperty(array, u"length", &two);
    // BuildScriptMenu leaves the menu in place for inspection through Record and CurrentMenu,
    // whereas ShowContextMenu frees it before returning.
    ASSERT_EQ(menu.BuildScriptMenu(array), 1);
    ASSERT_NE(menu.Record(1), nullptr);
    EXPECT_EQ(menu.Record(2), nullptr);
    // At two bytes for each of these characters 49 of them take 98 bytes; a 50th would need byte
    // 100, so it is dropped whole and not cut in half.
    EXPECT_EQ(menu.Record(1)->text, std::u16string(49, u'地'));
    EXPECT_FALSE(menu.Record(1)->enabled);
    EXPECT_TRUE(menu.CurrentMenu()->IsChecked(1));
    EXPECT_FALSE(menu.CurrentMenu()->IsEnabled(1));
}

TEST_F(WinScriptMenuGui, ImageEntriesAreOwnerDrawnWithTheirIcon) {
    vln::testing::ScratchUserEnv env("vlnwindow-menuicon");
    const std::string icon = env.Path("item.ico");
    vlnwindow_test::IconImageSpec spec;
    spec.width = spec.height = 16;
    spec.colour = vlnwindow::MakeRgb(0, 128, 255);
    spec.mask.assign(256, false);
    // The mask has one entry for each of the 16 x 16 pixels. Marking the first makes one corner
    // transparent, which the drawing check below looks for.
    spec.mask[0] = true;
    ASSERT_TRUE(vlnwindow_test::WriteFile(icon, vlnwindow_test::MakeIconFile({spec})));
    com::DispPtr entry = MakeItem({{u"Text", com::Variant(std::u16string_view(u"検索"))},
                                   {u"Image", com::Variant(std::u16string_view(text::Utf8ToUtf16(icon)))}});
    vlnwindow::CScriptPopupMenu menu;
    ASSERT_EQ(menu.BuildScriptMenu(MakeArray({entry})), 1);
    const vlnwindow::CScriptMenuItem* record = menu.Record(1);
    ASSERT_NE(record, nullptr);
    int32_t w = 0, h = 0;
    menu.MeasureScriptItem(*record, &w, &h);
    // The width must leave room for more than the icon and its margin, since the text follows. The
    // height is the icon's 16 plus 4.
    EXPECT_GT(w, 16 + 14);
    EXPECT_GE(h, 16 + 4);

    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    menu.DrawScriptItem(cr, *record, vlnwindow::Rect{0, 0, w, h}, false);
    cairo_destroy(cr);
    vlnwindow::Dib drawn = vlnwindow::Dib::FromSurface(s);
    cairo_surface_destroy(s);
    // The far corner lies clear of icon and text, so it samples the background without the test
    // having to know the theme's colour.
    const vlnwindow::COLORREF behind = drawn.GetPixel(w - 1, h - 1);
    EXPECT_EQ(drawn.GetPixel(2, 2), behind);  // the masked corner shows the background
    const vlnwindow::COLORREF iconPixel = drawn.GetPixel(10, 10);
    EXPECT_NE(iconPixel, behind);
    // The unselected, unchecked look runs the plain filters over the icon (no change to this blue
    // beyond the HLS rounding).
    EXPECT_LE(std::abs(int(vlnwindow::BlueOf(iconPixel)) - 255), 2);

    g_user.action = User::kChoose;
    g_user.command = 1;
    com::Variant result;
    // Shows the same entry through GTK as well: an owner-drawn item must be as choosable as a
    // plain one.
    ASSERT_EQ(menu.ShowContextMenu(30, 30, MakeArray({entry}), &result), S_OK);
    EXPECT_EQ(result.pdispVal, entry.Get());
}

// The 2 x 1 source is stretched to 4 x 2, so each source pixel covers a 2 x 2 block: red in target
// columns 0 and 1, magenta in 2 and 3, on rows 1 and 2.
TEST(WinDrawBitmapAsLines, ScalesAndSkipsMagenta) {
    vlnwindow::Dib source(2, 1);
    source.SetPixel(0, 0, vlnwindow::MakeRgb(255, 0, 0));
    source.SetPixel(1, 0, vlnwindow::kMagenta);
    vlnwindow::Dib back = vlnwindow_test::Solid(6, 4, vlnwindow::MakeRgb(1, 2, 3));
    cairo_surface_t* s = back.ToSurface();
    cairo_t* cr = cairo_create(s);
    // After the shift the red columns lie at device x -1 and 0, and the magenta ones at 1 and 2.
    // Only column 0 can show red, and drawing has to cope with starting off the surface.
    cairo_translate(cr, -1, 0);  // the first target column lies at device x -1
    vlnwindow::DrawBitmapAsLines(cr, 0, 1, 4, 2, source);
    cairo_destroy(cr);
    const vlnwindow::Dib out = vlnwindow::Dib::FromSurface(s);
    cairo_surface_destroy(s);
    EXPECT_EQ(out.GetPixel(0, 1), vlnwindow::MakeRgb(255, 0, 0));
    EXPECT_EQ(out.GetPixel(0, 2), vlnwindow::MakeRgb(255, 0, 0));
    EXPECT_EQ(out.GetPixel(1, 1), vlnwindow::MakeRgb(1, 2, 3));  // magenta half skipped
    EXPECT_EQ(out.GetPixel(0, 0), vlnwindow::MakeRgb(1, 2, 3));
    EXPECT_EQ(out.GetPixel(0, 3), vlnwindow::MakeRgb(1, 2, 3));
}

}  // namespace
