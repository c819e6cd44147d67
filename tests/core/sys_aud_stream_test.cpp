/*
 * Drives Sys::Audio streams end to end on a simulated disc and audio device. Files are written to
 * a disc folder, queued on a Stream, read by asynchronous file jobs that the streamer's Service
 * call advances, and mixed into output the tests read back. The Streams fixture brings the drive,
 * file systems, audio manager and streamer up in that order and takes them down in reverse, so
 * each test starts with an empty drive and no pending output. Tests alternate audio periods with
 * the main thread's Update and Service calls, as a game frame would. They check ring sizing, file
 * order, looping, play counts, positions, stopping and the Music wrapper.
 */
#include "core/sys_aud_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/adpcm.h"
#include "core/async.h"
#include "core/async_file.h"
#include "core/filesys.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_music.h"
#include "core/x_sys_aud_device.h"
#include "platform/ax.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "tests/support/disc_folder.h"
#include "tests/support/stream_writer.h"

namespace {

using Sys::Audio::Format;
using Sys::Audio::Stream;

Format StereoPcm() {
  Format format;
  format.Set(Sys::Audio::kFormatPCM16, 2, 32000);
  return format;
}

Format MusicFormat() {
  Format format;
  format.Set(Sys::Audio::kFormatKzaAdpcm, 2, 44100);
  return format;
}

// Stereo samples whose left side counts up from `first` (the right side is its negation),
// so every frame of every file is told apart.
std::vector<int16_t> Ramp(int frames, int first) {
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int16_t>(first + i));
    samples.push_back(static_cast<int16_t>(-(first + i)));
  }
  return samples;
}

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive is mounted before the native file system is set up, and the async manager comes
    // after the file manager it uses; the audio manager gets the device and 4 channels, all of
    // which NoFreeChannelMeansNoStream takes.
    Plat::Dvd::Init();
    Plat::Test::ResetDrive();
    ASSERT_TRUE(Plat::Dvd::Mount(disc_.Path().c_str()));
    ASSERT_TRUE(File::NativeSystem::Setup(false, 0));
    ASSERT_NE(File::Manager::Setup(File::g_NativeSystem), nullptr);
    ASSERT_TRUE(File::AsyncManager::Setup());
    device_ = Sys::Audio::CreateDefaultDevice();
    ASSERT_TRUE(Sys::Audio::Manager::Setup(device_, 4));
    streamer_ = Sys::Audio::NewStreamer();
    // Discards any output produced during setup, so each test reads only its own periods.
    Plat::Test::TakeAudioOutput();
  }
  void TearDown() override {
    // The streamer goes first, while the manager its streams use still exists, and Music is shut
    // down before that manager.
    delete streamer_;
    Sys::Audio::Music::Shutdown();
    Sys::Audio::Manager::Shutdown();
    delete device_;
    File::AsyncManager::Shutdown();
    File::Manager::Shutdown();
    File::NativeSystem::Shutdown();
    Plat::Test::ResetDrive();
    Plat::Test::TakeAudioOutput();
  }

  std::string WriteStream(const std::string& name, const Format& format,
                          const std::vector<int16_t>& samples) {
    const std::string path = Support::StreamPath(name);
    disc_.Write(path, Support::StreamFile(format, samples));
    return path;
  }

  // A stereo PCM stream with a ring of 100 ms (3,200 frames) refilled at 50 ms.
  Stream* PcmStream() {
    Stream* stream = streamer_->NewStream("test", StereoPcm(), 100);
    // Fill thresholds are in milliseconds like the ring length: 50 ms at 32,000 Hz is 1,600
    // frames.
    if (stream != nullptr) stream->SetFillThreshold(50);
    return stream;
  }

  // Runs the frame's stream work, as the game does each frame, until `done` holds; the
  // file jobs get a millisecond between frames.
  // (`task`: a service task to run in place of the fixture's streamer.)
  template <class Done>
  bool ServiceUntil(Done done, Tsk::BaseTask* task = nullptr) {
    // 10,000 frames with a millisecond's sleep each cap the wait near ten seconds before giving up
    // with false.
    for (int i = 0; i < 10'000; ++i) {
      if (task != nullptr) {
        // vCall runs the given task's code directly; the Music test passes its own task here.
        task->vCall();
      } else {
        streamer_->Service();
      }
      if (done()) return true;
      Async::Sleep(1);
    }
    return false;
  }
  // Until no file job is pending.
  bool Settle(Stream* stream) {
    return ServiceUntil([stream] {
      // Opening and Reading are the two states with a file job outstanding.
      return stream->GetState() != Stream::kOpening && stream->GetState() != Stream::kReading;
    });
  }

  // Audio periods, each followed by the main thread's frame work; the left output.
  std::vector<int16_t> PlayPeriods(Stream* stream, int periods) {
    std::vector<int16_t> left;
    for (int i = 0; i < periods; ++i) {
      // One period mixes, Update lets the manager act on what played, and Settle waits out any
      // refill that began.
      Plat::Test::RunAudioPeriods(1);
      Sys::Audio::g_Manager->Update();
      EXPECT_TRUE(Settle(stream));
      const std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
      // Output is interleaved stereo; only even indexes, the left side, are kept.
      for (size_t k = 0; k < out.size(); k += 2) left.push_back(out[k]);
    }
    return left;
  }

  Support::DiscFolder disc_;
  Sys::Audio::Device* device_ = nullptr;
  Sys::Audio::Streamer* streamer_ = nullptr;
};

TEST_F(Streams, MusicFormatSizesTheRingAndThreshold) {
  Stream* stream = streamer_->NewStream("Music", MusicFormat(), 7000);
  ASSERT_NE(stream, nullptr);
  // A new stream starts at the default threshold until SetFillThreshold changes it.
  EXPECT_EQ(stream->GetFillThreshold(), Stream::kDefaultFillThreshold);
  stream->SetFillThreshold(3000);
  // 44,100 Hz over 28 samples a frame is 1,575 frames a second; the 7,000 ms ring is 1,575 × 7 =
  // 11,025 frames, or 11,025 × 34 = 374,850 bytes, and the 3,000 ms threshold is 1,575 × 3 = 4,725
  // frames.
  EXPECT_EQ(stream->FramesPerSecond(), 1575);
  EXPECT_EQ(stream->RingFrames(), 11025);
  EXPECT_EQ(stream->GetBufferSize(), 374850);
  EXPECT_EQ(stream->ThresholdFrames(), 4725);
  EXPECT_EQ(stream->GetBuffering(), 7000);
  EXPECT_STREQ(stream->GetName(), "Music");
  EXPECT_EQ(stream->GetVolume(), 1.0f);
  EXPECT_FALSE(stream->IsPaused());
  // No file has been queued, so there is no current filename.
  EXPECT_EQ(stream->GetFilename(), nullptr);
}

TEST_F(Streams, NoFreeChannelMeansNoStream) {
  Sys::Audio::Group taken("taken");
  // Taking all four channels the manager was set up with leaves none for a stream or for Music.
  ASSERT_EQ(Sys::Audio::g_Manager->AllocateChannels(&taken, 4), 4);
  EXPECT_EQ(streamer_->NewStream("late", StereoPcm(), 100), nullptr);
  EXPECT_EQ(Sys::Audio::Music::Setup(MusicFormat(), 7000, 3000), nullptr);
  // A failed Music setup leaves g_Music null, and the music calls then report failure and a volume
  // of 0.
  EXPECT_EQ(Sys::Audio::g_Music, nullptr);
  EXPECT_FALSE(Sys::Audio::PlayMusic("theme", 1, 0));
  EXPECT_EQ(Sys::Audio::GetMusicVolume(), 0.0f);
}

// Music's channel waits for more than the threshold (4,725 frames), or for the end of the
// list: a first file of exactly 4,725 frames leaves it waiting for the second.
TEST_F(Streams, ChannelStartsAboveTheThresholdOrOnceTheListEnds) {
  for (int first_frames : {4725, 4726}) {
    Stream* stream = streamer_->NewStream("Music", MusicFormat(), 7000);
    ASSERT_NE(stream, nullptr);
    stream->SetFillThreshold(3000);
    // 2 channels × 28 samples × 2,000 frames of interleaved silence.
    const std::vector<int16_t> silence(2 * 28 * 2000, 0);
    const std::string second = WriteStream("second", MusicFormat(), silence);
    const std::string first =
        WriteStream("first", MusicFormat(),
                    std::vector<int16_t>(2 * 28 * static_cast<size_t>(first_frames), 0));
    // second is queued first because files added later play first.
    stream->AddFile(second.c_str(), 1);
    stream->AddFile(first.c_str(), 1);
    stream->Play();
    ASSERT_TRUE(ServiceUntil(
        [&] { return stream->GetFilename() != nullptr && second == stream->GetFilename(); }));
    EXPECT_EQ(stream->GetChannel()->IsPlaying(), first_frames > 4725) << first_frames;
    ASSERT_TRUE(Settle(stream));
    EXPECT_TRUE(stream->GetChannel()->IsPlaying()) << first_frames;
    delete stream;
  }
}

TEST_F(Streams, PlayPositionIsRoundedToFramesAndReadingStartsThere) {
  Stream* stream = streamer_->NewStream("Music", MusicFormat(), 7000);
  ASSERT_NE(stream, nullptr);
  std::vector<int16_t> samples;
  for (int i = 0; i < 28 * 100; ++i) {
    samples.push_back(static_cast<int16_t>(i * 11));
    samples.push_back(static_cast<int16_t>(-i * 5));
  }
  const std::string path = WriteStream("theme", MusicFormat(), samples);
  const std::vector<uint8_t> file = Support::StreamFile(MusicFormat(), samples);
  stream->AddFile(path.c_str(), 1);
  // 1,000 is rounded down to whole 34-byte frames: 1000 / 34 = 29, and 29 × 34 = 986.
  stream->SetPlayPosition(1000);
  stream->Play();
  EXPECT_EQ(stream->GetPlayPosition(), 986);
  ASSERT_TRUE(Settle(stream));
  ASSERT_TRUE(stream->GetChannel()->IsPlaying());
  const std::vector<int16_t> left = PlayPeriods(stream, 1);
  int16_t expected_left[28];
  int16_t expected_right[28];
  // The first left sample heard must be the frame decoded from that offset of the file's bytes,
  // and non-zero so the match cannot be two silences.
  Sys::Audio::DecodeStereoADPCMFrame(&file[986], expected_left, expected_right);
  EXPECT_EQ(left[0], expected_left[0]);
  EXPECT_NE(left[0], 0);
}

TEST_F(Streams, PositionPastAFileSkipsToTheNextAtTheRemainder) {
  Stream* stream = PcmStream();
  ASSERT_NE(stream, nullptr);
  const std::string second = WriteStream("second", StereoPcm(), Ramp(400, 5000));
  const std::string first = WriteStream("first", StereoPcm(), Ramp(100, 1000));
  // first is added last so it plays first; 603 bytes round down to 600, which is 150 stereo PCM
  // frames of 4 bytes, 50 frames past first's 100.
  stream->AddFile(second.c_str(), 1);
  stream->AddFile(first.c_str(), 1);
  stream->SetPlayPosition(4 * 150 + 3);  // 50 frames into the second file
  stream->Play();
  ASSERT_TRUE(Settle(stream));
  const std::vector<int16_t> left = PlayPeriods(stream, 1);
  // Ramp(400, 5000) holds 5000 + n at frame n, so frame 50 is 5,050.
  EXPECT_EQ(left[0], 5050);
  EXPECT_EQ(left[1], 5051);
}

TEST_F(Streams, FilesAddedLaterPlayFirstThenTheStreamEnds) {
  Stream* stream = PcmStream();
  ASSERT_NE(stream, nullptr);
  const std::string a = WriteStream("a", StereoPcm(), Ramp(1500, 1000));
  const std::string b = WriteStream("b", StereoPcm(), Ramp(700, 5000));
  stream->AddFile(a.c_str(), 1);
  stream->AddFile(b.c_str(), 0);  // 0 reads it once, like 1
  stream->Play();
  ASSERT_TRUE(Settle(stream));
  // 60 periods of 96 frames (the looping test's 120 periods are 11,520 frames) give 5,760 frames:
  // b's 700, a's 1,500, then silence.
  const std::vector<int16_t> left = PlayPeriods(stream, 60);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(left[i], 5000 + i) << i;
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(left[700 + i], 1000 + i) << i;
  for (size_t i = 2200; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
  EXPECT_FALSE(stream->IsPlaying());
  EXPECT_FALSE(stream->GetChannel()->IsPlaying());
  EXPECT_EQ(stream->GetPlayPosition(), 0);  // an ended stream starts again from the top
}

TEST_F(Streams, FileLoopingForEverPlaysWithoutAGap) {
  Stream* stream = PcmStream();
  ASSERT_NE(stream, nullptr);
  const std::string path = WriteStream("loop", StereoPcm(), Ramp(1000, 0));
  // -1 loops the file for ever.
  stream->AddFile(path.c_str(), -1);
  stream->Play();
  ASSERT_TRUE(Settle(stream));
  const std::vector<int16_t> left = PlayPeriods(stream, 120);  // 11,520 frames: 11 passes
  // Frame i must be i mod 1,000, so any gap or repeat at the loop seam breaks the sequence.
  for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], static_cast<int16_t>(i % 1000)) << i;
  EXPECT_TRUE(stream->IsPlaying());
  EXPECT_TRUE(stream->IsReading());
}

TEST_F(Streams, PlayCountTwoPlaysTheListTwiceAndRestartsThePosition) {
  Stream* stream = PcmStream();
  ASSERT_NE(stream, nullptr);
  const std::string path = WriteStream("twice", StereoPcm(), Ramp(2000, 100));
  stream->AddFile(path.c_str(), 1);
  stream->SetPlayCount(2);
  stream->Play();
  ASSERT_TRUE(Settle(stream));
  std::vector<int16_t> left;
  int highest = 0;
  bool restarted = false;
  // The position is read after every period; a drop while still playing shows the second pass
  // began from the top.
  for (int period = 0; period < 60; ++period) {
    const std::vector<int16_t> out = PlayPeriods(stream, 1);
    left.insert(left.end(), out.begin(), out.end());
    const int position = stream->GetPlayPosition();
    if (position < highest && stream->IsPlaying()) restarted = true;
    highest = std::max(highest, position);
  }
  EXPECT_TRUE(restarted);
  // No position passes the file's 8,000 bytes (2,000 frames × 4).
  EXPECT_LE(highest, 2000 * 4);
  // Two passes of 2,000 frames are 4,000 left samples, then silence, and the play count has run
  // down to 0.
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(left[i], 100 + i % 2000) << i;
  for (size_t i = 4000; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
  EXPECT_FALSE(stream->IsPlaying());
  EXPECT_EQ(stream->GetPlayCount(), 0);
}

TEST_F(Streams, StopWaitsForTheReadInFlightAndKeepsThePosition) {
  Stream* stream = PcmStream();
  ASSERT_NE(stream, nullptr);
  const std::string path = WriteStream("held", StereoPcm(), Ramp(4000, 0));
  stream->AddFile(path.c_str(), 1);
  stream->SetPlayPosition(400);
  // Holding the drive keeps the first read pending, so the stream stays in Reading.
  Plat::Test::HoldDrive(true);
  stream->Play();
  ASSERT_TRUE(ServiceUntil([stream] { return stream->GetState() == Stream::kReading; }));

  std::atomic<bool> stopped{false};
  struct Stopper {
    Stream* stream;
    std::atomic<bool>* stopped;
    static void run(void* self) {
      auto* stopper = static_cast<Stopper*>(self);
      stopper->stream->Stop();
      stopper->stopped->store(true);
    }
  } stopper{stream, &stopped};
  Async::Thread* thread = nullptr;
  // Stop runs on a second thread because it blocks until the held read completes.
  ASSERT_TRUE(Async::StartThread(thread, "stopper", 3, &Stopper::run, &stopper, nullptr, 0));
  // With that thread blocked, stopped must still be false: Stop does not return while the read is
  // outstanding.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_FALSE(stopped.load());
  // Releasing the drive lets the read end, and Stop then returns.
  Plat::Test::HoldDrive(false);
  thread->WaitForEnd();
  Async::DestroyThread(thread);
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(stream->GetState(), Stream::kIdle);
  EXPECT_FALSE(stream->IsPlaying());
  // The position set before Play survives the stop.
  EXPECT_EQ(stream->GetPlayPosition(), 400);
}

TEST_F(Streams, RunningDryStopsTheStreamKeepingWhereItWas) {
  Stream* stream = PcmStream();
  ASSERT_NE(stream, nullptr);
  const std::string path = WriteStream("long", StereoPcm(), Ramp(20000, 0));
  stream->AddFile(path.c_str(), 1);
  stream->SetPlayCount(3);
  stream->Play();
  ASSERT_TRUE(Settle(stream));
  // Nothing refills the ring (as when the disc cannot keep up): what it holds plays out.
  int periods = 0;
  // 200 periods cap the loop; 3,200 frames at 96 a period run out long before.
  while (stream->GetChannel()->IsPlaying() && periods < 200) {
    Plat::Test::RunAudioPeriods(1);
    Sys::Audio::g_Manager->Update();
    ++periods;
  }
  ASSERT_FALSE(stream->GetChannel()->IsPlaying());
  // The position stops at the ring's 3,200 frames × 4 bytes, all that was buffered before refills
  // ceased.
  EXPECT_EQ(stream->GetPlayPosition(), 3200 * 4);
  // One Service lets the streamer see the dry channel and go Idle, keeping position, count and
  // name.
  streamer_->Service();
  EXPECT_FALSE(stream->IsReading());
  EXPECT_FALSE(stream->IsPlaying());
  EXPECT_EQ(stream->GetState(), Stream::kIdle);
  EXPECT_EQ(stream->GetPlayPosition(), 3200 * 4);
  EXPECT_EQ(stream->GetPlayCount(), 3);
  EXPECT_STREQ(stream->GetName(), "test");
}

TEST_F(Streams, MixerOnItsOwnThreadWhileTheMainThreadStreams) {
  Stream* stream = PcmStream();
  ASSERT_NE(stream, nullptr);
  const std::string path = WriteStream("stress", StereoPcm(), Ramp(700, 0));
  stream->AddFile(path.c_str(), -1);
  std::atomic<bool> stop{false};
  std::vector<int16_t> heard;
  // The mixer runs on a std::thread while this thread plays, services, pauses and stops the
  // stream; heard is read only after join.
  std::thread mixer([&] {
    while (!stop.load()) {
      Plat::Test::RunAudioPeriods(1);
      const std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
      for (size_t k = 0; k < out.size(); k += 2) heard.push_back(out[k]);
    }
  });
  for (int round = 0; round < 20; ++round) {
    stream->Play();
    for (int frame = 0; frame < 15; ++frame) {
      streamer_->Service();
      Sys::Audio::g_Manager->Update();
      Async::Sleep(1);
    }
    if (round % 3 == 0) {
      stream->Pause();
      stream->Resume();
    }
    stream->Stop();
  }
  stop.store(true);
  mixer.join();
  // Every sample heard must be a value of the 700-frame ramp, so no mixed period picks up data
  // from outside the file.
  for (int16_t sample : heard) ASSERT_TRUE(sample >= 0 && sample < 700) << sample;
}

TEST_F(Streams, MusicPlaysATrackByName) {
  Sys::Audio::Music* music = Sys::Audio::Music::Setup(StereoPcm(), 100, 50);
  ASSERT_NE(music, nullptr);
  // A second Setup call returns the same Music rather than a new one.
  EXPECT_EQ(Sys::Audio::Music::Setup(StereoPcm(), 100, 50), music);
  WriteStream("theme", StereoPcm(), Ramp(8000, 0));
  // PlayMusic maps the name to streams/<name>.stm.wii, as the filename check shows.
  ASSERT_TRUE(Sys::Audio::PlayMusic("theme", 2, 0));
  EXPECT_STREQ(music->GetStream()->GetFilename(), "streams/theme.stm.wii");
  Sys::Audio::SetMusicVolume(0.5f);
  EXPECT_EQ(Sys::Audio::GetMusicVolume(), 0.5f);
  Sys::Audio::Channel* channel = music->GetStream()->GetChannel();
  // Music's own task is serviced here in place of the fixture's streamer.
  ASSERT_TRUE(ServiceUntil([channel] { return channel->IsPlaying(); }, music->GetTask()));
  bool playing = false;
  int count = 0;
  int position = -1;
  EXPECT_TRUE(Sys::Audio::GetMusicInfo(playing, count, position));
  EXPECT_TRUE(playing);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(position, 1024 * 4);  // the device's ring was filled as it started
  Sys::Audio::PauseMusic();
  EXPECT_TRUE(music->GetStream()->IsPaused());
  Sys::Audio::ResumeMusic();
  Sys::Audio::StopMusic();
  EXPECT_FALSE(music->GetStream()->IsPlaying());
  // A track that is not there: the stream stops once its open fails.
  EXPECT_TRUE(Sys::Audio::PlayMusic("missing", 1, 0));
  EXPECT_TRUE(ServiceUntil([music] { return !music->GetStream()->IsPlaying(); }, music->GetTask()));
  EXPECT_EQ(music->GetStream()->GetState(), Stream::kIdle);
  EXPECT_TRUE(Sys::Audio::Music::Shutdown());
  EXPECT_EQ(Sys::Audio::g_Music, nullptr);
}

}  // namespace
