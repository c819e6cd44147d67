; The module the main module keeps loaded for the whole game: nothing of its own yet.
.module "scripts/permanent.q"
