// The bookmark object as the plug-in manager makes it: created by its ProgID from the staged
// tree (VLNBookmark.so), on a recording frame, with the headless UI backend answering the name
// dialogs, over real trees in a scratch user environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/testing/RecordingFrame.h"
#include "core/testing/ScriptObject.h"
#include "platform/com/classreg.h"
#include "platform/fs/fs.h"
#include "platform/loop/loop.h"
#include "platform/testing/scratch_env.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"

namespace {

using vln::testing::CallName;
using vln::testing::MakeFunction;
using vln::testing::RecordingFrame;

// Returns the raw bytes. A file that cannot be opened gives an empty string, so comparing with
// known content also detects a deleted file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A bookmark file's text (they are written in Shift_JIS).
std::string ReadBookmark(const std::string& path) {
    // Goes from code page 932 through UTF-16 to UTF-8, so that the result can be searched with the
    // literals in this source.
    return text::Utf16ToUtf8(text::FromCp932(ReadAll(path)));
}

// Replaces any earlier content. The parent folder must already exist, since a failed open is not
// reported.
void WriteFile(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary) << body;
}

// Name and comment are inserted as they are, without XML escaping, so callers must pass text that
// has no markup characters.
std::string Transfer(const std::string& name, const std::string& comment = "c") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MapTransport><Name>" + name +
           "</Name><Longitude>503884800</Longitude><Latitude>128252160</Latitude>"
           "<RealScale>6250</RealScale><Icon>Bookmark_Icon002.ico</Icon><Comment>" + comment +
           "</Comment></MapTransport>";
}

// Each test talks to a fresh object by method name only, as a script would, and checks the outcome
// both in the returned values and in the files under the two roots.
class BookmarkObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.ok());
        ASSERT_TRUE(loop::Init());
        ::setenv("VLN_INSTALL_ROOT", VLN_STAGE_DIR, 1);
        // The override and the environment variable both point to the staged tree. They are set
        // before the object is created from there.
        vfs::SetInstallFolderOverride(VLN_STAGE_DIR);
        auto backend = std::make_unique<ui::HeadlessBackend>();
        // The raw pointer is taken before ownership moves to the UI layer; it stays usable until
        // TearDown replaces the backend.
        backend_ = backend.get();
        ui::SetBackend(std::move(backend));
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Nvk.Veloranet.BookmarkObject", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(obj_.Out())),
                  S_OK);
        // The recording frame answers every position with this one name, which is why the tests
        // expect it as the proposed bookmark title.
        frame_.frame->SetMethod(u"GetPositionName", vln::testing::Returning(com::Variant(u"東京駅")));
        com::Variant f(frame_.Dispatch());
        ASSERT_EQ(CallName(obj_.Get(), u"ConnectFrame", {f}), S_OK);
        // Paths of the two trees the object works on: the user's bookmarks and the option data.
        // Both lie in the same parent folder of the scratch environment.
        root_ = env_.data() + "/NVK Velora Common/RegistPoint";
        opt_ = env_.data() + "/NVK Velora Common/OptionData";
    }
    void TearDown() override {
        // The order matters: disconnect the frame while the object still lives, release it, let
        // the loop run what is pending, and only then shut down COM, the backend and the loop. The
        // check covers a SetUp that stopped before the object was made, as TearDown runs then too.
        if (obj_) CallName(obj_.Get(), u"DisconnectFrame");
        obj_ = nullptr;
        loop::Pump();
        CoUninitialize();
        ui::SetBackend(nullptr);
        vfs::SetInstallFolderOverride("");
        loop::Shutdown();
        ::unsetenv("VLN_INSTALL_ROOT");
    }

    // A failing call is reported with the method's name but does not stop the test; the result is
    // then whatever the call left in the variant.
    com::Variant Call(const char16_t* name, const std::vector<com::Variant>& args = {}) {
        com::Variant result;
        EXPECT_EQ(CallName(obj_.Get(), name, args, &result), S_OK) << text::Utf16ToUtf8(name);
        return result;
    }
    int32_t Status(const char16_t* name, const std::vector<com::Variant>& args) {
        com::Variant item = Call(name, args);
        com::DispPtr d(com::ToDispatch(item));
        // A result that is no object gives -1000, which none of the exact status checks expects.
        if (!d) return -1000;
        com::Variant s;
        d.GetPropertyByName(u"Status", &s);
        return com::ToI4(s);
    }
    // Gives an empty string when the method returned no object.
    std::u16string Title(const com::Variant& item) {
        com::DispPtr d(com::ToDispatch(item));
        std::u16string t;
        if (d) d.GetStr(u"Title", &t);
        return t;
    }
    int32_t Long(const char16_t* name, const std::vector<com::Variant>& args) {
        return com::ToI4(Call(name, args));
    }
    // Queues one OK for the named dialog, so it has to be called before each method call that will
    // open that dialog.
    void Ok(const char* dialog) { backend_->QueueDialogResult(dialog, ui::IDOK); }
    // Makes the parents as well; an error is dropped and shows up only in the checks that follow.
    void Folder(const std::string& path) {
        std::error_code ec;
        vfs::CreateDirectories(path, ec);
    }

    // Declared first and so destroyed last: the scratch folders outlive the frame and the object
    // reference.
    vln::testing::ScratchUserEnv env_{"bookmark-object"};
    // Not owned; the UI layer holds the backend.
    ui::HeadlessBackend* backend_ = nullptr;
    RecordingFrame frame_;
    com::DispPtr obj_;
    std::string root_, opt_;
};

TEST_F(BookmarkObjectTest, NamesWithoutCaseAndIdsInTheirOrder) {
    DISPID id = 0;
    // The all lower case spelling must find the same member as the mixed one. The numbers below
    // are pinned because a caller that binds by id would break if members were reordered.
    EXPECT_EQ(obj_.GetIDOfName(u"removebookmark", &id), S_OK);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(obj_.GetIDOfName(u"GetURL", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(obj_.GetIDOfName(u"CheckFolderLevelInOptFolder", &id), S_OK);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(obj_.GetIDOfName(u"BookmarkUpload", &id), S_OK);
    EXPECT_EQ(id, 49);
    // Both roots exist from the start.
    EXPECT_TRUE(vfs::IsDirectory(root_));
    // The fixture only composes these path strings; it creates neither folder.
    EXPECT_TRUE(vfs::IsDirectory(opt_));
}

TEST_F(BookmarkObjectTest, AddListEditMoveAndRemoveBookmarksAndFolders) {
    // New bookmark at a position: the frame's position name is proposed, the map's active spot
    // names it.
    Ok("bookmark-edit");
    // The last argument is the folder relative to the root, and an empty one means the root
    // itself.
    com::Variant added = Call(u"AddBookmark", {com::Variant(503884800), com::Variant(128252160),
                                              com::Variant(6250), com::Variant(u"")});
    EXPECT_EQ(Title(added), u"東京駅");
    ASSERT_TRUE(vfs::Exists(root_ + "/東京駅.dat"));
    ASSERT_TRUE(frame_.global);
    com::Variant spot;
    // ActiveSpot is read from the global object that the frame recorded, to show that the new name
    // was also passed on to the map.
    frame_.global.GetPropertyByName(u"ActiveSpot", &spot);
    EXPECT_EQ(com::ToStr(spot), u"東京駅");
    // The same place again gets the next free name.
    Ok("bookmark-edit");
    EXPECT_EQ(Title(Call(u"AddBookmark", {com::Variant(503884800), com::Variant(128252160),
                                         com::Variant(6250), com::Variant(u"")})),
              u"東京駅(1)");
    // A new folder, proposed as the first free name.
    Ok("folder-edit");
    EXPECT_EQ(Title(Call(u"AddFolder", {com::Variant(u"")})), u"新しいフォルダ");
    EXPECT_EQ(Long(u"CheckFolderExist", {com::Variant(u"新しいフォルダ")}), 1);

    // The list: the folder first, then the bookmarks, each with its icon's address.
    com::DispPtr list(com::ToDispatch(Call(u"Load", {com::Variant(u"")})));
    ASSERT_TRUE(list);
    com::Variant count;
    list.GetPropertyByName(u"Count", &count);
    // One folder and the two bookmarks made above.
    EXPECT_EQ(com::ToI4(count), 3);

    // Paths are relative to the root, separated by backslashes and without the .dat ending. The
    // last part of the target is the new name, so this call moves and renames at once.
    EXPECT_EQ(Long(u"MoveBookmark", {com::Variant(u"東京駅(1)"),
                                     com::Variant(u"新しいフォルダ\\移動")}),
              0);
    EXPECT_TRUE(vfs::Exists(root_ + "/新しいフォルダ/移動.dat"));
    EXPECT_EQ(Long(u"CheckBookmarkExist", {com::Variant(u"新しいフォルダ\\移動")}), 1);
    EXPECT_EQ(Long(u"GetFolderLevel", {com::Variant(u"新しいフォルダ")}), 1);
    Folder(root_ + "/b/c");
    // This check looks ahead to a move: b with its child c is two levels deep, and placed inside a
    // folder of level 1 that makes 1 + 2 = 3.
    EXPECT_EQ(Long(u"CheckFolderLevel", {com::Variant(u"b"), com::Variant(u"新しいフォルダ")}), 3);

    // Position and edit (the dialog keeps name, icon and comment as given).
    EXPECT_EQ(Status(u"EditPos", {com::Variant(1), com::Variant(2), com::Variant(781),
                                  com::Variant(u"東京駅"), com::Variant(u"")}),
              0);
    // The tag and number are plain ASCII, so the raw bytes can be searched; the Japanese comment
    // below needs the decoded text.
    EXPECT_NE(ReadAll(root_ + "/東京駅.dat").find("<Longitude>1</Longitude>"), std::string::npos);
    Ok("bookmark-edit");
    EXPECT_EQ(Status(u"EditBookmark", {com::Variant(u""), com::Variant(u"東京駅"),
                                       com::Variant(u"メモ"), com::Variant(u"")}),
              0);
    EXPECT_NE(ReadBookmark(root_ + "/東京駅.dat").find("メモ"), std::string::npos);
    // An unknown bookmark gives -2, and no dialog answer is queued for this call.
    EXPECT_EQ(Status(u"EditBookmark", {com::Variant(u""), com::Variant(u"無い"),
                                       com::Variant(u""), com::Variant(u"")}),
              -2);

    EXPECT_EQ(Long(u"RemoveBookmark", {com::Variant(u"東京駅")}), 0);
    EXPECT_FALSE(vfs::Exists(root_ + "/東京駅.dat"));
    // Removing a bookmark that does not exist counts as success, while an empty name is an error.
    EXPECT_EQ(Long(u"RemoveBookmark", {com::Variant(u"無い")}), 0);
    EXPECT_EQ(Long(u"RemoveBookmark", {com::Variant(u"")}), -1);
    // The folder still holds the bookmark moved into it, so this also shows that a folder is
    // removed with its content.
    EXPECT_EQ(Long(u"RemoveFolder", {com::Variant(u"新しいフォルダ")}), 0);
    EXPECT_FALSE(vfs::Exists(root_ + "/新しいフォルダ"));

    // Cancel in the dialog: status 1, nothing written.
    backend_->QueueDialogResult("bookmark-edit", 2);
    // The bookmark of this name was removed above, so its file could only be back if the cancelled
    // call had written it.
    EXPECT_EQ(Status(u"AddBookmark", {com::Variant(1), com::Variant(1), com::Variant(6250),
                                      com::Variant(u"")}),
              1);
    EXPECT_FALSE(vfs::Exists(root_ + "/東京駅.dat"));
}

TEST_F(BookmarkObjectTest, EdgesOfTheTreeMethods) {
    // A folder of non-bookmark files lists as null.
    Folder(root_ + "/other");
    WriteFile(root_ + "/other/readme.txt", "x");
    com::Variant list = Call(u"Load", {com::Variant(u"other")});
    // The folder exists but holds nothing that is a bookmark, and the result is then no object,
    // not an empty list.
    EXPECT_FALSE(com::ToDispatch(list));
    // The option-data tree asks for an existing folder.
    EXPECT_EQ(Status(u"AddBookmarkToOptFolder", {com::Variant(1), com::Variant(1),
                                                 com::Variant(6250), com::Variant(u"none")}),
              -2);
    // A destination of 248 bytes is refused, nothing moved.
    Folder(root_ + "/src");
    WriteFile(root_ + "/src/a.dat", "x");
    const size_t rootBytes = root_.size();
    // Root, one separator and the name together make exactly 248 bytes: with a root of 60 bytes
    // the name has 187. The scratch root must be shorter than 247 bytes, or the unsigned
    // subtraction wraps.
    const std::u16string longName(248 - rootBytes - 1, u'x');
    EXPECT_EQ(Long(u"MoveFolder", {com::Variant(u"src"), com::Variant(longName)}), -9);
    EXPECT_TRUE(vfs::Exists(root_ + "/src/a.dat"));
    // One character less gives 247 bytes, the longest destination accepted, and the same move now
    // succeeds.
    EXPECT_EQ(Long(u"MoveFolder", {com::Variant(u"src"), com::Variant(longName.substr(1))}), 0);
    EXPECT_TRUE(vfs::Exists(root_ + "/" + text::Utf16ToUtf8(longName.substr(1)) + "/a.dat"));

    // Adding spots: asked only while the page allows it.
    EXPECT_EQ(com::ToStr(Call(u"OnCheckAddSpot", {com::Variant(u"Bookmark")})), u"");
}

// Every path method on both roots refuses a path that leaves its root; a canary beside the
// root survives.
TEST_F(BookmarkObjectTest, PathsThatLeaveTheirRootChangeNothingOutside) {
    // The common parent of both roots, where a path that climbs one level would arrive. The
    // canaries are placed so that several of the bad paths would hit them.
    const std::string common = env_.data() + "/NVK Velora Common";
    WriteFile(common + "/canary.dat", "keep");
    Folder(common + "/x");
    WriteFile(common + "/x/canary.dat", "keep");
    Folder(root_ + "/a");
    // Covers climbing at once and after a valid folder, an empty part, a forward slash, an
    // absolute path and the bare dot names. Some of these would stay inside the root, yet they are
    // refused too. The last one would name canary.dat once the ending is added.
    const std::u16string bad[] = {u"..\\x", u"a\\..\\..\\x", u"a\\\\b", u"a/b",
                                  text::Utf8ToUtf16(common + "/x"), u".", u"..", u"..\\canary"};
    for (const std::u16string& path : bad) {
        SCOPED_TRACE(text::Utf16ToUtf8(path));
        const com::Variant p(path);
        // These four delete, so each is run on both trees; a path let through here would cost a
        // canary.
        for (const char16_t* name : {u"RemoveFolder", u"RemoveFolderFromOptFolder",
                                     u"RemoveBookmark", u"RemoveBookmarkFromOptFolder"}) {
            const int32_t s = Long(name, {p});
            EXPECT_LT(s, 0) << text::Utf16ToUtf8(name);
        }
        // The existence checks answer a plain 0 for such a path, not an error code.
        EXPECT_EQ(Long(u"CheckFolderExist", {p}), 0);
        EXPECT_EQ(Long(u"CheckBookmarkExistInOptFolder", {p}), 0);
        EXPECT_LT(Long(u"MoveFolder", {p, com::Variant(u"a\\moved")}), 0);
        // The bad path is tried as the source and then as the target. Folder a really exists, so
        // here only the target can be the cause of the refusal.
        EXPECT_LT(Long(u"MoveFolder", {com::Variant(u"a"), p}), 0);
        EXPECT_LT(Long(u"MoveBookmarkInOptFolder", {p, com::Variant(u"y")}), 0);
        EXPECT_LT(Long(u"GetFolderLevel", {p}), 0);
        EXPECT_FALSE(com::ToDispatch(Call(u"Load", {p})));
        // The name is canary and the bad path is the folder, so with ..\x an unchecked join would
        // rewrite the canary in x.
        EXPECT_LT(Status(u"EditPos", {com::Variant(1), com::Variant(1), com::Variant(781),
                                      com::Variant(u"canary"), p}),
                  0);
        // All other arguments are valid, so the -3 can only come from the path.
        EXPECT_EQ(Status(u"CheckCooperateBookmark",
                         {com::Variant(u"n"), com::Variant(1), com::Variant(1), com::Variant(781),
                          com::Variant(u"Bookmark_Icon001.ico"), com::Variant(u""), p}),
                  -3);
        EXPECT_EQ(Status(u"AddCooperateBookmark",
                         {com::Variant(u"canary"), com::Variant(1), com::Variant(1),
                          com::Variant(781), com::Variant(u"Bookmark_Icon001.ico"),
                          com::Variant(u""), p}),
                  -3);
        // No status is looked at here; the file checks after the loop show whether anything was
        // touched.
        Call(u"AddCooperateFolder", {p});
    }
    // Comparing the content catches both an overwritten and a deleted canary.
    EXPECT_EQ(ReadAll(common + "/canary.dat"), "keep");
    EXPECT_EQ(ReadAll(common + "/x/canary.dat"), "keep");
    // Folder a was offered as the source of a move for each bad target and must still be in its
    // place.
    EXPECT_TRUE(vfs::IsDirectory(root_ + "/a"));
    // Here n is the name given to CheckCooperateBookmark, which is meant to check and not to
    // write.
    EXPECT_FALSE(vfs::Exists(common + "/n.dat"));
}

TEST_F(BookmarkObjectTest, CooperationChecksAndWrites) {
    // Each row after the first changes a single field of the accepted one, so the status tells
    // which check refused it: -12 the name, -3 the path, -14 the scale, -15 the longitude and -13
    // the icon.
    struct Case {
        const char16_t* name;
        int32_t longitude, latitude, scale;
        const char16_t* icon;
        const char16_t* path;
        int32_t status;
    } cases[] = {
        {u"ok", 1, 1, 6250, u"Bookmark_Icon001.ico", u"", 0},
        {u"", 1, 1, 6250, u"Bookmark_Icon001.ico", u"", -12},
        {u"a\\b", 1, 1, 6250, u"Bookmark_Icon001.ico", u"", -12},
        {u"ok", 1, 1, 6250, u"Bookmark_Icon001.ico", u"a\\..\\b", -3},
        {u"ok", 1, 1, 5000, u"Bookmark_Icon001.ico", u"", -14},
        {u"ok", 0, 1, 6250, u"Bookmark_Icon001.ico", u"", -15},
        {u"ok", 1, 1, 6250, u"..\\x.ico", u"", -13},
        {u"ok", 1, 1, 6250, u"a|b.ico", u"", -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::Utf16ToUtf8(c.name) + " " + text::Utf16ToUtf8(c.path));
        // The script order differs from the struct's: an empty comment goes between icon and path.
        EXPECT_EQ(Status(u"CheckCooperateBookmark",
                         {com::Variant(c.name), com::Variant(c.longitude),
                          com::Variant(c.latitude), com::Variant(c.scale), com::Variant(c.icon),
                          com::Variant(u""), com::Variant(c.path)}),
                  c.status);
    }
    // Neither level exists yet, so one call has to create both.
    Call(u"AddCooperateFolder", {com::Variant(u"送信\\先")});
    ASSERT_TRUE(vfs::IsDirectory(root_ + "/送信/先"));
    // Only the comment varies between calls; name and folder stay the same so that the second call
    // meets the first one's file.
    const auto add = [&](const char16_t* comment) {
        return Status(u"AddCooperateBookmark",
                      {com::Variant(u"駅"), com::Variant(10), com::Variant(20),
                       com::Variant(6250), com::Variant(u"Bookmark_Icon003.ico"),
                       com::Variant(comment), com::Variant(u"送信\\先")});
    };
    // The folder is there but the bookmark is not, which gives 0; after the first add the same
    // question gives 2.
    EXPECT_EQ(Status(u"CooperateBookmarkExist", {com::Variant(u"駅"), com::Variant(u"送信\\先")}),
              0);
    EXPECT_EQ(add(u"first"), 0);
    EXPECT_EQ(Status(u"CooperateBookmarkExist", {com::Variant(u"駅"), com::Variant(u"送信\\先")}),
              2);
    // A confirmed second one replaces the first.
    EXPECT_EQ(add(u"second"), 0);
    // The same file must hold the new comment and no trace of the old one, so the second add
    // neither appended nor was dropped.
    const std::string written = ReadAll(root_ + "/送信/先/駅.dat");
    EXPECT_NE(written.find("second"), std::string::npos);
    EXPECT_EQ(written.find("first"), std::string::npos);
}

TEST_F(BookmarkObjectTest, TransferFilesAndTakenNames) {
    const std::string file = env_.Path("bm.xml");
    // The transfer file lies outside both trees and is passed by its full path. Its comment
    // contains a line break.
    WriteFile(file, Transfer("駅前", "a\nb"));
    com::Variant item = Call(u"AddTransferBookmark", {com::Variant(text::Utf8ToUtf16(file))});
    EXPECT_EQ(Title(item), u"駅前");
    const std::string folder = root_ + "/ブックマーク作成ファイルの保存フォルダ";
    // The test never makes this folder, so adding the first transferred bookmark has to create it.
    ASSERT_TRUE(vfs::Exists(folder + "/駅前.dat"));
    // The 6250 is the RealScale of the transfer file, so the map is set to the scale the file asks
    // for. On failure the whole frame log is printed.
    EXPECT_TRUE(frame_.Called("Frame.SetRealScale(MapWindow,6250)")) << [&] {
        std::string all;
        for (const std::string& l : *frame_.log) all += l + "\n";
        return all;
    }();
    // The name is taken: the dialog opens; cancel writes nothing.
    const std::string before = ReadAll(folder + "/駅前.dat");
    // Forgets earlier dialog calls, so that the count of one below belongs to the next method call
    // alone.
    backend_->ClearCalls();
    backend_->QueueDialogResult("bookmark-edit", 2);
    EXPECT_EQ(Status(u"AddTransferBookmark", {com::Variant(text::Utf8ToUtf16(file))}), 1);
    ASSERT_EQ(backend_->calls().size(), 1u);
    EXPECT_EQ(backend_->calls()[0].dialog, "bookmark-edit");
    // Cancel must leave the existing file byte for byte as it was and must not create the numbered
    // one either.
    EXPECT_EQ(ReadAll(folder + "/駅前.dat"), before);
    EXPECT_FALSE(vfs::Exists(folder + "/駅前(1).dat"));
    // Accepted, the dialog's free name is used.
    Ok("bookmark-edit");
    // The first file still exists, so the free name is the one with (1).
    EXPECT_EQ(Title(Call(u"AddTransferBookmark", {com::Variant(text::Utf8ToUtf16(file))})),
              u"駅前(1)");
}

TEST_F(BookmarkObjectTest, FrameEventsReachTheHandlersAndCommentsBecomeHtml) {
    // Both functions write to the frame's own log, which is why frame_.Called can find their calls
    // below.
    auto added = MakeFunction("OnAddSpot", frame_.log);
    auto moved = MakeFunction("OnPos", frame_.log);
    com::Variant a(added->Dispatch());
    com::Variant m(moved->Dispatch());
    ASSERT_EQ(obj_.PutPropertyByName(u"OnAddSpotHandler", &a), S_OK);
    ASSERT_EQ(obj_.PutPropertyByName(u"OnChangedPosHandler", &m), S_OK);
    com::Variant on(1);
    // Switched on before the spot is asked for, since the answer is empty without it.
    ASSERT_EQ(obj_.PutPropertyByName(u"CanAddSpot", &on), S_OK);
    EXPECT_EQ(com::ToStr(Call(u"OnCheckAddSpot", {com::Variant(u"Bookmark")})), u"Bookmark");
    EXPECT_EQ(com::ToStr(Call(u"OnCheckAddSpot", {com::Variant(u"Search")})), u"");
    Call(u"OnAddSpot", {com::Variant(u"Bookmark"), com::Variant(5), com::Variant(6)});
    // A spot of another kind is sent with different numbers, so the log can show that it was not
    // passed on.
    Call(u"OnAddSpot", {com::Variant(u"Search"), com::Variant(7), com::Variant(8)});
    Call(u"OnChangedPosition", {com::Variant(u""), com::Variant(1), com::Variant(2),
                                com::Variant(u"")});
    EXPECT_TRUE(frame_.Called("OnAddSpot(5,6)"));
    EXPECT_FALSE(frame_.Called("OnAddSpot(7,8)"));
    // The position handler gets no arguments, although the event carried four.
    EXPECT_TRUE(frame_.Called("OnPos()"));
    // The markup in the comment is escaped while the added line break and link are not, so
    // escaping has to come before those tags are put in; the other way round they would be shown
    // as text.
    EXPECT_EQ(com::ToStr(Call(u"ConvCommentToHTML", {com::Variant(u"<b>x</b>\nhttp://a.jp/")})),
              u"&lt;b&gt;x&lt;/b&gt;<br><a href=\"http://a.jp/\" target=\"http://a.jp/\">"
              u"http://a.jp/</a>");
}

}  // namespace
