// File and folder choosers: the system's open-file and folder-browse dialogs.
//
// A chooser runs modally on the GUI thread through the active backend (platform/ui/backend.h),
// as message boxes and dialogs do: on a display a GTK file chooser, without one the headless
// backend, which answers the paths queued for the chooser's id and records the call. The modal
// hooks are called around it. Paths are UTF-8 and absolute; folders are file-system folders only
// (no remote locations).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/msgbox.h"

namespace ui {

struct FileFilter {
    std::u16string name;  // shown to the user: "全てのファイル(*.*)"
    // Globs separated by ";": "*.*", "*.qmp", "*.txt;*.csv"; matched without regard to case.
    std::string pattern;
};

struct FileChooser {
    enum class Mode { kOpenFile, kOpenFiles, kSelectFolder };
    // Names the chooser to scripts ("import-files", "export-folder", ...).
    std::string id;
    WindowRef owner;
    Mode mode = Mode::kOpenFile;
    std::u16string title;
    // Open modes: the filters, the first one chosen at first.
    std::vector<FileFilter> filters;
    // The folder shown first; empty leaves it to the chooser.
    std::string initial_folder;
};

// Runs the chooser. True with the chosen paths in *paths (at least one; one for kOpenFile and
// kSelectFolder, in the order the user chose for kOpenFiles); false, *paths emptied, when the
// user cancelled, when nothing was chosen or when called off the GUI thread.
bool RunFileChooser(const FileChooser& chooser, std::vector<std::string>* paths);

}  // namespace ui
