// The window module's bitmap resources: the pictures of its skins (frames, corners, buttons)
// and the base pictures of the plug-in buttons, each a file "<number>.bmp" in the module's
// resource folder. The build stages the folder at <install>/Skins/Window (Window is the
// record name of this module, the one the settings value Main/Skin names).
#pragma once

#include <string>

#include "Programs/Applications/VLNWindow/dib/Dib.h"

namespace vlnwindow {

// The resource folder: the one set with SetResourceFolder, else <install>/Skins/Window.
// False when neither is known.
bool GetResourceFolder(std::string* folder);
// Replaces the folder (tests, other skins); an empty text goes back to the default.
void SetResourceFolder(const std::string& folder);

// The bitmap resource of that number, or a null picture when it is missing or unreadable.
Dib LoadBitmapResource(int number);

}  // namespace vlnwindow
