; The components that component events can run, by name: each a struct with its "script"
; and, optionally, "host_only" and "local_only". None on the sample disc yet.
.module "scripts/component_list.q"

.body
  push_int 0
  new_struct
  declare 'ComponentTable'->slot
  assign
  push_nil
  return
.end
