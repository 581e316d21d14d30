// The logo details as scripts see them: a container with one detail item per record, each
// holding the logo's picture (a bitmap handle), its genre names and its texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Item.h"
#include "Programs/Applications/VLNMap/logos/LogoDetails.h"
#include "Programs/Applications/VLNMap/logos/LogoTable.h"

namespace vlnmap {

// Makes and deletes the bitmaps of logo pictures; handles are the ids scripts see, 0 is none.
// It must outlive every detail item that holds one of its bitmaps.
class ILogoBitmaps {
public:
    virtual ~ILogoBitmaps() = default;
    // A new bitmap of the picture's size and pixels; 0 when it cannot be made.
    virtual LONG CreateBitmap(const LogoImage& image) = 0;
    virtual void DeleteBitmap(LONG handle) = 0;
};

// The bitmaps of the process-wide bitmap table (platform/gdi/bitmaps.h), which other modules
// read by handle: the logo information dialog of the window module shows them. Lives as long
// as the process.
ILogoBitmaps* ProcessLogoBitmaps();

// Results of ReadLogoDetails besides those of ParseLogoDetails.
// A logo's bitmap could not be made (also answered when an item or the container cannot be).
constexpr int kLogoDetailsNoBitmap = -1;

// Reads a details answer into a new container (handed over with one reference for the caller): per
// record an item with Image (VT_I4, the bitmap of the record's logo, or 0 when the table has no
// logo for the pair), LGenreName, SGenreName and the record's texts, in that order. The item owns
// its bitmap and deletes it when it goes. Answers kLogoDetailsOk with `container` set,
// kLogoDetailsEmpty for an empty answer, kLogoDetailsDamaged, or kLogoDetailsNoBitmap (every bitmap
// made so far is deleted); on every answer but kLogoDetailsOk `container` is left alone.
int ReadLogoDetails(const std::uint8_t* data, std::size_t size, const CLogoTable& table,
                    ILogoBitmaps* bitmaps, core::CContainer** container);

}  // namespace vlnmap
