#pragma once
// The native module "gfx": scripts set material colours and play material animations, set
// the colours of shadow and light volumes, the background, fog and ambient light and the
// lights of objects, start and stop full-screen blurs and the HDR effect, convert between
// screen and world, read the screen size, and make extra render tasks. No script file.
//
// Colours reach scripts as arrays of up to four numbers r, g, b, a on a 0..255 scale.
// Wrong arguments, unknown materials and objects without a light make a row do nothing.

#include "core/math.h"
#include "gfx/color.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Gfx {
class Light;
}

namespace Script {

// What the light rows ask of an object's element of type "light": the light element of the
// presentation layer answers its light through it (null when it has none).
class LightSource {
 public:
  virtual ~LightSource() = default;
  virtual Gfx::Light* GetLight() = 0;
};

// The colour array argument `index`: (0, 0, 0, 1) overridden by the numbers present, then
// all four divided by 255. False, the colour untouched, when the argument is no array.
bool GetColorFromArray(const Qel::Params* params, Gfx::Color& color, int index = 0);

// Where "GetScreenSize" and the screen conversions take the menu screen's size from once
// the menus exist; null falls back to 640 by the frame-buffer height.
using MenuScreenSizeSource = Math::Vector (*)();
void SetMenuScreenSizeSource(MenuScreenSizeSource source);

extern const Qel::NativeFunctionInfo gfx_native_info[];
extern const Qel::ModuleInstaller GFX_Module;

}  // namespace Script
