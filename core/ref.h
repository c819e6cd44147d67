#pragma once
// Dependency references: objects that point at each other without dangling pointers.
//
// A Target is anything that may be pointed at; it lists the makers that depend on it. A
// Maker is a target that also points at targets. Every pointer a maker holds is a pair of
// records, one in the maker's references and one in the target's dependents. When a target
// dies its dependents hear message 0 and lose their references to it; when a maker dies
// every target it referenced forgets it. Other message numbers belong to the senders.
//
// Walks of the record lists tolerate receivers removing any record, including the one they
// were reached through.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"

namespace Ref {

// The head of every referencable object: a type tag that receivers of messages use to tell
// what kind of object they got.
class ObjRef {
 public:
  uint32_t GetTypeTag() const { return type_tag_; }

 protected:
  explicit ObjRef(uint32_t type_tag) : type_tag_(type_tag) {}
  void SetTypeTag(uint32_t type_tag) { type_tag_ = type_tag; }

 private:
  uint32_t type_tag_;
};

// One side of a reference: a node in one party's list naming the other party.
class Reference : public Link::Node<Reference>, public Mem::Allocated {
 public:
  explicit Reference(ObjRef* object) : Link::Node<Reference>(this), object_(object) {}

  ObjRef* GetObjectRef() const { return object_; }

 private:
  ObjRef* object_;
};

using ReferenceList = Link::List<Reference>;

class Maker;

class Target : public ObjRef {
 public:
  Target();
  // Tells the dependents with message 0, then has each drop its references to this target.
  virtual ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Removes and deletes every record naming the maker; nothing when it is not listed.
  virtual void DeleteDependent(Maker* maker);

  // Appends a record naming the maker (from the current allocator) and returns it; null
  // when the allocator has none to give.
  Reference* AddDependent(Maker* maker);
  // Hands the message to each dependent in the order the references were made, stopping at
  // the first that answers 1. Returns 1 if one did, else 0.
  int NotifyDependents(int message, void* data);

  const ReferenceList& GetDependents() const { return dependents_; }

 private:
  ReferenceList dependents_;
};

class Maker : public Target {
 public:
  Maker() = default;
  // Drops every reference (each target forgets this maker), then the target part tells
  // this maker's own dependents.
  ~Maker() override;

  // Sender, message and data; the answer 1 stops the sender's notification. The base
  // ignores the message and answers 0.
  virtual int HandleRefMessage(ObjRef* sender, int message, void* data);

  // Records a reference on both sides and returns the target's record. References are not
  // merged: referencing a target twice makes two records on each side. Both records come
  // from the current allocator; when either cannot be had, neither is kept and the result
  // is null.
  Reference* MakeReference(Target* target);
  // Removes and deletes every record naming the target; with tell, the target also drops
  // one dependent record per record removed here.
  void DeleteReference(Target* target, bool tell);

  const ReferenceList& GetReferences() const { return references_; }

 private:
  ReferenceList references_;
};

}  // namespace Ref
