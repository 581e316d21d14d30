// File-backed hives: parsing and writing the key file, the in-memory form of a hive, and the
// key operations on top of them.
#include "platform/registry/registry.h"

#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

#include <glib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>

namespace reg {
namespace {

// 32 MiB. LoadFile passes this limit on to the file read and reports a larger file as kBadHive.
constexpr uint64_t kMaxHiveBytes = 32u << 20;

// ---------------------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------------------

struct GFreeDeleter {
    // GLib's strings come from its own allocator and must go back through g_free, not delete.
    void operator()(void* p) const { g_free(p); }
};
using GString8 = std::unique_ptr<char, GFreeDeleter>;

// UTF-16 to UTF-8; false for unpaired surrogates and embedded NULs.
bool ToUtf8(std::u16string_view in, std::string* out) {
    // The text later passes through GLib calls that take C strings, where a NUL would silently cut
    // it short.
    for (char16_t c : in) {
        if (c == 0) return false;
    }
    return text::Encode(text::CodePage::Utf8, in, out);
}

// UTF-8 to UTF-16; false for invalid UTF-8.
bool ToUtf16(std::string_view in, std::u16string* out) {
    return text::Decode(text::CodePage::Utf8, in, out);
}

// The form under which names are compared.
std::string Fold(std::string_view s) {
    // "Map" and "MAP" both give "map". The folded form serves only for lookup and comparison; the
    // spelling shown to callers is stored separately.
    GString8 f(g_utf8_casefold(s.data(), static_cast<gssize>(s.size())));
    return f ? std::string(f.get()) : std::string(s);
}

// Splits a path at "\" and drops empty parts.
std::vector<std::string_view> SplitPath(std::string_view path) {
    // The parts are views into path, so they are valid only as long as the caller's string lives.
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('\\', pos);
        if (end == std::string_view::npos) end = path.size();
        // "\a\\b\" gives just "a" and "b": leading, doubled and trailing separators yield empty
        // parts, which are skipped here.
        if (end > pos) parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// Joins the first count parts, so that Ensure can build each parent path in turn. count must not
// exceed the number of parts.
std::string JoinPath(const std::vector<std::string_view>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back('\\');
        out.append(parts[i]);
    }
    return out;
}

// A caller's key path in UTF-8, normalised; false when it is malformed or a name too long.
bool NormalizePath(std::u16string_view path, std::string* out) {
    // Counts the UTF-16 units since the last separator. The limit applies to each name and not to
    // the whole path, and it is checked before the conversion because UTF-8 lengths differ.
    size_t run = 0;
    for (char16_t c : path) {
        run = c == u'\\' ? 0 : run + 1;
        if (run > kMaxKeyNameLength) return false;
    }
    std::string utf8;
    if (!ToUtf8(path, &utf8)) return false;
    // Splitting and joining again leaves exactly one separator between names, so "a\\b\" becomes
    // "a\b" and equal paths get equal text.
    auto parts = SplitPath(utf8);
    *out = JoinPath(parts, parts.size());
    return true;
}

// The limit counts UTF-16 units. An empty name is valid and stands for the key's default value.
bool ValueNameToUtf8(std::u16string_view name, std::string* out) {
    return name.size() <= kMaxValueNameLength && ToUtf8(name, out);
}

// Brackets would end a group header, "=" would end a value name, and "%" starts an escape, so a
// plain one has to be escaped itself.
bool NeedsEscape(unsigned char c, bool is_value_name) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']' || (is_value_name && c == '=');
}

// Writes a name in the file's form (see the header).
std::string EscapeName(std::string_view name, bool is_value_name) {
    // The key file cannot hold an empty name, so "@" stands in for it. A value really named "@" is
    // written as "%40" and the two stay apart.
    if (is_value_name && name.empty()) return "@";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // The key file format trims blanks around names, so a space at either end would be lost; "
        // a" is written as "%20a". Spaces inside a name stay as they are.
        bool edge_space = c == ' ' && (i == 0 || i + 1 == name.size());
        bool lead = i == 0 && (c == '#' || (is_value_name && c == '@'));
        // Bytes of 0x80 and above pass through, so names in other scripts stay readable in the
        // file.
        if (NeedsEscape(c, is_value_name) || edge_space || lead) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a name back; false when the result is not valid UTF-8 or holds a NUL.
bool UnescapeName(std::string_view text, bool is_value_name, std::string* out) {
    out->clear();
    // Only the bare "@" means the default value; out stays empty for it.
    if (is_value_name && text == "@") return true;
    for (size_t i = 0; i < text.size(); ++i) {
        int hi, lo;
        // Both digits must be there and be hexadecimal. Otherwise the "%" is taken literally, so
        // "50%" and "%zz" in a file edited by hand are read as they stand.
        if (text[i] == '%' && i + 2 < text.size() && (hi = HexDigit(text[i + 1])) >= 0 &&
            (lo = HexDigit(text[i + 2])) >= 0) {
            char c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') return false;
            out->push_back(c);
            i += 2;
        } else {
            out->push_back(text[i]);
        }
    }
    // Checked after decoding, because escapes such as "%FF" can form bytes that are not UTF-8 even
    // when the text of the file is.
    return g_utf8_validate(out->data(), static_cast<gssize>(out->size()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The in-memory hive
// ---------------------------------------------------------------------------------------------

struct StoredValue {
    // Setting the value again under another case keeps this spelling.
    std::string name;  // UTF-8, as first set
    Type type = Type::kString;
    std::string text;  // UTF-8
    // Counts only for kDword, as text counts only for kString; Serialize writes just the one that
    // matches type.
    uint32_t number = 0;
};

// One key of the hive. Its values stay in the order they were added, and no two names are equal
// after folding, because Parse and SetValue look with Find before they append.
struct Node {
    std::string path;  // UTF-8, normalised, in the case it was created with
    std::vector<StoredValue> values;

    // The pointer goes into the values vector, so adding or erasing a value makes it invalid.
    StoredValue* Find(std::string_view name) {
        std::string folded = Fold(name);
        for (auto& v : values) {
            if (Fold(v.name) == folded) return &v;
        }
        return nullptr;
    }
};

// A hive as a flat map from folded path to node, with no links between nodes. The root is there
// from the start, and every other node has its parents present, since Ensure makes them and
// EraseTree removes whole subtrees. Methods that take a path expect it normalised, in any case.
class HiveData {
public:
    HiveData() { nodes_[""] = Node{}; }

    Node* Find(std::string_view path) {
        auto it = nodes_.find(Fold(path));
        return it == nodes_.end() ? nullptr : &it->second;
    }

    // Finds or makes the node of a normalised path and its parents; *created tells whether
    // anything was added.
    Node* Ensure(std::string_view path, bool* created = nullptr) {
        auto parts = SplitPath(path);
        // Walks down from the root one name at a time: for "a\b\c" it looks up "a", "a\b" and
        // "a\b\c" and adds those that are not there. Map nodes do not move on insertion, so the
        // pointer stays valid.
        Node* node = &nodes_[""];
        for (size_t n = 1; n <= parts.size(); ++n) {
            std::string sub = JoinPath(parts, n);
            auto [it, inserted] = nodes_.try_emplace(Fold(sub));
            if (inserted) {
                // A new child keeps its parent's spelling of the parent.
                std::string parent = n > 1 ? node->path + "\\" : std::string();
                // With "SOFTWARE" present, ensuring "Software\App" stores the path "SOFTWARE\App".
                // Without this, one parent would show up under two spellings in the file.
                it->second.path = parent + std::string(parts[n - 1]);
                if (created) *created = true;
            }
            node = &it->second;
        }
        return node;
    }

    bool HasChildren(std::string_view path) {
        std::string key = Fold(path);
        // Every node but the root itself lies below the root.
        if (key.empty()) return nodes_.size() > 1;
        std::string prefix = key + "\\";
        // Keys below this one share the prefix with its separator, so the first entry not before
        // it decides. The separator keeps "ab" from counting as a child of "a".
        auto it = nodes_.lower_bound(prefix);
        return it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    }

    // Removes a node and everything below it.
    void EraseTree(std::string_view path) {
        std::string key = Fold(path);
        std::string prefix = key + "\\";
        nodes_.erase(key);
        // A second search is needed because the subtree need not follow its key directly: "a b"
        // sorts between "a" and "a\x", since a space comes before the backslash. The caller must
        // not pass the root, whose node has to stay.
        auto it = nodes_.lower_bound(prefix);
        while (it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
            it = nodes_.erase(it);
        }
    }

    // The last names of the direct children, in folded order.
    std::vector<std::string> Children(std::string_view path) {
        std::string prefix = Fold(path);
        if (!prefix.empty()) prefix.push_back('\\');
        std::vector<std::string> names;
        for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
            // With an empty prefix the scan begins at the root's own entry, which is not a child.
            if (it->first.empty()) continue;
            if (it->first.compare(0, prefix.size(), prefix) != 0) break;
            // A further separator marks a deeper descendant; its own parent, the direct child, has
            // an entry of its own.
            if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
            const std::string& p = it->second.path;
            size_t slash = p.rfind('\\');
            // The name comes from the stored path and not from the map key, so the caller sees the
            // original case.
            names.push_back(slash == std::string::npos ? p : p.substr(slash + 1));
        }
        return names;
    }

    const std::map<std::string, Node>& nodes() const { return nodes_; }

private:
    std::map<std::string, Node> nodes_;  // by folded path; "" is the root
};

// ---------------------------------------------------------------------------------------------
// The file form
// ---------------------------------------------------------------------------------------------

struct KeyFileDeleter {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Frees the strings and the array that holds them.
struct StrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};
using Strv = std::unique_ptr<gchar*, StrvDeleter>;

// Reads the text after "=" and never fails: what is not a well-formed number is kept as a string.
// "dword:8080" gives the number 8080, "sz:a" the text "a", and "plain" or "dword:-1" the text as
// it stands.
void ParseData(std::string_view data, StoredValue* v) {
    auto number = [](std::string_view s, uint32_t* out) {
        // Ten digits are enough for 4294967295 and keep the sum far from overflowing 64 bits.
        if (s.empty() || s.size() > 10) return false;
        uint64_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        // "dword:4294967296" fails here and becomes a string with its prefix kept; number is not
        // touched.
        if (n > 0xFFFFFFFFu) return false;
        *out = static_cast<uint32_t>(n);
        return true;
    };
    if (data.rfind("dword:", 0) == 0 && number(data.substr(6), &v->number)) {
        v->type = Type::kDword;
        return;
    }
    v->type = Type::kString;
    v->text = std::string(data.rfind("sz:", 0) == 0 ? data.substr(3) : data);
}

// Fills the hive from the text of a key file. On false the hive may be partly filled, so callers
// drop it; a hive that cannot be read in full is never written back.
bool Parse(const std::string& data, HiveData* hive) {
    KeyFile kf(g_key_file_new());
    if (!g_key_file_load_from_data(kf.get(), data.data(), data.size(), G_KEY_FILE_NONE, nullptr)) {
        return false;
    }
    Strv groups(g_key_file_get_groups(kf.get(), nullptr));
    for (gchar** g = groups.get(); *g != nullptr; ++g) {
        std::string raw_path;
        if (!UnescapeName(*g, false, &raw_path)) return false;
        auto parts = SplitPath(raw_path);
        // Unescaping comes before the split, so a group name is a path like one from a caller.
        // Ensure also adds parents that have no group of their own, and groups that differ only in
        // case end up in one node.
        Node* node = hive->Ensure(JoinPath(parts, parts.size()));
        Strv keys(g_key_file_get_keys(kf.get(), *g, nullptr, nullptr));
        if (!keys) return false;
        for (gchar** k = keys.get(); *k != nullptr; ++k) {
            StoredValue v;
            if (!UnescapeName(*k, true, &v.name)) return false;
            // Also undoes the key file's own escapes in the value, such as "\n" for a line break.
            // There is no result for text that is not UTF-8, and that makes the whole hive
            // unreadable.
            GString8 text(g_key_file_get_string(kf.get(), *g, *k, nullptr));
            if (!text) return false;
            ParseData(text.get(), &v);
            // Names that differ only in case are one value: the later line gives the data, the
            // first one the spelling.
            if (StoredValue* old = node->Find(v.name)) {
                v.name = old->name;
                *old = std::move(v);
            } else {
                node->values.push_back(std::move(v));
            }
        }
    }
    return true;
}

std::string Serialize(const HiveData& hive) {
    // Group headers first, so that keys without values are kept as empty groups.
    std::string skeleton =
        "# Veloranet settings hive. Values: sz:<text> or dword:<number>; \"@\" is the default "
        "value.\n";
    // Pairs each escaped group name with its node, so that the second pass need not escape again.
    // The pointers go into the caller's hive, which does not change meanwhile.
    std::vector<std::pair<std::string, const Node*>> groups;
    for (const auto& [folded, node] : hive.nodes()) {
        // The root always exists, so it needs a group only when it has values. Its path is empty
        // and cannot name a group; "\" is used instead, which SplitPath turns back into the root.
        if (folded.empty() && node.values.empty()) continue;
        std::string group = folded.empty() ? "\\" : EscapeName(node.path, false);
        skeleton += "[" + group + "]\n";
        groups.emplace_back(std::move(group), &node);
    }
    // Setting a value creates its group on demand, but a group without values can only come from
    // loaded text. That is why the headers are parsed first, with comments kept so that the
    // opening line survives.
    KeyFile kf(g_key_file_new());
    g_key_file_load_from_data(kf.get(), skeleton.data(), skeleton.size(), G_KEY_FILE_KEEP_COMMENTS,
                              nullptr);
    for (const auto& [group, node] : groups) {
        for (const auto& v : node->values) {
            // The prefix is always written, so a string that itself reads "dword:5" is stored as
            // "sz:dword:5" and comes back as a string.
            std::string data =
                v.type == Type::kDword ? "dword:" + std::to_string(v.number) : "sz:" + v.text;
            g_key_file_set_string(kf.get(), group.c_str(), EscapeName(v.name, true).c_str(),
                                  data.c_str());
        }
    }
    gsize length = 0;
    GString8 text(g_key_file_to_data(kf.get(), &length, nullptr));
    return text ? std::string(text.get(), length) : std::string();
}

// Reads a hive file; a missing file is an empty hive.
Status LoadFile(const std::string& file, HiveData* hive) {
    std::string data;
    std::error_code ec;
    if (!vfs::ReadFile(file, &data, ec, kMaxHiveBytes)) {
        // The first write creates the file, so its absence is normal and leaves just the root.
        if (ec == std::errc::no_such_file_or_directory) return Status::kOk;
        return ec == std::errc::file_too_large ? Status::kBadHive : Status::kIoError;
    }
    return Parse(data, hive) ? Status::kOk : Status::kBadHive;
}

// The machine hive always answers the install folder the program runs from.
void AddInstallRoot(HiveData* hive) {
    std::string folder;
    std::u16string wide;
    // The wide form is only a test: a folder that does not convert to UTF-16 could not be returned
    // by QueryValue, so nothing is added for it.
    if (!vfs::InstallFolder(&folder) || !ToUtf16(folder, &wide)) return;
    std::string key;
    NormalizePath(kInstallRootKey, &key);
    Node* node = hive->Ensure(key);
    std::string name = "Path";
    StoredValue v{name, Type::kString, folder, 0};
    // Replaces a value from the file, so the answer follows the running program. This happens in
    // memory only; the machine hive is never written here.
    if (StoredValue* old = node->Find(name)) {
        v.name = old->name;
        *old = std::move(v);
    } else {
        node->values.push_back(std::move(v));
    }
}

// Reads a whole hive for one operation. Readers take no lock; only Mutate does.
Status Load(Hive hive, HiveData* data) {
    std::string file;
    if (!HiveFile(hive, &file)) {
        if (hive == Hive::kLocalMachine) return Status::kNotFound;
        return Status::kIoError;
    }
    Status st = LoadFile(file, data);
    // Runs after a successful load, which includes a missing file, so the install folder is
    // answered even without a machine hive file.
    if (st == Status::kOk && hive == Hive::kLocalMachine) AddInstallRoot(data);
    return st;
}

// Holds the writers' lock of a hive file.
class HiveLock {
public:
    explicit HiveLock(const std::string& file) {
        // The lock sits on a file beside the hive, which stays in place when the hive's own file
        // is replaced. It is never deleted, so all writers lock the same file. O_CLOEXEC keeps
        // started programs from holding the lock on, and O_NOFOLLOW refuses a symbolic link.
        fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        int r;
        do {
            // Waits without limit for another writer; a signal can interrupt the wait, and then it
            // is started again.
            r = flock(fd_, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    ~HiveLock() {
        // The lock belongs to this open file, of which no other descriptor is made here, so
        // closing it is enough.
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A change to a hive: answers kOk and sets *changed when the hive must be written.
using Change = std::function<Status(HiveData& hive, bool* changed)>;

// The one way a hive is changed: lock, read, change, write. The change works on a private copy, so
// an error from it leaves the file as it was. A change must not call Mutate itself: flock treats
// the second open as another holder and would wait for the first forever.
Status Mutate(Hive hive, const Change& change) {
    if (hive != Hive::kCurrentUser) return Status::kAccessDenied;
    std::string file;
    if (!HiveFile(hive, &file)) return Status::kIoError;
    std::error_code ec;
    std::string folder = file.substr(0, file.rfind('/'));
    // Comes before the lock, since the lock file lives in the same folder and could not be created
    // without it.
    if (!vfs::CreateDirectories(folder, ec, 0700)) return Status::kIoError;

    HiveLock lock(file);
    if (!lock.locked()) return Status::kIoError;
    HiveData data;
    Status st = LoadFile(file, &data);  // re-read under the lock: other writers' keys stay
    if (st != Status::kOk) return st;
    bool changed = false;
    st = change(data, &changed);
    // Skips the write when nothing was added, as when CreateKey names a key that already exists.
    if (st != Status::kOk || !changed) return st;
    // Still under the lock, which is released only when this function returns.
    if (!vfs::WriteFileAtomic(file, Serialize(data), ec, 0600)) return Status::kIoError;
    return Status::kOk;
}

// The full path of a subkey of base.
bool SubPath(const std::u16string& base, std::u16string_view sub, std::u16string* out) {
    *out = base;
    // An empty subkey means the base itself. Extra separators in sub do no harm, since the
    // callers' next step normalises the path.
    if (!sub.empty()) {
        if (!out->empty()) out->push_back(u'\\');
        out->append(sub);
    }
    return true;
}

}  // namespace

bool HiveFile(Hive hive, std::string* out) {
    std::string base;
    if (hive == Hive::kCurrentUser) {
        if (!vfs::ConfigHome(&base)) return false;
        *out = base + "/" + vfs::kProductFolderName + "/registry.ini";
        return true;
    }
    if (!vfs::InstallFolder(&base)) return false;
    *out = (base == "/" ? std::string() : base) + "/System/machine.ini";
    return true;
}

// Checks that the key exists and hands out a handle with its path. The Key keeps no hive data; its
// operations load the file anew, so they see other programs' changes and can find the key gone.
Status OpenKey(Hive hive, std::u16string_view path, Access access, Key* out) {
    std::string key;
    if (!NormalizePath(path, &key)) return Status::kInvalidArgument;
    if (hive == Hive::kLocalMachine && access == Access::kWrite) return Status::kAccessDenied;
    HiveData data;
    Status st = Load(hive, &data);
    if (st != Status::kOk) return st;
    // The root is always found, so an empty path opens even when there is no hive file yet.
    if (data.Find(key) == nullptr) return Status::kNotFound;
    std::u16string wide;
    ToUtf16(key, &wide);
    *out = Key(hive, std::move(wide), access);
    return Status::kOk;
}

// Creates missing parents too and succeeds when the key already exists. The machine hive is
// refused by Mutate with kAccessDenied.
Status CreateKey(Hive hive, std::u16string_view path, Key* out) {
    std::string key;
    if (!NormalizePath(path, &key)) return Status::kInvalidArgument;
    Status st = Mutate(hive, [&](HiveData& data, bool* changed) {
        data.Ensure(key, changed);
        return Status::kOk;
    });
    if (st != Status::kOk) return st;
    std::u16string wide;
    ToUtf16(key, &wide);
    *out = Key(hive, std::move(wide), Access::kWrite);
    return Status::kOk;
}

// The access asked for is judged by OpenKey and not by how this key was opened.
Status Key::OpenSubKey(std::u16string_view subpath, Access access, Key* out) const {
    if (!open_) return Status::kInvalidArgument;
    std::u16string full;
    SubPath(path_, subpath, &full);
    return OpenKey(hive_, full, access, out);
}

// Unlike OpenSubKey, this needs write access on the parent key.
Status Key::CreateSubKey(std::u16string_view subpath, Key* out) const {
    if (!open_) return Status::kInvalidArgument;
    if (access_ != Access::kWrite) return Status::kAccessDenied;
    std::u16string full;
    SubPath(path_, subpath, &full);
    return CreateKey(hive_, full, out);
}

Status Key::QueryValue(std::u16string_view name, Value* out) const {
    if (!open_) return Status::kInvalidArgument;
    std::string key, value_name;
    if (!NormalizePath(path_, &key) || !ValueNameToUtf8(name, &value_name)) {
        return Status::kInvalidArgument;
    }
    HiveData data;
    Status st = Load(hive_, &data);
    if (st != Status::kOk) return st;
    Node* node = data.Find(key);
    // The key was there when it was opened, so its absence now is told apart from a value that
    // does not exist, which is kNotFound.
    if (node == nullptr) return Status::kKeyDeleted;
    StoredValue* v = node->Find(value_name);
    if (v == nullptr) return Status::kNotFound;
    // Built up separately, so that out changes only on success.
    Value result;
    result.type = v->type;
    result.number = v->number;
    if (v->type == Type::kString && !ToUtf16(v->text, &result.text)) return Status::kBadHive;
    *out = std::move(result);
    return Status::kOk;
}

Status Key::QueryString(std::u16string_view name, std::u16string* out) const {
    Value v;
    Status st = QueryValue(name, &v);
    if (st != Status::kOk) return st;
    // There is no conversion between the types: a number is not given as text, and QueryDword does
    // not read digits from a string.
    if (v.type != Type::kString) return Status::kWrongType;
    *out = std::move(v.text);
    return Status::kOk;
}

Status Key::QueryDword(std::u16string_view name, uint32_t* out) const {
    Value v;
    Status st = QueryValue(name, &v);
    if (st != Status::kOk) return st;
    if (v.type != Type::kDword) return Status::kWrongType;
    *out = v.number;
    return Status::kOk;
}

// Sets or replaces one value. All arguments are checked and converted before Mutate, so bad input
// neither takes the lock nor touches the file.
Status Key::SetValue(std::u16string_view name, const Value& value) const {
    if (!open_) return Status::kInvalidArgument;
    if (access_ != Access::kWrite || hive_ != Hive::kCurrentUser) return Status::kAccessDenied;
    std::string key;
    StoredValue v;
    v.type = value.type;
    v.number = value.number;
    if (!NormalizePath(path_, &key) || !ValueNameToUtf8(name, &v.name) ||
        (value.type != Type::kString && value.type != Type::kDword) ||
        (value.type == Type::kString && !ToUtf8(value.text, &v.text))) {
        return Status::kInvalidArgument;
    }
    return Mutate(hive_, [&](HiveData& data, bool* changed) {
        // Find and not Ensure: writing through an open handle must not bring back a key that
        // someone else has deleted.
        Node* node = data.Find(key);
        if (node == nullptr) return Status::kKeyDeleted;
        if (StoredValue* old = node->Find(v.name)) {
            // Keeps the spelling under which the value was first set.
            v.name = old->name;
            *old = v;
        } else {
            node->values.push_back(v);
        }
        *changed = true;
        return Status::kOk;
    });
}

Status Key::SetString(std::u16string_view name, std::u16string_view text) const {
    Value v;
    v.type = Type::kString;
    v.text = std::u16string(text);
    return SetValue(name, v);
}

Status Key::SetDword(std::u16string_view name, uint32_t number) const {
    Value v;
    v.type = Type::kDword;
    v.number = number;
    return SetValue(name, v);
}

Status Key::DeleteValue(std::u16string_view name) const {
    if (!open_) return Status::kInvalidArgument;
    if (access_ != Access::kWrite || hive_ != Hive::kCurrentUser) return Status::kAccessDenied;
    std::string key, value_name;
    if (!NormalizePath(path_, &key) || !ValueNameToUtf8(name, &value_name)) {
        return Status::kInvalidArgument;
    }
    return Mutate(hive_, [&](HiveData& data, bool* changed) {
        Node* node = data.Find(key);
        if (node == nullptr) return Status::kKeyDeleted;
        StoredValue* v = node->Find(value_name);
        if (v == nullptr) return Status::kNotFound;
        // Find answers a pointer into the vector; its distance from the start gives the iterator
        // that erase needs.
        node->values.erase(node->values.begin() + (v - node->values.data()));
        *changed = true;
        return Status::kOk;
    });
}

namespace {

// Shared by both deletions. The caller passes writable in, because this free function does not see
// the key's access. tree selects whether a key with subkeys may go.
Status DeleteSub(const Key& key, bool writable, std::u16string_view subpath, bool tree) {
    if (!key.IsOpen()) return Status::kInvalidArgument;
    if (!writable || key.hive() != Hive::kCurrentUser) return Status::kAccessDenied;
    std::string base, sub;
    if (!NormalizePath(key.path(), &base) || !NormalizePath(subpath, &sub)) {
        return Status::kInvalidArgument;
    }
    // Also catches a path of separators only, such as "\", which normalises to nothing. The root
    // can therefore never reach EraseTree.
    if (sub.empty()) return Status::kInvalidArgument;  // a key is deleted from its parent
    std::string target = base.empty() ? sub : base + "\\" + sub;
    return Mutate(key.hive(), [&](HiveData& data, bool* changed) {
        // The base is looked up first, so a handle whose own key is gone gives kKeyDeleted, and
        // only a missing subkey gives kNotFound.
        if (data.Find(base) == nullptr) return Status::kKeyDeleted;
        if (data.Find(target) == nullptr) return Status::kNotFound;
        // Without tree a key that still has subkeys is refused; its values do not protect it.
        if (!tree && data.HasChildren(target)) return Status::kAccessDenied;
        data.EraseTree(target);
        *changed = true;
        return Status::kOk;
    });
}

}  // namespace

Status Key::DeleteSubKey(std::u16string_view subpath) const {
    return DeleteSub(*this, access_ == Access::kWrite, subpath, false);
}

Status Key::DeleteSubKeyTree(std::u16string_view subpath) const {
    return DeleteSub(*this, access_ == Access::kWrite, subpath, true);
}

// Gives the names of the direct subkeys, without their paths, in the order of their folded form.
// names is replaced only on success.
Status Key::EnumSubKeys(std::vector<std::u16string>* names) const {
    if (!open_) return Status::kInvalidArgument;
    std::string key;
    if (!NormalizePath(path_, &key)) return Status::kInvalidArgument;
    HiveData data;
    Status st = Load(hive_, &data);
    if (st != Status::kOk) return st;
    if (data.Find(key) == nullptr) return Status::kKeyDeleted;
    std::vector<std::u16string> result;
    for (const auto& name : data.Children(key)) {
        std::u16string wide;
        if (!ToUtf16(name, &wide)) return Status::kBadHive;
        result.push_back(std::move(wide));
    }
    *names = std::move(result);
    return Status::kOk;
}

// Gives the values in stored order, the default value under an empty name. One load serves the
// whole list, so it is a consistent picture, while a later QueryValue reads the file again.
Status Key::EnumValues(std::vector<NamedValue>* values) const {
    if (!open_) return Status::kInvalidArgument;
    std::string key;
    if (!NormalizePath(path_, &key)) return Status::kInvalidArgument;
    HiveData data;
    Status st = Load(hive_, &data);
    if (st != Status::kOk) return st;
    Node* node = data.Find(key);
    if (node == nullptr) return Status::kKeyDeleted;
    std::vector<NamedValue> result;
    for (const auto& v : node->values) {
        NamedValue nv;
        nv.value.type = v.type;
        nv.value.number = v.number;
        // Text is converted only for strings; for a number it stays empty. One failed conversion
        // fails the whole call, and values keeps what it held.
        if (!ToUtf16(v.name, &nv.name) ||
            (v.type == Type::kString && !ToUtf16(v.text, &nv.value.text))) {
            return Status::kBadHive;
        }
        result.push_back(std::move(nv));
    }
    *values = std::move(result);
    return Status::kOk;
}

}  // namespace reg
