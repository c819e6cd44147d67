; The game state's configuration: every entry the game keeps for its whole run, by id, size
; in bytes and save flags. Entries with "save" lie in the save block, in the section their
; first section flag names; the rest lie in a heap that is never saved. The ids the engine
; and the game look up are declared here: "state_machine" and "spawn_control" (also under
; group labels), "spice_manager", "recipe_manager", "restaurant_manager", "Settings" and
; "game_data".
.module "scripts/gamestate/gamestate_config.q"

.body
  push_int 8
  new_array
  push_int 0
  ; the settings: saved with the console's save files, section "global"
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'Settings'
  add_entry
  push_ident 'size'
  push_int 64
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'global'
  push_true
  add_entry
  init_array
  ; the spices bought
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'spice_manager'
  add_entry
  push_ident 'size'
  push_int 256
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'global'
  push_true
  add_entry
  init_array
  ; the recipes learnt
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'recipe_manager'
  add_entry
  push_ident 'size'
  push_int 512
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'player'
  push_true
  add_entry
  init_array
  ; the restaurants owned and their records
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'restaurant_manager'
  add_entry
  push_ident 'size'
  push_int 1024
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'player'
  push_true
  add_entry
  init_array
  ; the game's named variables
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'game_data'
  add_entry
  push_ident 'size'
  push_int 512
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'player'
  push_true
  add_entry
  init_array
  ; per-object memory of state machines at the top level
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'state_machine'
  add_entry
  push_ident 'size'
  push_int 2048
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'levels'
  push_true
  add_entry
  init_array
  ; per-object memory of spawn controls at the top level
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'spawn_control'
  add_entry
  push_ident 'size'
  push_int 512
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'levels'
  push_true
  add_entry
  init_array
  ; the restaurant level's own blocks, found under the label "restaurant"
  push_int 2
  new_struct
  push_ident 'label'
  push_ident 'restaurant'
  add_entry
  push_ident 'allocations'
  push_int 2
  new_array
  push_int 0
  ; state machines of the restaurant level
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'state_machine'
  add_entry
  push_ident 'size'
  push_int 1024
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'levels'
  push_true
  add_entry
  init_array
  ; spawn controls of the restaurant level
  push_int 4
  new_struct
  push_ident 'id'
  push_ident 'spawn_control'
  add_entry
  push_ident 'size'
  push_int 256
  add_entry
  push_ident 'save'
  push_true
  add_entry
  push_ident 'levels'
  push_true
  add_entry
  init_array
  drop
  add_entry
  init_array
  drop
  declare 'gamestate'->slot
  assign
  ; Entries added by tools, read after "gamestate".
  push_int 1
  new_array
  push_int 0
  ; what lasts one run only: never saved
  push_int 2
  new_struct
  push_ident 'id'
  push_ident 'session'
  add_entry
  push_ident 'size'
  push_int 64
  add_entry
  init_array
  drop
  declare 'gamestate_auto.gamestate'->slot
  assign
  push_nil
  return
.end
