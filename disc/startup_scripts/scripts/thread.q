; The module the script host imports first. Its UpdateThreads runs once per logic frame:
; it gives every script thread but the running one its turn, and counts its own calls in
; the module variable frames.
.module "scripts/thread.q"

.body
  push_int 0
  declare 'frames'->slot
  assign
  push_nil
  return
.end

.function UpdateThreads
.local index
.local count
.local me
.local other
  push_ident 'frames'
  push_data 'frames'
  push_int 1
  add
  ref module ->slot
  assign

  push_str "qel:threads"
  import
  dot_s 'MyThread'
  push_int 0
  call_p
  local_slot me
  assign

  push_str "qel:threads"
  import
  dot_s 'NumThreads'
  push_int 0
  call_p
  local_slot count
  assign

  push_int 0
  local_slot index
  assign
next:
  push_local index
  push_local count
  cmp_lt
  bfa done

  push_str "qel:threads"
  import
  dot_s 'GetThread'
  push_local index
  push_int 1
  call_p
  local_slot other
  assign

  push_local other
  push_local me
  cmp_ne
  bfa advance
  push_local other
  dot_s 'Run'
  push_int 0
  call
advance:
  push_int 1
  local_slot index
  add_a
  bra next
done:
  push_nil
  return
.end
