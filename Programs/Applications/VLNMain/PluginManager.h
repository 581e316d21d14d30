// The plug-in manager (Frame.PluginManager): the records of every module the program can load,
// read from CurrentVersion.xml in the install tree's Version folder; the plug-ins' objects,
// created by ProgID on first use and connected to the frame; their running marks; one work item
// per plug-in; and the user's order of the function buttons (the important and the normal
// function list, saved in the settings section "PMng").
//
// Script names (DISPID 1000 + row), all methods:
//   0 GetPluginList()        a new container of plug-in items, important functions first
//   1 GetPlugin(ID)          the plug-in's object (created and connected when needed)
//   2 GetPluginWork(ID)      the plug-in's work item (created on first use)
//   3 SetFunctionOrder(IDs)  rebuilds the normal list from comma-separated IDs, then the
//                            frame's "SetLayout"
//   4 OnQuitApplication()    frame event: writes the two lists into the section "PMng"
// GetPlugin and GetPluginWork answer VT_EMPTY (and S_OK) for an ID without a record and when the
// object cannot be created; a record without ProgID (other than "System") answers a null
// VT_DISPATCH. Calls with fewer arguments than a name takes answer DISP_E_BADPARAMCOUNT.
//
// A plug-in item has the properties ID, Name, DispName, LargeIconPath, SmallIconPath, Version
// (texts), FuncType (VT_I4, the record's Type) and Important (VT_I2: -1 when the record's
// Important is exactly 1, else 0).
//
// Record texts are cut to their field sizes: each field holds what fits a buffer of that many
// bytes of CP932 with its terminating zero, cut between characters (a character CP932 cannot
// carry counts as one byte). Numbers are read from their leading decimal digits (leading
// blanks and a sign allowed, the value kept within 32 bits). IDs are compared with case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNMain/FrameServices.h"
#include "core/Dispatch.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace xml {
class Document;
}

namespace vlnmain {

// The record ID of the built-in system page.
inline constexpr char16_t kSystemPluginId[] = u"System";

struct PluginRecord {
    // Field sizes in CP932 bytes, terminating zero included.
    static constexpr size_t kIdSize = 20;
    static constexpr size_t kNameSize = 40;
    static constexpr size_t kDispNameSize = 40;
    static constexpr size_t kIconSize = 260;
    static constexpr size_t kProgIdSize = 100;
    static constexpr size_t kVersionSize = 32;

    std::u16string ID;
    std::u16string Name;
    std::u16string DispName;
    // <install>/Plugins/<ID>/<element text>.
    std::u16string LargeIcon;
    std::u16string SmallIcon;
    // Empty for a record without an object.
    std::u16string ProgID;
    std::u16string Version;
    // 1, 2 or 3: a function of the function lists; 3: at most one runs; 1 and 3: a running job
    // is cancelled on stop. Other values: core modules and other objects.
    int32_t Type = 0;
    // Non-zero: an important function.
    int32_t Important = 0;

    com::DispPtr object;  // created on first use, kept until the manager ends
    com::DispPtr work;    // created on first GetPluginWork, kept for the whole run
    bool running = false;

    bool IsFunction() const { return Type >= 1 && Type <= 3; }
};

class CPluginManager : public core::IDispatchNoTIImpl<CPluginManager>,
                       public core::CConnectFrameSink<CPluginManager>,
                       public IFramePluginManager {
public:
    // Makes the object of the "System" record; null when it cannot be made.
    using SystemObjectFactory = std::function<com::DispPtr()>;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    static const core::DispatchEntry<CPluginManager>* GetDispatchEntries();

    // Without a factory the "System" record answers E_FAIL when its object is asked for.
    void SetSystemObjectFactory(SystemObjectFactory factory) {
        systemFactory_ = std::move(factory);
    }

    // Reads the records from CurrentVersion.xml and the saved order from the frame's settings
    // section "PMng" (when connected and the section exists; else the lists keep file order).
    // Shows a message box and answers E_FAIL when the Version folder is unknown, the file does
    // not exist or does not load as XML; S_OK otherwise.
    HRESULT LoadVersionFile();

    // The first record with that ID, or null.
    const PluginRecord* FindRecord(std::u16string_view id) const;
    // The plug-in's record with its object made and connected when it has none yet: E_FAIL for
    // an unknown ID (or "System" without a factory), the creation's HRESULT when it fails (the
    // record then stays without object); S_OK otherwise. *record (may be null) is set on
    // success only.
    HRESULT GetOrCreatePlugin(std::u16string_view id, const PluginRecord** record = nullptr);

    // IFramePluginManager. StartPlugin of a Type 3 plug-in first stops every running Type 3
    // plug-in through the frame's "StopPlugin" (here, when that leaves it running).
    HRESULT StartPlugin(std::u16string_view id) override;
    bool StopPlugin(std::u16string_view id) override;
    HRESULT RestartPlugin(std::u16string_view id) override;
    com::DispPtr GetPluginWork(std::u16string_view id) override;
    IDispatch* Dispatch() override { return static_cast<IDispatch*>(this); }

    // Rebuilds the normal list from comma-separated IDs and calls the frame's "SetLayout".
    void SetFunctionOrder(std::u16string_view ids);
    // The function lists, in display order.
    const std::vector<std::u16string>& ImportantList() const { return important_; }
    const std::vector<std::u16string>& NormalList() const { return normal_; }

    // Connecting also registers the manager as the frame's event sink; disconnecting calls
    // "DisconnectFrame" on every plug-in object made so far, unregisters and lets the frame go.
    bool ConnectFrame(IDispatch* pFrame) override;
    bool DisconnectFrame() override;

    // Handlers of the name table.
    HRESULT GetPluginList(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPlugin(DISPPARAMS* p, VARIANT* r);
    HRESULT GetPluginWork(DISPPARAMS* p, VARIANT* r);
    HRESULT SetFunctionOrder(DISPPARAMS* p, VARIANT* r);
    HRESULT OnQuitApplication(DISPPARAMS* p, VARIANT* r);

protected:
    CPluginManager() = default;
    ~CPluginManager() override = default;
    template <class, class>
    friend class com::Object;

private:
    CPluginManager(const CPluginManager&) = delete;
    CPluginManager& operator=(const CPluginManager&) = delete;

    std::shared_ptr<PluginRecord> Find(std::u16string_view id) const;
    // Reads the records from a loaded document (the element children of its element
    // VersionList) and puts the functions in file order into the two lists.
    void ReadRecords(const xml::Document& doc);
    void RebuildImportantList(std::u16string_view ids);
    void RebuildNormalList(std::u16string_view ids);
    // Stops a running plug-in through the frame's "StopPlugin", so OnStopPlugin fires; stops it
    // here when that call leaves it running (no frame, or the frame did not reach us).
    void StopThroughFrame(const std::shared_ptr<PluginRecord>& record);

    // Records in file order. Held by shared pointers so a record stays valid while calls out
    // of the manager (which may call back into it) run.
    std::vector<std::shared_ptr<PluginRecord>> records_;
    std::vector<std::u16string> important_;
    std::vector<std::u16string> normal_;
    SystemObjectFactory systemFactory_;
};

}  // namespace vlnmain
