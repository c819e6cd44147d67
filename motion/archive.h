#pragma once
// The archive: what a storable class's persist member talks to. The class names its fields
// in one fixed order and the same calls store or load them, as the archive's direction
// says. Every field goes to the archive's formatter, which turns it into stream bytes; a
// binary stream holds no names, so a field is found only by its place.
//
// Field kinds:
//   persist / persistArray   a basic value or array (int16, int32, uint32, bool, float,
//                            string ...), an object or array of objects held by value (each
//                            stores itself; a single object field runs the persist of the
//                            field's static type, so a base-class field "@" + base name
//                            stores only the base's fields), or an array of object pointers
//   persistPointer           one pointer to a storable object of the field's type or of a
//                            type derived from it; null allowed
//   persistOwned             a pointer field, or a list of pointers, that owns what it
//                            points to (see below)
//
// Reading treats the stream as outside input: a malformed stream, an unknown type name, an
// object of another type than its field, a count larger than the bytes left or the heap
// giving nothing fails the load, and a failed archive skips every later field. When loading
// ends (finishLoading, or the destructor), a failed load is undone whole.
//
// Ownership: the persistence layer cannot tell an owning pointer from a plain one, so an
// owner declares its owning fields with persistOwned. Reading then gives every object one
// owning pointer at most: a stream that hands an object to a second owning field fails the
// load, which would otherwise delete the object twice once the owners go. A caller that
// takes the root it loads as its own loads it through persistOwned too, so that nothing in
// the stream can own the root as well.

#include <cstdint>
#include <type_traits>

#include "motion/aptr.h"
#include "motion/formatter.h"
#include "motion/iterator.h"
#include "motion/object_manager.h"
#include "motion/persistent.h"
#include "motion/serial_ipc.h"
#include "motion/type_names.h"
#include "motion/version.h"

namespace ZiDivu {

class archive : private streamObjectLoader {
 public:
  // How deeply objects reached through pointers may nest in a stream being read.
  static constexpr int32_t maxObjectDepth = 64;

  archive() = default;
  virtual ~archive();
  archive(const archive&) = delete;
  archive& operator=(const archive&) = delete;

  // Replaces the formatter (made by heapNew; null leaves the archive without one, failed)
  // and takes its direction. Requests of the old one are dropped unresolved.
  virtual void adoptFormatter(consoleFormatterBase* formatter);
  // Like adoptFormatter, but first ends the old formatter's loading, and keeps the
  // direction.
  virtual void appendFormatter(consoleFormatterBase* formatter);
  // One object pointer field. Writing stores object, whole the first time, as a reference
  // later, and null as a null reference. Reading loads a new object or takes a reference,
  // and stores the object into the pointer field at slot through traits, those of the
  // field's type.
  virtual bool persistDynamic(int32_t typeIndex, int32_t nameIndex, void* slot,
                              persistent* object, typeTraitsBase& traits);

  // Closes the formatter: an output stream hands over what it holds.
  void close();
  // Ends loading now (see consoleObjectManager::finishRequests); false when the load failed.
  bool finishLoading();

  bool isStoring() const { return storing_; }
  bool isReading() const { return !storing_; }
  bool failed() const { return failed_ || formatter_ == nullptr || formatter_->failed(); }
  // Marks the archive failed; returns false.
  bool fail() {
    failed_ = true;
    return false;
  }
  // Reading: whether count elements of at least bytesEach bytes can still follow in the
  // stream; a count that cannot (negative, or more than the bytes left) fails the archive.
  // Writing: true.
  bool checkReadCount(int64_t count, uint32_t bytesEach);
  // The formatter's line-wrap hint (see consoleFormatterBase::setArrayWrap).
  int32_t setArrayWrap(int32_t wrap);

  version& getVersion() { return version_; }
  consoleFormatterBase* getFormatter() const { return formatter_; }
  serialIPC* getChannel() const { return channel_; }

  // One value of any kind.
  template <class T>
  bool persist(const char* name, T& value) {
    return persistArray(name, &value, -1);
  }

  // count values at data, or the one value at data for count -1.
  template <class T>
  bool persistArray(const char* name, T* data, int32_t count) {
    if constexpr (std::is_pointer_v<T>) {
      return persistPointerArray(name, data, count);
    } else {
      return persistAux(name, data, count, persistTag<T>{});
    }
  }

  template <class T>
  bool persistAux(const char* name, T* data, int32_t count, ikTrueType);
  template <class T>
  bool persistAux(const char* name, T* data, int32_t count, ikFalseType);
  // Every element of a class array, each stored by the persist of T.
  template <class T>
  bool persistNested(iterator<T>& elements);
  template <class T>
  bool persistPointer(const char* name, T*& object) {
    return persistPointerAux(name, object);
  }
  // A field whose pointers own their objects: one object pointer, or a list of them.
  template <class T>
  bool persistOwned(const char* name, T& field);

 private:
  template <class T>
  bool persistPointerAux(const char* name, T*& object);
  // An array of object pointers: one nested block per element holding the pointer "d".
  template <class T>
  bool persistPointerArray(const char* name, T** data, int32_t count);
  // Reading into a pointer array: the old object of slot index goes, and no later slot
  // keeps a pointer to it.
  template <class T>
  static void release_old(T** data, int32_t index, int32_t count);

  bool loadStreamObject(const char* typeName, int32_t& id) override;
  bool usable() const { return objects_ != nullptr && !failed(); }
  // Ends loading with the current object manager and deletes it.
  void end_objects(bool resolve);

  consoleFormatterBase* formatter_ = nullptr;
  consoleObjectManager* objects_ = nullptr;
  bool storing_ = false;
  version version_;
  serialIPC* channel_ = nullptr;
  bool failed_ = false;
  int32_t depth_ = 0;  // objects being loaded inside one another
  bool owning_ = false;  // the pointers being read belong to an owning field
};

// The archive over a serial channel in the binary block format.
class consoleBinaryArchive : public archive {
 public:
  // An empty channel leaves the archive failed.
  consoleBinaryArchive(const aptr<serialIPC>& channel, bool writing);
  ~consoleBinaryArchive() override;
};

// An archive of kind A over a block of the caller's memory, which it neither copies nor
// frees.
template <class A>
class consoleMemoryArchive final : public A {
 public:
  // Reads the block.
  consoleMemoryArchive(const void* buffer, uint32_t size)
      : A(aptr<serialIPC>(heapNew<consoleMemorySerialIPC>(buffer, size)), false) {}
  // Writes into the block.
  consoleMemoryArchive(void* buffer, uint32_t size)
      : A(aptr<serialIPC>(heapNew<consoleMemorySerialIPC>(buffer, size)), true) {}
};

// ---- field templates ---------------------------------------------------------------------

template <class T>
bool archive::persistAux(const char* name, T* data, int32_t count, ikTrueType) {
  if (!usable()) return false;
  if (count < -1) return fail();
  const int32_t name_index = formatter_->findNameIndex(name, storing_);
  if (name_index == -1) return true;  // absent: the value stays
  if (!formatter_->beginBlock(basicType<T>::index, name_index, count, false)) return !failed();
  arrayIterator<T> values(data, count == -1 ? 1 : count);
  if (!formatter_->persistBasicType(values)) fail();
  formatter_->endBlock();
  return !failed();
}

template <class T>
bool archive::persistAux(const char* name, T* data, int32_t count, ikFalseType) {
  if (!usable()) return false;
  if (count < -1) return fail();
  const int32_t type_index = formatter_->findTypeIndex(T::typeName(), storing_);
  const int32_t name_index = formatter_->findNameIndex(name, storing_);
  if (name_index == -1) return true;
  if (!formatter_->beginBlock(type_index, name_index, count, false)) return !failed();
  if (count == -1) {
    data->T::persist(*this);
  } else {
    arrayIterator<T> elements(data, count);
    persistNested(elements);
  }
  formatter_->endBlock();
  return !failed();
}

template <class T>
bool archive::persistOwned(const char* name, T& field) {
  const bool outer = owning_;
  owning_ = true;
  bool done;
  if constexpr (std::is_pointer_v<T>) {
    done = persistPointer(name, field);
  } else {
    done = persist(name, field);
  }
  owning_ = outer;
  return done;
}

template <class T>
bool archive::persistNested(iterator<T>& elements) {
  for (; !elements.done() && usable(); ++elements) {
    formatter_->beginNestedBlock();
    (*elements).T::persist(*this);
    formatter_->endBlock();
  }
  return !failed();
}

template <class T>
bool archive::persistPointerAux(const char* name, T*& object) {
  static_assert(std::is_base_of_v<persistent, T>, "a pointer field points to a storable type");
  if (!usable()) return false;
  typeTraitsBase* traits = T::getR2();
  if (traits == nullptr) return fail();
  if (!storing_) {
    heapDelete(object);
    object = nullptr;
  }
  const char* type_name = object != nullptr ? object->getTypeName() : T::typeName();
  const int32_t type_index = formatter_->findTypeIndex(type_name, storing_);
  const int32_t name_index = formatter_->findNameIndex(name, storing_);
  return persistDynamic(type_index, name_index, &object, object, *traits);
}

template <class T>
void archive::release_old(T** data, int32_t index, int32_t count) {
  T* old = data[index];
  if (old == nullptr) return;
  for (int32_t later = index + 1; later < count; ++later) {
    if (data[later] == old) data[later] = nullptr;
  }
  heapDelete(old);
  data[index] = nullptr;
}

template <class T>
bool archive::persistPointerArray(const char* name, T** data, int32_t count) {
  if (!usable()) return false;
  if (count < -1) return fail();
  const int32_t type_index = formatter_->findTypeIndex(ptr<T>::typeName(), storing_);
  const int32_t name_index = formatter_->findNameIndex(name, storing_);
  if (name_index == -1) return true;
  if (!formatter_->beginBlock(type_index, name_index, count, false)) return !failed();
  if (count == -1) {
    persistPointerAux("d", *data);
  } else {
    for (int32_t index = 0; index < count && usable(); ++index) {
      if (!storing_) release_old(data, index, count);
      formatter_->beginNestedBlock();
      persistPointerAux("d", data[index]);
      formatter_->endBlock();
    }
  }
  formatter_->endBlock();
  return !failed();
}

}  // namespace ZiDivu
