// News texts come from the network and the news pane inserts them into a page that has
// window.external. Before the news object hands a text to pages it is reduced to harmless
// markup: text stays text; a small set of formatting elements (b, i, u, em, strong, br, p,
// div, span, font, a, img) keeps a few attributes (font color, size and face; align; an "a"
// href or an "img" src that is an http or https address, or for img a relative path); a
// link whose action is one of the list page's own functions (OnClickUpdate(),
// OnClickRealTime()) gets that call as a fixed handler. Every other element, attribute,
// comment and script goes; script, style and similar elements go with their content.
#pragma once

#include <string>
#include <string_view>

namespace vlnmain {

std::u16string SanitizeNewsMarkup(std::u16string_view text);

}  // namespace vlnmain
