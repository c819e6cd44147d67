; The module "object": the object manager keeps its "CreateObjectsFromNodes", which creates
; nothing yet.
.module "scripts/object.q"

.function CreateObjectsFromNodes
  push_nil
  return
.end
