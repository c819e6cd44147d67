; The script part of the native module "timer" (the game timers): nothing of its own yet.
.module "scripts/timer.q"
