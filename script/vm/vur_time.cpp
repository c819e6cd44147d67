#include "script/vm/vur_time.h"

namespace VUR {

namespace {
// Constant-initialised, so readers before main already see a clock.
constinit VoidTime s_void_time;
}  // namespace

TimeInterface* Time::the_time = &s_void_time;

}  // namespace VUR
