/*
 * Converts item trees to XML and back by recursion. On the way out, WriteItem and WriteContainer
 * call each other for nested values, and on the way in ReadItem and ReadContainer do the same.
 * Each reading call receives the same ReadBudget by reference, so the element limit covers the
 * whole tree and not one branch. The exported functions start the recursion at depth 0;
 * ItemToXmlText and LoadItemFromXml add a document around it, for text output and for stream
 * input.
 */
#include "core/ItemXml.h"

#include <string>
#include <utility>
#include <vector>

namespace core {
namespace {

// The reader tests only that this attribute is present; its value plays no part.
constexpr char16_t kContainerAttribute[] = u"container";
// Used for writing only: ReadContainer takes a child element under whatever name it has.
constexpr char16_t kEntryElement[] = u"Item";
// Reading stopped at the nesting or element limit. Unlike an element that yields no item (which
// its parent then reads as text), this fails the whole conversion.
constexpr HRESULT kTooDeep = E_ABORT;

// What one conversion may still read.
struct ReadBudget {
    // Counted down across the whole conversion. The element handed to XmlToItem is not charged,
    // only those below it.
    size_t elementsLeft;
    // Compared with the current depth and not counted down. ReadItem checks kMaxItemDepth as well,
    // so a larger value here does not loosen that limit.
    int maxDepth;

    // Counts one more element; false once the limit is passed.
    bool Take() {
        // Testing before the decrement keeps the unsigned count from wrapping. With elementsLeft
        // at 2, two calls return true and the third returns false.
        if (elementsLeft == 0) return false;
        --elementsLeft;
        return true;
    }
};

HRESULT WriteItem(IDispatch* pItem, xml::Document& doc, xml::Node element, int depth);

// Appends a new element named name under parent; null when it cannot be made.
xml::Node AppendElement(xml::Document& doc, xml::Node parent, std::u16string_view name) {
    xml::Node child = doc.CreateElement(name);
    if (!child) return {};
    return parent.AppendChild(child);
}

// The text a value is written with: its automation conversion to a string, or "" when the
// value has none. A plain object reference (VT_UNKNOWN) has none, whatever it may answer.
std::u16string ValueText(const VARIANT& value) {
    // The mask strips the VT_BYREF flag, so a reference to a VT_UNKNOWN is caught too. Arrays are
    // recognised by their flag, whatever their element type.
    if ((value.vt & VT_TYPEMASK) == VT_UNKNOWN || (value.vt & VT_ARRAY)) return {};
    com::Variant text;
    // A failed conversion gives "" and no error, so one value without a text form does not end the
    // write.
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return {};
    return std::u16string(text.StrView());
}

// A container uses a nesting level of its own: below an item at depth 0, the container is at depth
// 1 and its entries are at depth 2.
HRESULT WriteContainer(IContainer* pContainer, xml::Document& doc, xml::Node element, int depth) {
    if (!pContainer || depth > kMaxItemDepth) return E_FAIL;
    LONG count = 0;
    if (FAILED(pContainer->GetCount(&count))) return E_FAIL;
    // Marked before the entries are written, so that a container with no entries still reads back
    // as an empty container and not as an empty text.
    if (!element || !element.SetAttribute(kContainerAttribute, u"")) return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
        com::Ptr<IDispatch> entry;
        HRESULT hr = pContainer->GetItem(i, entry.Out());
        // An entry that cannot be fetched ends the write, whereas WriteItem passes over a property
        // it cannot fetch.
        if (FAILED(hr)) return hr;
        xml::Node child = AppendElement(doc, element, kEntryElement);
        if (!child) return E_FAIL;
        hr = WriteItem(entry, doc, child, depth + 1);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT WriteItem(IDispatch* pItem, xml::Document& doc, xml::Node element, int depth) {
    // The depth test also ends the recursion for an item that contains itself: the call at depth
    // 257 fails.
    if (!pItem || !element || depth > kMaxItemDepth) return E_FAIL;
    com::Ptr<IEnumProperties> props = com::QueryAs<IEnumProperties>(pItem);
    if (!props) return E_FAIL;
    LONG count = 0;
    if (FAILED(props->GetCount(&count))) return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
        com::Variant name, value;
        // A property that cannot be fetched leaves no element, so the output may hold fewer
        // elements than count.
        if (FAILED(GetItemPropertyAt(pItem, i, &name, &value))) continue;
        xml::Node child = AppendElement(doc, element, name.StrView());
        if (!child) return E_FAIL;
        // An exact comparison: a type with VT_BYREF or VT_ARRAY added to VT_DISPATCH goes to
        // ValueText below.
        if (value.vt == VT_DISPATCH) {
            if (!value.pdispVal) return E_FAIL;
            // The container interface is asked for first, so an object offering both interfaces is
            // written as a container.
            com::Ptr<IContainer> container = com::QueryAs<IContainer>(value.pdispVal);
            HRESULT hr = container ? WriteContainer(container, doc, child, depth + 1)
                                   : WriteItem(value.pdispVal, doc, child, depth + 1);
            if (FAILED(hr)) return E_FAIL;
            continue;
        }
        xml::Node text = doc.CreateTextNode(ValueText(value));
        if (!text || !child.AppendChild(text)) return E_FAIL;
    }
    return S_OK;
}

HRESULT StoreProperty(IDispatch* pItem, const std::u16string& name, const VARIANT& value) {
    return SUCCEEDED(PutItemProperty(pItem, name.c_str(), &value)) ? S_OK : E_FAIL;
}

HRESULT ReadItem(const xml::Node& element, IDispatch** ppItem, LONG* pCount, int depth,
                 ReadBudget& budget);

// A container from the children of element: each child that yields an item is an entry.
HRESULT ReadContainer(const xml::Node& element, com::Ptr<CContainer>& out, int depth,
                      ReadBudget& budget) {
    // Filled locally and moved to out only at the end, so a failure leaves out as it was.
    com::Ptr<CContainer> container = NewContainer();
    if (!container) return E_FAIL;
    for (const xml::Node& child : element.ChildNodes()) {
        // Only elements are charged. Other nodes still go to ReadItem, and a plain text node
        // yields no item there and is passed over.
        if (child.Type() == xml::NodeType::Element && !budget.Take()) return kTooDeep;
        com::Ptr<IDispatch> entry;
        HRESULT hr = ReadItem(child, entry.Out(), nullptr, depth + 1, budget);
        // Must come before the general test: kTooDeep is a failure code too, and the continue
        // would drop the entry and carry on past the limit.
        if (hr == kTooDeep) return hr;
        if (FAILED(hr)) continue;
        if (!container->Add(entry)) return E_FAIL;
    }
    out = std::move(container);
    return S_OK;
}

HRESULT ReadItem(const xml::Node& element, IDispatch** ppItem, LONG* pCount, int depth,
                 ReadBudget& budget) {
    if (!ppItem) return E_POINTER;
    *ppItem = nullptr;
    if (pCount) *pCount = 0;
    if (!element) return E_FAIL;
    // Depth is tested before the children are looked at, so a leaf counts as a level. With
    // maxDepth 0, an element holding a single text property already fails, because that property
    // is tried at depth 1.
    if (depth > kMaxItemDepth || depth > budget.maxDepth) return kTooDeep;
    std::vector<xml::Node> children = element.ChildNodes();
    // For a nested element this is no error: the calling ReadItem then takes the element's text,
    // here "".
    if (children.empty()) return E_FAIL;
    com::DispPtr item = NewItem();
    if (!item) return E_FAIL;
    for (const xml::Node& child : children) {
        if (child.Type() != xml::NodeType::Element) continue;
        if (!budget.Take()) return kTooDeep;
        std::u16string name = child.NodeName();
        com::Variant value;
        if (child.HasAttribute(kContainerAttribute)) {
            com::Ptr<CContainer> container;
            HRESULT hr = ReadContainer(child, container, depth + 1, budget);
            // Passed on unchanged, so that kTooDeep reaches the top.
            if (FAILED(hr)) return hr;
            value = com::Variant(container->Dispatch());
        } else {
            com::Ptr<IDispatch> nested;
            LONG nestedCount = 0;
            // Each unmarked child is first tried as an item. For <a>5</a> the nested call finds no
            // element and fails, so a becomes the text "5"; for <a><b>5</b></a> it returns an item
            // whose property b is "5".
            HRESULT hr = ReadItem(child, nested.Out(), &nestedCount, depth + 1, budget);
            if (hr == kTooDeep) return hr;
            if (SUCCEEDED(hr) && nestedCount >= 1) {
                value = com::Variant(nested.Get());
            } else {
                value = com::Variant(std::u16string_view(child.Text()));
                if (!value.bstrVal) return E_FAIL;
            }
        }
        if (FAILED(StoreProperty(item, name, value))) return E_FAIL;
    }
    LONG count = 0;
    com::Ptr<IEnumProperties> props = com::QueryAs<IEnumProperties>(item.Get());
    // An element with only text in it ends here with count 0. Until Detach the local pointer owns
    // the item, so each earlier return releases it; afterwards the caller owns the one reference.
    if (!props || FAILED(props->GetCount(&count)) || count < 1) return E_FAIL;
    *ppItem = item.Detach();
    if (pCount) *pCount = count;
    return S_OK;
}

// Everything from the stream's position to its end.
bool ReadStream(IStream* stream, std::string* bytes) {
    char buffer[4096];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        // A count larger than the buffer would make the append read past its end.
        if (FAILED(hr) || got > sizeof buffer) return false;
        bytes->append(buffer, got);
        // Tested after the append, because S_FALSE can arrive together with the last bytes. A
        // short read with S_OK is not taken as the end.
        if (got == 0 || hr == S_FALSE) return true;
    }
}

}  // namespace

HRESULT ItemToXml(IDispatch* pItem, xml::Document& doc, xml::Node element) {
    return WriteItem(pItem, doc, element, 0);
}

HRESULT ContainerToXml(IContainer* pContainer, xml::Document& doc, xml::Node element) {
    return WriteContainer(pContainer, doc, element, 0);
}

HRESULT XmlToItem(const xml::Node& element, IDispatch** ppItem, LONG* pCount) {
    return XmlToItem(element, ppItem, pCount, ItemXmlLimits{});
}

HRESULT XmlToItem(const xml::Node& element, IDispatch** ppItem, LONG* pCount,
                  const ItemXmlLimits& limits) {
    ReadBudget budget{limits.maxElements, limits.maxDepth};
    HRESULT hr = ReadItem(element, ppItem, pCount, 0, budget);
    // Callers do not see kTooDeep; other codes, such as E_POINTER, pass through.
    return hr == kTooDeep ? E_FAIL : hr;
}

HRESULT ItemToXmlText(IDispatch* pItem, std::u16string_view rootName, VARIANT* pXml) {
    if (!pXml) return E_POINTER;
    // VariantClear reads the old content, so the caller must pass an initialised VARIANT. It stays
    // empty when a later step fails.
    VariantClear(pXml);
    xml::Document doc;
    xml::Node root = AppendElement(doc, doc.AsNode(), rootName);
    if (!root) return E_FAIL;
    if (FAILED(ItemToXml(pItem, doc, root))) return E_FAIL;
    std::u16string text = doc.Xml();
    // Allocated by length. The type is set only once the allocation has succeeded, so pXml does
    // not claim a string it lacks.
    BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!bstr) return E_OUTOFMEMORY;
    pXml->vt = VT_BSTR;
    pXml->bstrVal = bstr;
    return S_OK;
}

HRESULT LoadItemFromXml(IUnknown* pSource, std::u16string_view xpath, IDispatch** ppItem) {
    return LoadItemFromXml(pSource, xpath, ppItem, ItemXmlLimits{});
}

HRESULT LoadItemFromXml(IUnknown* pSource, std::u16string_view xpath, IDispatch** ppItem,
                        const ItemXmlLimits& limits) {
    if (!ppItem) return E_POINTER;
    *ppItem = nullptr;
    com::Ptr<IStream> stream = com::QueryAs<IStream>(pSource);
    if (!stream) return E_FAIL;
    std::string bytes;
    if (!ReadStream(stream, &bytes)) return E_FAIL;
    xml::Document doc;
    // The stream comes from a peer on a socket: keep the parser's limits.
    if (!doc.LoadBytes(bytes, xml::Origin::Network)) return E_FAIL;
    xml::Node node = doc.AsNode().SelectSingleNode(xpath);
    if (!node) return E_FAIL;
    // Not used afterwards, since XmlToItem already fails when no property results.
    LONG count = 0;
    if (FAILED(XmlToItem(node, ppItem, &count, limits))) return E_FAIL;
    return S_OK;
}

}  // namespace core
