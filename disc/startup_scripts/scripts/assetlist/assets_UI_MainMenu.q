; What the main menu shows, loaded into the asset zone "menu" at start-up (while the menus
; are not built there is no such zone, and nothing loads):
;   images   the menu's backdrop
.module "scripts/assetlist/assets_UI_MainMenu.q"

.body
  push_int 1
  new_array
  push_int 0
  push_str "UI_MainMenu_Backdrop"
  init_array
  drop
  declare 'images'->slot
  assign
  push_nil
  return
.end
