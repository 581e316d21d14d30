// The genre list: the tree of spot genres that the search service publishes as
// "VLGenreCode.xml". The module keeps a user copy in the product's Temp folder (seeded from the
// install's Defaults), lists one level of the tree at a time for the genre pages, tells its
// version for spot-name searches, and stores a downloaded copy over the user copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/Item.h"
#include "platform/com/ptr.h"
#include "platform/xml/dom.h"

namespace vlnsearch {

inline constexpr char kGenreFileName[] = "VLGenreCode.xml";
// Longest version text kept (CP932 bytes); a longer one is cut.
inline constexpr size_t kMaxGenreVersion = 240;
// Deepest genre tree searched.
inline constexpr int kMaxGenreDepth = 64;

class CGenreList {
public:
    // The user copy and the default copy as the install and the user's folders give them.
    CGenreList();
    // Explicit paths (empty: none).
    CGenreList(std::string userPath, std::string defaultPath);

    const std::string& UserPath() const { return userPath_; }
    const std::string& DefaultPath() const { return defaultPath_; }

    // 0, or -11 when the list cannot be loaded.
    int XMLLoad();
    bool Loaded() const { return loaded_.has_value(); }
    // The version text (CP932), empty until loaded.
    const std::string& Version() const { return version_; }
    void SetVersion(std::string version) { version_ = std::move(version); }

    // One level of the tree: the top level for an empty code, else the sub-genres of the genre
    // named by name and code. Null when nothing is loaded or no genre matches.
    com::Ptr<core::CContainer> GenreList(std::u16string_view name, std::u16string_view code) const;

    // Stores a downloaded answer over the user copy and releases the loaded list; 0, or -10
    // when the answer is not an XML document or cannot be saved.
    int StoreDownload(std::string_view bytes);

private:
    void ReadGenreVersion();
    bool FindGenre(const xml::Node& element, std::u16string_view name, const std::string& code,
                   const std::string& parentCode, int depth,
                   com::Ptr<core::CContainer>* out) const;

    std::string userPath_;
    std::string defaultPath_;
    std::optional<xml::Document> loaded_;
    std::string version_;
};

// The genres below element (its child elements without text of their own) as a container of
// items with name, code (when the element has one) and child (1 or 0).
com::Ptr<core::CContainer> ListGenres(const xml::Node& element);

}  // namespace vlnsearch
