// The internal-storage stand-in: storage paths checked and mapped into one host folder.

#include "platform/nand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "platform/host_folder.h"

namespace Plat::Nand {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Storage paths: Init makes them under the root by dropping the leading slash, and GetHomeDir
// returns kHomeDir as is.
constexpr const char* kHomeDir = "/title/ruko/data";
constexpr const char* kTempDir = "/tmp";
constexpr char kBannerMagic[4] = {'R', 'K', 'B', 'N'};
// One planned-failure slot per NandCall; Check must stay the last enumerator for this count to
// cover them all.
constexpr uint32_t kCallKinds = static_cast<uint32_t>(Plat::Test::NandCall::Check) + 1;

// The steps of a storage path, when it is well formed: absolute, not too long, and without
// empty, "." or ".." steps.
bool split(const char* path, std::vector<std::string>& steps) {
  // kMaxPath counts characters without the 0: a 64-character path passes and a 65-character one
  // fails.
  if (path == nullptr || path[0] != '/' || std::strlen(path) > kMaxPath) return false;
  std::string_view rest(path + 1);
  steps.clear();
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    // Refusing ".." here keeps a joined path from climbing out of the root by name; links are left
    // to real_inside.
    if (step.empty() || step == "." || step == "..") return false;
    steps.emplace_back(step);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (slash != std::string_view::npos && rest.empty()) return false;  // a trailing slash
  }
  return true;
}

// The real path of a host folder when it is the root or lies inside it.
bool real_inside(const std::string& root, const std::string& folder, std::string& real_path) {
  // realpath resolves every link and fails on a missing folder, so a link leading outside the root
  // ends with a path that fails the prefix test.
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return false;
  real_path = real;
  std::free(real);
  if (real_path == root) return true;
  // The next character must be '/', so root "/a/b" does not count as containing "/a/bc".
  return real_path.size() > root.size() && real_path.compare(0, root.size(), root) == 0 &&
         real_path[root.size()] == '/';
}

int32_t result_of_errno() {
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
      return kResultNoExists;
    case EEXIST:
      return kResultExists;
    case EACCES:
    case EPERM:
      return kResultAccess;
    case ENOSPC:
      return kResultMaxBlocks;
    default:
      return kResultFatal;
  }
}

}  // namespace

// The one process-wide state behind every call; mutex guards its fields, though Read and Write
// hold it only while taking a planned failure.
struct Storage {
  std::mutex mutex;
  std::string root;  // real path of the storage folder; empty without one
  struct Planned {
    int32_t result = 0;
    uint32_t after = 0;  // calls to let pass first
  };
  Planned planned[kCallKinds];
  Plat::Test::NandSpace space;
  std::set<std::string> written;  // files made, opened for writing or moved into place

  static Storage& Get() {
    static Storage storage;
    return storage;
  }

  // The planned failure of the call, taken; 0 when none. Lock held.
  int32_t take_failure(Plat::Test::NandCall call) {
    // Example: FailNandCall(Read, kResultCorrupt, 2) lets two reads pass as after counts down to
    // 0, fails the third and clears the plan, so the fourth passes.
    Planned& plan = planned[static_cast<uint32_t>(call)];
    if (plan.result == 0) return 0;
    if (plan.after > 0) {
      --plan.after;
      return 0;
    }
    const int32_t result = plan.result;
    plan = {};
    return result;
  }

  // The host path of a file path: its folder must exist inside the storage folder.
  bool file_path(const char* path, std::string& host_path) const {
    std::vector<std::string> steps;
    // "/" gives no steps and is refused; only the folders before the last step must exist, as the
    // file itself may not exist yet.
    if (root.empty() || !split(path, steps) || steps.empty()) return false;
    std::string folder = root;
    for (size_t i = 0; i + 1 < steps.size(); ++i) folder += '/' + steps[i];
    std::string real_folder;
    if (!real_inside(root, folder, real_folder)) return false;
    // The final step is not resolved: a link there is left to O_NOFOLLOW in Create and Open and to
    // lstat in Move.
    host_path = real_folder + '/' + steps.back();
    return true;
  }

  // The host path of a folder inside the storage folder.
  bool folder_path(const char* path, std::string& host_path) const {
    std::vector<std::string> steps;
    if (root.empty() || !split(path, steps)) return false;
    std::string folder = root;
    for (const std::string& step : steps) folder += '/' + step;
    return real_inside(root, folder, host_path);
  }

  static int32_t open_file(const std::string& host_path, FileInfo* info, uint8_t mode) {
    int flags = O_NOFOLLOW | O_CLOEXEC;
    if ((mode & kAccessRead) != 0 && (mode & kAccessWrite) != 0) {
      flags |= O_RDWR;
    } else if ((mode & kAccessWrite) != 0) {
      flags |= O_WRONLY;
    } else {
      flags |= O_RDONLY;
    }
    const int descriptor = ::open(host_path.c_str(), flags);
    if (descriptor < 0) return result_of_errno();
    struct stat status;
    // A folder or other non-regular file opened by name is closed again and refused, so open_file
    // stores only descriptors of regular files.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      ::close(descriptor);
      return kResultInvalid;
    }
    info->descriptor_ = descriptor;
    info->mode_ = mode;
    return kResultOk;
  }

  static int32_t transfer(FileInfo* info, void* buffer, uint32_t length, bool write) {
    // A null buffer is allowed only with length 0, which moves nothing and returns 0.
    if (info == nullptr || info->descriptor_ < 0 || (buffer == nullptr && length != 0)) return kResultInvalid;
    // The mode given to Open decides, so Write on a file opened read-only gives kResultAccess.
    if ((info->mode_ & (write ? kAccessWrite : kAccessRead)) == 0) return kResultAccess;
    auto* bytes = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < length) {
      const ssize_t moved = write ? ::write(info->descriptor_, bytes + done, length - done)
                                  : ::read(info->descriptor_, bytes + done, length - done);
      // An error after some bytes have moved returns the partial count and drops the error; only
      // an error before any byte becomes a failure result.
      if (moved < 0) return done != 0 ? static_cast<int32_t>(done) : result_of_errno();
      // Zero is end of file on read: reading past the end returns fewer bytes than asked, possibly
      // 0.
      if (moved == 0) break;
      done += static_cast<uint32_t>(moved);
    }
    return static_cast<int32_t>(done);
  }
};

FileInfo::~FileInfo() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool Mount(const char* host_folder) {
  const std::string root = HostFolderRoot(host_folder);
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  // A failed Mount clears root, so it unmounts an earlier good one; calls that resolve paths then
  // give kResultFatal.
  storage.root = root;
  return !root.empty();
}

// The console empties its temporary folder at start; so does Init.
int32_t Init() {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  if (storage.root.empty()) return kResultFatal;
  std::error_code error;
  const std::filesystem::path root(storage.root);
  // kHomeDir + 1 drops the leading slash, because appending an absolute path to a
  // std::filesystem::path replaces it rather than joining.
  std::filesystem::create_directories(root / std::string(kHomeDir + 1), error);
  if (error) return kResultFatal;
  // The removal's error is overwritten by the create that follows, so only a failure to remake
  // /tmp fails Init.
  std::filesystem::remove_all(root / std::string(kTempDir + 1), error);
  std::filesystem::create_directories(root / std::string(kTempDir + 1), error);
  return error ? kResultFatal : kResultOk;
}

int32_t GetHomeDir(char* path) {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  // A planned failure is taken before any argument is checked, as in most calls here, so it fires
  // even for bad arguments.
  if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::GetHomeDir)) return failure;
  if (storage.root.empty()) return kResultFatal;
  if (path == nullptr) return kResultInvalid;
  std::snprintf(path, kMaxPath + 1, "%s", kHomeDir);
  return kResultOk;
}

int32_t Create(const char* path, uint8_t /*permission*/, uint8_t /*attributes*/) {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::Create)) return failure;
  std::string host_path;
  // A missing parent folder gives kResultInvalid, not kResultNoExists; with nothing mounted the
  // result is kResultFatal.
  if (!storage.file_path(path, host_path)) return storage.root.empty() ? kResultFatal : kResultInvalid;
  // O_EXCL turns an existing file into EEXIST, hence kResultExists; permission and attributes are
  // ignored and the file gets 0644 less the umask.
  const int descriptor = ::open(host_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) return result_of_errno();
  ::close(descriptor);
  storage.written.insert(path);
  return kResultOk;
}

int32_t Open(const char* path, FileInfo* info, uint8_t mode) {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::Open)) return failure;
  if (info == nullptr || info->descriptor_ >= 0 || (mode & (kAccessRead | kAccessWrite)) == 0) return kResultInvalid;
  std::string host_path;
  if (!storage.file_path(path, host_path)) return storage.root.empty() ? kResultFatal : kResultInvalid;
  const int32_t result = Storage::open_file(host_path, info, mode);
  // Only a successful open with write access is recorded, whether or not anything is written
  // afterwards.
  if (result == kResultOk && (mode & kAccessWrite) != 0) storage.written.insert(path);
  return result;
}

int32_t Read(FileInfo* info, void* buffer, uint32_t length) {
  Storage& storage = Storage::Get();
  {
    // The lock covers only the planned failure; the transfer itself runs unlocked.
    Lock lock(storage.mutex);
    if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::Read)) return failure;
  }
  return Storage::transfer(info, buffer, length, false);
}

int32_t Write(FileInfo* info, const void* buffer, uint32_t length) {
  Storage& storage = Storage::Get();
  {
    Lock lock(storage.mutex);
    if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::Write)) return failure;
  }
  return Storage::transfer(info, const_cast<void*>(buffer), length, true);
}

int32_t Close(FileInfo* info) {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  // The argument is checked before the planned failure is taken, so calls on unopened records
  // leave a Close plan in place.
  if (info == nullptr || info->descriptor_ < 0) return kResultInvalid;
  // A planned failure still lets the file go, as the console's does.
  const int32_t failure = storage.take_failure(Plat::Test::NandCall::Close);
  const int closed = ::close(info->descriptor_);
  // The record is reset even when the host close fails, so it can be opened again after any Close.
  info->descriptor_ = -1;
  info->mode_ = 0;
  if (failure != 0) return failure;
  return closed == 0 ? kResultOk : kResultFatal;
}

int32_t Move(const char* path, const char* directory) {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::Move)) return failure;
  std::string from;
  std::string folder;
  if (!storage.file_path(path, from) || !storage.folder_path(directory, folder)) {
    return storage.root.empty() ? kResultFatal : kResultInvalid;
  }
  const std::string name = std::filesystem::path(from).filename().string();
  struct stat status;
  // lstat does not follow a final link, so a link named as the source is refused as not a regular
  // file rather than moved.
  if (lstat(from.c_str(), &status) != 0) return result_of_errno();
  if (!S_ISREG(status.st_mode)) return kResultInvalid;
  if (std::rename(from.c_str(), (folder + '/' + name).c_str()) != 0) return result_of_errno();
  std::string moved = directory;
  // Exactly one slash goes before the name: "/tmp" and "/tmp/" both record "/tmp/save0.dat".
  if (moved.empty() || moved.back() != '/') moved += '/';
  storage.written.insert(moved + name);
  return kResultOk;
}

int32_t Delete(const char* path) {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::Delete)) return failure;
  std::string host_path;
  if (!storage.file_path(path, host_path)) return storage.root.empty() ? kResultFatal : kResultInvalid;
  return ::unlink(host_path.c_str()) == 0 ? kResultOk : result_of_errno();
}

int32_t Check(uint32_t blocks, uint32_t files, uint32_t* answer) {
  Storage& storage = Storage::Get();
  Lock lock(storage.mutex);
  if (const int32_t failure = storage.take_failure(Plat::Test::NandCall::Check)) return failure;
  if (answer == nullptr) return kResultInvalid;
  *answer = 0;
  // Only the limits from SetNandSpace are compared; both default to UINT32_MAX, so any request
  // fits until a test lowers them.
  if (blocks > storage.space.blocks) *answer |= kCheckHomeBlocks;
  if (files > storage.space.files) *answer |= kCheckHomeFiles;
  return kResultOk;
}

void InitBanner(void* banner, uint32_t flags, const char16_t* title, const char16_t* comment) {
  if (banner == nullptr) return;
  auto* bytes = static_cast<uint8_t*>(banner);
  // BannerSize(1) bytes are cleared, so `banner` must hold at least the header, the picture and
  // one icon.
  std::memset(bytes, 0, BannerSize(1));
  std::memcpy(bytes, kBannerMagic, sizeof kBannerMagic);
  Bytes::StoreBE32(bytes + 4, flags);
  const std::pair<uint32_t, const char16_t*> texts[] = {{kBannerTitleOffset, title},
                                                        {kBannerCommentOffset, comment}};
  for (const auto& [offset, text] : texts) {
    // The loop stops at the 0, at a null text or after kBannerTextChars - 1 characters, leaving
    // the last slot 0 from the memset: a 40-character title stores 31.
    for (uint32_t i = 0; text != nullptr && i + 1 < kBannerTextChars && text[i] != 0; ++i) {
      Bytes::StoreBE16(bytes + offset + 2 * i, static_cast<uint16_t>(text[i]));
    }
  }
}

}  // namespace Plat::Nand

namespace Plat::Test {

void FailNandCall(NandCall call, int32_t result, uint32_t after) {
  Plat::Nand::Storage& storage = Plat::Nand::Storage::Get();
  std::lock_guard<std::mutex> lock(storage.mutex);
  // Replaces any earlier plan for that kind; a result of 0 cancels it, as take_failure ignores
  // such an entry.
  storage.planned[static_cast<uint32_t>(call)] = {result, after};
}

void SetNandSpace(const NandSpace& space) {
  Plat::Nand::Storage& storage = Plat::Nand::Storage::Get();
  std::lock_guard<std::mutex> lock(storage.mutex);
  storage.space = space;
}

void ResetNand() {
  Plat::Nand::Storage& storage = Plat::Nand::Storage::Get();
  std::lock_guard<std::mutex> lock(storage.mutex);
  // The written list and the mounted root are left as they are.
  for (auto& planned : storage.planned) planned = {};
  storage.space = {};
}

std::vector<std::string> TakeNandWrites() {
  Plat::Nand::Storage& storage = Plat::Nand::Storage::Get();
  std::lock_guard<std::mutex> lock(storage.mutex);
  std::vector<std::string> paths(storage.written.begin(), storage.written.end());
  storage.written.clear();
  return paths;
}

}  // namespace Plat::Test
