/*
 * Turns a resource number into a picture by building the path of its BMP file in the current
 * folder; a failure on the way gives an empty Dib.
 */
#include "Programs/Applications/VLNWindow/util/Resources.h"

#include <mutex>

#include "platform/fs/fs.h"

namespace vlnwindow {
namespace {

std::mutex g_mutex;
std::string g_folder;

}  // namespace

bool GetResourceFolder(std::string* folder) {
    if (!folder) return false;
    {
        // The folder is copied out under the lock, which is released before the install folder is
        // looked up.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_folder.empty()) {
            *folder = g_folder;
            return true;
        }
    }
    std::string root;
    if (!vfs::InstallFolder(&root)) return false;
    *folder = root + "/Skins/Window";
    return true;
}

void SetResourceFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = folder;
}

Dib LoadBitmapResource(int number) {
    std::string folder;
    if (number < 0 || !GetResourceFolder(&folder)) return {};
    Dib dib;
    if (!LoadBmpFile(folder + "/" + std::to_string(number) + ".bmp", &dib)) return {};
    return dib;
}

}  // namespace vlnwindow
