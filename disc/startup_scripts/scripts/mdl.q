; The script part of the native modules "mainloop" and "mdl": nothing of its own yet.
.module "scripts/mdl.q"
