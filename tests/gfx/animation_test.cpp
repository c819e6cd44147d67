/*
 * Tests an Animation's event table and the fixed-size AnimEventList that collects from it. At
 * builds events on the checksum of "all" with a given time and key, and Times drains a list into
 * its times through the list's GetFirst/GetNext cursor. The checks cover which events a time range
 * selects, what happens when the list or the table is full, and that an animation holds exactly
 * one reference on the key data it is given.
 */
#include "gfx/animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "tests/support/anim_writer.h"

namespace {

using Gfx::AnimEvent;
using Gfx::AnimEventList;
using Gfx::Animation;

AnimEvent At(int32_t time, uint32_t key = 0) { return AnimEvent{time, Gfx::kChecksumAll, key}; }

// The walk starts with GetFirst, so it resets the list's cursor and leaves it at the end.
std::vector<int32_t> Times(AnimEventList& list) {
  std::vector<int32_t> times;
  for (AnimEvent* event = list.GetFirst(); event != nullptr; event = list.GetNext()) times.push_back(event->time);
  return times;
}

TEST(GfxAnimEvent, DefaultsToNoTimeAndTheChecksumOfAll) {
  const AnimEvent event;
  EXPECT_EQ(event.time, -1);
  EXPECT_EQ(event.checksum, Crc::GenerateCRCFromString("all"));
}

TEST(GfxAnimation, EventsAreSelectedByRangeInTableOrder) {
  Animation animation;
  const AnimEvent events[] = {At(950), At(500), At(50), At(100), At(0), At(900)};
  ASSERT_TRUE(animation.AddEvents(events, 6));
  // from is included and to is excluded, and results keep table order. When from > to the range
  // wraps: it takes events at or after from, then events before to. For example, 900 to 100 gives
  // 950 and 900 plus 50 and 0, listed in table order as 950, 50, 0, 900. 0 to -1 takes everything
  // from 0 on, and -5 to 50 leaves out 50.
  const struct {
    int from, to;
    std::vector<int32_t> times;
  } cases[] = {
      {900, 100, {950, 50, 0, 900}},  // wrapped past the end of a loop
      {100, 900, {500, 100}},         // from included, to excluded
      {500, 500, {}},                 // empty
      {0, -1, {950, 500, 50, 100, 0, 900}},  // wrapped: everything from 0 on
      {-5, 50, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    AnimEventList list;
    EXPECT_TRUE(animation.GetEventsInRange(&list, c.from, c.to));
    EXPECT_EQ(Times(list), c.times);
  }
}

TEST(GfxAnimation, AListTakesSixteenEventsAndTheCollectionStopsAtTheFirstRefusal) {
  Animation animation;
  std::vector<AnimEvent> events;
  // 20 events at times 0 to 190 with keys 0 to 19, all inside the range asked for.
  for (int i = 0; i < 20; ++i) events.push_back(At(i * 10, static_cast<uint32_t>(i)));
  ASSERT_TRUE(animation.AddEvents(events.data(), 20));
  AnimEventList list;
  EXPECT_FALSE(animation.GetEvents(&list, 0, 1000));
  // The list keeps the first kCapacity events (times 0 to 150). GetEvents returns false once the
  // list refuses one, and Add on a full list also refuses.
  ASSERT_EQ(list.GetCount(), AnimEventList::kCapacity);
  EXPECT_EQ(list.GetFirst()->key, 0u);
  EXPECT_FALSE(list.Add(&events[0]));
  EXPECT_EQ(Times(list).back(), 150);
  EXPECT_EQ(list.GetNext(), nullptr);
}

TEST(GfxAnimation, AddingEventsAppendsCopiesAndStopsAt255) {
  Animation animation;
  std::vector<AnimEvent> events(200, At(7));
  ASSERT_TRUE(animation.AddEvents(events.data(), 200));
  events.assign(100, At(8));
  // 200 plus 55 fills kMaxEvents, 255. The rest are refused and AddEvents returns false.
  EXPECT_FALSE(animation.AddEvents(events.data(), 100));  // 55 of them fit
  // Changing the source after adding shows the table holds copies: entries 200 to 254 still read
  // 8.
  events[0].time = 99;
  ASSERT_EQ(animation.GetNumEvents(), Animation::kMaxEvents);
  EXPECT_EQ(animation.GetEvent(199)->time, 7);
  EXPECT_EQ(animation.GetEvent(200)->time, 8);
  EXPECT_EQ(animation.GetEvent(254)->time, 8);
  EXPECT_EQ(animation.GetEvent(255), nullptr);
  EXPECT_FALSE(animation.AddEvents(events.data(), 1));
  EXPECT_EQ(animation.GetNumEvents(), Animation::kMaxEvents);

  animation.RemoveEvents();
  EXPECT_EQ(animation.GetNumEvents(), 0);
  AnimEventList list;
  // An empty table gives an empty list and reports success, even for the wrapping range 0 to -1.
  EXPECT_TRUE(animation.GetEvents(&list, 0, -1));
  EXPECT_EQ(list.GetFirst(), nullptr);
}

TEST(GfxAnimation, HoldsOneReferenceOnItsKeyData) {
  const auto bytes = Support::WriteAnim(Support::AnimDesc{100, {Support::StillBone()}});
  Gfx::AnimData* data = Gfx::AnimData::Load(bytes);
  ASSERT_NE(data, nullptr);
  Spt::Ref<Gfx::AnimData> keep(data);
  auto* animation = new Animation;
  EXPECT_EQ(animation->GetKey(), Link::kUnsetKey);
  EXPECT_EQ(animation->GetCount(), 0);
  animation->SetData(data);
  EXPECT_EQ(animation->GetData(), data);
  // keep holds one reference and SetData adds the animation's own, giving 2. Releasing the last
  // Ref on the animation deletes it and drops the count back to 1.
  EXPECT_EQ(data->GetCount(), 2);
  {
    Spt::Ref<Animation> shared(animation);
  }  // the last reference deletes the animation
  EXPECT_EQ(data->GetCount(), 1);
}

}  // namespace
