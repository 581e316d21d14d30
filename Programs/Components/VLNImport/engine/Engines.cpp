#include "Programs/Components/VLNImport/engine/Engines.h"

#include "Programs/Components/VLNImport/engine/Wizard.h"

namespace vlnimport {

void RegisterEngines() {
    // The format engines register their factories here with SetEngineFactory(type, ...).
}

}  // namespace vlnimport
