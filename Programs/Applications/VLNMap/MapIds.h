// The map module's class ids, interface ids and ProgIDs: the map object, the four small
// plug-ins (the map-folder control "MCtrl", the display settings "MDisp", the map copy "MCopy"
// and the map-correction page "Mapfix"), the view interface and the layer storages.
#pragma once

#include "platform/com/com.h"

// Our own identifiers of the layer storage interfaces (LayerStorage.h).
// {98501EB4-AEC3-4B60-A38D-588B3AD51321}
inline constexpr IID IID_IMapLayerStorage = {
    0x98501EB4, 0xAEC3, 0x4B60, {0xA3, 0x8D, 0x58, 0x8B, 0x3A, 0xD5, 0x13, 0x21}};
// {35AFE5C4-576E-4C7C-B56C-3D21C3DED2DC}
inline constexpr IID IID_IRouteLayerStorage = {
    0x35AFE5C4, 0x576E, 0x4C7C, {0xB5, 0x6C, 0x3D, 0x21, 0xC3, 0xDE, 0xD2, 0xDC}};
// {B7762B62-C2B4-46A8-80CD-F1A47873209A}
inline constexpr IID IID_IEnumMapLayer = {
    0xB7762B62, 0xC2B4, 0x46A8, {0x80, 0xCD, 0xF1, 0xA4, 0x78, 0x73, 0x20, 0x9A}};
// {1E063FDA-DCFA-4AD0-892A-ADC6023741E7}
inline constexpr IID IID_IEnumRouteLayer = {
    0x1E063FDA, 0xDCFA, 0x4AD0, {0x89, 0x2A, 0xAD, 0xC6, 0x02, 0x37, 0x41, 0xE7}};

namespace vlnmap {

// The map object.
// {309ABB9D-FF88-427E-BA41-384B9759F1B3}
inline constexpr CLSID CLSID_MapObject = {
    0x309ABB9D, 0xFF88, 0x427E, {0xBA, 0x41, 0x38, 0x4B, 0x97, 0x59, 0xF1, 0xB3}};
inline constexpr char kMapObjectProgId[] = "Nvk.Veloranet.MapObject.5";
inline constexpr char kMapObjectIndependentProgId[] = "Nvk.Veloranet.MapObject";

// The interface through which the map object reaches its views (MapViewInterface.h).
// {347F6F2F-A52B-4202-988F-82BF2F446127}
inline constexpr IID IID_IMapView = {
    0x347F6F2F, 0xA52B, 0x4202, {0x98, 0x8F, 0x82, 0xBF, 0x2F, 0x44, 0x61, 0x27}};

// The module's type library {22091B21-34F1-4168-BB34-EB09BFF70E1D}.
inline constexpr GUID LIBID_VLNMAPLib = {
    0x22091B21, 0x34F1, 0x4168, {0xBB, 0x34, 0xEB, 0x09, 0xBF, 0xF7, 0x0E, 0x1D}};

// {E7A90DFB-DE14-4A05-A737-B083DC78D70D}
inline constexpr CLSID CLSID_VLNMapControlObject = {
    0xE7A90DFB, 0xDE14, 0x4A05, {0xA7, 0x37, 0xB0, 0x83, 0xDC, 0x78, 0xD7, 0x0D}};
// {EA59ACD1-39F8-43E4-8AF7-1C84BCC98C8F}
inline constexpr IID IID_IVLNMapControlObject = {
    0xEA59ACD1, 0x39F8, 0x43E4, {0x8A, 0xF7, 0x1C, 0x84, 0xBC, 0xC9, 0x8C, 0x8F}};
inline constexpr char kMapControlProgId[] = "Nvk.Veloranet.MapControlObject.5";
inline constexpr char kMapControlIndependentProgId[] = "Nvk.Veloranet.MapControlObject";

// {0E6B2AE9-D733-45C8-B41D-6B9BD8AE8707}
inline constexpr CLSID CLSID_VLNMapDisplayObject = {
    0x0E6B2AE9, 0xD733, 0x45C8, {0xB4, 0x1D, 0x6B, 0x9B, 0xD8, 0xAE, 0x87, 0x07}};
// {CE2FEE89-62A9-4B14-85C7-FFCD26224767}
inline constexpr IID IID_IVLNMapDisplayObject = {
    0xCE2FEE89, 0x62A9, 0x4B14, {0x85, 0xC7, 0xFF, 0xCD, 0x26, 0x22, 0x47, 0x67}};
inline constexpr char kMapDisplayProgId[] = "Nvk.Veloranet.MapDisplayObject.5";
inline constexpr char kMapDisplayIndependentProgId[] = "Nvk.Veloranet.MapDisplayObject";

// {A0CC0CFF-8721-4456-8A27-424FF6B7EA3B}
inline constexpr CLSID CLSID_VLNMapCopyObject = {
    0xA0CC0CFF, 0x8721, 0x4456, {0x8A, 0x27, 0x42, 0x4F, 0xF6, 0xB7, 0xEA, 0x3B}};
// {B945B87D-8D0A-41AB-9F0E-93BB38D5CDCB}
inline constexpr IID IID_IVLNMapCopyObject = {
    0xB945B87D, 0x8D0A, 0x41AB, {0x9F, 0x0E, 0x93, 0xBB, 0x38, 0xD5, 0xCD, 0xCB}};
inline constexpr char kMapCopyProgId[] = "Nvk.Veloranet.VLNMapCopyObject.5";
inline constexpr char kMapCopyIndependentProgId[] = "Nvk.Veloranet.VLNMapCopyObject";

// {62E83201-47D8-4E19-8DCB-5F369683C9D6}
inline constexpr CLSID CLSID_VLNMapMapfixObject = {
    0x62E83201, 0x47D8, 0x4E19, {0x8D, 0xCB, 0x5F, 0x36, 0x96, 0x83, 0xC9, 0xD6}};
// {B945B87D-8D0A-41AB-9F0E-93BB38D5CDCC}
inline constexpr IID IID_IVLNMapMapfixObject = {
    0xB945B87D, 0x8D0A, 0x41AB, {0x9F, 0x0E, 0x93, 0xBB, 0x38, 0xD5, 0xCD, 0xCC}};
inline constexpr char kMapfixProgId[] = "Nvk.Veloranet.VLNMapMapfixObject.5";
inline constexpr char kMapfixIndependentProgId[] = "Nvk.Veloranet.VLNMapMapfixObject";

// The plug-in identifiers of their records.
inline constexpr char16_t kMapControlPluginId[] = u"MCtrl";
inline constexpr char16_t kMapDisplayPluginId[] = u"MDisp";
inline constexpr char16_t kMapCopyPluginId[] = u"MCopy";
inline constexpr char16_t kMapfixPluginId[] = u"Mapfix";

}  // namespace vlnmap
