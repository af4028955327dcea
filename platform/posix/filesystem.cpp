/*
 * Implements the archive's file operations on POSIX with lstat, open flags and rename, so a
 * symbolic link at a file's own name is not followed and no open truncates. The folder helpers
 * strip trailing separators, and the search and sync helpers read an empty folder as the current
 * directory. A write is made durable in two steps: SyncFile for the data, then SyncFolder for the
 * entry.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvane::platform {

namespace {

// Keeps at least one character, so "/" stays the root instead of becoming empty; "a/b//" becomes
// "a/b".
std::string WithoutTrailingSeparator(const std::string &path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == kFolderSeparator) trimmed.pop_back();
  return trimmed;
}

}  // namespace

void CreateFolder(const std::string &path) {
  const std::string folder = WithoutTrailingSeparator(path);
  if (folder.empty()) return;
  (void)::mkdir(folder.c_str(), 0777);
}

bool FileExists(const std::string &path) {
  if (path.empty()) return false;
  struct stat info {};
  // lstat, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> FindFiles(const std::string &folder, const std::string &pattern) {
  std::vector<std::string> names;
  const std::string where = folder.empty() ? std::string(".") : WithoutTrailingSeparator(folder);
  DIR *dir = ::opendir(where.c_str());
  if (!dir) return names;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // FNM_PERIOD means a leading dot must be matched literally, so "*.txt" does not match
    // ".old.txt".
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool SyncFile(std::FILE *file) {
  if (!file) return false;
  if (std::fflush(file) != 0) return false;
  return ::fsync(::fileno(file)) == 0;
}

bool SyncFolder(const std::string &folder) {
  const std::string where = folder.empty() ? std::string(".") : WithoutTrailingSeparator(folder);
  const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

EntryKind Entry(const std::string &path, long long *size) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return EntryKind::kMissing;
  if (!S_ISREG(info.st_mode)) return EntryKind::kOther;
  if (size) *size = static_cast<long long>(info.st_size);
  return EntryKind::kRegularFile;
}

std::FILE *OpenForWriting(const std::string &path, WriteOpen how) {
  // O_EXCL with O_CREAT fails on any existing entry, a symbolic link included. Append opens
  // non-blocking so that a FIFO with no reader fails at once and does not hang the open.
  const int flags = how == WriteOpen::kCreateNew ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC
                                                 : O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  // Appending goes only into a plain file: never a pipe, a device or a folder.
  struct stat info {};
  // Both modes pass here, but for append this is what rejects a FIFO that has a reader, a device
  // or a folder.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Setting the flags to O_APPEND alone also clears O_NONBLOCK, so later writes block normally.
  if (how == WriteOpen::kAppendExisting) ::fcntl(fd, F_SETFL, O_APPEND);
  std::FILE *stream = ::fdopen(fd, how == WriteOpen::kCreateNew ? "wb" : "ab");
  if (!stream) ::close(fd);
  return stream;
}

bool RemoveFile(const std::string &path) {
  // Entry uses lstat, so a symbolic link reads as kOther and is left in place.
  if (Entry(path) != EntryKind::kRegularFile) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RenameReplacing(const std::string &from, const std::string &to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
  // With RENAME_NOREPLACE an existing target fails with EEXIST, and that ends here as false.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only errors meaning the flag or call is unsupported go on to the fallbacks.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // The file system cannot rename without replacing; a hard link fails on an existing target too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // If the old name cannot be removed, the new link is dropped so that only `from` remains.
    if (::unlink(from.c_str()) == 0) return true;
    (void)::unlink(to.c_str());
    return false;
  }
  if (errno == EEXIST) return false;
  // Neither is supported here (some shared folders): check, then rename.
  if (FileExists(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace korvane::platform
