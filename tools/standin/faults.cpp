/*
 * Keeps a table of faults by request path and fills it from text. ParseQuery splits and decodes a
 * query into pairs, Apply checks them and changes the table, and ApplySwitch does the same for a
 * path and query written as one text. Find then looks up the fault for a request. The table is the
 * only shared state, and its mutex is held just while the table is read or changed.
 */
#include "tools/standin/faults.h"

#include <charconv>

namespace standin {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text must be one number within the limits, both included. *out keeps its old value on
// failure.
template <class T>
bool ParseNumber(const std::string& text, T min, T max, T* out) {
    T value{};
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || value < min || value > max) return false;
    *out = value;
    return true;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must still lie within the text. An incomplete or invalid escape is copied as
        // it stands: "%41" becomes "A", but "%4" and "%zz" stay. A plus sign is not turned into a
        // space.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Splits before decoding, so an encoded "&" or "=" stays part of its name or value. "a=1&&b" gives
// a with "1" and b with an empty value, and only the first "=" of a part separates.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            out.emplace_back(PercentDecode(part), std::string());
        } else {
            out.emplace_back(PercentDecode(part.substr(0, eq)), PercentDecode(part.substr(eq + 1)));
        }
    }
    return out;
}

// All parameters are checked before the table is touched, so an error leaves it unchanged. When a
// name is repeated, the last value counts.
bool FaultTable::Apply(const std::vector<std::pair<std::string, std::string>>& params,
                       std::string* error) {
    std::string path;
    bool clear = false;
    bool clearAll = false;
    Fault fault;
    for (const auto& [name, value] : params) {
        if (name == "path") {
            path = value;
        } else if (name == "clear") {
            clear = true;
            // Only the value "all" empties the table; any other value clears the entry of the
            // given path.
            clearAll = value == "all";
        } else if (name == "status") {
            int status = 0;
            if (!ParseNumber(value, 100, 999, &status)) {
                *error = "status must be 100 to 999";
                return false;
            }
            fault.status = status;
        } else if (name == "stall") {
            if (!ParseNumber(value, 0L, 3600L * 1000L, &fault.stall_ms)) {
                *error = "stall must be 0 to 3600000 ms";
                return false;
            }
        } else if (name == "close-mid-body") {
            fault.close_mid_body = true;
        } else if (name == "wrong-length") {
            size_t length = 0;
            if (!ParseNumber(value, size_t{0}, size_t{1} << 40, &length)) {
                *error = "wrong-length needs a byte count";
                return false;
            }
            fault.declared_length = length;
        } else if (name == "framing") {
            if (value == "chunked") {
                fault.framing = Framing::Chunked;
            } else if (value == "close") {
                fault.framing = Framing::CloseDelimited;
            } else if (value == "length") {
                fault.framing = Framing::Length;
            } else {
                *error = "framing is chunked, close or length";
                return false;
            }
        } else {
            *error = "unknown fault switch " + name;
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes before the path check because clearing everything needs no path.
    if (clearAll) {
        faults_.clear();
        return true;
    }
    if (path.empty() || path.front() != '/') {
        *error = "path must name a request path";
        return false;
    }
    if (clear) {
        // Clearing a path that has no entry is not an error.
        faults_.erase(path);
    } else {
        // Replaces the whole entry, so switches from an earlier call for this path do not carry
        // over.
        faults_[path] = fault;
    }
    return true;
}

bool FaultTable::ApplySwitch(std::string_view text, std::string* error) {
    const size_t q = text.find('?');
    auto params = ParseQuery(q == std::string_view::npos ? std::string_view() : text.substr(q + 1));
    // Added last, so the path before the "?" wins over a "path" parameter in the query.
    // "/a?status=503" sets status 503 for "/a".
    params.emplace_back("path", std::string(text.substr(0, q)));
    return Apply(params, error);
}

// Matches the path exactly. The fault is returned as a copy, so the caller can use it after the
// lock is released, even if the entry changes.
std::optional<Fault> FaultTable::Find(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

}  // namespace standin
