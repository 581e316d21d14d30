/*
 * Checks the core XML helpers end to end: building a document node by node, saving and loading it,
 * then querying it. Files go through a scratch folder owned by the fixture, and stream input comes
 * from an in-memory stream built by a small helper. Besides return codes, the tests check what is
 * left in output arguments after a failure, since callers may reuse the same node, list or
 * document.
 */
#include "core/XmlDom.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/MemoryStream.h"
#include "platform/com/ptr.h"
#include "platform/text/codepage.h"
#include "platform/testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using com::Variant;

class XmlDomHelpers : public ::testing::Test {
protected:
    // A fatal assertion here makes googletest skip the test body, so no test runs with an unset
    // folder path.
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        dir_ = scratch_.path();
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    static std::u16string Wide(const std::string& s) { return text::Utf8ToUtf16(s); }
    static std::string ReadAll(const std::string& p) {
        // Binary mode keeps newlines untranslated, so the comparison with saved output is exact to
        // the byte.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    vln::testing::ScratchFolder scratch_{"xmldom"};
    fs::path dir_;
};

// Writing leaves the position at the end of the data, so the seek is needed before anyone can
// read. A nonzero skip starts the reader past that many leading bytes.
com::Ptr<IStream> StreamOver(std::string_view bytes, ULONG skip = 0) {
    core::CMemoryStream* s = nullptr;
    EXPECT_EQ(core::CreateMemoryStream(&s), S_OK);
    com::Ptr<IStream> stream(s);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    stream->Seek(skip, STREAM_SEEK_SET, nullptr);
    return stream;
}

TEST_F(XmlDomHelpers, WritesTheSystemsFileForm) {
    xml::Document doc;
    ASSERT_EQ(core::XmlCreateDocument(doc), S_OK);
    xml::Node decl;
    // The encoding named here decides the saved bytes: the circled one appended below is expected
    // on disk as 0x87 0x40, not as UTF-8.
    ASSERT_EQ(core::XmlAppendProcessingInstruction(doc, u"xml",
                                                   u"version=\"1.0\" encoding=\"Shift_JIS\"", decl),
              S_OK);
    EXPECT_TRUE(decl.IsDeclaration());
    xml::Node root, list;
    ASSERT_EQ(core::XmlAppendElement(doc, doc.AsNode(), u"Root", root), S_OK);
    // Indentation comes from explicit text nodes. The expected file has line breaks inside Root
    // only where they were appended; those after the declaration and after Root come from saving.
    EXPECT_EQ(core::XmlAppendText(doc, root, u"\n\t"), S_OK);
    EXPECT_EQ(core::XmlAppendElement(doc, root, u"List", list), S_OK);
    EXPECT_EQ(core::XmlAppendTextElement(doc, list, u"Name", u"①"), S_OK);
    EXPECT_EQ(core::XmlAppendText(doc, root, u"\n"), S_OK);

    ASSERT_TRUE(core::XmlSaveDocument(Variant(Wide(Path("f.xml"))), doc));
    EXPECT_EQ(ReadAll(Path("f.xml")),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
              "<Root>\n\t<List><Name>\x87\x40</Name></List>\n</Root>\n");
}

TEST_F(XmlDomHelpers, AppendFailuresAnswerAnError) {
    xml::Document doc;
    xml::Node root, out;
    ASSERT_EQ(core::XmlAppendElement(doc, doc.AsNode(), u"Root", root), S_OK);
    EXPECT_EQ(core::XmlAppendElement(doc, root, u"bad name", out), E_FAIL);
    EXPECT_FALSE(out);
    EXPECT_EQ(core::XmlAppendTextElement(doc, root, u"9", u"x"), E_FAIL);
    EXPECT_EQ(core::XmlAppendElement(doc, doc.AsNode(), u"Second"), E_FAIL);  // one root only
    EXPECT_EQ(core::XmlAppendText(doc, xml::Node(), u"x"), E_FAIL);
    // This declaration both lacks a version and arrives after the root element.
    EXPECT_EQ(core::XmlAppendProcessingInstruction(doc, u"xml", u"encoding=\"Shift_JIS\""), E_FAIL);
    // None of the rejected appends may leave a partial node behind, so Root is still childless.
    EXPECT_EQ(doc.Xml(), u"<Root/>\n");
}

TEST_F(XmlDomHelpers, LoadsFromPathOrStream) {
    const std::string bytes =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<R><A>\x87\x40</A><A>2</A></R>\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(Path("in.xml"), std::ios::binary) << bytes;

    xml::Document fromFile;
    ASSERT_TRUE(core::XmlLoadDocument(Variant(Wide(Path("in.xml"))), fromFile));
    EXPECT_EQ(core::XmlGetNodeText(fromFile.AsNode(), u"R/A"), u"①");

    // A stream is read from its position to its end, whatever the size of the reads.
    std::string big = "<R>" + std::string(100000, 'x') + "</R>";
    // The skip of 4 steps over JUNK; a loader that rewound to the start would meet those bytes and
    // fail to parse.
    com::Ptr<IStream> stream = StreamOver("JUNK" + big, 4);
    xml::Document fromStream;
    ASSERT_TRUE(core::XmlLoadDocument(Variant(static_cast<IUnknown*>(stream.Get())), fromStream));
    EXPECT_EQ(fromStream.Root().Text().size(), 100000u);

    // A path passed by reference.
    com::Bstr path(Wide(Path("in.xml")));
    // The by-reference variant holds the address of this variable, so it must outlive the load
    // call.
    BSTR raw = path.Get();
    xml::Document byRef;
    EXPECT_TRUE(core::XmlLoadDocument(Variant::ByRef(VT_BSTR, &raw), byRef));
    EXPECT_TRUE(byRef.Root());
}

TEST_F(XmlDomHelpers, LoadFailuresAnswerFalseAndAnEmptyDocument) {
    std::ofstream(Path("bad.xml"), std::ios::binary) << "<R><A></R>";
    com::Ptr<IStream> bad = StreamOver("<R>");
    core::CMemoryStream* plain = nullptr;
    core::CreateMemoryStream(&plain);
    com::Ptr<IStream> empty(plain);
    // Covers a missing file, malformed markup from file and stream, a stream with no data, and
    // variants that name no source.
    const Variant sources[] = {
        Variant(Wide(Path("missing.xml"))),
        Variant(Wide(Path("bad.xml"))),
        Variant(static_cast<IUnknown*>(bad.Get())),
        Variant(static_cast<IUnknown*>(empty.Get())),
        Variant(int32_t{3}),
        Variant(),
        Variant(u""),
    };
    for (const Variant& source : sources) {
        xml::Document doc;
        // Loading something first proves that a failed load clears the old content instead of
        // leaving it in place.
        ASSERT_TRUE(doc.LoadXml(u"<old/>"));
        EXPECT_FALSE(core::XmlLoadDocument(source, doc)) << source.vt;
        EXPECT_FALSE(doc.Root()) << source.vt;
    }
    xml::Document doc;
    EXPECT_FALSE(core::XmlSaveDocument(Variant(int32_t{1}), doc));
    EXPECT_FALSE(core::XmlSaveDocument(Variant(Wide(Path("no/such/folder.xml"))), doc));
}

TEST_F(XmlDomHelpers, QueriesAndLists) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(u"<R><A>1</A><B>2</B><A>3</A></R>"));
    core::XmlNodeList list;
    ASSERT_EQ(core::XmlSelectNodes(doc.AsNode(), u"R/A", list), S_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Text(), u"3");
    // The list still holds two nodes from the query above, so finding it empty shows that the
    // error path resets it.
    EXPECT_EQ(core::XmlSelectNodes(xml::Node(), u"R", list), E_INVALIDARG);
    EXPECT_TRUE(list.empty());

    xml::Node node;
    EXPECT_EQ(core::XmlSelectSingleNode(doc.Root(), u"B", node), S_OK);
    EXPECT_EQ(core::XmlGetNodeName(node), u"B");
    EXPECT_EQ(core::XmlSelectSingleNode(doc.Root(), u"C", node), S_FALSE);
    EXPECT_FALSE(node);
    // A malformed expression gives the same answer as one without a match.
    EXPECT_EQ(core::XmlSelectSingleNode(doc.Root(), u"[", node), S_FALSE);

    // Two A elements match and the first in document order wins. A missing match, a bad expression
    // and an empty node all give empty text, so callers cannot tell them apart.
    EXPECT_EQ(core::XmlGetNodeText(doc.Root(), u"A"), u"1");
    EXPECT_EQ(core::XmlGetNodeText(doc.Root(), u"C"), u"");
    EXPECT_EQ(core::XmlGetNodeText(doc.Root(), u"]]"), u"");
    EXPECT_EQ(core::XmlGetNodeText(xml::Node(), u"A"), u"");

    ASSERT_EQ(core::XmlGetChildNodes(doc.Root(), list), S_OK);
    ASSERT_EQ(list.size(), 3u);
    // Valid indexes are 0 to 2 for three children; these are the nearest values outside on each
    // side.
    for (LONG index : {-1L, 3L}) {
        EXPECT_EQ(core::XmlGetListItem(list, index, node), S_FALSE);
        EXPECT_FALSE(node);
    }
    EXPECT_EQ(core::XmlGetListItem(list, 2, node), S_OK);
    EXPECT_EQ(node.Text(), u"3");
    // The node is the last A element, and its value 3 sits in a child text node with this fixed
    // name.
    EXPECT_EQ(core::XmlGetNodeName(node.FirstChild()), u"#text");
    EXPECT_EQ(core::XmlGetNodeName(xml::Node()), u"");
}

}  // namespace
