// Fills the engine table with the tool's engines (the functions built so far).
#pragma once

namespace vlnimport {

void RegisterEngines();

}  // namespace vlnimport
