#pragma once
// Ordering tables: a bucket sort of draw items by an integer key, without comparisons.
//
// The first (bucket count) nodes of the table are sentinels, one per key, chained in key
// order; an item node sits in the chain right after the sentinel of its key. One walk of the
// chain yields the items in ascending key order, the most recently inserted first within a
// key. Item nodes come from a fixed free list refilled by Reset, so inserting never
// allocates: what does not fit is dropped and the caller sizes the table. The nodes come
// from the current allocator when the table is made.

namespace OT {

struct Node {
  void* item;  // null in the sentinels
  Node* next;
};

class Table {
 public:
  // Takes its nodes from the current allocator; when that has none to give, the table has
  // no buckets and drops every item.
  Table(unsigned int buckets, unsigned int extra);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Empties every bucket and gives all item nodes back to the free list; called once per
  // fill, before the items of a frame are inserted.
  void Reset();
  // Puts the item first in its bucket. A key at or above the bucket count, or a table with
  // no free node left, drops the item.
  void Insert(void* item, unsigned int key);
  // A node from the free list with its next link cleared, or null when none is left.
  Node* Alloc();
  // Links the node right after the sentinel of the key; an out-of-range key is ignored.
  void Insert(Node* node, unsigned int key);

  unsigned int GetBucketCount() const { return buckets_; }
  unsigned int GetExtraCount() const { return extra_; }

 private:
  friend class Iterator;

  Node* nodes_;
  Node* free_;
  unsigned int buckets_;
  unsigned int extra_;
};

class Iterator {
 public:
  // The first item of the table, or null when it is empty.
  void* GetFirst(const Table* table);
  // The next item, or null at the end (the iterator then holds null).
  void* GetNext();

 private:
  // Moves to the first item node from current_ on, skipping sentinels.
  void* skip_sentinels();

  const Node* current_ = nullptr;
};

// A table of items of one type with its iterator, for the callers that sort one kind of
// record.
template <typename T>
class OrderingTable {
 public:
  OrderingTable(unsigned int buckets, unsigned int extra) : table_(buckets, extra) {}

  void Reset() { table_.Reset(); }
  void Insert(T* item, unsigned int key) { table_.Insert(static_cast<void*>(item), key); }
  T* GetFirst() { return static_cast<T*>(iterator_.GetFirst(&table_)); }
  T* GetNext() { return static_cast<T*>(iterator_.GetNext()); }

  unsigned int GetBucketCount() const { return table_.GetBucketCount(); }
  Table& GetTable() { return table_; }
  const Table& GetTable() const { return table_; }

 private:
  Table table_;
  Iterator iterator_;
};

}  // namespace OT
