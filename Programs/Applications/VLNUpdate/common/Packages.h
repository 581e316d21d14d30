// What the update module and the starter share about packages: package file names, the
// download folder's listing and the size texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlnupdate {

// The file name at the end of a package Path when the Path may be fetched: it starts with "/",
// holds no blank or control character, and ends in a plain file name "VLN....cab" (letters of
// "VLN" and ".cab" in any case; no "\"). Empty otherwise.
std::string PackageFileName(std::string_view path);

// Whether a host text is a plain host name or address with an optional port: no scheme, path,
// user part, blank or control character.
bool IsPlainHost(std::string_view host);

// The byte size as the progress texts show it: bytes / 1024 (at least 1) with "%.2fKB", or,
// above 1024 KB, divided once more with "%.2fMB" (1048576 bytes show as 1024.00KB).
std::string FormatByteSize(uint64_t bytes);

// Whether two file names are equal with ASCII letters compared without case.
bool EqualNamesNoCase(std::string_view a, std::string_view b);

// The free bytes this user may still write where path lies (vfs::GetSpace's available).
bool AvailableSpace(const std::string& path, uint64_t* out);

// The install folder's download folder "Temp/Download".
std::string DownloadFolder(const std::string& installFolder);

class CCheckDownloadFolder {
public:
    explicit CCheckDownloadFolder(std::string folder) : folder_(std::move(folder)) {}
    const std::string& Folder() const { return folder_; }
    // Full paths of the regular files "VLN*.cab" (and, with partial set, "-VLN*.cab"), names
    // compared without case, in name order; links and folders are left out.
    int ListPackages(bool partial, std::vector<std::string>* paths) const;

private:
    std::string folder_;
};

}  // namespace vlnupdate
