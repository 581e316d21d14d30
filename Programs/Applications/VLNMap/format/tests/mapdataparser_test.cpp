/*
 * Checks the draw walk, which reads a unit's bytes and calls a drawer directly, by giving it a
 * drawer that writes each call down as a line of text. Walk runs the parser on encoded bytes and
 * returns those lines, and the tests compare them, order included, with lines built from
 * ParseUnit's result or written out by hand. The cases then vary the state shared between walk and
 * drawer: two passes, the group mask, and styles or trailer kinds switched off. Cut-off units and
 * the sine table are tested last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/format/MapDataParser.h"
#include "Programs/Applications/VLNMap/format/tests/mapdata_samples.h"
#include "tools/mapgen/MapEncoder.h"

namespace vlnmap {
namespace {

using namespace vln::mapfmt;
using vln::mapfmt::testing::FullUnit;
using vln::mapfmt::testing::Line;
using vln::mapfmt::testing::LineRecord;
using vln::mapfmt::testing::PlainSymbol;
using vln::mapfmt::testing::Text;
using vln::mapfmt::testing::TextRecord;

// Records every call of the draw walk as text.
struct Recorder : DrawWalkState {
    // The parser takes the drawer type as a template argument and calls these methods by name, so
    // their names and parameters must fit its calls. The pass number and the point buffer come
    // from DrawWalkState.
    std::vector<std::string> calls;
    // When false, the style setters report failure and the walk must leave out the lines and areas
    // of that record.
    bool stylesOn = true;
    bool trailerOn = true;
    // Set by the style calls and put in front of each line drawn afterwards, so a line drawn
    // before its style was set would show up with the wrong text.
    std::string kind;

    static std::string Pts(const Point* p, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += "(" + std::to_string(p[i].x) + "," + std::to_string(p[i].y) + ")";
        return s;
    }
    // Trailer calls carry no tag, as the trailer is not part of the passes.
    std::string Tag() const { return "p" + std::to_string(pass) + " "; }
    bool SetCasedLineStyle(int row, bool v) { kind = "cased" + std::to_string(row) + (v ? "v" : ""); return stylesOn; }
    bool SetPlainLineStyle(int row, bool v) { kind = "plain" + std::to_string(row) + (v ? "v" : ""); return stylesOn; }
    bool SetAreaStyle(int index) { kind = "area" + std::to_string(index); return stylesOn; }
    // Only the first pointCount entries of the points buffer belong to the current line.
    void DrawCasedLine() { calls.push_back(Tag() + kind + Pts(points.data(), pointCount)); }
    void DrawPlainLine() { calls.push_back(Tag() + kind + Pts(points.data(), pointCount)); }
    void DrawArea() { calls.push_back(Tag() + kind + Pts(points.data(), pointCount)); }
    static std::string T(const uint8_t* t, int n) { return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)); }
    void DrawPointText(const uint8_t* t, int n, int x, int y, int cls, bool vertical, int group) {
        calls.push_back(Tag() + "text" + (vertical ? "V" : "H") + " g" + std::to_string(group) + " c" + std::to_string(cls) + " " + T(t, n) + " @" + std::to_string(x) + "," + std::to_string(y));
    }
    void DrawSymbolLabel(const uint8_t* t, int n, int sym, int x, int y, int cls, bool side, int dx, int dy, bool vertical, int group) {
        calls.push_back(Tag() + "label" + (vertical ? "V" : "H") + " g" + std::to_string(group) + " c" + std::to_string(cls) + " " + T(t, n) + " s" + std::to_string(sym) + " @" + std::to_string(x) + "," + std::to_string(y) + (side ? " L" : " R") + " d" + std::to_string(dx) + "," + std::to_string(dy));
    }
    void DrawDirectedText(const uint8_t* t, int n, int x, int y, int c, int s, int, int group) {
        calls.push_back(Tag() + "dir g" + std::to_string(group) + " " + T(t, n) + " @" + std::to_string(x) + "," + std::to_string(y) + " cs" + std::to_string(c) + "," + std::to_string(s));
    }
    void DrawPathText(const uint8_t* t, int n, const Point* p, int count, int, int group) {
        calls.push_back(Tag() + "path g" + std::to_string(group) + " " + T(t, n) + " " + Pts(p, static_cast<size_t>(count)));
    }
    void DrawSymbol(int x, int y, int code) { calls.push_back(Tag() + "sym" + std::to_string(code) + " @" + std::to_string(x) + "," + std::to_string(y)); }
    void DrawShield(int number, int kind, int x, int y) { calls.push_back(Tag() + "shield" + std::to_string(number) + "/" + std::to_string(kind) + " @" + std::to_string(x) + "," + std::to_string(y)); }
    void DrawVariantSymbol(int x, int y, int v, int s) { calls.push_back("var" + std::to_string(v) + "/" + std::to_string(s) + " @" + std::to_string(x) + "," + std::to_string(y)); }
    void DrawFixedSymbol(int x, int y) { calls.push_back("fixed @" + std::to_string(x) + "," + std::to_string(y)); }
    void DrawLogo(int x16, int y16, int l, int s) { calls.push_back("logo " + std::to_string(x16) + "," + std::to_string(y16) + " " + std::to_string(l) + "/" + std::to_string(s)); }
    bool TrailerKindEnabled(int) const { return trailerOn; }
};

std::vector<std::string> Walk(const std::vector<uint8_t>& bytes, Recorder& r) {
    // Calls are appended to r.calls, so a recorder used for a second walk would still hold the
    // lines of the first.
    CMapDataParser<Recorder>::Draw(r, bytes.data(), bytes.size());
    return r.calls;
}

// The draw walk delivers exactly what the structured parser reads: every line point, text,
// anchor, offset, direction and path, symbol and trailer item, in data order.
TEST(MapDataParserTest, DrawWalkAgreesWithTheUnitParser) {
    const Unit unit = FullUnit();
    const std::vector<uint8_t> bytes = vln::mapgen::EncodeUnit(unit);
    const ParseResult parsed = ParseUnit(bytes);
    ASSERT_TRUE(parsed.ok());
    std::vector<std::string> expected;
    Recorder fmt;
    for (size_t g = 0; g < parsed.unit->groups.size(); ++g) {
        for (const Record& rec : parsed.unit->groups[g].records) {
            std::string kind;
            // Text and symbol records have no style call, so their kind stays empty.
            switch (rec.Kind()) {
                case RecordKind::CasedLine: kind = "cased" + std::to_string(LineStyleRow(rec.type)) + (CasedLineWidthVariant(rec.type) ? "v" : ""); break;
                case RecordKind::PlainLine: kind = "plain" + std::to_string(LineStyleRow(rec.type)) + (PlainLineStyleVariant(rec.type) ? "v" : ""); break;
                case RecordKind::Area: kind = "area" + std::to_string(AreaStyleIndex(rec.type)); break;
                default: break;
            }
            for (const LineItem& l : rec.lines)
                if (l.drawable) expected.push_back("p0 " + kind + Recorder::Pts(l.points.data(), l.points.size()));
            for (const TextItem& t : rec.texts) {
                if (!t.drawable) continue;
                const std::string g0 = " g" + std::to_string(t.font_group);
                const std::string cls = " c" + std::to_string(TextClass(rec.type));
                const std::string at = " @" + std::to_string(t.anchor.x) + "," + std::to_string(t.anchor.y);
                switch (t.form) {
                    case LabelForm::HorizontalPoint:
                    case LabelForm::VerticalPoint:
                        expected.push_back(std::string("p0 text") + (t.form == LabelForm::VerticalPoint ? "V" : "H") + g0 + cls + " " + t.text + at);
                        break;
                    case LabelForm::HorizontalSymbolLabel:
                    case LabelForm::VerticalSymbolLabel:
                        // The drawer gets offsets in doubled units with y turned downwards: the
                        // stored (-8, 7) arrives as (-16, -14).
                        expected.push_back(std::string("p0 label") + (t.form == LabelForm::VerticalSymbolLabel ? "V" : "H") + g0 + cls + " " + t.text + " s" + std::to_string(t.symbol) + at + (t.side ? " L" : " R") + " d" + std::to_string(2 * t.offset_dx) + "," + std::to_string(-2 * t.offset_dy));
                        break;
                    case LabelForm::Directed: {
                        int c = t.dir_cos, s = t.dir_sin;
                        // With K clear the unit keeps only the code, while the walk looks up the
                        // direction itself. The table is indexed in degrees, so code 179 reads
                        // entry 358, and the sine is negated because y runs down.
                        if (!t.flag_k) {
                            c = Trig().cos[2 * t.direction_code];
                            s = -Trig().sin[2 * t.direction_code];
                        }
                        expected.push_back("p0 dir" + g0 + " " + t.text + at + " cs" + std::to_string(c) + "," + std::to_string(s));
                        break;
                    }
                    case LabelForm::PathText:
                        expected.push_back("p0 path" + g0 + " " + t.text + " " + Recorder::Pts(t.points.data(), t.points.size()));
                        break;
                    case LabelForm::WideDirected:
                        // With K set this form holds a path, so the walk hands it to the path
                        // call; with K clear it is a text with an anchor and a direction.
                        if (t.flag_k)
                            expected.push_back("p0 path" + g0 + " " + t.text + " " + Recorder::Pts(t.points.data(), t.points.size()));
                        else
                            expected.push_back("p0 dir" + g0 + " " + t.text + at + " cs" + std::to_string(t.dir_cos) + "," + std::to_string(t.dir_sin));
                        break;
                }
            }
            for (const SymbolItem& s : rec.symbols) {
                const std::string at = " @" + std::to_string(s.position.x) + "," + std::to_string(s.position.y);
                expected.push_back(s.shield ? "p0 shield" + std::to_string(s.shield_number) + "/" + std::to_string(s.shield_kind) + at
                                            : "p0 sym" + std::to_string(s.symbol) + at);
            }
        }
    }
    for (const TrailerBlock& b : parsed.unit->trailer) {
        // Blocks without runs or logos add nothing here, so the walk must pass over them without a
        // call.
        for (const SymbolRun& run : b.runs)
            for (const Point& p : run.points)
                expected.push_back(b.kind == kBlockVariantSymbols ? "var" + std::to_string(run.ColourVariant()) + "/" + std::to_string(run.Symbol()) + " @" + std::to_string(p.x) + "," + std::to_string(p.y)
                                                                  : "fixed @" + std::to_string(p.x) + "," + std::to_string(p.y));
        for (const LogoEntry& e : b.logos)
            expected.push_back("logo " + std::to_string(e.x) + "," + std::to_string(e.y) + " " + std::to_string(e.large_genre) + "/" + std::to_string(e.small_genre));
    }
    Recorder r;
    EXPECT_EQ(Walk(bytes, r), expected);
    // Two empty lists would also be equal; this makes sure that a real amount of drawing was
    // compared.
    EXPECT_GT(expected.size(), 20u);
}

// Each group pairs a line with a text or symbol, so a test can tell what depends on the pass from
// what depends on the group.
Unit TwoGroups() {
    Unit u;
    u.groups.resize(2);
    TextItem t = Text(LabelForm::HorizontalPoint, 1, false, "ab");
    t.anchor = {5, 6};
    u.groups[0].records.push_back(LineRecord(0x01, {Line(PointEncoding::Absolute, {{1, 2}, {3, 4}})}));
    u.groups[0].records.push_back(TextRecord(0x80, {t}));
    u.groups[1].records.push_back(LineRecord(0x22, {Line(PointEncoding::Absolute, {{7, 8}, {9, 10}})}));
    Record sym;
    sym.type = 0xF0;
    sym.symbols = {PlainSymbol(20, 22, 9)};
    u.groups[1].records.push_back(sym);
    return u;
}

TEST(MapDataParserTest, TwoPassWalksEachGroupTwiceAndTextsAndSymbolsOnlyInPassZero) {
    Recorder r;
    // Both passes over group 0 come before group 1 begins, so the walk has to return to the start
    // of the group for pass 1 and read its records again.
    r.twoPass = true;
    // The recorder's style operations let every line through; the drawer's own styles skip
    // plain lines and areas in pass 1, while the walk itself skips texts and symbols there.
    EXPECT_EQ(Walk(vln::mapgen::EncodeUnit(TwoGroups()), r),
              (std::vector<std::string>{"p0 cased1(1,2)(3,4)", "p0 textH g1 c0 ab @5,6",
                                        "p1 cased1(1,2)(3,4)", "p0 plain2(7,8)(9,10)",
                                        "p0 sym9 @20,22", "p1 plain2(7,8)(9,10)"}));
}

TEST(MapDataParserTest, MaskedGroupsAreSkippedInStep) {
    Recorder r;
    // Bit g of the mask enables group g. Group 0 must still be measured item by item, because
    // group 1 is found only where it ends.
    r.groupMask = 0x2;  // group 1 only
    EXPECT_EQ(Walk(vln::mapgen::EncodeUnit(TwoGroups()), r),
              (std::vector<std::string>{"p0 plain2(7,8)(9,10)", "p0 sym9 @20,22"}));
    Recorder off;
    // Refused styles drop the lines but not the records after them: the text and the symbol are
    // still found at the right place.
    off.stylesOn = false;
    EXPECT_EQ(Walk(vln::mapgen::EncodeUnit(TwoGroups()), off),
              (std::vector<std::string>{"p0 textH g1 c0 ab @5,6", "p0 sym9 @20,22"}));
}

TEST(MapDataParserTest, EmptyUnitsAndEndMarksStopTheWalk) {
    Recorder r;
    // The group count after the four seeds is zero, so the bytes behind it must not be taken for a
    // trailer.
    EXPECT_TRUE(Walk({1, 2, 3, 4, 0, 0x02, 0x05, 0x80, 0x00, 0x00}, r).empty());
    Unit u = TwoGroups();
    TrailerBlock fixed;
    fixed.kind = kBlockFixedSymbols;
    SymbolRun run;
    run.points = {{4, 8}};
    fixed.runs = {run};
    u.trailer = {fixed};
    std::vector<uint8_t> bytes = vln::mapgen::EncodeUnit(u);
    Recorder all;
    // The trailer is drawn after the groups, so its only symbol is the last call.
    EXPECT_EQ(Walk(bytes, all).back(), "fixed @4,8");
    // A disabled kind is skipped by its length; an end byte stops the trailer.
    Recorder noTrailer;
    noTrailer.trailerOn = false;
    EXPECT_EQ(Walk(bytes, noTrailer).back(), "p0 sym9 @20,22");
    std::vector<uint8_t> ended = vln::mapgen::EncodeUnit(TwoGroups());
    ended.push_back(0x80);
    // These bytes follow the end byte and must cause no call, so the last line is still that of
    // the final record.
    ended.insert(ended.end(), {0x03, 0x04, 0x80, 0x84, 0x04});
    Recorder stop;
    EXPECT_EQ(Walk(ended, stop).back(), "p0 sym9 @20,22");
}

TEST(MapDataParserTest, ShortPathLabelsHaveTheirFirstPointOnly) {
    // Half of 1, 2 and 3 is 0, 1 and 1, but with K clear the first point is stored even for a
    // single byte.
    for (const std::string text : {"a", "ab", "abc"}) {
        Unit u;
        u.groups.resize(1);
        TextItem t = Text(LabelForm::PathText, 1, false, text);
        t.points = {{10, 20}};
        u.groups[0].records.push_back(TextRecord(0xD0, {t}));
        Recorder r;
        EXPECT_EQ(Walk(vln::mapgen::EncodeUnit(u), r),
                  (std::vector<std::string>{"p0 path g1 " + text + " (10,20)"}))
            << text;
    }
}

TEST(MapDataParserTest, LongestPathLabelsKeepEveryPoint) {
    for (bool k : {false, true}) {
        Unit u;
        u.groups.resize(1);
        TextItem t = Text(LabelForm::PathText, 1, k, std::string(256, 'x'));
        // 256 bytes of text call for 128 points. x runs from -100 to -86 and then falls back by
        // 14, which is -7 half-grid units and fits a delta nibble, so the same points serve for
        // both values of K. The even values stay on the half grid.
        for (int i = 0; i < 128; ++i) t.points.push_back({-100 + 2 * (i % 8), 50});
        u.groups[0].records.push_back(TextRecord(0xD0, {t}));
        Recorder r;
        const std::vector<std::string> calls = Walk(vln::mapgen::EncodeUnit(u), r);
        ASSERT_EQ(calls.size(), 1u) << k;
        EXPECT_EQ(calls[0], "p0 path g1 " + t.text + " " + Recorder::Pts(t.points.data(), 128)) << k;
    }
}

// Every prefix of a unit is walked without reading past its end.
TEST(MapDataParserTest, TruncatedUnitsStopAtTheirEnd) {
    const std::vector<uint8_t> bytes = vln::mapgen::EncodeUnit(FullUnit());
    Recorder full;
    const size_t all = Walk(bytes, full).size();
    size_t previous = 0;
    for (size_t n = 0; n <= bytes.size(); ++n) {
        // The prefix is copied into a vector of its own size, so that a read past its end leaves
        // the data. A cut inside the larger buffer would quietly find the bytes that follow.
        std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        Recorder r;
        const size_t calls = Walk(prefix, r).size();
        EXPECT_GE(calls, previous);  // a longer prefix never draws less
        previous = calls;
    }
    // The loop includes the full length, so its last round must draw as much as the uncut unit.
    EXPECT_EQ(previous, all);
}

TEST(TrigTableTest, TruncatesTowardsZero) {
    const TrigTable& t = Trig();
    EXPECT_EQ(t.sin[0], 0);
    EXPECT_EQ(t.cos[0], 1024);
    EXPECT_EQ(t.sin[30], 511);  // 511.99... with pi = 3.1415926
    // The shortened pi puts the sine just below 1, and dropping the fraction of 1023.99... gives
    // 1023.
    EXPECT_EQ(t.sin[90], 1023);
    // Rounding down would give -1024 here; cutting towards zero gives -1023.
    EXPECT_EQ(t.cos[180], -1023);
    EXPECT_EQ(t.cos[90], 0);
}

}  // namespace
}  // namespace vlnmap
