/*
 * Keeps one shared record per module listed in the version file; the two ID lists, the plug-in
 * objects, the running marks and the work items hang on these records. LoadVersionFile fills the
 * records, then reorders the lists by the saved texts, which OnQuitApplication writes back in the
 * same form. Calls to the frame or a plug-in may come back in here, so methods hold a record by
 * shared pointer while calling out. ConnectFrame belongs before LoadVersionFile, which reads the
 * saved order through the frame, and before the first GetOrCreatePlugin, which hands the frame to
 * an object only when making it.
 */
#include "Programs/Applications/VLNMain/PluginManager.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "core/Item.h"
#include "core/Utility.h"
#include "core/XmlDom.h"
#include "platform/com/classreg.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/xml/dom.h"

namespace vlnmain {
namespace {

using core::DispArgs;
using Row = core::DispatchEntry<CPluginManager>;

constexpr char16_t kProductCaption[] = u"Norvik Veloranet";
constexpr char16_t kNoVersionFolder[] =
    u"バージョン情報が取得できません。\nVeloranetを再インストールしてください。\n";
constexpr char16_t kNoVersionFile[] =
    u"バージョンファイルが見つかりません。\nVeloranetを再インストールしてください。\n";
constexpr char16_t kBadVersionFile[] =
    u"バージョンファイルが読み込めません。\nVeloranetを再インストールしてください。\n";

constexpr char kVersionFileName[] = "CurrentVersion.xml";
// LoadVersionFile reads with these three names and OnQuitApplication writes with them; changing
// one orphans the order already saved under the old name.
constexpr char16_t kSettingsSection[] = u"PMng";
constexpr char16_t kImportantListName[] = u"ImptFunctionList";
constexpr char16_t kNormalListName[] = u"FunctionList";

void ShowLoadMessage(const char16_t* text) {
    ui::MessageBox(ui::WindowRef(), text, kProductCaption, ui::MB_OK);
}

// The two halves of a UTF-16 pair: U+20BB7, for example, is stored as D842 followed by DFB7.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The longest prefix of text whose CP932 form fits a field of size bytes with its terminating
// zero, cut between characters.
// A name that stays inside the folder it is joined to: no separator, no NUL, not "." or "..".
// The version file comes from update packages, so its names are checked before they become
// paths.
bool IsPlainName(std::u16string_view name) {
    if (name == u"." || name == u"..") return false;
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it and look for the two separators only.
    return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

std::u16string CutToField(std::u16string_view text, size_t size) {
    // One byte is reserved for the terminating zero, so size must be at least 1 or the subtraction
    // wraps. With kIdSize 20 the limit is 19: nine two-byte characters use 18 bytes, and a tenth
    // would make 20 and is left out.
    const size_t limit = size - 1;
    size_t used = 0;
    size_t end = 0;
    while (end < text.size()) {
        size_t units = 1;
        // A surrogate pair is measured and kept as one character, so the cut cannot fall between
        // its halves; an unpaired half counts as a character of its own.
        if (IsHighSurrogate(text[end]) && end + 1 < text.size() && IsLowSurrogate(text[end + 1])) {
            units = 2;
        }
        const size_t bytes = text::Cp932Length(text.substr(end, units));
        if (used + bytes > limit) break;
        used += bytes;
        end += units;
    }
    return std::u16string(text.substr(0, end));
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The value of the leading decimal digits (after blanks and an optional sign), kept within the
// 32-bit range; 0 when there are none.
int32_t LeadingDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Holding the value at 2147483648 after each digit keeps the next multiplication far
        // inside 64 bits, however long the digit run is. That bound is one above INT32_MAX so that
        // "-2147483648" still comes out exactly; the same digits without the sign are clamped to
        // 2147483647 below.
        value = value * 10 + (text[i] - u'0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The comma-separated tokens of text, as they stand (not trimmed); empty tokens are passed over.
std::vector<std::u16string_view> SplitIds(std::u16string_view text) {
    std::vector<std::u16string_view> tokens;
    size_t start = 0;
    // start may equal the size after a trailing comma or for an empty text; that last round finds
    // an empty token, adds nothing and ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(u',', start);
        if (comma == std::u16string_view::npos) comma = text.size();
        if (comma > start) tokens.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return tokens;
}

// Writes the form SplitIds reads: {A, B} becomes "A,B" and an empty list becomes an empty text.
// IDs have to be free of commas to come back as the same tokens.
std::u16string JoinIds(const std::vector<std::u16string>& ids) {
    std::u16string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += u',';
        out += ids[i];
    }
    return out;
}

bool Contains(const std::vector<std::u16string>& list, std::u16string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Creates the class of a ProgID as IDispatch, in any server context.
HRESULT CreateByProgId(const std::u16string& progId, com::DispPtr* object) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    com::DispPtr created;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                          reinterpret_cast<void**>(created.Out()));
    if (FAILED(hr)) return hr;
    // A success without a pointer is turned into an error, so S_OK from here means *object is not
    // null. On every failure *object is left as it was.
    if (!created) return E_NOINTERFACE;
    *object = std::move(created);
    return S_OK;
}

// Reads a property of an object and tells whether it read as true.
bool ReadFlag(const com::DispPtr& object, const char16_t* name, bool* isTrue) {
    com::Variant value;
    if (FAILED(object.GetPropertyByName(name, &value))) return false;
    *isTrue = com::ToBool(value);
    return true;
}

HRESULT PutText(IDispatch* item, const char16_t* name, std::u16string_view value) {
    com::Variant v(value);
    return core::PutItemProperty(item, name, &v);
}

// A new plug-in item made from a record; null when it cannot be made.
com::DispPtr MakePluginItem(const PluginRecord& rec) {
    com::DispPtr item = core::NewItem();
    if (!item) return item;
    com::Variant funcType(rec.Type);
    // The cast makes the property a 16-bit integer, -1 or 0. It is narrower than the test that
    // picks the list: a record with Important 2 stands in the important list, yet its item carries
    // 0.
    com::Variant important(static_cast<int16_t>(rec.Important == 1 ? VARIANT_TRUE : VARIANT_FALSE));
    if (FAILED(PutText(item, u"ID", rec.ID)) || FAILED(PutText(item, u"Name", rec.Name)) ||
        FAILED(PutText(item, u"DispName", rec.DispName)) ||
        FAILED(PutText(item, u"LargeIconPath", rec.LargeIcon)) ||
        FAILED(PutText(item, u"SmallIconPath", rec.SmallIcon)) ||
        FAILED(PutText(item, u"Version", rec.Version)) ||
        FAILED(core::PutItemProperty(item, u"FuncType", &funcType)) ||
        FAILED(core::PutItemProperty(item, u"Important", &important))) {
        // The first property that fails stops the chain, and the partly filled item is dropped
        // rather than returned.
        return com::DispPtr();
    }
    return item;
}

}  // namespace

HRESULT CPluginManager::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const core::DispatchEntry<CPluginManager>* CPluginManager::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    using P = CPluginManager;
    // DISPIDs follow the row index, so new names go after row 4 and before the end row.
    // GetPluginWork and SetFunctionOrder are overloaded; the handler type of the row selects the
    // DISPPARAMS version.
    static const Row kRows[] = {
        {&P::GetPluginList, nullptr, M, u"GetPluginList"},           // 0
        {&P::GetPlugin, nullptr, M, u"GetPlugin", 1},                // 1
        {&P::GetPluginWork, nullptr, M, u"GetPluginWork", 1},        // 2
        {&P::SetFunctionOrder, nullptr, M, u"SetFunctionOrder", 1},  // 3
        {&P::OnQuitApplication, nullptr, M, u"OnQuitApplication"},   // 4
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// --- Records ----------------------------------------------------------------------------------

HRESULT CPluginManager::LoadVersionFile() {
    // Each failure below returns before ReadRecords clears anything, so a failed load keeps the
    // records and lists of an earlier one.
    std::string folder;
    if (!core::GetVersionFolder(&folder, true)) {
        ShowLoadMessage(kNoVersionFolder);
        return E_FAIL;
    }
    const std::string path = folder + "/" + kVersionFileName;
    // With an error_code, exists reports a failed lookup through it instead of throwing out of
    // this method.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        ShowLoadMessage(kNoVersionFile);
        return E_FAIL;
    }
    xml::Document doc;
    if (!core::XmlLoadDocument(com::Variant(std::u16string_view(text::Utf8ToUtf16(path))), doc)) {
        ShowLoadMessage(kBadVersionFile);
        return E_FAIL;
    }
    // This has to come before the rebuilds below, which accept only IDs found in the records. It
    // also leaves both lists in file order, which stands when no saved section is found.
    ReadRecords(doc);

    // The saved order, when the settings have one.
    com::DispPtr section;
    com::Variant profile;
    if (m_pFrame && SUCCEEDED(m_pFrame.GetPropertyByName(u"Profile", &profile))) {
        com::DispPtr store = com::ToDispatch(profile);
        com::Variant name{std::u16string_view(kSettingsSection)};
        com::Variant answer;
        if (store && SUCCEEDED(store.Invoke1(u"Read", &name, &answer))) {
            section = com::ToDispatch(answer);
        }
    }
    if (section) {
        std::u16string important;
        std::u16string normal;
        section.GetStr(kImportantListName, &important);
        section.GetStr(kNormalListName, &normal);
        RebuildImportantList(important);
        RebuildNormalList(normal);
    }
    return S_OK;
}

void CPluginManager::ReadRecords(const xml::Document& doc) {
    // Loading again makes new records, so the manager no longer holds the objects, work items and
    // running marks of the old ones.
    records_.clear();
    important_.clear();
    normal_.clear();

    xml::Node list;
    core::XmlSelectSingleNode(doc.AsNode(), u"VersionList", list);
    core::XmlNodeList children;
    // Without a VersionList element there are no children: the records end up empty and the load
    // still succeeds.
    if (list) core::XmlGetChildNodes(list, children);

    std::u16string pluginsBase;
    std::string root;
    if (core::GetInstallRoot(&root)) pluginsBase = text::Utf8ToUtf16(root) + u"/Plugins/";

    for (const xml::Node& child : children) {
        if (child.Type() != xml::NodeType::Element) continue;
        auto field = [&child](const char16_t* name) { return core::XmlGetNodeText(child, name); };
        auto rec = std::make_shared<PluginRecord>();
        rec->ID = CutToField(field(u"ID"), PluginRecord::kIdSize);
        rec->Name = CutToField(field(u"Name"), PluginRecord::kNameSize);
        rec->DispName = CutToField(field(u"DispName"), PluginRecord::kDispNameSize);
        // Uses the ID after it was cut to its field, so a plug-in folder must be named by the cut
        // form.
        const std::u16string iconFolder = pluginsBase + rec->ID + u"/";
        // An icon whose folder or name would lead out of the plug-in's folder has no path.
        auto iconPath = [&](const std::u16string& name) {
            if (!IsPlainName(rec->ID) || !IsPlainName(name)) return std::u16string();
            return CutToField(iconFolder + name, PluginRecord::kIconSize);
        };
        rec->LargeIcon = iconPath(field(u"LargeIcon"));
        rec->SmallIcon = iconPath(field(u"SmallIcon"));
        rec->ProgID = CutToField(field(u"ProgID"), PluginRecord::kProgIdSize);
        rec->Version = CutToField(field(u"Version"), PluginRecord::kVersionSize);
        // A text without leading digits gives 0, which IsFunction rejects; such a record is kept
        // but stands in neither list.
        rec->Type = LeadingDecimal(field(u"Type"));
        rec->Important = LeadingDecimal(field(u"Important"));
        // Must run before the record is moved into records_, after which rec is null. The lists
        // store the ID and not the record.
        if (rec->IsFunction()) (rec->Important ? important_ : normal_).push_back(rec->ID);
        records_.push_back(std::move(rec));
    }
}

// A linear search in file order, so the first of several equal IDs wins. It compares with the
// stored, cut ID; a longer original text does not match.
std::shared_ptr<PluginRecord> CPluginManager::Find(std::u16string_view id) const {
    for (const auto& rec : records_) {
        if (rec->ID == id) return rec;
    }
    return nullptr;
}

const PluginRecord* CPluginManager::FindRecord(std::u16string_view id) const {
    // The temporary shared pointer ends here, and the result stays valid only as long as records_
    // holds the record, that is until the next ReadRecords.
    return Find(id).get();
}

// --- Function lists ---------------------------------------------------------------------------

void CPluginManager::RebuildImportantList(std::u16string_view ids) {
    std::vector<std::u16string> list;
    for (std::u16string_view token : SplitIds(ids)) {
        std::shared_ptr<PluginRecord> rec = Find(token);
        if (rec && rec->IsFunction() && rec->Important != 0) list.push_back(rec->ID);
    }
    for (const auto& rec : records_) {
        if (rec->IsFunction() && rec->Important != 0 && !Contains(list, rec->ID)) {
            list.push_back(rec->ID);
        }
    }
    important_ = std::move(list);
}

// With the records A, B, C, D, System in file order, all normal functions, the text "B,C" first
// gives B, C. A is then put in front, D in front of A, and System at the end: D, A, B, C, System.
// If the text names System, it stays at the place given there.
void CPluginManager::RebuildNormalList(std::u16string_view ids) {
    std::vector<std::u16string> list;
    for (std::u16string_view token : SplitIds(ids)) {
        std::shared_ptr<PluginRecord> rec = Find(token);
        if (rec && rec->IsFunction() && rec->Important == 0) list.push_back(rec->ID);
    }
    // Functions the text does not name: the system page goes last, any other goes first.
    for (const auto& rec : records_) {
        if (!rec->IsFunction() || rec->Important != 0 || Contains(list, rec->ID)) continue;
        if (rec->ID == kSystemPluginId) {
            list.push_back(rec->ID);
        } else {
            list.insert(list.begin(), rec->ID);
        }
    }
    normal_ = std::move(list);
}

void CPluginManager::SetFunctionOrder(std::u16string_view ids) {
    RebuildNormalList(ids);
    // The list is replaced first, so a frame that reads it back during SetLayout sees the new
    // order.
    if (m_pFrame) m_pFrame.Invoke0(u"SetLayout");
}

// --- Objects and running marks -----------------------------------------------------------------

HRESULT CPluginManager::GetOrCreatePlugin(std::u16string_view id, const PluginRecord** record) {
    std::shared_ptr<PluginRecord> rec = Find(id);
    if (!rec) return E_FAIL;
    // An object is made once and reused. A failed creation stores nothing, so the next call tries
    // again; a record without ProgID succeeds with a null object, which callers have to expect.
    if (!rec->object) {
        com::DispPtr object;
        if (rec->ID == kSystemPluginId) {
            if (!systemFactory_) return E_FAIL;
            object = systemFactory_();
            if (!object) return E_FAIL;
        } else if (!rec->ProgID.empty()) {
            // std::addressof yields the address of the smart pointer itself, even where its class
            // overloads the & operator.
            HRESULT hr = CreateByProgId(rec->ProgID, std::addressof(object));
            if (FAILED(hr)) return hr;
        }
        if (object) {
            // Kept before it is connected, so a plug-in that asks for itself from inside its
            // ConnectFrame gets this object rather than a second one.
            rec->object = object;
            com::Variant frame(m_pFrame.Get());
            object.Invoke1(u"ConnectFrame", &frame);
        }
    }
    if (record) *record = rec.get();
    return S_OK;
}

void CPluginManager::StopThroughFrame(const std::shared_ptr<PluginRecord>& record) {
    if (m_pFrame) {
        com::Variant id{std::u16string_view(record->ID)};
        m_pFrame.Invoke1(u"StopPlugin", &id);
    }
    // When the frame has passed the stop on to StopPlugin, the mark is already cleared and this
    // does nothing; otherwise the direct call makes sure it is.
    if (record->running) StopPlugin(record->ID);
}

HRESULT CPluginManager::StartPlugin(std::u16string_view id) {
    std::shared_ptr<PluginRecord> rec = Find(id);
    if (!rec) return E_FAIL;
    // S_FALSE passes SUCCEEDED, so a caller that must know whether this call did the starting has
    // to compare with S_OK.
    if (rec->running) return S_FALSE;
    if (rec->Type == 3) {
        // The running ones are collected first because each stop calls out and may change records_
        // under a loop over it. The started plug-in is not among them, as it was not running
        // above.
        std::vector<std::shared_ptr<PluginRecord>> running;
        for (const auto& other : records_) {
            if (other->Type == 3 && other->running) running.push_back(other);
        }
        for (const auto& other : running) {
            // Checked again because stopping an earlier one may already have stopped this one too.
            if (other->running) StopThroughFrame(other);
        }
        // A sink of OnStopPlugin may have started this plug-in meanwhile.
        if (rec->running) return S_FALSE;
    }
    // Passes the record's own ID, which rec keeps alive; the caller's view could have lost its
    // text during the calls above. The mark is set only after the object was obtained, so a
    // failure leaves the plug-in not running, but Type 3 plug-ins stopped before stay stopped.
    HRESULT hr = GetOrCreatePlugin(rec->ID);
    if (FAILED(hr)) return hr;
    rec->running = true;
    return S_OK;
}

// The result tells whether the ID is known, not whether the plug-in was running. The object and
// the work item stay in the record for the next start.
bool CPluginManager::StopPlugin(std::u16string_view id) {
    std::shared_ptr<PluginRecord> rec = Find(id);
    if (!rec) return false;
    if ((rec->Type == 1 || rec->Type == 3) && rec->object) {
        // A reference of its own keeps the object alive through the three calls, whatever they do
        // to the record.
        com::DispPtr object = rec->object;
        bool exec = false;
        if (ReadFlag(object, u"Exec", &exec)) {
            bool cancelling = false;
            // If CancelExec cannot be read, cancelling stays false and a running job is still sent
            // Cancel. If Exec cannot be read, nothing is cancelled.
            ReadFlag(object, u"CancelExec", &cancelling);
            if (exec && !cancelling) object.Invoke0(u"Cancel");
        }
    }
    rec->running = false;
    return true;
}

HRESULT CPluginManager::RestartPlugin(std::u16string_view id) {
    std::shared_ptr<PluginRecord> rec = Find(id);
    if (!rec) return E_FAIL;
    // A plug-in that is not running is simply started. If a listener starts it again during the
    // stop, StartPlugin answers S_FALSE.
    if (rec->running) StopThroughFrame(rec);
    return StartPlugin(rec->ID);
}

com::DispPtr CPluginManager::GetPluginWork(std::u16string_view id) {
    std::shared_ptr<PluginRecord> rec = Find(id);
    if (!rec) return com::DispPtr();
    // When no item can be made, null is returned and stored, so the next call tries again.
    if (!rec->work) rec->work = core::NewItem();
    return rec->work;
}

// --- Frame connection -------------------------------------------------------------------------

bool CPluginManager::ConnectFrame(IDispatch* pFrame) {
    // A null frame is refused before anything changes, so an existing connection stays.
    if (!pFrame) return false;
    // A second frame replaces the first, which stops sending events here.
    if (m_pFrame) UnAdviseFrame();
    CConnectFrameSink<CPluginManager>::ConnectFrame(pFrame);
    AdviseFrame();
    return true;
}

bool CPluginManager::DisconnectFrame() {
    // The objects are copied out first: a plug-in may call back and alter records_ while it
    // disconnects, and the copies hold references until the loop ends. The manager's own link goes
    // last, so it is still connected to the frame during these calls.
    std::vector<com::DispPtr> objects;
    for (const auto& rec : records_) {
        if (rec->object) objects.push_back(rec->object);
    }
    for (const com::DispPtr& object : objects) object.Invoke0(u"DisconnectFrame");
    UnAdviseFrame();
    return CConnectFrameSink<CPluginManager>::DisconnectFrame();
}

// --- Handlers ---------------------------------------------------------------------------------

HRESULT CPluginManager::GetPluginList(DISPPARAMS*, VARIANT* r) {
    com::Ptr<core::CContainer> list = core::NewContainer();
    if (!list) return E_OUTOFMEMORY;
    // Iterates over pointers so that neither list is copied; the important list comes first. The
    // items are built anew from the records on each call, so a script that changes one does not
    // change its record.
    for (const std::vector<std::u16string>* ids : {&important_, &normal_}) {
        for (const std::u16string& id : *ids) {
            std::shared_ptr<PluginRecord> rec = Find(id);
            if (!rec) continue;
            com::DispPtr item = MakePluginItem(*rec);
            if (!item || !list->Add(item)) return E_OUTOFMEMORY;
        }
    }
    return core::SetResultDispatch(r, list->Dispatch());
}

HRESULT CPluginManager::GetPlugin(DISPPARAMS* p, VARIANT* r) {
    DispArgs a(p);
    const PluginRecord* rec = nullptr;
    com::Variant answer;
    // rec is set only on success, so it may be used only behind this test; a failure leaves the
    // answer empty.
    if (SUCCEEDED(GetOrCreatePlugin(a.Str(0), &rec))) answer = com::Variant(rec->object.Get());
    return core::SetResult(r, std::move(answer));
}

HRESULT CPluginManager::GetPluginWork(DISPPARAMS* p, VARIANT* r) {
    DispArgs a(p);
    const std::u16string id = a.Str(0);
    com::Variant answer;
    // The lookup comes first so that an unknown ID answers VT_EMPTY rather than a null object. The
    // text argument selects the overload that returns the work item, not this handler.
    if (Find(id)) answer = com::Variant(GetPluginWork(id).Get());
    return core::SetResult(r, std::move(answer));
}

HRESULT CPluginManager::SetFunctionOrder(DISPPARAMS* p, VARIANT*) {
    DispArgs a(p);
    SetFunctionOrder(a.Str(0));
    return S_OK;
}

HRESULT CPluginManager::OnQuitApplication(DISPPARAMS*, VARIANT*) {
    // Answers S_OK on every path, so lists that could not be saved do not show up as an error of
    // the quit event.
    com::DispPtr item = core::NewItem();
    if (!item) return S_OK;
    PutText(item, kImportantListName, JoinIds(important_));
    PutText(item, kNormalListName, JoinIds(normal_));
    com::Variant profile;
    if (m_pFrame && SUCCEEDED(m_pFrame.GetPropertyByName(u"Profile", &profile))) {
        com::DispPtr store = com::ToDispatch(profile);
        com::Variant section{std::u16string_view(kSettingsSection)};
        com::Variant value(item.Get());
        if (store) store.Invoke2(u"Write", &section, &value);
    }
    return S_OK;
}

}  // namespace vlnmain
