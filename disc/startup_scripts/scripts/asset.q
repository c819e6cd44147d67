; The script part of the native module "asset" (the asset manager): nothing of its own yet.
.module "scripts/asset.q"
