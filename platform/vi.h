#pragma once
// Stand-in for the console's video interface: which external frame buffer (XFB) the
// television shows, in which video mode, and the retrace interrupt.
//
// Retraces come at the configured mode's rate (50 a second for the PAL TV format, 60 for the
// others) on the one clock of Plat::Os, counted from Init. Each retrace runs the pre-retrace
// callback, then applies what was flushed since the previous one (mode, next frame buffer,
// black), records what the retrace shows, and runs the post-retrace callback; both callbacks
// get the new retrace count and run with interrupts off. Init starts the video hardware, a
// thread that sleeps to each retrace and delivers it, so the virtual clock, which jumps to
// the earliest wake-up once every thread waits, moves on from retrace to retrace: a program
// whose threads all wait for the picture still goes on, and a thread that waits for a
// retrace alone passes it. Retraces are also delivered when a test moves the clock (an
// alarm of Plat::Os), and by WaitForRetrace and GetRetraceCount once their time has come.
// Until a flush says otherwise after Init, the output is black.

#include <cstdint>
#include <vector>

#include "platform/gx.h"
#include "platform/os.h"

namespace Plat::Vi {

inline constexpr uint32_t kTvFormatNtsc = 0;
inline constexpr uint32_t kTvFormatPal = 1;
inline constexpr uint32_t kTvFormatMpal = 2;
inline constexpr uint32_t kTvFormatEuRgb60 = 5;

inline constexpr uint32_t kScanInterlaced = 0;
inline constexpr uint32_t kScanNonInterlaced = 1;
inline constexpr uint32_t kScanProgressive = 2;

// The TV format of a TV mode number, and its scan.
inline constexpr uint32_t TvFormatOf(uint32_t tv_mode) { return tv_mode >> 2; }
inline constexpr uint32_t ScanOf(uint32_t tv_mode) { return tv_mode & 3; }

using RetraceCallback = void (*)(uint32_t retrace_count);

void Init();
// These take effect at the first retrace after the next Flush.
void Configure(const Plat::Gx::RenderModeObj& mode);
void SetNextFrameBuffer(void* xfb);
void SetBlack(bool black);
void Flush();

// Blocks until the next retrace has passed.
void WaitForRetrace();
uint32_t GetRetraceCount();

// The console's TV format and whether a component cable is plugged in (1) or not (0).
uint32_t GetTvFormat();
uint32_t GetDTVStatus();
// The scan of the mode shown now (interlaced before any configuration is shown).
uint32_t GetScanMode();
// The field the next retrace shows: 0 or 1 alternating in interlaced modes, else 0.
uint32_t GetNextField();
void* GetCurrentFrameBuffer();

// Install a callback (null removes it) and return the one it replaces.
RetraceCallback SetPreRetraceCallback(RetraceCallback callback);
RetraceCallback SetPostRetraceCallback(RetraceCallback callback);

}  // namespace Plat::Vi

namespace Plat::Test {

// What the television is plugged into; by default a PAL console without a component cable.
struct VideoOutput {
  uint32_t tv_format = Plat::Vi::kTvFormatPal;
  bool component_cable = false;
};
void SetVideoOutput(const VideoOutput& output);

// What one retrace showed.
struct RetraceRecord {
  uint32_t count = 0;
  Plat::Os::Time time = 0;
  const void* frame_buffer = nullptr;
  bool black = true;
  uint32_t tv_mode = 0;
};
// Kept between two takes; later ones are dropped.
inline constexpr uint32_t kRetraceRecordLimit = 65'536;
// The retraces since the last take (or Init); it starts anew.
std::vector<RetraceRecord> TakeRetraces();

// When the next retrace comes.
Plat::Os::Time GetNextRetraceTime();
// Moves the virtual clock to each of the next `count` retraces in turn.
void RunRetraces(uint32_t count);
// Stops the retraces and the video hardware thread until the next Init, forgets the
// callbacks and records, and puts the video output back to its default.
void ResetVideo();

}  // namespace Plat::Test
