// Classes and interfaces of the measuring module VLNMeasure.so.
#pragma once

#include "platform/com/com.h"

namespace vlnmeasure {

// {2B59FE54-7EEA-4DB7-B48C-B909078F05A7}
inline constexpr CLSID CLSID_VLNMeasureObject = {
    0x2B59FE54, 0x7EEA, 0x4DB7, {0xB4, 0x8C, 0xB9, 0x09, 0x07, 0x8F, 0x05, 0xA7}};
// The dual interface IVLNMeasureObject {415A537A-6D9C-4048-ABDD-19CF99BE0EC5}.
inline constexpr IID IID_IVLNMeasureObject = {
    0x415A537A, 0x6D9C, 0x4048, {0xAB, 0xDD, 0x19, 0xCF, 0x99, 0xBE, 0x0E, 0xC5}};
// The module's type library {82F2436F-8C48-421F-B35E-91B7AEE4E96C}.
inline constexpr GUID LIBID_VLNMEASURELib = {
    0x82F2436F, 0x8C48, 0x421F, {0xB3, 0x5E, 0x91, 0xB7, 0xAE, 0xE4, 0xE9, 0x6C}};

inline constexpr char kMeasureObjectProgId[] = "Nvk.Veloranet.MeasureObject.5";
inline constexpr char kMeasureObjectIndependentProgId[] = "Nvk.Veloranet.MeasureObject";

// The plug-in's id, which the map's add-spot calls carry.
inline constexpr char16_t kMeasurePluginId[] = u"Measure";

}  // namespace vlnmeasure
