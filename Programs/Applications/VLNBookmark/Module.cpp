// VLNBookmark.so: the bookmark object (plug-in "Bookmark") and its pages.
#include "Programs/Applications/VLNBookmark/BookmarkIds.h"
#include "Programs/Applications/VLNBookmark/object/BookmarkObject.h"
#include "platform/com/module.h"
#include "platform/web/host.h"
#include "vln_pages_VLNBookmark.h"

namespace {

const com::ModuleClass kClasses[] = {
    {&vlnbookmark::CLSID_VLNBookmarkObject, vlnbookmark::kBookmarkObjectProgId,
     vlnbookmark::kBookmarkObjectIndependentProgId,
     &com::ClassFactory<vlnbookmark::CVLNBookmarkObject>::GetClassObject},
};

// The module's pages are served from the moment the module is loaded.
[[maybe_unused]] const bool kPagesRegistered =
    web::RegisterPages("VLNBookmark", vln_pages_VLNBookmark_bundle());

}  // namespace

VLN_MODULE_EXPORTS(kClasses)
