// Fuzz target of CurrentVersion.xml, which update packages write: the bytes as the install's
// version file (the install folder pointed into a folder in memory where the system has one),
// loaded by the plug-in manager, then its records listed as the menu page asks for them.
// Message boxes go to the headless backend. Seeds: version files of the install's form.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Programs/Applications/VLNMain/PluginManager.h"
#include "platform/fs/fs.h"
#include "platform/testing/scratch_folder.h"
#include "platform/ui/backend.h"

namespace {

const std::string& VersionFile() {
    static const vln::testing::ScratchFolder scratch("fuzz-version",
                                                     vln::testing::MemoryBackedBase());
    static const std::string file = [] {
        if (!scratch.ok()) std::abort();
        const std::string install = scratch.path() + "/install";
        std::error_code ec;
        std::filesystem::create_directories(install + "/Version", ec);
        std::filesystem::create_directories(install + "/System", ec);
        setenv("VLN_INSTALL_ROOT", install.c_str(), 1);
        vfs::SetInstallFolderOverride(install);
        return install + "/Version/CurrentVersion.xml";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(VersionFile(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A fresh backend each time: it keeps every call it answered.
    ui::SetBackend(std::make_unique<ui::HeadlessBackend>());
    com::Ptr<vlnmain::CPluginManager> manager = com::Make<vlnmain::CPluginManager>();
    if (!manager || FAILED(manager->LoadVersionFile())) return 0;
    com::Variant list;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    manager->GetPluginList(&none, &list);
    manager->FindRecord(u"Search");
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const std::string seeds[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<VersionList><ProgramGroup><ID>Search"
        "</ID><Name>Search</Name><DispName>\x8c\x9f\x8d\xf5</DispName><LargeIcon>large.gif"
        "</LargeIcon><SmallIcon>small.gif</SmallIcon><ProgID>Nvk.Veloranet.Search.5</ProgID>"
        "<Version>1.0.0</Version><Type>1</Type><Important>1</Important></ProgramGroup>"
        "<ProgramGroup><ID>System</ID><Type>0</Type></ProgramGroup></VersionList>",
        "<VersionList><A><ID>../x</ID><LargeIcon>/etc/passwd</LargeIcon><Type>3</Type></A>"
        "<B><ID>" + std::string(40, 'i') + "</ID><Type>-1</Type><Important>x</Important></B>"
        "</VersionList>",
        "<VersionList/>",
        "<Other/>",
    };
    for (const std::string& seed : seeds) {
        emit("version", reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
}
