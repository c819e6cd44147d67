#pragma once
// Audio streams: long sounds (music, dialogue) played from the disc without loading them
// whole. A stream reads a list of stream files through the asynchronous file manager into a
// ring of frames and feeds one logical channel from that ring, block by block, through the
// channel's handlers. A streamer owns a set of streams and services them all from one
// per-frame task.
//
// Stream file: frames of the stream's format, one after another, with no header; the format
// comes from whoever makes the stream.
//
// Threads: everything here runs on the main thread except the channel's next-frame and
// frames-rendered handlers, which run in the audio callback. What they share (buffered
// frames, the read position, the play position, the bytes until a restart) the main thread
// touches only under the channel's lock. The file jobs run on the file manager's worker;
// the stream only polls them.

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/async_file.h"
#include "core/filesys.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/sys_aud_format.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_sample.h"
#include "core/task.h"

namespace Sys::Audio {

class Streamer;

class Stream : public Mem::Allocated {
 public:
  enum State : int32_t { kIdle = 0, kOpening = 1, kReading = 2, kReady = 3 };

  static constexpr int kNameSize = 1024;  // terminator included
  static constexpr int32_t kDefaultFillThreshold = 2000;

  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Puts a file at the head of the list: files added later are read first. `loops`: times
  // it is read in a row (0 and 1 read it once; negative repeats it for ever). The name keeps
  // at most kNameSize - 1 characters. False without memory.
  virtual bool AddFile(const char* name, int loops);
  // Starts reading without playing.
  virtual void Preload();
  // Stop, then forget the file list and the positions; the play count goes back to 1.
  virtual void Reset();
  // Reads and plays from the start position; playback begins once the ring holds more than
  // the fill threshold, or the whole list has been read.
  virtual void Play();
  // Stops the channel, waits for the file jobs in flight and closes the file. The list, play
  // count and positions stay, so Play goes on from where the stream was.
  virtual void Stop();
  virtual void Pause();
  virtual void Resume();
  virtual void SetFillThreshold(int milliseconds);
  virtual void SetVolume(float volume);
  // Where the next Play starts, in bytes into the list (rounded down to whole frames).
  virtual void SetPlayPosition(int bytes);
  // Passes over the list; negative repeats it for ever.
  virtual void SetPlayCount(int count);
  virtual bool IsPreloaded();
  virtual bool IsPlaying();
  virtual bool IsPaused();
  virtual int GetBuffering();
  virtual int GetFillThreshold();
  virtual int GetBufferSize();
  virtual float GetVolume();
  // Bytes of the list played so far in this pass.
  virtual int GetPlayPosition();
  virtual int GetPlayCount();
  virtual const char* GetName();
  // The file being read, or null.
  virtual const char* GetFilename();

  bool IsReading() const { return reading_ && !end_of_data_; }
  Format GetFormat() const { return format_; }
  Channel* GetChannel() const { return channel_; }
  State GetState() const { return state_.load(std::memory_order_relaxed); }
  // The ring's length in frames, and the fill threshold in frames.
  int RingFrames() const { return ring_frames_; }
  int ThresholdFrames() const { return threshold_frames_; }
  int FramesPerSecond() const { return frames_per_second_; }

 private:
  friend class Streamer;

  struct FileEntry : public Mem::Allocated {
    Link::Node<FileEntry> node{this};
    char name[kNameSize] = {};
    int32_t loops = 0;
  };

  explicit Stream(Streamer* streamer);

  bool init(const Format& format, int buffer_milliseconds);
  bool make_buffer();
  bool take_channel();
  // Ring and threshold from the buffer length (only while the channel is stopped: the audio
  // callback reads the ring's length), or the threshold alone.
  void recompute_frames();
  void recompute_threshold();
  void set_name(const char* name);

  // One frame's work, from the streamer's task.
  void service();
  void service_idle();
  void start_open();
  void take_opened_file();
  // Skips the start offset's worth of the list; true when it lies in this file, which is
  // then positioned there, false when the stream moved on to the next file (or stopped).
  bool seek_to_start_offset();
  void fill();
  void finish_read();
  // The current file has no more frames: loop it, go on to the next or end the pass.
  void end_of_file();
  void check_playback();

  FileEntry* next_entry(const FileEntry* entry) const;
  void close_file();
  // Waits for the job to finish, then deletes it (closing a file it opened).
  static void wait_and_delete(File::Job*& job);

  // The channel's handlers, in the audio callback (next-frame, frames-rendered) and on the
  // main thread (done, stop).
  static bool s_next_frame(Channel* channel, const uint8_t** data, int* frames);
  static void s_frames_rendered(Channel* channel, int frames);
  static void s_done(Channel* channel);
  static void s_stopped(Channel* channel);

  void lock();
  void unlock();

  Streamer* streamer_;
  Link::Node<Stream> node_{this};
  char name_[kNameSize] = "<no name>";
  Channel* channel_ = nullptr;
  // Describes the block handed to the channel; made anew for each start.
  std::optional<Sample> sample_;
  Format format_;
  std::atomic<State> state_{kIdle};
  int32_t buffer_milliseconds_ = 0;
  int32_t fill_threshold_ = kDefaultFillThreshold;
  Link::List<FileEntry> files_;
  FileEntry* current_ = nullptr;
  int32_t loops_left_ = 0;
  File::Job* main_job_ = nullptr;
  File::Job* tail_job_ = nullptr;
  File::Stream* file_ = nullptr;
  void* raw_buffer_ = nullptr;
  int32_t buffer_bytes_ = 0;
  uint8_t* buffer_ = nullptr;
  int32_t bytes_per_frame_ = 0;
  int32_t frames_per_second_ = 0;
  int32_t threshold_frames_ = 0;
  int32_t ring_frames_ = 0;
  int32_t write_position_ = 0;
  int32_t read_position_ = 0;
  int32_t buffered_ = 0;
  bool reading_ = false;
  bool end_of_data_ = false;
  bool playing_ = false;
  std::atomic<bool> starved_{false};
  int32_t play_count_ = 1;
  int32_t plays_left_ = 0;
  int32_t start_offset_ = 0;
  int32_t start_position_ = 0;
  int32_t play_position_ = 0;
  int32_t bytes_until_restart_ = 0;
};

class Streamer : public Mem::Allocated {
 public:
  static constexpr unsigned int kServicePriority = 0x7FFFFFFF;

  // Deletes every stream it owns.
  ~Streamer();
  Streamer(const Streamer&) = delete;
  Streamer& operator=(const Streamer&) = delete;

  // A stream of `format` with a ring of `buffer_milliseconds` of audio on a channel of its
  // own; null when the ring or a channel cannot be had.
  Stream* NewStream(const char* name, const Format& format, int buffer_milliseconds);
  // A new task that services every stream each frame; the caller lists and deletes it.
  Tsk::Task<Streamer>* GetServiceTask();
  void Service();

 private:
  friend class Stream;
  friend Streamer* NewStreamer();

  Streamer() = default;
  static void s_service(Tsk::Task<Streamer>& task);

  Link::List<Stream> streams_;  // newest first
};

// Null when there is no memory for it.
Streamer* NewStreamer();

}  // namespace Sys::Audio
