// The bytecode interpreter: the run loop of a script thread with its instruction and
// time slices, and the ops on the stack, locals, calls, returns, branches, loops,
// imports and sleeping. The ops on values, containers and references live in
// qelvm_interp_values and qelvm_interp_slots; the run's working state in
// qelvm_interp_state.

#include <array>
#include <cstddef>
#include <cstdint>

#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_interp_check.h"
#include "script/vm/qelvm_interp_slots.h"
#include "script/vm/qelvm_interp_state.h"
#include "script/vm/qelvm_interp_values.h"
#include "script/vm/qelvm_item.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_opcodes.h"
#include "script/vm/qelvm_operations.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/vur_time.h"

namespace Qelvm {

namespace {

namespace Code = PendingError;
using Interp::Flow;
using Interp::Registers;
using Operations::Arith;

// A variable op's operand: the first byte sign-extended, then one or two more bytes by
// the width bits, high byte first.
inline int32_t read_operand(uint8_t op, const uint8_t*& pc) {
  uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*pc++)));
  if (op & kWidth16) value = (value << 8) | *pc++;
  if (op & kWidth24) {
    value = (value << 16) | (uint32_t{pc[0]} << 8) | pc[1];
    pc += 2;
  }
  return static_cast<int32_t>(value);
}

// The dispatch case of each op byte: a fixed op its own number, a variable op (of any
// operand width) kFirstVarCase plus its number, anything else kIllegalCase.
constexpr uint8_t kFirstVarCase = Op::MakeWeak + 1;
constexpr uint8_t kLastVarNumber = Op::PushEnumI;
constexpr uint8_t kIllegalCase = kFirstVarCase + kLastVarNumber + 1;

// Ops that share their code share a case (the first op of the family), so that every
// case has code of its own and the switch stays one table.
constexpr uint8_t family_case(uint8_t op) {
  if (op > Op::Sub && op <= Op::BXor) return Op::Div;
  if (op >= Op::SubA && op <= Op::BXorA) return Op::SubA;
  if (op >= Op::SubPA && op <= Op::BXorPA) return Op::SubPA;
  if (op >= Op::Add && op <= Op::AddPRIA) return (op - Op::Add) % 2 ? Op::AddA : Op::Add;
  if (op >= Op::CmpE && op <= Op::CmpGTE) return Op::CmpE;
  if (op >= Op::NewStruct && op <= Op::NewTable) return Op::NewStruct;
  if (op >= Op::Assign && op <= Op::AssignC) return Op::Assign;
  if (op == Op::Call) return Op::CallP;
  return op;
}

constexpr uint8_t var_family_case(uint8_t number) {
  if (number <= Op::DotSP) return Op::Dot;
  if (number == Op::Bbtr) return Op::Bbfa;
  if (number == Op::InitLocalFunc) return Op::InitLocal;
  return number;
}

constexpr std::array<uint8_t, 256> make_op_cases() {
  std::array<uint8_t, 256> cases{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto number = static_cast<uint8_t>(byte & 0x1F);
    if (byte & kVarOp) {
      cases[byte] =
          number <= kLastVarNumber ? kFirstVarCase + var_family_case(number) : kIllegalCase;
    } else {
      cases[byte] = byte != Op::Break && byte < kFirstVarCase
                        ? family_case(static_cast<uint8_t>(byte))
                        : kIllegalCase;
    }
  }
  return cases;
}
constexpr std::array<uint8_t, 256> kOpCases = make_op_cases();

// What the loop reads for an op byte: its case, and its stack use in bytes, so that the
// bounds are compared with the stack pointers directly.
struct OpDispatch {
  uint8_t target = 0;
  uint16_t needs = 0;  // bytes of operand stack the op needs below the top
  uint32_t grows = 0;  // bytes it may write above the top
};

std::array<OpDispatch, 256> make_dispatch() {
  std::array<OpDispatch, 256> dispatch;
  for (unsigned byte = 0; byte < 256; ++byte) {
    dispatch[byte].target = kOpCases[byte];
    dispatch[byte].needs = static_cast<uint16_t>(Interp::kStackUses[byte].needs * sizeof(Variant));
    dispatch[byte].grows = static_cast<uint32_t>(Interp::kStackUses[byte].grows * sizeof(Variant));
  }
  return dispatch;
}

inline ptrdiff_t bytes_between(const Variant* from, const Variant* to) {
  return reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from);
}

inline int32_t as_int(const Variant& cell) { return static_cast<int32_t>(cell.Payload()); }

// The container a loop walks, and its entry at a position (nil once it has shrunk
// below it).
ContainerInterface* loop_container(Registers& r, const Variant& cell) {
  return static_cast<ContainerInterface*>(r.ItemAt(cell.GetContainer()));
}

void load_entry(Registers& r, ContainerInterface* container, int32_t position, Variant* locals) {
  Variant value;
  Variant key;
  if (container && position < container->Entries()) {
    container->GetRawValueByIndex(position, value, r.thread);
    container->GetRawKeyByIndex(position, key, r.thread);
  }
  locals[0] = CopiedCell(value);
  locals[1] = CopiedCell(key);
}

// foreach_start; whether the loop is skipped.
bool foreach_start(Registers& r, Variant* locals) {
  const Variant iterated = r.Pop();
  ContainerInterface* container = loop_container(r, iterated);
  const int32_t entries = container ? container->Entries() : 0;
  if (entries <= 0) return true;
  load_entry(r, container, 0, locals);
  locals[2] = Variant::Integer(0);
  locals[3].SetContainerNoAcquire(iterated.GetContainer());
  locals[4] = Variant::Integer(entries);
  return false;
}

// foreach_next; whether the loop goes on.
bool foreach_next(Registers& r, Variant* locals) {
  const int32_t left = as_int(locals[4]) - 1;
  locals[4] = Variant(locals[4].Tag(), static_cast<uint32_t>(left));
  if (left <= 0) return false;
  const int32_t position = as_int(locals[2]) + 1;
  locals[2] = Variant(locals[2].Tag(), static_cast<uint32_t>(position));
  load_entry(r, loop_container(r, locals[3]), position, locals);
  return true;
}

// for_start; whether the loop is skipped.
bool for_start(Registers& r, Variant* locals) {
  Variant step = r.Pop();
  Variant limit = r.Pop();
  Variant start = r.Pop();
  bool runs = false;
  if (const int code = Operations::ForStart(start, limit, step, runs)) {
    r.Fail(code);
    return false;
  }
  if (!runs) return true;
  locals[0] = start;
  locals[1] = limit;
  locals[2] = step;
  return false;
}

inline bool compare_integers(Operations::Compare op, int32_t a, int32_t b) {
  switch (op) {
    case Operations::Compare::Equal: return a == b;
    case Operations::Compare::NotEqual: return a != b;
    case Operations::Compare::Less: return a < b;
    case Operations::Compare::LessEqual: return a <= b;
    case Operations::Compare::Greater: return a > b;
    case Operations::Compare::GreaterEqual: return a >= b;
  }
  return false;
}

// for_next, integers inline; whether the loop goes on.
inline bool for_next(Variant* locals) {
  Variant& counter = locals[0];
  const Variant& limit = locals[1];
  const Variant& step = locals[2];
  if (counter.Is(VType::Integer) && limit.Is(VType::Integer) && step.Is(VType::Integer)) {
    counter = Variant(counter.Tag(), counter.Payload() + step.Payload());
    return as_int(step) >= 0 ? as_int(counter) <= as_int(limit) : as_int(counter) >= as_int(limit);
  }
  return Operations::ForNext(counter, limit, step);
}

void push_data_integer(Registers& r, uint32_t index) {
  if (index < static_cast<uint32_t>(r.num_data32)) {
    r.Push(Variant(VTag::Integer, r.data32[index]));
    return;
  }
  const uint64_t wide = r.data64[index - static_cast<uint32_t>(r.num_data32)];
  if (wide >> 32) {
    r.Fail(Code::NoInteger64);
    return;
  }
  r.Push(Variant(VTag::Integer, static_cast<uint32_t>(wide)));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entering code, and the ops that leave the loop's straight line: calls, returns and
// imports. Each works on the stored registers and says where the run goes on.

bool Thread::enter_context(Registers& r, bool& loaded) {
  loaded = r.Load();
  if (!loaded) {
    pending_ = Code::IllegalOpcode;
    return false;
  }
  uint32_t fault = 0;
  if (!Interp::MayRun(*r.function, fault)) {
    r.pc = r.start = r.code + fault;
    pending_ = Code::IllegalOpcode;
    return false;
  }
  return true;
}

bool Thread::resume_context(Registers& r, bool& loaded) {
  const auto at = static_cast<uint32_t>(r.start - r.code);
  loaded = r.Load();
  if (!loaded) {
    pending_ = Code::IllegalOpcode;
    return false;
  }
  r.start = r.code + at;
  return true;
}

Interp::Flow Thread::call_op(Registers& r, uint8_t byte, bool& loaded) {
  const int32_t argc = as_int(*r.top);
  if (argc < 0 || argc > r.Depth() - 3) {
    r.Fail(Code::IllegalOpcode);
    return Flow::Checked;
  }
  Variant* args = r.top - argc;
  const Variant callee = args[-2];
  const Variant object = args[-1];
  const bool want = byte == Op::CallP;
  if (callee.Is(VType::Function)) {
    const uint32_t self = object.Is(VType::Object) ? object.Payload() : 0;
    r.Store();
    machine_->UnlockHeaps();
    const bool called = call_start(callee.Payload(), static_cast<int32_t>(args - r.base), argc,
                                   self, argc + 3, want);
    machine_->LockHeaps();
    if (!called) return Flow::Checked;
    // The native terminated or reset this thread: nothing is left to run.
    if (depth_ == 0) return Flow::EntryLeft;
    return enter_context(r, loaded) ? Flow::Entered : Flow::Leave;
  }
  if (!callee.Is(VType::Class)) {
    r.Fail(Code::NotClass);
    return Flow::Checked;
  }
  return construct_op(r, callee.Payload(), static_cast<int32_t>(args - r.base), argc, want, loaded);
}

Interp::Flow Thread::construct_op(Registers& r, uint32_t type, int32_t first, int32_t argc,
                                  bool want, bool& loaded) {
  // The constructor runs on this stack: room for its arguments first, so that copying
  // them cannot move the cells they are copied from.
  const auto after = static_cast<uint32_t>(r.pc - r.code);
  r.StoreAt(r.start);
  if (!make_room(argc + 1) || !resume_context(r, loaded)) return Flow::Checked;
  Qel::Params arguments{argc, static_cast<Qel::Variant*>(r.base + first)};
  const auto made = machine_->NewQelvmObject(type, &arguments, 0, this);
  if (!resume_context(r, loaded)) return Flow::Leave;
  r.pc = r.code + after;
  r.top = r.base + first - 3;
  if (want && made) r.Push(Variant(VTag::Object, made.GetHandle()));
  return Flow::Checked;
}

Interp::Flow Thread::return_op(Registers& r, bool& loaded) {
  const Variant value = r.Pop();
  const bool wanted = context_.want_result;
  const bool entry = context_.thread_entry;
  r.Store();
  if (!call_end()) {
    r.Fail(Code::UnknownException);
    return Flow::Checked;
  }
  if (wanted) stack_.Push(CopiedCell(value));
  if (!entry) return enter_context(r, loaded) ? Flow::Entered : Flow::Leave;
  if (!executing_count_) {
    Qel::Variant result;
    result = value;
    Terminate(result);
  }
  return Flow::EntryLeft;
}

Interp::Flow Thread::import_op(Registers& r, bool& loaded) {
  if (!r.top->Is(VType::String)) {
    r.Fail(Code::NotString);
    return Flow::Checked;
  }
  const Qel::HBHandle<Qel::StringInterface> name(r.top->Payload());
  r.Store();
  const auto module = machine_->ImportModule(name, Qel::Handle<Qel::ThreadInterface>(this));
  if (!resume_context(r, loaded)) return Flow::Leave;
  *r.top = module ? Variant(VTag::Module, module->FixedId()) : Variant();
  return Flow::Checked;
}

// Whether a sleep op ends the run.
bool Thread::sleep_op(const Variant& ms, Registers& r) {
  if (executing_count_) return false;
  if (!ms.Is(VType::Integer)) {
    r.Fail(Code::NotInteger);
    return false;
  }
  return as_int(ms) < 0 || Sleep(as_int(ms));
}

// Ends a run: an exception still pending is raised at its instruction; the state goes
// back into the thread unless the entry call has already left.
void Thread::leave_run(Registers& r, bool loaded, bool entry_left) {
  if (!entry_left) {
    if (loaded) {
      if (pending_ && !error_) {
        r.StoreAt(r.start);
        handle_pending_exception();
      } else {
        r.Store();
      }
    } else if (pending_ && !error_) {
      handle_pending_exception();
    }
  }
  r.pending.End();
  Release();
  machine_->UnlockHeaps();
}

// ---------------------------------------------------------------------------------------
// The run loop. The registers the ops use most live in locals; the run's state sees them
// only around the ops that work on it (SPILL before, FILL or top after). Ops that cannot
// fail go to `counted`, the others to `checked`; ops that leave the straight line report a
// Flow, which `flowed` follows.

void Thread::interpret(int instruction_slice, uint64_t time_slice) {
  static const std::array<OpDispatch, 256> dispatch = make_dispatch();
  const uint64_t deadline = time_slice ? VUR::Time::the_time->Now() + time_slice : 0;
  const bool checks = running_ && (deadline || instruction_slice);
  // What the end of an op tests beyond the error test of the ops that can fail: the
  // slices, and once after a call or a return the error a native may have raised, since
  // the ops that cannot fail skip that test. Zero keeps the fast path to one branch.
  constexpr unsigned kSliceChecks = 1;
  constexpr unsigned kAfterCall = 2;
  unsigned tests = checks ? kSliceChecks : 0;
  uint32_t counter = static_cast<uint32_t>(instruction_slice);
  machine_->LockHeaps();
  Acquire();

  Registers r;
  r.thread = this;
  r.machine = machine_;
  bool loaded = false;
  bool entry_left = false;
  Flow flow = Flow::Checked;

  const uint8_t* pc = nullptr;
  const uint8_t* start = nullptr;
  Variant* top = nullptr;
  Variant* frame = nullptr;
  Variant* limit = nullptr;
  Variant* locals = nullptr;
  const auto push = [&top](const Variant& cell) { *++top = cell; };
  const auto pop = [&top] { return *top--; };
#define QELVM_SPILL() (r.pc = pc, r.start = start, r.top = top)
#define QELVM_FILL() \
  (pc = r.pc, start = r.start, top = r.top, frame = r.frame, limit = r.limit, locals = r.locals)
// An op of qelvm_interp_values or qelvm_interp_slots: on the stored registers, then the
// top they leave.
#define QELVM_OUT(...) \
  QELVM_SPILL();       \
  __VA_ARGS__;         \
  top = r.top;         \
  break

  const bool entered = enter_context(r, loaded);
  QELVM_FILL();
  if (!entered) goto leave;

  for (;;) {
  next:
    start = pc;
    {
      const uint8_t byte = *pc++;
      const OpDispatch& use = dispatch[byte];
      if (bytes_between(frame, top) < use.needs) [[unlikely]] {
        r.Fail(Code::IllegalOpcode);
        goto checked;
      }
      if (bytes_between(top, limit) < static_cast<ptrdiff_t>(use.grows)) [[unlikely]] {
        r.Fail(Code::StackOverflow);
        goto checked;
      }
      // One dense jump table: a variable op's four widths are one case, which decodes its
      // operand first; a family of ops comes in at its first op (family_case).
      int32_t operand = 0;
      switch (use.target) {
        // Constants and the stack.
        case Op::PushNil: push(Variant()); goto counted;
        case Op::PushFalse: push(Variant::Boolean(false)); goto counted;
        case Op::PushTrue: push(Variant::Boolean(true)); goto counted;
        case Op::PushLocal: push(CopiedCell(locals[*pc++])); goto counted;
        case Op::PushParam: {
          // Bounded by the arguments passed, not the declared parameters: a function
          // may read arguments it does not name; past them it reads nil.
          const uint8_t n = *pc++;
          push(r.HasParam(n) ? CopiedCell(r.Param(n)) : Variant());
          goto counted;
        }
        case Op::PushSelf:
          if (!r.self) {
            r.Fail(Code::NoObject);
            break;
          }
          push(Variant(VTag::Object, r.self));
          break;
        case Op::PushModule: push(r.ModuleCell()); goto counted;
        case Op::Dup: push(CopiedCell(*top)); goto counted;
        case Op::Drop: --top; goto counted;
        case kFirstVarCase + Op::PushInt:
          operand = read_operand(byte, pc);
          push(Variant(VTag::Integer, static_cast<uint32_t>(operand)));
          goto counted;
        case kFirstVarCase + Op::PushNum:
          operand = read_operand(byte, pc);
          push(Variant(VTag::Number, static_cast<uint32_t>(operand)));
          goto counted;
        case kFirstVarCase + Op::PushStr:
          operand = read_operand(byte, pc);
          push(Variant(VTag::String, r.strings[operand]));
          goto counted;
        case kFirstVarCase + Op::PushIdent:
          operand = read_operand(byte, pc);
          push(Variant(VTag::Ident, r.idents[operand]));
          goto counted;
        case kFirstVarCase + Op::PushIntI:
          operand = read_operand(byte, pc);
          QELVM_OUT(push_data_integer(r, static_cast<uint32_t>(operand)));
        case kFirstVarCase + Op::PushNumI:
          operand = read_operand(byte, pc);
          if (operand >= r.num_data32) {
            r.Fail(Code::NoNumber64);
            break;
          }
          push(Variant(VTag::Number, r.data32[operand]));
          break;
        case kFirstVarCase + Op::PushEnum:
          operand = read_operand(byte, pc);
          QELVM_OUT(Interp::PushEnum(r, static_cast<uint32_t>(operand)));
        case kFirstVarCase + Op::PushEnumI:
          operand = read_operand(byte, pc);
          QELVM_OUT(Interp::PushEnum(r, r.data32[operand]));
        case kFirstVarCase + Op::PushData:
          operand = read_operand(byte, pc);
          QELVM_OUT(Interp::PushData(r, r.Ident(operand)));
        case kFirstVarCase + Op::PushChildFunc: {
          operand = read_operand(byte, pc);
          const uint32_t child = r.function->GetChildFunctionHandle(operand);
          push(child ? Variant(VTag::Function, child) : Variant());
          break;
        }

        // Logic, arithmetic and comparisons: integers inline.
        case Op::Not: *top = Operations::Not(*top); break;
        case Op::Test: *top = Operations::Test(*top); break;
        case Op::And: {
          const Variant b = pop();
          *top = Operations::And(*top, b);
          break;
        }
        case Op::Or: {
          const Variant b = pop();
          *top = Operations::Or(*top, b);
          break;
        }
        case Op::BNot:
          if (const int code = Operations::BNot(*top)) r.Fail(code);
          break;
        case Op::Neg:
          if (const int code = Operations::Neg(*top)) r.Fail(code);
          break;
        case Op::Sub:
          if (top->Is(VType::Integer) && top[-1].Is(VType::Integer)) {
            const Variant b = pop();
            *top = Variant(top->Tag(), top->Payload() - b.Payload());
            goto counted;
          }
          if (top[-1].Is(VType::Struct) || top[-1].Is(VType::Table)) {
            QELVM_OUT(r.Store(); Interp::SubtractKeys(r));
          }
          [[fallthrough]];
        case Op::Div: {
          const Variant b = pop();
          const auto op = static_cast<Arith>(byte - Op::Sub);
          if (const int code = Operations::Arithmetic(op, *top, b)) r.Fail(code);
          break;
        }
        case Op::SubA:
          QELVM_OUT(r.Store();
                    Interp::ArithmeticAssign(r, static_cast<Arith>(byte - Op::SubA), false));
        case Op::SubPA:
          QELVM_OUT(r.Store();
                    Interp::ArithmeticAssign(r, static_cast<Arith>(byte - Op::SubPA), true));
        case Op::Add:
          if (top->Is(VType::Integer) && top[-1].Is(VType::Integer)) {
            const Variant b = pop();
            *top = Variant(top->Tag(), top->Payload() + b.Payload());
            goto counted;
          }
          QELVM_OUT(r.Store(); Interp::Add(r, static_cast<uint8_t>(byte - Op::Add)));
        case Op::AddA:
          QELVM_OUT(r.Store(); Interp::AddAssign(r, static_cast<uint8_t>(byte - Op::Add)));
        case Op::Concat:
          QELVM_OUT(r.Store(); Interp::Concat(r));
        case Op::CmpE: {
          const Variant b = pop();
          const auto op = static_cast<Operations::Compare>(byte - Op::CmpE);
          if (top->Is(VType::Integer) && b.Is(VType::Integer)) {
            *top = Variant::Boolean(compare_integers(op, as_int(*top), as_int(b)));
            goto counted;
          }
          *top = Variant::Boolean(Operations::Comparison(op, *top, b));
          goto counted;
        }

        // Containers, properties and members.
        case Op::NewStruct:
          QELVM_OUT(r.Store(); Interp::NewContainer(r, byte));
        case Op::InitArray:
          QELVM_OUT(Interp::InitArray(r));
        case Op::AddEntry: {
          const uint8_t extra = *pc++;
          QELVM_OUT(r.Store(); Interp::AddEntry(r, extra));
        }
        case Op::MakeWeak: {
          const uint8_t extra = *pc++;
          QELVM_OUT(Interp::MakeWeak(r, extra));
        }
        case Op::MakeConst:
          QELVM_OUT(Interp::MakeConst(r));
        case Op::Bind:
          QELVM_OUT(r.Store(); Interp::Bind(r));
        case Op::GetProp: {
          const uint8_t extra = *pc++;
          QELVM_OUT(r.Store(); Interp::GetProperty(r, extra));
        }
        case kFirstVarCase + Op::Dot: {
          operand = read_operand(byte, pc);
          const int number = byte & 0x1F;
          QELVM_OUT(r.Store();
                    Interp::Member(r, r.Ident(operand), number == Op::DotP || number == Op::DotSP,
                                   number == Op::DotS || number == Op::DotSP));
        }

        // Slots, references and assignments; locals and declarations.
        case Op::LocalSlot: {
          const uint8_t local = *pc++;
          // The common local assignment runs as one step: nothing can come between.
          if (*pc == Op::Assign && !r.pending.active) {
            Variant& slot = locals[local];
            if (slot.IsConst()) {
              r.Fail(Code::ConstData);
              break;
            }
            StoreCell(slot, pop());
            ++pc;
            if (checks && counter > 1) --counter;
            goto counted;
          }
          QELVM_OUT(Interp::LocalSlot(r, local));
        }
        case Op::ParamSlot: {
          const uint8_t extra = *pc++;
          QELVM_OUT(Interp::ParamSlot(r, extra));
        }
        case Op::Ref: {
          const uint8_t extra = *pc++;
          QELVM_OUT(r.Store(); Interp::Reference(r, extra));
        }
        case Op::LoadSlot:
          QELVM_OUT(r.Store(); Interp::LoadSlot(r));
        case Op::Assign: {
          const auto mode = byte == Op::Assign    ? Interp::AssignMode::Plain
                            : byte == Op::AssignP ? Interp::AssignMode::Push
                                                  : Interp::AssignMode::Const;
          QELVM_OUT(r.Store(); Interp::Assign(r, mode));
        }
        case kFirstVarCase + Op::InitLocal: {
          operand = read_operand(byte, pc);
          const uint8_t local = *pc++;
          if ((byte & 0x1F) == Op::InitLocal) {
            locals[local] = Variant();
          } else {
            const uint32_t child = r.function->GetChildFunctionHandle(operand);
            locals[local] = child ? Variant(VTag::Function, child) : Variant();
          }
          if (r.live_locals < r.local_count) ++r.live_locals;
          goto counted;
        }
        case Op::EndLocals: {
          const int32_t left = r.live_locals - *pc++;
          r.live_locals = left > 0 ? left : 0;
          break;
        }
        case kFirstVarCase + Op::Declare: {
          operand = read_operand(byte, pc);
          const uint8_t extra = *pc++;
          QELVM_OUT(r.Store(); Interp::Declare(r, r.Ident(operand), extra));
        }
        case kFirstVarCase + Op::DeclareClass: {
          operand = read_operand(byte, pc);
          const uint8_t extra = *pc++;
          QELVM_OUT(r.Store(); Interp::DeclareClass(r, r.Ident(operand), extra));
        }

        // Branches and loops.
        case kFirstVarCase + Op::Bra:
          operand = read_operand(byte, pc);
          pc += operand;
          goto counted;
        case kFirstVarCase + Op::Bfa:
          operand = read_operand(byte, pc);
          if (pop().Payload() == 0) pc += operand;
          goto counted;
        case kFirstVarCase + Op::Btr:
          operand = read_operand(byte, pc);
          if (pop().Payload() != 0) pc += operand;
          goto counted;
        case kFirstVarCase + Op::Bbfa: {
          operand = read_operand(byte, pc);
          const bool truth = top->Payload() != 0;
          if (truth == ((byte & 0x1F) == Op::Bbtr)) {
            *top = Variant::Boolean(truth);
            pc += operand;
          } else {
            --top;
          }
          goto counted;
        }
        case kFirstVarCase + Op::BnRef: {
          operand = read_operand(byte, pc);
          QELVM_SPILL();
          const bool taken = Interp::BranchIfReferenced(r);
          top = r.top;
          if (taken) pc += operand;
          break;
        }
        case kFirstVarCase + Op::ForeachStart: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          QELVM_SPILL();
          const bool taken = foreach_start(r, loop);
          top = r.top;
          if (taken) pc += operand;
          break;
        }
        case kFirstVarCase + Op::ForeachNext: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          QELVM_SPILL();
          const bool taken = foreach_next(r, loop);
          top = r.top;
          if (taken) pc += operand;
          break;
        }
        case kFirstVarCase + Op::ForStart: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          QELVM_SPILL();
          const bool taken = for_start(r, loop);
          top = r.top;
          if (taken) pc += operand;
          break;
        }
        case kFirstVarCase + Op::ForNext: {
          operand = read_operand(byte, pc);
          Variant* loop = locals + *pc++;
          if (for_next(loop)) pc += operand;
          goto counted;
        }

        // Calls, returns, imports and sleeping.
        case Op::CallP:
          QELVM_SPILL();
          flow = call_op(r, byte, loaded);
          goto flowed;
        case Op::Return:
          QELVM_SPILL();
          flow = return_op(r, loaded);
          goto flowed;
        case Op::Import:
          QELVM_SPILL();
          flow = import_op(r, loaded);
          goto flowed;
        case Op::Sleep:
          if (sleep_op(pop(), r)) goto leave;
          break;

        default:  // break and the numbers no op has
          r.Fail(Code::IllegalOpcode);
          break;
      }
    }
  checked:
    if (pending_ | error_) [[unlikely]]
      break;
    // Ops that cannot fail come here directly.
  counted:
    if (!tests) continue;
    if (tests & kAfterCall) {
      tests &= ~kAfterCall;
      if (pending_ | error_) break;
      if (!tests) continue;
    }
    if (r.pending.active) {
      if (counter > 1) --counter;
      continue;
    }
    if (counter && --counter == 0) break;
    if (deadline && VUR::Time::the_time->Now() > deadline) break;
  }
  goto leave;

flowed:
  QELVM_FILL();
  switch (flow) {
    case Flow::Entered:
      // The instruction after a call or a return runs unchecked; the test after it sees
      // what the call left.
      tests |= kAfterCall;
      goto next;
    case Flow::Checked:
      goto checked;
    case Flow::EntryLeft:
      entry_left = true;
      break;
    case Flow::Leave:
      break;
  }

leave:
  QELVM_SPILL();
#undef QELVM_OUT
#undef QELVM_SPILL
#undef QELVM_FILL
  leave_run(r, loaded, entry_left);
}

}  // namespace Qelvm
