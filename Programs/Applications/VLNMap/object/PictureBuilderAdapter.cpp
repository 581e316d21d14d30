/*
 * Passes the request thread's work on to the two managers and turns its types into theirs: tile
 * keys become data keys, and build results become the builder's own codes. Most calls go straight
 * to one manager. The logo table goes to both, and also changes the screen palette and the symbol
 * switches of the shared style tables. The managers and the style tables are held by plain
 * pointer, so they must outlive the adapter.
 */
#include "Programs/Applications/VLNMap/object/PictureBuilderAdapter.h"

namespace vlnmap {

int32_t CPictureBuilderAdapter::QueryPicture(const MapPictureKey& key) {
    return pictures_->QueryPicture(key);
}

void CPictureBuilderAdapter::StoreDataUnit(const TileDataKey& key,
                                           const std::vector<uint8_t>* data) {
    // A null pointer goes on as an empty optional, while a unit of zero bytes goes on as an
    // optional that holds an empty vector, so the two stay distinct.
    std::optional<std::vector<uint8_t>> bytes;
    if (data) bytes = *data;
    pictures_->StoreDataUnit(DataKey{key.x, key.y, key.scaleId}, std::move(bytes));
}

int32_t CPictureBuilderAdapter::BuildPicture(const MapPictureKey& key,
                                             const RouteLayerSnapshot& /*routes*/) {
    // The manager draws the route layers of the storage it was given itself.
    switch (pictures_->BuildPicture(key)) {
        case kPictureComplete:
            return kBuildDone;
        case kPictureProvisional:
            return kBuildProvisional;
        case kBuildNoBitmap:
            return kBuildNoMemory;
        // A result not listed above counts as failed, so a new manager result needs its own case
        // here.
        default:
            return kBuildFailed;
    }
}

bool CPictureBuilderAdapter::HasPrintUnit(int32_t x, int32_t y, int32_t scaleId) {
    return print_->HasPrintUnit(DataKey{x, y, scaleId});
}

void CPictureBuilderAdapter::StorePrintUnit(int32_t x, int32_t y, int32_t scaleId,
                                            const TileDataKey&, const std::vector<uint8_t>& data) {
    // Here zero bytes means no data, unlike StoreDataUnit, where only a null pointer does. The
    // tile key is ignored; the unit is filed under x, y and scaleId.
    std::optional<std::vector<uint8_t>> bytes;
    if (!data.empty()) bytes = data;
    print_->StorePrintUnit(std::move(bytes), DataKey{x, y, scaleId});
}

void CPictureBuilderAdapter::MarkPicturesStale() { pictures_->MarkPicturesStale(); }
void CPictureBuilderAdapter::ClearPrintUnits() { print_->ClearUnits(); }

void CPictureBuilderAdapter::SetLogoTable(const CLogoTable& table, const SymbolFlags& flags) {
    // On the request thread, which alone draws the screen pictures: the logo colours go into
    // palette entries 128-255 of the screen canvas. The print palette is the GUI thread's (the
    // map object fills it when the table's answer arrives there).
    Palette palette = pictures_->GetPalette();
    CopyLogoColours(table.Colours().data(), table.Colours().size(), &palette);
    pictures_->SetPalette(palette);
    pictures_->SetLogoTable(&table);
    print_->SetLogoTable(&table);
    // The style tables hold the switches as 0 or 1 and ApplyMasterFlags works on SymbolFlags, so
    // they are converted, changed and written back.
    if (styles_) {
        SymbolFlags master{};
        SymbolFlags switches{};
        for (size_t i = 0; i < switches.size(); ++i) switches[i] = styles_->symbolSwitch[i] != 0;
        ApplyMasterFlags(flags, &master, &switches);
        for (size_t i = 0; i < switches.size(); ++i) styles_->symbolSwitch[i] = switches[i] ? 1 : 0;
    }
}

// True only when at least one picture was marked.
bool CPictureBuilderAdapter::RebuildPictures() { return pictures_->MarkPicturesForRebuild() > 0; }

std::string CPictureBuilderAdapter::FindNearestLabel(const std::array<int32_t, 5>& w) {
    std::string text;
    if (pictures_->FindNearestLabel(w[0], w[1], w[2], w[3], static_cast<uint32_t>(w[4]), &text) !=
        0)
        return {};
    if (text.size() > 255) text.resize(255);
    return text;
}

bool CPictureBuilderAdapter::FindLogoNear(const std::array<int32_t, 4>& w) {
    return pictures_->FindLogoNear(w[0], w[1], w[2], w[3]);
}

}  // namespace vlnmap
