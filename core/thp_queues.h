#pragma once
// The movie player's message queues and threads, shared by its parts (core/thp_*.cpp).

#include <cstdint>

#include "core/thp_player.h"
#include "platform/os.h"

namespace ThpQueues {

template <int32_t Capacity>
struct Queue {
  Plat::Os::MessageQueue queue;
  Plat::Os::Message slots[Capacity] = {};

  void Init() { Plat::Os::InitMessageQueue(queue, slots, Capacity); }
  bool Send(void* message, bool block) {
    return Plat::Os::SendMessage(queue, message, block ? Plat::Os::kMessageBlock : Plat::Os::kMessageNoBlock);
  }
  void* Receive(bool block) {
    Plat::Os::Message message = nullptr;
    Plat::Os::ReceiveMessage(queue, &message, block ? Plat::Os::kMessageBlock : Plat::Os::kMessageNoBlock);
    return message;
  }
};

extern Queue<kThpReadBuffers> g_free_read;
extern Queue<kThpReadBuffers> g_read_filled;
extern Queue<kThpReadBuffers> g_read_audio_done;  // read buffers whose sound is decoded
extern Queue<kThpTextureSets> g_free_texture;
extern Queue<kThpTextureSets> g_decoded_texture;
extern Queue<kThpTextureSets> g_used_texture;
extern Queue<kThpAudioBuffers> g_free_audio;
extern Queue<kThpAudioBuffers> g_decoded_audio;
extern Queue<1> g_prepare_ready;

// The prepare-ready messages.
inline void* const kPrepareFailed = nullptr;
inline void* const kPrepareDone = reinterpret_cast<void*>(uintptr_t{1});

inline constexpr int kReaderPriority = 8;
inline constexpr int kAudioDecoderPriority = 12;
inline constexpr int kVideoDecoderPriority = 20;
inline constexpr uint32_t kThreadStackSize = 4096;

// Makes the reader (from disc, or over the movie data in memory) and the decoders, suspended.
bool CreateThreads();
void StartThreads();
// Cancels them and waits until they have stopped.
void StopThreads();

}  // namespace ThpQueues
