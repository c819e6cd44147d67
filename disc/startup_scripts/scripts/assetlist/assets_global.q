; What every screen shares, loaded into the asset zone "global" at start-up and held there
; for the whole run: the images of the refused Home Button and of the pointer.
.module "scripts/assetlist/assets_global.q"

.function Load
  push_str "asset"
  import
  dot_s 'LoadImage'
  push_str "UI_Home_Button_Disallowed"
  push_int 1
  call
  push_str "asset"
  import
  dot_s 'LoadImage'
  push_str "UI_Pointer"
  push_int 1
  call
  push_nil
  return
.end
