/*
 * Keeps a genre tree in a user's XML file and answers which genres lie under a given one. XMLLoad
 * comes first: it seeds the user file from the default copy if needed, parses it and reads its
 * version. GenreList then finds an element by code or name, and ListGenres turns its children into
 * a container of items. StoreDownload replaces the user file and drops the parsed tree, so XMLLoad
 * must run again before the next query.
 */
#include "Programs/Applications/VLNSearch/GenreList.h"

#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "core/Utility.h"
#include "platform/fs/fs.h"
#include "platform/text/codepage.h"

namespace vlnsearch {

namespace {

std::string Cp932(std::u16string_view s) { return text::EncodeLenient(text::CodePage::Cp932, s); }

// Measured in code page 932, where a kanji takes two bytes against three in UTF-8; a path exactly
// at the limit is refused.
bool FitsPath(const std::string& path) {
    return text::Cp932Length(text::Utf8ToUtf16(path)) < core::kMaxPath;
}

bool IsElement(const xml::Node& n) { return n.Type() == xml::NodeType::Element; }

bool HasChildNodes(const xml::Node& n) { return !n.FirstChild().IsNull(); }

}  // namespace

com::Ptr<core::CContainer> ListGenres(const xml::Node& element) {
    com::Ptr<core::CContainer> out = core::NewContainer();
    if (!out) return out;
    for (const xml::Node& child : element.ChildNodes()) {
        // An element with text is data, not a genre: a filled Version under gl stays out of the
        // top list.
        if (!IsElement(child) || !child.Text().empty()) continue;
        com::DispPtr item = core::NewItem();
        if (!item) return nullptr;
        com::Variant name(std::u16string_view{child.GetAttribute(u"name")});
        core::PutItemProperty(item.Get(), u"name", &name);
        // An item gets a code property only if the element has the attribute, so uncoded genres
        // stay distinguishable.
        if (child.HasAttribute(u"code")) {
            com::Variant code(std::u16string_view{child.GetAttribute(u"code")});
            core::PutItemProperty(item.Get(), u"code", &code);
        }
        com::Variant hasChild(static_cast<int32_t>(HasChildNodes(child) ? 1 : 0));
        core::PutItemProperty(item.Get(), u"child", &hasChild);
        out->Add(item.Get());
    }
    return out;
}

CGenreList::CGenreList() {
    std::string temp;
    if (core::GetTempFolder(&temp, true)) {
        std::string path = temp + "/" + kGenreFileName;
        // A path that doesn't fit leaves the member empty, which XMLLoad and StoreDownload report
        // as failure.
        if (FitsPath(path)) userPath_ = std::move(path);
    }
    std::string defaults;
    if (core::GetDefaultsFolder(&defaults, false)) {
        std::string path = defaults + "/Settings/Norvik Veloranet/Temp/" + kGenreFileName;
        if (FitsPath(path)) defaultPath_ = std::move(path);
    }
}

CGenreList::CGenreList(std::string userPath, std::string defaultPath)
    : userPath_(std::move(userPath)), defaultPath_(std::move(defaultPath)) {}

int CGenreList::XMLLoad() {
    if (!loaded_) {
        if (userPath_.empty()) return -11;
        if (!vfs::Exists(userPath_) && !defaultPath_.empty()) {
            // Never over a copy that appeared meanwhile; the copy appears whole or not at all.
            std::error_code ec;
            // The copy's error goes unread because the load below fails anyway if no file is
            // there.
            vfs::CopyFile(defaultPath_, userPath_, ec, /*overwrite=*/false);
        }
        xml::Document doc;
        if (!doc.LoadFile(userPath_)) return -11;
        loaded_ = std::move(doc);
    }
    ReadGenreVersion();
    return 0;
}

void CGenreList::ReadGenreVersion() {
    if (!loaded_) return;
    xml::Node v = loaded_->AsNode().SelectSingleNode(u"gl/Version");
    const std::string text = v ? Cp932(v.Text()) : std::string();
    version_ = core::CopySjisString(text, kMaxGenreVersion + 1);
}

// An empty code asks for the top level and ignores the name; null means nothing loaded or no
// match.
com::Ptr<core::CContainer> CGenreList::GenreList(std::u16string_view name,
                                                 std::u16string_view code) const {
    if (!loaded_) return nullptr;
    xml::Node gl = loaded_->AsNode().SelectSingleNode(u"gl");
    if (!gl) return nullptr;
    if (code.empty()) return ListGenres(gl);
    com::Ptr<core::CContainer> out;
    FindGenre(gl, name, Cp932(code), std::string(), 0, std::addressof(out));
    return out;
}

// The result arrives through out; the return value only tells whether the depth limit was
// respected, not whether a genre was found.
bool CGenreList::FindGenre(const xml::Node& element, std::u16string_view name,
                           const std::string& code, const std::string& parentCode, int depth,
                           com::Ptr<core::CContainer>* out) const {
    if (depth >= kMaxGenreDepth) return false;
    for (const xml::Node& child : element.ChildNodes()) {
        if (!IsElement(child) || !child.HasAttribute(u"name")) continue;
        const bool hasCode = child.HasAttribute(u"code");
        const std::string childCode = hasCode ? Cp932(child.GetAttribute(u"code")) : std::string();
        bool match = false;
        // An uncoded genre matches by name if its nearest coded ancestor shares the first four
        // bytes of the code: under 0102, a search for 01020305 passes, one for 01030305 doesn't.
        if (!hasCode && child.GetAttribute(u"name") == name &&
            std::strncmp(parentCode.c_str(), code.c_str(), 4) == 0) {
            match = true;
        } else if (hasCode && childCode == code) {
            match = true;
        }
        if (match) {
            *out = ListGenres(child);
        } else if (HasChildNodes(child)) {
            FindGenre(child, name, code, hasCode ? childCode : parentCode, depth + 1, out);
        }
    }
    return true;
}

int CGenreList::StoreDownload(std::string_view bytes) {
    xml::Document doc;
    // Parsing comes before any file access, so malformed bytes leave the stored file and loaded
    // tree as they were.
    if (!doc.LoadBytes(bytes, xml::Origin::Network)) return -10;
    if (userPath_.empty()) return -10;
    core::ClearReadOnlyAttribute(userPath_);
    if (!doc.SaveFile(userPath_)) return -10;
    loaded_.reset();
    version_.clear();
    return 0;
}

}  // namespace vlnsearch
