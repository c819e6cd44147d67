#pragma once
// Intrusive reference counts for shared resources and the one-word pointer that holds them.
//
// A resource derives from RefInterface<itself> (after its list node, when it has one) and
// names itself as the owner; the Release that brings the count to 0 deletes it.

namespace Spt {

// A plain counter: Release stops at nothing.
class BaseRef {
 public:
  explicit BaseRef(int count = 0) : m_count(count) {}
  virtual ~BaseRef() = default;
  BaseRef(const BaseRef&) = delete;
  BaseRef& operator=(const BaseRef&) = delete;

  virtual void Acquire() { ++m_count; }
  virtual void Release() { --m_count; }

  int GetCount() const { return m_count; }

 protected:
  int m_count;
};

template <class T>
class RefInterface : public BaseRef {
 public:
  explicit RefInterface(T* owner, int count = 0) : BaseRef(count), m_owner(owner) {}

  void Release() override {
    if (--m_count == 0) {
      Delete();
    }
  }

  // Destroys the owner through its (virtual) deleting destructor.
  virtual void Delete() {
    if (m_owner != nullptr) {
      delete m_owner;
    }
  }

  T* GetOwner() const { return m_owner; }

 private:
  T* m_owner;
};

// A counted pointer to a T's RefInterface part, or null.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Implicit, like the raw pointer it stands for.
  Ref(T* object) { assign(part_of(object)); }
  Ref(const Ref& other) { assign(other.m_part); }
  ~Ref() {
    if (m_part != nullptr) {
      m_part->Release();
    }
  }

  Ref& operator=(T* object) {
    assign(part_of(object));
    return *this;
  }
  Ref& operator=(const Ref& other) {
    assign(other.m_part);
    return *this;
  }

  T* Get() const { return m_part == nullptr ? nullptr : m_part->GetOwner(); }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return m_part != nullptr; }
  bool operator==(const Ref& other) const { return m_part == other.m_part; }

 private:
  static RefInterface<T>* part_of(T* object) { return object; }

  // Holding the same part again changes nothing. The new part is acquired before the old
  // one is released, so releasing the old one may not take the new one with it.
  void assign(RefInterface<T>* part) {
    if (part == m_part) {
      return;
    }
    if (part != nullptr) {
      part->Acquire();
    }
    RefInterface<T>* old = m_part;
    m_part = part;
    if (old != nullptr) {
      old->Release();
    }
  }

  RefInterface<T>* m_part = nullptr;
};

}  // namespace Spt
