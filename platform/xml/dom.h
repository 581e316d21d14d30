// The XML document layer: parse, edit, query and save XML documents.
//
// Documents are libxml2 trees behind small handles. A Node is a cheap copyable handle that keeps
// the tree it belongs to alive, so a node stays valid after its Document handle is gone and
// after it has been removed from the tree. Not thread-safe: one document (and its nodes) is used
// on one thread at a time.
//
// Loading:
//  - whitespace-only text nodes are dropped, so indentation never shows up as children;
//  - the <?xml ...?> declaration is not a node: its version and encoding become properties of
//    the document, and saving writes exactly one declaration from them;
//  - "Shift_JIS" (and its aliases) is read and written as CP932: 0x5C stays the backslash and
//    the NEC and IBM rows round-trip byte for byte;
//  - nothing is fetched from the network, no external DTD is loaded and entities declared in
//    an internal DTD subset are never expanded; Origin::Network input also keeps the parser's
//    size limits, local files lift them;
//  - a failed load (missing file, malformed markup, bytes wrong for the declared encoding)
//    answers false, sets LastError() and leaves the document as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;

namespace xml {

enum class NodeType {
    Null,
    Element,
    Attribute,
    Text,
    CData,
    ProcessingInstruction,
    Comment,
    Document
};
// Where bytes come from: network input keeps the parser's size limits; local files lift them.
enum class Origin { Local, Network };
// How a save lays markup out: as the tree holds it, or with every element that holds only
// elements broken into lines and indented by two spaces per level (text is never touched).
enum class Layout { AsIs, Indented };

class Document;

namespace detail {
struct Tree;
}

// True when `name` is a valid XML element or attribute name (a QName without a namespace
// lookup: letters, digits, '_', '-', '.', ':' and the non-ASCII name characters).
bool IsValidName(std::u16string_view name);

// True when every character of `text` is one XML 1.0 can hold: no control character but tab,
// line feed and carriage return, no U+FFFE or U+FFFF, no lone surrogate.
bool IsXmlText(std::u16string_view text);

// Markup (such as Node::Xml() gives) as Shift_JIS (CP932) bytes; a character CP932 lacks becomes
// a character reference ("&#x1F600;"), which stands for it in character data and attribute
// values. Empty when such a character stands inside a tag, where no reference can.
std::string EncodeMarkupCp932(std::u16string_view markup);

class Node {  // a cheap copyable handle; keeps its document alive
public:
    Node();  // the null node
    // Copies only: a moved-from handle stays what it was.
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;
    bool IsNull() const;
    explicit operator bool() const;
    NodeType Type() const;
    // element/attribute name, PI target, "#text", "#cdata-section", "#comment", "#document"
    std::u16string NodeName() const;
    std::u16string Text() const;  // concatenated character data of the node and its descendants
    bool SetText(std::u16string_view text);  // replaces the children with one text node
    std::u16string Xml() const;  // markup of the node (for a document: without declaration)
    std::vector<Node> ChildNodes() const;  // document order, attributes not included
    Node FirstChild() const;
    Node NextSibling() const;
    Node Parent() const;
    Node SelectSingleNode(std::u16string_view xpath) const;  // null when nothing or bad xpath
    std::vector<Node> SelectNodes(std::u16string_view xpath) const;
    bool HasAttribute(std::u16string_view name) const;
    std::u16string GetAttribute(std::u16string_view name) const;
    bool SetAttribute(std::u16string_view name, std::u16string_view value);  // false: invalid name
    // child made by the same document; answers child or null. A child that is already in the
    // tree is moved. Refused: a node of another document, an ancestor of this node (or this node
    // itself), a second document element, text directly under the document node.
    Node AppendChild(const Node& child);
    bool RemoveChild(const Node& child);
    Document OwnerDocument() const;

    // True for the stand-in node that CreateProcessingInstruction answers for target "xml".
    bool IsDeclaration() const;
    // Same underlying node (or both null).
    friend bool operator==(const Node& a, const Node& b);

private:
    friend class Document;
    Node(std::shared_ptr<detail::Tree> tree, _xmlNode* node, bool declaration = false);

    std::shared_ptr<detail::Tree> tree_;
    _xmlNode* node_ = nullptr;
    bool declaration_ = false;
};

// A handle to a tree. Copies share the tree. A successful load rebinds this handle to the newly
// parsed tree; nodes (and copies of the handle) taken before keep the tree they came from.
class Document {
public:
    Document();  // an empty document (no root yet)
    // Copies only: a moved-from handle keeps its tree.
    Document(const Document&) = default;
    Document& operator=(const Document&) = default;
    bool LoadFile(const std::string& path);  // Origin::Local
    bool LoadBytes(std::string_view bytes, Origin origin = Origin::Local);
    bool LoadXml(std::u16string_view text);        // parse markup given as wide text
    bool SaveFile(const std::string& path) const;  // atomic: temp file in same folder + rename
    std::string SaveBytes(Layout layout = Layout::AsIs) const;  // declaration + encoded body
    std::u16string Xml() const;                    // markup without the declaration
    Node Root() const;                             // document element or null
    Node AsNode() const;                           // the document node (append the root to it)
    Node CreateElement(std::u16string_view name) const;  // null when name is not a valid XML name
    Node CreateTextNode(std::u16string_view text) const;
    Node CreateComment(std::u16string_view text) const;
    // target "xml" makes no node of its own: it sets the document's version/encoding from data
    // such as version="1.0" encoding="Shift_JIS" and answers a node standing for the declaration
    Node CreateProcessingInstruction(std::u16string_view target, std::u16string_view data) const;
    std::u16string Encoding() const;  // declared encoding ("" when none)
    std::string LastError() const;    // parser message of the last failed load

    // Declared version ("" when the document has no declaration).
    std::u16string Version() const;
    // The last save error of SaveFile (file-system message).
    std::string LastSaveError() const;

private:
    friend class Node;
    explicit Document(std::shared_ptr<detail::Tree> tree);
    bool Adopt(std::shared_ptr<detail::Tree> tree, const std::string& error);

    std::shared_ptr<detail::Tree> tree_;
    mutable std::string lastError_;
    mutable std::string lastSaveError_;
};

}  // namespace xml
