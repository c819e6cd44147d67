#pragma once
// Stand-in for the console's internal-storage library: the storage is a host folder.
//
// Paths are absolute storage paths ("/title/ruko/data/save0.dat"), at most kMaxPath
// characters. A path with an empty, "." or ".." step, or one whose folder leads outside the
// storage folder (through a link), is refused with kResultInvalid, so nothing outside the
// folder is ever touched. Init makes the title's home directory and an empty "/tmp" inside
// the folder; files are made only in folders that exist.
//
// Space: Check answers from limits that tests set (by default there is room for anything).
// Any call can be made to fail with a result of the test's choosing through Plat::Test.
// Calls are served at once, on the calling thread.

#include <cstdint>
#include <string>
#include <vector>

namespace Plat::Nand {

inline constexpr uint32_t kMaxPath = 64;

// Results: 0 or a byte count for success, one of these for a failure.
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultAccess = -1;
inline constexpr int32_t kResultAllocFailed = -2;
inline constexpr int32_t kResultBusy = -3;
inline constexpr int32_t kResultCorrupt = -4;
inline constexpr int32_t kResultEccCrit = -5;
inline constexpr int32_t kResultExists = -6;
inline constexpr int32_t kResultInvalid = -8;
inline constexpr int32_t kResultMaxBlocks = -9;
inline constexpr int32_t kResultMaxFiles = -10;
inline constexpr int32_t kResultNoExists = -12;
inline constexpr int32_t kResultAuthentication = -15;
inline constexpr int32_t kResultFatal = -128;

// Open modes.
inline constexpr uint8_t kAccessRead = 1;
inline constexpr uint8_t kAccessWrite = 2;

// Permission bits of Create: the owner may read (0x10) and write (0x20).
inline constexpr uint8_t kPermOwnerRead = 0x10;
inline constexpr uint8_t kPermOwnerWrite = 0x20;

// Bits of Check's answer: the title's folder has too few blocks / file entries left.
inline constexpr uint32_t kCheckHomeBlocks = 0x4;
inline constexpr uint32_t kCheckHomeFiles = 0x8;

// Storage is counted in blocks of this many bytes.
inline constexpr uint32_t kBlockSize = 16'384;

// The save banner: a 160-byte header (InitBanner), then a 192 x 64 banner picture and up to
// eight 48 x 48 icons, each of 16-bit RGB5A3 texels in the 4 x 4 tiles of the graphics
// stand-in (platform/gx_texel_layout.h). Header, big-endian: "RKBN", the flags (u32), 24
// bytes of 0, the title (32 UTF-16 characters, 0-padded), the comment (likewise).
inline constexpr uint32_t kBannerHeaderSize = 160;
inline constexpr uint32_t kBannerTitleOffset = 32;
inline constexpr uint32_t kBannerCommentOffset = 96;
inline constexpr uint32_t kBannerTextChars = 32;
inline constexpr uint32_t kBannerWidth = 192;
inline constexpr uint32_t kBannerHeight = 64;
inline constexpr uint32_t kBannerIconSize = 48;
inline constexpr uint32_t kBannerMaxIcons = 8;
inline constexpr uint32_t kBannerTextureOffset = kBannerHeaderSize;
inline constexpr uint32_t kBannerIconOffset = kBannerTextureOffset + kBannerWidth * kBannerHeight * 2;
inline constexpr uint32_t kBannerIconBytes = kBannerIconSize * kBannerIconSize * 2;
// A banner with `icons` icons.
constexpr uint32_t BannerSize(uint32_t icons) { return kBannerIconOffset + icons * kBannerIconBytes; }
inline constexpr uint32_t kBannerFlagNoCopy = 0x10;

// One open file. The stand-in's own record.
class FileInfo {
 public:
  FileInfo() = default;
  ~FileInfo();
  FileInfo(const FileInfo&) = delete;
  FileInfo& operator=(const FileInfo&) = delete;

 private:
  friend struct Storage;
  friend int32_t Open(const char* path, FileInfo* info, uint8_t mode);
  friend int32_t Close(FileInfo* info);
  int descriptor_ = -1;
  uint8_t mode_ = 0;
};

// Makes a host folder the storage (never the host's root). False when it is not a folder;
// every call then fails with kResultFatal.
bool Mount(const char* host_folder);

int32_t Init();
// Copies the title's home directory (at most kMaxPath characters and the 0) into `path`.
int32_t GetHomeDir(char* path);
// Makes an empty file; kResultExists when there is one.
int32_t Create(const char* path, uint8_t permission, uint8_t attributes);
// kResultNoExists when there is no such file. `info` must not hold an open file.
int32_t Open(const char* path, FileInfo* info, uint8_t mode);
// The bytes read or written, or a failure.
int32_t Read(FileInfo* info, void* buffer, uint32_t length);
int32_t Write(FileInfo* info, const void* buffer, uint32_t length);
int32_t Close(FileInfo* info);
// Moves the file into the folder `directory` under its own name, replacing a file there
// in one step.
int32_t Move(const char* path, const char* directory);
int32_t Delete(const char* path);
// Whether `blocks` more storage blocks and `files` more file entries fit: 0, or the bits
// kCheckHomeBlocks / kCheckHomeFiles in `answer`.
int32_t Check(uint32_t blocks, uint32_t files, uint32_t* answer);
// Fills the banner's header with the flags, the title and the comment (0-terminated, cut
// at kBannerTextChars - 1 characters), and clears the banner picture and the first icon.
void InitBanner(void* banner, uint32_t flags, const char16_t* title, const char16_t* comment);

}  // namespace Plat::Nand

namespace Plat::Test {

enum class NandCall : uint8_t { GetHomeDir, Create, Open, Read, Write, Close, Move, Delete, Check };

// The call of that kind after the next `after` ones fails with `result`, doing nothing.
void FailNandCall(NandCall call, int32_t result, uint32_t after = 0);

// The blocks and file entries left in the title's folder, as Check answers.
struct NandSpace {
  uint32_t blocks = UINT32_MAX;
  uint32_t files = UINT32_MAX;
};
void SetNandSpace(const NandSpace& space);

// The files made, opened for writing or moved into a folder since the last call, by their
// paths as the program named them, sorted; it starts anew.
std::vector<std::string> TakeNandWrites();

// Forgets planned failures and puts the space back to its default.
void ResetNand();

}  // namespace Plat::Test
