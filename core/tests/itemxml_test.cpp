/*
 * Checks the conversion of property items to XML and back, and the loading of an item from a
 * stream. The writing tests build small trees with Set and SetObj and compare the markup that
 * ToText returns. The reading tests pass markup through ReadMarkup or LoadItemFromXml and compare
 * the one-line picture that Dump makes of the result. StringStream feeds the loader from memory,
 * with a chosen chunk size or a forced read error, and Plain serves as an object that is no item.
 * Output variables are often preset to junk, so that a function which leaves them alone is caught.
 */
#include "core/ItemXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/codepage.h"

namespace {

using com::DispPtr;
using com::Ptr;
using com::Variant;

std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// A stream over a byte string that hands out at most `chunk` bytes per read.
class StringStream : public IStream {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        // One pointer can answer all three ids because IStream derives from ISequentialStream,
        // which derives from IUnknown.
        if (riid != IID_IUnknown && riid != IID_ISequentialStream && riid != IID_IStream)
            return E_NOINTERFACE;
        *ppv = static_cast<IStream*>(this);
        return S_OK;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        // The error comes before the byte count is touched, so a reader has to look at the result
        // code before it uses the count.
        if (failReads_) return STG_E_READFAULT;
        // The smallest of the request, the chunk and the rest wins. With 10 bytes, a chunk of 7
        // and large requests, the reads give 7, 3 and then 0 bytes. The end is reported as S_OK
        // with a count of 0, so a reader must stop on the count and must also accept short reads
        // before it.
        size_t n = std::min<size_t>({cb, chunk_, data_.size() - pos_});
        std::memcpy(pv, data_.data() + pos_, n);
        pos_ += n;
        if (pcbRead) *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_WRITEFAULT; }
    // Seeking fails, so the loading tests pass only if the loader reads from front to back and
    // does not depend on rewinding.
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT GetSize(ULONGLONG* pcbSize) override {
        *pcbSize = data_.size();
        return S_OK;
    }

protected:
    // Protected like the destructor, so that instances come from com::Object, as in MakeStream,
    // and nobody outside the class can delete one directly.
    StringStream(std::string data, size_t chunk, bool failReads)
        : data_(std::move(data)), chunk_(chunk), failReads_(failReads) {}
    virtual ~StringStream() = default;

private:
    std::string data_;
    size_t pos_ = 0;
    size_t chunk_;
    bool failReads_;
};

Ptr<IStream> MakeStream(std::string data, size_t chunk = 4096, bool failReads = false) {
    StringStream* s = nullptr;
    // EXPECT is used because a gtest ASSERT returns without a value and so does not compile in a
    // function that returns something. The same holds for the other helpers here that have a
    // result.
    EXPECT_EQ(com::Object<StringStream>::Create(&s, std::move(data), chunk, failReads), S_OK);
    return Ptr<IStream>(static_cast<IStream*>(s));
}

// A dispatch object that is neither an item nor a container; its default member reads "default".
class Plain : public IDispatch {
public:
    COM_DECLARE_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        // Queries for IContainer and IEnumProperties are refused here, which is what makes the
        // object neither container nor item; Dump would show it as "?".
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // The default member has a readable text, so a writer that fell back on default values
        // would produce "default". WriteFailures expects E_FAIL instead.
        if (id != DISPID_VALUE || !result) return DISP_E_MEMBERNOTFOUND;
        return Variant(u"default").Detach(result);
    }

protected:
    Plain() = default;
    virtual ~Plain() = default;
};

void Set(IDispatch* item, const char16_t* name, const VARIANT& value) {
    // A failed ASSERT leaves only this helper. The calling test runs on without the property, so a
    // later mismatch in its markup may be just a consequence.
    ASSERT_EQ(core::PutItemProperty(item, name, &value), S_OK);
}
void SetObj(IDispatch* item, const char16_t* name, IDispatch* obj) {
    Set(item, name, Variant(obj));
}

// Reads a property through IDispatch (which creates the name when it is new).
Variant Read(IDispatch* item, const char16_t* name) {
    DispPtr d(item);
    Variant v;
    EXPECT_EQ(d.GetPropertyByName(name, &v), S_OK);
    return v;
}

// A compact picture of an item tree: {Name:'text',Sub:{...},List:[{...},...]}; other value
// types show as #vt.
std::string Dump(IDispatch* obj);
// Works in mutual recursion with Dump. The length is taken from the BSTR itself, so a null BSTR
// shows as '' and embedded zeros are kept. A 32-bit integer shows as #3 and a null object as #9,
// which makes a leaf that came back with the wrong type visible beside the quoted strings.
std::string DumpValue(const VARIANT& v) {
    if (v.vt == VT_BSTR)
        return "'" + U8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) + "'";
    if (v.vt == VT_DISPATCH && v.pdispVal) return Dump(v.pdispVal);
    return "#" + std::to_string(v.vt);
}
// IContainer is asked for first, then IEnumProperties. The recursion has no depth check of its
// own, so the tree passed in must not contain itself.
std::string Dump(IDispatch* obj) {
    if (Ptr<IContainer> c = com::QueryAs<IContainer>(obj)) {
        LONG n = 0;
        c->GetCount(&n);
        std::string out = "[";
        for (LONG i = 0; i < n; ++i) {
            Ptr<IDispatch> entry;
            EXPECT_EQ(c->GetItem(i, entry.Out()), S_OK);
            out += (i ? "," : "") + Dump(entry);
        }
        return out + "]";
    }
    Ptr<IEnumProperties> props = com::QueryAs<IEnumProperties>(obj);
    if (!props) return "?";
    LONG n = 0;
    props->GetCount(&n);
    std::string out = "{";
    for (LONG i = 0; i < n; ++i) {
        Variant name, value;
        // Properties are fetched by index, so the picture shows their order as well as their
        // values, and a comparison fails when two of them swap places.
        EXPECT_EQ(core::GetItemPropertyAt(obj, i, &name, &value), S_OK);
        out += (i ? "," : "") + U8(name.StrView()) + ":" + DumpValue(value);
    }
    return out + "}";
}

// The document's markup, which ends with a line feed after the root element.
std::u16string ToText(IDispatch* item, std::u16string_view root = u"Root") {
    // Starts as an integer, so the VT_BSTR check below fails if the function does not replace the
    // old value.
    Variant xml(int32_t{7});
    EXPECT_EQ(core::ItemToXmlText(item, root, &xml), S_OK);
    EXPECT_EQ(xml.vt, VT_BSTR);
    return std::u16string(xml.StrView());
}

// Parses markup and converts its document element.
struct ReadResult {
    HRESULT hr;
    LONG count;
    std::string dump;
};
ReadResult ReadMarkup(std::u16string_view markup) {
    xml::Document doc;
    EXPECT_TRUE(doc.LoadXml(markup)) << U8(markup);
    IDispatch* item = reinterpret_cast<IDispatch*>(&doc);  // must be overwritten
    // No count can be -1, so an expected 0 also proves that the function wrote the count when it
    // failed.
    LONG count = -1;
    HRESULT hr = core::XmlToItem(doc.Root(), &item, &count);
    // The item belongs to the caller, and the picture must be taken before the release below gives
    // it up.
    ReadResult r{hr, count, item ? Dump(item) : "null"};
    if (item) item->Release();
    return r;
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

TEST(ItemXml, WritesPropertiesInOrderAsText) {
    DispPtr item = core::NewItem();
    Set(item, u"A", Variant(int32_t{1}));
    Set(item, u"B", Variant(u"x"));
    // Reading an unknown name adds it with an empty value, at the place in the order where the
    // read happens: after B and before Code. In the markup an empty value becomes 0, unlike the
    // null value in the next test, which becomes an empty element.
    EXPECT_EQ(Read(item, u"Unwritten").vt, VT_EMPTY);
    // Integers are written as signed decimals: 0x80004005 is -2147483648 + 16389 = -2147467259.
    Set(item, u"Code", Variant(int32_t{E_FAIL}));
    Set(item, u"Half", Variant(1.5));
    Set(item, u"Markup", Variant(u"a<b&c"));
    EXPECT_EQ(ToText(item),
              u"<Root><A>1</A><B>x</B><Unwritten>0</Unwritten>"
              u"<Code>-2147467259</Code><Half>1.5</Half>"
              u"<Markup>a&lt;b&amp;c</Markup></Root>\n");
}

TEST(ItemXml, ValuesWithoutATextFormAreWrittenEmpty) {
    DispPtr plain;
    {
        Plain* p = nullptr;
        ASSERT_EQ(com::Object<Plain>::Create(&p), S_OK);
        plain = DispPtr(static_cast<IDispatch*>(p));
    }
    Variant unknown{static_cast<IUnknown*>(plain.Get())};
    // These are plain VARIANT structs, which release nothing themselves. The object behind the
    // third one has to be kept alive by the locals above until the loop is done.
    const VARIANT values[] = {Variant::Null(), Variant::Missing(), unknown};
    for (const VARIANT& v : values) {
        SCOPED_TRACE(v.vt);
        DispPtr item = core::NewItem();
        Set(item, u"V", v);
        // A second property shows that writing goes on after a value without a text, rather than
        // stopping there with success.
        Set(item, u"After", Variant(u"y"));
        EXPECT_EQ(ToText(item), u"<Root><V></V><After>y</After></Root>\n");
    }
}

// The container attribute is what tells a list from an item in the markup, so it is written even
// when the list has no entries. Without it <Empty/> would look just like <Blank/>, and a reader
// could not bring the empty list back. Entries have no names of their own and are all written as
// Item.
TEST(ItemXml, WritesNestedItemsAndContainers) {
    DispPtr item = core::NewItem();
    Set(item, u"Method", Variant(u"X"));
    Ptr<core::CContainer> list = core::NewContainer();
    for (const char16_t* name : {u"A", u"B"}) {
        DispPtr entry = core::NewItem();
        Set(entry, u"Name", Variant(name));
        ASSERT_TRUE(list->Add(entry));
    }
    SetObj(item, u"RequestList", list->Dispatch());
    DispPtr sub = core::NewItem();
    Set(sub, u"Inner", Variant(int32_t{5}));
    SetObj(item, u"Sub", sub);
    Ptr<core::CContainer> none = core::NewContainer();
    SetObj(item, u"Empty", none->Dispatch());
    DispPtr blank = core::NewItem();
    SetObj(item, u"Blank", blank);

    EXPECT_EQ(ToText(item, u"Response"),
              u"<Response><Method>X</Method>"
              u"<RequestList container=\"\"><Item><Name>A</Name></Item>"
              u"<Item><Name>B</Name></Item></RequestList>"
              u"<Sub><Inner>5</Inner></Sub>"
              u"<Empty container=\"\"/>"
              u"<Blank/></Response>\n");
}

TEST(ItemXml, WriteFailures) {
    DispPtr plain;
    {
        Plain* p = nullptr;
        ASSERT_EQ(com::Object<Plain>::Create(&p), S_OK);
        plain = DispPtr(static_cast<IDispatch*>(p));
    }
    struct Case {
        const char* label;
        const char16_t* name;
        Variant value;
    };
    // The first two cases fail because of the value, the other three because the property name
    // cannot be an XML element name. The property store accepts such names, as Set succeeds with
    // them, so the check has to sit in the writer.
    Case cases[] = {
        {"null object", u"V", Variant(static_cast<IDispatch*>(nullptr))},
        {"object that is no item", u"V", Variant(plain.Get())},
        {"name starting with a digit", u"1st", Variant(u"x")},
        {"name with a blank", u"a b", Variant(u"x")},
        {"empty name", u"", Variant(u"x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DispPtr item = core::NewItem();
        Set(item, u"Before", Variant(u"kept"));
        Set(item, c.name, c.value);
        xml::Document doc;
        xml::Node root = doc.AsNode().AppendChild(doc.CreateElement(u"Root"));
        ASSERT_TRUE(root);
        EXPECT_EQ(core::ItemToXml(item, doc, root), E_FAIL);
        // What was written before the failure stays for the caller to discard.
        EXPECT_EQ(root.SelectSingleNode(u"Before").Text(), u"kept");

        // ItemToXmlText has no partial result to offer: a failure must also clear the text that
        // the variable held before the call.
        Variant xml(u"held");
        EXPECT_EQ(core::ItemToXmlText(item, u"Root", &xml), E_FAIL);
        EXPECT_EQ(xml.vt, VT_EMPTY);
    }

    xml::Document doc;
    xml::Node root = doc.AsNode().AppendChild(doc.CreateElement(u"Root"));
    // The object passed in at the top is held to the same rule as a nested one: no item, no
    // success.
    EXPECT_EQ(core::ItemToXml(plain, doc, root), E_FAIL);
    EXPECT_EQ(core::ItemToXml(nullptr, doc, root), E_FAIL);
    Variant xml;
    // The root name comes from the caller and must be a valid element name too, even for an item
    // without properties. A missing result pointer is reported as E_POINTER, apart from the E_FAIL
    // of a failed conversion.
    EXPECT_EQ(core::ItemToXmlText(core::NewItem(), u"not a name", &xml), E_FAIL);
    EXPECT_EQ(core::ItemToXmlText(core::NewItem(), u"Root", nullptr), E_POINTER);
}

TEST(ItemXml, ContainerEntryThatIsNoItemFails) {
    Plain* p = nullptr;
    ASSERT_EQ(com::Object<Plain>::Create(&p), S_OK);
    DispPtr plain(static_cast<IDispatch*>(p));
    Ptr<core::CContainer> list = core::NewContainer();
    DispPtr good = core::NewItem();
    Set(good, u"N", Variant(u"1"));
    ASSERT_TRUE(list->Add(good));
    ASSERT_TRUE(list->Add(plain));

    xml::Document doc;
    xml::Node root = doc.AsNode().AppendChild(doc.CreateElement(u"List"));
    EXPECT_EQ(core::ContainerToXml(list.Get(), doc, root), E_FAIL);
    // The Item element of the bad entry is already in the document when its conversion fails, so
    // an empty <Item/> follows the good one. Position 0 also shows that this document has no
    // declaration in front.
    EXPECT_EQ(doc.Xml().find(u"<List container=\"\"><Item><N>1</N></Item><Item/>"), 0u)
        << U8(doc.Xml());
    EXPECT_EQ(core::ContainerToXml(nullptr, doc, root), E_FAIL);
}

TEST(ItemXml, ItemThatContainsItselfFailsInsteadOfRecursingForever) {
    DispPtr item = core::NewItem();
    // Walking down through Self leads back to the same item each time, so the call returns only
    // because the writer has a check that stops it.
    SetObj(item, u"Self", item);
    Variant xml;
    EXPECT_EQ(core::ItemToXmlText(item, u"Root", &xml), E_FAIL);
    Set(item, u"Self", Variant());  // break the cycle so the item can go
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

TEST(ItemXml, ReadsTheForm) {
    struct Case {
        const char16_t* markup;
        const char* expected;
        // Counts the properties of the converted element itself, not the elements read. Two <A>
        // and one <B> give 2, because the second A replaces the first, and a container with
        // entries counts as 1.
        LONG count;
    };
    // An element with a child element becomes an item and its own text is dropped, so
    // <A>t<B>u</B></A> gives {B:'u'}. Without child elements it becomes a string joined from text
    // and CDATA, with comments left out. The container attribute makes a list whatever its value,
    // but its name is case-sensitive. Entries of a list may have any element name, and those
    // without child elements are skipped: in the case with "yes", four elements give two entries.
    // Other attributes are ignored.
    const Case cases[] = {
        {u"<R><A>1</A><B>x</B></R>", "{A:'1',B:'x'}", 2},
        {u"<R><A>t<B>u</B></A></R>", "{A:{B:'u'}}", 1},
        {u"<R><A>1</A><A>2</A><B>3</B></R>", "{A:'2',B:'3'}", 2},
        {u"<R><X><!--c-->text</X></R>", "{X:'text'}", 1},
        {u"<R><X>a<!--c--><![CDATA[<b>]]></X></R>", "{X:'a<b>'}", 1},
        {u"<R><E/><F></F></R>", "{E:'',F:''}", 2},
        {u"<R><C container=\"\"/></R>", "{C:[]}", 1},
        {u"<R><C container=\"yes\"><Item><N>1</N></Item><Item/><Item>text</Item>"
         u"<Other><M>2</M></Other></C></R>",
         "{C:[{N:'1'},{M:'2'}]}", 1},
        {u"<R><C container=\"\"><Item><L container=\"\"><Item><N>1</N></Item></L></Item></C></R>",
         "{C:[{L:[{N:'1'}]}]}", 1},
        {u"<R><C Container=\"\"><N>1</N></C></R>", "{C:{N:'1'}}", 1},
        {u"<R a=\"1\"><A b=\"2\">v</A></R>", "{A:'v'}", 1},
        {u"<R>\n  <A>x</A>\n  <B>\n    <C>y</C>\n  </B>\n</R>", "{A:'x',B:{C:'y'}}", 2},
        {u"<R>lead<?pi data?><A>1</A><!--c--><![CDATA[x]]></R>", "{A:'1'}", 1},
        {u"<R><S>\u6771\u4eac</S></R>", "{S:'\u6771\u4eac'}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.markup));
        ReadResult r = ReadMarkup(c.markup);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.dump, c.expected);
        EXPECT_EQ(r.count, c.count);
    }
}

// The converted element itself needs at least one child element; text, comments, CDATA or
// processing instructions alone do not make an item. This is stricter than for a nested element,
// where <E/> is read as an empty string.
TEST(ItemXml, ElementsThatYieldNoItem) {
    for (const char16_t* markup :
         {u"<R/>", u"<R>text</R>", u"<R><!--c-->text<![CDATA[x]]></R>", u"<R><?pi data?></R>"}) {
        SCOPED_TRACE(U8(markup));
        ReadResult r = ReadMarkup(markup);
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_EQ(r.dump, "null");
        EXPECT_EQ(r.count, 0);
    }
    IDispatch* item = nullptr;
    // A node that refers to nothing fails like an element without children, and the count pointer
    // may be null. Only a missing item pointer gives E_POINTER.
    EXPECT_EQ(core::XmlToItem(xml::Node(), &item, nullptr), E_FAIL);
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(u"<R><A>1</A></R>"));
    EXPECT_EQ(core::XmlToItem(doc.Root(), nullptr, nullptr), E_POINTER);
}

TEST(ItemXml, NestingDeeperThanTheLimitFails) {
    // Built through the DOM so the parser's own depth limit does not decide.
    auto build = [](int levels) {
        xml::Document doc;
        xml::Node node = doc.AsNode().AppendChild(doc.CreateElement(u"E"));
        // Starts at 1 because the root is the first level. build(3) gives three nested E with the
        // text in the innermost, which reads as {E:{E:'x'}}: the two outer ones become items and
        // the third a string.
        for (int i = 1; i < levels; ++i) node = node.AppendChild(doc.CreateElement(u"E"));
        node.AppendChild(doc.CreateTextNode(u"x"));
        return doc;
    };
    xml::Document shallow = build(3);
    IDispatch* item = nullptr;
    ASSERT_EQ(core::XmlToItem(shallow.Root(), &item, nullptr), S_OK);
    EXPECT_EQ(Dump(item), "{E:{E:'x'}}");
    item->Release();

    // A document with exactly kMaxItemDepth levels must still be read; the one 50 levels deeper
    // must fail and leave no item behind.
    xml::Document limit = build(core::kMaxItemDepth);
    ASSERT_EQ(core::XmlToItem(limit.Root(), &item, nullptr), S_OK);
    item->Release();
    xml::Document deep = build(core::kMaxItemDepth + 50);
    item = nullptr;
    EXPECT_EQ(core::XmlToItem(deep.Root(), &item, nullptr), E_FAIL);
    EXPECT_EQ(item, nullptr);
}

TEST(ItemXml, ReaderLimitsCountEveryElementAndLevelBelowTheConvertedOne) {
    // Limits of 4 elements and 3 levels below <Request>.
    const core::ItemXmlLimits limits{4, 3};
    struct Case {
        const char* label;
        const char* body;
        HRESULT hr;
        const char* dump;
    };
    // <Request> itself is not counted. The first case has A, B, C and D, exactly four; adding E
    // makes five. In "one level more" there are again four elements, but D lies on level 4, so
    // only the depth can fail it. The two-entry list has L, two Item and two X, five in all, while
    // the one-entry list has three elements on three levels and passes.
    const Case cases[] = {
        {"at the element limit", "<Request><A>1</A><B><C>2</C><D>3</D></B></Request>", S_OK,
         "{A:'1',B:{C:'2',D:'3'}}"},
        {"one element more", "<Request><A>1</A><B><C>2</C><D>3</D></B><E>4</E></Request>", E_FAIL,
         "null"},
        {"one level more", "<Request><A><B><C><D>1</D></C></B></A></Request>", E_FAIL, "null"},
        {"container entries count", "<Request><L container=\"\"><Item><X>1</X></Item>"
                                    "<Item><X>2</X></Item></L></Request>",
         E_FAIL, "null"},
        {"container at the depth limit", "<Request><L container=\"\"><Item><X>1</X></Item></L>"
                                    "</Request>",
         S_OK, "{L:[{X:'1'}]}"},
        // Elements that yield no property still count.
        {"empty elements count", "<Request><A/><B/><C/><D/><E/></Request>", E_FAIL, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IDispatch* item = nullptr;
        EXPECT_EQ(core::LoadItemFromXml(MakeStream(c.body), u"Request", &item, limits), c.hr);
        EXPECT_EQ(item ? Dump(item) : "null", c.dump);
        if (item) item->Release();
        // Without limits every one of them reads.
        ASSERT_EQ(core::LoadItemFromXml(MakeStream(c.body), u"Request", &item), S_OK);
        item->Release();
    }
}

// Items and lists must survive the trip, but types do not: 1 and -3 come back as '1' and '-3', and
// the property that was only read comes back as '0'.
TEST(ItemXml, RoundTripKeepsTheShapeAndReadsLeavesAsText) {
    DispPtr item = core::NewItem();
    Set(item, u"A", Variant(int32_t{1}));
    Set(item, u"B", Variant(u"x"));
    EXPECT_EQ(Read(item, u"OnlyRead").vt, VT_EMPTY);
    Ptr<core::CContainer> list = core::NewContainer();
    DispPtr entry = core::NewItem();
    Set(entry, u"Name", Variant(u"\u6771\u4eac"));
    DispPtr deeper = core::NewItem();
    Set(deeper, u"Z", Variant(int32_t{-3}));
    SetObj(entry, u"Deeper", deeper);
    ASSERT_TRUE(list->Add(entry));
    ASSERT_TRUE(list->Add(core::NewItem()));  // an entry without properties
    SetObj(item, u"List", list->Dispatch());
    Ptr<core::CContainer> none = core::NewContainer();
    SetObj(item, u"None", none->Dispatch());
    SetObj(item, u"Blank", core::NewItem());

    std::u16string xml = ToText(item, u"Request");
    EXPECT_EQ(xml,
              u"<Request><A>1</A><B>x</B><OnlyRead>0</OnlyRead><List container=\"\">"
              u"<Item><Name>\u6771\u4eac</Name><Deeper><Z>-3</Z></Deeper></Item><Item/></List>"
              u"<None container=\"\"/><Blank/></Request>\n");
    // Back as the cooperation wire carries it: a declaration and CP932 bytes.
    bool exact = false;
    // The stream gets bytes in the encoding that the declaration names, so the loader has to
    // decode them by the declaration and not take them as UTF-8.
    std::string body =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\n" + text::ToCp932(xml, &exact);
    ASSERT_TRUE(exact);
    IDispatch* back = nullptr;
    ASSERT_EQ(core::LoadItemFromXml(MakeStream(body), u"Request", &back), S_OK);
    std::string dump = Dump(back);
    back->Release();
    // Leaves come back as strings; the entry without properties is skipped; the empty item
    // becomes the empty string.
    EXPECT_EQ(dump,
              "{A:'1',B:'x',OnlyRead:'0',List:[{Name:'\u6771\u4eac',Deeper:{Z:'-3'}}],"
              "None:[],Blank:''}");
}

// ---------------------------------------------------------------------------------------------
// Loading from a stream
// ---------------------------------------------------------------------------------------------

TEST(ItemXml, LoadsTheSelectedElementFromAStream) {
    // Makes the body a little longer than 10000 bytes. Even chunks of 4096 then take three reads,
    // and chunks of 7 take more than 1400, so the loader must collect the parts until a read
    // returns nothing.
    std::string big(10000, 'v');
    std::string body =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Request><Method>Find"
        "</Method><Name>\x93\x8c\x8b\x9e</Name><Big>" +
        big + "</Big></Request>";
    for (size_t chunk : {size_t{4096}, size_t{7}}) {
        SCOPED_TRACE(chunk);
        IDispatch* item = nullptr;
        ASSERT_EQ(core::LoadItemFromXml(MakeStream(body, chunk), u"Request", &item), S_OK);
        // Dump returns UTF-8, so the escapes in this narrow literal must be compiled to UTF-8 as
        // well.
        EXPECT_EQ(Dump(item), "{Method:'Find',Name:'\u6771\u4eac',Big:'" + big + "'}");
        item->Release();
    }
    IDispatch* item = nullptr;
    // The selector is a path expression. A plain Request matches the root element only, as the
    // "other root" case of LoadFailures shows, while // also finds the element further down.
    ASSERT_EQ(core::LoadItemFromXml(MakeStream("<Outer><Request><A>1</A></Request></Outer>"),
                                    u"//Request", &item),
              S_OK);
    EXPECT_EQ(Dump(item), "{A:'1'}");
    item->Release();
}

TEST(ItemXml, LoadFailures) {
    struct Case {
        const char* label;
        std::string body;
    };
    const Case cases[] = {
        {"not XML", "Content-Length: 3\n\nabc"},
        {"malformed", "<Request><A>1</Request>"},
        {"empty", ""},
        {"other root", "<Other><A>1</A></Other>"},
        {"root without children", "<Request/>"},
        {"root with text only", "<Request>text<!--c--></Request>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A junk pointer that is not null, so the check below proves that a failing load sets the
        // result to null itself.
        IDispatch* item = reinterpret_cast<IDispatch*>(&item);
        HRESULT hr = core::LoadItemFromXml(MakeStream(c.body), u"Request", &item);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(item, nullptr);
    }

    IDispatch* item = nullptr;
    // The markup is good, so only the read error can fail the load. The stream's own code,
    // STG_E_READFAULT, is not passed on; the caller gets E_FAIL.
    EXPECT_EQ(core::LoadItemFromXml(MakeStream("<Request><A>1</A></Request>", 4096, true),
                                    u"Request", &item),
              E_FAIL);
    EXPECT_EQ(core::LoadItemFromXml(nullptr, u"Request", &item), E_FAIL);
    // An object that is no stream.
    DispPtr notStream = core::NewItem();
    EXPECT_EQ(core::LoadItemFromXml(notStream, u"Request", &item), E_FAIL);
    EXPECT_EQ(core::LoadItemFromXml(MakeStream("<Request><A>1</A></Request>"), u"Request", nullptr),
              E_POINTER);
}

}  // namespace
