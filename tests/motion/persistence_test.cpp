/*
 * Tests the binary archive's object graphs, its type registry and its archive-level records
 * against streams built by hand. A pointer field is a tag byte: 1 brings a new object as the
 * type's stream index, the type name the first time that index appears, and then the object's
 * fields; 0 is a reference made of the field type's index in the writer's table and an object id,
 * with -1 for null. Object ids count from 0 in the order objects first appear, and a reference to
 * a later id resolves when loading ends. The tests cover shared and forward references, objects of
 * the wrong type, unknown names, registration across a library close, the version record and
 * appended formatters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "motion/archive.h"
#include "motion/block_formatter.h"
#include "motion/type_manager.h"
#include "motion/version.h"
#include "tests/motion/storable_types.h"
#include "tests/support/byte_builder.h"

namespace {

using Bytes::Order;
using MotionTest::bigNode;
using MotionTest::ByteList;
using MotionTest::label;
using MotionTest::Load;
using MotionTest::LoadRoot;
using MotionTest::node;
using MotionTest::Store;
using MotionTest::StoreRoot;
using Support::ByteBuilder;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;
using ZiDivu::persistentTypeTraits;
using ZiDivu::typeManager;

// The writer's type table holds the 13 basic names first: the first class name it meets
// gets index 13.
constexpr int32_t firstTypeIndex = 13;

// Stream pieces of the binary format, written by hand.
ByteBuilder Stream() { return ByteBuilder(Order::Little); }
// NewObject(b, 0, "node") writes tag 1, stream index 0, the length 4 as 16 bits and the bytes of
// "node"; a later object of the same type passes no name.
void NewObject(ByteBuilder& b, int32_t stream_index, const char* new_name = nullptr) {
  b.U8(1).S32(stream_index);
  if (new_name != nullptr) {
    b.S16(static_cast<int16_t>(std::strlen(new_name))).Text(new_name, false);
  }
}
// The default type index 13 is "node", the first class name the writer meets in these streams.
void Reference(ByteBuilder& b, int32_t id, int32_t type_index = firstTypeIndex) {
  b.U8(0).S32(type_index).S32(id);
}
// A node with a value and two null pointers.
void LeafNode(ByteBuilder& b, int32_t stream_index, int32_t value, const char* new_name = nullptr) {
  // The leaf's two null pointers follow its value, both typed node.
  NewObject(b, stream_index, new_name);
  b.S32(value);
  Reference(b, -1);
  Reference(b, -1);
}

class Persistence : public MotionTest::PersistenceTest {};

TEST_F(Persistence, SharedObjectIsStoredOnceAndLoadsAsOneObject) {
  node* child = heapNew<node>(2);
  node* root = heapNew<node>(1);
  root->first = child;
  root->second = child;

  ByteBuilder expected = Stream();
  // The root is object id 0, with value 1.
  NewObject(expected, 0, "node");
  expected.S32(1);
  // Its first pointer brings the child as object id 1, under stream index 0 again and without the
  // name.
  LeafNode(expected, 0, 2);
  // Its second pointer refers back to id 1 instead of storing the child a second time.
  Reference(expected, 1);
  EXPECT_EQ(StoreRoot(root), expected.Bytes());
  // Deleting the originals leaves node::live() counting only what the load makes.
  FreeNodes();

  node* loaded = LoadRoot<node>(expected.Bytes());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->value, 1);
  ASSERT_NE(loaded->first, nullptr);
  EXPECT_EQ(loaded->first, loaded->second);
  EXPECT_EQ(loaded->first->value, 2);
  // Two nodes: the shared child loaded once.
  EXPECT_EQ(node::live().size(), 2u);
}

TEST_F(Persistence, ForwardReferenceResolvesWhenLoadingEnds) {
  // The root's first pointer names object 2, which the stream brings later, inside the
  // root's second pointer.
  ByteBuilder stream = Stream();
  NewObject(stream, 0, "node");
  stream.S32(1);
  Reference(stream, 2);
  NewObject(stream, 0);
  stream.S32(2);
  LeafNode(stream, 0, 3);
  Reference(stream, -1);

  // Ids follow the order of appearance: the root is 0, its second child 1 and that child's first
  // child 2, the object the root's first pointer named before it arrived.
  node* root = LoadRoot<node>(stream.Bytes());
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->second, nullptr);
  ASSERT_NE(root->second->first, nullptr);
  EXPECT_EQ(root->first, root->second->first);
  EXPECT_EQ(root->first->value, 3);
  EXPECT_EQ(node::live().size(), 3u);
}

TEST_F(Persistence, ReferenceToAnIdNoObjectTookLoadsAsNull) {
  ByteBuilder stream = Stream();
  NewObject(stream, 0, "node");
  stream.S32(1);
  // No object in this stream takes id 7, so the pointer loads as null.
  Reference(stream, 7);
  // Id 0 is the root itself, still being loaded.
  Reference(stream, 0);
  node* root = LoadRoot<node>(stream.Bytes());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->first, nullptr);
  EXPECT_EQ(root->second, root) << "a reference to the object being loaded";
}

TEST_F(Persistence, PointerFieldStoresTheDerivedObjectWholeUnderItsOwnName) {
  bigNode* big = heapNew<bigNode>();
  big->value = 5;
  big->extra = -2;
  node* root = heapNew<node>(1);
  root->first = big;

  ByteBuilder expected = Stream();
  NewObject(expected, 0, "node");
  expected.S32(1);
  // The derived object gets the next stream index, 1, and its own name, so the reader can build a
  // bigNode behind a node field.
  NewObject(expected, 1, "bigNode");
  // Its "@node" part comes inline with no tag of its own: value 5 and two null pointers.
  expected.S32(5);
  Reference(expected, -1);  // a null pointer carries its field's type: node
  Reference(expected, -1);
  // Then bigNode's own extra field as 16 bits, and finally the root's second pointer, null.
  expected.S16(-2);
  Reference(expected, -1);
  EXPECT_EQ(StoreRoot(root), expected.Bytes());
  FreeNodes();

  node* loaded = LoadRoot<node>(expected.Bytes());
  ASSERT_NE(loaded, nullptr);
  // The stream name is what makes the loaded object a bigNode.
  auto* loaded_big = dynamic_cast<bigNode*>(loaded->first);
  ASSERT_NE(loaded_big, nullptr);
  EXPECT_EQ(loaded_big->value, 5);
  EXPECT_EQ(loaded_big->extra, -2);
}

TEST_F(Persistence, ObjectOfAnotherTypeThanItsFieldFailsTheLoadAndNothingStays) {
  typeManager::validate();
  const size_t blocks_before = MotionTest::ClientMemory::live.size();
  ByteBuilder stream = Stream();
  NewObject(stream, 0, "node");
  stream.S32(1);
  LeafNode(stream, 0, 2);
  // The root's second pointer is a node field, so a label there fails the whole load.
  NewObject(stream, 1, "label");  // a label where a node must be
  stream.S16(2).Text("hi", false);
  EXPECT_EQ(LoadRoot<node>(stream.Bytes()), nullptr);
  EXPECT_TRUE(node::live().empty());
  // The root and its first child, already made when the label arrives, are deleted, and the heap
  // holds as many blocks as it did before the load.
  EXPECT_EQ(MotionTest::ClientMemory::live.size(), blocks_before);

  // Through a field of static type persistent any storable type is taken.
  ZiDivu::persistent* any = LoadRoot<ZiDivu::persistent>(
      [] {
        ByteBuilder b = Stream();
        NewObject(b, 0, "label");
        b.S16(2).Text("hi", false);
        return b.Take();
      }());
  ASSERT_NE(dynamic_cast<label*>(any), nullptr);
  EXPECT_STREQ(static_cast<label*>(any)->text.c_str(), "hi");
  heapDelete(any);
}

TEST_F(Persistence, ForwardReferenceToAnObjectOfAnotherTypeFailsTheLoad) {
  ByteBuilder stream = Stream();
  NewObject(stream, 0, "node");
  stream.S32(1);
  // The root's first pointer names id 1 before it exists; when id 1 arrives in the second pointer
  // it is a label, which the node field cannot take even though the root is loaded through a
  // persistent field.
  Reference(stream, 1);
  NewObject(stream, 1, "label");
  stream.S16(0);
  EXPECT_EQ(LoadRoot<ZiDivu::persistent>(stream.Bytes()), nullptr);
  EXPECT_TRUE(node::live().empty());
}

TEST_F(Persistence, UnknownTypeNameFailsTheLoadWithoutHalting) {
  ByteBuilder stream = Stream();
  NewObject(stream, 0, "node");
  stream.S32(1);
  // The root is made before the unknown name is read, so it has to be deleted when the load fails.
  NewObject(stream, 1, "noSuchType");
  stream.S32(0);
  EXPECT_EQ(LoadRoot<node>(stream.Bytes()), nullptr);
  EXPECT_TRUE(node::live().empty()) << "the root made before the failure is deleted";
}

TEST_F(Persistence, FailedArchiveSkipsLaterFields) {
  ByteBuilder stream = Stream();
  // 7 is neither tag, so the pointer fails and marks the archive failed.
  stream.U8(7);  // no pointer tag
  stream.S32(42);
  node* target = nullptr;
  int32_t after = -1;
  EXPECT_FALSE(Load(stream.Bytes(), [&](ZiDivu::archive& in) {
    EXPECT_FALSE(in.persistPointer("p", target));
    // A failed archive reads nothing more, so after keeps -1 although an int follows in the
    // stream.
    EXPECT_FALSE(in.persist("after", after));
  }));
  EXPECT_EQ(after, -1);
}

// ---- type registry ------------------------------------------------------------------------

TEST_F(Persistence, RegistryKeepsTheFirstTraitsOfANameAndTakesTheNewestPendingOne) {
  auto* first = heapNew<persistentTypeTraits<label>>("dup");
  // Looking up "dup" here settles it on the first traits, and the later traits with the same name
  // do not replace them.
  EXPECT_EQ(typeManager::getTypeTraits("dup"), first);
  auto* later = heapNew<persistentTypeTraits<label>>("dup");
  EXPECT_EQ(typeManager::getTypeTraits("dup"), first) << "a registered name keeps its traits";

  auto* older = heapNew<persistentTypeTraits<label>>("twin");
  auto* newer = heapNew<persistentTypeTraits<label>>("twin");
  // "twin" is first looked up only after both traits exist, and then the newer one is returned.
  EXPECT_EQ(typeManager::getTypeTraits("twin"), newer) << "pending: the newest is taken";

  for (auto* traits : {first, later, older, newer}) heapDelete(traits);
  // Deleting the traits removes their name from the registry.
  EXPECT_EQ(typeManager::getTypeTraits("dup"), nullptr) << "traits that went are not found";
}

TEST_F(Persistence, RegisteredTraitsAndTheirUnregisteredCopy) {
  // getR2 makes the registered traits once and returns them on every later call.
  ZiDivu::typeTraitsBase* r2 = node::getR2();
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(node::getR2(), r2) << "made once";
  EXPECT_EQ(typeManager::getTypeTraits("node"), r2);
  // Indices outside the table, such as -1 or 1000, find nothing.
  EXPECT_EQ(typeManager::getTypeTraits(-1), nullptr);
  EXPECT_EQ(typeManager::getTypeTraits(1000), nullptr);

  node n;
  // _r1_ gives traits with the same name and size as the registered ones, which stay out of the
  // registry.
  ZiDivu::typeTraitsBase* r1 = n._r1_();
  ASSERT_NE(r1, nullptr);
  EXPECT_NE(r1, r2);
  EXPECT_STREQ(r1->name, "node");
  EXPECT_EQ(typeManager::getTypeTraits("node"), r2) << "the copy does not register";
  EXPECT_STREQ(n.getTypeName(), "node");
  EXPECT_EQ(r1->getSize(), sizeof(node));
}

TEST_F(Persistence, TypesRegisterAgainAfterTheLibraryReopens) {
  const ByteList bytes = [] {
    ByteBuilder b = Stream();
    LeafNode(b, 0, 9, "node");
    return b.Take();
  }();
  node* before = LoadRoot<node>(bytes);
  ASSERT_NE(before, nullptr);
  heapDelete(before);

  // After cleanupAll the registry and every type's statics are gone and the test heap holds no
  // blocks.
  ZiDivu::cleanupObject::cleanupAll();  // the library closes
  EXPECT_EQ(typeManager::getTypeTraits("node"), nullptr);
  EXPECT_TRUE(MotionTest::ClientMemory::live.empty()) << "every static freed";

  // A pointer field makes its static type's traits before it loads.
  node* after = LoadRoot<node>(bytes);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->value, 9);
  // node is the first type registered after the reopen, so it takes index 0.
  EXPECT_EQ(typeManager::getTypeTraits(0), node::getR2()) << "indices count from 0 again";
}

TEST_F(Persistence, DerivedTypeMustBeRegisteredBeforeItLoads) {
  // After the close, loading through a node field makes node's traits but not bigNode's, so the
  // first load cannot find "bigNode" and fails.
  ZiDivu::cleanupObject::cleanupAll();
  ByteBuilder stream = Stream();
  NewObject(stream, 0, "bigNode");
  stream.S32(1);
  Reference(stream, -1);
  Reference(stream, -1);
  stream.S16(3);
  EXPECT_EQ(LoadRoot<node>(stream.Bytes()), nullptr);
  bigNode::getR2();
  node* loaded = LoadRoot<node>(stream.Bytes());
  ASSERT_NE(dynamic_cast<bigNode*>(loaded), nullptr);
  EXPECT_EQ(static_cast<bigNode*>(loaded)->extra, 3);
}

// ---- archive ------------------------------------------------------------------------------

TEST_F(Persistence, VersionRecordIsItsRevisionAndItsHeader) {
  ZiDivu::version record;
  record.versionID = 0;  // stamped with the running revision when written
  record.metaData = heapNew<label>();
  static_cast<label*>(record.metaData)->text.add("c");
  const ByteList bytes = Store([&](ZiDivu::archive& out) { out.persist("ver", record); });
  EXPECT_EQ(record.versionID, ZiDivu::version::runtimeVersion);

  ByteBuilder expected = Stream();
  // The record starts with its revision as an unsigned 32-bit value, then its metaData written as
  // a pointer field.
  expected.U32(39084);
  NewObject(expected, 0, "label");
  expected.S16(1).Text("c", false);
  EXPECT_EQ(bytes, expected.Bytes());

  uint32_t revision = 0;
  bool header_is_label = false;
  EXPECT_TRUE(Load(bytes, [&](ZiDivu::archive& in) {
    // Set to 1 first, so the check below shows that the loaded revision replaced it.
    in.getVersion().versionID = 1;
    in.persist("ver", in.getVersion());
    revision = in.getVersion().versionID;
    header_is_label = dynamic_cast<label*>(in.getVersion().metaData) != nullptr;
  }));
  EXPECT_EQ(revision, 39084u);
  EXPECT_TRUE(header_is_label) << "and the archive's record deletes it";
}

TEST_F(Persistence, ArchiveTakesItsDirectionAndChannelFromTheFormatter) {
  // The little-endian int 1.
  const ByteList bytes = {1, 0, 0, 0};
  int32_t value = 0;
  EXPECT_TRUE(Load(bytes, [&](ZiDivu::archive& in) {
    EXPECT_TRUE(in.isReading());
    EXPECT_NE(in.getChannel(), nullptr);
    in.persist("value", value);
  }));
  EXPECT_EQ(value, 1);
  Store([](ZiDivu::archive& out) { EXPECT_TRUE(out.isStoring()); });

  // With no channel the archive is failed from the start and every persist returns false.
  ZiDivu::consoleBinaryArchive without_channel(ZiDivu::aptr<ZiDivu::serialIPC>(), false);
  EXPECT_TRUE(without_channel.failed());
  EXPECT_FALSE(without_channel.persist("value", value));
}

TEST_F(Persistence, AppendedFormatterEndsTheOldLoadAndKeepsTheDirection) {
  // First stream: a node whose first pointer waits for object 1, which never comes.
  ByteBuilder first = Stream();
  // First stream: the root node, value 1, whose first pointer names object 1, which never arrives,
  // and whose second pointer is null.
  NewObject(first, 0, "node");
  first.S32(1);
  Reference(first, 1);
  Reference(first, -1);
  ByteBuilder second = Stream();
  // The second stream names "node" again, since its parser keeps its own type table.
  LeafNode(second, 0, 2, "node");

  const ByteList first_bytes = first.Take();
  const ByteList second_bytes = second.Take();
  node* a = nullptr;
  node* b = nullptr;
  EXPECT_TRUE(Load(first_bytes, [&](ZiDivu::archive& in) {
    in.persistPointer("p", a);
    auto* parser = heapNew<ZiDivu::consoleBinaryParser>();
    parser->setDataStream(heapNew<ZiDivu::inputDataStream>(ZiDivu::aptr<ZiDivu::serialIPC>(
        heapNew<ZiDivu::consoleMemorySerialIPC>(second_bytes.data(),
                                                static_cast<uint32_t>(second_bytes.size())))));
    // Appending the parser ends the first stream's load, so the reference to id 1 that never came
    // resolves to null, and the archive keeps reading.
    in.appendFormatter(parser);
    EXPECT_TRUE(in.isReading());
    in.persistPointer("p", b);
  }));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->first, nullptr) << "resolved when the first stream's loading ended";
  // Id 0 in the second stream is its own object, not the first stream's root.
  EXPECT_EQ(b->value, 2) << "the second stream numbers its objects from 0";
}

}  // namespace
