; The game's tuning values that the engine reads at start-up.
;   partition_epsilon   how far each partition box is shrunk on every side
.module "scripts/options.q"

.body
  push_num 0.0254
  declare 'partition_epsilon'->slot
  assign
  push_nil
  return
.end
