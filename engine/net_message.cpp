/*
 * ListMessage::Create turns a caller's Message into a queued copy holding its own bytes, which the
 * destructor frees; the copy's data never points at the caller's buffer.
 */
#include "engine/net_message.h"

#include <cstring>

namespace Net {

ListMessage* ListMessage::Create(const Message& source) {
  if (source.length < 0 || (source.length > 0 && source.data == nullptr)) return nullptr;
  auto* copy = new ListMessage;
  if (copy == nullptr) return nullptr;
  copy->message = source;
  copy->message.data = nullptr;
  if (source.data != nullptr && source.length > 0) {
    auto* bytes = static_cast<uint8_t*>(Mem::Alloc(static_cast<size_t>(source.length)));
    if (bytes == nullptr) {
      delete copy;
      return nullptr;
    }
    std::memcpy(bytes, source.data, static_cast<size_t>(source.length));
    copy->bytes_ = bytes;
    copy->message.data = bytes;
  } else {
    // Reached with no data or zero length, so bytes_ stays null and the copy carries no data.
    copy->message.length = 0;
  }
  return copy;
}

ListMessage::~ListMessage() { Mem::Free(bytes_); }

}  // namespace Net
