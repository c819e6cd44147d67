#pragma once
// Intrusive reference counts for shared resources and the one-word pointer that holds them.
//
// A resource derives from RefInterface<itself> (after its list node, when it has one) and
// names itself as the owner; the Release that brings the count to 0 deletes it.

namespace Spt {

// A plain counter: Release stops at nothing.
class BaseRef {
 public:
  explicit BaseRef(int count = 0) : count_(count) {}
  virtual ~BaseRef() = default;
  BaseRef(const BaseRef&) = delete;
  BaseRef& operator=(const BaseRef&) = delete;

  virtual void Acquire() { ++count_; }
  virtual void Release() { --count_; }

  int GetCount() const { return count_; }

 protected:
  int count_;
};

template <class T>
class RefInterface : public BaseRef {
 public:
  explicit RefInterface(T* owner, int count = 0) : BaseRef(count), owner_(owner) {}

  void Release() override {
    if (--count_ == 0) {
      Delete();
    }
  }

  // Destroys the owner through its (virtual) deleting destructor.
  virtual void Delete() {
    if (owner_ != nullptr) {
      delete owner_;
    }
  }

  T* GetOwner() const { return owner_; }

 private:
  T* owner_;
};

// A counted pointer to a T's RefInterface part, or null.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Implicit, like the raw pointer it stands for.
  Ref(T* object) { assign(part_of(object)); }
  Ref(const Ref& other) { assign(other.part_); }
  ~Ref() {
    if (part_ != nullptr) {
      part_->Release();
    }
  }

  Ref& operator=(T* object) {
    assign(part_of(object));
    return *this;
  }
  Ref& operator=(const Ref& other) {
    assign(other.part_);
    return *this;
  }

  T* Get() const { return part_ == nullptr ? nullptr : part_->GetOwner(); }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return part_ != nullptr; }
  bool operator==(const Ref& other) const { return part_ == other.part_; }

 private:
  static RefInterface<T>* part_of(T* object) { return object; }

  // Holding the same part again changes nothing. The new part is acquired before the old
  // one is released, so releasing the old one may not take the new one with it.
  void assign(RefInterface<T>* part) {
    if (part == part_) {
      return;
    }
    if (part != nullptr) {
      part->Acquire();
    }
    RefInterface<T>* old = part_;
    part_ = part;
    if (old != nullptr) {
      old->Release();
    }
  }

  RefInterface<T>* part_ = nullptr;
};

}  // namespace Spt
