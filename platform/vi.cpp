/*
 * Simulates video retraces on the virtual clock. Settings go into the pending registers, Flush
 * copies them to flushed, and the next retrace makes them shown. Retraces are delivered by
 * deliver_due, which an alarm, a high-priority thread sleeping to each retrace and the count query
 * all call with interrupts off, so the retrace count is current whenever it is read. Init must
 * come before retraces run. The Plat::Test functions set the output, collect records, and step or
 * reset the video.
 */
#include "platform/vi.h"

#include <utility>

namespace Plat::Vi {

namespace {

// The video registers: what the program set, what it flushed, what is shown.
struct Registers {
  bool configured = false;
  Plat::Gx::RenderModeObj mode;
  void* frame_buffer = nullptr;
  bool black = true;
};

struct Video {
  Plat::Test::VideoOutput output;
  bool initialised = false;
  Registers pending;
  Registers flushed;
  bool flush_waiting = false;
  Registers shown;
  uint32_t count = 0;
  Os::Time next_retrace = 0;
  bool delivering = false;
  RetraceCallback pre = nullptr;
  RetraceCallback post = nullptr;
  Os::Alarm alarm;
  Os::Thread thread;  // the video hardware: delivers each retrace when its time comes
  bool thread_running = false;
  std::vector<Plat::Test::RetraceRecord> records;
};

// Never destroyed: the alarm may still fire while statics go. Guarded by interrupts off.
Video& video() {
  static Video* const instance = new Video;
  return *instance;
}

Os::Time period(const Video& v) {
  const uint32_t format =
      v.shown.configured ? TvFormatOf(v.shown.mode.tv_mode) : v.output.tv_format;
  // A configured mode decides the rate, else the output's format: PAL retraces every kTimerClock /
  // 50 ticks, every other format every kTimerClock / 60.
  return Os::kTimerClock / (format == kTvFormatPal ? 50 : 60);
}

void arm_alarm(Video& v);

void retrace(Video& v) {
  const uint32_t count = ++v.count;
  if (v.pre != nullptr) v.pre(count);
  if (v.flush_waiting) {
    // A flush takes effect only here, so during the pre callback GetCurrentFrameBuffer still
    // returns the old buffer.
    v.shown = v.flushed;
    v.flush_waiting = false;
  }
  // Records stop at kRetraceRecordLimit until TakeRetraces empties them; the time stored is the
  // retrace's scheduled time, not the clock's.
  if (v.records.size() < Plat::Test::kRetraceRecordLimit) {
    v.records.push_back({count, v.next_retrace, v.shown.frame_buffer, v.shown.black,
                         v.shown.configured ? v.shown.mode.tv_mode : 0});
  }
  if (v.post != nullptr) v.post(count);
  // The period is taken after the flush, so a new mode's rate sets the gap to the following
  // retrace.
  v.next_retrace += period(v);
}

// Every retrace whose time has come, in order. Interrupts are off.
void deliver_due(Video& v) {
  if (!v.initialised || v.delivering) return;
  // Callbacks run inside the loop may call functions that reach deliver_due again; the flag makes
  // those calls return instead of recursing.
  v.delivering = true;
  while (Os::GetTime() >= v.next_retrace) retrace(v);
  v.delivering = false;
  arm_alarm(v);
}

void on_alarm(Os::Alarm*) { deliver_due(video()); }

// Sleeps to each retrace in turn, so that the virtual clock, which jumps to the earliest
// wake-up once every thread waits, always has the next retrace to go to.
void retrace_thread(void*) {
  for (;;) {
    Os::Time target;
    {
      Os::InterruptsOff off;
      Video& v = video();
      // ResetVideo clears initialised, which ends this thread at its next pass.
      if (!v.initialised) return;
      deliver_due(v);
      target = v.next_retrace;
    }
    const Os::Time now = Os::GetTime();
    if (target > now) Os::SleepTicks(target - now);
  }
}

void start_thread(Video& v) {
  if (v.thread_running) return;
  v.thread_running = Os::CreateThread(v.thread, retrace_thread, nullptr, nullptr, 0,
                                      Os::kHighestPriority);
  if (v.thread_running) Os::ResumeThread(v.thread);
}

void arm_alarm(Video& v) {
  const Os::Time now = Os::GetTime();
  // A retrace already due gets a zero delay.
  Os::SetAlarm(v.alarm, v.next_retrace > now ? v.next_retrace - now : 0, on_alarm);
}

}  // namespace

void Init() {
  Os::InterruptsOff off;
  Video& v = video();
  // The output settings survive Init while everything else starts over, with the first retrace one
  // period from now.
  const Plat::Test::VideoOutput output = v.output;
  v.pending = v.flushed = v.shown = Registers();
  v.flush_waiting = false;
  v.output = output;
  v.count = 0;
  v.pre = v.post = nullptr;
  v.records.clear();
  v.initialised = true;
  v.next_retrace = Os::GetTime() + period(v);
  arm_alarm(v);
  start_thread(v);
}

void Configure(const Plat::Gx::RenderModeObj& mode) {
  Os::InterruptsOff off;
  video().pending.mode = mode;
  video().pending.configured = true;
}

void SetNextFrameBuffer(void* xfb) {
  Os::InterruptsOff off;
  video().pending.frame_buffer = xfb;
}

void SetBlack(bool black) {
  Os::InterruptsOff off;
  video().pending.black = black;
}

void Flush() {
  Os::InterruptsOff off;
  Video& v = video();
  v.flushed = v.pending;
  v.flush_waiting = true;
}

void WaitForRetrace() {
  uint32_t start;
  {
    Os::InterruptsOff off;
    // Overdue retraces are delivered before start is taken, so the wait is for a retrace after the
    // call, not for one already due.
    deliver_due(video());
    if (!video().initialised) return;
    start = video().count;
  }
  for (;;) {
    Os::Time target;
    {
      Os::InterruptsOff off;
      deliver_due(video());
      if (video().count != start) return;
      target = video().next_retrace;
    }
    const Os::Time now = Os::GetTime();
    if (target > now) Os::SleepTicks(target - now);
  }
}

uint32_t GetRetraceCount() {
  Os::InterruptsOff off;
  deliver_due(video());
  return video().count;
}

uint32_t GetTvFormat() {
  Os::InterruptsOff off;
  return video().output.tv_format;
}

uint32_t GetDTVStatus() {
  Os::InterruptsOff off;
  return video().output.component_cable ? 1 : 0;
}

uint32_t GetScanMode() {
  Os::InterruptsOff off;
  const Registers& shown = video().shown;
  return shown.configured ? ScanOf(shown.mode.tv_mode) : kScanInterlaced;
}

uint32_t GetNextField() {
  Os::InterruptsOff off;
  const Video& v = video();
  if (GetScanMode() != kScanInterlaced) return 0;
  // Fields alternate with the retrace count: at count 4 the next retrace is 5, so the field is 1.
  // Progressive modes give 0.
  return (v.count + 1) & 1;
}

void* GetCurrentFrameBuffer() {
  Os::InterruptsOff off;
  return video().shown.frame_buffer;
}

RetraceCallback SetPreRetraceCallback(RetraceCallback callback) {
  Os::InterruptsOff off;
  return std::exchange(video().pre, callback);
}

RetraceCallback SetPostRetraceCallback(RetraceCallback callback) {
  Os::InterruptsOff off;
  return std::exchange(video().post, callback);
}

}  // namespace Plat::Vi

namespace Plat::Test {

void SetVideoOutput(const VideoOutput& output) {
  Plat::Os::InterruptsOff off;
  Plat::Vi::video().output = output;
}

std::vector<RetraceRecord> TakeRetraces() {
  Plat::Os::InterruptsOff off;
  // The records are handed over and the list is emptied, so each call returns those made since the
  // previous call.
  return std::exchange(Plat::Vi::video().records, {});
}

Plat::Os::Time GetNextRetraceTime() {
  Plat::Os::InterruptsOff off;
  return Plat::Vi::video().next_retrace;
}

void RunRetraces(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const Plat::Os::Time next = GetNextRetraceTime();
    // The clock jumps to the next retrace when it is earlier, so each pass delivers at least one
    // retrace while the video is initialised.
    if (Plat::Os::GetTime() < next) SetTime(next);
    Plat::Os::InterruptsOff off;
    Plat::Vi::deliver_due(Plat::Vi::video());
  }
}

void ResetVideo() {
  Plat::Vi::Video& v = Plat::Vi::video();
  {
    Plat::Os::InterruptsOff off;
    Plat::Os::CancelAlarm(v.alarm);
    // Cleared with interrupts off, so deliver_due delivers no retrace from the alarm or the thread
    // after this.
    v.initialised = false;
    v.pre = v.post = nullptr;
    v.records.clear();
    v.output = {};
  }
  if (v.thread_running) {
    Plat::Os::CancelThread(v.thread);
    Plat::Os::JoinThread(v.thread);
    v.thread_running = false;
  }
}

}  // namespace Plat::Test
