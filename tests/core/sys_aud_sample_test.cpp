/*
 * Checks how Sys::Audio loads sound-effect samples out of a WAD archive. A valid file gives a
 * Sample whose frames point into the file's bytes just past the header, and a malformed or
 * unplayable file gives null. The AudioSample fixture writes the test files into one archive with
 * Support::SampleFileText and loads it. FileReferences reads back how many references remain on a
 * file's record, so each test can check two things: a live sample pins its file, and a refused
 * load leaves nothing held. When the file lies in a counted memory block, the sample's references
 * land on that block instead of the record.
 */
#include "core/sys_aud_sample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/adpcm.h"
#include "core/mem_manager.h"
#include "core/wad_manager.h"
#include "tests/support/sample_writer.h"
#include "tests/support/wad_manager_disc.h"

namespace {

using Support::SampleFileOptions;
using Sys::Audio::Format;
using Sys::Audio::Sample;

// Set fills the derived layout fields as well as type, channels and rate; the first test reads
// them back as 34 bytes and 28 samples a frame.
Format adpcm_stereo() {
  Format f;
  f.Set(Sys::Audio::kFormatKzaAdpcm, 2, 44100);
  return f;
}

std::vector<uint8_t> stereo_frames(int count) {
  std::vector<uint8_t> frames(count * Sys::Audio::kAdpcmStereoFrameBytes);
  // Byte i holds i*7 mod 256, so neighbouring bytes always differ and a shifted or misplaced copy
  // fails the memcmp.
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 7);
  return frames;
}

class AudioSample : public Support::WadManagerTest {
 protected:
  // Writes the files into one archive and loads it whole.
  void LoadFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    WriteArchive("sounds.wad", files);
    ASSERT_EQ(Load("sounds.wad"), Wad::Job::kDone);
  }

  // References now held on the file's record (the probe's own taken off).
  static int FileReferences(const char* path) {
    // GetFile itself adds a reference to the record, which the next line takes back off; a path
    // not in the archive gives -1.
    Wad::FileDataRef probe = Manager().GetFile(path, 1, 0);
    return probe ? probe->GetRefCount() - 1 : -1;
  }
};

TEST_F(AudioSample, LittleEndianFileLoadsLikeItsBigEndianTwin) {
  const std::vector<uint8_t> frames = stereo_frames(3);
  LoadFiles({{"audio/big.sfx.wii", Support::SampleFileText(adpcm_stereo(), frames)},
             {"audio/little.sfx.wii",
              Support::SampleFileText(adpcm_stereo(), frames,
                                      {.order = Bytes::Order::Little})}});
  // Samples are looked up by bare name; the file read is audio/<name>.sfx.wii, the same path the
  // bad-file test builds from each name.
  Spt::Ref<Sample> big = Sys::Audio::LoadSample("big");
  Spt::Ref<Sample> little = Sys::Audio::LoadSample("little");
  ASSERT_TRUE(big);
  ASSERT_TRUE(little);
  // The header fields must read the same in both byte orders, while the frame bytes are compared
  // unchanged against the same source.
  for (const Sample* s : {big.Get(), little.Get()}) {
    EXPECT_EQ(s->FrameCount(), 3);
    EXPECT_EQ(s->GetFormat().rate, 44100u);
    EXPECT_EQ(s->GetFormat().bytes_per_frame, 34);
    EXPECT_EQ(s->GetFormat().samples_per_frame, 28);
    EXPECT_EQ(s->GetFormat().channels, 2);
    EXPECT_EQ(0, std::memcmp(s->Data(), frames.data(), frames.size()));
    // Data points into the loaded file just past the header rather than at a copy, which is why
    // the sample must keep the file alive.
    EXPECT_EQ(s->Data(), s->FileData() + Sys::Audio::kSampleHeaderSize);
  }
}

TEST_F(AudioSample, TheSampleHoldsTheFileUntilItsLastReferenceGoes) {
  LoadFiles({{"audio/pan.sfx.wii", Support::SampleFileText(adpcm_stereo(), stereo_frames(2))}});
  const char* path = "audio/pan.sfx.wii";
  bool counted = false;
  uint32_t before = 0;
  {
    // The probe lives in its own scope so its reference on the record is gone before any counts
    // below are taken.
    Wad::FileDataRef probe = Manager().GetFile(path, 1, 0);
    ASSERT_TRUE(probe);
    Mem::RangeDesc range{};
    // A file in a counted blackout range takes the sample's references on the block; otherwise the
    // sample holds the file's record, and the test checks whichever case applies.
    counted = Mem::g_Manager->FindBlackoutRange(probe->Data(), range) &&
              (range.flags & Mem::kRangeCounted) != 0;
    before = range.references;
  }
  auto block_references = [&](const Sample* s) {
    Mem::RangeDesc range{};
    return Mem::g_Manager->FindBlackoutRange(s->FileData(), range) ? range.references : 0u;
  };

  Spt::Ref<Sample> held = Sys::Audio::LoadKZASample(path);
  ASSERT_TRUE(held);
  const Sample* raw = held.Get();
  if (counted) {
    EXPECT_EQ(block_references(raw), before + 2);  // frames and format
    EXPECT_EQ(FileReferences(path), 0);
  } else {
    // Without a counted block the sample keeps exactly one reference on the record.
    EXPECT_EQ(FileReferences(path), 1);
  }
  // Copying the Ref counts the Sample itself, not the file, so the file is released only when the
  // second Ref is dropped too.
  Spt::Ref<Sample> second = held;
  EXPECT_EQ(held->GetCount(), 2);
  held = nullptr;
  second = nullptr;
  // Both Refs gone: the sample's hold on the record is returned in full, and in the counted case
  // the block is back at its earlier count.
  EXPECT_EQ(FileReferences(path), 0);
  if (counted) {
    Wad::FileDataRef probe = Manager().GetFile(path, 1, 0);
    Mem::RangeDesc range{};
    ASSERT_TRUE(Mem::g_Manager->FindBlackoutRange(probe->Data(), range));
    EXPECT_EQ(range.references, before);
  }
}

// An opened archive reads each file into a counted block of its own: the sample then holds
// two references on that block (frames and format) instead of the file's record, and gives
// both back when it goes, a failed load taking none.
TEST_F(AudioSample, FileInACountedBlockIsHeldByTwoBlockReferences) {
  WriteArchive("opened.wad",
               {{"audio/chime.sfx.wii", Support::SampleFileText(adpcm_stereo(), stereo_frames(2))},
                {"audio/broken.sfx.wii", "KZA?"}});
  ASSERT_EQ(Open("opened.wad"), Wad::Job::kDone);
  const char* path = "audio/chime.sfx.wii";
  Wad::FileDataRef probe = Manager().GetFile(path, 1, 0);
  ASSERT_TRUE(probe);
  const uint32_t before = References(probe->Data());
  ASSERT_GT(before, 0u) << "the file should lie in a counted block";
  const int record_references = probe->GetRefCount();
  {
    Spt::Ref<Sample> sample = Sys::Audio::LoadKZASample(path);
    ASSERT_TRUE(sample);
    // FileData is the probe's own buffer, so the sample reads the archive's copy in place.
    EXPECT_EQ(sample->FileData(), reinterpret_cast<const uint8_t*>(probe->Data()));
    EXPECT_EQ(References(probe->Data()), before + 2);
    EXPECT_EQ(probe->GetRefCount(), record_references);  // the record itself is not held
    Spt::Ref<Sample> copy = sample;
    // A second Ref shares the same sample, so the block count does not move.
    EXPECT_EQ(References(probe->Data()), before + 2);
  }
  EXPECT_EQ(References(probe->Data()), before);

  Wad::FileDataRef broken = Manager().GetFile("audio/broken.sfx.wii", 1, 0);
  ASSERT_TRUE(broken);
  const uint32_t broken_before = References(broken->Data());
  // The broken file is only four bytes, so the load is refused, and the block's count afterwards
  // must equal its count before.
  EXPECT_EQ(Sys::Audio::LoadSample("broken"), nullptr);
  EXPECT_EQ(References(broken->Data()), broken_before);
}

TEST_F(AudioSample, BadFilesGiveNullAndHoldNoReference) {
  const Format format = adpcm_stereo();
  const std::vector<uint8_t> frames = stereo_frames(2);
  std::string bad_magic = Support::SampleFileText(format, frames);
  // Only the first magic byte changes; the rest of the file stays valid.
  bad_magic[0] = 'X';
  Format wrong_frame = format;
  // Each variant differs from a valid file in one field, so each refusal comes from that field
  // alone.
  wrong_frame.bytes_per_frame = 40;
  Format wrong_samples = format;
  wrong_samples.samples_per_frame = 64;
  Format unknown_type = format;
  unknown_type.type = 9;
  Format three_channels = format;
  three_channels.channels = 3;
  // An empty sample's file cut to its first 51 bytes.
  const std::string header_only = Support::SampleFileText(format, {}).substr(0, 51);
  LoadFiles({
      {"audio/magic.sfx.wii", bad_magic},
      {"audio/count.sfx.wii", Support::SampleFileText(format, frames, {.frame_count = 3})},
      {"audio/huge.sfx.wii",
       Support::SampleFileText(format, frames, {.frame_count = 0xFFFFFFFF})},
      {"audio/frame.sfx.wii", Support::SampleFileText(wrong_frame, frames)},
      {"audio/samples.sfx.wii", Support::SampleFileText(wrong_samples, frames)},
      {"audio/type.sfx.wii", Support::SampleFileText(unknown_type, frames)},
      {"audio/channels.sfx.wii", Support::SampleFileText(three_channels, frames)},
      {"audio/short.sfx.wii", header_only},
  });
  for (const char* name :
       {"magic", "count", "huge", "frame", "samples", "type", "channels", "short", "missing"}) {
    SCOPED_TRACE(name);
    // Every bad file must give null and leave the record at 0 references, so a load that fails
    // partway gives back whatever it took.
    EXPECT_EQ(Sys::Audio::LoadSample(name), nullptr);
    const std::string path = std::string("audio/") + name + ".sfx.wii";
    // missing has no file in the archive, so only its null result is checked.
    if (std::string(name) != "missing") {
      EXPECT_EQ(FileReferences(path.c_str()), 0);
    }
  }
}

// Layouts a voice cannot play are refused whatever the file's bytes back.
TEST_F(AudioSample, LayoutsAVoiceCannotPlayAreRefused) {
  Format wide;  // 1,025 samples a frame: more than a voice's ring can hold twice
  wide.Set(Sys::Audio::kFormatPCM16, 1, 32000);
  wide.samples_per_frame = 1025;
  wide.bytes_per_frame = 2050;
  // fits keeps the same PCM16 mono layout at 512 samples and 1,024 bytes a frame, two bytes a
  // sample, and must load.
  Format fits = wide;
  fits.samples_per_frame = 512;
  fits.bytes_per_frame = 1024;
  // Each remaining variant breaks one rule: bits per sample not matching the type, or two channels
  // on the EC ADPCM type that Set made mono.
  Format pcm16_eight_bits = fits;
  pcm16_eight_bits.bits_per_sample = 8;
  Format pcm8_sixteen_bits;
  pcm8_sixteen_bits.Set(Sys::Audio::kFormatPCM8, 1, 22050);
  pcm8_sixteen_bits.bits_per_sample = 16;
  Format stereo_ec;
  stereo_ec.Set(Sys::Audio::kFormatKzaAdpcmEc, 1, 32000);
  stereo_ec.channels = 2;
  Format adpcm_eight_bits = adpcm_stereo();
  adpcm_eight_bits.bits_per_sample = 8;
  // 8,200 zero bytes cover four frames of the widest layout (4 × 2,050), so neither wide nor fits
  // is refused for lacking bytes.
  const std::vector<uint8_t> bytes(4 * 2050);
  LoadFiles({{"audio/wide.sfx.wii", Support::SampleFileText(wide, bytes, {.frame_count = 4})},
             {"audio/fits.sfx.wii", Support::SampleFileText(fits, bytes, {.frame_count = 4})},
             {"audio/pcm16bits.sfx.wii", Support::SampleFileText(pcm16_eight_bits, bytes)},
             {"audio/pcm8bits.sfx.wii", Support::SampleFileText(pcm8_sixteen_bits, bytes)},
             {"audio/stereoec.sfx.wii", Support::SampleFileText(stereo_ec, bytes)},
             {"audio/adpcmbits.sfx.wii", Support::SampleFileText(adpcm_eight_bits, bytes)}});
  for (const char* name : {"wide", "pcm16bits", "pcm8bits", "stereoec", "adpcmbits"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Sys::Audio::LoadSample(name), nullptr);
  }
  Spt::Ref<Sample> fitting = Sys::Audio::LoadSample("fits");
  EXPECT_TRUE(fitting);
}

// A rate of 0 would never end; a rate beyond the voice's step plays saturated.
TEST_F(AudioSample, ARateOfZeroIsRefusedAndAHugeRateLoads) {
  Format silent = adpcm_stereo();
  silent.rate = 0;
  Format huge = adpcm_stereo();
  huge.rate = 0xF0000000u;
  LoadFiles({{"audio/still.sfx.wii", Support::SampleFileText(silent, stereo_frames(2))},
             {"audio/fast.sfx.wii", Support::SampleFileText(huge, stereo_frames(2))}});
  EXPECT_EQ(Sys::Audio::LoadSample("still"), nullptr);
  EXPECT_EQ(FileReferences("audio/still.sfx.wii"), 0);
  Spt::Ref<Sample> fast = Sys::Audio::LoadSample("fast");
  ASSERT_TRUE(fast);
  // The rate is kept as written; loading applies no clamp.
  EXPECT_EQ(fast->GetFormat().rate, 0xF0000000u);
}

TEST_F(AudioSample, EmptyAndSilentSamplesLoad) {
  Format pcm;
  pcm.Set(Sys::Audio::kFormatPCM16, 1, 32000);
  Format vag;
  vag.Set(Sys::Audio::kFormatVag, 1, 32000);
  // Neither file carries frame bytes: the PCM one declares 0 frames and the VAG one declares
  // 1,000, and both are accepted.
  LoadFiles({{"audio/empty.sfx.wii", Support::SampleFileText(pcm, {})},
             {"audio/vag.sfx.wii", Support::SampleFileText(vag, {}, {.frame_count = 1000})}});
  Spt::Ref<Sample> empty = Sys::Audio::LoadSample("empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->FrameCount(), 0);
  Spt::Ref<Sample> vag_sample = Sys::Audio::LoadSample("vag");
  ASSERT_TRUE(vag_sample);
  EXPECT_EQ(vag_sample->FrameCount(), 1000);
}

}  // namespace
