/*
 * Feeds small pieces of markup to SanitizeNewsMarkup and compares the UTF-16 result exactly, so
 * the table fixes the written form as well as what gets removed. Kept tags come out in lower case
 * with double-quoted attribute values, and script and style elements go together with their
 * content. A table row needs no set-up, so a new rule is covered by adding an input and its full
 * expected output.
 */
#include <gtest/gtest.h>

#include <string>

#include "Programs/Applications/VLNMain/news/NewsMarkup.h"

namespace vlnmain {
namespace {

// A javascript: link loses its href, but a known call survives in a fixed form: "
// JavaScript:OnClickUpdate();" becomes href "#" with onclick "OnClickUpdate();return false;".
TEST(NewsMarkup, KeepsFormattingAndDropsWhatCouldRun) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"plain 地図 &amp; text", u"plain 地図 &amp; text"},
        {u"1 < 2 and 3 > 2", u"1 &lt; 2 and 3 &gt; 2"},
        {u"<B>bold</B><br><font color=red size='2' onmouseover=x()>c</font>",
         u"<b>bold</b><br><font color=\"red\" size=\"2\">c</font>"},
        {u"<script>alert(1)</script>after", u"after"},
        {u"<SCRIPT src=x></SCRIPT >after", u"after"},
        {u"<style>*{}</style><iframe src=http://x></iframe>ok", u"ok"},
        {u"<script>never closed", u""},
        {u"<img src=x onerror=alert(1)>", u"<img src=\"x\">"},
        {u"<img src=\"javascript:alert(1)\"><img src=\"data:image/png;base64,AA\">",
         u"<img><img>"},
        {u"<img src=\"//evil.invalid/t.gif\"><img src=\"https://a.invalid/i.gif\">",
         u"<img><img src=\"https://a.invalid/i.gif\">"},
        {u"<a href=\"javascript:alert(1)\">x</a>", u"<a>x</a>"},
        {u"<a href=\" JavaScript:OnClickUpdate();\">u</a>",
         u"<a href=\"#\" onclick=\"OnClickUpdate();return false;\">u</a>"},
        {u"<span onclick=\"OnClickRealTime(); return false;\">w</span>",
         u"<span onclick=\"OnClickRealTime();return false;\">w</span>"},
        {u"<a href=\"http://x.invalid/?a=1&b='2'\" target=_blank>l</a>",
         u"<a href=\"http://x.invalid/?a=1&amp;b=&#39;2&#39;\" target=\"_blank\">l</a>"},
        {u"<div align=\"center\" style=\"background:url(javascript:x)\">d</div>",
         u"<div align=\"center\">d</div>"},
        {u"<!-- <script>x</script> -->t<?php x ?><!DOCTYPE html>", u"t"},
        {u"<svg><script>x</script></svg>s", u"s"},
        {u"<object data=x></object><embed src=x>e", u"e"},
        {u"<p title=\"a>b\">q</p>", u"<p>q</p>"},
        {u"<b", u"&lt;b"},
        {u"<a href=x onclick=\"OnClickUpdate()\" onclick=\"alert(1)\">z</a>",
         u"<a href=\"#\" onclick=\"OnClickUpdate();return false;\">z</a>"},
    };
    for (const auto& c : cases) {
        // The streamed value is the input's length in UTF-16 units, a hint to the failing row:
        // "<b" gives 2.
        EXPECT_EQ(SanitizeNewsMarkup(c.in), std::u16string(c.out))
            << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in)).size();
    }
}

}  // namespace
}  // namespace vlnmain
