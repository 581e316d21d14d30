// Listing a bookmark folder of 5,000 bookmarks with the bookmark reader (entries per second),
// the icon folder holding the default icon.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "Programs/Applications/VLNBookmark/files/BookmarkFiles.h"
#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "Programs/Applications/VLNWindow/tools/iconfile/IconFileWriter.h"
#include "platform/testing/scratch_folder.h"

namespace {

// Builds a scratch folder of generated bookmark files and an icon folder once, then times repeated
// LoadList calls over it through one reader and reports this count times the iterations as items.
constexpr int kBookmarks = 5000;

// An icon file of one 32 x 32 image of 24 bits.
std::string Icon() {
    std::string image;
    vlnwindow::iconfile::PutImageHeader(image, 32, 24);
    // Rows need no padding here: 32 pixels of 3 bytes make 96 bytes, a multiple of four, and the
    // mask below takes 32 bits, or 4 bytes, a row.
    image += std::string(32 * 32 * 3, '\x40');
    image += std::string(32 * 4, '\0');
    return vlnwindow::iconfile::IconFile({32}, {image}, 24);
}

struct Folder {
    vln::testing::ScratchFolder scratch{"bmbench"};
    std::string bookmarks;
    std::string icons;

    Folder() {
        bookmarks = scratch.Path("RegistPoint");
        icons = scratch.Path("DispIcon");
        vlnbookmark::CBookmarkFile tree;
        tree.CreateFolder(bookmarks);
        tree.CreateFolder(icons);
        // The temporary stream closes at the end of this statement, so the icon is fully written
        // before anything reads it.
        std::ofstream(icons + "/Bookmark_Icon001.ico", std::ios::binary) << Icon();
        for (int i = 0; i < kBookmarks; ++i) {
            core::CMapShortcutRecord record;
            record.Longitude = 503000 + i;
            record.Latitude = 128000 + i;
            record.Comment = u"comment";
            // 7919 shares no factor with 5000, so every number from 0 to 4999 names exactly one
            // file, but in scattered order: i = 0, 1, 2 give 0, 2919, 838.
            vlnbookmark::WriteBookmark(bookmarks + "/bookmark " + std::to_string(i * 7919 % kBookmarks) + ".dat",
                                       record);
        }
    }
};

void BM_LoadList(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the files are written only on the first call, outside the timed loop.
    static Folder folder;
    vlnbookmark::CBookmarkFile tree;
    tree.SetIconFolder(folder.icons);
    const vlnbookmark::ItemReader reader = vlnbookmark::BookmarkItemReader(tree);
    for (auto _ : state) {
        // Declared inside the loop so that each pass starts with an empty pointer; its destruction
        // is timed too.
        com::Ptr<core::CContainer> list;
        if (tree.LoadList(folder.bookmarks, reader, list) != 1) state.SkipWithError("no list");
        benchmark::DoNotOptimize(list.Get());
    }
    state.SetItemsProcessed(state.iterations() * kBookmarks);
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);

}  // namespace
