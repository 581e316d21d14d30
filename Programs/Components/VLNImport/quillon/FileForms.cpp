#include "Programs/Components/VLNImport/quillon/FileForms.h"

#include <limits>
#include <random>
#include <system_error>

#include "platform/fs/file.h"
#include "platform/fs/fs.h"

namespace vlnimport {

namespace {

std::string TemporaryPath(const std::string& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const size_t slash = path.rfind('/');
    std::string temporary = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    temporary += ".~vlnimport-";
    for (int i = 0; i < 12; ++i) temporary += kDigits[random() % 36];
    return temporary;
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

int32_t DecimalOf(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() ||
        value < std::numeric_limits<int32_t>::min()) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

xml::Node ChildElement(const xml::Node& node, std::u16string_view name) {
    for (xml::Node child = node.FirstChild(); child; child = child.NextSibling()) {
        if (child.Type() == xml::NodeType::Element && child.NodeName() == name) return child;
    }
    return {};
}

bool WriteNewFile(const std::string& path, std::string_view data) {
    if (path.empty() || vfs::Exists(path)) return false;
    std::error_code ec;
    vfs::File file;
    std::string temporary;
    for (int attempt = 0; attempt < 16 && !file.IsOpen(); ++attempt) {
        temporary = TemporaryPath(path);
        if (!file.Open(temporary, vfs::File::Mode::kCreateNew, ec, 0644) &&
            ec != std::errc::file_exists) {
            return false;
        }
    }
    if (!file.IsOpen()) return false;
    const bool written = file.WriteAt(0, data.data(), data.size()) && file.Sync();
    file.Close();
    const bool placed = written && vfs::LinkNewFile(temporary, path, ec);
    std::error_code ignored;
    vfs::RemoveFile(temporary, ignored);
    return placed;
}

}  // namespace vlnimport
