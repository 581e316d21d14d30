// The map copy: GetImage draws the view with the copyright and puts the picture on the
// clipboard of a real display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "Programs/Applications/VLNMap/object/MapObject.h"
#include "Programs/Applications/VLNMap/testing/RequestFakes.h"
#include "Programs/Applications/VLNMap/view/ViewHandles.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/ui/backend.h"

namespace vlnmap {
namespace {

TEST(MapCopyTest, GetImagePutsTheDrawnRectangleOnTheClipboard) {
    // GTK reads the environment while it initialises, so these have to be set before
    // gtk_init_check.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    vln::testing::ScratchUserEnv env("mapcopy");
    ASSERT_TRUE(loop::Init());
    setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
    ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
    {
        // The block around this part releases the rectangle handle, the view and the map object
        // while the backend and the loop are still up.
        com::Ptr<CMapObject> map = com::Make<CMapObject>();
        MapObjectParts parts;
        parts.transport = std::make_unique<testing::FakeTransport>();
        parts.defaultFolder = env.Path("cache");
        ASSERT_EQ(map->Init(std::move(parts)), S_OK);
        com::DispPtr view;
        com::Variant ref = com::Variant::ByRef(VT_DISPATCH, view.Out());
        com::DispPtr m(map->Dispatch());
        ASSERT_EQ(m.Invoke1(u"CreateView", &ref), S_OK);

        // Right and bottom are exclusive: 210 - 10 gives the width of 200 and 170 - 20 the height
        // of 150 expected of the picture below.
        PixelRect r{10, 20, 210, 170};
        ScopedRectHandle rh(&r);
        com::Variant arg(rh.get());
        com::Variant result;
        ASSERT_EQ(view.Invoke1(u"GetImage", &arg, &result), S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, VARIANT_TRUE);
        // Runs the GTK main loop until the clipboard's owner has answered, and gives null when
        // there is no image. The pixbuf belongs to the test, hence the unref.
        GdkPixbuf* pix = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        ASSERT_NE(pix, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(pix), 200);
        EXPECT_EQ(gdk_pixbuf_get_height(pix), 150);
        g_object_unref(pix);

        // A handle that names no rectangle is refused.
        com::Variant bad(uint32_t{0xDEAD});
        EXPECT_EQ(view.Invoke1(u"GetImage", &bad, &result), E_INVALIDARG);
    }
    ui::SetBackend(nullptr);
    loop::Shutdown();
}

}  // namespace
}  // namespace vlnmap
