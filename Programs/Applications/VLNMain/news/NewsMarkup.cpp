#include "Programs/Applications/VLNMain/news/NewsMarkup.h"

#include <algorithm>
#include <vector>

namespace vlnmain {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

std::u16string LowerCase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = Lower(c);
    return out;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_' || c == u':';
}

// Elements kept, and those dropped with everything inside them.
const std::vector<std::u16string>& Kept() {
    static const std::vector<std::u16string> kept = {u"b",   u"i",    u"u",    u"em",
                                                     u"strong", u"br", u"p",   u"div",
                                                     u"span", u"font", u"a",   u"img"};
    return kept;
}
const std::vector<std::u16string>& Dropped() {
    static const std::vector<std::u16string> dropped = {
        u"script",   u"style",    u"iframe", u"object", u"noscript", u"template", u"textarea",
        u"title",    u"xmp",      u"svg",    u"math",   u"frameset", u"applet",   u"noembed",
        u"plaintext"};
    return dropped;
}
bool In(const std::vector<std::u16string>& list, const std::u16string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

void AppendEscaped(std::u16string* out, std::u16string_view s) {
    for (char16_t c : s) {
        switch (c) {
            case u'&': *out += u"&amp;"; break;
            case u'<': *out += u"&lt;"; break;
            case u'>': *out += u"&gt;"; break;
            case u'"': *out += u"&quot;"; break;
            case u'\'': *out += u"&#39;"; break;
            case u'\0': break;  // as in text: a page never gets one
            default: *out += c;
        }
    }
}

// Text between tags: entity references stay as they are (they can only ever make text).
void AppendText(std::u16string* out, std::u16string_view s) {
    for (char16_t c : s) {
        if (c == u'>')
            *out += u"&gt;";
        else if (c != u'\0')
            *out += c;
    }
}

std::u16string Trim(std::u16string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (IsSpace(s[a]) || s[a] < 0x20)) ++a;
    while (b > a && (IsSpace(s[b - 1]) || s[b - 1] < 0x20)) --b;
    return std::u16string(s.substr(a, b - a));
}

bool IsWebAddress(std::u16string_view value) {
    const std::u16string v = LowerCase(Trim(value));
    return v.rfind(u"http://", 0) == 0 || v.rfind(u"https://", 0) == 0;
}

// A relative path: no scheme, no control or quoting characters.
bool IsRelativePath(std::u16string_view value) {
    const std::u16string v = Trim(value);
    if (v.empty() || v.rfind(u"//", 0) == 0) return false;
    for (char16_t c : v) {
        if (c == u':' || c < 0x20 || c == u'\\') return false;
        if (c == u'/' || c == u'?' || c == u'#') break;
    }
    return true;
}

// The list page function a link calls, from "javascript:OnClickUpdate()", "OnClickUpdate();"
// and the like; empty when the value is anything else.
std::u16string PageAction(std::u16string_view value) {
    std::u16string v;
    for (char16_t c : value)
        if (!IsSpace(c)) v += c;
    std::u16string low = LowerCase(v);
    if (low.rfind(u"javascript:", 0) == 0) {
        v.erase(0, 11);
        low.erase(0, 11);
    }
    for (const char16_t* tail : {u";returnfalse;", u";returnfalse", u";"}) {
        const std::u16string t(tail);
        if (low.size() > t.size() && low.compare(low.size() - t.size(), t.size(), t) == 0) {
            low.resize(low.size() - t.size());
            break;
        }
    }
    if (low == u"onclickupdate()") return u"OnClickUpdate";
    if (low == u"onclickrealtime()") return u"OnClickRealTime";
    return {};
}

struct Attribute {
    std::u16string name;  // lower case
    std::u16string value;
};

// Reads the attributes of a tag body (after its name) up to its end.
std::vector<Attribute> ReadAttributes(std::u16string_view s) {
    std::vector<Attribute> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (IsSpace(s[i]) || s[i] == u'/')) ++i;
        size_t start = i;
        while (i < s.size() && !IsSpace(s[i]) && s[i] != u'=' && s[i] != u'/') ++i;
        if (i == start) {
            ++i;
            continue;
        }
        Attribute a{LowerCase(s.substr(start, i - start)), {}};
        while (i < s.size() && IsSpace(s[i])) ++i;
        if (i < s.size() && s[i] == u'=') {
            ++i;
            while (i < s.size() && IsSpace(s[i])) ++i;
            if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
                const char16_t q = s[i++];
                const size_t end = s.find(q, i);
                const size_t stop = end == std::u16string_view::npos ? s.size() : end;
                a.value = s.substr(i, stop - i);
                i = stop + 1;
            } else {
                start = i;
                while (i < s.size() && !IsSpace(s[i])) ++i;
                a.value = s.substr(start, i - start);
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Writes the kept form of an opening tag.
void AppendTag(std::u16string* out, const std::u16string& name, std::u16string_view body) {
    std::u16string action;
    std::u16string kept;
    for (Attribute& a : ReadAttributes(body)) {
        // Zero characters never reach the page, so they are gone before the value is judged
        // ("/\0/host" must not pass as a relative path and become "//host").
        std::erase(a.value, u'\0');
        if (a.name == u"onclick" || (a.name == u"href" && name == u"a")) {
            std::u16string act = PageAction(a.value);
            if (!act.empty()) {
                action = act;
                continue;
            }
        }
        bool keep = false;
        if (name == u"font") keep = a.name == u"color" || a.name == u"size" || a.name == u"face";
        if (name == u"p" || name == u"div" || name == u"span") keep = a.name == u"align";
        if (name == u"a" && a.name == u"href") keep = IsWebAddress(a.value);
        if (name == u"a" && a.name == u"target") keep = true;
        if (name == u"img" && a.name == u"src")
            keep = IsWebAddress(a.value) || IsRelativePath(a.value);
        if (name == u"img" && (a.name == u"width" || a.name == u"height" || a.name == u"alt" ||
                               a.name == u"border"))
            keep = true;
        if (!keep) continue;
        kept += u' ';
        kept += a.name;
        kept += u"=\"";
        AppendEscaped(&kept, a.value);
        kept += u'"';
    }
    *out += u'<';
    *out += name;
    if (!action.empty()) {
        if (name == u"a") *out += u" href=\"#\"";
        *out += u" onclick=\"" + action + u"();return false;\"";
    }
    *out += kept;
    *out += u'>';
}

// The end of a tag that starts at i ('<'), with quoted values skipped; npos when it has none.
size_t TagEnd(std::u16string_view s, size_t i) {
    char16_t quote = 0;
    for (size_t j = i + 1; j < s.size(); ++j) {
        if (quote) {
            if (s[j] == quote) quote = 0;
        } else if (s[j] == u'"' || s[j] == u'\'') {
            quote = s[j];
        } else if (s[j] == u'>') {
            return j;
        }
    }
    return std::u16string_view::npos;
}

}  // namespace

std::u16string SanitizeNewsMarkup(std::u16string_view s) {
    std::u16string out;
    // The whole text in lower case, once: end tags of dropped elements are looked up in it.
    const std::u16string low = LowerCase(s);
    size_t i = 0;
    while (i < s.size()) {
        const size_t lt = s.find(u'<', i);
        AppendText(&out, s.substr(i, lt == std::u16string_view::npos ? s.size() - i : lt - i));
        if (lt == std::u16string_view::npos) break;
        i = lt;
        if (s.compare(i, 4, u"<!--") == 0) {
            const size_t end = s.find(u"-->", i + 4);
            i = end == std::u16string_view::npos ? s.size() : end + 3;
            continue;
        }
        const size_t end = TagEnd(s, i);
        if (end == std::u16string_view::npos) {
            // Not a tag after all: the rest is text.
            AppendEscaped(&out, s.substr(i));
            break;
        }
        std::u16string_view tag = s.substr(i + 1, end - i - 1);
        i = end + 1;
        const bool closing = !tag.empty() && tag[0] == u'/';
        if (closing) tag.remove_prefix(1);
        size_t n = 0;
        while (n < tag.size() && IsNameChar(tag[n])) ++n;
        const std::u16string name = LowerCase(tag.substr(0, n));
        if (name.empty() && !closing && (tag.empty() || (tag[0] != u'!' && tag[0] != u'?'))) {
            out += u"&lt;";  // a lone "<" of the text
            i = lt + 1;
            continue;
        }
        if (name.empty() || (n < tag.size() && !IsSpace(tag[n]) && tag[n] != u'/')) {
            continue;  // "<!...>", "<?...>" or a malformed tag: dropped
        }
        if (!closing && In(Dropped(), name)) {
            // Skip to the matching end tag (or to the end of the text).
            const size_t close = low.find(u"</" + name, i);
            if (close == std::u16string::npos) break;
            const size_t gt = s.find(u'>', close);
            i = gt == std::u16string_view::npos ? s.size() : gt + 1;
            continue;
        }
        if (!In(Kept(), name)) continue;
        if (closing) {
            if (name != u"br" && name != u"img") out += u"</" + name + u">";
        } else {
            AppendTag(&out, name, tag.substr(n));
        }
    }
    return out;
}

}  // namespace vlnmain
