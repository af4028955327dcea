// Folders, directory search and durable file writes for the signature archive.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace korvane::platform {

// The character that ends every folder name the archive forms.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

// Creates the last level of `path` (a trailing separator is allowed). An existing folder or a
// failure is not reported: the first file opened in it fails instead, which the caller reports.
void CreateFolder(const std::string &path);

// True when a directory search for exactly this path finds an entry.
bool FileExists(const std::string &path);

// Names (without the folder) of the entries of `folder` that match `pattern` ("*.txt"), in the
// order the platform's directory search delivers them. Empty when the folder is missing.
std::vector<std::string> FindFiles(const std::string &folder, const std::string &pattern);

// Pushes a stdio stream's bytes through to the disk. False when the data may not be there.
bool SyncFile(std::FILE *file);

// Makes the entries of `folder` (new names, renames) durable. False on failure.
bool SyncFolder(const std::string &folder);

// What is at a path, without following a symbolic link there.
enum class EntryKind {
  kMissing,
  kRegularFile,
  kOther,  // a folder, a symbolic link, a device...: never written to, never removed
};
// *size (when given) receives a regular file's size in bytes.
EntryKind Entry(const std::string &path, long long *size = nullptr);

// How the archive opens a file for writing. Neither follows a symbolic link at the file's own
// name, and neither ever truncates: a file the archive did not create is never emptied.
enum class WriteOpen {
  kCreateNew,       // only when nothing of that name exists
  kAppendExisting,  // only an existing regular file; every write goes to its end
};
// A binary stream for writing, or nullptr (nothing created or changed).
std::FILE *OpenForWriting(const std::string &path, WriteOpen how);

// Removes a regular file; anything else (a link, a folder) stays. False when nothing was removed.
bool RemoveFile(const std::string &path);

// Renames `from` to `to`, replacing the entry of that name (a file, or a symbolic link itself,
// never what it points to), flushed through to the disk.
bool RenameReplacing(const std::string &from, const std::string &to);

// Renames `from` to `to` unless `to` already exists; never replaces a file. False when the
// target exists or the rename fails; `from` is then unchanged.
bool RenameNoReplace(const std::string &from, const std::string &to);

}  // namespace korvane::platform
