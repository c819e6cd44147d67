#include "core/ref.h"

namespace Ref {

namespace {

using RecordNode = Link::Node<Reference>;

// A node that marks where a notification walk stands. It names nothing, so every walk
// skips it, and it stays in the list whatever records the receiver removes.
using Cursor = RecordNode;

bool is_end(const ReferenceList& list, const RecordNode* node) {
  return node == &list.GetHead() || node->IsHead();
}

// The first record at or after the node, skipping cursors; null at the end of the list.
Reference* record_from(const ReferenceList& list, RecordNode* node) {
  for (; !is_end(list, node); node = node->GetNext())
    if (Reference* record = node->GetOwner()) return record;
  return nullptr;
}

Reference* first_record(const ReferenceList& list) { return record_from(list, list.GetFirstNode()); }

// Removes and deletes every record naming the object; returns how many there were.
int delete_records(ReferenceList& list, const ObjRef* object) {
  int deleted = 0;
  for (Reference* record = first_record(list); record != nullptr;) {
    Reference* next = record_from(list, record->GetNext());
    if (record->GetObjectRef() == object) {
      delete record;
      ++deleted;
    }
    record = next;
  }
  return deleted;
}

Maker* maker_of(const Reference* record) { return static_cast<Maker*>(record->GetObjectRef()); }
Target* target_of(const Reference* record) { return static_cast<Target*>(record->GetObjectRef()); }

}  // namespace

Target::Target() : ObjRef(0) {}

Target::~Target() {
  NotifyDependents(0, nullptr);
  while (Reference* record = first_record(dependents_)) {
    maker_of(record)->DeleteReference(this, false);
    delete record;
  }
}

void Target::DeleteDependent(Maker* maker) { delete_records(dependents_, maker); }

Reference* Target::AddDependent(Maker* maker) {
  Reference* record = new Reference(maker);
  if (record != nullptr) dependents_.Append(record);
  return record;
}

int Target::NotifyDependents(int message, void* data) {
  // The cursor goes right after the record being handled, so the walk goes on from there
  // even when the receiver deletes that record or the ones after it.
  Cursor cursor;
  for (Reference* record = first_record(dependents_); record != nullptr;
       record = record_from(dependents_, cursor.GetNext())) {
    cursor.InsertAfter(record);
    if (maker_of(record)->HandleRefMessage(this, message, data) == 1) return 1;
  }
  return 0;
}

Maker::~Maker() {
  while (Reference* record = first_record(references_)) {
    Target* target = target_of(record);
    delete record;
    target->DeleteDependent(this);
  }
}

int Maker::HandleRefMessage(ObjRef*, int, void*) { return 0; }

Reference* Maker::MakeReference(Target* target) {
  if (target == nullptr) return nullptr;
  // Both records or neither: a reference with only one side would dangle.
  Reference* own = new Reference(target);
  if (own == nullptr) return nullptr;
  Reference* theirs = target->AddDependent(this);
  if (theirs == nullptr) {
    delete own;
    return nullptr;
  }
  references_.Append(own);
  return theirs;
}

void Maker::DeleteReference(Target* target, bool tell) {
  const int deleted = delete_records(references_, target);
  if (!tell) return;
  for (int i = 0; i < deleted; ++i) target->DeleteDependent(this);
}

}  // namespace Ref
