// Settings keys and values kept in file-backed hives.
//
// Two hives:
//   kCurrentUser   $XDG_CONFIG_HOME/Norvik Veloranet/registry.ini (default ~/.config), the
//                  user's own; readable and writable. The folder is created (mode 0700) and the
//                  file written (mode 0600) at the first change.
//   kLocalMachine  <install>/System/machine.ini, written by the install step and read-only to
//                  the program. The value "Path" of the key kInstallRootKey is always the
//                  install folder the program runs from (vfs::InstallFolder), whatever the
//                  file holds and also when it is missing.
//
// Key paths are made of names separated by "\" (empty parts are ignored, so "a\\b\" is "a\b");
// key and value names are compared without regard to case and keep the case they were created
// with. A value is text (kString) or a 32-bit number (kDword); the empty name is the key's
// default value. Names and texts are UTF-16 here and UTF-8 in the files.
//
// Every call reads the hive file afresh, so changes by other processes are seen at once; each
// change re-reads the file under an exclusive lock (flock on "<file>.lock") and replaces it
// atomically, so concurrent writers never lose each other's keys and a failed write leaves the
// old file whole. A hive file that cannot be read as a hive answers kBadHive to every call and
// is never overwritten. All functions are safe to call from any thread.
//
// File form (a GLib key file): one group per key, named by its path; one entry per value, named
// by the value name ("@" for the default value), holding "sz:<text>" or "dword:<decimal>". In
// names, "%", "[", "]", "=", control characters, a leading or trailing space, a leading "#"
// and, in value names, a leading "@" are written as %XX (hexadecimal UTF-8 bytes). A hand-made
// entry without either prefix is read as text. Example:
//
//   [SOFTWARE\NORVIK CORPORATION\Veloranet\10.0\Map]
//   Host=sz:map.example.invalid
//   Port=dword:8080
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

enum class Hive { kCurrentUser, kLocalMachine };

// Results; the numbers are those of the equivalent registry errors.
enum class Status : int32_t {
    kOk = 0,
    kNotFound = 2,          // no such key or value: callers fall back to their defaults
    kAccessDenied = 5,      // read-only hive or handle, or a key deleted while it has subkeys
    kInvalidArgument = 87,  // malformed name or path (invalid UTF-16, embedded NUL, too long)
    kBadHive = 1009,        // the hive file exists but is not a readable hive
    kIoError = 1016,        // the hive file could not be read or written
    kKeyDeleted = 1018,     // the key of this handle no longer exists
    kWrongType = 1630,      // the value exists with the other type
};

enum class Type : uint32_t { kString = 1, kDword = 4 };

enum class Access { kRead, kWrite };

struct Value {
    Type type = Type::kString;
    std::u16string text;  // kString
    uint32_t number = 0;  // kDword
};

struct NamedValue {
    std::u16string name;
    Value value;
};

// The product's keys.
inline constexpr char16_t kProductKey[] = u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0";
inline constexpr char16_t kInstallRootKey[] =
    u"SOFTWARE\\NORVIK CORPORATION\\Veloranet\\10.0\\InstallRoot";
inline constexpr char16_t kInstallRootValue[] = u"Path";

// Limits of names, in UTF-16 units, as the registry has them.
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;

// The file that holds a hive (false when its base folder cannot be found).
bool HiveFile(Hive hive, std::string* out);

class Key;

// Opens an existing key (kNotFound when it does not exist). Write access to kLocalMachine is
// refused. The empty path is the hive's root.
Status OpenKey(Hive hive, std::u16string_view path, Access access, Key* out);
// Opens a key for writing, creating it and every missing parent (kCurrentUser only).
Status CreateKey(Hive hive, std::u16string_view path, Key* out);

// An open key: a hive, a path and the access it was opened with. Copyable; nothing to close.
class Key {
public:
    Key() = default;
    bool IsOpen() const { return open_; }
    Hive hive() const { return hive_; }
    const std::u16string& path() const { return path_; }

    Status OpenSubKey(std::u16string_view subpath, Access access, Key* out) const;
    Status CreateSubKey(std::u16string_view subpath, Key* out) const;

    // kNotFound when the value is missing; the typed forms answer kWrongType for the other
    // type and leave out untouched on any failure.
    Status QueryValue(std::u16string_view name, Value* out) const;
    Status QueryString(std::u16string_view name, std::u16string* out) const;
    Status QueryDword(std::u16string_view name, uint32_t* out) const;

    // Changes need a handle opened for writing (kAccessDenied otherwise).
    Status SetValue(std::u16string_view name, const Value& value) const;
    Status SetString(std::u16string_view name, std::u16string_view text) const;
    Status SetDword(std::u16string_view name, uint32_t number) const;
    Status DeleteValue(std::u16string_view name) const;
    // Deletes a subkey that has no subkeys of its own (kAccessDenied when it has some).
    Status DeleteSubKey(std::u16string_view subpath) const;
    // Deletes a subkey with everything below it.
    Status DeleteSubKeyTree(std::u16string_view subpath) const;

    // Names of the direct subkeys, ordered without regard to case.
    Status EnumSubKeys(std::vector<std::u16string>* names) const;
    // The values, in the order they were first set.
    Status EnumValues(std::vector<NamedValue>* values) const;

private:
    friend Status OpenKey(Hive, std::u16string_view, Access, Key*);
    friend Status CreateKey(Hive, std::u16string_view, Key*);
    Key(Hive hive, std::u16string path, Access access)
        : open_(true), hive_(hive), access_(access), path_(std::move(path)) {}

    bool open_ = false;
    Hive hive_ = Hive::kCurrentUser;
    Access access_ = Access::kRead;
    std::u16string path_;
};

}  // namespace reg
