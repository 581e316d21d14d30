/*
 * Drives the XML layer through its public handles alone, and checks results by exact bytes or
 * markup wherever layout matters, so a change in quoting or line ends shows up as a failure. The
 * round-trip tests build or load a document, save it to bytes and load those into a second
 * document, which proves that what was written can be read again. The Shift_JIS tests share one
 * pair of constants, the same text as CP932 bytes and as UTF-16. Tests that touch the disk each
 * work in a TempDir of their own. The one process-wide setting changed here, the file-size limit,
 * is put back inside its test.
 */
#include "platform/xml/dom.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text/codepage.h"
#include "platform/testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends and CP932 bytes as they are on disk, which the exact comparisons
// rely on. A file that cannot be opened reads as "", so comparing it with non-empty content fails
// the test instead of throwing.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier content, so the tail of a longer old file cannot remain behind the new bytes.
// The stream closes on return, so the file is complete on disk before the caller goes on to load
// or replace it.
void WriteAll(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts overlapping matches, because the search resumes one byte after the last hit: "aa" in
// "aaa" gives 2. An empty needle matches at each position including the end, so it gives
// hay.size() + 1.
size_t Count(std::string_view hay, std::string_view needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

class TempDir {
public:
    fs::path path() const { return scratch_.path(); }
    // Bare file names without the folder, used to show that a save leaves no temporary file beside
    // its target. The directory iterator promises no order, so a test that expects more than one
    // name has to sort them first.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path())) names.push_back(e.path().filename());
        return names;
    }

private:
    vln::testing::ScratchFolder scratch_{"xml"};
};

// "①㈱表\" in CP932: the NEC row character 0x8740, the NEC 0x878A, a kanji whose trail byte is
// 0x5C, and a plain backslash.
const std::string kSjisText = "\x87\x40\x87\x8A\x95\x5C\x5C";
// The same four characters as kSjisText: its seven bytes are three two-byte characters and a
// single backslash. Tests compare one constant against the other after a conversion, so a change
// to either needs the same change in both.
const std::u16string kWideText = u"①㈱表\\";

// The expected output is the input itself, which works because the input already has the form a
// save writes: double quotes, a line feed after the declaration and one after the root. The kanji
// ending in 0x5C followed by a real backslash catches a decoder that splits characters in the
// wrong place.
TEST(XmlDom, ShiftJisRoundTripsByteForByte) {
    const std::string file = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r a=\"" + kSjisText +
                             "\"><v>" + kSjisText + "</v></r>\n";
    xml::Document doc;
    ASSERT_TRUE(doc.LoadBytes(file)) << doc.LastError();
    EXPECT_EQ(doc.Encoding(), u"Shift_JIS");
    EXPECT_EQ(doc.Root().SelectSingleNode(u"v").Text(), kWideText);
    EXPECT_EQ(doc.Root().GetAttribute(u"a"), kWideText);
    EXPECT_EQ(doc.SaveBytes(), file);
}

TEST(XmlDom, DeclarationIsDocumentStateNotANode) {
    xml::Document doc;
    xml::Node decl =
        doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\"");
    ASSERT_TRUE(decl);
    EXPECT_TRUE(decl.IsDeclaration());
    EXPECT_EQ(decl.NodeName(), u"xml");
    EXPECT_EQ(doc.AsNode().AppendChild(decl), decl);
    xml::Node root = doc.AsNode().AppendChild(doc.CreateElement(u"R"));
    ASSERT_TRUE(root);
    root.SetText(kWideText);

    EXPECT_EQ(doc.Encoding(), u"Shift_JIS");
    ASSERT_EQ(doc.AsNode().ChildNodes().size(), 1u);
    // The wide markup leaves the declaration out even though the encoding is set; only the byte
    // form written by SaveBytes carries it.
    EXPECT_EQ(doc.Xml(), u"<R>①㈱表\\</R>\n");
    const std::string bytes = doc.SaveBytes();
    EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<R>" + kSjisText + "</R>\n");
    EXPECT_EQ(Count(bytes, "<?xml"), 1u);

    xml::Document back;
    ASSERT_TRUE(back.LoadBytes(bytes)) << back.LastError();
    EXPECT_EQ(back.Root().Text(), kWideText);
    EXPECT_EQ(back.AsNode().ChildNodes().size(), 1u);
    EXPECT_EQ(back.Xml().find(u"<?xml"), std::u16string::npos);
}

TEST(XmlDom, DeclarationDataIsChecked) {
    xml::Document doc;
    // In turn: no data at all, an encoding without the required version, a version other than 1.0,
    // an encoding name nothing can convert, and a standalone value that is neither yes nor no.
    // Each has to give the null node.
    for (const char16_t* bad : {u"", u"encoding=\"Shift_JIS\"", u"version=\"2.0\"",
                                u"version=\"1.0\" encoding=\"no-such-code-page\"",
                                u"version=\"1.0\" standalone=\"maybe\""}) {
        EXPECT_FALSE(doc.CreateProcessingInstruction(u"xml", bad)) << text::Utf16ToUtf8(bad);
    }
    // XML reserves the target "xml" in every letter case, but only the lower-case spelling means
    // the declaration, so "XML" is refused outright.
    EXPECT_FALSE(doc.CreateProcessingInstruction(u"XML", u"x"));
    // Data holding "?>" would end the instruction early and turn the rest, here "b", into stray
    // markup.
    EXPECT_FALSE(doc.CreateProcessingInstruction(u"pi", u"a?>b"));
    xml::Node pi = doc.CreateProcessingInstruction(u"style", u"a=\"1\"");
    ASSERT_TRUE(pi);
    EXPECT_EQ(pi.Type(), xml::NodeType::ProcessingInstruction);
    EXPECT_EQ(pi.NodeName(), u"style");
    EXPECT_EQ(pi.Text(), u"a=\"1\"");
}

TEST(XmlDom, DocumentWithoutDeclarationSavesAsUtf8) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(u"<a>表</a>"));
    EXPECT_EQ(doc.Encoding(), u"");
    // With no declared encoding a save still writes a declaration, but without naming an encoding,
    // and the body is UTF-8: U+8868 becomes the three bytes E8 A1 A8.
    EXPECT_EQ(doc.SaveBytes(), "<?xml version=\"1.0\"?>\n<a>\xE8\xA1\xA8</a>\n");
}

// A built tree saved indented: elements of elements on lines of their own, two spaces a level;
// text (white space in it included) and attributes exactly as set; the default stays as is.
TEST(XmlDom, IndentedSaveLaysOutElementsAndKeepsText) {
    xml::Document doc;
    doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-8\"");
    xml::Node root = doc.AsNode().AppendChild(doc.CreateElement(u"kml"));
    ASSERT_TRUE(root.SetAttribute(u"xmlns", u"urn:x"));
    xml::Node mark = root.AppendChild(doc.CreateElement(u"Placemark"));
    mark.AppendChild(doc.CreateElement(u"name")).SetText(u"表");
    mark.AppendChild(doc.CreateElement(u"coordinates")).SetText(u"\n1,2,0\n\t\t");
    mark.AppendChild(doc.CreateElement(u"empty"));
    // The indent follows the depth: Placemark at level 1 gets two spaces and its children at level
    // 2 get four. The name and coordinates elements hold text, so no break is added inside them.
    EXPECT_EQ(doc.SaveBytes(xml::Layout::Indented),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"urn:x\">\n"
              "  <Placemark>\n"
              "    <name>\xE8\xA1\xA8</name>\n"
              "    <coordinates>\n1,2,0\n\t\t</coordinates>\n"
              "    <empty/>\n"
              "  </Placemark>\n"
              "</kml>\n");
    EXPECT_EQ(doc.SaveBytes(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"urn:x\"><Placemark><name>"
              "\xE8\xA1\xA8</name><coordinates>\n1,2,0\n\t\t</coordinates><empty/></Placemark></kml>\n");
    xml::Document back;
    ASSERT_TRUE(back.LoadBytes(doc.SaveBytes(xml::Layout::Indented)));
    // Loading drops the white space that the indented layout added between elements, so both trees
    // give the same markup. The line breaks in coordinates survive because that text node also
    // holds other characters.
    EXPECT_EQ(back.Xml(), doc.Xml());
}

TEST(XmlDom, FailedLoadsAnswerFalseAndKeepTheDocument) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The encoding cases fail for different reasons. In "bad Shift_JIS bytes" 0x87 opens a
    // two-byte character, but the next byte is '<' (0x3C), below the lowest trail byte 0x40. In
    // the undeclared case UTF-8 is assumed, and 0x87 cannot start a UTF-8 character. In the BOM
    // case the mark says UTF-8 while the declaration says Shift_JIS.
    const Case cases[] = {
        {"empty", ""},
        {"unclosed", "<a><b></a>"},
        {"two roots", "<a/><b/>"},
        {"text only", "hello"},
        {"bad Shift_JIS bytes", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x87</a>"},
        {"CP932 bytes declared UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + kSjisText + "</a>"},
        {"CP932 bytes undeclared", "<a>" + kSjisText + "</a>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-nothing\"?><a/>"},
        {"BOM against Shift_JIS", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>"},
        {"undeclared entity", "<a>&nothing;</a>"},
    };
    for (const Case& c : cases) {
        xml::Document doc;
        // A fresh document with known content for each case, so that a root lost or an error left
        // by one case cannot hide the result of the next.
        ASSERT_TRUE(doc.LoadXml(u"<keep/>"));
        EXPECT_FALSE(doc.LoadBytes(c.bytes)) << c.what;
        EXPECT_FALSE(doc.LastError().empty()) << c.what;
        EXPECT_EQ(doc.Root().NodeName(), u"keep") << c.what;
    }
    xml::Document doc;
    EXPECT_FALSE(doc.LoadXml(u"<a>"));
    EXPECT_FALSE(doc.LastError().empty());
    EXPECT_TRUE(doc.LoadXml(u"<a/>"));
    // A successful load also clears the message of the failed one before it, so a non-empty
    // LastError() speaks of the latest load.
    EXPECT_EQ(doc.LastError(), "");
}

TEST(XmlDom, MissingFileAnswersFalse) {
    TempDir dir;
    xml::Document doc;
    EXPECT_FALSE(doc.LoadFile((dir.path() / "none.xml").string()));
    // The message has to name the file, since the caller otherwise learns only that the load
    // failed.
    EXPECT_NE(doc.LastError().find("none.xml"), std::string::npos);
    EXPECT_FALSE(doc.LoadFile(dir.path().string()));  // a folder
    EXPECT_FALSE(doc.Root());
}

TEST(XmlDom, EntitiesAreNeverExpandedOrFetched) {
    TempDir dir;
    WriteAll(dir.path() / "secret.txt", "SECRET");
    WriteAll(dir.path() / "ext.dtd", "<!ATTLIST r a CDATA \"fromdtd\">");

    // Each entity is ten references to the one before it: l1 stands for 10 copies of "lol", l2 for
    // 100, and l9 for 1,000,000,000, about 3 GB of text from a document of a few hundred bytes.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<r>&l9;</r>\n";
    // Two ways of pulling in a local file: a general entity used in the content, and a parameter
    // entity that would add outside declarations to the internal subset.
    const std::string external = "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" +
                                 (dir.path() / "secret.txt").string() + "\">]><r>&s;</r>";
    const std::string parameter = "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" +
                                  (dir.path() / "ext.dtd").string() + "\"> %p;]><r/>";

    for (const std::string& bytes : {laughs, external, parameter}) {
        // Local input lifts the parser's size limits, so the refusal may not depend on those
        // limits; both origins have to give the same answer.
        for (xml::Origin origin : {xml::Origin::Local, xml::Origin::Network}) {
            xml::Document doc;
            auto start = std::chrono::steady_clock::now();
            bool loaded = doc.LoadBytes(bytes, origin);
            auto took = std::chrono::steady_clock::now() - start;
            // A generous bound: a refusal takes next to no time, while a real expansion of l9
            // would run far past it.
            EXPECT_LT(took, std::chrono::seconds(5));
            EXPECT_FALSE(loaded) << bytes;
            EXPECT_EQ(doc.Xml().find(u"SECRET"), std::u16string::npos);
            EXPECT_EQ(doc.Xml().find(u"lollol"), std::u16string::npos);
        }
    }

    // An external DTD is not read: its default attribute does not appear.
    xml::Document doc;
    // Naming an external DTD is no error, so this load succeeds, unlike the entity documents
    // above. Had the DTD been read, its ATTLIST would have given r the attribute a="fromdtd".
    ASSERT_TRUE(doc.LoadBytes("<!DOCTYPE r SYSTEM \"file://" + (dir.path() / "ext.dtd").string() +
                              "\"><r/>"))
        << doc.LastError();
    EXPECT_FALSE(doc.Root().HasAttribute(u"a"));
    EXPECT_EQ(doc.AsNode().ChildNodes().size(), 1u);  // the document type is not walked
}

TEST(XmlDom, NetworkInputKeepsParserLimits) {
    std::string deep;
    // 400 nested elements exceed the depth allowed for network input. The same bytes then load as
    // local input, so the origin alone decides the outcome.
    for (int i = 0; i < 400; ++i) deep += "<e>";
    for (int i = 0; i < 400; ++i) deep += "</e>";
    xml::Document doc;
    EXPECT_FALSE(doc.LoadBytes(deep, xml::Origin::Network));
    EXPECT_TRUE(doc.LoadBytes(deep, xml::Origin::Local)) << doc.LastError();
}

TEST(XmlDom, WhitespaceOnlyTextIsDroppedOnLoad) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(u"<r>\n\t<a> x </a>\n\t<b>\r\n</b><c><![CDATA[ ]]></c> t <d/>\n</r>"));
    std::vector<xml::Node> kids = doc.Root().ChildNodes();
    // The five children are a, b, c, the text " t " and d. The line breaks before a and b and
    // after d are dropped as white space only.
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(kids[0].SelectSingleNode(u"text()").Text(), u" x ");
    EXPECT_TRUE(kids[1].ChildNodes().empty());
    // A single space in a CDATA section is kept, because only plain text nodes are subject to the
    // dropping; compare b, whose line break is gone.
    EXPECT_EQ(kids[2].FirstChild().Type(), xml::NodeType::CData);
    EXPECT_EQ(kids[3].Type(), xml::NodeType::Text);
    EXPECT_EQ(kids[3].NodeName(), u"#text");
    EXPECT_EQ(kids[4].NodeName(), u"d");
    EXPECT_EQ(doc.Root().Xml(), u"<r><a> x </a><b/><c><![CDATA[ ]]></c> t <d/></r>");
}

TEST(XmlDom, TextAndNamesOfNodes) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(u"<r>a<!--c--><s>b<t>c</t></s><?p d?>&amp;</r>"));
    xml::Node r = doc.Root();
    // Character data is gathered in document order through nested elements: "a", then "b" and "c"
    // from s and t, then the decoded "&". The comment's "c" and the instruction's "d" add nothing.
    EXPECT_EQ(r.Text(), u"abc&");
    std::vector<std::u16string> names;
    for (const xml::Node& n : r.ChildNodes()) names.push_back(n.NodeName());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"#text", u"#comment", u"s", u"p", u"#text"}));
    EXPECT_EQ(doc.AsNode().NodeName(), u"#document");
    EXPECT_EQ(doc.AsNode().Type(), xml::NodeType::Document);
    EXPECT_EQ(r.Parent(), doc.AsNode());
    // The node after the first text is the comment. Asked directly, a comment answers its own
    // content, although it was left out of the text of r above.
    EXPECT_EQ(r.FirstChild().NextSibling().Text(), u"c");
    EXPECT_FALSE(doc.AsNode().Parent());
}

TEST(XmlDom, SelectNodesAndSingleNode) {
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(
        u"<r xmlns:q=\"urn:q\"><i n=\"1\">a</i><g><i n=\"2\">b</i></g><i n=\"3\">c</i></r>"));
    std::vector<xml::Node> all = doc.AsNode().SelectNodes(u"//i");
    // The search from the document reaches each depth and answers in document order, so the nested
    // i comes second. The relative path "i" below sees direct children only, hence 2.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].Text(), u"b");
    EXPECT_EQ(doc.Root().SelectNodes(u"i").size(), 2u);
    EXPECT_EQ(doc.AsNode().SelectSingleNode(u"/r/i[@n='3']").Text(), u"c");
    xml::Node attr = doc.Root().SelectSingleNode(u"g/i/@n");
    EXPECT_EQ(attr.Type(), xml::NodeType::Attribute);
    EXPECT_EQ(attr.NodeName(), u"n");
    EXPECT_EQ(attr.Text(), u"2");
    EXPECT_EQ(attr.Xml(), u"n=\"2\"");
    // libxml2 reports namespace nodes as a separate structure and not as tree nodes, so no Node
    // can stand for them and they are left out of the result.
    EXPECT_TRUE(doc.Root().SelectNodes(u"namespace::*").empty());
    // A path without a match, two syntax errors, a valid expression whose result is a number
    // instead of nodes, and an empty path all look alike to the caller: null or an empty list.
    for (const char16_t* none : {u"nothing", u"///", u"i[", u"count(i)", u""}) {
        EXPECT_FALSE(doc.Root().SelectSingleNode(none)) << text::Utf16ToUtf8(none);
        EXPECT_TRUE(doc.Root().SelectNodes(none).empty());
    }
    EXPECT_FALSE(xml::Node().SelectSingleNode(u"*"));
}

TEST(XmlDom, TextsXmlHoldsAndMarkupInShiftJis) {
    for (const std::u16string good : {std::u16string(u"a\tb\r\nc"), std::u16string(u"\U0001F600"),
                                      std::u16string(u"\uFFFD\uE000")}) {
        EXPECT_TRUE(xml::IsXmlText(good)) << text::Utf16ToUtf8(good);
    }
    // The NUL is built by count, since a plain literal would end at it and test an empty string.
    // 0xD800 and 0xDFFF are surrogate halves without a partner, while the emoji among the good
    // texts is a complete pair.
    for (const std::u16string bad : {std::u16string(u"\u0001"), std::u16string(u"\uFFFE"),
                                     std::u16string(u"\uFFFF"), std::u16string(1, char16_t{0xD800}),
                                     std::u16string(u"x") + char16_t{0xDFFF}, std::u16string(1, u'\0')}) {
        EXPECT_FALSE(xml::IsXmlText(bad));
    }
    // A character Shift_JIS lacks: a reference in text and quoted values; inside a tag none can
    // stand.
    EXPECT_EQ(xml::EncodeMarkupCp932(u"<a>\U0001F600①</a>"), "<a>&#x1F600;\x87\x40</a>");
    EXPECT_EQ(xml::EncodeMarkupCp932(u"<a b=\"\u00E9\">x</a>"), "<a b=\"&#xE9;\">x</a>");
    // The name itself holds the character CP932 lacks. A reference may not stand in a name, so the
    // whole result is empty and not partly encoded markup.
    EXPECT_EQ(xml::EncodeMarkupCp932(u"<\u00E9>x</\u00E9>"), "");
    EXPECT_EQ(xml::EncodeMarkupCp932(u"<表>東京</表>"), text::ToCp932(u"<表>東京</表>"));
}

TEST(XmlDom, NamesAreValidated) {
    xml::Document doc;
    for (const char16_t* good : {u"a", u"Main", u"_x", u"a-b.c", u"ns:a", u"表示", u"x1"}) {
        EXPECT_TRUE(doc.CreateElement(good)) << text::Utf16ToUtf8(good);
    }
    // The name with a NUL is given its length, 3, so that the check sees the character after the
    // NUL; without it the string would be the valid name "a".
    for (std::u16string bad : {std::u16string(u""), std::u16string(u"1a"), std::u16string(u"a b"),
                               std::u16string(u"<a>"), std::u16string(u"a&b"),
                               std::u16string(u"a\0b", 3), std::u16string(u"a\xD800")}) {
        EXPECT_FALSE(doc.CreateElement(bad)) << text::Utf16ToUtf8(bad);
        EXPECT_FALSE(xml::IsValidName(bad));
    }
    xml::Node e = doc.CreateElement(u"e");
    EXPECT_FALSE(e.SetAttribute(u"a b", u"v"));
    EXPECT_TRUE(e.SetAttribute(u"a", u"1 < 2 & \"q\""));
    // Setting an existing attribute replaces its value, so the markup checked at the end shows a
    // single a and nothing of the first value.
    EXPECT_TRUE(e.SetAttribute(u"a", u"表"));
    EXPECT_TRUE(e.HasAttribute(u"a"));
    EXPECT_FALSE(e.HasAttribute(u"A"));
    EXPECT_EQ(e.GetAttribute(u"a"), u"表");
    EXPECT_EQ(e.Xml(), u"<e a=\"表\"/>");
}

TEST(XmlDom, AppendChildRefusesWhatWouldBreakTheTree) {
    xml::Document doc;
    xml::Document other;
    xml::Node root = doc.AsNode().AppendChild(doc.CreateElement(u"r"));
    xml::Node a = root.AppendChild(doc.CreateElement(u"a"));
    xml::Node b = a.AppendChild(doc.CreateElement(u"b"));
    ASSERT_TRUE(root && a && b);

    EXPECT_FALSE(root.AppendChild(other.CreateElement(u"x")));         // another document
    EXPECT_FALSE(b.AppendChild(a));                                    // an ancestor
    EXPECT_FALSE(a.AppendChild(a));                                    // itself
    EXPECT_FALSE(doc.AsNode().AppendChild(doc.CreateElement(u"r2")));  // a second root
    EXPECT_FALSE(doc.AsNode().AppendChild(doc.CreateTextNode(u"t")));  // text at the top
    // A text node cannot have children, whatever is appended to it.
    EXPECT_FALSE(doc.CreateTextNode(u"t").AppendChild(doc.CreateElement(u"x")));
    EXPECT_FALSE(root.AppendChild(xml::Node()));
    // Comments may stand beside the document element, unlike a second element or text, so this
    // append is accepted.
    EXPECT_TRUE(doc.AsNode().AppendChild(doc.CreateComment(u"note")));

    // Appending a node that is in the tree moves it.
    EXPECT_EQ(root.AppendChild(b), b);
    // b was a child of a. The move takes it out of a, now empty, and puts it last under the root.
    EXPECT_EQ(doc.Root().Xml(), u"<r><a/><b/></r>");
    // Adjacent text nodes stay separate nodes, each handle still addressing its own.
    xml::Node t1 = a.AppendChild(doc.CreateTextNode(u"x"));
    xml::Node t2 = a.AppendChild(doc.CreateTextNode(u"y"));
    EXPECT_EQ(a.ChildNodes().size(), 2u);
    EXPECT_EQ(t1.Text(), u"x");
    EXPECT_EQ(t2.Text(), u"y");
    // The two text nodes run together in the markup, so a reload would give one node "xy". Each
    // top-level node ends with a line feed.
    EXPECT_EQ(doc.Xml(), u"<r><a>xy</a><b/></r>\n<!--note-->\n");
}

TEST(XmlDom, HandlesOutliveRemovalReplacementAndTheDocument) {
    xml::Node kept;
    xml::Node replaced;
    {
        xml::Document doc;
        ASSERT_TRUE(doc.LoadXml(u"<r><a>1</a><b>2</b></r>"));
        kept = doc.Root().FirstChild();
        EXPECT_TRUE(doc.Root().RemoveChild(kept));
        EXPECT_FALSE(doc.Root().RemoveChild(kept));  // no longer its child
        xml::Node b = doc.Root().FirstChild();
        // The text node "2" is taken before SetText replaces it, so this handle then refers to a
        // node no longer in the tree.
        replaced = b.FirstChild();
        EXPECT_TRUE(b.SetText(u"3"));
        EXPECT_EQ(doc.Root().Xml(), u"<r><b>3</b></r>");
        // A load rebinds the handle; nodes of the old tree stay valid.
        ASSERT_TRUE(doc.LoadXml(u"<other/>"));
    }
    EXPECT_EQ(kept.Xml(), u"<a>1</a>");
    EXPECT_FALSE(kept.Parent());
    EXPECT_EQ(replaced.Text(), u"2");
    // The way back from a removed node leads to the tree it was made in, whose root is r, and not
    // to the tree that doc was loaded with later.
    EXPECT_EQ(kept.OwnerDocument().Root().NodeName(), u"r");
}

TEST(XmlDom, TextThatXmlCannotCarryIsMadeSafe) {
    xml::Document doc;
    ASSERT_TRUE(doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\""));
    // The literal below is split after \x01 because 'b' is a hex digit and would otherwise be read
    // as part of the escape.
    xml::Node r = doc.AsNode().AppendChild(doc.CreateElement(u"r"));
    // A control character becomes U+FFFD; a character outside CP932 becomes a reference.
    r.SetText(
        std::u16string(u"a\x01"
                       u"b😀\r"));
    r.SetAttribute(u"v", u"\x02");
    // XML allows no "--" inside a comment, and a trailing '-' would run into the closing mark as
    // "--->". The node is refused and the text is not altered.
    EXPECT_FALSE(doc.CreateComment(u"a--b"));
    EXPECT_FALSE(doc.CreateComment(u"a-"));
    const std::string bytes = doc.SaveBytes();
    EXPECT_NE(bytes.find("&#x1F600;"), std::string::npos);
    xml::Document back;
    ASSERT_TRUE(back.LoadBytes(bytes)) << back.LastError();
    // The carriage return comes back as it was. A raw one would be read as a line feed under XML's
    // line-end rule, so the save has to write it as a reference.
    EXPECT_EQ(back.Root().Text(), u"a\uFFFDb😀\r");
    EXPECT_EQ(back.Root().GetAttribute(u"v"), u"\uFFFD");
}

TEST(XmlDom, SaveFailsWhenANameCannotBeEncoded) {
    TempDir dir;
    const fs::path target = dir.path() / "s.xml";
    WriteAll(target, "old");
    xml::Document doc;
    doc.CreateProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"Shift_JIS\"");
    // The Hangul letter has no place in CP932, and a name cannot hold a reference, so nothing
    // correct can be written. The old file must stay and no temporary file may remain.
    ASSERT_TRUE(doc.AsNode().AppendChild(doc.CreateElement(u"r한")));
    EXPECT_EQ(doc.SaveBytes(), "");
    EXPECT_FALSE(doc.SaveFile(target.string()));
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.xml"});
}

TEST(XmlDom, SaveFileReplacesAtomically) {
    TempDir dir;
    const fs::path target = dir.path() / "s.xml";
    xml::Document doc;
    // The text is already UTF-16, so the declared Shift_JIS does not affect how it is parsed. It
    // is kept as the encoding for the save.
    ASSERT_TRUE(doc.LoadXml(u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>①</r>"));
    ASSERT_TRUE(doc.SaveFile(target.string())) << doc.LastSaveError();
    EXPECT_EQ(ReadAll(target), "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r>\x87\x40</r>\n");
    xml::Document back;
    ASSERT_TRUE(back.LoadFile(target.string()));
    EXPECT_EQ(back.Root().Text(), u"①");

    // A write that fails part way (the file-size limit) leaves the old file whole.
    const std::string old = ReadAll(target);
    // 4096 one-byte characters exceed the 1024-byte limit set below, so the write has to stop part
    // way.
    doc.Root().SetText(std::u16string(4096, u'x'));
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal ignored
    // the write returns an error that SaveFile can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
    // soft one again without special rights.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved_ok = doc.SaveFile(target.string());
    // The limit and the handler go back before the checks, so that reading files, reporting and
    // later tests run under the normal settings.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_FALSE(doc.LastSaveError().empty());
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.xml"});

    // A save does not create the folder it is pointed at; a missing one is a failed save.
    EXPECT_FALSE(doc.SaveFile((dir.path() / "missing" / "s.xml").string()));
}

}  // namespace
