#pragma once
// What a disc stream needs from the rest of the program while a disc read fails: the
// disc-error screen, the console's reset and power buttons, and the right to draw frames.
//
// A failed read never returns to its caller. The reading thread (often a worker) shows the
// disc-error screen and keeps drawing frames of it, acts on the reset and power buttons,
// and tries again until the drive delivers. The screen and the buttons are installed by
// start-up; without them the stream only retries. Its frames are drawn under the main
// loop's render gate (core/render_gate.h).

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

}  // namespace File
