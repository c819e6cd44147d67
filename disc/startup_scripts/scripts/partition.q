; The script part of the native module "partition": nothing of its own yet.
.module "scripts/partition.q"
