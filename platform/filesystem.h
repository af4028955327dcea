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

// Renames `from` to `to` unless `to` already exists; never replaces a file. False when the
// target exists or the rename fails; `from` is then unchanged.
bool RenameNoReplace(const std::string &from, const std::string &to);

}  // namespace korvane::platform
