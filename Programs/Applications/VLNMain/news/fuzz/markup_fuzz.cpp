// Fuzz target of the news markup reduction. Besides crashes it checks what comes out: only the
// kept elements, each with only its kept attributes, no event attribute but the fixed handler
// of the list page's own functions, links only to http and https addresses. A text that breaks
// one of these aborts the run. Input: UTF-16 (little-endian pairs) when the first byte is even,
// CP932 otherwise.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Programs/Applications/VLNMain/news/NewsMarkup.h"
#include "platform/text/codepage.h"

namespace {

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool OneOf(std::u16string_view v, std::initializer_list<std::u16string_view> list) {
    for (std::u16string_view e : list) {
        if (v == e) return true;
    }
    return false;
}

bool AttributeAllowed(std::u16string_view element, std::u16string_view name,
                      std::u16string_view value) {
    if (name == u"onclick") {
        return OneOf(value, {u"OnClickUpdate();return false;", u"OnClickRealTime();return false;"});
    }
    if (element == u"font") return OneOf(name, {u"color", u"size", u"face"});
    if (OneOf(element, {u"p", u"div", u"span"})) return name == u"align";
    if (element == u"a") {
        if (name == u"target") return true;
        if (name != u"href") return false;
        size_t i = 0;
        while (i < value.size() && value[i] <= 0x20) ++i;
        const std::u16string_view v = value.substr(i);
        return v == u"#" || StartsWithNoCase(v, u"http://") || StartsWithNoCase(v, u"https://");
    }
    if (element == u"img") {
        if (OneOf(name, {u"width", u"height", u"alt", u"border"})) return true;
        if (name != u"src") return false;
        size_t i = 0;
        while (i < value.size() && value[i] <= 0x20) ++i;
        const std::u16string_view v = value.substr(i);
        if (StartsWithNoCase(v, u"http://") || StartsWithNoCase(v, u"https://")) return true;
        // A relative path: no scheme before the first separator.
        for (char16_t c : v) {
            if (c == u'/' || c == u'?' || c == u'#') break;
            if (c == u':' || c == u'\\') return false;
        }
        return !v.starts_with(u"//");
    }
    return false;
}

[[noreturn]] void Broken() { std::abort(); }

// Walks the reduced text: every "<" opens a tag of a kept element, every attribute is written
// as name="value" without a quote inside, and is one the element keeps.
void CheckReduced(std::u16string_view out) {
    size_t i = 0;
    for (;;) {
        const size_t lt = out.find(u'<', i);
        // Text between tags carries no ">" that could close something a page adds.
        const std::u16string_view text =
            out.substr(i, lt == std::u16string_view::npos ? std::u16string_view::npos : lt - i);
        if (text.find(u'>') != std::u16string_view::npos) Broken();
        if (lt == std::u16string_view::npos) break;
        i = lt + 1;
        const bool closing = i < out.size() && out[i] == u'/';
        if (closing) ++i;
        size_t n = i;
        while (n < out.size() && out[n] >= u'a' && out[n] <= u'z') ++n;
        const std::u16string_view name = out.substr(i, n - i);
        if (!OneOf(name, {u"b", u"i", u"u", u"em", u"strong", u"br", u"p", u"div", u"span",
                          u"font", u"a", u"img"})) {
            Broken();
        }
        i = n;
        if (closing) {
            if (i >= out.size() || out[i] != u'>') Broken();
            ++i;
            continue;
        }
        for (;;) {
            if (i >= out.size()) Broken();
            if (out[i] == u'>') break;
            if (out[i] != u' ') Broken();
            const size_t eq = out.find(u"=\"", i + 1);
            if (eq == std::u16string_view::npos) Broken();
            const std::u16string_view attribute = out.substr(i + 1, eq - i - 1);
            const size_t close = out.find(u'"', eq + 2);
            if (close == std::u16string_view::npos) Broken();
            const std::u16string_view value = out.substr(eq + 2, close - eq - 2);
            if (value.find(u'<') != std::u16string_view::npos ||
                value.find(u'>') != std::u16string_view::npos ||
                !AttributeAllowed(name, attribute, value)) {
                Broken();
            }
            i = close + 1;
        }
        ++i;  // the tag's ">"
    }
    if (out.find(u'\0') != std::u16string_view::npos) Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::u16string text;
    if (data[0] % 2 == 0) {
        for (size_t i = 1; i + 1 < size; i += 2) {
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        }
    } else {
        text = text::DecodeLenient(
            text::CodePage::Cp932,
            std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    CheckReduced(vlnmain::SanitizeNewsMarkup(text));
    return 0;
}

extern "C" void VlnFuzzSeeds(void (*emit)(const char* name, const uint8_t* data, size_t size)) {
    const char* const seeds[] = {
        "\x01<b>Bold</b> and <i>it</i><br><p align=\"center\">para</p>",
        "\x01<font color=red size=3 face='x' onmouseover=\"alert(1)\">f</font>",
        "\x01<a href=\"http://example.invalid/\" target=_blank>l</a><a href='javascript:x()'>j</a>",
        "\x01<a href=\"javascript:OnClickUpdate()\">update</a><a onclick=\"OnClickRealTime();\">r</a>",
        "\x01<img src=\"pic/a.gif\" width=3 onerror=x><img src=\"data:x\"><img src=//h/x>",
        "\x01<script>alert(1)</script><style>x</style><!-- c --><?pi?><!doctype x>",
        "\x01<div><span align=left>s</span></div><unknown attr=1>t</unknown>< lone <",
        "\x01<a href=\" HTTPS://h/\">u</a><a href=\"\x01http://h\">c</a><p '\"=>",
        "\x01\x82\xa0\x93\xfa\x96\x7b<b>\x8c\xea</b>",
    };
    for (const char* seed : seeds) {
        emit("markup", reinterpret_cast<const uint8_t*>(seed), std::char_traits<char>::length(seed));
    }
}
