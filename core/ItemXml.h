// The XML form of an item tree, used wherever items cross a process boundary.
//
// An item is the children of one element (the caller makes the element): one child element per
// property, named after it, in the item's property order. An item value nests as an element
// holding that item's properties; a container value is an element with an empty attribute
// "container" holding one "Item" element per entry; any other value is the element's text.
// No other attributes, no namespaces, no whitespace between elements, no declaration. Read back,
// every leaf value is a string.
//
// Choices of this implementation:
// - a value without a text form (null, error, unknown object, arrays) is written as "";
// - a property whose name is not a valid XML name cannot be written: the writer fails;
// - a container entry element that yields no item (empty, or text only) is skipped on reading;
// - only elements become properties: text, CDATA, comments and processing instructions are
//   skipped;
// - trees nest at most kMaxItemDepth levels; deeper ones (and items that contain themselves)
//   fail in both directions;
// - a reader of a peer's input can set tighter limits (ItemXmlLimits): a tree with more
//   elements or deeper nesting fails as a whole, before the rest of it is converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Item.h"
#include "platform/xml/dom.h"

namespace core {

constexpr int kMaxItemDepth = 256;

// Bounds of one conversion from XML: elements met (every element below the converted one, at
// any level) and nesting levels below it.
struct ItemXmlLimits {
    size_t maxElements = SIZE_MAX;
    int maxDepth = kMaxItemDepth;
};

// Appends the properties of pItem under element. E_FAIL when pItem offers no IEnumProperties,
// when an element cannot be made or when a nested value cannot be written; what was appended so
// far stays in the document.
HRESULT ItemToXml(IDispatch* pItem, xml::Document& doc, xml::Node element);
// Marks element as a container and appends one "Item" element per entry.
HRESULT ContainerToXml(IContainer* pContainer, xml::Document& doc, xml::Node element);
// A new item from the children of element, with one reference, and its number of properties
// (pCount may be null). E_FAIL, with no item, when no property results.
HRESULT XmlToItem(const xml::Node& element, IDispatch** ppItem, LONG* pCount);
// The same within limits: E_FAIL, with no item, for a tree beyond them.
HRESULT XmlToItem(const xml::Node& element, IDispatch** ppItem, LONG* pCount,
                  const ItemXmlLimits& limits);
// pItem written under a new root element rootName, as text (VT_BSTR) without a declaration.
// pXml is cleared first.
HRESULT ItemToXmlText(IDispatch* pItem, std::u16string_view rootName, VARIANT* pXml);
// Reads the stream pSource (an IStream) from its position to its end, parses it as input from
// a peer, and converts the first node that xpath selects. E_FAIL when the input does not parse,
// nothing is selected or the node yields no property.
HRESULT LoadItemFromXml(IUnknown* pSource, std::u16string_view xpath, IDispatch** ppItem);
HRESULT LoadItemFromXml(IUnknown* pSource, std::u16string_view xpath, IDispatch** ppItem,
                        const ItemXmlLimits& limits);

}  // namespace core
