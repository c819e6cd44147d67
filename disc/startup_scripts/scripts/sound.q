; The script part of the native module "sound" (the game's sound layer): nothing of its
; own yet.
.module "scripts/sound.q"
