// The class registry: which module file implements a class, and the functions that find a
// class by its ProgID, load its module and create its objects.
//
// Records live in two class hives, both GLib key files:
//   install  <install>/System/classes.ini, written when a module registers itself (the build
//            runs regmodule on every module against the staged tree; the install step copies
//            the file along). Mode 0644.
//   user     $XDG_CONFIG_HOME/Norvik Veloranet/classes.ini (default ~/.config), optional, for
//            classes one user registers for himself. Folder 0700, file 0600.
// Look-ups ask the user hive first: a ProgID or CLSID recorded there hides the install record
// of the same name as a whole (records are not merged field by field).
//
// File form: one group per class and one per ProgID. CLSIDs are written "{XXXXXXXX-...}" in
// upper case and read without regard to case; ProgIDs are compared without regard to case.
//
//   [CLSID {6A1C2E7B-0D55-4F0B-9E2C-6F2B3C4D5E60}]
//   Module=VLNMap.so
//   ProgID=Nvk.Veloranet.MapObject.5
//   VersionIndependentProgID=Nvk.Veloranet.MapObject
//
//   [ProgID Nvk.Veloranet.MapObject.5]
//   CLSID={6A1C2E7B-0D55-4F0B-9E2C-6F2B3C4D5E60}
//
//   [ProgID Nvk.Veloranet.MapObject]
//   CLSID={6A1C2E7B-0D55-4F0B-9E2C-6F2B3C4D5E60}
//   CurVer=Nvk.Veloranet.MapObject.5
//
// Module is either a path relative to the System folder of the install tree the program runs
// from (vfs::InstallFolder), written for modules that live there, so an installed copy of the
// tree keeps working, or an absolute path. A relative value with an empty, "." or ".." part is
// refused. Before a module is loaded its file (links resolved) must be a regular file owned by
// root or by this user and not writable by others, in a folder that others cannot write to
// unless the folder has the sticky bit; a hive file that fails the same test is ignored. A
// module is loaded by its absolute path only, so the library search path and the current
// folder are never searched.
//
// Every change takes an exclusive lock (flock on the hive's folder), re-reads the file and
// replaces it atomically; a hive file that exists but cannot be read as a key file is ignored
// by look-ups and never overwritten.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/com/com.h"

// ---------------------------------------------------------------------------------------------
// The runtime functions, under the names ported code calls them by.
// ---------------------------------------------------------------------------------------------

// Server contexts. Only in-process servers exist: a request without CLSCTX_INPROC_SERVER
// finds no class.
enum tagCLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL =
        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};

// Answer of DllRegisterServer and DllUnregisterServer when the records could not be written.
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);

// Counted per thread, for code that brackets its work with them: the first CoInitialize of a
// thread answers S_OK, later ones S_FALSE; CoUninitialize undoes one. Nothing else depends on
// them.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// The class of a ProgID (versioned or version-independent). E_INVALIDARG for null arguments,
// CO_E_CLASSSTRING when no hive records the ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
// The ProgID of a class (the versioned one when recorded, else the version-independent one),
// allocated with CoTaskMemAlloc. REGDB_E_CLASSNOTREG when the class or its ProgID is not
// recorded.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);

// The class factory (or any interface riid of it) of a class: the module of its record is
// loaded once and kept, and its DllGetClassObject asked. reserved must be null.
// REGDB_E_CLASSNOTREG when the class is not recorded or its module is missing, refused, not a
// loadable shared object or lacks DllGetClassObject; else DllGetClassObject's answer.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* reserved, REFIID riid, void** ppv);
// Creates an object: CoGetClassObject, then IClassFactory::CreateInstance. Aggregation is not
// offered (CLASS_E_NOAGGREGATION for a non-null outer, before anything is loaded). A failing
// factory's answer is passed on. *ppv is null on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv);
// Unloads every module loaded here whose DllCanUnloadNow answers S_OK. Call it on the thread
// that owns the objects; a module without DllCanUnloadNow stays loaded.
void CoFreeUnusedLibraries();

// Memory handed between modules (ProgIDFromCLSID's answer and the like).
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* p);

namespace com {

// ---------------------------------------------------------------------------------------------
// Class records
// ---------------------------------------------------------------------------------------------
enum class ClassScope { kInstall, kUser };

struct ClassRecord {
    CLSID clsid{};
    std::string prog_id;                      // versioned ProgID, e.g. "Nvk.Veloranet.MapObject.5"
    std::string version_independent_prog_id;  // e.g. "Nvk.Veloranet.MapObject"; may be empty
    std::string module;                       // as stored: relative to System, or absolute
};

// The file that holds a scope's records (false when its base folder cannot be found).
bool ClassHiveFile(ClassScope scope, std::string* out);

// A ProgID is 1 to 39 characters of ASCII letters, digits, "." and "_", starting with a letter.
bool IsValidProgId(std::string_view prog_id);

// The Module value to record for a module file: its path below <install_root>/System when it
// lies there, else its absolute path (both with links resolved). False when the file does not
// exist.
bool StoredModuleValue(const std::string& module_file, const std::string& install_root,
                       std::string* out);

// Writes the records of each class: its CLSID record (replaced whole) and a record for each of
// its ProgIDs (replacing any record of that ProgID). All in one change of the file.
// E_INVALIDARG for a malformed ProgID or module value, E_ACCESSDENIED when the file or folder
// may not be written, SELFREG_E_CLASS when the file is not a readable hive or cannot be written.
HRESULT WriteClassRecords(ClassScope scope, std::span<const ClassRecord> records);
// Removes the records of each class: its CLSID record and the ProgID records that name it.
// With only_module non-empty, a class whose CLSID record names another module is left alone.
// Removing what is not there succeeds.
HRESULT RemoveClassRecords(ClassScope scope, std::span<const CLSID> classes,
                           std::string_view only_module = {});

// Look-ups, user hive first. FindProgId answers the CLSID of a ProgID; FindClassRecord the
// record of a class and the scope it came from. False when not recorded.
bool FindProgId(std::string_view prog_id, CLSID* clsid);
bool FindClassRecord(REFCLSID clsid, ClassRecord* record, ClassScope* scope = nullptr);

// The file a recorded Module value names, checked as described at the top; false with the
// reason in *why when it is refused or missing.
bool ResolveModuleFile(const std::string& stored, std::string* file, std::string* why);

// What went wrong in this thread's last failing call of the functions above (the dynamic
// loader's message for a module that would not load); empty after a call that succeeded.
std::string LastClassError();

// ---------------------------------------------------------------------------------------------
// The module side, used by the exports that platform/com/module.h defines.
// ---------------------------------------------------------------------------------------------
using ClassObjectFunction = HRESULT (*)(REFIID riid, void** ppv);

struct ModuleClass {
    const CLSID* clsid;
    const char* prog_id;                      // may be null
    const char* version_independent_prog_id;  // may be null
    ClassObjectFunction get_class_object;     // makes the class's factory and asks it for riid
};

HRESULT ModuleGetClassObject(std::span<const ModuleClass> classes, REFCLSID clsid, REFIID riid,
                             void** ppv);
// Registration records the module that holds own_symbol (found with dladdr) in the install
// hive of vfs::InstallFolder(), which regmodule sets through VLN_INSTALL_ROOT.
HRESULT ModuleRegister(std::span<const ModuleClass> classes, const void* own_symbol);
HRESULT ModuleUnregister(std::span<const ModuleClass> classes, const void* own_symbol);
HRESULT ModuleCanUnloadNow();

}  // namespace com
