// Structure checks of the map server's answers. Each check walks the counts and lengths of its
// format and answers true only when they describe exactly the bytes that arrived; a read that
// would pass the end of the data answers false at once. Answers are checked before they are
// stored in the disk cache or used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlnmap {

class CDtCheck {
public:
    virtual ~CDtCheck() = default;
    virtual bool Check(const uint8_t* data, size_t length) const = 0;
};

// Map data units (scrambled, as the server sends them; old cache entries).
class CMapDtCheck : public CDtCheck {
public:
    bool Check(const uint8_t* data, size_t length) const override;
};

// Place-name blocks.
class CLandNameDtCheck : public CDtCheck {
public:
    bool Check(const uint8_t* data, size_t length) const override;
};

// Scale-mask blocks.
class CScaleMaskDtCheck : public CDtCheck {
public:
    bool Check(const uint8_t* data, size_t length) const override;
};

// The logo table.
class CLogoTableDtCheck : public CDtCheck {
public:
    bool Check(const uint8_t* data, size_t length) const override;
};

// Map data units with their POI section (single-tile downloads).
class CMapPOIDtCheck : public CDtCheck {
public:
    bool Check(const uint8_t* data, size_t length) const override;
};

// Logo details.
class CPOIDetailDtCheck : public CDtCheck {
public:
    bool Check(const uint8_t* data, size_t length) const override;
};

}  // namespace vlnmap
