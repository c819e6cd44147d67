#pragma once
// Registers the engine's native modules with the script machine, in their fixed order.

namespace Script {

// Nothing without a script host.
void InstallModules();

}  // namespace Script
