#pragma once
// Intrusive circular lists. A node lives inside the object it lists and names that object
// in its owner word; a list head is a node whose owner word is the head marker. An empty
// list's head, like a node in no list, points to itself both ways.
//
// Walks fetch the next node before handing out the current item, so the walker may unlink
// or delete the item it was just given (but not the one after it).

#include <cstdint>

namespace Link {

// Bucket index in [0, 2^bits) of a 32-bit key, folded down by XOR.
unsigned int FindHashIndex(unsigned int bits, unsigned int key);

// Key of a keyed node that nobody has keyed yet.
inline constexpr uint32_t kUnsetKey = 0x7FFFFFFF;

template <class T>
class Node {
 public:
  explicit Node(T* owner = nullptr) : m_owner(reinterpret_cast<uintptr_t>(owner)) {}
  ~Node() { Remove(); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // The listed object; null for a list head.
  T* GetOwner() const { return IsHead() ? nullptr : reinterpret_cast<T*>(m_owner); }
  void SetOwner(T* owner) { m_owner = reinterpret_cast<uintptr_t>(owner); }
  bool IsHead() const { return m_owner == kHeadMarker; }
  bool IsLinked() const { return m_next != this; }

  Node* GetNext() const { return m_next; }
  Node* GetPrevious() const { return m_previous; }

  // Links this node just after / just before `where`, leaving any list it was in first.
  void InsertAfter(Node* where) {
    if (where != this) {
      Remove();
      link_between(where, where->m_next);
    }
  }
  void InsertBefore(Node* where) {
    if (where != this) {
      Remove();
      link_between(where->m_previous, where);
    }
  }

  // Leaves the list; the node then points to itself.
  void Remove() {
    m_previous->m_next = m_next;
    m_next->m_previous = m_previous;
    m_next = this;
    m_previous = this;
  }

 protected:
  struct HeadTag {};
  explicit Node(HeadTag) : m_owner(kHeadMarker) {}

 private:
  // The owner word of a head. Objects are never at address 1, so no owner collides with it.
  static constexpr uintptr_t kHeadMarker = 1;

  void link_between(Node* before, Node* after) {
    m_previous = before;
    m_next = after;
    before->m_next = this;
    after->m_previous = this;
  }

  Node* m_next = this;
  uintptr_t m_owner;
  Node* m_previous = this;
};

// A node with a 32-bit key (an item's checksum in sorted lists and hash tables).
template <class T>
class KeyedNode : public Node<T> {
 public:
  explicit KeyedNode(T* owner = nullptr, uint32_t key = kUnsetKey) : Node<T>(owner), m_key(key) {}

  uint32_t GetKey() const { return m_key; }
  void SetKey(uint32_t key) { m_key = key; }

  KeyedNode* GetNextKeyed() const { return static_cast<KeyedNode*>(this->GetNext()); }

 protected:
  explicit KeyedNode(typename Node<T>::HeadTag tag) : Node<T>(tag), m_key(kUnsetKey) {}

 private:
  uint32_t m_key;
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
    m_head = &head;
    m_next = head.GetNext();
    return GetNext();
  }

  T* GetNext() {
    if (m_head == nullptr || m_next == m_head || m_next->IsHead()) {
      return nullptr;
    }
    Node<T>* current = m_next;
    m_next = current->GetNext();
    return current->GetOwner();
  }

 private:
  const Node<T>* m_head = nullptr;
  Node<T>* m_next = nullptr;
};

// Shared body of List and SortedList: a head of node type N over items of type T.
template <class T, class N>
class BasicList {
 public:
  BasicList() = default;
  BasicList(const BasicList&) = delete;
  BasicList& operator=(const BasicList&) = delete;

  bool IsEmpty() const { return !m_head.IsLinked(); }

  // Appends at the end (just before the head).
  void Append(N* node) { node->InsertBefore(&m_head); }
  // Inserts at the front (just after the head).
  void Prepend(N* node) { node->InsertAfter(&m_head); }

  // The first / last node, or the head itself when the list is empty.
  N* GetFirstNode() const { return static_cast<N*>(m_head.GetNext()); }
  N* GetLastNode() const { return static_cast<N*>(m_head.GetPrevious()); }
  const Head<N>& GetHead() const { return m_head; }
  Head<N>& GetHead() { return m_head; }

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
    ItemWalk(const Node<T>* head, const Node<T>* node) : m_head(head), m_node(node) { prefetch(); }
    T* operator*() const { return m_item; }
    ItemWalk& operator++() {
      m_node = m_next;
      prefetch();
      return *this;
    }
    bool operator==(const ItemWalk& other) const { return m_node == other.m_node; }

   private:
    void prefetch() {
      if (m_node == m_head || m_node->IsHead()) {
        m_node = m_head;
        return;
      }
      m_item = m_node->GetOwner();
      m_next = m_node->GetNext();
    }

    const Node<T>* m_head;
    const Node<T>* m_node;
    const Node<T>* m_next = nullptr;
    T* m_item = nullptr;
  };

  ItemWalk begin() const { return ItemWalk(&m_head, m_head.GetNext()); }
  ItemWalk end() const { return ItemWalk(&m_head, &m_head); }

 private:
  Head<N> m_head;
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
  explicit HashTable(unsigned int bits) : m_bits(bits & kBitsMask) {
    if (GetNumBuckets() != 0) {
      m_buckets = new SortedList<T>[GetNumBuckets()];
    }
  }
  ~HashTable() { delete[] m_buckets; }
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // 2^bits for fewer than 32 bits, else 0 (such a table holds nothing).
  unsigned int GetNumBuckets() const { return count_for(m_bits); }
  unsigned int GetBits() const { return m_bits; }

  // Keys the node and appends it to its bucket. False when the table has no buckets.
  bool Insert(KeyedNode<T>* node, uint32_t key) {
    if (m_buckets == nullptr) {
      return false;
    }
    node->SetKey(key);
    m_buckets[FindHashIndex(m_bits, key)].Append(node);
    return true;
  }

  // The first item of the key's bucket with that key, or null.
  T* Find(uint32_t key) const {
    return m_buckets == nullptr ? nullptr : m_buckets[FindHashIndex(m_bits, key)].Find(key);
  }

  const SortedList<T>& GetBucket(unsigned int index) const { return m_buckets[index]; }

  // Walks every item, bucket 0 first, each bucket from its start. Like Link::Iterator, it
  // tolerates the walker deleting the item it was just given.
  class Iterator {
   public:
    T* GetFirst(const HashTable& table) {
      m_buckets = table.m_buckets;
      m_bucket_count = table.GetNumBuckets();
      m_bucket_index = 0;
      if (m_bucket_count == 0) {
        m_buckets = nullptr;
        return nullptr;
      }
      m_head = &m_buckets[0].GetHead();
      m_next = m_head->GetNext();
      return GetNext();
    }

    T* GetNext() {
      if (m_buckets == nullptr) {
        return nullptr;
      }
      while (m_next == m_head || m_next->IsHead()) {
        if (++m_bucket_index >= m_bucket_count) {
          m_buckets = nullptr;
          return nullptr;
        }
        m_head = &m_buckets[m_bucket_index].GetHead();
        m_next = m_head->GetNext();
      }
      Node<T>* current = m_next;
      m_next = current->GetNext();
      return current->GetOwner();
    }

   private:
    const SortedList<T>* m_buckets = nullptr;
    const Node<T>* m_head = nullptr;
    Node<T>* m_next = nullptr;
    unsigned int m_bucket_count = 0;
    unsigned int m_bucket_index = 0;
  };

 private:
  static constexpr unsigned int kBitsMask = 0x3F;

  static unsigned int count_for(unsigned int bits) { return bits < 32 ? 1u << bits : 0; }

  unsigned int m_bits;
  SortedList<T>* m_buckets = nullptr;
};

}  // namespace Link
