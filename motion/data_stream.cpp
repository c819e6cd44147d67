/*
 * Buffers reads and writes over a channel in chunks. The input side peeks a chunk, copies out of
 * it, and reports the consumed bytes with read and release before fetching the next chunk or on
 * close. The output side requests a chunk, fills it, and writes its used part when full, on flush
 * or on close. Each side latches failed_, after which every call fails. Whole chunks being written
 * skip the buffer.
 */
#include "motion/data_stream.h"

#include <cstring>

namespace ZiDivu {

bool inputDataStream::readCopy(void* destination, size_t n) {
  auto* out = static_cast<uint8_t*>(destination);
  while (!failed_) {
    // The current chunk covers the rest of the request.
    if (left_ >= n) {
      if (n > 0) std::memcpy(out, cursor_, n);
      cursor_ += n;
      left_ -= static_cast<uint32_t>(n);
      return true;
    }
    // The chunk is drained, then the next one is fetched; a stopped channel or an empty peek
    // latches the failure.
    if (left_ > 0) std::memcpy(out, cursor_, left_);
    out += left_;
    n -= left_;
    cursor_ += left_;
    left_ = 0;
    if (stopped() || !get_data()) failed_ = true;
  }
  // Bytes the stream could not supply read as zeros.
  if (n > 0) std::memset(out, 0, n);
  return false;
}

uint32_t inputDataStream::bytesAvailable() {
  // Fetches a chunk only when none is left, so 0 means nothing more is available now.
  if (!failed_ && left_ == 0 && !stopped()) get_data();
  return left_;
}

void inputDataStream::commit() {
  if (chunk_ == nullptr || cursor_ == chunk_) return;
  const uint8_t* used = chunk_;
  uint32_t count = static_cast<uint32_t>(cursor_ - chunk_);
  // Reports the consumed prefix before releasing the chunk, so the channel does not show those
  // bytes again.
  channel_->read(used, count);
  channel_->release(used);
  chunk_ = cursor_ = nullptr;
  left_ = 0;
}

bool inputDataStream::get_data() {
  commit();
  const uint8_t* shown = nullptr;
  uint32_t count = chunkSize;
  channel_->peek(shown, count);
  if (shown == nullptr || count == 0) return false;
  chunk_ = cursor_ = shown;
  left_ = count;
  return true;
}

void inputDataStream::close() {
  commit();
  open_ = false;
}

outputDataStream::~outputDataStream() {
  if (open_) close();
}

bool outputDataStream::writeCopy(const void* source, size_t n) {
  const auto* in = static_cast<const uint8_t*>(source);
  while (!failed_) {
    if (space_ >= n) {
      if (n > 0) std::memcpy(cursor_, in, n);
      cursor_ += n;
      space_ -= static_cast<uint32_t>(n);
      return true;
    }
    // Writes the filled chunk before anything that follows, which keeps the bytes in order.
    if (!hand_over()) break;
    // Whole chunks bypass the current one.
    while (n >= chunkSize) {
      if (!write_piece(in)) {
        failed_ = true;
        return false;
      }
      in += chunkSize;
      n -= chunkSize;
    }
    if (n == 0) return true;
    // The remainder, shorter than a chunk, goes into a fresh chunk on the next pass of the loop.
    if (!new_chunk(n)) break;
  }
  failed_ = true;
  return false;
}

bool outputDataStream::write_piece(const uint8_t* source) {
  if (stopped()) return false;
  uint8_t* piece = channel_->request(chunkSize);
  if (piece == nullptr) return false;
  std::memcpy(piece, source, chunkSize);
  return channel_->write(piece, chunkSize);
}

bool outputDataStream::hand_over() {
  const uint32_t used = static_cast<uint32_t>(cursor_ - chunk_);
  uint8_t* chunk = chunk_;
  chunk_ = cursor_ = nullptr;
  space_ = 0;
  if (used == 0) return true;
  return channel_->write(chunk, used);
}

// A channel over a block sized to the data grants no whole chunk at its end: then ask for
// just the bytes needed.
bool outputDataStream::new_chunk(size_t needed) {
  uint32_t size = chunkSize;
  uint8_t* chunk = channel_->request(size);
  if (chunk == nullptr) {
    // A second request for only the bytes still needed.
    size = static_cast<uint32_t>(needed);
    chunk = channel_->request(size);
  }
  if (chunk == nullptr) return false;
  chunk_ = cursor_ = chunk;
  space_ = size;
  return true;
}

void outputDataStream::flush() {
  if (!failed_ && !hand_over()) failed_ = true;
}

void outputDataStream::close() {
  flush();
  open_ = false;
}

}  // namespace ZiDivu
