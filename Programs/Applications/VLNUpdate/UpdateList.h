// The update service's package list and the list of packages that need installing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlnupdate {

struct PackageGroup {
    std::u16string id, version, host, path;
};

struct Package {
    std::u16string name, version, date, size, description;
    std::vector<PackageGroup> groups;
};

// /PackageList/Package of the service's answer; false when it is no XML document.
bool ParsePackageList(std::string_view bytes, std::vector<Package>* out);

// The installed program groups (ID, Version) of CurrentVersion.xml; false when it cannot be
// read.
bool ReadInstalledGroups(const std::string& currentVersionXml,
                         std::vector<std::pair<std::u16string, std::u16string>>* out);

struct UpdateItem {
    std::u16string name, version, date, size, description;
    int32_t status = 0;  // 1 a group is not installed, 2 an installed group is older
    std::vector<std::pair<std::u16string, std::u16string>> paths;  // Host, Path
};

// The packages that need installing, in the list's order.
std::vector<UpdateItem> BuildUpdateList(
    const std::vector<Package>& packages,
    const std::vector<std::pair<std::u16string, std::u16string>>& installed);

}  // namespace vlnupdate
