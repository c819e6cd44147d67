#pragma once
// Stand-in for the console's remote libraries: the processed sample reads of the remotes
// (with their nunchuks), their connection, pointer processing, rumble motors and speakers.
// Nothing is attached by default; tests (and the game's --input script) connect remotes and
// feed their sample streams through Plat::Test.
//
// Each of the four channels keeps the samples fed since its last read, at most
// kMaxReadBufs of them (older ones are dropped, as the library's own ring drops them). A
// read hands them out newest first and empties the channel.
//
// Callbacks are called on the thread of the call that causes them, after the stand-in's
// lock is released, so they may call back into it. The speaker calls may come from another
// thread than the rest.

#include <cstdint>
#include <vector>

namespace Plat::Pad {

inline constexpr int32_t kChannels = 4;
// The most samples one read returns.
inline constexpr uint32_t kMaxReadBufs = 16;

// Bits of a sample's button words.
inline constexpr uint32_t kButtonLeft = 0x0001;
inline constexpr uint32_t kButtonRight = 0x0002;
inline constexpr uint32_t kButtonDown = 0x0004;
inline constexpr uint32_t kButtonUp = 0x0008;
inline constexpr uint32_t kButtonPlus = 0x0010;
inline constexpr uint32_t kButton2 = 0x0100;
inline constexpr uint32_t kButton1 = 0x0200;
inline constexpr uint32_t kButtonB = 0x0400;
inline constexpr uint32_t kButtonA = 0x0800;
inline constexpr uint32_t kButtonMinus = 0x1000;
inline constexpr uint32_t kButtonZ = 0x2000;  // nunchuk
inline constexpr uint32_t kButtonC = 0x4000;  // nunchuk
inline constexpr uint32_t kButtonHome = 0x8000;

// What is plugged into a remote.
inline constexpr uint8_t kDeviceCore = 0;
inline constexpr uint8_t kDeviceNunchuk = 1;
// A Classic Controller: its buttons come in the same words as the remote's, some bits
// meaning other buttons (its Home is the remote's A bit, kButtonA).
inline constexpr uint8_t kDeviceClassic = 2;

// Results of the calls and of their callbacks.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNoController = -1;
inline constexpr int32_t kBusy = -2;

// Motor commands.
inline constexpr uint32_t kMotorStop = 0;
inline constexpr uint32_t kMotorRumble = 1;

// Speaker commands.
inline constexpr uint32_t kSpeakerOff = 0;
inline constexpr uint32_t kSpeakerOn = 1;
inline constexpr uint32_t kSpeakerMute = 2;
inline constexpr uint32_t kSpeakerUnmute = 3;
inline constexpr uint32_t kSpeakerPlay = 4;

struct Vec2 {
  float x = 0.0f, y = 0.0f;
};

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A nunchuk's part of a sample.
struct NunchukStatus {
  Vec2 stick;              // -1 to 1 each, up positive
  Vec3 acc;                // in units of gravity
  float acc_value = 0.0f;  // magnitude of acc
  float acc_speed = 0.0f;  // change since the sample before
};

// One processed sample of a remote.
struct Status {
  uint32_t hold = 0;     // buttons held
  uint32_t trigger = 0;  // went down since the sample before (set by the stand-in)
  uint32_t release = 0;  // went up since the sample before (set by the stand-in)
  Vec3 acc;              // in units of gravity, the remote's own axes
  float acc_value = 0.0f;
  float acc_speed = 0.0f;
  Vec2 pos;  // pointer, -1 to 1 across the screen
  float dist = 0.0f;
  float dist_vel = 0.0f;
  float dist_speed = 0.0f;
  uint8_t dev_type = kDeviceCore;  // the channel's extension (set by the stand-in)
  int8_t error = 0;                // 0 for a good sample
  int8_t dpd_valid = 0;            // above 0 while the pointer sees the sensor bar
  NunchukStatus nunchuk;           // meaningful when dev_type is kDeviceNunchuk
};

using ConnectCallback = void (*)(int32_t channel, int32_t result);
using DpdCallback = void (*)(int32_t channel, int32_t reason);
using ResultCallback = void (*)(int32_t channel, int32_t result);

// Makes the library ready; reads return nothing before. Reset forgets every channel's
// unread samples.
void Init();
void Reset();

// Up to `capacity` samples of the channel, newest first; the number given. 0 when the
// library is not ready, the channel has no remote or nothing new arrived.
int32_t Read(int32_t channel, Status* samples, uint32_t capacity);

// The raw state of a remote, as the low-level library reads it: the buttons held now and
// whether the reading failed. Apart from the processed samples of Read: it reads the
// remote's newest state and takes nothing from the channel.
struct RawStatus {
  uint32_t hold = 0;
  int8_t error = 0;
};
// kOk with the newest state fed to the channel (all clear before any), or kNoController.
int32_t WpadRead(int32_t channel, RawStatus* status);

// kOk and the extension type (when `type` is not null) for a connected channel, else
// kNoController.
int32_t Probe(int32_t channel, uint32_t* type);
// Called with kOk when a remote connects on the channel and kNoController when it goes.
// Returns the callback it replaces.
ConnectCallback SetConnectCallback(int32_t channel, ConnectCallback callback);
// Drops the channel's remote (the connect callback hears of it).
void Disconnect(int32_t channel);

// Pointer processing, on by default; the callback is told of pointer events (reason 0:
// the pointer was switched off by the library and may be switched on again).
void SetControlDpdCallback(int32_t channel, DpdCallback callback);
void EnableDPD(int32_t channel);
void DisableDPD(int32_t channel);

// The processing parameters of a channel, kept for those who ask.
void SetPosParam(int32_t channel, float play_radius, float sensitivity);
void SetHoriParam(int32_t channel, float play_radius, float sensitivity);
void SetDistParam(int32_t channel, float play_radius, float sensitivity);
void SetAccParam(int32_t channel, float play_radius, float sensitivity);
void SetBtnRepeat(int32_t channel, float delay_seconds, float pulse_seconds);

// Non-zero while the console's settings allow rumble.
uint8_t IsMotorEnabled();
void ControlMotor(int32_t channel, uint32_t command);

// Speaker requests: kOk (and the callback, when given, with kOk), kNoController for a
// channel without a remote, or kBusy when refused (then no callback).
int32_t ControlSpeaker(int32_t channel, uint32_t command, ResultCallback callback);
// True when the channel's speaker plays and takes data.
bool CanSendStreamData(int32_t channel);
// kOk when the packet was taken, kBusy when the speaker does not play, kNoController.
int32_t SendStreamData(int32_t channel, const void* data, uint32_t size);

}  // namespace Plat::Pad

namespace Plat::Test {

// Everything back to its start: no remotes, no samples, no callbacks, default parameters,
// motors stopped, rumble allowed, speakers off, the library not ready.
void ResetPads();

// One sample the program took with Read, and its channel.
struct PadRead {
  int32_t channel = 0;
  Plat::Pad::Status sample;
};
// Kept between two takes; later ones are dropped.
inline constexpr uint32_t kPadReadLimit = 4096;
// The samples Read handed out since the last take, oldest read first; it starts anew.
std::vector<PadRead> TakePadReads();

// A remote (with the extension given) connects or leaves; the connect callback hears of it.
void ConnectPad(int32_t channel, uint8_t dev_type);
void DisconnectPad(int32_t channel);

// Queues a sample for the next read. The stand-in sets its trigger and release words
// against the channel's sample before and its device type to the channel's. False (and
// nothing queued) when the channel has no remote.
bool FeedPadSample(int32_t channel, const Plat::Pad::Status& sample);

// Signals a pointer event to the channel's pointer callback.
void SignalPadDpd(int32_t channel, int32_t reason);
bool IsPadDpdEnabled(int32_t channel);

struct PadParams {
  float pos[2] = {0.0f, 0.0f};
  float hori[2] = {0.0f, 0.0f};
  float dist[2] = {0.0f, 0.0f};
  float acc[2] = {0.0f, 0.0f};
  float btn_repeat[2] = {0.0f, 0.0f};
};
PadParams GetPadParams(int32_t channel);

// The console's rumble setting; on by default.
void SetPadMotorEnabled(bool enabled);
bool IsPadMotorOn(int32_t channel);

struct PadSpeaker {
  bool on = false;
  bool muted = false;
  bool playing = false;
  uint32_t packets = 0;  // taken by SendStreamData
  uint32_t bytes = 0;
  uint8_t last_packet[20] = {};  // the first 20 bytes of the last packet taken
};
PadSpeaker GetPadSpeaker(int32_t channel);
// The next `count` speaker requests of the channel (ControlSpeaker and SendStreamData) are
// refused with kBusy.
void RefusePadSpeakerRequests(int32_t channel, uint32_t count);

}  // namespace Plat::Test
