; The script part of the native module "asset" (the asset manager).
;   LoadAssetList(list)   imports the asset-list module "list" and runs its "Load", which
;                         loads what the list names into the current zone
; The main module loads "assetlist/assets_global" into the zone "global" and
; "assetlist/assets_UI_MainMenu" into the zone "menu" at start-up.
.module "scripts/asset.q"

.function LoadAssetList
.param list
  push_param list
  import
  dot_s 'Load'
  push_int 0
  call
  push_nil
  return
.end
