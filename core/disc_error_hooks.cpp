/*
 * Holds the installed disc-error screen and console control as atomic pointers, so a reading
 * thread sees what start-up installed. Neither object is owned.
 */
#include "core/disc_error_hooks.h"

#include <atomic>

namespace File {

namespace {

std::atomic<DiscErrorDisplay*> s_display{nullptr};
std::atomic<ConsoleControl*> s_control{nullptr};

}  // namespace

void SetDiscErrorDisplay(DiscErrorDisplay* display) { s_display.store(display); }
DiscErrorDisplay* GetDiscErrorDisplay() { return s_display.load(); }
void SetConsoleControl(ConsoleControl* control) { s_control.store(control); }
ConsoleControl* GetConsoleControl() { return s_control.load(); }

}  // namespace File
