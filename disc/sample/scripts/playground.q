; The playground: a few objects that show the object system at work on the sample disc.
; "startup" runs CreatePlayground once "wad/sample.wad" is open, and "shutdown" runs
; ReportPlayground first, which prints what the playground shows, one line each.
;   bumper   "playground_bumper" at (0, 0, 8): a bounds collision sphere of radius 1, filed
;            in the current partition zone
.module "scripts/playground.q"

.body
  push_nil
  declare 'bumper'->slot
  assign
  push_nil
  return
.end

.function CreatePlayground
  ; bumper = ObjectCreate {name playground_bumper, pos [0 0 8],
  ;                        elements {bounds_collision {shape sphere, radius 1}}}
  push_ident 'bumper'
  push_str "object"
  import
  dot_s 'ObjectCreate'
  push_int 3
  new_struct
  push_ident 'name'
  push_ident 'playground_bumper'
  add_entry
  push_ident 'pos'
  push_int 3
  new_array
  push_int 0
  push_int 0
  init_array
  push_int 0
  init_array
  push_int 8
  init_array
  drop
  add_entry
  push_ident 'elements'
  push_int 1
  new_struct
  push_ident 'bounds_collision'
  push_int 2
  new_struct
  push_ident 'shape'
  push_ident 'sphere'
  add_entry
  push_ident 'radius'
  push_int 1
  add_entry
  add_entry
  add_entry
  push_int 1
  call_p
  ref module ->slot
  assign

  ; Added to the current partition zone, which is then laid out and files it.
  push_str "partition"
  import
  dot_s 'AddObject'
  push_data 'bumper'
  push_int 1
  call
  push_str "partition"
  import
  dot_s 'PartitionObjects'
  push_int 0
  call
  push_nil
  return
.end

; How many "bounds_collision" elements GatherElementsInRegion finds in the sphere of the
; radius around the point (an array of three numbers).
.function CountBounds
.param center
.param radius
  push_str "partition"
  import
  dot_s 'GatherElementsInRegion'
  push_int 2
  new_struct
  push_ident 'type'
  push_ident 'bounds_collision'
  add_entry
  push_ident 'region'
  push_int 3
  new_struct
  push_ident 'shape'
  push_ident 'sphere'
  add_entry
  push_ident 'center'
  push_param center
  add_entry
  push_ident 'radius'
  push_param radius
  add_entry
  add_entry
  push_int 1
  call_p
  get_prop entries
  return
.end

; One line: the text, the count of bounds elements around the point, and a new line.
.function PrintBounds
.param text
.param center
.param radius
  push_str "std:io"
  import
  dot_s 'print'
  push_param text
  push_str "playground"
  import
  dot_s 'CountBounds'
  push_param center
  push_param radius
  push_int 2
  call_p
  push_str "\n"
  push_int 3
  call
  push_nil
  return
.end

.function ReportPlayground
  push_str "playground"
  import
  dot_s 'PrintBounds'
  push_str "playground: \"bounds_collision\" elements within 2 of \"playground_bumper\": "
  push_int 3
  new_array
  push_int 0
  push_int 0
  init_array
  push_int 0
  init_array
  push_int 8
  init_array
  drop
  push_int 2
  push_int 3
  call

  push_str "playground"
  import
  dot_s 'PrintBounds'
  push_str "playground: \"bounds_collision\" elements within 2 of (50, 0, 50): "
  push_int 3
  new_array
  push_int 0
  push_int 50
  init_array
  push_int 0
  init_array
  push_int 50
  init_array
  drop
  push_int 2
  push_int 3
  call
  push_nil
  return
.end
