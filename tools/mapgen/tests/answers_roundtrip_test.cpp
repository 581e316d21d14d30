// The answer writers against the map engine's own readers: what is written reads back as it
// was given, the data checks accept it, and values the byte layouts cannot hold are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Programs/Applications/VLNMap/logos/LogoDetails.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"
#include "Programs/Applications/VLNMap/names/LandNames.h"
#include "Programs/Applications/VLNMap/names/MapDataInfo.h"
#include "Programs/Applications/VLNMap/requests/DataChecks.h"
#include "Programs/Applications/VLNMap/requests/MapRequests.h"
#include "tools/mapgen/MapAnswers.h"

namespace vln::mapgen {
namespace {

using Bytes = std::vector<uint8_t>;

// Borrows the bytes without copying them, so the vector must outlive the view and must not be
// resized while the view is in use.
std::string_view View(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

LandPieceSpec Piece(std::vector<LandPoint> pts, bool longCount = false) {
    return {std::move(pts), longCount};
}

// Two sections; names built from pieces run forwards and backwards, one with the long
// reference count.
LandBlockSpec SampleBlock(int pointEncoding, int nameEncoding) {
    LandBlockSpec b;
    b.year = 2026;
    b.month = 11;  // bit 3 of the month lands in byte 0
    b.day = 30;
    b.hour = 23;
    b.minute = 59;
    b.point_encoding = pointEncoding;
    b.name_encoding = nameEncoding;
    // With point encoding 0 the coordinates stop at 200, which fits one byte. The other encodings
    // go up to 4000, which needs 12 bits (4095 is the largest such value).
    const int32_t top = pointEncoding == 0 ? 200 : 4000;
    LandSectionSpec first;
    // The four pieces of this section walk once around a square, each starting where the one
    // before it ended: along y = 0, up x = top, back near y = top, down x = 0.
    first.pieces.push_back(Piece({{0, 0}, {top, 0}}));
    first.pieces.push_back(Piece({{top, 0}, {top, top}}, true));
    std::vector<LandPoint> wavy;
    // x falls from top to 0 in 20 equal steps while y alternates between top and top - 1. With top
    // = 200 the points are (200,200), (190,199), (180,200) and so on. The last index, 20, is even,
    // so the piece ends exactly at (0, top), where the next one begins.
    for (int i = 0; i <= 20; ++i) wavy.push_back({top - top * i / 20, top - (i % 2)});
    first.pieces.push_back(Piece(wavy));  // 21 points: the long count form
    first.pieces.push_back(Piece({{0, top}, {0, 0}}));
    // For name encoding 3 the texts stay empty, because the test expects the reader to return the
    // same text that was given. In the same way a code other than 0 is set just for the encodings
    // that read it back.
    const bool texts = nameEncoding != 3;
    LandNameSpec square{{{0, false}, {1, false}, {2, false}, {3, false}},
                        nameEncoding == 1 || nameEncoding == 2 ? 13 : 0,
                        texts ? std::string("\x97\xce\x91\xe4", 4) : std::string()};
    first.names.push_back(square);
    // Walks pieces 3, 2 and 1 from their last point to their first. Its values are large on
    // purpose: 4000 needs more than the 6 bits that name encoding 1 has for a code, and 128 bytes
    // is the longest text, since 129 is refused further down.
    LandNameSpec backwards{{{3, true}, {2, true}, {1, true}},
                           nameEncoding == 2 ? 4000 : 0,
                           texts ? std::string(128, 'a') : std::string()};
    first.names.push_back(backwards);
    LandNameSpec many;
    for (int i = 0; i < 40; ++i) many.refs.push_back({i % 4, i % 3 == 0});
    many.text = texts ? "many" : "";
    first.names.push_back(many);
    b.sections.push_back(first);
    LandSectionSpec second;
    second.pieces.push_back(Piece({{5, 5}, {9, 9}, {5, 9}}));
    // Piece numbers count from 0 within their own section, so piece 0 here is the triangle above.
    // Piece 7 does not exist in this section: the encoder still has to write the reference, and
    // the reader has to pass over it.
    second.names.push_back({{{0, false}, {7, false}}, 0, texts ? "x" : ""});
    b.sections.push_back(second);
    return b;
}

// Builds the ring the reader should return: the points of the referenced pieces joined in
// reference order. A corner shared by two pieces stays in twice, so the square name gives 2 + 2 +
// 21 + 2 = 27 points, not a cleaned outline.
std::vector<vlnmap::names::RingPoint> RingOf(const LandBlockSpec& b, size_t section,
                                             const LandNameSpec& name) {
    std::vector<vlnmap::names::RingPoint> ring;
    for (const LandRef& r : name.refs) {
        const auto& pieces = b.sections[section].pieces;
        // A reference to a piece the section lacks adds no points. The name of the second section,
        // with references 0 and 7, therefore expects just the 3 points of piece 0.
        if (r.piece < 0 || static_cast<size_t>(r.piece) >= pieces.size()) continue;
        const auto& pts = pieces[static_cast<size_t>(r.piece)].points;
        if (r.reverse) {
            for (auto it = pts.rbegin(); it != pts.rend(); ++it) ring.push_back({it->x, it->y});
        } else {
            for (const auto& p : pts) ring.push_back({p.x, p.y});
        }
    }
    return ring;
}

// Runs all 12 pairs of point and name encoding over the same block shape. The trace line names the
// pair, since a failure inside the loops would otherwise not show which one broke.
TEST(AnswersTest, PlaceNameBlocksReadBackInEveryEncoding) {
    for (int pe = 0; pe <= 2; ++pe) {
        for (int ne = 0; ne <= 3; ++ne) {
            SCOPED_TRACE(::testing::Message() << "P " << pe << " N " << ne);
            const LandBlockSpec spec = SampleBlock(pe, ne);
            const Bytes bytes = EncodeLandNameBlock(spec);
            const auto parsed = vlnmap::names::ParseLandNameBlock(View(bytes), 1.5);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->year, 2026);
            EXPECT_EQ(parsed->month, 11);
            EXPECT_EQ(parsed->day, 30);
            EXPECT_EQ(parsed->hour, 23);
            EXPECT_EQ(parsed->minute, 59);
            EXPECT_EQ(parsed->pointEncoding, pe);
            EXPECT_EQ(parsed->nameEncoding, ne);
            // The reader returns one flat list over both sections: 4 + 1 pieces and 3 + 1 names.
            ASSERT_EQ(parsed->pieces.size(), 5u);
            ASSERT_EQ(parsed->names.size(), 4u);
            // Runs on across sections and is not reset, because the parsed names follow each other
            // in section order. The size check above keeps it within the list.
            size_t n = 0;
            for (size_t s = 0; s < spec.sections.size(); ++s) {
                for (const LandNameSpec& name : spec.sections[s].names) {
                    const vlnmap::names::LandName& got = parsed->names[n++];
                    EXPECT_EQ(got.code, name.code);
                    EXPECT_EQ(got.text, name.text);
                    const auto want = RingOf(spec, s, name);
                    ASSERT_EQ(got.ring.size(), want.size());
                    for (size_t i = 0; i < want.size(); ++i) {
                        EXPECT_EQ(got.ring[i].x, want[i].x);
                        EXPECT_EQ(got.ring[i].y, want[i].y);
                    }
                }
            }
            // The structure check knows the form with a one-byte code (the form served).
            if (ne == 1) {
                EXPECT_TRUE(vlnmap::CLandNameDtCheck().Check(bytes.data(), bytes.size()));
            }
        }
    }
}

// Fills the picture row by row from y = 0, so pixel (x, y) lies at index y * w + x. The comparison
// in the table test relies on this order.
std::vector<uint8_t> Picture(int w, int h, const std::function<uint8_t(int, int)>& at) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.push_back(at(x, y));
    return px;
}

LogoTableSpec SampleTable() {
    LogoTableSpec t;
    t.default_width = 16;
    t.default_height = 16;
    // 130 colours, so the last index is 129. The second component is cut to a byte: for colour 129
    // it is 258, stored as 2, which the table test checks.
    for (int i = 0; i < 130; ++i)
        t.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), 7});
    LogoGenreSpec shops{3, "shops", std::string(255, 's'), {}};
    // Runs longer than 255, single and repeated 0x80 pixels, and transparent corners.
    shops.logos.push_back({1, false, 0, 0, std::string(63, 'n'), std::string(63, 't'),
                           Picture(16, 16, [](int x, int y) -> uint8_t {
                               // Row 3 alternates 1 and 0x80, so each 0x80 stands alone; row 4
                               // starts with eight of them side by side. 0x80 is also the marker
                               // byte of the run coding, so both forms need their own treatment
                               // there.
                               if (y == 3) return x % 2 ? 0x80 : 1;
                               if (y == 4) return x < 8 ? 0x80 : 2;
                               return (x == 0 && y == 0) ? 255 : 5;
                           })});
    // This logo carries its own size, unlike the one above, whose 0 by 0 means the table's default
    // of 16 by 16. The indices run from 0 to 128 and include 0x80, for example at x = 17, y = 3:
    // 119 + 9 = 128.
    shops.logos.push_back({9, true, 20, 12, "own", "", Picture(20, 12, [](int x, int y) {
                               return static_cast<uint8_t>((x * 7 + y * 3) % 129);
                           })});
    t.genres.push_back(shops);
    LogoGenreSpec fuel{7, "", "", {}};
    // The smallest picture possible, one pixel, and that pixel is the marker value. The empty
    // genre and logo names check that zero-length texts survive.
    fuel.logos.push_back({2, true, 1, 1, "", "one", {0x80}});
    t.genres.push_back(fuel);
    for (int c = 0; c < 256; ++c) t.symbol_flags[static_cast<size_t>(c)] = c % 3 == 0;
    return t;
}

TEST(AnswersTest, LogoTableReadsBack) {
    const LogoTableSpec spec = SampleTable();
    const Bytes bytes = EncodeLogoTable(spec);
    EXPECT_TRUE(vlnmap::CLogoTableDtCheck().Check(bytes.data(), bytes.size()));
    vlnmap::CLogoTable table;
    vlnmap::SymbolFlags flags{};
    ASSERT_EQ(table.LoadLogoTable(bytes.data(), bytes.size(), &flags), vlnmap::kLogoTableOk);
    ASSERT_EQ(table.Colours().size(), spec.palette.size());
    EXPECT_EQ(table.Colours()[129], vlnmap::MakeColorRef(129, 2 * 129 % 256, 7));
    for (int c = 0; c < 256; ++c) EXPECT_EQ(flags[static_cast<size_t>(c)], c % 3 == 0) << c;
    for (const LogoGenreSpec& g : spec.genres) {
        std::string name;
        ASSERT_TRUE(table.GetLargeGenreName(g.code, &name));
        EXPECT_EQ(name, g.name);
        for (const LogoSpec& l : g.logos) {
            const vlnmap::CLogo* logo = table.FindLogo(g.code, l.code);
            ASSERT_NE(logo, nullptr);
            EXPECT_EQ(logo->name, l.name);
            EXPECT_EQ(logo->text, l.text);
            // A logo without its own size is expected to come back with the table's default width
            // and height, not with the zeros in its spec.
            const int w = l.own_size ? l.width : spec.default_width;
            const int h = l.own_size ? l.height : spec.default_height;
            ASSERT_EQ(logo->Width(), w);
            ASSERT_EQ(logo->Height(), h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(logo->IndexAt(x, y), l.pixels[static_cast<size_t>(y * w + x)])
                        << int(l.code) << " at " << x << "," << y;
        }
    }
}

// The expected bytes show the coding. Three or more equal pixels become 0x80, count, value;
// shorter runs stay as they are, so 1, 1, 2 is unchanged. A single 0x80 pixel becomes 0x80, 0,
// while two of them already make a run, 0x80, 2, 0x80.
TEST(AnswersTest, LogoRunsDecodeWithTheTableReader) {
    struct Case {
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> runs;  // checked when not empty
    };
    // A count is one byte, so 600 equal pixels are split into 255 + 255 + 90. The lone 0x80 after
    // them checks that the marker pixel is still told apart from a run.
    std::vector<uint8_t> longRun(600, 4);
    longRun.push_back(0x80);
    const std::vector<Case> cases = {
        {{5, 5, 5, 0x80, 7}, {0x80, 3, 5, 0x80, 0, 7}},
        {{1, 1, 2}, {1, 1, 2}},
        {{0x80, 0x80}, {0x80, 2, 0x80}},
        {longRun, {0x80, 255, 4, 0x80, 255, 4, 0x80, 90, 4, 0x80, 0}},
        {Picture(37, 11, [](int x, int y) { return static_cast<uint8_t>((x / 3 + y) % 200 + 60); }),
         {}},
    };
    for (const Case& c : cases) {
        const Bytes runs = EncodeLogoRuns(c.pixels);
        if (!c.runs.empty()) {
            EXPECT_EQ(runs, c.runs);
        }
        std::vector<uint8_t> back;
        // The reader is given the number of pixels to produce and returns the number of bytes it
        // used. Equality with the full size shows that no coded byte is left over.
        EXPECT_EQ(vlnmap::DecodeLogoRuns(runs.data(), runs.size(), c.pixels.size(), &back),
                  runs.size());
        EXPECT_EQ(back, c.pixels);
    }
}

TEST(AnswersTest, LogoDetailsReadBack) {
    std::vector<DetailRecordSpec> records(2);
    records[0].large = 3;
    records[0].small = 1;
    records[0].fields = {{kDetailName, std::string(256, 'N'), false},
                         {kDetailTel, "03-0000-0000", false},
                         {99, "not shown", false},
                         {kDetailZip, "100-0001", true}};
    records[1].large = 7;
    records[1].small = 2;
    records[1].reserved = {1, 2, 3, 4, 5, 6, 7, 8};
    records[1].fields = {{kDetailDescription, "", false}};
    const Bytes bytes = EncodeLogoDetails(records);
    EXPECT_EQ(bytes[0], 0);
    // The first field starts at byte 11. The top bit of its type byte announces the long length,
    // which follows high byte first: 0x01, 0x00 is 256.
    EXPECT_EQ(bytes[11], 0x80 | kDetailName);  // a text of 256 bytes takes the two-byte length
    EXPECT_EQ(bytes[12], 0x01);
    EXPECT_EQ(bytes[13], 0x00);
    EXPECT_TRUE(vlnmap::CPOIDetailDtCheck().Check(bytes.data(), bytes.size()));
    std::vector<vlnmap::LogoDetailRecord> parsed;
    ASSERT_EQ(vlnmap::ParseLogoDetails(bytes.data(), bytes.size(), &parsed),
              vlnmap::kLogoDetailsOk);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].large, 3);
    EXPECT_EQ(parsed[0].small, 1);
    // Skipping type 99 moves the later fields up, so the zip code, given fourth, is read back at
    // index 2.
    ASSERT_EQ(parsed[0].fields.size(), 3u);  // the unknown type is skipped
    EXPECT_STREQ(parsed[0].fields[0].name, "Name");
    EXPECT_EQ(parsed[0].fields[0].text, std::string(256, 'N'));
    EXPECT_STREQ(parsed[0].fields[2].name, "Zip");
    EXPECT_EQ(parsed[0].fields[2].text, "100-0001");
    EXPECT_EQ(parsed[1].large, 7);
    // A field with an empty text still counts as a field; it is not dropped on either side.
    ASSERT_EQ(parsed[1].fields.size(), 1u);
    EXPECT_EQ(parsed[1].fields[0].text, "");

    EXPECT_TRUE(EncodeLogoDetails({}).empty());
    std::vector<vlnmap::LogoDetailRecord> none;
    EXPECT_EQ(vlnmap::ParseLogoDetails(nullptr, 0, &none), vlnmap::kLogoDetailsEmpty);
}

// Bit of a bitmap read as the format lays it out.
bool MaskBit(const Bytes& b, size_t offset, size_t cell) {
    // Cell 0 is the highest bit of the first byte. Cell 3 + 5 * 64 = 323 is in byte 40, shifted
    // right by 4.
    return (b[offset + cell / 8] >> (7 - cell % 8)) & 1;
}

TEST(AnswersTest, ScaleMaskLayout) {
    ScaleMaskSpec m;
    m.year = 2026;
    m.month = 12;
    m.day = 1;
    m.version1 = 4;
    m.version2 = 5;
    m.number = 0x01020304;
    m.base = 10;
    m.extra = {9, 8};
    std::vector<bool> four(64 * 64, false);
    // Cells are numbered x + y * side, so this is x = 3, y = 5 in the 64 by 64 bitmap.
    four[3 + 5 * 64] = true;
    m.bitmaps[4] = four;
    m.bitmaps[10] = {true};
    std::vector<bool> seven(8 * 8, false);
    seven[63] = true;
    m.bitmaps[7] = seven;
    const Bytes b = EncodeScaleMask(m);
    ASSERT_TRUE(vlnmap::CScaleMaskDtCheck().Check(b.data(), b.size()));
    // A 15-byte header, then each bitmap rounded up to whole 4-byte words: 1 cell takes 4 bytes,
    // 64 cells take 8 and 4096 cells take 512.
    ASSERT_EQ(b.size(), 15u + 4 + 8 + 512);
    // The years since 2000 fill the upper seven bits, and the top bit of the month takes the
    // lowest one: 26 * 2 + 1 = 53. The next byte holds the other three month bits above the day: 4
    // * 32 + 1 = 129.
    EXPECT_EQ(b[0], 26 << 1 | 1);
    EXPECT_EQ(b[1], (12 & 7) << 5 | 1);
    EXPECT_EQ(b[2], 4);
    EXPECT_EQ(b[3], 5);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[7], 4);
    EXPECT_EQ(b[8], 10);
    EXPECT_EQ(b[9], 9);
    const uint32_t presence =
        uint32_t{b[11]} << 24 | uint32_t{b[12]} << 16 | uint32_t{b[13]} << 8 | b[14];
    EXPECT_EQ(presence, (1u << 10) | (1u << 7) | (1u << 4));
    // Bitmap 10 first (one cell), then 7 (8 x 8), then 4 (64 x 64).
    EXPECT_TRUE(MaskBit(b, 15, 0));
    // The second bitmap starts after the header and the first one, at 15 + 4 = 19; the third
    // starts at 19 + 8 = 27. The neighbouring cells are checked as clear to catch a bit order that
    // is off by one.
    EXPECT_TRUE(MaskBit(b, 19, 63));
    EXPECT_FALSE(MaskBit(b, 19, 62));
    EXPECT_TRUE(MaskBit(b, 27, 3 + 5 * 64));
    EXPECT_FALSE(MaskBit(b, 27, 4 + 5 * 64));
}

TEST(AnswersTest, MapDataDescriptionReadsBack) {
    const std::time_t t = 1796083200 + 3600 * 13 + 60 * 7 + 9;  // 2026-12-01 13:07:09
    EXPECT_EQ(HttpDate(t), "Tue, 01 Dec 2026 13:07:09 GMT");
    // The markup characters &, < and > and the CP932 bytes must all come back unchanged from the
    // document.
    const std::string copyright = "(C) A&B <map> \x92\x6e\x90\x7d";  // CP932 text after the marks
    const std::string doc = EncodeMapDataInfo(t, copyright);
    std::string readCopyright;
    double date = 0;
    bool dateRead = false;
    ASSERT_EQ(vlnmap::names::ReadMapDataInfo(doc, &readCopyright, &date, &dateRead),
              vlnmap::names::kMapDataInfoRead);
    EXPECT_TRUE(dateRead);
    EXPECT_EQ(readCopyright, copyright);
    // The date is read as a day count in which 1 January 1970 is day 25569, with the time of day
    // as the fraction. Here that is day 46357 plus 47229 / 86400.
    EXPECT_DOUBLE_EQ(date, 25569.0 + static_cast<double>(t) / 86400.0);
    EXPECT_THROW(EncodeMapDataInfo(t, "bad\x01"), EncodeError);
}

TEST(AnswersTest, BatchAnswersSplitBack) {
    const std::vector<Bytes> blocks = {{1, 2, 3}, {}, Bytes(300, 9), {'E', 'n'}};
    const Bytes answer = EncodeBatchAnswer(blocks);
    // The block count is stored low byte first. The block lengths follow from byte 4 as a table of
    // two-byte values, so the third length is at 4 + 2 * 2 = 8, and 300 is stored as 44, 1.
    EXPECT_EQ(answer[2], 4);
    EXPECT_EQ(answer[3], 0);
    EXPECT_EQ(answer[8], 300 & 0xFF);
    EXPECT_EQ(answer[9], 300 >> 8);
    // The spans do not own their bytes, which is why the answer is kept in a named variable until
    // the comparison is done.
    std::vector<std::span<const uint8_t>> split;
    ASSERT_EQ(vlnmap::SplitBatchAnswer(answer, blocks.size(), &split), vlnmap::BatchSplit::kOk);
    ASSERT_EQ(split.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(Bytes(split[i].begin(), split[i].end()), blocks[i]) << i;
    EXPECT_EQ(vlnmap::SplitBatchAnswer(EncodeBatchAnswer({}), 0, &split), vlnmap::BatchSplit::kOk);
}

// Each block and table case starts from a sample that encodes without error and breaks one value,
// so the exception can be traced to that value. When a limit changes, the accepted values in the
// samples have to move with it.
TEST(AnswersTest, RefusesWhatTheLayoutsCannotHold) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"place-name point beyond 12 bits",
         [] {
             LandBlockSpec b = SampleBlock(1, 1);
             b.sections[0].pieces[0].points[0].x = 4096;
             EncodeLandNameBlock(b);
         }},
        {"piece with one point",
         [] {
             LandBlockSpec b = SampleBlock(1, 1);
             b.sections[0].pieces[0].points.resize(1);
             EncodeLandNameBlock(b);
         }},
        {"piece reference beyond 11 bits",
         [] {
             LandBlockSpec b = SampleBlock(1, 1);
             // The width of the number is what is refused, not the missing piece: 2048 needs 12
             // bits, whereas the reference to the missing piece 7 in the second section is written
             // without complaint.
             b.sections[0].names[0].refs[0].piece = 2048;
             EncodeLandNameBlock(b);
         }},
        {"place name of 129 bytes",
         [] {
             LandBlockSpec b = SampleBlock(1, 1);
             b.sections[0].names[0].text = std::string(129, 'a');
             EncodeLandNameBlock(b);
         }},
        {"prefecture code beyond 6 bits",
         [] {
             LandBlockSpec b = SampleBlock(1, 1);
             b.sections[0].names[0].code = 64;
             EncodeLandNameBlock(b);
         }},
        {"year before 2000",
         [] {
             LandBlockSpec b = SampleBlock(1, 1);
             b.year = 1999;
             EncodeLandNameBlock(b);
         }},
        {"logo name of 64 bytes",
         [] {
             LogoTableSpec t = SampleTable();
             t.genres[0].logos[0].name = std::string(64, 'n');
             EncodeLogoTable(t);
         }},
        {"logo pixels of the wrong count",
         [] {
             LogoTableSpec t = SampleTable();
             t.genres[0].logos[0].pixels.pop_back();
             EncodeLogoTable(t);
         }},
        {"own logo size of 0",
         [] {
             LogoTableSpec t = SampleTable();
             // Uses the second logo because it has its own size. For the first logo a width of 0
             // is normal, as it takes the default.
             t.genres[0].logos[1].width = 0;
             EncodeLogoTable(t);
         }},
        {"large genre without logos",
         [] {
             LogoTableSpec t = SampleTable();
             t.genres[1].logos.clear();
             EncodeLogoTable(t);
         }},
        {"table without colours",
         [] {
             LogoTableSpec t = SampleTable();
             t.palette.clear();
             EncodeLogoTable(t);
         }},
        {"detail field type 0",
         [] {
             EncodeDetailRecord({{}, 1, 1, {{0, "x", false}}}, true);
         }},
        {"bitmap finer than the base by more than 12",
         [] {
             ScaleMaskSpec m;
             m.base = 13;
             m.bitmaps[0] = {};
             EncodeScaleMask(m);
         }},
        {"bitmap coarser than the base",
         [] {
             ScaleMaskSpec m;
             m.base = 10;
             m.bitmaps[11] = {true};
             EncodeScaleMask(m);
         }},
        {"bitmap of the wrong size",
         [] {
             ScaleMaskSpec m;
             m.base = 10;
             // Level 9 under base 10 has 2 cells to a side, so 4 cells are needed and one is
             // given.
             m.bitmaps[9] = {true};
             EncodeScaleMask(m);
         }},
        {"batch block over 65535 bytes", [] { EncodeBatchAnswer({Bytes(65536, 0)}); }},
    };
    // The exception must be an EncodeError; any other type fails the case. The loop goes on after
    // a failure, so one run reports all the cases that broke.
    for (const auto& [what, run] : cases) EXPECT_THROW(run(), EncodeError) << what;
}

}  // namespace
}  // namespace vln::mapgen
