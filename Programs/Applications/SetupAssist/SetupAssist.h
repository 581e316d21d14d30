// SetupAssist.so: file helpers for the installer, as plain C exports. Every text argument is
// CP932; source and target lists are lists of names each ending in NUL, the list ending in a
// second NUL. Paths may use "\" or "/".
#pragma once

#include <cstdint>

extern "C" {

// Operations of the SHFile exports (the flags' low bits as the installer passes them).
inline constexpr uint16_t kFofMultiDestFiles = 0x0001;
inline constexpr uint16_t kFofSilent = 0x0004;
inline constexpr uint16_t kFofNoConfirmation = 0x0010;
inline constexpr uint16_t kFofAllowUndo = 0x0040;

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

inline constexpr uint32_t kMoveReplaceExisting = 0x1;
inline constexpr uint32_t kMoveCopyAllowed = 0x2;
inline constexpr uint32_t kMoveDelayUntilReboot = 0x4;

int32_t SetDebugLevel(int32_t level);
int32_t GetDebugLevel();
// 1 when the whole operation succeeded, else 0.
int32_t SHFileCopy(void* window, const char* from, const char* to, uint16_t flags,
                   int32_t aborted, const char* title);
int32_t SHFileDelete(void* window, const char* from, const char* to, uint16_t flags,
                     int32_t aborted, const char* title);
int32_t SHFileMove(void* window, const char* from, const char* to, uint16_t flags,
                   int32_t aborted, const char* title);
int32_t SHFileRename(void* window, const char* from, const char* to, uint16_t flags,
                     int32_t aborted, const char* title);
// Read-only is the write bits; hidden and system are not applied. Non-zero on success.
int32_t setFileAttributes(const char* file, uint32_t attributes);
// kInvalidAttributes when the file is missing.
uint32_t getFileAttributes(const char* file);
// A delayed move happens at once. Non-zero on success.
int32_t moveFileEx(const char* existing, const char* newName, uint32_t flags);
// The desktop has no list to refresh here: 0.
int32_t UpdateDesktop();
}
