// Thin helpers over the XML document layer for every reader and writer of the system's XML files
// (settings, plug-in records, news list, bookmark files, first-run migration).
//
// Files the system writes begin with the declaration version="1.0" encoding="Shift_JIS" (appended
// first to the empty document with XmlAppendProcessingInstruction) and are saved in CP932.
// Writers indent with text nodes of their own; loading drops whitespace-only text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"
#include "platform/xml/dom.h"

namespace core {

using XmlNodeList = std::vector<xml::Node>;

// Replaces doc with a new empty document. S_OK.
HRESULT XmlCreateDocument(xml::Document& doc);

// Loads a new document from source: a file path (VT_BSTR, also by reference) or a stream
// (VT_UNKNOWN or VT_DISPATCH answering IStream, read from its position to its end; its bytes are
// parsed as input from outside, with the parser's limits). On success doc is the loaded document
// and the answer is true; otherwise doc is a new empty document and the answer is false.
bool XmlLoadDocument(const VARIANT& source, xml::Document& doc);

// Saves doc to destination, a file path (VT_BSTR, also by reference), atomically. True when the
// file was written.
bool XmlSaveDocument(const VARIANT& destination, const xml::Document& doc);

// The nodes that xpath selects from node, in document order (empty when none match or the
// expression is not valid). E_INVALIDARG for a null node.
HRESULT XmlSelectNodes(const xml::Node& node, std::u16string_view xpath, XmlNodeList& list);

// The first node that xpath selects: S_OK with the node, S_FALSE with a null node when nothing
// matches. E_INVALIDARG (and a null node) for a null node.
HRESULT XmlSelectSingleNode(const xml::Node& node, std::u16string_view xpath, xml::Node& out);

// Text of the first node that xpath selects; empty when nothing matches or the query fails.
std::u16string XmlGetNodeText(const xml::Node& node, std::u16string_view xpath);

// The child nodes of node (attributes not included). E_INVALIDARG for a null node.
HRESULT XmlGetChildNodes(const xml::Node& node, XmlNodeList& list);

// Entry index of a list: S_OK with the node, S_FALSE with a null node when index is outside the
// list.
HRESULT XmlGetListItem(const XmlNodeList& list, LONG index, xml::Node& out);

// The node's name ("#text", "#comment" ... for nodes without one; empty for a null node).
std::u16string XmlGetNodeName(const xml::Node& node);

// Creates an element named name and appends it to parent; newNode is the appended element (null
// on failure). E_FAIL when name is not a valid XML name or parent cannot take the element.
HRESULT XmlAppendElement(xml::Document& doc, const xml::Node& parent, std::u16string_view name,
                         xml::Node& newNode);
HRESULT XmlAppendElement(xml::Document& doc, const xml::Node& parent, std::u16string_view name);

// Appends a text node to parent. S_OK; E_FAIL when parent cannot take text.
HRESULT XmlAppendText(xml::Document& doc, const xml::Node& parent, std::u16string_view text);

// Appends an element named name holding text. S_OK; E_FAIL as XmlAppendElement.
HRESULT XmlAppendTextElement(xml::Document& doc, const xml::Node& parent, std::u16string_view name,
                             std::u16string_view text);

// Creates a processing instruction and appends it to the document. Target "xml" sets the
// document's declaration (version, encoding) and answers the node standing for it. E_FAIL when
// the target or data is not valid.
HRESULT XmlAppendProcessingInstruction(xml::Document& doc, std::u16string_view target,
                                       std::u16string_view data, xml::Node& node);
HRESULT XmlAppendProcessingInstruction(xml::Document& doc, std::u16string_view target,
                                       std::u16string_view data);

}  // namespace core
