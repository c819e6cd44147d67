/*
 * Implements the archive's object handling. The archive owns a heap-made formatter and object
 * manager, and it resolves or drops pending pointer requests whenever a formatter is replaced or
 * loading ends. persistDynamic writes each object whole once and by id afterwards. On reading it
 * takes a null or requests an id. loadStreamObject creates an object by registered type name and
 * loads its fields one level deeper.
 */
#include "motion/archive.h"

#include "motion/block_formatter.h"
#include "motion/type_manager.h"

namespace ZiDivu {

archive::~archive() {
  // Runs while objects_ and formatter_ still exist, because finishing the requests consults
  // failed(), which reads the formatter.
  finishLoading();
  heapDelete(objects_);
  heapDelete(formatter_);
}

void archive::end_objects(bool resolve) {
  if (objects_ == nullptr) return;
  if (resolve) {
    if (!objects_->finishRequests(failed())) failed_ = true;
  } else {
    objects_->dropRequests();
  }
  heapDelete(objects_);
  objects_ = nullptr;
}

void archive::adoptFormatter(consoleFormatterBase* formatter) {
  end_objects(false);
  heapDelete(formatter_);
  formatter_ = formatter;
  // This is cleared before the null check, so a null formatter leaves no stale channel.
  channel_ = nullptr;
  if (formatter_ == nullptr) return;
  storing_ = !formatter_->getReading();
  objects_ = heapNew<consoleObjectManager>();
  // A missing manager fails the archive, but the channel is still taken and the formatter is still
  // initialised.
  if (objects_ == nullptr) fail();
  channel_ = formatter_->getIPC();
  formatter_->consoleInit(this);
}

void archive::appendFormatter(consoleFormatterBase* formatter) {
  // adoptFormatter resets the direction from the new formatter, so the saved direction is put back
  // after it.
  const bool storing = storing_;
  end_objects(true);
  adoptFormatter(formatter);
  storing_ = storing;
}

void archive::close() {
  if (formatter_ != nullptr) formatter_->close();
}

bool archive::finishLoading() {
  if (objects_ != nullptr && !objects_->finishRequests(failed())) failed_ = true;
  return !failed();
}

bool archive::checkReadCount(int64_t count, uint32_t bytesEach) {
  if (storing_) return true;
  if (!usable()) return false;
  // Zero-size elements count as one byte each. For example, count 10 with bytesEach 4 needs 40
  // bytes available.
  const uint64_t each = bytesEach == 0 ? 1 : bytesEach;
  // Bounding count by INT32_MAX keeps count * each below 2^63.
  if (count < 0 || count > INT32_MAX) return fail();
  if (static_cast<uint64_t>(count) * each > formatter_->bytesAvailable()) return fail();
  return true;
}

int32_t archive::setArrayWrap(int32_t wrap) {
  return formatter_ != nullptr ? formatter_->setArrayWrap(wrap) : 0;
}

bool archive::persistDynamic(int32_t typeIndex, int32_t nameIndex, void* slot,
                             persistent* object, typeTraitsBase& traits) {
  if (!usable()) return false;
  int32_t id = -1;
  if (storing_) {
    // A null object is written as a reference whose id stays -1.
    if (object == nullptr) return formatter_->pointerReference(typeIndex, nameIndex, id) || fail();
    bool is_new = false;
    // is_new is false when this store has already written the object, and the object is then
    // written as a reference to its id.
    if (!objects_->addObjectImpl(object, object, traits, id, is_new, false)) return fail();
    if (!is_new) return formatter_->pointerReference(typeIndex, nameIndex, id) || fail();
    int32_t count = -1;
    if (!formatter_->beginBlock(typeIndex, nameIndex, count, true)) return fail();
    object->persist(*this);
    formatter_->endBlock();
    return !failed();
  }
  if (!formatter_->pointerReference(typeIndex, nameIndex, id)) return fail();
  if (id == -1) return true;  // null: the field stays null
  // Ids below -1 cannot come from a well-formed stream.
  if (id < -1) return fail();
  return objects_->request(id, slot, traits, owning_) || fail();
}

bool archive::loadStreamObject(const char* typeName, int32_t& id) {
  id = -1;
  if (!usable() || depth_ >= maxObjectDepth) return fail();
  typeTraitsBase* traits = typeManager::getTypeTraits(typeName);
  if (traits == nullptr) return fail();  // no such type registered
  void* raw = traits->createNew();
  if (raw == nullptr) return fail();
  bool is_new = false;
  // An object the manager does not record as new fails the load, and the fresh object is deleted.
  if (!objects_->addObjectImpl(traits->getPersistent(raw), raw, *traits, id, is_new, true) ||
      !is_new) {
    traits->deleteVoid(raw);
    id = -1;
    return fail();
  }
  // The object's own fields own only what they declare themselves.
  const bool owning = owning_;
  owning_ = false;
  // depth_ bounds recursion through nested objects at maxObjectDepth.
  ++depth_;
  traits->persist(*this, raw);
  --depth_;
  owning_ = owning;
  return !failed();
}

consoleBinaryArchive::consoleBinaryArchive(const aptr<serialIPC>& channel, bool writing) {
  if (!channel) {
    fail();
    return;
  }
  channel->connect();
  if (writing) {
    consoleBinaryGenerator* generator = heapNew<consoleBinaryGenerator>();
    outputDataStream* stream = heapNew<outputDataStream>(channel);
    if (generator != nullptr && stream != nullptr) {
      generator->setDataStream(stream);
      adoptFormatter(generator);
      return;
    }
    // If either allocation fails, both are freed and control falls through to fail.
    heapDelete(generator);
    heapDelete(stream);
  } else {
    consoleBinaryParser* parser = heapNew<consoleBinaryParser>();
    inputDataStream* stream = heapNew<inputDataStream>(channel);
    if (parser != nullptr && stream != nullptr) {
      parser->setDataStream(stream);
      adoptFormatter(parser);
      return;
    }
    heapDelete(parser);
    heapDelete(stream);
  }
  fail();
}

// close lets an output stream hand over what it holds before the base destructor finishes loading.
consoleBinaryArchive::~consoleBinaryArchive() { close(); }

}  // namespace ZiDivu
