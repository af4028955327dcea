// The platform's folders, directory search, durable writes and renames, in a real temporary
// folder, and the archive's writes built on them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "fixtures/emulator_process.h"
#include "platform/filesystem.h"
#include "signing/archive.h"
#include "signing_fixture.h"

namespace korvane::testing {
namespace {

using signing::WriteOutcome;

// Every path in these tests lies under dir_, and Path joins a name onto it with one separator, so
// Path("Z0001/") keeps its trailing slash; boxes_ points at the shared vector that
// CatchMessageBoxes fills.
class ArchiveFiles : public ::testing::Test {
 protected:
  // CatchMessageBoxes empties the shared vector on each call, so a test only sees the boxes shown
  // during its own run.
  void SetUp() override { boxes_ = &CatchMessageBoxes(); }
  // Passing nullptr undoes the catching handler that SetUp installed.
  void TearDown() override { KorvaneSetMessageBoxHandler(nullptr); }
  std::string Path(const std::string &name) const { return dir_.path() + "/" + name; }
  TempFolder dir_;
  std::vector<ShownBox> *boxes_ = nullptr;
};

// CreateFolder is called with and without a trailing slash, and twice on one name; none of these
// calls is checked for a result, only what exists afterwards.
TEST_F(ArchiveFiles, FoldersAreCreatedOneLevelDeepAndAgainWithoutHarm) {
  platform::CreateFolder(Path("Z0001/"));
  platform::CreateFolder(Path("Z0001/"));
  platform::CreateFolder(Path("Z0002"));
  platform::CreateFolder(Path("missing/Z0001/"));  // only the last level is made
  EXPECT_TRUE(std::filesystem::is_directory(Path("Z0001")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("Z0002")));
  // The deeper call created nothing at all: its missing parent was not made, so its last level
  // could not be made either.
  EXPECT_FALSE(platform::FileExists(Path("missing")));
}

TEST_F(ArchiveFiles, DirectorySearchMatchesThePatternAndExistenceIsExact) {
  // Of these five files only two may match "*.txt": "temp.trt" has another extension,
  // ".hidden.txt" starts with a dot, and "b.TXT" differs in case.
  for (const char *name : {"a_a.txt", "a_b.txt", "temp.trt", ".hidden.txt", "b.TXT"}) WriteWholeFile(Path(name), "x");
  // FindFiles returns bare names rather than full paths, and in no promised order, so the list is
  // sorted before it is compared.
  std::vector<std::string> found = platform::FindFiles(dir_.path() + "/", "*.txt");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a_a.txt", "a_b.txt"}));
  // A folder that is missing gives an empty list rather than an error.
  EXPECT_TRUE(platform::FindFiles(Path("nowhere/"), "*.txt").empty());
  EXPECT_TRUE(platform::FileExists(Path("a_a.txt")));
  // FileExists matches the whole name, so a prefix of an existing name does not count, and the
  // empty path is never an existing file.
  EXPECT_FALSE(platform::FileExists(Path("a_a.tx")));
  EXPECT_FALSE(platform::FileExists(""));
}

TEST_F(ArchiveFiles, RenamesNeverReplaceAFile) {
  WriteWholeFile(Path("temp.txt"), "new document");
  WriteWholeFile(Path("doc_a.txt"), "filed earlier");
  // Because doc_a.txt is already taken, the rename is refused and both files keep their bytes, as
  // the next two checks show.
  EXPECT_FALSE(platform::RenameNoReplace(Path("temp.txt"), Path("doc_a.txt")));
  EXPECT_EQ(ReadWholeFile(Path("doc_a.txt")), "filed earlier");
  EXPECT_EQ(ReadWholeFile(Path("temp.txt")), "new document");
  EXPECT_TRUE(platform::RenameNoReplace(Path("temp.txt"), Path("other_a.txt")));
  EXPECT_EQ(ReadWholeFile(Path("other_a.txt")), "new document");
  EXPECT_FALSE(platform::FileExists(Path("temp.txt")));
  // With its source gone, the same call fails even though the target name is free.
  EXPECT_FALSE(platform::RenameNoReplace(Path("temp.txt"), Path("third_a.txt")));  // nothing to move
}

// The sync calls return false for a null file or a missing folder. WriteDurably with kCreateNew
// refuses an existing name without truncating it, and it reports kOpenFailed both for that case
// and for a missing parent.
TEST_F(ArchiveFiles, DurableWritesKeepTheBytesAndTellAFailedOpen) {
  std::FILE *file = std::fopen(Path("f.txt").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("abc", file);
  EXPECT_TRUE(platform::SyncFile(file));
  std::fclose(file);
  EXPECT_TRUE(platform::SyncFolder(dir_.path() + "/"));
  EXPECT_FALSE(platform::SyncFolder(Path("missing/")));
  EXPECT_FALSE(platform::SyncFile(nullptr));

  const auto create = platform::WriteOpen::kCreateNew;
  // These five bytes contain a NUL and a CR LF, so the length is passed explicitly; reading the
  // file back whole shows the bytes were neither cut at the NUL nor translated.
  EXPECT_EQ(signing::WriteDurably(Path("g.txt"), std::string("a\0\r\nb", 5), create), WriteOutcome::kWritten);
  EXPECT_EQ(ReadWholeFile(Path("g.txt")), std::string("a\0\r\nb", 5));
  EXPECT_EQ(signing::WriteDurably(Path("g.txt"), "x", create), WriteOutcome::kOpenFailed);  // never emptied
  EXPECT_EQ(ReadWholeFile(Path("g.txt")), std::string("a\0\r\nb", 5));
  EXPECT_EQ(signing::WriteDurably(Path("missing/g.txt"), "x", create), WriteOutcome::kOpenFailed);
}

// With recovery false, the first line is written alone and unterminated. With recovery true,
// "\r\n" plus the line is appended: LINE1, then LINE2 and LINE3 give "LINE1\r\nLINE2\r\nLINE3". A
// file that is new in recovery starts with RecoveryHeader.
TEST_F(ArchiveFiles, SignatureFilesGrowByLinesInRecoveryAndStartWithTheHeaderWhenNew) {
  const std::string ordinary = Path("s_b.txt");
  const std::string fresh = Path("t_b.txt");
  EXPECT_EQ(signing::WriteSignatureFile(ordinary, "LINE1", false), WriteOutcome::kWritten);
  EXPECT_EQ(ReadWholeFile(ordinary), "LINE1");
  EXPECT_EQ(signing::WriteSignatureFile(ordinary, "LINE2", true), WriteOutcome::kWritten);
  EXPECT_EQ(signing::WriteSignatureFile(ordinary, "LINE3", true), WriteOutcome::kWritten);
  EXPECT_EQ(ReadWholeFile(ordinary), "LINE1\r\nLINE2\r\nLINE3");
  EXPECT_EQ(signing::WriteSignatureFile(fresh, "LINE", true), WriteOutcome::kWritten);
  EXPECT_EQ(ReadWholeFile(fresh), std::string(signing::RecoveryHeader()) + "\r\nLINE");
  // An ordinary line never empties a signature file that is already there.
  EXPECT_EQ(signing::WriteSignatureFile(ordinary, "AGAIN", false), WriteOutcome::kOpenFailed);
  EXPECT_EQ(ReadWholeFile(ordinary), "LINE1\r\nLINE2\r\nLINE3");
}

TEST_F(ArchiveFiles, LeftoverDocumentsAreMovedAsideUnderNamesNeverSignedAgain) {
  const std::string folder = dir_.path() + "/";
  const std::string temp = Path("temp.txt");
  // failed starts out true so that the test can see MoveAsideUnfiled clear it.
  bool failed = true;
  EXPECT_EQ(signing::MoveAsideUnfiled(folder, temp, &failed), "");  // missing: nothing to keep
  EXPECT_FALSE(failed);
  WriteWholeFile(temp, "");
  EXPECT_EQ(signing::MoveAsideUnfiled(folder, temp, &failed), "");  // empty: reused
  // Neither a missing temp file nor an empty one shows a box.
  EXPECT_TRUE(boxes_->empty());

  std::vector<std::string> kept;
  for (const char *bytes : {"first", "second"}) {
    WriteWholeFile(temp, bytes);
    kept.push_back(signing::MoveAsideUnfiled(folder, temp, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(ReadWholeFile(kept.back()), bytes);
    EXPECT_FALSE(platform::FileExists(temp));
    const std::string name = std::filesystem::path(kept.back()).filename().string();
    // rfind at position 0 tests for a prefix. A kept name starts with "unfiled-" and ends in
    // ".txt", but never in "_a.txt", the suffix of a filed document.
    EXPECT_EQ(name.rfind("unfiled-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    EXPECT_NE(name.substr(name.size() - 6), "_a.txt");
  }
  EXPECT_NE(kept[0], kept[1]);  // the same second, still two names
  // Each move shows one box, and the box's caption is the full path it kept.
  ASSERT_EQ(boxes_->size(), 2u);
  EXPECT_EQ((*boxes_)[1].caption, kept[1]);
}

// A link planted in the archive (dangling, or to a file elsewhere) is never written through, a
// file of that name is never emptied, and only a plain file takes appended lines.
TEST_F(ArchiveFiles, WritesNeverGoThroughLinksNorEmptyAFile) {
  // Holds "precious", 8 bytes, as the file that a planted link may point at.
  WriteWholeFile(Path("victim"), "precious");
  struct Case {
    const char *name;
    std::function<void(const std::string &)> plant;
  } cases[] = {
      {"link to a file", [&](const std::string &p) { ASSERT_EQ(::symlink(Path("victim").c_str(), p.c_str()), 0); }},
      {"dangling link", [&](const std::string &p) { ASSERT_EQ(::symlink(Path("elsewhere").c_str(), p.c_str()), 0); }},
      {"folder", [](const std::string &p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
      {"fifo", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
  };
  // For each planted entry, both open modes return null, the signature write fails, RemoveFile
  // refuses, and Entry reports kOther, which holds even for a dangling link, so Entry does not
  // follow links.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string("planted-") + c.name);
    c.plant(path);
    for (const auto how : {platform::WriteOpen::kCreateNew, platform::WriteOpen::kAppendExisting}) {
      std::FILE *file = platform::OpenForWriting(path, how);
      EXPECT_EQ(file, nullptr);
      // Closing a file that was wrongly opened keeps a failing case from leaking the handle.
      if (file) std::fclose(file);
    }
    EXPECT_EQ(signing::WriteSignatureFile(path, "LINE", true), WriteOutcome::kOpenFailed);
    EXPECT_FALSE(platform::RemoveFile(path));
    EXPECT_EQ(platform::Entry(path), platform::EntryKind::kOther);
  }
  EXPECT_EQ(ReadWholeFile(Path("victim")), "precious");
  // The dangling link's target was never created, so nothing was written through either link.
  EXPECT_FALSE(platform::FileExists(Path("elsewhere")));

  // size starts at -1 so that the check shows Entry filled it with the 8 bytes of "precious".
  long long size = -1;
  EXPECT_EQ(platform::Entry(Path("victim"), &size), platform::EntryKind::kRegularFile);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(platform::Entry(Path("none")), platform::EntryKind::kMissing);
  // Append mode works on a plain file that exists and adds to its end: "precious" becomes
  // "precious+".
  std::FILE *appended = platform::OpenForWriting(Path("victim"), platform::WriteOpen::kAppendExisting);
  ASSERT_NE(appended, nullptr);
  std::fputs("+", appended);
  std::fclose(appended);
  EXPECT_EQ(ReadWholeFile(Path("victim")), "precious+");
  // kAppendExisting never creates a file: a missing name gives null and stays missing.
  EXPECT_EQ(platform::OpenForWriting(Path("none"), platform::WriteOpen::kAppendExisting), nullptr);
  EXPECT_FALSE(platform::FileExists(Path("none")));
}

// FreeName returns folder + stem + extension when that name is free, otherwise the first free
// stem.N.extension counting up from 1. Here S1_a.unfiled and S1_a.1.unfiled are taken, so the
// result is S1_a.2.unfiled.
TEST_F(ArchiveFiles, FreeNamesCountUpPastTakenOnes) {
  const std::string folder = dir_.path() + "/";
  EXPECT_EQ(signing::FreeName(folder, "S1_a", ".unfiled"), Path("S1_a.unfiled"));
  WriteWholeFile(Path("S1_a.unfiled"), "x");
  WriteWholeFile(Path("S1_a.1.unfiled"), "x");
  EXPECT_EQ(signing::FreeName(folder, "S1_a", ".unfiled"), Path("S1_a.2.unfiled"));
}

}  // namespace
}  // namespace korvane::testing
