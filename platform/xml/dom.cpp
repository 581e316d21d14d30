/*
 * Keeps XML documents as libxml2 trees behind Document and Node handles, with node text in UTF-16
 * outside and UTF-8 inside. Loading goes through ScanDeclaration, Parse and ApplyDeclaration, and
 * Adopt swaps the new tree in if that worked. Handles share ownership of their tree, and nodes cut
 * out of it wait in its detached set, so a handle outlives removal and reloading. The XML
 * declaration is kept as fields of the tree, not as a node. Saving chooses by declared encoding
 * between plain UTF-8, the text layer's Japanese code pages and libxml2's converters.
 */
#include "platform/xml/dom.h"

#include "platform/fs/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <type_traits>
#include <unordered_set>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include "platform/text/codepage.h"

namespace xml {

namespace detail {

// One parsed or built tree. Nodes handed out are never freed while the tree lives: removed and
// replaced nodes, and nodes created but never appended, are kept in `detached` and freed with
// the tree.
struct Tree {
    xmlDocPtr doc = nullptr;
    // Membership doesn't mean a node is loose now: one that is appended later stays in the set,
    // and its parent pointer tells the destructor that something else will free it.
    std::unordered_set<xmlNodePtr> detached;
    // While this is false, DeclarationText and SaveBytes ignore version, encoding and standalone,
    // so stale values there do no harm.
    bool hasDecl = false;
    std::string version = "1.0";
    std::string encoding;  // as declared, UTF-8 (ASCII in practice)
    int standalone = -1;   // -1 not declared, 0 "no", 1 "yes"

    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() {
        // Collect first: freeing one subtree frees the detached nodes inside it.
        std::vector<xmlNodePtr> roots;
        for (xmlNodePtr n : detached) {
            if (!n->parent) roots.push_back(n);
        }
        // Loose subtrees go before the document, because xmlFreeNode looks at the document's
        // dictionary to decide whether a node's name is its own to free.
        for (xmlNodePtr n : roots) xmlFreeNode(n);
        if (doc) xmlFreeDoc(doc);
    }

    // The cast works because xmlDoc begins with the same fields as xmlNode (type, children,
    // parent, siblings). Code that uses the result must keep to those shared fields.
    xmlNodePtr DocNode() const { return reinterpret_cast<xmlNodePtr>(doc); }
    void Keep(xmlNodePtr n) {
        if (n) detached.insert(n);
    }
};

}  // namespace detail

namespace {

using detail::Tree;

// Runs the library's global initialisation once, even when several threads make their first
// document together.
void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The pointer is valid as long as s is. A temporary string passed here lives until the end of the
// full expression, which is enough for a call that copies it.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::u16string FromXml(const xmlChar* s) {
    if (!s) return {};
    return text::Utf8ToUtf16(reinterpret_cast<const char*>(s));
}

// Takes a libxml2-allocated string.
std::u16string TakeXml(xmlChar* s) {
    std::u16string r = FromXml(s);
    if (s) xmlFree(s);
    return r;
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Reads one code point at i (a lone surrogate reads as itself, one unit).
char32_t NextCodePoint(std::u16string_view s, size_t& i) {
    char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // s[i++] here consumes the second unit, so i has moved by two.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    }
    return c;
}

// Character data as UTF-8, with every character that XML cannot carry (controls, lone
// surrogates, U+FFFE, U+FFFF) replaced by U+FFFD, so a saved document always reads back.
std::string CharData(std::u16string_view s) {
    std::u16string clean;
    clean.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        char32_t c = NextCodePoint(s, i);
        if (IsXmlChar(c))
            clean.append(s.substr(start, i - start));
        else
            clean.push_back(u'\uFFFD');
    }
    return text::Utf16ToUtf8(clean);
}

// Guards names and XPath expressions, which are refused instead of repaired as CharData does. A
// NUL would cut the string short at the C interface, and a lone surrogate has no valid UTF-8 form.
bool HasLoneSurrogateOrNul(std::u16string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t c = NextCodePoint(s, i);
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return true;
    }
    return false;
}

bool ValidNameUtf8(const std::string& n) { return !n.empty() && xmlValidateName(X(n), 0) == 0; }

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

// Encodings that the text layer converts (the Japanese code pages with their exact tables);
// everything else goes through libxml2's own converters.
enum class EncodingKind { Utf8, Cp932, EucJp, Other };

// Names are compared without regard to ASCII case. An empty name counts as UTF-8, the XML default,
// so a declaration without an encoding lands there too.
EncodingKind KindOf(std::string_view name) {
    std::string n = Lower(name);
    if (n.empty() || n == "utf-8" || n == "utf8") return EncodingKind::Utf8;
    static const char* const kSjis[] = {"shift_jis", "shift-jis",  "sjis",        "x-sjis",
                                        "ms_kanji",  "csshiftjis", "windows-31j", "cp932",
                                        "ms932",     "x-ms-cp932"};
    for (const char* a : kSjis) {
        if (n == a) return EncodingKind::Cp932;
    }
    if (n == "euc-jp" || n == "eucjp" || n == "x-euc-jp" || n == "cseucpkdfmtjapanese")
        return EncodingKind::EucJp;
    return EncodingKind::Other;
}

// Meaningful for the two Japanese kinds alone; anything but EucJp maps to Cp932, so callers sort
// out Utf8 and Other first.
text::CodePage PageOf(EncodingKind k) {
    return k == EncodingKind::EucJp ? text::CodePage::EucJp : text::CodePage::Cp932;
}

bool KnownEncoding(const std::string& name) {
    if (KindOf(name) != EncodingKind::Other) return true;
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(name.c_str());
    if (!h) return false;
    // The lookup may hand out a handler that holds converter resources, so it is closed even
    // though just its existence was of interest.
    xmlCharEncCloseFunc(h);
    return true;
}

// The pseudo-attributes of an XML declaration.
struct Declaration {
    std::string version;
    std::string encoding;
    int standalone = -1;
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Parses the text between "<?xml" and "?>" (or the data of a processing instruction "xml"):
// version (required), then encoding, then standalone, in that order.
bool ParseDeclaration(std::u16string_view s, Declaration* out) {
    size_t i = 0;
    // Skips white space and tells whether there was some, which the grammar needs as a separator
    // between two pseudo-attributes.
    auto skip = [&] {
        size_t from = i;
        while (i < s.size() && IsSpace(s[i])) ++i;
        return i > from;
    };
    // Reads name, an equals sign and a quoted value at i, with white space allowed around the
    // sign. Either quote character works, but the closing one must match. Characters from 0x80 up
    // are refused, which makes the narrowing cast lossless.
    auto pair = [&](std::u16string_view name, std::string* value) {
        if (s.substr(i, name.size()) != name) return false;
        i += name.size();
        skip();
        if (i >= s.size() || s[i] != u'=') return false;
        ++i;
        skip();
        if (i >= s.size() || (s[i] != u'"' && s[i] != u'\'')) return false;
        char16_t q = s[i++];
        size_t end = s.find(q, i);
        if (end == std::u16string_view::npos) return false;
        value->clear();
        for (size_t k = i; k < end; ++k) {
            if (s[k] >= 0x80) return false;
            value->push_back(static_cast<char>(s[k]));
        }
        i = end + 1;
        return true;
    };
    // Filled in locally and copied to *out at the end, so a failed parse leaves the caller's
    // declaration as it was.
    Declaration d;
    skip();
    if (!pair(u"version", &d.version)) return false;
    // Accepts "1." followed by at least one digit: "1.0" and "1.1" pass, "1." is too short and
    // "2.0" has the wrong start.
    if (d.version.size() < 3 || d.version.compare(0, 2, "1.") != 0) return false;
    for (size_t k = 2; k < d.version.size(); ++k) {
        if (d.version[k] < '0' || d.version[k] > '9') return false;
    }
    // sep carries over to the standalone test when there is no encoding. In
    // version="1.0"encoding="x" it is false, both optional parts are passed over, and the final
    // check fails because i is not at the end.
    bool sep = skip();
    if (sep && s.substr(i, 8) == u"encoding") {
        if (!pair(u"encoding", &d.encoding)) return false;
        const std::string& e = d.encoding;
        if (e.empty() || !((e[0] >= 'A' && e[0] <= 'Z') || (e[0] >= 'a' && e[0] <= 'z')))
            return false;
        for (char c : e) {
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
            if (!ok) return false;
        }
        sep = skip();
    }
    if (sep && s.substr(i, 10) == u"standalone") {
        std::string v;
        if (!pair(u"standalone", &v)) return false;
        if (v == "yes")
            d.standalone = 1;
        else if (v == "no")
            d.standalone = 0;
        else
            return false;
        skip();
    }
    if (i != s.size()) return false;
    *out = d;
    return true;
}

// Finds an XML declaration at the very start of ASCII-compatible input. Answers false when the
// input has none (or starts with a byte-order mark or in UTF-16, left to the parser).
template <class Char>
bool ScanDeclaration(std::basic_string_view<Char> in, Declaration* out) {
    constexpr Char kOpen[] = {'<', '?', 'x', 'm', 'l'};
    if (in.size() < 7) return false;
    for (size_t k = 0; k < 5; ++k) {
        if (in[k] != kOpen[k]) return false;
    }
    if (!IsSpace(static_cast<char16_t>(in[5]))) return false;
    std::u16string body;
    // Starts at index 5 so that body holds the white space after "<?xml", which ParseDeclaration
    // skips. The closing "?>" must begin before index 1024, which bounds the work on input that
    // never closes the declaration.
    for (size_t k = 5; k + 1 < in.size() && k < 1024; ++k) {
        if (in[k] == '?' && in[k + 1] == '>') return ParseDeclaration(body, out);
        // Where char is signed, a byte from 0x80 up would be negative and slip past the comparison
        // below; going through the unsigned type prevents that.
        auto c = static_cast<std::make_unsigned_t<Char>>(in[k]);
        if (c >= 0x80) return false;
        body.push_back(static_cast<char16_t>(c));
    }
    return false;
}

// Collects parser messages and keeps libxml2 from printing them. The handlers of the thread are
// put back when the scope ends, so other users of the library see no change.
class ErrorScope {
public:
    ErrorScope() {
        savedStructured_ = xmlStructuredError;
        savedStructuredCtx_ = xmlStructuredErrorContext;
        savedGeneric_ = xmlGenericError;
        savedGenericCtx_ = xmlGenericErrorContext;
        // Registers this object's address as the handler context, so the scope must stay where it
        // is until its destructor restores the old handlers. Copying is disabled for the same
        // reason.
        xmlSetStructuredErrorFunc(this, &ErrorScope::OnError);
        xmlSetGenericErrorFunc(this, &ErrorScope::OnGeneric);
    }
    ~ErrorScope() {
        xmlSetStructuredErrorFunc(savedStructuredCtx_, savedStructured_);
        xmlSetGenericErrorFunc(savedGenericCtx_, savedGeneric_);
    }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

    const std::string& First() const { return first_; }

private:
    static void OnError(void* self, xmlErrorPtr e) {
        auto* scope = static_cast<ErrorScope*>(self);
        // Keeps the first real error and drops warnings. Later messages are often consequences of
        // the first, so that one explains the failure best.
        if (!e || e->level < XML_ERR_ERROR || !scope->first_.empty()) return;
        std::string msg = e->message ? e->message : "unknown error";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        if (e->line > 0) msg = "line " + std::to_string(e->line) + ": " + msg;
        scope->first_ = msg;
    }
    static void OnGeneric(void*, const char*, ...) {}

    xmlStructuredErrorFunc savedStructured_;
    void* savedStructuredCtx_;
    xmlGenericErrorFunc savedGeneric_;
    void* savedGenericCtx_;
    std::string first_;
};

// Documents of the system never declare entities; a document that does is refused outright, so
// neither internal nor external entities can be expanded or fetched.
thread_local bool* t_entityRefused = nullptr;

// Called from inside the parser through its SAX hooks. The flag lets Parse tell this refusal apart
// from ordinary malformed input, since stopping the parser alone would look like any other
// failure.
void StopOnEntity(xmlParserCtxtPtr ctxt) {
    if (t_entityRefused) *t_entityRefused = true;
    xmlStopParser(ctxt);
}
void OnEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    StopOnEntity(static_cast<xmlParserCtxtPtr>(ctx));
}
void OnUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
    StopOnEntity(static_cast<xmlParserCtxtPtr>(ctx));
}

bool IsBlank(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s) {
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    }
    return true;
}

// Removes whitespace-only text nodes from a freshly parsed tree (no handles exist yet).
void DropBlankText(xmlNodePtr top) {
    // An explicit stack instead of recursion, so a deeply nested document can't exhaust the call
    // stack.
    std::vector<xmlNodePtr> stack{top};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        for (xmlNodePtr c = n->children; c;) {
            // Taken before the node may be freed, since c->next can't be read afterwards.
            xmlNodePtr next = c->next;
            if (c->type == XML_TEXT_NODE && IsBlank(c->content)) {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            } else if (c->type == XML_ELEMENT_NODE) {
                stack.push_back(c);
            }
            c = next;
        }
    }
}

// The old value is released with xmlFree and the new one copied with xmlStrdup, because xmlFreeDoc
// later frees the field with the library's allocator. A null value clears the field.
void SetDocString(xmlChar*& field, const char* value) {
    if (field) xmlFree(const_cast<xmlChar*>(field));
    field = value ? xmlStrdup(reinterpret_cast<const xmlChar*>(value)) : nullptr;
}

std::shared_ptr<Tree> NewTree() {
    InitOnce();
    auto t = std::make_shared<Tree>();
    t->doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!t->doc) throw std::bad_alloc();
    // Serialization reads the document's encoding: keep it UTF-8 so non-ASCII text stays
    // characters (the declared encoding lives in the tree and is applied on save).
    SetDocString(const_cast<xmlChar*&>(t->doc->encoding), "UTF-8");
    return t;
}

struct ParseResult {
    std::shared_ptr<Tree> tree;
    std::string error;
};

// Parses UTF-8 (or, with encoding null, self-describing) bytes into a tree.
ParseResult Parse(std::string_view bytes, const char* encoding, bool huge) {
    InitOnce();
    ParseResult r;
    // xmlCtxtReadMemory takes its length as an int, so the size is checked before the cast below.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        r.error = "document too large";
        return r;
    }
    if (bytes.empty()) {
        r.error = "document is empty";
        return r;
    }
    ErrorScope errors;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        r.error = "out of memory";
        return r;
    }
    // Replaces the default declaration handlers in this context alone, before reading starts.
    // XML_PARSE_NONET below additionally forbids network access while parsing.
    ctxt->sax->entityDecl = OnEntityDecl;
    ctxt->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
    bool refused = false;
    t_entityRefused = &refused;
    int options = XML_PARSE_NONET;
    if (huge) options |= XML_PARSE_HUGE;
    // With an encoding given, the bytes have already been converted to it, but their declaration
    // may still say Shift_JIS. This option makes the parser disregard that and read them as the
    // caller says.
    if (encoding) options |= XML_PARSE_IGNORE_ENC;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      encoding, options);
    // The pointer refers to a local of this call, so it is cleared before the function can return.
    t_entityRefused = nullptr;
    xmlFreeParserCtxt(ctxt);
    // Checked before doc, because a stopped parser may or may not leave a partial document, and
    // the caller should get the specific reason either way.
    if (refused) {
        if (doc) xmlFreeDoc(doc);
        r.error = "entity declarations are not accepted";
        return r;
    }
    if (!doc) {
        r.error = errors.First().empty() ? "the document could not be parsed" : errors.First();
        return r;
    }
    DropBlankText(reinterpret_cast<xmlNodePtr>(doc));
    auto t = std::make_shared<Tree>();
    t->doc = doc;
    // Recorded just for self-describing input. When the caller names the encoding, that is the
    // form the text was converted to, not what the document declares; ApplyDeclaration supplies
    // the declared one.
    if (doc->encoding && !encoding) t->encoding = reinterpret_cast<const char*>(doc->encoding);
    SetDocString(const_cast<xmlChar*&>(doc->encoding), "UTF-8");
    r.tree = std::move(t);
    return r;
}

void ApplyDeclaration(Tree& t, bool found, const Declaration& d) {
    if (found) {
        t.hasDecl = true;
        t.version = d.version;
        t.encoding = d.encoding;
        t.standalone = d.standalone;
    } else {
        // Without an ASCII declaration the parser may still have seen one (UTF-16 input).
        t.hasDecl = !t.encoding.empty();
        if (t.doc->version) t.version = reinterpret_cast<const char*>(t.doc->version);
        // libxml2 uses further negative values besides 0 and 1, for instance for a missing
        // declaration; they are folded into -1, "not declared".
        t.standalone = t.doc->standalone == 1 || t.doc->standalone == 0 ? t.doc->standalone : -1;
    }
}

// A buffer for markup that doubles its room as it grows: the library's default grows by the
// bytes added, which copies a large document over and over.
xmlBufferPtr NewBuffer() {
    xmlBufferPtr buf = xmlBufferCreate();
    if (buf) xmlBufferSetAllocationScheme(buf, XML_BUFFER_ALLOC_DOUBLEIT);
    return buf;
}

// Markup of one node as UTF-8, nothing added unless indented.
std::string Serialize(xmlNodePtr n, Layout layout = Layout::AsIs) {
    InitOnce();
    ErrorScope errors;
    xmlBufferPtr buf = NewBuffer();
    if (!buf) return {};
    std::string out;
    const int format = layout == Layout::Indented ? XML_SAVE_FORMAT : 0;
    xmlSaveCtxtPtr sc =
        xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_XHTML | format);
    if (sc) {
        if (n->type == XML_DOCUMENT_NODE) {
            for (xmlNodePtr c = n->children; c; c = c->next) {
                xmlSaveTree(sc, c);
                // The save context has a buffer of its own. Without this flush the newline, added
                // straight to buf, could land in front of the node it should follow.
                xmlSaveFlush(sc);
                xmlBufferAdd(buf, reinterpret_cast<const xmlChar*>("\n"), 1);
            }
        } else {
            xmlSaveTree(sc, n);
        }
        // Closing writes out what the context still holds, so buf is read after it, not before.
        xmlSaveClose(sc);
        out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    }
    xmlBufferFree(buf);
    // libxml2 writes an attribute as it stands inside a tag, with a leading space, which is not
    // part of the attribute's own markup.
    if (n->type == XML_ATTRIBUTE_NODE && !out.empty() && out[0] == ' ') out.erase(0, 1);
    return out;
}

// Rebuilds the name as written in markup: an element item with namespace prefix p gives p:item.
// Without a namespace prefix the plain name is used.
std::string QName(xmlNodePtr n) {
    std::string name = n->name ? reinterpret_cast<const char*>(n->name) : "";
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix)
        name = std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":" + name;
    return name;
}

NodeType TypeOf(const xmlNode* n) {
    switch (n->type) {
        case XML_ELEMENT_NODE:
            return NodeType::Element;
        case XML_ATTRIBUTE_NODE:
            return NodeType::Attribute;
        case XML_TEXT_NODE:
            return NodeType::Text;
        case XML_CDATA_SECTION_NODE:
            return NodeType::CData;
        case XML_PI_NODE:
            return NodeType::ProcessingInstruction;
        case XML_COMMENT_NODE:
            return NodeType::Comment;
        case XML_DOCUMENT_NODE:
            return NodeType::Document;
        default:
            return NodeType::Null;
    }
}

// Nodes that the handles show; the document type, entity references and the like stay in the
// tree (and in its markup) but are skipped when walking.
bool Visible(const xmlNode* n) { return TypeOf(n) != NodeType::Null; }

// Matches the prefixed name as text, not the namespace URI, so p:id is found by "p:id" and not by
// "id". Gives nullptr for null and for nodes that aren't elements, so callers needn't check first.
xmlAttrPtr FindAttribute(xmlNodePtr n, std::u16string_view name) {
    if (!n || n->type != XML_ELEMENT_NODE || HasLoneSurrogateOrNul(name)) return nullptr;
    std::string want = text::Utf16ToUtf8(name);
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        if (QName(reinterpret_cast<xmlNodePtr>(a)) == want) return a;
    }
    return nullptr;
}

// Checks what a code page must carry as characters: names, comments, processing instructions
// and CDATA sections cannot fall back to character references.
bool Encodable(xmlNodePtr top, text::CodePage page) {
    // A null output makes the call a pure test. A null string passes, as some nodes have no
    // content.
    auto ok = [page](const xmlChar* s) {
        if (!s) return true;
        return text::Encode(page, FromXml(s), nullptr);
    };
    std::vector<xmlNodePtr> stack{top};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        switch (n->type) {
            case XML_ELEMENT_NODE:
                if (!ok(X(QName(n)))) return false;
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    if (!ok(X(QName(reinterpret_cast<xmlNodePtr>(a))))) return false;
                }
                break;
            case XML_PI_NODE:
            case XML_COMMENT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (!ok(n->name) || !ok(n->content)) return false;
                break;
            case XML_DTD_NODE:
                if (!ok(n->name)) return false;
                continue;  // declarations are written as they were read
            default:
                break;
        }
        if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) {
            for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
        }
    }
    return true;
}

// Encodes markup whose only characters outside the code page are in character data and
// attribute values, where a character reference stands for them.
std::string EncodeMarkup(std::u16string_view body, text::CodePage page) {
    std::string out;
    // Tries the whole text at once, the usual case, and falls back to single code points when
    // something in it is missing from the page.
    if (text::Encode(page, body, &out)) return out;
    out.clear();
    std::string piece;
    for (size_t i = 0; i < body.size();) {
        size_t start = i;
        char32_t c = NextCodePoint(body, i);
        if (text::Encode(page, body.substr(start, i - start), &piece)) {
            out += piece;
        } else {
            // The longest reference, &#x10FFFF;, is 10 characters plus the terminator, so 16 bytes
            // are enough. If the page lacks U+00E9, the output holds &#xE9; in its place.
            char ref[16];
            std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(c));
            out += ref;
        }
    }
    return out;
}

// Gives a declaration even when the document has none, namely version 1.0 with no encoding, which
// means UTF-8 to a reader. The declared encoding name keeps its original spelling.
std::string DeclarationText(const Tree& t) {
    std::string d = "<?xml version=\"" + (t.hasDecl ? t.version : std::string("1.0")) + "\"";
    if (t.hasDecl && !t.encoding.empty()) d += " encoding=\"" + t.encoding + "\"";
    if (t.hasDecl && t.standalone >= 0)
        d += t.standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
    d += "?>";
    return d;
}

// Links child as the last child of parent; unlike xmlAddChild it never merges text nodes, so
// every handle keeps addressing a live node.
void LinkLast(xmlNodePtr parent, xmlNodePtr child) {
    // Overwrites the child's parent and sibling pointers, so the child must be unlinked already
    // and belong to the same document. A wrong order would leave its old neighbours pointing at
    // it.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

// Reads errno, so it has to be called before another call, such as close, can change it.
std::string ErrnoText(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// True when CharData would leave s unchanged; a caller can use it to detect text that would be
// altered. Empty text passes.
bool IsXmlText(std::u16string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (!IsXmlChar(NextCodePoint(s, i))) return false;
    }
    return true;
}

std::string EncodeMarkupCp932(std::u16string_view markup) {
    // Inside a tag (between "<" and ">"), outside its quoted values, only encodable characters
    // may stand.
    bool inTag = false;
    // Holds the quote character that opened the current value, or 0 outside one. Within a value a
    // ">" doesn't end the tag, and unencodable characters are allowed because a reference can
    // stand for them.
    char32_t quote = 0;
    for (size_t i = 0; i < markup.size();) {
        const size_t start = i;
        const char32_t c = NextCodePoint(markup, i);
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == u'<') inTag = true;
        if (c == u'>') inTag = false;
        if (inTag && (c == u'"' || c == u'\'')) quote = c;
        std::string piece;
        if (inTag && c > 0x7F &&
            !text::Encode(text::CodePage::Cp932, markup.substr(start, i - start), &piece)) {
            // Inside a tag but outside quotes stands a name, where a character reference would not
            // be valid markup, so an empty result reports the failure.
            return {};
        }
    }
    return EncodeMarkup(markup, text::CodePage::Cp932);
}

bool IsValidName(std::u16string_view name) {
    if (name.empty() || HasLoneSurrogateOrNul(name)) return false;
    InitOnce();
    return ValidNameUtf8(text::Utf16ToUtf8(name));
}

// ---------------------------------------------------------------------------------------------
// Node
// ---------------------------------------------------------------------------------------------

Node::Node() = default;

Node::Node(std::shared_ptr<detail::Tree> tree, _xmlNode* node, bool declaration)
    : tree_(std::move(tree)), node_(node), declaration_(declaration) {
    // A null handle drops its tree, so null handles compare equal whichever document they came
    // from and don't keep that document alive. This is also how a failed node creation turns into
    // a null handle.
    if (!node_ && !declaration_) tree_.reset();
}

bool Node::IsNull() const { return !node_ && !declaration_; }
Node::operator bool() const { return !IsNull(); }
bool Node::IsDeclaration() const { return declaration_; }

bool operator==(const Node& a, const Node& b) {
    return a.tree_ == b.tree_ && a.node_ == b.node_ && a.declaration_ == b.declaration_;
}

NodeType Node::Type() const {
    if (declaration_) return NodeType::ProcessingInstruction;
    return node_ ? TypeOf(node_) : NodeType::Null;
}

std::u16string Node::NodeName() const {
    if (declaration_) return u"xml";
    switch (Type()) {
        case NodeType::Element:
        case NodeType::Attribute:
            return text::Utf8ToUtf16(QName(node_));
        case NodeType::ProcessingInstruction:
            return FromXml(node_->name);
        case NodeType::Text:
            return u"#text";
        case NodeType::CData:
            return u"#cdata-section";
        case NodeType::Comment:
            return u"#comment";
        case NodeType::Document:
            return u"#document";
        case NodeType::Null:
            break;
    }
    return {};
}

std::u16string Node::Text() const {
    if (declaration_) {
        std::string d = DeclarationText(*tree_);
        // Cuts off "<?xml " (6 characters) and "?>" (2). For <?xml version="1.0"?>, which has 21
        // characters, 13 remain: version="1.0".
        return text::Utf8ToUtf16(std::string_view(d).substr(6, d.size() - 8));
    }
    if (!node_) return {};
    return TakeXml(xmlNodeGetContent(node_));
}

bool Node::SetText(std::u16string_view value) {
    if (!node_) return false;
    std::string v = CharData(value);
    switch (node_->type) {
        case XML_ELEMENT_NODE: {
            // Old children are unlinked and kept, not freed, since handles to them may exist. The
            // unlinking moves children on to the next one, which is what ends the loop.
            while (xmlNodePtr c = node_->children) {
                xmlUnlinkNode(c);
                tree_->Keep(c);
            }
            if (!v.empty()) {
                xmlNodePtr t = xmlNewDocText(tree_->doc, X(v));
                if (!t) return false;
                LinkLast(node_, t);
            }
            return true;
        }
        case XML_ATTRIBUTE_NODE: {
            auto* a = reinterpret_cast<xmlAttrPtr>(node_);
            if (!a->parent) return false;
            // Changes the value of the existing attribute node in place, so this handle goes on
            // addressing it. An attribute without an owner element is refused above, because the
            // call needs one.
            return xmlSetNsProp(a->parent, a->ns, a->name, X(v)) != nullptr;
        }
        case XML_COMMENT_NODE:
            // XML forbids "--" inside a comment, and a trailing "-" would run into the closing
            // "-->". The processing instruction and CDATA cases below likewise refuse their own
            // terminators, since none of these can be escaped.
            if (v.find("--") != std::string::npos || (!v.empty() && v.back() == '-')) return false;
            xmlNodeSetContent(node_, X(v));
            return true;
        case XML_PI_NODE:
            if (v.find("?>") != std::string::npos) return false;
            xmlNodeSetContent(node_, X(v));
            return true;
        case XML_CDATA_SECTION_NODE:
            if (v.find("]]>") != std::string::npos) return false;
            xmlNodeSetContent(node_, X(v));
            return true;
        case XML_TEXT_NODE:
            // For text nodes the library stores the string as it is and escapes it when writing,
            // so "&" and "<" need no treatment here.
            xmlNodeSetContent(node_, X(v));
            return true;
        default:
            return false;
    }
}

std::u16string Node::Xml() const {
    if (declaration_) return text::Utf8ToUtf16(DeclarationText(*tree_));
    if (!node_) return {};
    return text::Utf8ToUtf16(Serialize(node_));
}

// Returns a snapshot of handles, so the caller may remove or move children while going through it.
// The XML declaration isn't listed, as it is not a node of the tree.
std::vector<Node> Node::ChildNodes() const {
    std::vector<Node> out;
    if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE)) return out;
    for (xmlNodePtr c = node_->children; c; c = c->next) {
        if (Visible(c)) out.push_back(Node(tree_, c));
    }
    return out;
}

Node Node::FirstChild() const {
    if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_DOCUMENT_NODE)) return {};
    for (xmlNodePtr c = node_->children; c; c = c->next) {
        if (Visible(c)) return Node(tree_, c);
    }
    return {};
}

Node Node::NextSibling() const {
    // Attributes are chained through next as well, so without this test the walk would run from
    // one attribute to another.
    if (!node_ || node_->type == XML_ATTRIBUTE_NODE || node_->type == XML_DOCUMENT_NODE) return {};
    for (xmlNodePtr c = node_->next; c; c = c->next) {
        if (Visible(c)) return Node(tree_, c);
    }
    return {};
}

Node Node::Parent() const {
    // An attribute reports no parent although the library stores its element there. The root
    // element's parent is the document node.
    if (!node_ || node_->type == XML_ATTRIBUTE_NODE || !node_->parent) return {};
    return Node(tree_, node_->parent);
}

std::vector<Node> Node::SelectNodes(std::u16string_view xpath) const {
    std::vector<Node> out;
    if (!node_ || xpath.empty() || HasLoneSurrogateOrNul(xpath)) return out;
    ErrorScope errors;
    xmlXPathContextPtr ctx = xmlXPathNewContext(tree_->doc);
    if (!ctx) return out;
    // Relative expressions start from this node, while absolute ones start from the document.
    ctx->node = node_;
    std::string expr = text::Utf16ToUtf8(xpath);
    xmlXPathObjectPtr res = xmlXPathEvalExpression(X(expr), ctx);
    // Expressions that yield a number, string or boolean, and those that fail to evaluate, end in
    // an empty vector.
    if (res && res->type == XPATH_NODESET && res->nodesetval) {
        for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
            xmlNodePtr n = res->nodesetval->nodeTab[i];
            // Namespace results are xmlNs records, not xmlNode ones, and go away with the result
            // object, so no handle may point at them.
            if (n && n->type != XML_NAMESPACE_DECL && Visible(n)) out.push_back(Node(tree_, n));
        }
    }
    if (res) xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctx);
    return out;
}

Node Node::SelectSingleNode(std::u16string_view xpath) const {
    std::vector<Node> all = SelectNodes(xpath);
    return all.empty() ? Node() : all.front();
}

bool Node::HasAttribute(std::u16string_view name) const {
    return FindAttribute(node_, name) != nullptr;
}

std::u16string Node::GetAttribute(std::u16string_view name) const {
    xmlAttrPtr a = FindAttribute(node_, name);
    return a ? TakeXml(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a))) : std::u16string();
}

bool Node::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (!node_ || node_->type != XML_ELEMENT_NODE || !IsValidName(name)) return false;
    std::string v = CharData(value);
    // Looks up the prefixed name first and passes the attribute's own namespace, so setting an
    // existing p:id updates it instead of adding a second attribute.
    if (xmlAttrPtr a = FindAttribute(node_, name))
        return xmlSetNsProp(node_, a->ns, a->name, X(v)) != nullptr;
    return xmlSetProp(node_, X(text::Utf16ToUtf8(name)), X(v)) != nullptr;
}

Node Node::AppendChild(const Node& child) {
    // Nodes can't move between trees: their memory and detached bookkeeping belong to the tree
    // that made them.
    if (IsNull() || child.IsNull() || child.tree_ != tree_) return {};
    if (child.declaration_) {
        // The declaration is already part of the document's state.
        return node_ && node_->type == XML_DOCUMENT_NODE ? child : Node();
    }
    if (!node_ || declaration_) return {};
    xmlNodePtr c = child.node_;
    switch (c->type) {
        case XML_ELEMENT_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (node_->type == XML_DOCUMENT_NODE) return {};
            break;
        default:
            return {};
    }
    if (node_->type == XML_DOCUMENT_NODE) {
        if (c->type == XML_ELEMENT_NODE) {
            xmlNodePtr root = xmlDocGetRootElement(tree_->doc);
            // A document has one root element. Appending the current root again is allowed and
            // moves it behind its siblings.
            if (root && root != c) return {};
        }
    } else if (node_->type != XML_ELEMENT_NODE) {
        return {};
    }
    // Starts at node_ itself, so appending a node to itself is refused along with appending an
    // ancestor.
    for (xmlNodePtr a = node_; a; a = a->parent) {
        if (a == c) return {};  // would make a cycle
    }
    // A node that already has a place is moved, not copied. It is not taken out of detached,
    // because its new parent pointer is what counts there.
    if (c->parent) xmlUnlinkNode(c);
    LinkLast(node_, c);
    return child;
}

bool Node::RemoveChild(const Node& child) {
    if (!node_ || child.IsNull() || child.tree_ != tree_) return false;
    if (child.declaration_) {
        if (node_->type != XML_DOCUMENT_NODE) return false;
        // Removing the declaration resets the state it stands for. Saving then falls back to UTF-8
        // with a plain version 1.0 line, so version itself needn't be reset.
        tree_->hasDecl = false;
        tree_->encoding.clear();
        tree_->standalone = -1;
        return true;
    }
    xmlNodePtr c = child.node_;
    // Accepts direct children alone. Attributes have their element as parent too, hence the
    // separate test.
    if (c->parent != node_ || c->type == XML_ATTRIBUTE_NODE) return false;
    xmlUnlinkNode(c);
    tree_->Keep(c);
    return true;
}

Document Node::OwnerDocument() const {
    if (!tree_) return Document();
    // The new Document shares this tree, so edits through it show up here; loading something into
    // it replaces its own tree pointer and leaves this node's tree alone.
    return Document(tree_);
}

// ---------------------------------------------------------------------------------------------
// Document
// ---------------------------------------------------------------------------------------------

Document::Document() : tree_(NewTree()) {}
Document::Document(std::shared_ptr<detail::Tree> tree) : tree_(std::move(tree)) {}

// A null tree means failure: the current document stays in place and just lastError_ changes. On
// success handles to the previous tree keep it alive until the last one is gone.
bool Document::Adopt(std::shared_ptr<detail::Tree> tree, const std::string& error) {
    if (!tree) {
        lastError_ = error.empty() ? "the document could not be parsed" : error;
        return false;
    }
    tree_ = std::move(tree);
    lastError_.clear();
    return true;
}

bool Document::LoadFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Adopt(nullptr, ErrnoText("cannot open", path));
    struct stat st {};
    // Checks the opened descriptor, not the path, so the file tested is the one that gets read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Adopt(nullptr, "not a regular file: " + path);
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is built before the close below, which could overwrite errno.
            std::string e = ErrnoText("cannot read", path);
            ::close(fd);
            return Adopt(nullptr, e);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        // Checked after each chunk, since a file may grow while it is read; at most one 64 KiB
        // buffer is collected beyond the limit.
        if (bytes.size() > static_cast<size_t>(INT_MAX)) {
            ::close(fd);
            return Adopt(nullptr, "document too large: " + path);
        }
    }
    ::close(fd);
    return LoadBytes(bytes, Origin::Local);
}

bool Document::LoadBytes(std::string_view bytes, Origin origin) {
    Declaration decl;
    bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    // The scan looks for "<?xml" at the very start, so a byte-order mark is stepped over first.
    // Parsing below still gets the full bytes.
    bool found = ScanDeclaration(bom ? bytes.substr(3) : bytes, &decl);
    EncodingKind kind = found ? KindOf(decl.encoding) : EncodingKind::Utf8;
    ParseResult r;
    if (bom && (kind == EncodingKind::Cp932 || kind == EncodingKind::EucJp))
        return Adopt(nullptr, "a UTF-8 byte-order mark contradicts the declared " + decl.encoding);
    if (found && (kind == EncodingKind::Cp932 || kind == EncodingKind::EucJp)) {
        std::u16string wide;
        if (!text::Decode(PageOf(kind), bytes, &wide))
            return Adopt(nullptr, "the document is not valid " + decl.encoding + " text");
        // Japanese input goes code page to UTF-16 to UTF-8, so the text layer's tables decide the
        // mapping and not the library's converters. Origin::Local lifts the parser's built-in size
        // limits.
        r = Parse(text::Utf16ToUtf8(wide), "UTF-8", origin == Origin::Local);
    } else {
        r = Parse(bytes, nullptr, origin == Origin::Local);
    }
    if (r.tree) ApplyDeclaration(*r.tree, found, decl);
    return Adopt(std::move(r.tree), r.error);
}

bool Document::LoadXml(std::u16string_view markup) {
    Declaration decl;
    bool found = ScanDeclaration(markup, &decl);
    // The markup is already characters, so an encoding named in its declaration doesn't affect
    // reading. ApplyDeclaration still records it: markup declaring Shift_JIS is saved in that code
    // page later.
    ParseResult r = Parse(text::Utf16ToUtf8(markup), "UTF-8", false);
    if (r.tree) ApplyDeclaration(*r.tree, found, decl);
    return Adopt(std::move(r.tree), r.error);
}

// An empty result means failure, since a successful save holds at least a declaration. Without a
// declaration the output is UTF-8.
std::string Document::SaveBytes(Layout layout) const {
    const Tree& t = *tree_;
    EncodingKind kind = t.hasDecl ? KindOf(t.encoding) : EncodingKind::Utf8;
    if (kind == EncodingKind::Other) {
        // A code page of the parser's own: it writes the declaration and the body.
        InitOnce();
        ErrorScope errors;
        // The library writes its own declaration from these document fields, so the tree's values
        // are copied into them first.
        SetDocString(const_cast<xmlChar*&>(t.doc->version), t.version.c_str());
        SetDocString(const_cast<xmlChar*&>(t.doc->encoding), t.encoding.c_str());
        t.doc->standalone = t.standalone;
        std::string out;
        xmlBufferPtr buf = NewBuffer();
        xmlSaveCtxtPtr sc =
            buf ? xmlSaveToBuffer(buf, t.encoding.c_str(),
                                  XML_SAVE_NO_XHTML |
                                      (layout == Layout::Indented ? XML_SAVE_FORMAT : 0))
                : nullptr;
        if (sc) {
            bool ok = xmlSaveDoc(sc, t.doc) >= 0;
            // The close stands before the && so that it runs, and frees the context, even when
            // saving failed.
            ok = xmlSaveClose(sc) >= 0 && ok;
            if (ok)
                out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                           xmlBufferLength(buf));
        }
        if (buf) xmlBufferFree(buf);
        // Puts back UTF-8, which Serialize relies on to write non-ASCII text as characters instead
        // of references.
        SetDocString(const_cast<xmlChar*&>(t.doc->encoding), "UTF-8");
        return out;
    }
    std::string body = Serialize(t.DocNode(), layout);
    std::string out = DeclarationText(t) + "\n";
    if (kind == EncodingKind::Utf8) return out + body;
    text::CodePage page = PageOf(kind);
    // Has to come before EncodeMarkup, which would put a character reference into a name or
    // comment too, where a reader wouldn't turn it back into the character.
    if (!Encodable(t.DocNode(), page)) return {};
    return out + EncodeMarkup(text::Utf8ToUtf16(body), page);
}

bool Document::SaveFile(const std::string& path) const {
    lastSaveError_.clear();
    std::string bytes = SaveBytes();
    if (bytes.empty()) {
        lastSaveError_ = "the document cannot be written in its encoding";
        return false;
    }
    // A new file beside the target, renamed over it once it is complete on disk; an existing
    // file keeps its permissions.
    uint32_t mode = 0644;
    struct stat st {};
    // Keeps the permission bits alone: a regular file with st_mode 0100600 gives 0600. If the
    // target doesn't exist or isn't a regular file, 0644 stays.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
    std::error_code ec;
    if (!vfs::WriteFileAtomic(path, bytes, ec, mode)) {
        lastSaveError_ = "cannot replace " + path + ": " + ec.message();
        return false;
    }
    return true;
}

// Leaves the declaration out even when the document has one; SaveBytes is what adds it.
std::u16string Document::Xml() const { return text::Utf8ToUtf16(Serialize(tree_->DocNode())); }

Node Document::Root() const { return Node(tree_, xmlDocGetRootElement(tree_->doc)); }

Node Document::AsNode() const { return Node(tree_, tree_->DocNode()); }

Node Document::CreateElement(std::u16string_view name) const {
    if (!IsValidName(name)) return {};
    // The name is stored whole: for "p:item" no namespace is looked up and the prefix stays part
    // of the node's name, which QName returns unchanged.
    xmlNodePtr n = xmlNewDocNode(tree_->doc, nullptr, X(text::Utf16ToUtf8(name)), nullptr);
    // The new node has no parent yet, so the tree must keep it or it would leak if it is never
    // appended. Keep ignores null, and Node then gives a null handle.
    tree_->Keep(n);
    return Node(tree_, n);
}

Node Document::CreateTextNode(std::u16string_view value) const {
    xmlNodePtr n = xmlNewDocText(tree_->doc, X(CharData(value)));
    tree_->Keep(n);
    return Node(tree_, n);
}

Node Document::CreateComment(std::u16string_view value) const {
    std::string v = CharData(value);
    // The same rule as in SetText: "a-" would be written as <!--a--->, which is not well-formed.
    if (v.find("--") != std::string::npos || (!v.empty() && v.back() == '-')) return {};
    xmlNodePtr n = xmlNewDocComment(tree_->doc, X(v));
    tree_->Keep(n);
    return Node(tree_, n);
}

Node Document::CreateProcessingInstruction(std::u16string_view target,
                                           std::u16string_view data) const {
    if (target == u"xml") {
        Declaration d;
        if (!ParseDeclaration(data, &d)) return {};
        InitOnce();
        if (!d.encoding.empty() && !KnownEncoding(d.encoding)) return {};
        // The declaration takes effect here, at creation; AppendChild on the document merely
        // accepts the handle. A second call replaces the first one's values, and handles made
        // earlier then show the new ones.
        tree_->hasDecl = true;
        tree_->version = d.version;
        tree_->encoding = d.encoding;
        tree_->standalone = d.standalone;
        return Node(tree_, nullptr, true);
    }
    // XML reserves the target "xml" in any mix of cases, so "XML" or "Xml" is refused here, while
    // the exact lower-case form was handled above as the declaration.
    if (!IsValidName(target) || Lower(text::Utf16ToUtf8(target)) == "xml") return {};
    std::string v = CharData(data);
    if (v.find("?>") != std::string::npos) return {};
    xmlNodePtr n = xmlNewDocPI(tree_->doc, X(text::Utf16ToUtf8(target)), X(v));
    tree_->Keep(n);
    return Node(tree_, n);
}

// Empty both without a declaration and with one that names no encoding.
std::u16string Document::Encoding() const {
    return tree_->hasDecl ? text::Utf8ToUtf16(tree_->encoding) : std::u16string();
}

std::u16string Document::Version() const {
    return tree_->hasDecl ? text::Utf8ToUtf16(tree_->version) : std::u16string();
}

std::string Document::LastError() const { return lastError_; }
std::string Document::LastSaveError() const { return lastSaveError_; }

}  // namespace xml
