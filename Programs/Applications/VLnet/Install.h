// Installing downloaded update packages while no main program runs.
//
// A package is a cabinet "VLN*.cab" in <install>/Temp/Download holding "VLNInstall.txt" (what
// to install) and "VersionInfo.ver" (the program groups it brings). Prepare checks every
// package before anything changes: space, a whole extraction with verified checksums, every
// list line well-formed and naming a place inside the install folder with no link on the way,
// every file to install present in the package, every file to replace replaceable. Apply then
// installs package by package: each extracted file is renamed over its target, so a target is
// always either the old file or the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlnet {

// Result codes of the installation.
enum InstallResult : int {
    kInstallOk = 0,
    kInstallExtract = -1,
    kInstallSpace = -2,
    kInstallDelete = -3,
    kInstallFile = -4,
    kInstallRegister = -5,
    kInstallRun = -6,
    kInstallRecord = -7,
    kInstallVersion = -8,
    kInstallInUse = -9,
};

// One line of VLNInstall.txt.
struct InstallEntry {
    std::string name;      // as written (CP932), at most 99 bytes
    std::string relative;  // the UTF-8 path inside the install folder, "/"-separated
    int flags[7] = {};     // replace, read-only, hidden, system, register, run, process
};

// Parses one line (without its end); false for a line that is too long, has a name that
// leaves the install folder (absolute, a drive, "." or ".." parts, empty parts, control
// characters) or not exactly seven decimal numbers after it.
bool ParseInstallLine(std::string_view line, InstallEntry* out);
// Every line of a list; empty lines are skipped. False at the first bad line.
bool ParseInstallList(std::string_view text, std::vector<InstallEntry>* out);

// The installation record's name: the package name up to its first digit, + ".vll".
std::string RecordFileName(std::string_view packageName);

class CInstall {
public:
    explicit CInstall(std::string installFolder);

    // Free bytes available to the user where path lies (vfs::GetSpace unless replaced).
    void SetSpaceQuery(std::function<bool(const std::string&, uint64_t*)> query) {
        space_ = std::move(query);
    }

    // 1 when the download folder holds at least one complete package.
    int CollectPackages();
    const std::vector<std::string>& Packages() const { return packages_; }

    int Prepare();
    int Apply();
    // 0 on success, else an error number (errno-like; never 0).
    int MergeVersionInfo(const std::string& versionInfoPath);

    // Whether this user may write everywhere installing writes: the install folder, System/,
    // the Temp, Uninstall and Version folders.
    bool HasInstallRights() const;

    const std::string& ExtractFolder() const { return extract_; }

private:
    bool CheckCabinetSpace(const std::string& package);
    bool Extract(const std::string& package);
    bool ReadList(std::vector<InstallEntry>* entries, bool* empty);
    bool CheckTarget(const InstallEntry& entry, bool* inUse) const;
    int InstallEntries(const std::vector<InstallEntry>& entries);
    bool WriteRecord(const std::string& package, const std::vector<InstallEntry>& entries);
    void EmptyExtractFolder();
    bool DeletePackage(const std::string& package);
    std::string Target(const InstallEntry& entry) const { return root_ + "/" + entry.relative; }

    std::string root_, download_, extract_, uninstall_, version_;
    std::vector<std::string> packages_;
    std::function<bool(const std::string&, uint64_t*)> space_;
};

}  // namespace vlnet
