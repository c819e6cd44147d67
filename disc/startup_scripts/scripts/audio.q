; The sound layer's settings: the drop-off of positional sounds whose definitions give none
; of their own (full volume up to 5 units from the listener, silent from 20).
.module "scripts/audio.q"

.body
  push_int 3
  new_struct
  push_ident 'DropOffStart'
  push_num 5.0
  add_entry
  push_ident 'DropOffRange'
  push_num 20.0
  add_entry
  push_ident 'MinVolume'
  push_num 0.0
  add_entry
  declare 'DefaultSpacialInfo'->slot
  assign
  push_nil
  return
.end
