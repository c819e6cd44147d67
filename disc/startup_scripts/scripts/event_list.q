; The event structs that triggers and actionable items name instead of giving them whole.
; None on the sample disc yet.
.module "scripts/event_list.q"

.body
  push_nil
  return
.end
