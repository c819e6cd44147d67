; The scripts' side of the game's start and end. The main module runs "startup" once it has
; brought up the shared services, and "shutdown" when it goes. With the sample archive open
; "startup" builds the playground ("scripts/playground.o" there) and "shutdown" first has it
; report.
;   sample_loaded   whether "startup" found "wad/sample.wad" open after loading it (waiting)
;   main_running    whether "mdl" said "Main" runs while "startup" ran (it is still starting)
;   shutdowns       how often "shutdown" ran
;   playground      the module "playground" once "startup" found it in the sample archive
.module "scripts/startup.q"

.body
  push_false
  declare 'sample_loaded'->slot
  assign
  push_false
  declare 'main_running'->slot
  assign
  push_int 0
  declare 'shutdowns'->slot
  assign
  push_nil
  declare 'playground'->slot
  assign
  push_nil
  return
.end

.function startup
  push_str "sys"
  import
  dot_s 'LoadWad'
  push_str "sample"
  push_nil
  push_true
  push_int 3
  call

  push_ident 'sample_loaded'
  push_str "sys"
  import
  dot_s 'IsWadLoaded'
  push_str "sample"
  push_int 1
  call_p
  ref module ->slot
  assign

  ; The sample archive holds the playground.
  push_data 'sample_loaded'
  bfa no_playground
  push_ident 'playground'
  push_str "playground"
  import
  ref module ->slot
  assign
  push_data 'playground'
  bfa no_playground
  push_data 'playground'
  dot_s 'CreatePlayground'
  push_int 0
  call
no_playground:

  push_ident 'main_running'
  push_str "mdl"
  import
  dot_s 'ModuleIsRunning'
  push_ident 'Main'
  push_int 1
  call_p
  ref module ->slot
  assign
  push_nil
  return
.end

.function shutdown
  push_data 'playground'
  bfa no_report
  push_data 'playground'
  dot_s 'ReportPlayground'
  push_int 0
  call
no_report:
  push_str "sys"
  import
  dot_s 'UnloadWad'
  push_str "sample"
  push_int 1
  call

  push_ident 'shutdowns'
  push_data 'shutdowns'
  push_int 1
  add
  ref module ->slot
  assign
  push_nil
  return
.end
