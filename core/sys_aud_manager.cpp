/*
 * Keeps a fixed array of logical channels in g_Manager; each channel opens its device channel in
 * init and closes it in uninit. A channel is free while its group is null; AllocateChannel and
 * AllocateChannels hand out free channels by linking them into a group's singly linked list
 * through next_in_group. Start, Stop, Pause and Resume keep the playing and paused flags in step
 * with the device channel, and the device reports the end of a sample through sample_done.
 */
#include "core/sys_aud_manager.h"

#include <algorithm>
#include <cmath>

namespace Sys::Audio {

Manager* g_Manager = nullptr;

namespace {

// A volume taken into 0..1; NaN, which no clamp orders, keeps the one there is.
float unit_or_kept(float volume, float kept) {
  return std::isnan(volume) ? kept : std::clamp(volume, 0.0f, 1.0f);
}

}  // namespace

// --- Device channel -----------------------------------------------------------------------

void DeviceChannel::sample_done() {
  Channel* channel = channel_;
  // A report for an idle channel, or one with no logical channel, does nothing.
  if (channel == nullptr || !channel->IsPlaying()) return;
  // The flag is cleared before the done handler runs, so a handler that calls Start again meets an
  // idle channel and no stop handler fires.
  channel->flags &= ~Channel::kPlaying;
  if (channel->done_handler != nullptr) channel->done_handler(channel);
}

// --- Channel ------------------------------------------------------------------------------

bool Channel::init(Manager* owner, int position) {
  manager = owner;
  index = position;
  token = 0;
  group = nullptr;
  next_in_group = nullptr;
  flags = 0;
  volume = 1.0f;
  pitch = 1.0f;
  pan = 0.0f;
  pause_count = 0;
  priority = 0;
  sample = nullptr;
  next_frame_handler = nullptr;
  frames_rendered_handler = nullptr;
  stop_handler = nullptr;
  done_handler = nullptr;
  user_data = nullptr;
  device_channel = owner->GetDevice()->Open(this);
  return device_channel != nullptr;
}

void Channel::uninit() {
  if (device_channel != nullptr) {
    device_channel->Close();
    device_channel = nullptr;
  }
  RemoveFromGroup();
}

bool Channel::Start() {
  // Any sample still playing is stopped first, so its stop handler runs before the new one starts.
  Stop();
  if (sample == nullptr || device_channel == nullptr) return false;
  // Set before the device starts, so a sample_done raised from inside the device's Start finds a
  // playing channel it can make idle.
  flags |= kPlaying;
  if (!device_channel->Start(sample)) {
    flags &= ~kPlaying;
    return false;
  }
  return true;
}

void Channel::Stop() {
  if (!IsPlaying()) return;
  if (device_channel != nullptr) device_channel->Stop();
  flags &= ~kPlaying;
  if (stop_handler != nullptr) stop_handler(this);
}

void Channel::Pause() {
  if (!IsPlaying()) return;
  // Only the first Pause reaches the device: after two Pause calls, one Resume leaves the channel
  // paused.
  if (pause_count++ == 0) {
    if (device_channel != nullptr) device_channel->Pause();
    flags |= kPaused;
  }
}

void Channel::Resume() {
  // Resume does not check for playing, so a channel stopped while paused still unwinds its count
  // here.
  if (pause_count <= 0) return;
  if (--pause_count == 0) {
    flags &= ~kPaused;
    if (device_channel != nullptr) device_channel->Resume();
  }
}

void Channel::update() {
  if (IsPlaying() && device_channel != nullptr) device_channel->Update();
}

void Channel::RemoveFromGroup() {
  if (group != nullptr) group->remove(this);
}

float Channel::GetAudibleVolume() const {
  // With volume 0.5, master 0.8, limit 1 and group volume 2, the result is 0.8.
  const float group_volume = group != nullptr ? group->Volume() : 1.0f;
  return volume * manager->EffectiveVolume() * group_volume;
}

void Channel::SetSpeakerMask(unsigned char mask) {
  if (device_channel != nullptr) device_channel->SetSpeakerMask(mask);
}

void Channel::Lock() {
  if (device_channel != nullptr) device_channel->Lock();
}

void Channel::Unlock() {
  if (device_channel != nullptr) device_channel->Unlock();
}

// --- Group --------------------------------------------------------------------------------

Group::~Group() {
  Channel* channel = first_;
  while (channel != nullptr) {
    // The next link is read before it is cleared; no channel is stopped.
    Channel* next = channel->next_in_group;
    channel->group = nullptr;
    channel->next_in_group = nullptr;
    channel = next;
  }
}

void Group::AddChannel(Channel* channel) {
  if (channel == nullptr) return;
  // Leaving the old list first keeps the channel on one list only; adding it to its own group
  // again moves it to the head.
  channel->RemoveFromGroup();
  channel->next_in_group = first_;
  channel->group = this;
  first_ = channel;
}

void Group::remove(Channel* channel) {
  if (channel->group != this) return;
  // Walking the links through a pointer to a pointer unlinks the head and a middle member the same
  // way.
  for (Channel** link = &first_; *link != nullptr; link = &(*link)->next_in_group) {
    if (*link == channel) {
      *link = channel->next_in_group;
      break;
    }
  }
  channel->group = nullptr;
  channel->next_in_group = nullptr;
}

void Group::PauseAll() {
  for (Channel* c = first_; c != nullptr; c = c->next_in_group) c->Pause();
}

void Group::ResumeAll() {
  for (Channel* c = first_; c != nullptr; c = c->next_in_group) c->Resume();
}

// --- Manager ------------------------------------------------------------------------------

bool Manager::Setup(Device* device, int count) {
  // An existing manager counts as success without looking at the device or the count.
  if (g_Manager != nullptr) return true;
  if (device == nullptr) return false;
  Manager* manager = new Manager(device);
  if (manager == nullptr) return false;
  if (!manager->init(count)) {
    delete manager;
    return false;
  }
  g_Manager = manager;
  return true;
}

bool Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
  return true;
}

Manager::~Manager() { uninit(); }

bool Manager::init(int count) {
  const int most = device_->MaxChannels();
  // With MaxChannels 16, a count of 32 becomes 16; with MaxChannels 0 it stays 32.
  if (most != 0 && count > most) count = most;
  if (count <= 0) return false;
  channels_ = new Channel[count];
  if (channels_ == nullptr) return false;
  // Set before the loop, so the uninit after a failed channel also closes the device channels
  // already opened.
  channel_count_ = count;
  for (int i = 0; i < count; ++i) {
    if (!channels_[i].init(this, i)) {
      uninit();
      return false;
    }
  }
  return true;
}

void Manager::uninit() {
  // Sounds stop while the device channels still exist, so the stop handlers run first.
  StopAllSounds();
  for (int i = 0; i < channel_count_; ++i) channels_[i].uninit();
  delete[] channels_;
  channels_ = nullptr;
  channel_count_ = 0;
}

int Manager::AllocateChannels(Group* group, int count) {
  if (group == nullptr) return 0;
  int moved = 0;
  // A count of 0 or less moves no channel.
  for (int i = 0; i < channel_count_ && moved < count; ++i) {
    if (channels_[i].group == nullptr) {
      group->AddChannel(&channels_[i]);
      ++moved;
    }
  }
  return moved;
}

Channel* Manager::AllocateChannel() {
  for (int i = 0; i < channel_count_; ++i) {
    if (channels_[i].group == nullptr) {
      allocated_group_.AddChannel(&channels_[i]);
      return &channels_[i];
    }
  }
  return nullptr;
}

void Manager::StopAllSounds() {
  for (int i = 0; i < channel_count_; ++i) channels_[i].Stop();
}

void Manager::PauseAll() {
  for (int i = 0; i < channel_count_; ++i) channels_[i].Pause();
}

void Manager::ResumeAll() {
  for (int i = 0; i < channel_count_; ++i) channels_[i].Resume();
}

void Manager::Update() {
  device_->Update();
  for (int i = 0; i < channel_count_; ++i) channels_[i].update();
}

void Manager::SetMasterVolume(float volume) {
  master_volume_ = unit_or_kept(volume, master_volume_);
  // The product is worked out again on each change: master 0.5 and limit 0.6 give 0.3; a limit of
  // 2 is clamped to 1.
  effective_volume_ = master_volume_ * volume_limit_;
}

void Manager::SetVolumeLimit(float limit) {
  volume_limit_ = unit_or_kept(limit, volume_limit_);
  effective_volume_ = master_volume_ * volume_limit_;
}

}  // namespace Sys::Audio
