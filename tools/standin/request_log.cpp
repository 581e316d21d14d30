/*
 * Appends requests to a text file in entries that a parser can take apart again by the stated body
 * length. Header lines pass through the masking step on their way into an entry. One mutex guards
 * the file and the counter, as connection threads write at the same time.
 */
#include "tools/standin/request_log.h"

#include <cctype>

namespace standin {

namespace {

bool NameIs(std::string_view name, std::string_view expected) {
    if (name.size() != expected.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(expected[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// "Authorization: Basic abc" becomes "Authorization: Basic ****". A value of one word has no
// scheme to keep, so "Authorization: abc" becomes "Authorization: ****".
std::string MaskCredentials(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::string(line);
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!NameIs(name, "Authorization") && !NameIs(name, "Proxy-Authorization")) {
        return std::string(line);
    }
    size_t i = colon + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string out(line.substr(0, i));
    // An empty value has nothing to mask.
    if (i == line.size()) return out;
    const size_t space = line.find_first_of(" \t", i);
    if (space != std::string_view::npos) {
        out.append(line.substr(i, space - i));
        out.push_back(' ');
    }
    out.append("****");
    return out;
}

RequestLog::~RequestLog() {
    if (file_) std::fclose(file_);
}

bool RequestLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

void RequestLog::Write(std::string_view method, std::string_view target,
                       const std::vector<std::string>& head, std::string_view body) {
    std::string entry;
    // Held from numbering to flush, so entries stand in the file in the order of their numbers and
    // never mix.
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an opened log, requests are neither written nor counted.
    if (!file_) return;
    ++count_;
    entry += "--- request " + std::to_string(count_) + " ";
    entry.append(method);
    entry += " ";
    entry.append(target);
    entry += "\n";
    for (const std::string& line : head) {
        entry += MaskCredentials(line);
        entry += "\n";
    }
    entry += "--- body " + std::to_string(body.size()) + "\n";
    entry.append(body);
    entry += "\n--- end\n";
    std::fwrite(entry.data(), 1, entry.size(), file_);
    std::fflush(file_);
}

}  // namespace standin
