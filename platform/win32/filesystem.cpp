#include "platform/filesystem.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace korvane::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string WithoutTrailingSeparator(const std::string &path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back()) && trimmed[trimmed.size() - 2] != ':') trimmed.pop_back();
  return trimmed;
}

}  // namespace

void CreateFolder(const std::string &path) {
  const std::string folder = WithoutTrailingSeparator(path);
  if (folder.empty()) return;
  // Inheritable, default security; an existing folder is fine, and a failure
  // shows up when the first file in it cannot be opened.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  (void)CreateDirectoryA(folder.c_str(), &attributes);
}

bool FileExists(const std::string &path) {
  if (path.empty()) return false;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

std::vector<std::string> FindFiles(const std::string &folder, const std::string &pattern) {
  std::vector<std::string> names;
  std::string query = folder;
  if (!query.empty() && !IsSeparator(query.back()) && query.back() != ':') query += kFolderSeparator;
  query += pattern;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(query.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool SyncFile(std::FILE *file) {
  if (!file) return false;
  if (std::fflush(file) != 0) return false;
  return ::_commit(::_fileno(file)) == 0;
}

bool SyncFolder(const std::string &folder) {
  const std::string where = folder.empty() ? std::string(".") : WithoutTrailingSeparator(folder);
  HANDLE handle = CreateFileA(where.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A folder that may only be read cannot be flushed; the renames into it were
    // written through already, so being there is enough.
    const DWORD attributes = GetFileAttributesA(where.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  const bool flushed = FlushFileBuffers(handle) != 0;
  const DWORD why = flushed ? ERROR_SUCCESS : GetLastError();
  CloseHandle(handle);
  // File systems that keep their folders in a journal refuse to flush one.
  return flushed || why == ERROR_ACCESS_DENIED || why == ERROR_INVALID_FUNCTION;
}

EntryKind Entry(const std::string &path, long long *size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return EntryKind::kMissing;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return EntryKind::kOther;
  if (size) *size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return EntryKind::kRegularFile;
}

std::FILE *OpenForWriting(const std::string &path, WriteOpen how) {
  const bool create = how == WriteOpen::kCreateNew;
  // CREATE_NEW fails on any existing name, a link included; an existing file is opened as
  // itself (never through a reparse point) and only for appending.
  HANDLE handle = CreateFileA(path.c_str(), create ? GENERIC_WRITE : FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              create ? CREATE_NEW : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | (create ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), create ? _O_BINARY : _O_BINARY | _O_APPEND);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE *stream = ::_fdopen(fd, create ? "wb" : "ab");
  if (!stream) ::_close(fd);
  return stream;
}

bool RemoveFile(const std::string &path) {
  if (Entry(path) != EntryKind::kRegularFile) return false;
  return DeleteFileA(path.c_str()) != 0;
}

bool RenameReplacing(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace korvane::platform
