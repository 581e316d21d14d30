// Small path helpers shared by the sources of this library.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace vfs::detail {

inline std::error_code LastError() { return {errno, std::generic_category()}; }

// Drops trailing slashes, keeping a lone "/".
inline std::string StripTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// a + "/" + b, with exactly one slash between them.
inline std::string Join(std::string_view a, std::string_view b) {
    std::string out(a);
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
    if (b.empty()) return out;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(b);
    return out;
}

// The folder holding path: "/a/b" -> "/a", "/a" -> "/", "b" -> ".".
inline std::string Parent(std::string_view path) {
    std::string p = StripTrailingSlashes(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return StripTrailingSlashes(std::string_view(p).substr(0, slash));
}

// The last part of path ("/a/b" -> "b").
inline std::string BaseName(std::string_view path) {
    std::string p = StripTrailingSlashes(path);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace vfs::detail
