/*
 * Builds an icon file in memory and puts it on disk. A caller makes each image with PutImageHeader
 * followed by its pixels and mask, IconFile puts the directory in front of them, and
 * WriteThroughTemporary saves the result. Numbers are split by shifting, so the byte order does
 * not depend on the host.
 */
#include "Programs/Applications/VLNWindow/tools/iconfile/IconFileWriter.h"

#include <cstdio>
#include <fstream>

namespace vlnwindow::iconfile {

void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutImageHeader(std::string& s, int side, uint16_t bitsPerPixel) {
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(side));
    Put32(s, static_cast<uint32_t>(side * 2));
    Put16(s, 1);
    Put16(s, bitsPerPixel);
    // Six zero fields complete the stated size: 16 bytes so far plus 24 make 40.
    for (int i = 0; i < 6; ++i) Put32(s, 0);
}

std::string IconFile(const std::vector<int>& sides, const std::vector<std::string>& images,
                     uint16_t bitsPerPixel) {
    std::string out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(images.size()));
    // The first image follows the 6-byte header and one 16-byte entry per image, so with two
    // images it starts at 38.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Only the low byte is kept, so 256 is stored as 0, which icon files read as 256.
        out.push_back(static_cast<char>(sides[i]));
        out.push_back(static_cast<char>(sides[i]));
        out.push_back(0);  // no colour count: 256 or more colours
        out.push_back(0);
        Put16(out, 1);
        Put16(out, bitsPerPixel);
        Put32(out, static_cast<uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::string& image : images) out += image;
    return out;
}

int WriteThroughTemporary(const std::filesystem::path& file, const std::filesystem::path& temp,
                          const std::string& bytes, const char* tool) {
    {
        // The enclosing block closes the stream, flushing its buffer, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", tool, temp.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, file.c_str());
        return 1;
    }
    return 0;
}

}  // namespace vlnwindow::iconfile
