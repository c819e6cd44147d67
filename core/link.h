#pragma once
// Intrusive circular lists. A node lives inside the object it lists and names that object
// in its owner word; a list head is a node whose owner word is the head marker. An empty
// list's head, like a node in no list, points to itself both ways.
//
// Walks fetch the next node before handing out the current item, so the walker may unlink
// or delete the item it was just given (but not the one after it).

#include <cstdint>

#include "core/mem_new.h"

namespace Link {

// Bucket index in [0, 2^bits) of a 32-bit key, folded down by XOR.
unsigned int FindHashIndex(unsigned int bits, unsigned int key);

// Key of a keyed node that nobody has keyed yet.
inline constexpr uint32_t kUnsetKey = 0x7FFFFFFF;

template <class T>
class Node {
 public:
  explicit Node(T* owner = nullptr) : owner_(reinterpret_cast<uintptr_t>(owner)) {}
  ~Node() { Remove(); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The listed object; null for a list head.
  T* GetOwner() const { return IsHead() ? nullptr : reinterpret_cast<T*>(owner_); }
  void SetOwner(T* owner) { owner_ = reinterpret_cast<uintptr_t>(owner); }
  bool IsHead() const { return owner_ == kHeadMarker; }
  bool IsLinked() const { return next_ != this; }

  Node* GetNext() const { return next_; }
  Node* GetPrevious() const { return previous_; }

  // Links this node just after / just before `where`, leaving any list it was in first.
  void InsertAfter(Node* where) {
    if (where != this) {
      Remove();
      link_between(where, where->next_);
    }
  }
  void InsertBefore(Node* where) {
    if (where != this) {
      Remove();
      link_between(where->previous_, where);
    }
  }

  // Leaves the list; the node then points to itself.
  void Remove() {
    previous_->next_ = next_;
    next_->previous_ = previous_;
    next_ = this;
    previous_ = this;
  }

 protected:
  struct HeadTag {};
  explicit Node(HeadTag) : owner_(kHeadMarker) {}

 private:
  // The owner word of a head. Objects are never at address 1, so no owner collides with it.
  static constexpr uintptr_t kHeadMarker = 1;

  void link_between(Node* before, Node* after) {
    previous_ = before;
    next_ = after;
    before->next_ = this;
    after->previous_ = this;
  }

  Node* next_ = this;
  uintptr_t owner_;
  Node* previous_ = this;
};

// A node with a 32-bit key (an item's checksum in sorted lists and hash tables).
template <class T>
class KeyedNode : public Node<T> {
 public:
  explicit KeyedNode(T* owner = nullptr, uint32_t key = kUnsetKey) : Node<T>(owner), key_(key) {}

  uint32_t GetKey() const { return key_; }
  void SetKey(uint32_t key) { key_ = key; }

  KeyedNode* GetNextKeyed() const { return static_cast<KeyedNode*>(this->GetNext()); }

 protected:
  explicit KeyedNode(typename Node<T>::HeadTag tag) : Node<T>(tag), key_(kUnsetKey) {}

 private:
  uint32_t key_;
};

// The head node of a list of N (a Node<T> or a KeyedNode<T>).
template <class N>
class Head : public N {
 public:
  Head() : N(typename N::HeadTag{}) {}
};

// Cursor of a walk. Holds the node after the item it last returned, so that item may be
// deleted before GetNext.
template <class T>
class Iterator {
 public:
  T* GetFirst(const Node<T>& head) {
    head_ = &head;
    next_ = head.GetNext();
    return GetNext();
  }

  T* GetNext() {
    if (head_ == nullptr || next_ == head_ || next_->IsHead()) {
      return nullptr;
    }
    Node<T>* current = next_;
    next_ = current->GetNext();
    return current->GetOwner();
  }

 private:
  const Node<T>* head_ = nullptr;
  Node<T>* next_ = nullptr;
};

// Shared body of List and SortedList: a head of node type N over items of type T.
template <class T, class N>
class BasicList {
 public:
  BasicList() = default;
  BasicList(const BasicList&) = delete;
  BasicList& operator=(const BasicList&) = delete;

  bool IsEmpty() const { return !head_.IsLinked(); }

  // Appends at the end (just before the head).
  void Append(N* node) { node->InsertBefore(&head_); }
  // Inserts at the front (just after the head).
  void Prepend(N* node) { node->InsertAfter(&head_); }

  // The first / last node, or the head itself when the list is empty.
  N* GetFirstNode() const { return static_cast<N*>(head_.GetNext()); }
  N* GetLastNode() const { return static_cast<N*>(head_.GetPrevious()); }
  const Head<N>& GetHead() const { return head_; }
  Head<N>& GetHead() { return head_; }

  T* GetFirst() const { return GetFirstNode()->GetOwner(); }
  T* GetLast() const { return GetLastNode()->GetOwner(); }

  // Unlinks and deletes every item. Items may unlink others from their destructors.
  void DestroyContents() {
    while (!IsEmpty()) {
      N* node = GetFirstNode();
      T* item = node->GetOwner();
      node->Remove();
      delete item;
    }
  }

  // Range-for over the items, in list order; the body may delete the item it is given.
  class ItemWalk {
   public:
    ItemWalk(const Node<T>* head, const Node<T>* node) : head_(head), node_(node) { prefetch(); }
    T* operator*() const { return item_; }
    ItemWalk& operator++() {
      node_ = next_;
      prefetch();
      return *this;
    }
    bool operator==(const ItemWalk& other) const { return node_ == other.node_; }

   private:
    void prefetch() {
      if (node_ == head_ || node_->IsHead()) {
        node_ = head_;
        return;
      }
      item_ = node_->GetOwner();
      next_ = node_->GetNext();
    }

    const Node<T>* head_;
    const Node<T>* node_;
    const Node<T>* next_ = nullptr;
    T* item_ = nullptr;
  };

  ItemWalk begin() const { return ItemWalk(&head_, head_.GetNext()); }
  ItemWalk end() const { return ItemWalk(&head_, &head_); }

 private:
  Head<N> head_;
};

// The plain intrusive list. Its nodes may be keyed nodes; the keys then mean nothing to it.
template <class T>
class List : public BasicList<T, Node<T>> {};

// A list of keyed nodes kept in the order its owner inserts them; lookups compare keys.
// Destroying it only detaches the head: the items are not deleted.
template <class T>
class SortedList : public BasicList<T, KeyedNode<T>> {
 public:
  // The first item whose key equals `key`, or null.
  T* Find(uint32_t key) const {
    KeyedNode<T>* node = FindNode(key);
    return node == nullptr ? nullptr : node->GetOwner();
  }

  KeyedNode<T>* FindNode(uint32_t key) const {
    const Node<T>* head = &this->GetHead();
    for (KeyedNode<T>* node = this->GetFirstNode(); node != head && !node->IsHead();
         node = node->GetNextKeyed()) {
      if (node->GetKey() == key) {
        return node;
      }
    }
    return nullptr;
  }
};

// An intrusive hash table: 2^bits buckets, each a keyed list; items go to the end of the
// bucket that FindHashIndex gives for their key.
template <class T>
class HashTable {
 public:
  // The bucket heads come from the current allocator; when it has none to give, the table
  // has no buckets.
  explicit HashTable(unsigned int bits) : bits_(bits & kBitsMask) {
    if (GetNumBuckets() != 0) {
      buckets_ = Mem::NewArray<SortedList<T>>(GetNumBuckets());
    }
  }
  ~HashTable() { Mem::DeleteArray(buckets_); }
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // 2^bits for fewer than 32 bits, else 0 (such a table holds nothing).
  unsigned int GetNumBuckets() const { return count_for(bits_); }
  unsigned int GetBits() const { return bits_; }

  // Keys the node and appends it to its bucket. False when the table has no buckets.
  bool Insert(KeyedNode<T>* node, uint32_t key) {
    if (buckets_ == nullptr) {
      return false;
    }
    node->SetKey(key);
    buckets_[FindHashIndex(bits_, key)].Append(node);
    return true;
  }

  // The first item of the key's bucket with that key, or null.
  T* Find(uint32_t key) const {
    return buckets_ == nullptr ? nullptr : buckets_[FindHashIndex(bits_, key)].Find(key);
  }

  const SortedList<T>& GetBucket(unsigned int index) const { return buckets_[index]; }

  // Walks every item, bucket 0 first, each bucket from its start. Like Link::Iterator, it
  // tolerates the walker deleting the item it was just given.
  class Iterator {
   public:
    T* GetFirst(const HashTable& table) {
      buckets_ = table.buckets_;
      bucket_count_ = table.GetNumBuckets();
      bucket_index_ = 0;
      if (bucket_count_ == 0) {
        buckets_ = nullptr;
        return nullptr;
      }
      head_ = &buckets_[0].GetHead();
      next_ = head_->GetNext();
      return GetNext();
    }

    T* GetNext() {
      if (buckets_ == nullptr) {
        return nullptr;
      }
      while (next_ == head_ || next_->IsHead()) {
        if (++bucket_index_ >= bucket_count_) {
          buckets_ = nullptr;
          return nullptr;
        }
        head_ = &buckets_[bucket_index_].GetHead();
        next_ = head_->GetNext();
      }
      Node<T>* current = next_;
      next_ = current->GetNext();
      return current->GetOwner();
    }

   private:
    const SortedList<T>* buckets_ = nullptr;
    const Node<T>* head_ = nullptr;
    Node<T>* next_ = nullptr;
    unsigned int bucket_count_ = 0;
    unsigned int bucket_index_ = 0;
  };

 private:
  static constexpr unsigned int kBitsMask = 0x3F;

  static unsigned int count_for(unsigned int bits) { return bits < 32 ? 1u << bits : 0; }

  unsigned int bits_;
  SortedList<T>* buckets_ = nullptr;
};

}  // namespace Link
