#pragma once
// The support library's intrusive ring of links. The list head is a link whose item field
// holds its own address, which is how a walk knows it has come round.

namespace VUR {

class VoidLink {
 public:
  explicit VoidLink(void* item = nullptr) : item_(item) {}
  VoidLink(const VoidLink&) = delete;
  VoidLink& operator=(const VoidLink&) = delete;

  // Self-linked with no item.
  void Reset();
  // Puts the link just before or just after this one.
  void Insert(VoidLink& link);
  void Append(VoidLink& link);
  // Unlinks this link and leaves it self-linked; its item stays.
  void Remove();

  // The item or link beside this one, or null when that is the list head.
  void* Next() const;
  VoidLink* NextLink() const;
  VoidLink* PrevLink() const;

  void* Item() const { return item_; }
  void SetItem(void* item) { item_ = item; }
  bool IsLinked() const { return next_ != this; }
  bool IsHead() const { return item_ == &item_; }

 protected:
  VoidLink* next_ = this;
  VoidLink* prev_ = this;
  void* item_;
};

class VoidList : public VoidLink {
 public:
  VoidList() { item_ = &item_; }

  void Reset();
  void AddToHead(VoidLink& link) { Append(link); }
  void AddToTail(VoidLink& link) { Insert(link); }
  int NumLinks() const;
  // 0 is the first link, 1 the second ...; -1 the last, -2 the one before; null outside.
  VoidLink* GetLink(int index) const;
  void* GetItem(int index) const;
};

class VoidListIterator {
 public:
  explicit VoidListIterator(const VoidList& list) : list_(&list) {}

  void* First();
  // Null at the end and from then on.
  void* Next();

 private:
  const VoidList* list_;
  const VoidLink* current_ = nullptr;
};

}  // namespace VUR
