/*
 * Runs each stream as a small state machine driven once per frame by its streamer's task: idle
 * picks the next file from the list, opening waits for the asynchronous open, ready issues a read
 * into free ring space, and reading waits for it and advances the write position. The audio
 * callback drains the same ring through the channel's next-frame and frames-rendered handlers,
 * moving the read and play positions. File ends, loops and passes are settled in end_of_file, and
 * check_playback starts the channel once enough is buffered. Stop must run before anything the
 * jobs or the callback still use is freed.
 */
#include "core/sys_aud_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/async.h"

namespace Sys::Audio {

namespace {

void copy_text(char* destination, const char* text, size_t size) {
  // A null text gives an empty name; a longer one is cut to size - 1 characters so the terminator
  // always fits.
  const size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
  if (length != 0) std::memcpy(destination, text, length);
  destination[length] = '\0';
}

Stream* stream_of(Channel* channel) { return static_cast<Stream*>(channel->user_data); }

}  // namespace

// --- Creation and destruction ------------------------------------------------------------

Stream::Stream(Streamer* streamer) : streamer_(streamer) {
  // sample_ holds a frameless Sample from the start, so &*sample_ is valid whenever the channel is
  // pointed at it.
  sample_.emplace(format_, 0, nullptr);
  Reset();
}

Stream::~Stream() {
  // Reset stops the channel and waits for the file jobs before the ring they write into is freed
  // below.
  Reset();
  if (channel_ != nullptr) {
    channel_->Stop();
    channel_->RemoveFromGroup();
    // The channel goes back to the free ones: nothing of this stream may stay on it.
    channel_->next_frame_handler = nullptr;
    channel_->frames_rendered_handler = nullptr;
    channel_->done_handler = nullptr;
    channel_->stop_handler = nullptr;
    channel_->user_data = nullptr;
    channel_->sample = nullptr;
  }
  Mem::Free(raw_buffer_);
  // Unlinking here is what lets the streamer's destructor delete streams until its list is empty.
  node_.Remove();
  sample_.reset();
}

void Stream::set_name(const char* name) {
  if (name != nullptr) copy_text(name_, name, sizeof name_);
}

bool Stream::init(const Format& format, int buffer_milliseconds) {
  format_ = format;
  buffer_milliseconds_ = buffer_milliseconds;
  sample_.emplace(format_, 0, nullptr);
  if (!make_buffer()) return false;
  // Linked before taking a channel, so a failed take leaves a stream whose destructor unlinks it
  // again.
  streamer_->streams_.Prepend(&node_);
  return take_channel();
}

bool Stream::make_buffer() {
  bytes_per_frame_ = format_.bytes_per_frame;
  // A format without whole frames, or a ring of no frames, cannot be streamed.
  if (format_.samples_per_frame == 0 || bytes_per_frame_ == 0 || buffer_milliseconds_ <= 0) {
    return false;
  }
  // Frames per second rounded up: 32000 samples a second at 14 per frame gives 32013 / 14 = 2286.
  frames_per_second_ = static_cast<int32_t>(
      (int64_t{format_.samples_per_frame} + format_.rate - 1) / format_.samples_per_frame);
  // A 500 ms ring at 2286 frames a second holds 1143 frames, 9144 bytes at 8 bytes a frame.
  const int64_t ring_frames = int64_t{frames_per_second_} * buffer_milliseconds_ / 1000;
  const int64_t bytes = ring_frames * bytes_per_frame_;
  if (ring_frames <= 0 || bytes > std::numeric_limits<int32_t>::max() - 64) return false;
  // The extra alignment bytes let buffer_ move up to the next aligned address; raw_buffer_ keeps
  // the pointer to free.
  raw_buffer_ = Mem::Alloc(static_cast<size_t>(bytes) + format_.alignment);
  if (raw_buffer_ == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(raw_buffer_);
  const uintptr_t alignment = format_.alignment > 1 ? format_.alignment : 1;
  // For example, an address ending in 0x04 with alignment 32 moves up 28 bytes; an aligned one
  // does not move.
  buffer_ = static_cast<uint8_t*>(raw_buffer_) + (alignment - address % alignment) % alignment;
  buffer_bytes_ = static_cast<int32_t>(bytes);
  write_position_ = read_position_ = buffered_ = 0;
  recompute_frames();
  return true;
}

void Stream::recompute_frames() {
  ring_frames_ = static_cast<int32_t>(int64_t{frames_per_second_} * buffer_milliseconds_ / 1000);
  recompute_threshold();
}

void Stream::recompute_threshold() {
  threshold_frames_ = static_cast<int32_t>(int64_t{frames_per_second_} * fill_threshold_ / 1000);
}

bool Stream::take_channel() {
  if (g_Manager == nullptr) return false;
  channel_ = g_Manager->AllocateChannel();
  if (channel_ == nullptr) return false;
  channel_->Stop();
  channel_->user_data = this;
  channel_->volume = 1.0f;
  channel_->pitch = 1.0f;
  channel_->pan = 0.0f;
  channel_->next_frame_handler = s_next_frame;
  channel_->frames_rendered_handler = s_frames_rendered;
  channel_->done_handler = s_done;
  channel_->stop_handler = s_stopped;
  // The channel points at the stream's own sample, which check_playback later replaces in place.
  channel_->sample = &*sample_;
  return true;
}

// --- File list, starting and stopping ----------------------------------------------------

bool Stream::AddFile(const char* name, int loops) {
  auto* entry = new FileEntry;
  if (entry == nullptr) return false;
  copy_text(entry->name, name, sizeof entry->name);
  entry->loops = loops;
  files_.Prepend(&entry->node);
  return true;
}

void Stream::Preload() {
  if (reading_) return;
  reading_ = true;
  service();
}

void Stream::Play() {
  if (playing_) return;
  reading_ = true;
  playing_ = true;
  lock();
  // Under the lock because the audio callback advances the play position.
  play_position_ = start_position_;
  unlock();
  service();
}

void Stream::Stop() {
  // The channel stops first so the callback stops taking frames from the ring before the jobs are
  // waited for.
  if (channel_ != nullptr) channel_->Stop();
  // Blocks the main thread, sleeping 1 ms at a time, until each job in flight finishes.
  wait_and_delete(main_job_);
  wait_and_delete(tail_job_);
  close_file();
  current_ = nullptr;
  reading_ = end_of_data_ = playing_ = false;
  starved_.store(false);
  state_.store(kIdle);
}

void Stream::Reset() {
  Stop();
  lock();
  play_position_ = 0;
  bytes_until_restart_ = 0;
  write_position_ = read_position_ = buffered_ = 0;
  unlock();
  start_position_ = 0;
  play_count_ = 1;
  files_.DestroyContents();
  recompute_frames();
}

void Stream::wait_and_delete(File::Job*& job) {
  if (job == nullptr) return;
  while (!job->IsFinished()) Async::Sleep(1);
  // An open that finished after its stream stopped wanting it still holds the file.
  if (job->GetType() == File::Job::kOpen && job->GetContext().stream != nullptr) {
    job->GetContext().stream->Close();
    delete job->GetContext().stream;
  }
  delete job;
  job = nullptr;
}

void Stream::close_file() {
  if (file_ == nullptr) return;
  file_->Close();
  delete file_;
  file_ = nullptr;
}

Stream::FileEntry* Stream::next_entry(const FileEntry* entry) const {
  return entry->node.GetNext()->GetOwner();
}

// --- Servicing ---------------------------------------------------------------------------

void Stream::service() {
  // A starved callback set this; the stream is stopped here on the main thread rather than in the
  // callback.
  if (starved_.load()) {
    Stop();
    return;
  }
  switch (GetState()) {
    case kIdle:
      service_idle();
      break;
    case kOpening:
      take_opened_file();
      break;
    case kReading:
      finish_read();
      break;
    case kReady:
      fill();
      break;
  }
  check_playback();
}

void Stream::service_idle() {
  if (!reading_ || end_of_data_) return;
  if (current_ == nullptr) {
    // Files are prepended, so the first in the list is the one added last.
    current_ = files_.GetFirst();
    if (current_ == nullptr) {
      Stop();
      return;
    }
    lock();
    // Play copied the start position into the play position; it becomes the byte offset to skip
    // into the list.
    start_offset_ = play_position_;
    unlock();
    plays_left_ = play_count_;
    starved_.store(false);
  }
  start_open();
}

void Stream::start_open() {
  main_job_ =
      File::g_ManagerAsync != nullptr
          ? File::g_ManagerAsync->Open(current_->name, File::kModeArchiveRead, nullptr, nullptr)
          : nullptr;
  if (main_job_ == nullptr) {
    Stop();
    return;
  }
  state_.store(kOpening);
}

void Stream::take_opened_file() {
  if (!main_job_->IsFinished()) return;
  file_ = main_job_->GetContext().stream;
  delete main_job_;
  main_job_ = nullptr;
  if (file_ == nullptr) {
    Stop();
    return;
  }
  // When the offset lies past this file, seek_to_start_offset has already opened the next file or
  // stopped, so the state is left as it set it.
  if (start_offset_ != 0 && !seek_to_start_offset()) return;
  state_.store(kReady);
  // Set after any seek, so a file entered partway still gets its full loop count.
  loops_left_ = current_->loops;
  fill();
}

bool Stream::seek_to_start_offset() {
  const int64_t length = file_->GetLength();
  // A negative loop count makes total negative, which counts as a file that never ends.
  const int64_t total = length * current_->loops;
  // A looping file holds the offset somewhere in one of its passes.
  if (length > 0 && (total < 0 || start_offset_ < total)) {
    // A 1000-byte file looped 3 times with an offset of 2500 is entered 500 bytes into its third
    // pass.
    start_offset_ = static_cast<int32_t>(start_offset_ % length);
  }
  if (start_offset_ < length) {
    // Rounded down to a whole frame: 503 with 8-byte frames becomes 496.
    start_offset_ -= start_offset_ % bytes_per_frame_;
    file_->Seek(static_cast<uint32_t>(start_offset_), File::Stream::kBaseStart);
    start_offset_ = 0;  // consumed: the files after this one start at their beginning
    return true;
  }
  // With a single pass of 1000 bytes, an offset of 2500 becomes 1500 into the next file.
  start_offset_ -= static_cast<int32_t>(length);
  close_file();
  current_ = next_entry(current_);
  if (current_ == nullptr) {
    Stop();
  } else {
    start_open();
  }
  return false;
}

void Stream::fill() {
  lock();
  // Copied under the lock, then used unlocked: the callback can only lower buffered_, which leaves
  // the free space computed below still free.
  const int32_t buffered = buffered_;
  unlock();
  // Refills once the ring has fallen to the threshold. (Waiting until it fell below would
  // never start a stream holding exactly the threshold: playback wants more than that.)
  if (buffered > threshold_frames_) return;
  int32_t free = ring_frames_ - buffered;
  if (free <= 0) return;
  const int32_t tail = ring_frames_ - write_position_;
  uint8_t* destination = buffer_ + static_cast<size_t>(write_position_) * bytes_per_frame_;
  File::AsyncManager* files = File::g_ManagerAsync;
  // The free space wraps past the ring's end: a ring of 1000, write position 900 and 300 buffered
  // give 700 free, read as 100 frames at 900 by the tail job and 600 at 0 by the main job.
  if (tail < free) {
    tail_job_ = files != nullptr
                    ? files->Read(file_, destination, bytes_per_frame_, tail, nullptr, nullptr)
                    : nullptr;
    if (tail_job_ == nullptr) {
      Stop();
      return;
    }
    free -= tail;
    destination = buffer_;
  }
  main_job_ = files != nullptr
                  ? files->Read(file_, destination, bytes_per_frame_, free, nullptr, nullptr)
                  : nullptr;
  if (main_job_ == nullptr) {
    Stop();
    return;
  }
  state_.store(kReading);
}

void Stream::finish_read() {
  if (!main_job_->IsFinished()) return;
  // Counts are in frames, since each read asked for items of one frame's size.
  int32_t got = static_cast<int32_t>(main_job_->GetContext().items_read);
  const int32_t asked = static_cast<int32_t>(main_job_->GetContext().count);
  if (tail_job_ != nullptr) {
    const auto tail_got = static_cast<int32_t>(tail_job_->GetContext().items_read);
    lock();
    buffered_ += tail_got;
    unlock();
    if (tail_got < static_cast<int32_t>(tail_job_->GetContext().count)) {
      got = 0;  // the file ended in the tail: the head read found nothing
      write_position_ += tail_got;
    } else {
      write_position_ = 0;
    }
    delete tail_job_;
    tail_job_ = nullptr;
  }
  write_position_ += got;
  lock();
  buffered_ += got;
  unlock();
  delete main_job_;
  main_job_ = nullptr;
  if (got >= asked) {
    state_.store(kReady);
    return;
  }
  end_of_file();
}

void Stream::end_of_file() {
  // Counts down to 0 once per pass; a negative count stays negative and loops for ever, and 0 or 1
  // both read the file once.
  if (loops_left_ > 0) --loops_left_;
  if (loops_left_ != 0) {
    // Rewound inside the same fill, so a looping file plays without a gap.
    file_->Seek(0, File::Stream::kBaseStart);
    state_.store(kReady);
    fill();
    return;
  }
  close_file();
  current_ = next_entry(current_);
  if (current_ != nullptr) {
    start_open();
    return;
  }
  if (plays_left_ > 0) {
    --plays_left_;
    // play_count_ falls with plays_left_, so GetPlayCount reports the passes still to come.
    --play_count_;
  }
  if (plays_left_ != 0) {
    current_ = files_.GetFirst();
    start_offset_ = 0;
    lock();
    // The position restarts once what is still buffered of this pass has played.
    bytes_until_restart_ = buffered_ * bytes_per_frame_;
    // Nothing left buffered: the new pass starts playing at once, so the position restarts now.
    if (bytes_until_restart_ == 0) play_position_ = 0;
    unlock();
    if (current_ != nullptr) start_open();
    return;
  }
  end_of_data_ = true;
  state_.store(kIdle);
}

void Stream::check_playback() {
  if (!playing_ || channel_ == nullptr || channel_->IsPlaying() || !IsPreloaded()) return;
  lock();
  // Only the part up to the ring's end is one contiguous block; a ring of 1000, read position 900
  // and 300 buffered give a first block of 100 frames.
  const int32_t frames = std::min(buffered_, ring_frames_ - read_position_);
  sample_.emplace(format_, frames,
                  buffer_ + static_cast<size_t>(read_position_) * bytes_per_frame_);
  channel_->sample = &*sample_;
  unlock();
  if (!channel_->Start()) Stop();
}

// --- Channel handlers --------------------------------------------------------------------

bool Stream::s_next_frame(Channel* channel, const uint8_t** data, int* frames) {
  Stream* stream = stream_of(channel);
  // The same contiguous block as check_playback: never past the ring's end; the rest comes on a
  // later call.
  const int32_t count = std::min(stream->buffered_, stream->ring_frames_ - stream->read_position_);
  *data = stream->buffer_ + static_cast<size_t>(stream->read_position_) * stream->bytes_per_frame_;
  *frames = count;
  if (count > 0) return true;
  // Ran dry while reading goes on: the disc did not keep up.
  if (stream->GetState() != kIdle) stream->starved_.store(true);
  return false;
}

void Stream::s_frames_rendered(Channel* channel, int frames) {
  Stream* stream = stream_of(channel);
  const int32_t bytes = frames * stream->bytes_per_frame_;
  // read_position_ wraps at the ring's end, which holds because a block never crosses it.
  stream->buffered_ -= frames;
  stream->read_position_ += frames;
  if (stream->read_position_ >= stream->ring_frames_)
    stream->read_position_ -= stream->ring_frames_;
  stream->play_position_ += bytes;
  if (stream->bytes_until_restart_ != 0) {
    stream->bytes_until_restart_ -= bytes;
    if (stream->bytes_until_restart_ <= 0) {
      // The overshoot carries into the new pass: 800 bytes left and 960 rendered leave the
      // position at 160.
      stream->play_position_ = -stream->bytes_until_restart_;
      stream->bytes_until_restart_ = 0;
    }
  }
}

void Stream::s_done(Channel* channel) {
  Stream* stream = stream_of(channel);
  stream->playing_ = false;
  // A starved end keeps the position; service will see the flag and stop the stream.
  if (stream->starved_.load()) return;
  stream->lock();
  stream->play_position_ = 0;
  stream->unlock();
}

void Stream::s_stopped(Channel*) {}

void Stream::lock() {
  if (channel_ != nullptr) channel_->Lock();
}

void Stream::unlock() {
  if (channel_ != nullptr) channel_->Unlock();
}

// --- Settings and queries ----------------------------------------------------------------

void Stream::Pause() {
  if (channel_ != nullptr) channel_->Pause();
}

void Stream::Resume() {
  if (channel_ != nullptr) channel_->Resume();
}

void Stream::SetFillThreshold(int milliseconds) {
  fill_threshold_ = milliseconds;
  recompute_threshold();
}

void Stream::SetVolume(float volume) {
  if (channel_ != nullptr) channel_->volume = volume;
}

void Stream::SetPlayPosition(int bytes) {
  const int32_t position = std::max(bytes, 0);
  // Negative positions become 0 and the rest round down to whole frames; before a ring exists the
  // position is 0.
  start_position_ = bytes_per_frame_ > 0 ? position - position % bytes_per_frame_ : 0;
}

void Stream::SetPlayCount(int count) { play_count_ = count; }

bool Stream::IsPreloaded() {
  lock();
  const bool filled = buffered_ > threshold_frames_;
  unlock();
  return filled || end_of_data_;
}

bool Stream::IsPlaying() { return playing_; }
bool Stream::IsPaused() { return channel_ != nullptr && channel_->IsPaused(); }
int Stream::GetBuffering() { return buffer_milliseconds_; }
int Stream::GetFillThreshold() { return fill_threshold_; }
int Stream::GetBufferSize() { return buffer_bytes_; }
float Stream::GetVolume() { return channel_ != nullptr ? channel_->volume : 0.0f; }

int Stream::GetPlayPosition() {
  lock();
  const int32_t position = play_position_;
  unlock();
  return position;
}

int Stream::GetPlayCount() { return play_count_; }
const char* Stream::GetName() { return name_; }
const char* Stream::GetFilename() { return current_ != nullptr ? current_->name : nullptr; }

// --- Streamer ----------------------------------------------------------------------------

Streamer* NewStreamer() { return new Streamer; }

// Each stream's destructor unlinks it, so this loop ends when the list is empty.
Streamer::~Streamer() {
  while (Stream* stream = streams_.GetFirst()) delete stream;
}

Stream* Streamer::NewStream(const char* name, const Format& format, int buffer_milliseconds) {
  auto* stream = new Stream(this);
  if (stream == nullptr) return nullptr;
  stream->set_name(name);
  if (!stream->init(format, buffer_milliseconds)) {
    delete stream;
    return nullptr;
  }
  return stream;
}

Tsk::Task<Streamer>* Streamer::GetServiceTask() {
  return new Tsk::Task<Streamer>(&s_service, *this, kServicePriority);
}

void Streamer::s_service(Tsk::Task<Streamer>& task) { task.GetData().Service(); }

void Streamer::Service() {
  Link::Iterator<Stream> walk;
  for (Stream* stream = walk.GetFirst(streams_.GetHead()); stream != nullptr;
       stream = walk.GetNext()) {
    stream->service();
  }
}

}  // namespace Sys::Audio
