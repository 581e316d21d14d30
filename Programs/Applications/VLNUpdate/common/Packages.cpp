/*
 * Decides which package paths, file names and host texts are acceptable, and lists the packages
 * lying in a download folder. One name rule serves both uses: PackageFileName applies it to the
 * last part of a path, and ListPackages to the regular files of its folder, on request also to
 * names with a leading "-". Case is folded for ASCII letters alone, so the locale has no
 * influence. The other functions give free space, the folder's path and size texts.
 */
#include "Programs/Applications/VLNUpdate/common/Packages.h"

#include <cstdio>
#include <system_error>

#include "platform/fs/fs.h"

namespace vlnupdate {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(s[i]) != Lower(prefix[i])) return false;
    }
    return true;
}

bool EndsNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && StartsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool IsPackageName(std::string_view name, bool partial) {
    if (partial) {
        if (name.empty() || name[0] != '-') return false;
        name.remove_prefix(1);
    }
    // "VLN" and ".cab" take 7 characters, so at least one must stand between them: "VLNx.cab"
    // passes and "VLN.cab" does not.
    return name.size() > 7 && StartsNoCase(name, "VLN") && EndsNoCase(name, ".cab");
}

}  // namespace

std::string PackageFileName(std::string_view path) {
    if (path.empty() || path[0] != '/') return {};
    // Read as unsigned so that bytes from 0x80 up pass; as negative chars they would fall under
    // the 0x20 limit.
    for (unsigned char c : path) {
        if (c <= 0x20 || c == 0x7f || c == '\\') return {};
    }
    // The leading "/" checked above means rfind finds a slash.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (!IsPackageName(name, false)) return {};
    return std::string(name);
}

bool IsPlainHost(std::string_view host) {
    if (host.empty() || host.size() > 259) return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool EqualNamesNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsNoCase(a, b);
}

bool AvailableSpace(const std::string& path, uint64_t* out) {
    vfs::SpaceInfo info;
    std::error_code ec;
    if (!vfs::GetSpace(path, &info, ec)) return false;
    *out = info.available;
    return true;
}

std::string FormatByteSize(uint64_t bytes) {
    double value = static_cast<double>(bytes) / 1024.0;
    if (value < 1) value = 1;
    char unit = 'K';
    // 1576960 bytes give 1540 and then 1540 / 1024, shown as 1.50MB. MB is the largest unit, so
    // 2147483648 bytes show as 2048.00MB.
    if (value > 1024) {
        value /= 1024;
        unit = 'M';
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f%cB", value, unit);
    return buf;
}

std::string DownloadFolder(const std::string& installFolder) {
    return installFolder + "/Temp/Download";
}

int CCheckDownloadFolder::ListPackages(bool partial, std::vector<std::string>* paths) const {
    paths->clear();
    std::vector<vfs::DirEntry> entries;
    std::error_code ec;
    // A folder that cannot be listed looks to the caller like an empty one: no paths and 0.
    if (!vfs::ListFolder(folder_, &entries, ec)) return 0;
    for (const vfs::DirEntry& e : entries) {
        if (e.info.type != vfs::EntryType::kFile) continue;
        if (IsPackageName(e.name, false) || (partial && IsPackageName(e.name, true))) {
            paths->push_back(folder_ + "/" + e.name);
        }
    }
    return static_cast<int>(paths->size());
}

}  // namespace vlnupdate
