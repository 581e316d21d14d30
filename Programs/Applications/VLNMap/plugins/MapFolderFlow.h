// The map-folder control's flow: the folder-selection dialog, the questions and checks on OK,
// the move of the map data with its progress dialog, and the outcome; and the whole run of the
// "MCtrl" plug-in around it (request thread paused and the disk cache closed meanwhile, the old
// folder and Cache setting back unless the flow succeeded).
//
// Questions and messages while the dialog is up go through Frame.MainWindow.MessageBoxAPI, the
// final reports through Frame.MainWindow.MessageBox. "Back to the dialog" shows the dialog
// again with the user's last choices. GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Programs/Applications/VLNMap/foldermove/MapFolderMove.h"
#include "platform/com/com.h"

namespace vlnmap {

// Results of the flow.
inline constexpr int kFolderFlowDone = 0;
inline constexpr int kFolderFlowCancelled = 1;
inline constexpr int kFolderFlowMoveDiskFull = -1;
inline constexpr int kFolderFlowMoveFailed = -2;
inline constexpr int kFolderFlowSameFolder = -3;
inline constexpr int kFolderFlowCheckFailed = -10;

struct FolderFlowResult {
    int result = kFolderFlowCancelled;
    std::string folder;  // the folder to use (the current one unless a change succeeded)
    bool cache = true;
};

// The parts of the flow that meet the user and the disk; an empty member uses the real one.
struct FolderFlowHooks {
    // The folder-selection dialog: 1 OK (choice filled in), 2 Cancel.
    std::function<int(IDispatch* frame, SelectFolderChoice* choice)> runDialog;
    // CheckMoveTarget of the target against the current folder.
    std::function<int(const std::string& target, const std::string& source, MoveTargetInfo* info)>
        check;
    // MoveCacheFiles with its progress dialog: a move result.
    std::function<int(const std::string& target, const std::string& source)> move;
};
void SetFolderFlowHooks(FolderFlowHooks hooks);

// The flow for the current folder and Cache setting.
FolderFlowResult RunFolderDialogFlow(IDispatch* frame, const std::string& current, bool cache);

// The "MCtrl" plug-in's run on the frame: LockExecPlugin, the map paused and its cache closed,
// the flow, the new or the old folder and Cache setting, then Lock(false), ApplySetting,
// UnlockExecPlugin and StopPlugin("MCtrl").
void RunMapFolderControl(IDispatch* frame);

// The path cut to limit characters with "..." in place of its middle, its last part kept
// where it fits.
std::u16string ShortenPath(std::u16string_view path, size_t limit = 40);

}  // namespace vlnmap
