/*
 * All nodes sit in one array: the first buckets_ are the sentinels and the rest form the free
 * list. Reset rebuilds both chains; for example, 3 buckets and 2 extra give sentinels 0→1→2 and
 * free nodes 3→4.
 */
#include "core/ordering_table.h"

#include <cstddef>

#include "core/mem.h"

namespace OT {

Table::Table(unsigned int buckets, unsigned int extra)
    : nodes_(Mem::NewArray<Node>(static_cast<size_t>(buckets) + extra)),
      free_(nullptr),
      buckets_(buckets),
      extra_(extra) {
  // Without its nodes the table holds nothing: every key is out of range.
  if (nodes_ == nullptr) buckets_ = extra_ = 0;
  Reset();
}

Table::~Table() { Mem::DeleteArray(nodes_); }

void Table::Reset() {
  const size_t count = static_cast<size_t>(buckets_) + extra_;
  for (size_t i = 0; i < count; ++i) {
    nodes_[i].item = nullptr;
    // Links every node to the next in one chain; the cut below splits it into sentinels and free
    // list.
    nodes_[i].next = i + 1 < count ? &nodes_[i + 1] : nullptr;
  }
  free_ = extra_ > 0 ? &nodes_[buckets_] : nullptr;
  // Cut the sentinel chain off from the free list.
  if (buckets_ > 0) nodes_[buckets_ - 1].next = nullptr;
}

Node* Table::Alloc() {
  Node* node = free_;
  if (node == nullptr) return nullptr;
  free_ = node->next;
  node->next = nullptr;
  return node;
}

void Table::Insert(Node* node, unsigned int key) {
  // The node is linked as given; if its item is null, the iterator skips it like a sentinel.
  if (node == nullptr || key >= buckets_) return;
  Node& sentinel = nodes_[key];
  node->next = sentinel.next;
  sentinel.next = node;
}

void Table::Insert(void* item, unsigned int key) {
  if (key >= buckets_) return;
  Node* node = Alloc();
  if (node == nullptr) return;
  node->item = item;
  Insert(node, key);
}

void* Iterator::GetFirst(const Table* table) {
  // The walk starts at sentinel 0, so it covers every bucket in key order.
  current_ = table != nullptr && table->buckets_ > 0 ? table->nodes_ : nullptr;
  return skip_sentinels();
}

void* Iterator::GetNext() {
  if (current_ == nullptr) return nullptr;
  current_ = current_->next;
  return skip_sentinels();
}

void* Iterator::skip_sentinels() {
  while (current_ != nullptr && current_->item == nullptr) current_ = current_->next;
  return current_ != nullptr ? current_->item : nullptr;
}

}  // namespace OT
