; The script part of the native module "asset" (the asset manager).
;   LoadAssetList(list)   imports the asset-list module "list" and loads every image its
;                         "images" names into the current zone, each held for the zone's
;                         life; a list without "images" loads nothing
; The main module loads "assetlist/assets_global" into the zone "global" and
; "assetlist/assets_UI_MainMenu" into the zone "menu" at start-up.
.module "scripts/asset.q"

.function LoadAssetList
.param list
.locals 8
  push_param list
  import
  dot_s 'images'
  foreach_start done (2)
again:
  push_str "asset"
  import
  dot_s 'LoadImage'
  push_local #2
  push_int 1
  call
  foreach_next again (2)
done:
  push_nil
  return
.end
