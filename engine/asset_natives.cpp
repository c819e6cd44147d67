#include "engine/assetman.h"

namespace Asset {

// The scripts' zone, model, material, image, skeleton, animation and sound natives join
// this table with the script interface of the asset manager.
const Qel::NativeFunctionInfo native_info[] = {
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller s_asset_module_installer("asset", native_info, "asset");

}  // namespace Asset
