#pragma once
// What a disc stream needs from the rest of the program while a disc read fails: the
// disc-error screen, the console's reset and power buttons, and the right to draw frames.
//
// A failed read never returns to its caller. The reading thread (often a worker) shows the
// disc-error screen and keeps drawing frames of it, acts on the reset and power buttons,
// and tries again until the drive delivers. The screen and the buttons are installed by
// start-up; without them the stream only retries.
//
// Frames are drawn by one thread at a time: whoever runs a render pass holds the render
// gate around it. The main loop's pass must wait at the gate (Enter); the disc-error loop
// only takes the gate when it is free (TryEnter) and then holds it until the disc is back,
// so the screen's set-up, its frames and its removal never overlap a frame of the main
// thread, and a reader can never wait on a thread that waits on it.

#include <thread>

#include "core/async.h"

namespace File {

// The disc-error screen.
class DiscErrorDisplay {
 public:
  virtual ~DiscErrorDisplay() = default;

  virtual bool IsSetup() const = 0;
  // Prepares the screen and puts it on screen with a display task of its own.
  virtual void Setup() = 0;
  // The drive status that the screen explains.
  virtual void SetDiscError(int status) = 0;
  virtual void Shutdown() = 0;
};

// The console's reset and power buttons, and what pressing one does.
class ConsoleControl {
 public:
  virtual ~ConsoleControl() = default;

  virtual bool ResetCalled() const = 0;
  virtual bool PowerCalled() const = 0;
  // Stops a remote's rumble motor (channels 0 to 3).
  virtual void StopMotor(int channel) = 0;
  // Blanks the picture and waits until the blank picture is out.
  virtual void BlackOutVideo() = 0;
  // The console never comes back from these. Off the console they record the request and
  // end the main loop; the reading thread then gives its read up, so the program can wind
  // down.
  virtual void Restart() = 0;
  virtual void ShutdownSystem() = 0;
};

// Installs the screen / the buttons (not owned); null removes them.
void SetDiscErrorDisplay(DiscErrorDisplay* display);
DiscErrorDisplay* GetDiscErrorDisplay();
void SetConsoleControl(ConsoleControl* control);
ConsoleControl* GetConsoleControl();

// The right to draw a frame. The holder may enter again; each entry needs its own Leave.
class RenderGate {
 public:
  // Blocks until the calling thread holds the gate.
  static void Enter();
  // Takes the gate when it is free or already the caller's; false otherwise.
  static bool TryEnter();
  static void Leave();
  // True when the calling thread holds the gate.
  static bool IsHeld();

 private:
  static bool try_take();  // state lock held

  static inline Async::WiiSemaphore s_state_lock{1};
  static inline Async::WiiSemaphore s_freed{0};
  static inline std::thread::id s_owner{};
  static inline int s_depth = 0;
  static inline int s_waiters = 0;
};

}  // namespace File
