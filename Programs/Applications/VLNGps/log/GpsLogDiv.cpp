/*
 * Lets a script cut a part out of a GPS log or join two logs, with the user naming the result.
 * Both objects run in the same order: read the settings, resolve the script's relative paths
 * against the GPS folder, ask for a name in a modal dialog, then hand the paths to WriteLogPart or
 * JoinLogs. Settings that fail to read or resolve end the call before the dialog appears. The
 * folder is fetched once in the constructor, and the frame has to be put before a start call if
 * the dialog is to receive it. The division object also holds the layer it creates until it is
 * told to delete it.
 */
#include "Programs/Applications/VLNGps/log/GpsLogDiv.h"

#include <system_error>

#include "Programs/Applications/VLNBookmark/tree/BookmarkFile.h"
#include "Programs/Applications/VLNGps/dialogs/GpsDialogs.h"
#include "Programs/Applications/VLNGps/log/GpsDisp.h"
#include "Programs/Applications/VLNGps/log/GpsLogEdit.h"
#include "Programs/Applications/VLNGps/nmea/GpsLog.h"
#include "platform/text/codepage.h"

namespace vlngps {

namespace {

// False for a null settings object or a property that cannot be read; out is then left as it was.
// A value of another type is not refused here but goes through ToStr.
bool ReadText(IDispatch* settings, const char16_t* name, std::u16string* out) {
    com::Variant v;
    if (!settings || FAILED(com::DispPtr(settings).GetPropertyByName(name, &v))) return false;
    *out = com::ToStr(v);
    return true;
}

bool ReadNumber(IDispatch* settings, const char16_t* name, int32_t* out) {
    com::Variant v;
    if (!settings || FAILED(com::DispPtr(settings).GetPropertyByName(name, &v))) return false;
    *out = com::ToI4(v);
    return true;
}

// A log named by a script, relative to the GPS folder.
bool ScriptFile(const std::string& folder, const std::u16string& relative, std::string* out) {
    // An empty GPS folder or an empty name is refused before expansion, so a settings object with
    // a blank file name fails instead of being resolved to a path.
    return !folder.empty() && !relative.empty() &&
           vlnbookmark::ExpandScriptPath(folder, relative, out);
}

// Asks for the new log's name; the target path, or an empty text after Cancel.
bool AskTarget(const std::string& folder, const char16_t* prompt, IDispatch* frame,
               std::u16string* name, std::string* target) {
    // The folder goes to the dialog and is also put before the name below, so the target lies
    // directly in the GPS folder. With the folder "/gps" and the name "trip" the target is
    // "/gps/trip.dat". Anything but 1 from DoModal counts as cancelled and leaves both results
    // unset.
    CGpsSaveDlg dialog(folder, kNewLogName, prompt, frame);
    if (dialog.DoModal() != 1) return false;
    *name = dialog.Name();
    *target = folder + "/" + text::Utf16ToUtf8(*name) + ".dat";
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CGpsLogDiv
// ---------------------------------------------------------------------------------------------
CGpsLogDiv::CGpsLogDiv() { GetGpsFolder(&folder_, true); }

// The rows carry no ids; the numbers beside them follow from their order. A row inserted or moved
// would shift the ids after it, so new members belong just before the end row, which must stay
// last.
const core::DispatchEntry<CGpsLogDiv>* CGpsLogDiv::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using O = CGpsLogDiv;
    static const core::DispatchEntry<O> kRows[] = {
        {&O::DispInit, nullptr, M, u"InitLogDiv"},                // 1000
        {&O::DispStart, nullptr, M, u"StartLogDiv", 1},           // 1001
        {&O::DispCreateLayer, nullptr, M, u"CreateLogDivLayer"},  // 1002
        {&O::DispDeleteLayer, nullptr, M, u"DeleteLogDivLayer"},  // 1003
        {&O::GetNewLogName, nullptr, P, u"NewLogName"},           // 1004
        {nullptr, &O::PutFrame, P, u"FrameInterface"},            // 1005
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// Runs one division from settings to written file and gives one of the kLogEdit codes. The points
// are inclusive: 3 and 3 name a single sentence, while 0 and 3 or 5 and 4 fail at once.
int32_t CGpsLogDiv::StartLogDiv(IDispatch* settings) {
    // Cleared first so that a failed or cancelled call does not leave the name of an earlier
    // success to be read.
    newLogName_.clear();
    std::u16string fileName;
    int32_t start = 0, goal = 0;
    if (!ReadText(settings, u"FileName", &fileName) || !ReadNumber(settings, u"StartPoint", &start) ||
        !ReadNumber(settings, u"GoalPoint", &goal))
        return kLogEditFailed;
    std::string source;
    // Sentence numbers that name no part fail before anything is asked or written.
    if (!ScriptFile(folder_, fileName, &source) || start < 1 || goal < start)
        return kLogEditFailed;
    std::u16string name;
    std::string target;
    if (!AskTarget(folder_, u"分割したファイルに名前をつけて保存します。", frame_.Get(), &name,
                   &target))
        return kLogEditCancelled;
    newLogName_ = name;
    std::error_code ec;
    // A start beyond the last sentence is found only here, after the user has given a name. The
    // name is taken back on failure, so a name that is not empty belongs to a log that was
    // written.
    if (!WriteLogPart(source, start, goal, target, ec)) {
        newLogName_.clear();
        return kLogEditFailed;
    }
    return kLogEditDone;
}

HRESULT CGpsLogDiv::DispInit(DISPPARAMS*, VARIANT*) { return S_OK; }

// The outcome travels as the result value, so a failed or cancelled division is not reported
// through the HRESULT.
HRESULT CGpsLogDiv::DispStart(DISPPARAMS* p, VARIANT* r) {
    return core::SetResult(r, com::Variant(StartLogDiv(core::DispArgs(p).Obj(0).Get())));
}

// Creating again drops this object's reference to the earlier layer. The member keeps its own
// reference beside the one the script may hold.
HRESULT CGpsLogDiv::DispCreateLayer(DISPPARAMS*, VARIANT* r) {
    layer_ = com::Make<CGpsLogDivLayer>();
    if (!layer_) return E_OUTOFMEMORY;
    return core::SetResult(r, com::Variant(layer_->Dispatch()));
}

HRESULT CGpsLogDiv::DispDeleteLayer(DISPPARAMS*, VARIANT*) {
    layer_ = nullptr;
    return S_OK;
}

HRESULT CGpsLogDiv::GetNewLogName(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, newLogName_);
}

HRESULT CGpsLogDiv::PutFrame(DISPPARAMS* p, VARIANT*) {
    frame_ = core::DispArgs(p).Obj(0);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CGpsLogJoin
// ---------------------------------------------------------------------------------------------
CGpsLogJoin::CGpsLogJoin() { GetGpsFolder(&folder_, true); }

const core::DispatchEntry<CGpsLogJoin>* CGpsLogJoin::GetDispatchEntries() {
    constexpr int32_t M = core::kDispatchMethod;
    constexpr int32_t P = core::kDispatchProperty;
    using O = CGpsLogJoin;
    static const core::DispatchEntry<O> kRows[] = {
        {&O::DispStart, nullptr, M, u"StartLogJoin", 1},  // 1000
        {&O::GetNewLogName, nullptr, P, u"NewLogName"},   // 1001
        {nullptr, &O::PutFrame, P, u"FrameInterface"},    // 1002
        {nullptr, nullptr, core::kDispatchEnd, nullptr},
    };
    return kRows;
}

// Works as StartLogDiv does, with two sources. Which log is FileName1 hardly matters, because
// JoinLogs puts them in order of time; it decides only when their times are equal.
int32_t CGpsLogJoin::StartLogJoin(IDispatch* settings) {
    newLogName_.clear();
    std::u16string one, two;
    if (!ReadText(settings, u"FileName1", &one) || !ReadText(settings, u"FileName2", &two))
        return kLogEditFailed;
    std::string first, second;
    // Both paths are resolved before the dialog, so a bad second name does not cost the user an
    // answer.
    if (!ScriptFile(folder_, one, &first) || !ScriptFile(folder_, two, &second))
        return kLogEditFailed;
    std::u16string name;
    std::string target;
    if (!AskTarget(folder_, u"結合したファイルに名前をつけて保存します。", frame_.Get(), &name,
                   &target))
        return kLogEditCancelled;
    newLogName_ = name;
    std::error_code ec;
    if (!JoinLogs(first, second, target, ec)) {
        newLogName_.clear();
        return kLogEditFailed;
    }
    return kLogEditDone;
}

HRESULT CGpsLogJoin::DispStart(DISPPARAMS* p, VARIANT* r) {
    return core::SetResult(r, com::Variant(StartLogJoin(core::DispArgs(p).Obj(0).Get())));
}

HRESULT CGpsLogJoin::GetNewLogName(DISPPARAMS*, VARIANT* r) {
    return core::SetResultStr(r, newLogName_);
}

// The frame is kept for the next StartLogJoin, which passes it to the save dialog.
HRESULT CGpsLogJoin::PutFrame(DISPPARAMS* p, VARIANT*) {
    frame_ = core::DispArgs(p).Obj(0);
    return S_OK;
}

}  // namespace vlngps
