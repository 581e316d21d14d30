// Another application as the cooperation client meets it: creates the cooperation object by its
// ProgID through the class registry of the install tree (VLN_INSTALL_ROOT), asks the map
// program for its scale, and writes "<step> <result> <scale>\n" to the file its one argument
// names: the step that answered last ("progid", "create" or "call") and its result in
// hexadecimal.
#include <cstdio>

#include "Programs/Applications/VLNCoopClient/CoopClientApi.h"
#include "platform/com/classreg.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    CoInitialize(nullptr);
    LONG scale = 0;
    CLSID clsid{};
    const char* step = "progid";
    HRESULT hr = CLSIDFromProgID(u"CoopClient.VLNCooperate.1", &clsid);
    if (SUCCEEDED(hr)) {
        IVLNCooperate* client = nullptr;
        step = "create";
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IVLNCooperate,
                              reinterpret_cast<void**>(&client));
        if (SUCCEEDED(hr)) {
            step = "call";
            hr = client->GetRealScale(&scale);
            client->Release();
        }
    }
    CoUninitialize();
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "%s %08x %ld\n", step, static_cast<unsigned>(hr), static_cast<long>(scale));
    std::fclose(out);
    return 0;
}
