/*
 * Tests the binary generator and parser that write and read the stream: basic values in
 * little-endian order, whole and scattered arrays, strings with a 16-bit length prefix, and the
 * pointer tags for null, new and referenced objects. Writer puts a generator over a heap-made
 * VectorChannel and returns that channel's bytes from Finish. Reader puts a parser over a memory
 * channel on its own copy of the bytes. RecordingLoader takes the archive's place: the parser
 * calls it back whenever a pointer tag opens a new object. Most tests hand a Writer's bytes, or
 * bytes built with ByteBuilder, to a Reader and compare what comes back.
 */
#include "motion/block_formatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/motion/test_heap.h"
#include "tests/motion/vector_channel.h"
#include "tests/support/byte_builder.h"

namespace {

using Bytes::Order;
using MotionTest::ClientMemory;
using MotionTest::VectorChannel;
using Support::ByteBuilder;
using ZiDivu::aptr;
using ZiDivu::arrayIterator;
using ZiDivu::consoleBinaryGenerator;
using ZiDivu::consoleBinaryParser;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;
using ZiDivu::serialIPC;
using ZiDivu::sstring;

using ByteList = std::vector<uint8_t>;

// A binary generator writing into a vector channel.
class Writer {
 public:
  // channel_ is declared before shared_, so shared_ is built from the pointer already set. The raw
  // pointer is kept so that Finish can still read the channel's data after the generator has it.
  Writer() : channel_(heapNew<VectorChannel>()), shared_(channel_) {
    generator_ = heapNew<consoleBinaryGenerator>();
    // The data stream is built over the same channel that shared_ holds. So everything the
    // generator writes lands in channel_->data.
    generator_->setDataStream(heapNew<ZiDivu::outputDataStream>(shared_));
  }
  ~Writer() { heapDelete(generator_); }

  consoleBinaryGenerator* operator->() { return generator_; }

  template <class T>
  Writer& Put(T value) {
    // A one-element iterator over the local copy. Each single value therefore takes the same
    // persistBasicType path that arrays take.
    arrayIterator<T> one(&value, 1);
    EXPECT_TRUE(generator_->persistBasicType(one));
    return *this;
  }
  Writer& PutString(const char* text) {
    // A string goes out as an int16 length followed by its characters, with no terminator. For
    // example, "ab" becomes 02 00 61 62, and "" is only 00 00.
    sstring value;
    EXPECT_TRUE(value.add(text));
    arrayIterator<sstring> one(&value, 1);
    EXPECT_TRUE(generator_->persistBasicType(one));
    return *this;
  }
  // Opens a new object of the named type, as the archive does for a pointer.
  Writer& NewObject(const char* type) {
    // Passing true adds the name to the type table if it is new. The Put calls that follow are
    // then the new object's fields. The test of stream indices shows the bytes that this writes.
    const int32_t type_index = generator_->findTypeIndex(type, true);
    int32_t count = -1;
    EXPECT_TRUE(generator_->beginBlock(type_index, 0, count, true));
    return *this;
  }
  ByteList Finish() {
    // The generator is closed first, and then a copy of everything the channel received is
    // returned.
    generator_->close();
    return channel_->data;
  }

 private:
  VectorChannel* channel_;
  aptr<serialIPC> shared_;
  consoleBinaryGenerator* generator_;
};

// A binary parser over a copy of the bytes, held in memory.
class Reader {
 public:
  // bytes_ is declared before channel_, so the vector is moved in first. The memory channel then
  // points at the Reader's own storage, which lives exactly as long as the Reader.
  explicit Reader(ByteList bytes)
      : bytes_(std::move(bytes)),
        channel_(heapNew<ZiDivu::consoleMemorySerialIPC>(
            static_cast<const uint8_t*>(bytes_.data()), static_cast<uint32_t>(bytes_.size()))),
        shared_(channel_) {
    parser_ = heapNew<consoleBinaryParser>();
    parser_->setDataStream(heapNew<ZiDivu::inputDataStream>(shared_));
  }
  ~Reader() { heapDelete(parser_); }

  consoleBinaryParser* operator->() { return parser_; }
  consoleBinaryParser& parser() { return *parser_; }
  // The channel's status flags, for example serialIPC::noDataLeft after a read has run past the
  // end.
  uint32_t Status() const { return channel_->getStatus(); }

  template <class T>
  T Get(bool expect_ok = true) {
    // The value is value-initialised, so a read that fails hands back zero (or an empty string).
    // expect_ok lets failure tests check that the parser returned false.
    T value{};
    arrayIterator<T> one(&value, 1);
    EXPECT_EQ(parser_->persistBasicType(one), expect_ok);
    return value;
  }
  std::string GetString(bool expect_ok = true) {
    sstring value;
    arrayIterator<sstring> one(&value, 1);
    EXPECT_EQ(parser_->persistBasicType(one), expect_ok);
    return value.c_str();
  }

 private:
  const ByteList bytes_;
  ZiDivu::consoleMemorySerialIPC* channel_;
  aptr<serialIPC> shared_;
  consoleBinaryParser* parser_;
};

// Stands in for the archive: numbers each new object and loads its one int32 field.
class RecordingLoader final : public ZiDivu::streamObjectLoader {
 public:
  explicit RecordingLoader(Reader& reader) : reader_(reader) {
    // Registers this loader with the parser. From then on, pointerReference calls loadStreamObject
    // for each new-object tag.
    reader_->consoleInit(this);
  }
  bool loadStreamObject(const char* typeName, int32_t& id) override {
    // When refuse is set, this returns before recording anything, so the parser takes its failure
    // path and types stays empty.
    if (refuse) return false;
    types.push_back(typeName);
    // Ids are handed out 0, 1, 2 in load order. The object's single int32 field is read straight
    // after its type name, from the same parser.
    id = next_id_++;
    fields.push_back(reader_.Get<int>());
    return true;
  }

  std::vector<std::string> types;
  std::vector<int> fields;
  bool refuse = false;

 private:
  Reader& reader_;
  int32_t next_id_ = 0;
};

int32_t read_pointer(Reader& reader, bool expect_ok = true) {
  // The id starts at 1234, so a test can see whether pointerReference wrote it. Every failing case
  // shown expects -1 back.
  int32_t id = 1234;
  EXPECT_EQ(reader->pointerReference(0, 0, id), expect_ok);
  return id;
}

class BlockFormatter : public MotionTest::LibraryHeapTest {};

TEST_F(BlockFormatter, BasicValuesAreLittleEndian) {
  struct Case {
    const char* what;
    void (*put)(Writer&);
    ByteList expected;
  };
  // The expected bytes are little-endian. Float 1.0 is the IEEE 754 value 0x3F800000, stored low
  // byte first as 00 00 80 3F. A bool takes one byte.
  const Case cases[] = {
      {"int32 1", [](Writer& w) { w.Put<int>(1); }, {0x01, 0x00, 0x00, 0x00}},
      {"int32 -2", [](Writer& w) { w.Put<int>(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"uint32", [](Writer& w) { w.Put<unsigned>(0xA1B2C3D4u); }, {0xD4, 0xC3, 0xB2, 0xA1}},
      {"int16 -2", [](Writer& w) { w.Put<short>(-2); }, {0xFE, 0xFF}},
      {"uint16", [](Writer& w) { w.Put<unsigned short>(0x1234); }, {0x34, 0x12}},
      {"float 1.0", [](Writer& w) { w.Put<float>(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"double 1.0", [](Writer& w) { w.Put<double>(1.0); },
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
      {"bool", [](Writer& w) { w.Put<bool>(true).Put<bool>(false); }, {0x01, 0x00}},
      {"chars", [](Writer& w) { w.Put<char>('A').Put<signed char>(-1).Put<unsigned char>(7); },
       {0x41, 0xFF, 0x07}},
      {"empty string", [](Writer& w) { w.PutString(""); }, {0x00, 0x00}},
      {"string", [](Writer& w) { w.PutString("ab"); }, {0x02, 0x00, 0x61, 0x62}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh Writer, so each byte list holds only that case's output.
    Writer writer;
    c.put(writer);
    EXPECT_EQ(writer.Finish(), c.expected) << c.what;
  }
}

TEST_F(BlockFormatter, ArrayIsItsValuesBackToBackAndTheCallersValuesStay) {
  std::vector<short> values(1500);
  // The values i*3-700 run from -700 at i=0 up to 3797 at i=1499, so both signs appear and every
  // value fits in a short.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<short>(i * 3 - 700);
  const std::vector<short> original = values;
  Writer writer;
  arrayIterator<short> all(values.data(), static_cast<int32_t>(values.size()));
  ASSERT_TRUE(writer->persistBasicType(all));
  const ByteList bytes = writer.Finish();
  // Comparing with the copy shows that writing leaves the caller's array as it was.
  EXPECT_EQ(values, original);

  ByteBuilder expected(Order::Little);
  // The expected bytes are just 1500 little-endian int16 values, 3000 bytes, with no count in
  // front.
  for (short v : original) expected.S16(v);
  EXPECT_EQ(bytes, expected.Bytes());

  Reader reader(bytes);
  std::vector<short> loaded(values.size());
  arrayIterator<short> into(loaded.data(), static_cast<int32_t>(loaded.size()));
  ASSERT_TRUE(reader->persistBasicType(into));
  EXPECT_EQ(loaded, original);
}

// Walks every other element of an array: not one block.
template <class T>
class StrideIterator final : public ZiDivu::iterator<T> {
 public:
  // end_ lies 2*count elements past first, so done() is reached after count steps of two. The
  // array must therefore hold 2*count elements. For count 3, the iterator visits indices 0, 2 and
  // 4.
  StrideIterator(T* first, int32_t count) : current_(first), end_(first + 2 * count), count_(count) {}
  bool done() const override { return current_ == end_; }
  T& operator*() override { return *current_; }
  StrideIterator& operator++() override {
    current_ += 2;
    return *this;
  }
  StrideIterator& operator--() override {
    current_ -= 2;
    return *this;
  }
  int32_t getCount() const override { return count_; }

 private:
  T* current_;
  T* end_;
  int32_t count_;
};

TEST_F(BlockFormatter, ScatteredValuesGoOneByOne) {
  float values[6] = {1.5f, 0.0f, -2.25f, 0.0f, 1e30f, 0.0f};
  Writer writer;
  StrideIterator<float> out(values, 3);
  // The iterator is not one contiguous block, but the output is still only the three floats, 12
  // bytes, back to back.
  ASSERT_TRUE(writer->persistBasicType(out));
  const ByteList bytes = writer.Finish();
  EXPECT_EQ(bytes, ByteBuilder(Order::Little).F32(1.5f).F32(-2.25f).F32(1e30f).Bytes());

  float loaded[6] = {};
  Reader reader(bytes);
  StrideIterator<float> in(loaded, 3);
  ASSERT_TRUE(reader->persistBasicType(in));
  EXPECT_EQ(loaded[0], 1.5f);
  EXPECT_EQ(loaded[2], -2.25f);
  EXPECT_EQ(loaded[4], 1e30f);
  // The odd slots were never visited, so they keep their zero.
  EXPECT_EQ(loaded[1], 0.0f);
}

TEST_F(BlockFormatter, EveryBasicTypeReadsBackWhatWasWritten) {
  Writer writer;
  // Each type is written at or near one of its limits, for example -32768, 65535, -128 and 255.
  writer.Put<int>(-123456).Put<unsigned>(4000000000u).Put<short>(-32768)
      .Put<unsigned short>(65535).Put<float>(-0.375f).Put<double>(2.5e-300)
      .Put<bool>(true).Put<char>('z').Put<signed char>(-128).Put<unsigned char>(255)
      .PutString("readableHeader");
  Reader reader(writer.Finish());
  EXPECT_EQ(reader.Get<int>(), -123456);
  EXPECT_EQ(reader.Get<unsigned>(), 4000000000u);
  EXPECT_EQ(reader.Get<short>(), -32768);
  EXPECT_EQ(reader.Get<unsigned short>(), 65535);
  EXPECT_EQ(reader.Get<float>(), -0.375f);
  EXPECT_EQ(reader.Get<double>(), 2.5e-300);
  EXPECT_TRUE(reader.Get<bool>());
  EXPECT_EQ(reader.Get<char>(), 'z');
  EXPECT_EQ(reader.Get<signed char>(), -128);
  EXPECT_EQ(reader.Get<unsigned char>(), 255);
  EXPECT_EQ(reader.GetString(), "readableHeader");
  EXPECT_FALSE(reader->failed());
}

TEST_F(BlockFormatter, AnyNonZeroByteReadsAsTrue) {
  const ByteList bytes = {0x02, 0x00, 0xFF};
  Reader reader(bytes);
  // flags[1] starts true, so the test shows that a 0x00 byte overwrites it with false. Both 0x02
  // and 0xFF read as true.
  bool flags[3] = {false, true, false};
  arrayIterator<bool> all(flags, 3);
  ASSERT_TRUE(reader->persistBasicType(all));
  EXPECT_TRUE(flags[0]);
  EXPECT_FALSE(flags[1]);
  EXPECT_TRUE(flags[2]);
}

TEST_F(BlockFormatter, NullPointerIsTagTypeIndexAndMinusOne) {
  Writer writer;
  const int32_t type_index = writer->findTypeIndex("motion", true);
  EXPECT_EQ(type_index, 13) << "after the thirteen basic names";
  int32_t id = -1;
  ASSERT_TRUE(writer->pointerReference(type_index, 0, id));
  // A null pointer is the tag byte 0, then the int32 type index 13 (0x0D), then the int32 id -1.
  EXPECT_EQ(writer.Finish(), (ByteList{0x00, 0x0D, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(BlockFormatter, NewTypesTakeTheNextStreamIndexAndTheirNameOnlyOnce) {
  Writer writer;
  writer.NewObject("motion").Put<int>(10);
  writer.NewObject("metadata").Put<int>(11);
  writer.NewObject("nameMap").Put<int>(12);
  writer.NewObject("motion").Put<int>(13);
  int32_t id = 1;
  ASSERT_TRUE(writer->pointerReference(writer->findTypeIndex("motion", false), 0, id));

  ByteBuilder expected(Order::Little);
  // The first "motion" is tag 1, stream index 0, its name length 6, its name, and then its field.
  // Stream indices count from 0 in order of first use, unlike the writer's table index 13.
  expected.U8(1).S32(0).S16(6).Text("motion", false).S32(10);
  expected.U8(1).S32(1).S16(8).Text("metadata", false).S32(11);
  expected.U8(1).S32(2).S16(7).Text("nameMap", false).S32(12);
  // A type already named is written as tag 1 and its stream index alone, without its name again.
  expected.U8(1).S32(0).S32(13);
  // The reference is tag 0, the writer's type index 13 and the id 1.
  expected.U8(0).S32(13).S32(1);
  EXPECT_EQ(writer.Finish(), expected.Bytes());
}

TEST_F(BlockFormatter, ParserLoadsNewObjectsThroughTheArchiveAndReturnsReferences) {
  ByteBuilder stream(Order::Little);
  stream.U8(1).S32(0).S16(6).Text("motion", false).S32(10);
  stream.U8(1).S32(1).S16(8).Text("metadata", false).S32(11);
  stream.U8(1).S32(2).S16(7).Text("nameMap", false).S32(12);
  stream.U8(1).S32(0).S32(13);
  // Type index 99 was never declared, yet this reference still yields id 1.
  stream.U8(0).S32(99).S32(1);
  // Tag 0 with id -1 reads back as -1 without calling the loader.
  stream.U8(0).S32(13).S32(-1);
  Reader reader(stream.Bytes());
  RecordingLoader loader(reader);
  EXPECT_EQ(read_pointer(reader), 0);
  EXPECT_EQ(read_pointer(reader), 1);
  EXPECT_EQ(read_pointer(reader), 2);
  EXPECT_EQ(read_pointer(reader), 3);
  EXPECT_EQ(read_pointer(reader), 1) << "a reference gives its id; its type index is unused";
  EXPECT_EQ(read_pointer(reader), -1);
  EXPECT_EQ(loader.types, (std::vector<std::string>{"motion", "metadata", "nameMap", "motion"}));
  EXPECT_EQ(loader.fields, (std::vector<int>{10, 11, 12, 13}));
  EXPECT_FALSE(reader->failed());
}

TEST_F(BlockFormatter, MalformedPointersFailTheRead) {
  struct Case {
    const char* what;
    ByteList bytes;
  };
  const Case cases[] = {
      {"unknown tag", ByteBuilder(Order::Little).U8(2).S32(0).S16(1).Text("m", false).Take()},
      {"new index out of order", ByteBuilder(Order::Little).U8(1).S32(1).S16(1).Text("m", false).Take()},
      {"empty type name", ByteBuilder(Order::Little).U8(1).S32(0).S16(0).Take()},
      {"negative name length", ByteBuilder(Order::Little).U8(1).S32(0).S16(-1).Take()},
      {"name cut short", ByteBuilder(Order::Little).U8(1).S32(0).S16(9).Text("mot", false).Take()},
      {"reference cut short", ByteBuilder(Order::Little).U8(0).S32(0).U8(1).Take()},
      {"nothing at all", {}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh Reader and loader, so that one case's failure does not carry into the
    // next.
    Reader reader(c.bytes);
    RecordingLoader loader(reader);
    // Every case fails before any object reaches the loader, and the id comes back as -1, not the
    // 1234 it started at.
    EXPECT_EQ(read_pointer(reader, false), -1) << c.what;
    EXPECT_TRUE(reader->failed()) << c.what;
    EXPECT_TRUE(loader.types.empty()) << c.what;
  }
}

TEST_F(BlockFormatter, NewObjectFailsWithoutAnArchiveOrWhenTheArchiveRefuses) {
  const ByteList bytes = ByteBuilder(Order::Little).U8(1).S32(0).S16(1).Text("m", false).S32(5).Take();
  {
    // This Reader has no loader registered, so the new-object tag fails. The Reader is destroyed
    // at the end of this block.
    Reader reader(bytes);
    read_pointer(reader, false);
  }
  Reader reader(bytes);
  RecordingLoader loader(reader);
  loader.refuse = true;
  read_pointer(reader, false);
  EXPECT_TRUE(reader->failed());
}

TEST_F(BlockFormatter, ReadingPastTheEndFailsAndTheChannelReportsNoData) {
  const ByteList bytes = {0x01, 0x00};
  Reader reader(bytes);
  // Only two bytes are there for a four-byte int. The read fails, gives zero, and sets noDataLeft
  // on the channel.
  EXPECT_EQ(reader.Get<int>(false), 0) << "a value cut short reads as zero";
  EXPECT_NE(reader.Status() & serialIPC::noDataLeft, 0u);
  EXPECT_EQ(reader.Get<short>(false), 0) << "and the parser stays failed";
  EXPECT_TRUE(reader->failed());
}

TEST_F(BlockFormatter, NegativeStringLengthIsRefusedBeforeAnythingIsAllocated) {
  const ByteList bytes = ByteBuilder(Order::Little).S16(-5).Text("abcde", false).Take();
  Reader reader(bytes);
  // ClientMemory::requests counts allocations. An unchanged count shows that the length -5 was
  // refused before any storage was asked for.
  const size_t blocks_before = ClientMemory::requests.size();
  EXPECT_EQ(reader.GetString(false), "");
  EXPECT_EQ(ClientMemory::requests.size(), blocks_before);
  EXPECT_TRUE(reader->failed());
}

TEST_F(BlockFormatter, StringLongerThanItsLengthFieldIsRefusedOnWriting) {
  // 32767 is the largest length an int16 field holds; 32768 is one past it.
  const std::string longest(32767, 'x');
  const std::string too_long(32768, 'x');
  Writer writer;
  EXPECT_TRUE(writer->writeSizeAndString(longest.c_str()));
  // The refused call returns false and leaves the generator failed.
  EXPECT_FALSE(writer->writeSizeAndString(too_long.c_str()));
  EXPECT_TRUE(writer->failed());

  const ByteList bytes = writer.Finish();
  // The output is only the 2-byte length and the 32767 characters of the string that was accepted.
  ASSERT_EQ(bytes.size(), 2u + longest.size()) << "nothing of the refused text was written";
  Reader reader(bytes);
  EXPECT_EQ(reader.GetString(), longest);
}

TEST_F(BlockFormatter, TypeTablesStartWithTheBasicNames) {
  Writer writer;
  // The writer's type table begins with the basic names, where "int32" sits at 4. Passing false
  // looks a name up without adding it, which gives -1 for an unknown name.
  EXPECT_EQ(writer->findTypeIndex("int32", false), 4);
  EXPECT_EQ(writer->findTypeIndex("motion", false), -1);
  EXPECT_EQ(writer->findTypeIndex("motion", true), 13);
  EXPECT_EQ(writer->findNameIndex("fieldName", true), 0);
  EXPECT_FALSE(writer->getReading());

  const ByteList none;
  Reader reader(none);
  // The reader's type table starts empty, so the first type it adds takes index 0. Name tables
  // start empty on both sides.
  EXPECT_EQ(reader->findTypeIndex("motion", true), 0);
  EXPECT_EQ(reader->findNameIndex("fieldName", true), 0);
  EXPECT_TRUE(reader->getReading());
}

TEST_F(BlockFormatter, FieldErrorTexts) {
  using ZiDivu::consoleIOException;
  EXPECT_STREQ(consoleIOException::msg(0),
               "size mismatch reading an array or collection value into a single field");
  EXPECT_STREQ(consoleIOException::msg(3), "array/collection size mismatch");
  // msg gives null outside its table, as both 4 and -1 show.
  EXPECT_EQ(consoleIOException::msg(4), nullptr);
  EXPECT_EQ(consoleIOException::msg(-1), nullptr);
}

void write_long_long() {
  // The generator has no stream form for long long. Putting one prints the message and ends the
  // process with exit code 1.
  Writer writer;
  writer.Put<long long>(1);
}

TEST_F(BlockFormatter, SixtyFourBitIntegersHaveNoFormAndHalt) {
  // EXPECT_EXIT runs the call in a child process. The expected text is a regular expression, hence
  // the escaped final dot.
  EXPECT_EXIT(write_long_long(), ::testing::ExitedWithCode(1),
              "ZiDivu: toUni: Implement case long long\nMachine halt\\.\n");
}

}  // namespace
