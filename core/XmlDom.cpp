/*
 * Loads, queries, extends and saves XML documents for callers that pass sources as VARIANTs and
 * expect HRESULTs or plain values. Loading takes the argument as a file path first and as a stream
 * otherwise, while saving takes a path alone. The query and append functions reset their output
 * node or list before checking anything, so a failed call leaves it empty instead of holding an
 * earlier result. Appending needs both the document, which creates the node, and the parent that
 * receives it.
 */
#include "core/XmlDom.h"

#include <climits>

#include "platform/com/ptr.h"
#include "platform/text/codepage.h"

namespace core {
namespace {

// The text of a path argument, one level of reference resolved; false for other types.
bool PathOf(const VARIANT& v, std::string* path) {
    const VARIANT* value = &v;
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) value = v.pvarVal;
    BSTR s = nullptr;
    if (value->vt == VT_BSTR)
        s = value->bstrVal;
    else if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal)
        s = *value->pbstrVal;
    else
        return false;
    // A null BSTR has length 0, so null and empty strings are both refused here.
    if (SysStringLen(s) == 0) return false;
    *path = text::Utf16ToUtf8(std::u16string_view(s, SysStringLen(s)));
    return true;
}

// An object held as IUnknown or IDispatch is asked for its IStream. Beyond the one VARIANT
// reference, by-reference object pointers are not resolved.
com::Ptr<IStream> StreamOf(const VARIANT& v) {
    const VARIANT* value = &v;
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) value = v.pvarVal;
    IUnknown* unk = nullptr;
    if (value->vt == VT_UNKNOWN)
        unk = value->punkVal;
    else if (value->vt == VT_DISPATCH)
        unk = value->pdispVal;
    return com::QueryAs<IStream>(unk);
}

// Everything from the stream's position to its end; false on a read error or when the content
// is larger than a document may be.
bool ReadStream(IStream* stream, std::string* bytes) {
    char buffer[16384];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        // A count above the buffer size would make the append below read past the buffer.
        if (FAILED(hr) || got > sizeof buffer) return false;
        if (got == 0) return true;
        // Checked before appending, so the collected bytes never exceed INT_MAX: with INT_MAX -
        // 100 held, a read of 101 fails.
        if (bytes->size() + got > static_cast<size_t>(INT_MAX)) return false;
        bytes->append(buffer, got);
        // S_FALSE marks a short read at the end, so its bytes are appended before stopping.
        if (hr == S_FALSE) return true;
    }
}

}  // namespace

HRESULT XmlCreateDocument(xml::Document& doc) {
    doc = xml::Document();
    return S_OK;
}

bool XmlLoadDocument(const VARIANT& source, xml::Document& doc) {
    // Parsing goes into a separate document; doc is replaced only at the end, and by an empty one
    // on failure, so its former content is lost either way.
    xml::Document loaded;
    bool ok = false;
    std::string path;
    if (PathOf(source, &path)) {
        ok = loaded.LoadFile(path);
    } else if (com::Ptr<IStream> stream = StreamOf(source)) {
        std::string bytes;
        ok = ReadStream(stream, &bytes) && loaded.LoadBytes(bytes, xml::Origin::Network);
    }
    doc = ok ? loaded : xml::Document();
    return ok;
}

bool XmlSaveDocument(const VARIANT& destination, const xml::Document& doc) {
    std::string path;
    return PathOf(destination, &path) && doc.SaveFile(path);
}

HRESULT XmlSelectNodes(const xml::Node& node, std::u16string_view xpath, XmlNodeList& list) {
    list.clear();
    if (!node) return E_INVALIDARG;
    list = node.SelectNodes(xpath);
    return S_OK;
}

// No match answers S_FALSE, which SUCCEEDED() accepts; compare with S_OK or test out.
HRESULT XmlSelectSingleNode(const xml::Node& node, std::u16string_view xpath, xml::Node& out) {
    out = xml::Node();
    if (!node) return E_INVALIDARG;
    out = node.SelectSingleNode(xpath);
    return out ? S_OK : S_FALSE;
}

// An invalid node, no match and a match without text all give an empty string.
std::u16string XmlGetNodeText(const xml::Node& node, std::u16string_view xpath) {
    xml::Node found;
    if (XmlSelectSingleNode(node, xpath, found) != S_OK) return {};
    return found.Text();
}

HRESULT XmlGetChildNodes(const xml::Node& node, XmlNodeList& list) {
    list.clear();
    if (!node) return E_INVALIDARG;
    list = node.ChildNodes();
    return S_OK;
}

// The index is zero-based: a list of 3 takes 0 to 2, and 3 or -1 answers S_FALSE with out empty.
HRESULT XmlGetListItem(const XmlNodeList& list, LONG index, xml::Node& out) {
    out = xml::Node();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return S_FALSE;
    out = list[static_cast<size_t>(index)];
    return S_OK;
}

std::u16string XmlGetNodeName(const xml::Node& node) { return node.NodeName(); }

HRESULT XmlAppendElement(xml::Document& doc, const xml::Node& parent, std::u16string_view name,
                         xml::Node& newNode) {
    newNode = xml::Node();
    xml::Node element = doc.CreateElement(name);
    if (!element) return E_FAIL;
    xml::Node target = parent;
    newNode = target.AppendChild(element);
    return newNode ? S_OK : E_FAIL;
}

HRESULT XmlAppendElement(xml::Document& doc, const xml::Node& parent, std::u16string_view name) {
    xml::Node ignored;
    return XmlAppendElement(doc, parent, name, ignored);
}

HRESULT XmlAppendText(xml::Document& doc, const xml::Node& parent, std::u16string_view text) {
    xml::Node target = parent;
    return target.AppendChild(doc.CreateTextNode(text)) ? S_OK : E_FAIL;
}

HRESULT XmlAppendTextElement(xml::Document& doc, const xml::Node& parent, std::u16string_view name,
                             std::u16string_view text) {
    // The text is set before the element is attached, so a failure there leaves the parent
    // unchanged.
    xml::Node element = doc.CreateElement(name);
    if (!element || !element.SetText(text)) return E_FAIL;
    xml::Node target = parent;
    return target.AppendChild(element) ? S_OK : E_FAIL;
}

HRESULT XmlAppendProcessingInstruction(xml::Document& doc, std::u16string_view target,
                                       std::u16string_view data, xml::Node& node) {
    node = xml::Node();
    xml::Node pi = doc.CreateProcessingInstruction(target, data);
    if (!pi) return E_FAIL;
    // Goes after the document's existing top-level nodes, so an instruction meant to precede the
    // root element must be appended before it.
    node = doc.AsNode().AppendChild(pi);
    return node ? S_OK : E_FAIL;
}

HRESULT XmlAppendProcessingInstruction(xml::Document& doc, std::u16string_view target,
                                       std::u16string_view data) {
    xml::Node ignored;
    return XmlAppendProcessingInstruction(doc, target, data, ignored);
}

}  // namespace core
