#pragma once
// Stand-in for the console's operating system: the calls the engine makes of it.
// Headless by default; tests steer it through Plat::Test.
//
// Threads run on host threads; their scheduling state (suspend counts, waits, sleeps) is
// the stand-in's own, kept under one lock, so the console's rules hold: a thread is created
// suspended, runs once resumed, and stops in its waits. Time is the console's time base,
// counting at a quarter of the bus clock, read from one clock: virtual by default (it moves
// only when a test moves it, or when every thread the stand-in knows is blocked and one of
// them sleeps: then it jumps to the earliest wake-up, so a sleeping test never hangs), or
// the host's monotonic clock once the program calls UseHostClock.
//
// The host cannot stop a thread from outside, so a thread that another thread suspends or
// cancels stops at its next wait here (a sleep, a semaphore wait, a join or a suspend).
// A thread that waits on something outside the stand-in counts as running.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace Plat::Os {

// ---- Debug output ----

// The console's debug output: printf-style text to stderr, or to the sink a test installed.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VReport(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A failed assertion: reports where and why, then halts the program.
[[noreturn]] void Panic(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Time ----

// The console's bus clock in Hz (its graphics processor counts 243 clocks per microsecond
// from the same clock); the time base counts at a quarter of it.
inline constexpr uint32_t kBusClock = 243'000'000;
inline constexpr uint32_t kTimerClock = kBusClock / 4;

// Time-base ticks since start-up. Unsigned: it never runs backwards on its own.
using Time = uint64_t;

inline constexpr Time MillisecondsToTicks(uint64_t milliseconds) {
  return milliseconds * (kTimerClock / 1000);
}

Time GetTime();

// Drives the time base from the host's monotonic clock from now on, continuing from the
// current reading: sleeps take real time. The game calls this once, first thing in main.
void UseHostClock();

// Blocks the calling thread until the time base has advanced by `ticks`.
void SleepTicks(Time ticks);

// ---- Threads ----

using ThreadEntry = void (*)(void* argument);

// Console thread priorities: 0 is the most urgent, 31 the least. The host schedules as it
// likes; the priority is kept for those who ask.
inline constexpr int kHighestPriority = 0;
inline constexpr int kLowestPriority = 31;

struct ThreadRecord;

// A thread object owned by its creator. Destroying it does not stop the thread.
class Thread {
 public:
  Thread();
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

 private:
  friend struct ThreadAccess;
  std::shared_ptr<ThreadRecord> record_;
};

// Makes a suspended, joinable thread that will run entry(argument). The host gives it a
// stack of its own (the console's stacks are too small for host frames), so `stack_top`
// and `stack_size` are only recorded. False when the entry is null, the priority is out of
// range, `thread` still holds a thread that has not ended, or the host refuses.
bool CreateThread(Thread& thread, ThreadEntry entry, void* argument, void* stack_top,
                  uint32_t stack_size, int priority);

// Resume lowers the suspend count and lets the thread run when it reaches 0. A resume that
// finds the thread not suspended is kept, and its next suspend returns at once: a wake-up
// sent just before the thread suspends itself is not lost. Suspend raises the count; a
// thread that suspends itself blocks until resumed. Both return the count before the
// call, or -1 for a thread that was never created or has ended.
int32_t ResumeThread(Thread& thread);
int32_t SuspendThread(Thread& thread);

// Blocks until the thread has ended (returned from its entry or been cancelled) and, for the
// first joiner, until its host thread is gone. False for a thread never created, or when a
// thread would wait for itself.
bool JoinThread(Thread& thread);

// Ends the thread: one that never ran ends at once; one that runs stops at its next wait
// and never runs again. A thread that cancels itself stops there. Joiners are released when
// it stops. Its host thread then ends: the host stack unwinds from where it stopped, so the
// thread's frames must let what they hold go without waiting (a join waits for that).
void CancelThread(Thread& thread);

// True for a thread never created or one that has ended.
bool IsThreadTerminated(const Thread& thread);

int GetThreadPriority(const Thread& thread);
// False for a priority out of range or a thread never created.
bool SetThreadPriority(Thread& thread, int priority);

// ---- Semaphores ----

// A counting semaphore; waiters pass in the order they came. Destroying one that still has
// waiters is a program error and panics.
class Semaphore {
 public:
  explicit Semaphore(int32_t count = 0) : count_(count) {}
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

 private:
  friend struct SemaphoreAccess;
  int32_t count_;
  ThreadRecord* first_waiter_ = nullptr;
  ThreadRecord* last_waiter_ = nullptr;
};

void InitSemaphore(Semaphore& semaphore, int32_t count);
// Blocks until the count is positive, then lowers it. Returns the count before the call.
int32_t WaitSemaphore(Semaphore& semaphore);
// Raises the count, handing it straight to the first waiter when there is one. Returns the
// count before the call.
int32_t SignalSemaphore(Semaphore& semaphore);
int32_t GetSemaphoreCount(Semaphore& semaphore);
// Lowers the count when it is positive, without waiting. Returns the count before the call.
int32_t TryWaitSemaphore(Semaphore& semaphore);

// ---- Message queues ----

// A message is one word; the queue keeps them in the caller's array, oldest first.
using Message = void*;

inline constexpr int32_t kMessageNoBlock = 0;
inline constexpr int32_t kMessageBlock = 1;

// A bounded queue of messages. A blocking send waits while it is full, a blocking receive
// while it is empty; the waits are semaphore waits, so a thread cancelled while it waits on
// a queue stops there. Destroying one that still has waiters panics, as for a semaphore.
class MessageQueue {
 public:
  MessageQueue() = default;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

 private:
  friend struct MessageQueueAccess;
  Semaphore free_slots_{0};
  Semaphore messages_{0};
  Message* slots_ = nullptr;
  int32_t capacity_ = 0;
  int32_t first_ = 0;
  int32_t count_ = 0;
};

// Makes the queue empty over `slots` (`capacity` messages, kept alive by the caller).
void InitMessageQueue(MessageQueue& queue, Message* slots, int32_t capacity);
// Appends a message; with kMessageNoBlock false at once when the queue is full.
bool SendMessage(MessageQueue& queue, Message message, int32_t flags);
// Puts a message in front of the others, to be received next.
bool JamMessage(MessageQueue& queue, Message message, int32_t flags);
// Takes the oldest message (into `message` when it is not null); with kMessageNoBlock false
// at once when the queue is empty.
bool ReceiveMessage(MessageQueue& queue, Message* message, int32_t flags);

// ---- Caches ----

// The locked cache and the data cache: the host's memory is coherent, so these do nothing.
void LcEnable();
void LcDisable();
void DcInvalidateRange(void* address, uint32_t bytes);
void DcFlushRange(void* address, uint32_t bytes);

// ---- Interrupts ----

// "Interrupts off": one lock for the whole program. The audio periods and the alarm handlers
// run holding it, as the console's interrupt handlers run with interrupts off, so code that
// holds it knows neither can run meanwhile. Nested: each DisableInterrupts is undone by one
// EnableInterrupts on the same thread. A thread holding it must not wait in the stand-in
// (sleep, semaphore, join): the other threads could not get in meanwhile.
// DisableInterrupts returns whether they were enabled on this thread before the call.
bool DisableInterrupts();
void EnableInterrupts();

// Interrupts off for a scope.
class InterruptsOff {
 public:
  InterruptsOff() { DisableInterrupts(); }
  ~InterruptsOff() { EnableInterrupts(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// ---- Alarms ----

class Alarm;
// Runs with interrupts off.
using AlarmHandler = void (*)(Alarm* alarm);

// A timer that calls its handler once its time has come: once, or every period from a
// start time. Alarms fire when the clock is moved (Plat::Test::SetTime, AdvanceTime) and
// when the program's interrupt thread calls Plat::Test::FireDueAlarms; a jump of the virtual
// clock made because every thread waits fires none. Destroying an alarm cancels it.
class Alarm {
 public:
  Alarm() = default;
  ~Alarm();
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

 private:
  friend struct AlarmAccess;
  AlarmHandler handler_ = nullptr;
  Time fire_time_ = 0;
  Time period_ = 0;  // 0: once
  bool armed_ = false;
  Alarm* next_ = nullptr;  // among the armed alarms
};

// Makes the alarm ready to be set; it does not fire until it is.
void CreateAlarm(Alarm& alarm);
// Fires once, `delay` ticks from now. Setting an armed alarm sets it anew.
void SetAlarm(Alarm& alarm, Time delay, AlarmHandler handler);
// Fires at `start` and then every `period` ticks (a period of 0 counts as 1).
void SetPeriodicAlarm(Alarm& alarm, Time start, Time period, AlarmHandler handler);
// Disarms it; once this returns its handler is not running and will not run.
void CancelAlarm(Alarm& alarm);

// ---- Reset and power buttons, restart and power-off ----

// Called when the console's reset / power button is pressed. On the console they run in
// interrupt context, so they should only note the press.
using ResetCallback = void (*)();
using PowerCallback = void (*)();

// Installs the callback (null removes it) and returns the one it replaces.
ResetCallback SetResetCallback(ResetCallback callback);
PowerCallback SetPowerCallback(PowerCallback callback);

// The console never comes back from these. The stand-in records the request and returns,
// so that the caller can end its main loop and the program can wind down.
void Restart(uint32_t reset_code);
void ShutdownSystem();
// True once a restart or power-off was asked for.
bool IsSystemExitRequested();

// ---- System font ----

// The console's built-in font, in the stand-in's own form: one sheet of square-pixel glyphs
// for the single-byte Western set (printable ASCII, lower case drawn as upper case, and the
// accented vowels 0xE9, 0xED and 0xF3), every glyph a cell of the same size and advance.
// InitFont lays it out in the caller's block: this header, then the sheet's texels at
// `sheet_offset` in the sheet's format (4-bit intensity, 0xF where a glyph is set).
struct FontHeader {
  uint16_t sheet_width = 0;   // texels
  uint16_t sheet_height = 0;
  uint8_t sheet_format = 0;   // a Plat::Gx::TexFormat
  uint16_t cell_width = 0;    // texels of one glyph's cell
  uint16_t cell_height = 0;
  uint16_t cells_across = 0;  // cells in one row of the sheet
  uint16_t glyph_count = 0;
  uint32_t sheet_offset = 0;  // from the header's start, a multiple of 32
};

// The bytes InitFont writes.
extern const uint32_t kFontBlockSize;

// Writes the font into `block` (32-byte aligned, at least kFontBlockSize bytes) and makes it
// the font GetFontTexture reads. False, with nothing written, for a null or unaligned block.
bool InitFont(FontHeader* block);

// The glyph of the first character of `text` in the font InitFont wrote last: its sheet,
// the top-left texel (s, t) of its cell and its advance width. A character the font lacks
// gives the glyph of '?'. Returns the text after the character; without a font, `text`
// unchanged with a null sheet and a width of 0.
const char* GetFontTexture(const char* text, void** sheet, int32_t* s, int32_t* t, int32_t* width);

}  // namespace Plat::Os

namespace Plat::Test {

// Receives every piece of debug output as it is reported.
using ReportSink = std::function<void(std::string_view text)>;

// Installs a sink for the debug output; an empty sink sends it to stderr again.
void SetReportSink(ReportSink sink);

// The virtual clock. Setting or advancing it wakes every sleeper whose time has come, then
// fires the alarms that are due.
// While the host clock drives time they change nothing.
void SetTime(Plat::Os::Time ticks);
void AdvanceTime(Plat::Os::Time ticks);

// Fires every alarm whose time has come, each occurrence once, earliest first (a periodic
// alarm that fell several periods behind fires once for each). SetTime and AdvanceTime call
// it once they have moved the clock.
void FireDueAlarms();

// Puts time back on the virtual clock, continuing from the current reading.
void UseVirtualClock();

// From now on the threads the stand-in knows run one at a time, the caller first; a thread
// runs until it waits in the stand-in or ends, and the turn then goes to the most urgent
// runnable thread (the first to become runnable among equals). With the virtual clock,
// which moves only once every thread waits, a program's run is then fixed by what its
// threads do, not by the host's scheduler. A host thread the stand-in did not create takes
// turns from its first wait on. Off, they all run at once again (the default).
void TakeTurns(bool on);

// Returns once every other thread the stand-in knows is blocked in it (sleeping, waiting,
// suspended or joining) or has ended: the point where a test can look at what its threads
// did. The clock does not move while the caller waits here.
void WaitUntilThreadsBlocked();

// Presses the console's reset / power button: runs the installed callback, if there is one.
void PressResetButton();
void PressPowerButton();

// The restart and power-off requests made since the last ResetSystemRequests.
struct SystemRequests {
  uint32_t restarts = 0;
  uint32_t reset_code = 0;  // that of the last restart
  uint32_t shutdowns = 0;
};
SystemRequests GetSystemRequests();
// Forgets the requests and removes both button callbacks.
void ResetSystemRequests();

}  // namespace Plat::Test
