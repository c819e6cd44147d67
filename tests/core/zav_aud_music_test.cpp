/*
 * Drives the music player through the sound layer against a scripted stream that records every
 * request, and checks tracks, track lists, dialogue lines and volume fades. The fixture starts the
 * layer; each test then steps frames and reads the stream's requests, volume and position.
 * FramesUntilRequest and PlayOut watch the request list grow to tell when the player has asked for
 * something new, and tests call Finish on the stream to let a track end. The fade figures treat
 * Frame's argument as milliseconds, so a fade of one unit a second moves the volume by 0.5 over
 * Frame(500).
 */
#include "core/zav_aud_music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/crc.h"
#include "tests/support/sound_layer.h"

namespace {

using Zav::Audio::MusicPlayer;

checksum32 Id(const char* name) { return Crc::GenerateCRCFromString(name); }

class MusicSessions : public Support::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    Start();
  }
  MusicPlayer& Player() { return Layer().GetMusic(); }
  // Uses back(), so it needs at least one recorded request; call it only after a wait that
  // returned true.
  const Support::ScriptedMusic::Request& LastRequest() { return Music().requests.back(); }
  // Frames until the stream is asked to play something new; false after `most` frames.
  bool FramesUntilRequest(int most = 10) {
    // The count is taken before stepping, so only a request made during these frames ends the
    // wait; one already in the list does not.
    const size_t before = Music().requests.size();
    for (int i = 0; i < most; ++i) {
      Frame();
      if (Music().requests.size() > before) return true;
    }
    return false;
  }
  // The tracks played one after another while each is let play out.
  std::vector<std::string> PlayOut(int tracks) {
    std::vector<std::string> names;
    for (int i = 0; i < tracks; ++i) {
      // A finished list makes no new request within ten frames, which ends the loop early; the
      // result can be shorter than asked, as the one-pass list gives three names for four.
      if (!FramesUntilRequest()) break;
      names.push_back(LastRequest().name);
      // Finishing the stream is what lets the player move on; without it the next wait would run
      // out.
      Music().Finish();
    }
    return names;
  }
};

// The scripted module holds three tracks, one dialogue line and two lists. The second list is
// shuffled on load, and every track leaves its place; with three tracks that can only be a
// rotation.
TEST_F(MusicSessions, TheModuleGivesTracksListsAndDialogue) {
  EXPECT_EQ(Player().CountTracks(), 3);
  EXPECT_EQ(Player().CountDialogLines(), 1);
  ASSERT_EQ(Player().GetTrackListCount(), 2);
  const Zav::Audio::TrackList& list = *Player().GetTrackList(0);
  EXPECT_EQ(list.id, Id("list"));
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.tracks[0], Id("t1"));
  EXPECT_EQ(list.tracks[2], Id("t3"));
  EXPECT_EQ(list.shuffle, 0);
  const Zav::Audio::TrackList& mixed = *Player().GetTrackList(1);
  EXPECT_EQ(mixed.shuffle, 1);
  EXPECT_NE(mixed.tracks[0], Id("t1")) << "a shuffle moves every track";
  EXPECT_NE(mixed.tracks[1], Id("t2"));
  EXPECT_NE(mixed.tracks[2], Id("t3"));
}

// From silence, PlayMusic fades in from 0 and is near 0.5 after 500 ms. PlayMusic over a playing
// track starts the new one at position 0 at full volume, while SwitchMusic passes on the stream's
// position, 9000 here.
TEST_F(MusicSessions, AnotherTrackStartsAtOnceAtFullVolumeFromTheStart) {
  Layer().PlayMusic(Id("t1"), -1);
  ASSERT_TRUE(FramesUntilRequest());
  EXPECT_EQ(LastRequest().name, "one");
  EXPECT_EQ(LastRequest().play_count, -1);
  EXPECT_FLOAT_EQ(Music().volume, 0.0f) << "a new track fades in";
  Frame(500);
  EXPECT_NEAR(Music().volume, 0.5f, 0.02f);
  // Setting the position stands for playback progress, so the next request shows whether it was
  // carried over.
  Music().position = 7000;

  Layer().PlayMusic(Id("t2"), -1);
  // Two frames are enough because the change does not wait for a fade-out.
  ASSERT_TRUE(FramesUntilRequest(2));
  EXPECT_EQ(LastRequest().name, "two");
  EXPECT_EQ(LastRequest().position, 0);
  EXPECT_FLOAT_EQ(Music().volume, 1.0f);

  Music().position = 9000;
  Layer().SwitchMusic(Id("t3"), -1);
  ASSERT_TRUE(FramesUntilRequest(2));
  EXPECT_EQ(LastRequest().name, "three");
  EXPECT_EQ(LastRequest().position, 9000);
  EXPECT_FLOAT_EQ(Music().volume, 1.0f);
}

TEST_F(MusicSessions, DialogueFadesTheMusicOutAndTheMusicResumesWhereItStopped) {
  Layer().PlayMusic(Id("t1"), -1);
  ASSERT_TRUE(FramesUntilRequest());
  Frame(2000);
  ASSERT_FLOAT_EQ(Music().volume, 1.0f);
  // This is the position the music must resume from once the line ends.
  Music().position = 12345;

  Layer().PlayDialog(Id("hello"));
  Frame(100);
  EXPECT_EQ(Player().GetState(), MusicPlayer::kFadingOut);
  Frame(500);
  EXPECT_NEAR(Music().volume, 0.5f, 0.02f) << "one unit a second";
  ASSERT_TRUE(FramesUntilRequest(60));
  // The line is only asked for after the volume has faded from 1.0 to 0 at one unit a second, so
  // at least a second after the frame that saw PlayDialog.
  EXPECT_GE(Now(), 1000u + 2000u + 16u + 1000u) << "the fade took a second";
  EXPECT_EQ(LastRequest().name, "hello");
  EXPECT_EQ(LastRequest().play_count, 1);
  EXPECT_FLOAT_EQ(Music().volume, 0.0f);
  Frame(250);
  EXPECT_NEAR(Music().volume, 0.25f, 0.02f) << "the line fades in";

  // Ending the line makes the player ask again for the music with its saved position and loop
  // count, and clears the dialogue session.
  Music().Finish();
  ASSERT_TRUE(FramesUntilRequest());
  EXPECT_EQ(LastRequest().name, "one");
  EXPECT_EQ(LastRequest().position, 12345);
  EXPECT_EQ(LastRequest().play_count, -1);
  EXPECT_EQ(Player().GetDialogSession().id, 0u);
}

// Music asked for during a line waits; StopDialog halts the stream at once, and the waiting track,
// t2, starts at full volume without a fade.
TEST_F(MusicSessions, StopDialogResumesTheMusicAtFullVolume) {
  Layer().PlayDialog(Id("hello"));
  ASSERT_TRUE(FramesUntilRequest());
  Layer().PlayMusic(Id("t2"), -1);
  Frame();
  EXPECT_EQ(LastRequest().name, "hello") << "dialogue keeps the stream";
  Layer().StopDialog();
  EXPECT_FALSE(Music().playing);
  ASSERT_TRUE(FramesUntilRequest());
  EXPECT_EQ(LastRequest().name, "two");
  EXPECT_FLOAT_EQ(Music().volume, 1.0f);
}

// From 1.0 toward 0.5, two 100 ms frames at one unit a second take off 0.2, leaving 0.9; a further
// second would pass the target, so the fade holds at 0.5.
TEST_F(MusicSessions, MusicVolumeFadesAtOneUnitASecond) {
  Layer().PlayMusic(Id("t1"), -1);
  ASSERT_TRUE(FramesUntilRequest());
  Frame(2000);
  Layer().SetMusicVolume(0.5f);
  Frame(100);
  Frame(100);
  EXPECT_NEAR(Music().volume, 0.9f, 0.02f);
  Frame(1000);
  EXPECT_FLOAT_EQ(Music().volume, 0.5f) << "and stops there";
  EXPECT_FLOAT_EQ(Player().GetTargetVolume(), 0.5f);
}

// A refused track played once is dropped and not asked for again, while a looping one is asked for
// every frame.
TEST_F(MusicSessions, UnplayableTracksAreDroppedUnlessTheyLoop) {
  Music().refused = {"one"};
  Layer().PlayMusic(Id("t1"), 1);
  ASSERT_TRUE(FramesUntilRequest());
  Frame();
  EXPECT_EQ(Player().GetMusicSession().id, 0u);
  // Counted after the drop, so the next frame can show no retry.
  const size_t tries = Music().requests.size();
  Frame();
  EXPECT_EQ(Music().requests.size(), tries);

  Layer().PlayMusic(Id("t1"), -1);
  Frame();
  Frame();
  EXPECT_EQ(Music().requests.size(), tries + 2) << "a looping track is tried every frame";

  // A line that is not in the table does not hold the stream for ever.
  Layer().PlayDialog(Id("nobody"));
  Frame();
  EXPECT_EQ(Player().GetDialogSession().id, 0u);
}

// A one-pass list plays its three tracks once and then clears the current list; with -1 passes it
// wraps round until StopMusic; an unknown id makes no list current.
TEST_F(MusicSessions, TrackListPlaysItsPassesInOrder) {
  Layer().PlayTrackList(Id("list"), 1);
  EXPECT_EQ(PlayOut(4), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Player().GetCurrentList(), 0u);

  Layer().PlayTrackList(Id("list"), -1);
  EXPECT_EQ(PlayOut(7), (std::vector<std::string>{"one", "two", "three", "one", "two", "three", "one"}));
  EXPECT_EQ(Player().GetCurrentList(), Id("list"));
  Layer().StopMusic();
  EXPECT_EQ(Player().GetCurrentList(), 0u);

  Layer().PlayTrackList(Id("missing"), -1);
  EXPECT_EQ(Player().GetCurrentList(), 0u);
}

// Over sixty tracks of a reshuffling list no two neighbours match, even where one shuffle's last
// track meets the next shuffle's first, and every track is heard.
TEST_F(MusicSessions, ShufflingListNeverRepeatsATrackAcrossAReshuffle) {
  Layer().PlayTrackList(Id("mixed"), -1);
  const std::vector<std::string> played = PlayOut(60);
  ASSERT_EQ(played.size(), 60u);
  for (size_t i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]) << i;
  for (const char* track : {"one", "two", "three"}) {
    EXPECT_NE(std::find(played.begin(), played.end(), track), played.end()) << track;
  }
}

// Load replaces the lists: one whose tracks hold no identifier, only an integer here, is left out,
// so one list remains and asking for the other plays nothing.
TEST_F(MusicSessions, AListWithoutTracksIsNotBuilt) {
  Player().Load({}, StructOf({{"empty", Struct({{"tracks", Array({Int(3)})}})},
                             {"single", Struct({{"tracks", Idents({"t1"})}})}}),
                {});
  ASSERT_EQ(Player().GetTrackListCount(), 1);
  EXPECT_EQ(Player().GetTrackList(0)->id, Id("single"));
  Layer().PlayTrackList(Id("empty"), 1);
  EXPECT_EQ(Player().GetCurrentList(), 0u);
  // A single-track list with two passes starts on its only track.
  Layer().PlayTrackList(Id("single"), 2);
  EXPECT_EQ(Player().GetCurrentTrack(), Id("t1"));
}

}  // namespace
