#pragma once
// What the image, image-info and index-map banks need of the machine that owns them, and
// the use count and list every object of those banks shares.

#include <cstdint>

#include "script/vm/vur_file.h"
#include "script/vm/vur_hbmemmanager.h"
#include "script/vm/vur_list.h"
#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace Qelvm {

class Thread;

class ImageMachine {
 public:
  // Image bytes and the image, info and index-map objects: memory that never moves.
  virtual VUR::Memory& FixedMemory() = 0;
  // Image-info bytes and their sorted indexes: blocks that may move, reached through
  // their handles.
  virtual VUR::HBMemManager& HandleHeap() = 0;
  // Image info is loaded only while the level is above 0.
  virtual int DebugLevel() const = 0;
  // The machine's initialisation test, named after the calling operation; it reports
  // the failure itself.
  virtual xbool IsReadyFor(const char* operation) = 0;
  // A null handle when the file cannot be opened.
  virtual VUR::Handle<VUR::FileInterface> OpenFile(const char* name, unsigned mode) = 0;
  // The machine's error report, with the finished text.
  virtual void ReportError(const char* message) = 0;
  // A machine exception: raised on the thread when one is given, else the machine's own.
  virtual void RaiseException(Thread* thread, const char* message) = 0;

  // Interned machine strings and identifiers, known by their handle ids. Interning adds
  // one reference and answers 0 when it fails (a null text always fails); Release takes
  // that reference back.
  virtual uint32_t InternString(const char* text) = 0;
  virtual uint32_t InternIdent(const char* text) = 0;
  virtual void ReleaseString(uint32_t id) = 0;
  virtual void ReleaseIdent(uint32_t id) = 0;
  // The text of an interned string or identifier; null for an id that names none.
  virtual const char* StringText(uint32_t id) const = 0;
  virtual const char* IdentText(uint32_t id) const = 0;

 protected:
  ~ImageMachine() = default;
};

// Formats a message (cut at 2,048 characters) and hands it to the machine's error report.
void ReportImageError(ImageMachine& machine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Whether the file can still hold `bytes` more bytes after its position; a file that
// does not know its size is taken at its word.
bool FileCanHold(const VUR::FileInterface& file, int64_t bytes);

// A bank's object: counted by the handles that hold it (the count saturates, and a
// saturated object is never flushed), deleted only by its bank.
class BankedObject {
 public:
  BankedObject(const BankedObject&) = delete;
  BankedObject& operator=(const BankedObject&) = delete;

  void Acquire() {
    if (count_ != UINT16_MAX) ++count_;
  }
  void Release() {
    if (count_ != 0 && count_ != UINT16_MAX) --count_;
  }
  uint16_t RefCount() const { return count_; }

  // Unlinks the object and gives its memory back.
  virtual void Delete() = 0;

 protected:
  BankedObject() = default;
  virtual ~BankedObject() { link_.Remove(); }

  // The neighbours in the bank's list, newest first; null at either end.
  BankedObject* newer() const { return link_.IsLinked() ? object_of(link_.PrevLink()) : nullptr; }
  BankedObject* older() const { return link_.IsLinked() ? object_of(link_.NextLink()) : nullptr; }

 private:
  template <class T>
  friend class BankList;

  static BankedObject* object_of(const VUR::VoidLink* link) {
    return link ? static_cast<BankedObject*>(link->Item()) : nullptr;
  }

  uint16_t count_ = 0;
  VUR::VoidLink link_{this};
};

// The list of one bank's objects, newest first.
template <class T>
class BankList {
 public:
  BankList() = default;
  BankList(const BankList&) = delete;
  BankList& operator=(const BankList&) = delete;
  ~BankList() { Clear(); }

  void AddToHead(T& object) { list_.AddToHead(object.link_); }
  T* First() const { return as_t(BankedObject::object_of(list_.NextLink())); }
  int Count() const { return list_.NumLinks(); }

  // Deletes every object nobody holds; the number deleted.
  int Flush() { return delete_where(false); }
  // Deletes every object, held or not.
  void Clear() { delete_where(true); }

 private:
  static T* as_t(BankedObject* object) { return static_cast<T*>(object); }

  int delete_where(bool all) {
    int deleted = 0;
    for (T* object = First(); object;) {
      T* next = as_t(BankedObject::object_of(object->link_.NextLink()));
      if (all || object->RefCount() == 0) {
        object->Delete();
        ++deleted;
      }
      object = next;
    }
    return deleted;
  }

  VUR::VoidList list_;
};

}  // namespace Qelvm
