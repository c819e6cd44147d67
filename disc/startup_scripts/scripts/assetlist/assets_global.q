; What every screen shares, loaded into the asset zone "global" at start-up:
;   images   the refused Home Button and the pointer
.module "scripts/assetlist/assets_global.q"

.body
  push_int 2
  new_array
  push_int 0
  push_str "UI_Home_Button_Disallowed"
  init_array
  push_str "UI_Pointer"
  init_array
  drop
  declare 'images'->slot
  assign
  push_nil
  return
.end
