// Numbers the import tool's windows share: the main dialog's private messages, the function
// types and the control ids by which every widget is named (gtk_widget_set_name).
#pragma once

#include <cstdint>

#include "platform/loop/loop.h"

namespace vlnimport {

// Private messages of the main dialog.
inline constexpr uint32_t kOpenFunctionMessage = loop::kUserMessage + 1;  // wParam: type
inline constexpr uint32_t kNextPageMessage = loop::kUserMessage + 2;
inline constexpr uint32_t kPreviousPageMessage = loop::kUserMessage + 3;
inline constexpr uint32_t kMenuMessage = loop::kUserMessage + 4;
// A command of a button (wParam: its control id), as the pages send on what they do not handle.
inline constexpr uint32_t kCommandMessage = 0x0111;
inline constexpr uintptr_t kIdCancel = 2;

// The end of a conversion, posted by the worker to its result page.
inline constexpr uint32_t kRunEndedMessage = loop::kUserMessage + 0x100;

// Function types.
enum FunctionType : int {
    kCsvImport = 0,
    kPositionEdit = 1,
    kAddIcon = 2,
    kQuillonSpotImport = 3,
    kRovixSpotImport = 4,
    kNaviSpotImport = 5,
    kRovixSpotExport = 6,
    kNaviSpotExport = 7,
    kNaviDashSpotExport = 8,
    kQuillonRouteImport = 9,
    kNaviRouteImport = 10,
    kNaviRouteExport = 11,
    kNmeaImport = 12,
    kRovixTrackImport = 13,
    kNaviTrackImport = 14,
    kKmlTrackImport = 15,
    kNmeaExport = 16,
    kRovixTrackExport = 17,
    kKmlTrackExport = 18,
};
inline constexpr int kFunctionCount = 19;

// Control ids.
inline constexpr int kIdNext = 1001;
inline constexpr int kIdHelp = 1002;
inline constexpr int kIdBack = 1003;
inline constexpr int kIdMenu = 1011;
inline constexpr int kIdFolderTree = 1013;
inline constexpr int kIdFolderEdit = 1014;
inline constexpr int kIdPathEdit = 1015;
inline constexpr int kIdBrowse = 1016;
inline constexpr int kIdResult1 = 1031;
inline constexpr int kIdResult2 = 1032;
inline constexpr int kIdResult3 = 1033;
inline constexpr int kIdFileList = 1038;
inline constexpr int kIdTab = 1041;
inline constexpr int kIdDescription = 1049;
inline constexpr int kIdText = 1064;
inline constexpr int kIdLabel = 1065;
inline constexpr int kIdResult4 = 1070;
inline constexpr int kIdModelsLink = 1071;

}  // namespace vlnimport
