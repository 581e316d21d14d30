/*
 * Lets the user choose another map folder, with or without moving the data, and applies the
 * outcome to the map. RunMapFolderControl saves the map's settings, locks it, runs
 * RunFolderDialogFlow and then writes either the new or the saved settings. The flow loops over
 * dialog, check and questions: a correctable problem returns to the dialog, while the other
 * outcomes leave with a result code. Dialog, check and move go through a shared set of hooks, so
 * each can be replaced on its own.
 */
#include "Programs/Applications/VLNMap/plugins/MapFolderFlow.h"

#include <algorithm>
#include <utility>

#include "Programs/Applications/VLNMap/MapIds.h"
#include "platform/com/ptr.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"

namespace vlnmap {
namespace {

constexpr char16_t kChangeCaption[] = u"地図保存場所変更";
constexpr char16_t kMoveCaption[] = u"地図データ移動";
constexpr uint64_t kMiB = 1048576;

// The one hook set of the process, created on first use; an empty member makes the matching
// wrapper below call the real function.
FolderFlowHooks& Hooks() {
    static FolderFlowHooks hooks;
    return hooks;
}

int RunDialog(IDispatch* frame, SelectFolderChoice* choice) {
    if (Hooks().runDialog) return Hooks().runDialog(frame, choice);
    // No owner: the dialog centres on the screen and the window lock finds the main window.
    return SelectFolderDialog(frame, nullptr, choice);
}

int Check(const std::string& target, const std::string& source, MoveTargetInfo* info) {
    if (Hooks().check) return Hooks().check(target, source, info);
    return CheckMoveTarget(target, source, info);
}

int Move(const std::string& target, const std::string& source) {
    if (Hooks().move) return Hooks().move(target, source);
    return MoveCacheFiles(nullptr, target, source);
}

// Plain text replacement of the first %s, not formatting, so percent signs inside a path are left
// as they are.
std::u16string Replace(std::u16string_view pattern, std::u16string_view value) {
    std::u16string out(pattern);
    const size_t at = out.find(u"%s");
    if (at != std::u16string::npos) out.replace(at, 2, value);
    return out;
}

// Paths compared as the folder check compares them: upper-cased, a trailing separator aside.
std::string FolderKey(const std::string& path) {
    // The length test keeps a lone "/" from being stripped to nothing. "/Data/Map/" becomes
    // "/DATA/MAP".
    std::string key = path;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    // Only ASCII letters change; the bytes of multi-byte UTF-8 characters lie outside a to z and
    // pass through.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return key;
}

// Converted to UTF-16 before cutting, so the limit counts UTF-16 units and no UTF-8 sequence is
// split.
std::u16string Shown(const std::string& path) { return ShortenPath(text::Utf8ToUtf16(path)); }

}  // namespace

void SetFolderFlowHooks(FolderFlowHooks hooks) { Hooks() = std::move(hooks); }

// The result never exceeds limit. With limit 10, "/data/maps/x" leaves room for 7 characters
// beside the dots: the tail "/x" takes 2, the head "/data" takes 5, giving "/data.../x".
std::u16string ShortenPath(std::u16string_view path, size_t limit) {
    constexpr std::u16string_view kDots = u"...";
    if (path.size() <= limit) return std::u16string(path);
    // No room for any of the path, so the dots themselves are cut; a limit of 2 gives "..".
    if (limit <= kDots.size()) return std::u16string(kDots.substr(0, limit));
    const size_t room = limit - kDots.size();
    // The last part with its separator, when it leaves room for the start of the path.
    size_t slash = path.find_last_of(u'/');
    // Without a separator the tail stays empty, and the result is the start of the path followed
    // by the dots.
    std::u16string_view tail =
        slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash);
    if (tail.size() >= room) {
        // Too long a last part: its end alone.
        return std::u16string(kDots) + std::u16string(path.substr(path.size() - room));
    }
    const size_t head = room - tail.size();
    return std::u16string(path.substr(0, head)) + std::u16string(kDots) + std::u16string(tail);
}

FolderFlowResult RunFolderDialogFlow(IDispatch* frame, const std::string& current, bool cache) {
    FolderFlowResult out;
    // Preset to the current values, so an early return hands back the old folder without further
    // work.
    out.folder = current;
    out.cache = cache;
    // Filled once, outside the loop, so that each continue below shows the dialog with what the
    // user last entered.
    SelectFolderChoice choice;
    choice.path = current;
    choice.moveData = false;
    choice.cache = cache;
    for (;;) {
        if (RunDialog(frame, &choice) != 1) {
            out.result = kFolderFlowCancelled;
            return out;
        }
        const std::string target = choice.path;
        MoveTargetInfo info;
        // The check runs before the confirmation, but its outcome is held back until the user has
        // said yes.
        const int checked = Check(target, current, &info);
        const int32_t owner = MainWindowHandle(frame);
        auto ask = [&](std::u16string_view text, std::u16string_view caption, uint32_t type) {
            return ShowMessageOwned(frame, owner, text, caption, type);
        };

        // The current folder with only the Cache setting changed: taken at once.
        if (FolderKey(target) == FolderKey(current) && choice.cache != cache) {
            out.result = kFolderFlowDone;
            out.folder = current;
            out.cache = choice.cache;
            return out;
        }
        if (ask(Replace(u"'%s'\nに地図フォルダを変更しますか？", Shown(target)), kChangeCaption,
                ui::MB_YESNO | ui::MB_ICONINFORMATION) != ui::IDYES) {
            continue;
        }
        // A nonzero result ends the flow instead of returning to the dialog; the flags only choose
        // the message.
        if (checked != 0) {
            ask((info.flags & kTargetNoAccess)
                    ? u"指定場所へのアクセス権限がありません。\nご利用中のユーザーのアクセス権限をご確認ください。"
                    : u"アプリケーションエラー [16,-1]",
                kChangeCaption, ui::MB_OK | ui::MB_ICONERROR);
            out.result = kFolderFlowCheckFailed;
            return out;
        }
        const uint32_t flags = info.flags;
        // Moving needs a writable target that differs from the source and has room for the data.
        // The tests run in that order and the first that applies decides the message.
        if (choice.moveData) {
            if (flags & kTargetFolderReadOnly) {
                ask(u"指定されたフォルダが書込み禁止のため、\n地図データの移動ができません。",
                    kMoveCaption, ui::MB_OK | ui::MB_ICONERROR);
                continue;
            }
            // Choosing the same folder ends the flow, unlike the read-only and space problems,
            // which let the user choose again.
            if (flags & kTargetIsSource) {
                ask(u"指定されたフォルダは、\n現在設定されているフォルダと同じです。", kMoveCaption,
                    ui::MB_OK | ui::MB_ICONERROR);
                out.result = kFolderFlowSameFolder;
                return out;
            }
            if (flags & (kTargetTooSmall | kTargetLowSpace)) {
                // Whole mebibytes, cut: a need of 1572864 bytes is shown as 1.
                const std::u16string mib =
                    text::Utf8ToUtf16(std::to_string(info.neededSize / kMiB));
                std::u16string text =
                    u"指定されたドライブには空き容量がありません。地図データの移動には約%dMバイトの空き容量が必要です。";
                text.replace(text.find(u"%d"), 2, mib);
                ask(text, kMoveCaption, ui::MB_OK | ui::MB_ICONERROR);
                continue;
            }
            // The overwrite question is asked only when the target already holds map data; any
            // answer but yes goes back to the dialog.
            if ((flags & kTargetHasCache) &&
                ask(u"移動先のフォルダに地図データが存在します。移動先の地図データは失われますが上書きしますか？",
                    kMoveCaption, ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES) {
                continue;
            }
        } else {
            if (flags & kTargetFolderReadOnly) {
                ask(u"指定されたフォルダは書込み禁止です。", kChangeCaption,
                    ui::MB_OK | ui::MB_ICONERROR);
                continue;
            }
            // With nothing to copy, kTargetTooSmall does not matter here; only low space on the
            // drive is refused.
            if (flags & kTargetLowSpace) {
                ask(u"指定されたドライブのディスク容量がありません。", kChangeCaption,
                    ui::MB_OK | ui::MB_ICONERROR);
                continue;
            }
            if (flags & kTargetIsSource) {
                ask(u"指定されたフォルダは、\n現在設定されているフォルダと同じです。", kChangeCaption,
                    ui::MB_OK | ui::MB_ICONERROR);
                out.result = kFolderFlowSameFolder;
                return out;
            }
        }

        // Accepted: the dialog is gone and the new Cache setting is taken.
        out.cache = choice.cache;
        // Without a move no files are touched; the new path is just handed to the caller.
        if (!choice.moveData) {
            ShowMessage(frame, Replace(u"地図フォルダを\n'%s'\nに変更しました。", Shown(target)),
                        kChangeCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
            out.result = kFolderFlowDone;
            out.folder = target;
            return out;
        }
        // From here on there is no way back to the dialog: each move result is reported and ends
        // the flow. out.folder changes only on kMoveDone, so a cancelled or failed move leaves the
        // current folder in the result.
        const int moved = Move(target, current);
        switch (moved) {
            case kMoveDone:
                ShowMessage(frame, u"地図データの移動が正常に終了しました。", kMoveCaption,
                            ui::MB_OK | ui::MB_ICONINFORMATION);
                out.result = kFolderFlowDone;
                out.folder = target;
                break;
            case kMoveCancelled:
                ShowMessage(frame, u"地図データの移動がキャンセルされました。", kMoveCaption,
                            ui::MB_OK | ui::MB_ICONINFORMATION);
                out.result = kFolderFlowCancelled;
                break;
            case kMoveDiskFull:
                ShowMessage(frame, u"地図データの移動が容量不足により失敗しました。", kMoveCaption,
                            ui::MB_OK | ui::MB_ICONERROR);
                out.result = kFolderFlowMoveDiskFull;
                break;
            // Any other move result is reported as a write-protection failure.
            default:
                ShowMessage(frame, u"地図データの移動が書込み禁止により失敗しました。", kMoveCaption,
                            ui::MB_OK | ui::MB_ICONERROR);
                out.result = kFolderFlowMoveFailed;
                break;
        }
        return out;
    }
}

// The steps are strictly nested: plug-in lock, map lock, flow, settings, map unlock, plug-in
// unlock. The plug-in asks to be stopped last, after the locks it took on the frame and the map's
// Lock have been released.
void RunMapFolderControl(IDispatch* frameDispatch) {
    com::DispPtr frame(frameDispatch);
    if (!frame) return;
    frame.Invoke0(u"LockExecPlugin");

    com::Variant mapValue;
    com::DispPtr map;
    // map stays null when the frame has no map; the flow still runs, and its result is then
    // applied to nothing.
    if (SUCCEEDED(frame.GetPropertyByName(u"Map", &mapValue))) map = com::ToDispatch(mapValue);
    com::Variant oldFolder, oldCache;
    if (map) {
        // Read before locking and kept as the raw variants, so restore can write back exactly what
        // the map reported.
        map.GetPropertyByName(u"CacheFolder", &oldFolder);
        map.GetPropertyByName(u"Cache", &oldCache);
        com::Variant on(true);
        map.Invoke1(u"Lock", &on);
        // Both locks must be in place before the flow, which may move the cache files.
        map.Invoke1(u"LockCache", &on);
    }

    const std::string current = text::Utf16ToUtf8(com::ToStr(oldFolder));
    const FolderFlowResult flow = RunFolderDialogFlow(frame.Get(), current, com::ToBool(oldCache));

    if (map) {
        auto restore = [&] {
            map.PutPropertyByName(u"CacheFolder", &oldFolder);
            map.PutPropertyByName(u"Cache", &oldCache);
        };
        // Only this result brings new settings. For the others flow.cache may already hold the
        // user's new choice, so the saved values are written instead.
        if (flow.result == kFolderFlowDone) {
            const com::Variant folder{std::u16string_view(text::Utf8ToUtf16(flow.folder))};
            const com::Variant cacheOn(static_cast<int32_t>(flow.cache ? 1 : 0));
            // A folder the map refuses leaves the map on its old folder, not on none.
            if (SUCCEEDED(map.PutPropertyByName(u"CacheFolder", &folder))) {
                // Set only after the folder was accepted, so the new Cache setting is not combined
                // with the old folder.
                map.PutPropertyByName(u"Cache", &cacheOn);
            } else {
                restore();
            }
        } else {
            restore();
        }
        com::Variant off(false);
        // Released after the settings are written, so the map does not resume between the folder
        // and the Cache change.
        map.Invoke1(u"Lock", &off);
        map.Invoke0(u"ApplySetting");
    }
    frame.Invoke0(u"UnlockExecPlugin");
    const com::Variant id{std::u16string_view(kMapControlPluginId)};
    frame.Invoke1(u"StopPlugin", &id);
}

}  // namespace vlnmap
