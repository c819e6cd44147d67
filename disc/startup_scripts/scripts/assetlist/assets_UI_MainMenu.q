; What the main menu shows, loaded into the asset zone "menu" at start-up (the menu
; manager makes it): the menu's backdrop.
.module "scripts/assetlist/assets_UI_MainMenu.q"

.function Load
  push_str "asset"
  import
  dot_s 'LoadImage'
  push_str "UI_MainMenu_Backdrop"
  push_int 1
  call
  push_nil
  return
.end
