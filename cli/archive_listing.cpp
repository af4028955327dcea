/*
 * Small name and file helpers shared with the check, and the archive listing. Archive finds the
 * root's Z folders, builds a FolderObject for each from its names in signing order, renders it for
 * a person with RenderFiles and keeps the same objects as the JSON fields. A document carries the
 * lines of its "_b.txt", a Z file its contents as closure word, and any other file, an orphan
 * signature file included, is listed with its size. A root without Z folders is listed as one
 * folder shown below its parent.
 */
#include "archive_listing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "text.h"

namespace korvane::cli {

namespace fs = std::filesystem;

// An empty folder stays empty, which Names reads as the current one.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Reads every byte; a file that cannot be opened reads as empty.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Subfolders are skipped, and a folder that cannot be read gives an empty list rather than a
// failure.
std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder.empty() ? "." : folder, error)) {
    if (entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
  }
  return names;
}

// Shorter names sort first, then by bytes: "Z9999" comes before "Z10000", where plain string order
// would put it after.
void SortAsSigned(std::vector<std::string> &names) {
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
}

namespace {

// Signature lines of a signature file; a file the recovery created starts with its header
// (code page 737 Greek between asterisks), which is not a line of its own.
Object SignatureFileObject(const std::string &bytes) {
  std::vector<Value> lines;
  bool recreated = false;
  std::size_t at = 0;
  // Same CRLF split as the check's, except that a leading "***" header is remembered as a flag
  // instead of being dropped silently.
  for (bool first = true; at <= bytes.size(); first = false) {
    const std::size_t end = std::min(bytes.find("\r\n", at), bytes.size());
    const std::string line = bytes.substr(at, end - at);
    if (first && line.rfind("***", 0) == 0) {
      recreated = true;
    } else if (!line.empty()) {
      lines.emplace_back(line);
    }
    at = end + 2;
  }
  Object o;
  // "signature_lines" is always present, even empty; the recovery flag appears only when the
  // header was seen.
  o.push_back(Member{"signature_lines", Value(std::move(lines))});
  if (recreated) o.push_back({"recreated_by_recovery", true});
  return o;
}

Object FolderObject(const std::string &folder) {
  std::vector<std::string> names = Names(folder);
  SortAsSigned(names);
  std::vector<Value> documents, z_files, others;
  for (const std::string &name : names) {
    const std::string path = folder + name;
    std::error_code error;
    // With an error_code, file_size gives the all-ones value on failure, which this cast shows as
    // -1 bytes.
    const auto size = static_cast<int64_t>(fs::file_size(path, error));
    if (EndsWith(name, "_a.txt")) {
      Object doc{{"document", name}, {"bytes", size}};
      const std::string signature = folder + name.substr(0, name.size() - 6) + "_b.txt";
      if (fs::exists(signature, error)) {
        Object lines = SignatureFileObject(ReadFile(signature));
        doc.insert(doc.end(), lines.begin(), lines.end());
      } else {
        // An empty list lets RenderFiles print "(no signature line)" for a document with no
        // signature file.
        doc.push_back({"signature_lines", std::vector<Value>{}});
      }
      documents.push_back(std::move(doc));
    } else if (EndsWith(name, "_c.txt")) {
      z_files.push_back(Object{{"z_file", name}, {"closure_word", FromDevice(ReadFile(path))}});
    } else if (!EndsWith(name, "_b.txt") || !fs::exists(folder + name.substr(0, name.size() - 6) + "_a.txt", error)) {
      others.push_back(Object{{"file", name}, {"bytes", size}});
    }
  }
  Object o{{"documents", std::move(documents)}};
  if (!z_files.empty()) o.push_back({"z_files", std::move(z_files)});
  if (!others.empty()) o.push_back({"other_files", std::move(others)});
  return o;
}

// Text, List and Number return what the first member with that key holds; a value of another type
// gives nullptr here rather than throwing.
const std::string *Text(const Object &object, std::string_view key) {
  for (const Member &m : object)
    if (m.key == key) return std::get_if<std::string>(&m.value.data);
  return nullptr;
}

const std::vector<Value> *List(const Object &object, std::string_view key) {
  for (const Member &m : object)
    if (m.key == key) return std::get_if<std::vector<Value>>(&m.value.data);
  return nullptr;
}

int64_t Number(const Object &object, std::string_view key) {
  for (const Member &m : object)
    if (m.key == key)
      if (const auto *n = std::get_if<int64_t>(&m.value.data)) return *n;
  // Number keeps looking past a key of another type, and 0 stands for a missing or non-numeric
  // value.
  return 0;
}

// A folder's files for a person: documents with their signature lines below them, then the
// Z files with their closure words, then anything else.
void RenderFiles(std::ostream &out, const Object &folder, const std::string &pad) {
  if (const auto *documents = List(folder, "documents")) {
    for (const Value &item : *documents) {
      const Object &doc = std::get<Object>(item.data);
      // Relies on every document object having a "document" string, as FolderObject builds them.
      out << pad << *Text(doc, "document") << "  " << Number(doc, "bytes") << " bytes";
      for (const Member &m : doc)
        if (m.key == "recreated_by_recovery") out << "  (signature file re-created by the recovery)";
      out << '\n';
      if (const auto *lines = List(doc, "signature_lines")) {
        if (lines->empty()) out << pad << "  (no signature line)\n";
        for (const Value &line : *lines) out << pad << "  " << std::get<std::string>(line.data) << '\n';
      }
    }
  }
  if (const auto *z_files = List(folder, "z_files")) {
    for (const Value &item : *z_files) {
      const Object &z = std::get<Object>(item.data);
      out << pad << *Text(z, "z_file") << "  closure " << *Text(z, "closure_word") << '\n';
    }
  }
  if (const auto *others = List(folder, "other_files")) {
    for (const Value &item : *others) {
      const Object &file = std::get<Object>(item.data);
      out << pad << *Text(file, "file") << "  " << Number(file, "bytes") << " bytes\n";
    }
  }
}

}  // namespace

Outcome Archive(const std::string &root_arg) {
  const std::string root = WithSlash(root_arg.empty() ? "." : root_arg);
  std::error_code error;
  if (!fs::is_directory(root, error)) return Failure(1001, "no such folder: " + root_arg);
  std::vector<std::string> z_folders;
  for (const auto &entry : fs::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    // Unlike the check, any length of five or more counts, so "Z10000" is listed and SortAsSigned
    // puts it after "Z9999".
    if (entry.is_directory(error) && name.size() >= 5 && name[0] == 'Z' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos)
      z_folders.push_back(name);
  }
  SortAsSigned(z_folders);
  Outcome o;
  std::ostringstream human;
  if (z_folders.empty()) {
    // A Z folder itself, or a folder of whole-file signing: shown below its parent.
    o.fields = FolderObject(root);
    o.fields.insert(o.fields.begin(), {"folder", root});
    const fs::path folder = fs::path(root).parent_path();
    // The root ends in "/", so parent_path drops only the slash: "archive/Z0012/" shows as
    // "archive/" with "  Z0012/" below it.
    human << WithSlash(folder.parent_path().string()) << "\n  " << folder.filename().string() << "/\n";
    RenderFiles(human, o.fields, "    ");
    o.human = human.str();
    return o;
  }
  human << root << '\n';
  std::vector<Value> folders;
  for (const std::string &name : z_folders) {
    Object folder = FolderObject(root + name + "/");
    human << "  " << name << "/\n";
    RenderFiles(human, folder, "    ");
    folder.insert(folder.begin(), {"folder", name});
    folders.push_back(std::move(folder));
  }
  o.fields.push_back({"root", root});
  o.fields.push_back({"folders", std::move(folders)});
  // Z files kept at the root (the closure's folder may be the root itself).
  Object at_root = FolderObject(root);
  for (Member &m : at_root) {
    if (m.key != "z_files") continue;
    // Each member gets an object of its own, so RenderFiles prints only the Z files, at the root's
    // indent.
    RenderFiles(human, Object{{m.key, m.value}}, "  ");
    o.fields.push_back(std::move(m));
  }
  o.human = human.str();
  return o;
}

}  // namespace korvane::cli
