/*
 * Works out the deepest operand stack by a worklist walk: each step keeps the depth it is entered
 * with, effect_of gives its pops and its pushes on the path that goes on and on the branch, and
 * each successor is queued again when it is reached deeper than before. Depths only rise, and a
 * step may be raised at most kMaxRaises times after its first visit, which is how a loop that
 * keeps pushing is found and the walk is made to end.
 */
#include "tools/lib/qel_asm_stack.h"

#include <algorithm>
#include <deque>

#include "script/vm/qelvm_opcodes.h"

namespace QelTool {

namespace {

namespace Op = Qelvm::Op;
namespace RefFlag = Qelvm::RefFlag;

// How many times one step's entry depth may be raised before the stack counts as growing around a
// loop.
constexpr int kMaxRaises = 64;

// The two exits can push different counts, as with the conditional branches that keep their
// boolean only when taken.
struct Effect {
  int32_t pops = 0;
  int32_t fall = 0;   // pushes when it goes on to the next step
  int32_t taken = 0;  // pushes when it branches
  bool goes_on = true;
  bool branches = false;
};

// A stack change is applied as pure pops or pure pushes: -2 gives two pops, +1 one push on both
// exits, 0 nothing.
Effect of_net(int32_t net) {
  Effect effect;
  effect.pops = net < 0 ? -net : 0;
  effect.fall = effect.taken = net > 0 ? net : 0;
  return effect;
}

// A reference reads (or selects) what its flags say: the pending value in slot mode, the
// key, and the container for the kinds that take it from the stack.
Effect of_ref(uint8_t flags) {
  const int kind = flags & RefFlag::KindMask;
  const bool slot = flags & RefFlag::Slot;
  const bool quiet = flags & RefFlag::Quiet;
  Effect effect;
  // A slot-mode reference of a kind numbered up to ValueIndex, for example, pops three: the
  // pending value, the key and the container.
  effect.pops = (slot ? 1 : 0) + 1 + (kind <= RefFlag::ValueIndex ? 1 : 0);
  // Quiet wins over slot mode and leaves one value; otherwise slot mode leaves nothing, and a
  // plain reference leaves the value plus, with WithObject, the object.
  effect.fall = quiet ? 1 : (slot ? 0 : 1 + ((flags & RefFlag::WithObject) ? 1 : 0));
  return effect;
}

bool effect_of(const std::vector<StackStep>& steps, size_t at, Effect& effect,
               std::string& message) {
  const StackStep& step = steps[at];
  const Qelvm::OpCode op(step.op);
  const Qelvm::OpInfo* info = op.Info();
  // An op byte without a table entry changes nothing, goes on and never branches.
  if (!info) {
    effect = Effect{};
    return true;
  }
  // The source's {N} overrides every case below, calls included.
  if (step.net) {
    effect = of_net(*step.net);
  } else if (!op.IsVariable()) {
    switch (op.Number()) {
      case Op::Call:
      case Op::CallP: {
        // The count is looked for in the previous step of the list, not along the path that
        // reaches the call.
        const bool counted =
            at > 0 && steps[at - 1].op == static_cast<int8_t>(Qelvm::kVarOp | Op::PushInt);
        if (!counted) {
          message = "a call needs its argument count pushed by push_int just before it, or {N}";
          return false;
        }
        // push_int 2 before a call gives five pops, the two arguments and three more; callp leaves
        // one value, call none.
        effect.pops = steps[at - 1].operand + 3;
        effect.fall = op.Number() == Op::CallP ? 1 : 0;
        if (steps[at - 1].operand < 0) {
          message = "a negative argument count";
          return false;
        }
        break;
      }
      case Op::Ref:
        effect = of_ref(step.extra);
        break;
      // load_slot takes its table's net change rather than its pops and pushes.
      case Op::LoadSlot:
        effect = of_net(info->net);
        break;
      default:
        effect.pops = info->pops;
        effect.fall = info->pushes;
        break;
    }
  } else {
    switch (op.Number()) {
      case Op::Bbfa:
      case Op::Bbtr:
        effect.pops = 1;
        effect.taken = 1;  // the boolean stays when the branch is taken
        break;
      case Op::BnRef:
        effect.taken = 1;  // the slot's value
        effect.fall = 3;   // container, key and flags for load_slot
        break;
      case Op::Declare:
        // Only the ->slot form pops a value.
        effect.pops = (step.extra & Qelvm::DeclareFlag::Slot) ? 1 : 0;
        break;
      default:
        effect.pops = info->pops;
        effect.fall = effect.taken = info->pushes;
        break;
    }
  }
  // Any op whose operand is an offset counts as branching, whether or not it also goes on.
  effect.branches = info->operand == Qelvm::OperandKind::Offset;
  if (!op.IsVariable() && op.Number() == Op::Return) effect.goes_on = false;
  if (op.IsVariable() && op.Number() == Op::Bra) effect.goes_on = false;
  return true;
}

}  // namespace

std::optional<int32_t> MaxStackDepth(const std::vector<StackStep>& steps, std::string& message,
                                     int& line) {
  // -1 marks a step not yet reached.
  std::vector<int32_t> depth(steps.size(), -1);
  std::vector<int> raises(steps.size(), 0);
  std::deque<size_t> work;
  int32_t deepest = 0;
  // Answers false only when a step passes its raise limit; a successor past the last step or
  // already entered at least as deep needs nothing, so running off the end of the code is allowed.
  auto reach = [&](size_t at, int32_t d) {
    if (at >= steps.size() || depth[at] >= d) return true;
    // The first visit does not count as a raise.
    if (depth[at] >= 0 && ++raises[at] > kMaxRaises) return false;
    depth[at] = d;
    work.push_back(at);
    return true;
  };
  // Empty code reaches depth 0.
  if (!steps.empty()) reach(0, 0);
  while (!work.empty()) {
    const size_t at = work.front();
    work.pop_front();
    const int32_t before = depth[at];
    // Kept at the step being worked so that a failure reports its source line.
    line = steps[at].line;
    Effect effect;
    if (!effect_of(steps, at, effect, message)) return std::nullopt;
    if (before < effect.pops) {
      message = "the operation takes more from the stack than it holds";
      return std::nullopt;
    }
    const int32_t fall = before - effect.pops + effect.fall;
    const int32_t taken = before - effect.pops + effect.taken;
    // Entry depth 2, one pop and three pushes on going on give 4; only the exits the step has are
    // counted.
    deepest = std::max({deepest, before, effect.goes_on ? fall : 0, effect.branches ? taken : 0});
    bool settled = true;
    if (effect.goes_on) settled = reach(at + 1, fall);
    // A branch without a target step, such as one to an address outside this code, is not
    // followed.
    if (effect.branches && steps[at].target) settled = settled && reach(*steps[at].target, taken);
    if (!settled) {
      message = "the stack grows around a loop";
      return std::nullopt;
    }
  }
  return deepest;
}

}  // namespace QelTool
