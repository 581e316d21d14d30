// A scripted test object for pages: named properties with values and named methods with
// handlers, every call written to a shared log as "Object.Name(arg,arg,...)". Names are
// compared with case; the member-kind query answers from the two tables, so the script bridge
// calls methods and reads properties as the real objects' name tables would have it. An object
// given a call handler is also a script function: DISPID 0 called as a method runs it, logged
// as "Object(arg,arg,...)". Arguments reach handlers as the caller passed them (by-reference
// ones stay references, so a handler can write through them). An object told to RecordCalls
// also keeps its own record of the method and function calls it answered, with their arguments
// (the record holds the argument objects: a test that records calls carrying the object's own
// holder makes a cycle).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ptr.h"

namespace vln::testing {

// The value as text: "empty", "null", "true"/"false", numbers and strings as they are, an
// object as "{...}" of the properties a core item holds, else "[object]".
std::string Text(const VARIANT& v);

using CallLog = std::shared_ptr<std::vector<std::string>>;

// One call an object answered: the member's name (empty for a function call) and the arguments
// in source order, as they came.
struct ScriptCall {
    std::u16string name;
    std::vector<com::Variant> args;
};

class CScriptObject : public IDispatch, public IDispatchMemberKind {
public:
    using Method = std::function<HRESULT(const std::vector<com::Variant>& args, VARIANT* result)>;

    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // The object's name in the log and the log it writes to.
    void Init(std::string name, CallLog log) {
        name_ = std::move(name);
        log_ = std::move(log);
    }
    // A property (read and written by scripts; a write is logged as "Name=value").
    void SetProperty(const std::u16string& name, com::Variant value);
    com::Variant Property(const std::u16string& name) const;
    // A method; a null handler answers nothing. Every call is logged before the handler runs.
    void SetMethod(const std::u16string& name, Method handler = nullptr);
    // Makes the object callable as a function (DISPID 0 with DISPATCH_METHOD); every call is
    // logged before the handler runs. A null handler makes it a function that answers nothing.
    void SetCall(Method handler = nullptr);

    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** pp) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   UINT*) override;
    HRESULT GetMemberKind(DISPID id, MemberKind* kind) override;

    IDispatch* Dispatch() { return static_cast<IDispatch*>(this); }
    // From now on every method and function call is recorded before its handler runs.
    void RecordCalls() { recording_ = true; }
    // The calls recorded so far, in order.
    const std::vector<ScriptCall>& Calls() const { return calls_; }

protected:
    CScriptObject() = default;
    virtual ~CScriptObject() = default;
    template <class, class>
    friend class com::Object;

private:
    struct Member {
        std::u16string name;
        bool method = false;
        com::Variant value;
        Method handler;
    };
    Member* Find(const std::u16string& name);
    const Member* Find(const std::u16string& name) const;
    // Records the call (when recording), logs "<name_>.<member>(args)" ("<name_>(args)" for a function call)
    // and runs handler.
    HRESULT Run(const std::u16string& member, const Method& handler, const std::vector<com::Variant>& args,
                VARIANT* result);

    std::string name_;
    CallLog log_;
    std::vector<Member> members_;  // DISPID = 1 + index
    bool callable_ = false;        // DISPID 0 runs call_
    Method call_;
    bool recording_ = false;
    std::vector<ScriptCall> calls_;
};

// An object named name in log (without a log, nothing is logged).
com::Ptr<CScriptObject> MakeObject(const std::string& name = "", const CallLog& log = nullptr);

// A script array as the engine hands one over: the properties "length" and "0" ... "n-1"
// holding the values (nothing logged).
com::Ptr<CScriptObject> MakeArray(const std::vector<com::Variant>& values);
// A script function (DISPID 0) that logs "name(args)" to log and runs handler.
com::Ptr<CScriptObject> MakeFunction(const std::string& name, const CallLog& log,
                                     CScriptObject::Method handler = nullptr);

// A handler that answers value and hr.
CScriptObject::Method Returning(com::Variant value, HRESULT hr = S_OK);

// Calls a name of obj with the arguments in source order (GetIDsOfNames, then Invoke with flags).
HRESULT CallName(IDispatch* obj, const char16_t* name, const std::vector<com::Variant>& args = {},
                 VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD);

// Calls a script function held in a property of item (DISPID 0) with the arguments.
HRESULT CallHandler(IDispatch* item, const char16_t* name, std::vector<com::Variant> args,
                    VARIANT* result = nullptr);

}  // namespace vln::testing
