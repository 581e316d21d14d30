/*
 * Holds settings as ordered pairs of section name and item, and turns them into an XML document
 * and back. Load parses a whole document into fresh items and then passes them through the native
 * Write, so loading and writing merge by the same rule. Save and SaveBytes both go through
 * BuildDocument, which leaves the store unchanged. The DISPPARAMS overloads check the argument
 * count, unpack the arguments and call the native overload of the same name.
 */
#include "core/Profile.h"

#include "core/XmlDom.h"
#include "platform/text/codepage.h"

namespace core {
namespace {

constexpr char16_t kRootName[] = u"ObjectCollection";
constexpr char16_t kDeclaration[] = u"version=\"1.0\" encoding=\"Shift_JIS\"";

// Copies every property of from into to, by name, in from's order.
void CopyProperties(IDispatch* from, IDispatch* to) {
    // Properties that to has and from lacks stay as they are. One that cannot be read or has no
    // string name is skipped, and the rest are still copied.
    com::Ptr<IEnumProperties> props = com::QueryAs<IEnumProperties>(from);
    LONG count = 0;
    if (!props || FAILED(props->GetCount(&count))) return;
    for (LONG i = 0; i < count; ++i) {
        com::Variant name, value;
        if (FAILED(GetItemPropertyAt(from, i, &name, &value)) || name.vt != VT_BSTR) continue;
        PutItemProperty(to, name.bstrVal ? name.bstrVal : u"", &value);
    }
}

// The text properties of an item, in its order.
std::vector<std::pair<std::u16string, std::u16string>> TextProperties(IDispatch* item) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    com::Ptr<IEnumProperties> props = com::QueryAs<IEnumProperties>(item);
    LONG count = 0;
    if (!props || FAILED(props->GetCount(&count))) return out;
    for (LONG i = 0; i < count; ++i) {
        com::Variant name, value;
        if (FAILED(GetItemPropertyAt(item, i, &name, &value))) continue;
        // Values of other types are left out here, so they stay in the store but do not reach the
        // saved document.
        if (name.vt != VT_BSTR || value.vt != VT_BSTR) continue;
        out.emplace_back(name.StrView(), value.StrView());
    }
    return out;
}

std::string PathArgument(const DispArgs& args) { return text::Utf16ToUtf8(args.Str(0)); }

}  // namespace

HRESULT CProfile::InternalQueryInterface(REFIID riid, void** ppv) {
    return AnswerDispatch(riid, ppv) ? S_OK : E_NOINTERFACE;
}

const DispatchEntry<CProfile>* CProfile::GetDispatchEntries() {
    using H = DispatchEntry<CProfile>::Handler;
    // The row order fixes the script ids, so a new method goes after Save and before the closing
    // kDispatchEnd row.
    static const DispatchEntry<CProfile> rows[] = {
        {static_cast<H>(&CProfile::Read), nullptr, kDispatchMethod, u"Read"},
        {static_cast<H>(&CProfile::Write), nullptr, kDispatchMethod, u"Write"},
        {static_cast<H>(&CProfile::Load), nullptr, kDispatchMethod, u"Load"},
        {static_cast<H>(&CProfile::Save), nullptr, kDispatchMethod, u"Save"},
        {nullptr, nullptr, kDispatchEnd, nullptr},
    };
    return rows;
}

// The pointer leads into sections_ and is good only until the next section is added, since
// emplace_back may move the elements.
const CProfile::Section* CProfile::Find(std::u16string_view name) const {
    for (const Section& s : sections_) {
        if (s.first == name) return &s;
    }
    return nullptr;
}

com::DispPtr CProfile::Read(std::u16string_view section) const {
    const Section* s = Find(section);
    return s ? s->second : com::DispPtr();
}

HRESULT CProfile::Write(std::u16string_view section, IDispatch* pItem) {
    if (!pItem) return E_INVALIDARG;
    if (const Section* s = Find(section)) {
        CopyProperties(pItem, s->second);
        return S_OK;
    }
    // The item is shared, not copied: what the caller changes in it later shows in the store.
    sections_.emplace_back(std::u16string(section), com::DispPtr(pItem));
    return S_OK;
}

HRESULT CProfile::Load(const std::string& path) {
    xml::Document doc;
    if (!doc.LoadFile(path)) return E_FAIL;
    xml::Node root = doc.Root();
    if (!root || root.NodeName() != kRootName) return E_FAIL;

    // Everything is read before the store changes, so a failure leaves it as it was.
    std::vector<Section> loaded;
    for (const xml::Node& section : root.ChildNodes()) {
        // Passes over the whitespace text between elements, such as the line breaks and tabs
        // BuildDocument adds.
        if (section.Type() != xml::NodeType::Element) continue;
        com::DispPtr item = NewItem();
        if (!item) return E_FAIL;
        for (const xml::Node& property : section.ChildNodes()) {
            if (property.Type() != xml::NodeType::Element) continue;
            std::u16string name = property.NodeName();
            com::Variant value(std::u16string_view(property.Text()));
            if (!value.bstrVal || FAILED(PutItemProperty(item, name.c_str(), &value)))
                return E_FAIL;
        }
        loaded.emplace_back(section.NodeName(), std::move(item));
    }
    // Sections of the same name meet here: the first is added or merged, and the second is then
    // merged into it property by property.
    for (Section& s : loaded) Write(s.first, s.second);
    return S_OK;
}

bool CProfile::BuildDocument(xml::Document& doc) const {
    XmlCreateDocument(doc);
    if (FAILED(XmlAppendProcessingInstruction(doc, u"xml", kDeclaration))) return false;
    xml::Node root;
    if (FAILED(XmlAppendElement(doc, doc.AsNode(), kRootName, root))) return false;
    if (FAILED(XmlAppendText(doc, root, u"\n"))) return false;
    for (const Section& s : sections_) {
        xml::Node section;
        // Text nodes form the layout. A section with one property comes out as tab, opening tag,
        // newline, two tabs, property, newline, tab, closing tag, newline; the tab after the inner
        // newline is what indents the closing tag.
        if (FAILED(XmlAppendText(doc, root, u"\t")) ||
            FAILED(XmlAppendElement(doc, root, s.first, section)) ||
            FAILED(XmlAppendText(doc, root, u"\n")) || FAILED(XmlAppendText(doc, section, u"\n\t")))
            return false;
        for (const auto& [name, value] : TextProperties(s.second)) {
            if (FAILED(XmlAppendText(doc, section, u"\t")) ||
                FAILED(XmlAppendTextElement(doc, section, name, value)) ||
                FAILED(XmlAppendText(doc, section, u"\n\t")))
                return false;
        }
    }
    return true;
}

std::string CProfile::SaveBytes() const {
    xml::Document doc;
    // An empty string stands for a document that could not be built; a store without sections
    // still builds one with the declaration and the root.
    return BuildDocument(doc) ? doc.SaveBytes() : std::string();
}

HRESULT CProfile::Save(const std::string& path) const {
    xml::Document doc;
    if (!BuildDocument(doc)) return E_FAIL;
    return doc.SaveFile(path) ? S_OK : E_FAIL;
}

HRESULT CProfile::Read(DISPPARAMS* pDispParams, VARIANT* pVarResult) {
    DispArgs args(pDispParams);
    if (!args.Has(1)) return DISP_E_BADPARAMCOUNT;
    // An unknown section gives a null item, which is passed on as the result and not turned into
    // an error here.
    com::DispPtr item = Read(args.Str(0));
    return SetResultDispatch(pVarResult, item.Get());
}

HRESULT CProfile::Write(DISPPARAMS* pDispParams, VARIANT*) {
    DispArgs args(pDispParams);
    if (!args.Has(2)) return DISP_E_BADPARAMCOUNT;
    com::DispPtr item = args.Obj(1);
    return Write(args.Str(0), item.Get());
}

HRESULT CProfile::Load(DISPPARAMS* pDispParams, VARIANT*) {
    DispArgs args(pDispParams);
    if (!args.Has(1)) return DISP_E_BADPARAMCOUNT;
    return Load(PathArgument(args));
}

HRESULT CProfile::Save(DISPPARAMS* pDispParams, VARIANT*) {
    DispArgs args(pDispParams);
    if (!args.Has(1)) return DISP_E_BADPARAMCOUNT;
    return Save(PathArgument(args));
}

}  // namespace core
