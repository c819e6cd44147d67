; What the music stream can play, read once by the sound layer at start-up:
;   MusicTracks   one track, "theme" ("streams/theme.stm.wii")
;   TrackLists    the list "title", which plays "theme"
;   GameDialog    one line, "welcome", spoken over the same stream for now
.module "scripts/music.q"

.body
  push_int 1
  new_struct
  push_ident 'theme'
  push_int 1
  new_struct
  push_ident 'file'
  push_str "theme"
  add_entry
  add_entry
  declare 'MusicTracks'->slot
  assign

  push_int 1
  new_struct
  push_ident 'title'
  push_int 2
  new_struct
  push_ident 'shuffle'
  push_false
  add_entry
  push_ident 'tracks'
  push_int 1
  new_array
  push_int 0
  push_ident 'theme'
  init_array
  drop
  add_entry
  add_entry
  declare 'TrackLists'->slot
  assign

  push_int 1
  new_struct
  push_ident 'welcome'
  push_int 1
  new_struct
  push_ident 'file'
  push_str "theme"
  add_entry
  add_entry
  declare 'GameDialog'->slot
  assign
  push_nil
  return
.end
