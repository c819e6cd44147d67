; The script part of the native module "time" (the game clock): nothing of its own yet.
.module "scripts/time.q"
