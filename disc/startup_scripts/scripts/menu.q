; The script part of the native module "menu" (the menu system): nothing of its own yet.
.module "scripts/menu.q"
