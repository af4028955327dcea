// The device's state file: what is saved comes back, damage is never taken for a fresh device.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/model/device_store.h"
#include "emulator/model/state_store.h"
#include "model_fixture.h"

namespace korvane::emu {
namespace {

// Each test gets its own folder from mkdtemp, and the destructor removes it with everything in it.
class StateStoreTest : public ModelTest {
 protected:
  StateStoreTest() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/korvane-state-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/device.state";
  }
  ~StateStoreTest() override { std::filesystem::remove_all(folder_); }

  // A device with something of every kind in it, texts with blanks, Greek and control bytes.
  void FillDevice() {
    // This leaves a block open with data, one document still to recover and a set clock, so every
    // part of the state is non-default.
    ASSERT_EQ(StatusFor("H/1/\xCA\xC1\xD4\xC1\xD3\xD4\xC7\xCC\xC1/2/ 100% sure /0//0//0//0//"), kOk);
    ASSERT_EQ(StatusFor("b/24/13/6/0/17.5/"), kOk);
    ASSERT_EQ(StatusFor("S/AB////////////"), kOk);
    ASSERT_EQ(StatusFor("7/1/two words"), kOk);
    SignDocument("first");
    ASSERT_EQ(StatusFor("x/0/0/"), kOk);
    SignDocument("second");
    SignDocument("third");
    model().RecordTechnicianIntervention();
    model().ResetWorkingMemory();
    SignDocument("second", 1);
    ASSERT_EQ(StatusFor("T/140325/101010/"), kOk);
    ASSERT_EQ(StatusFor("{/1/"), kOk);
    ASSERT_EQ(StatusFor("&/" + std::string("AAplJSAKDQ==") + "/"), kOk);  // \0 \x0a %% % \n \r
  }

  // Read in binary mode so the bytes come back exactly as written.
  std::string ReadFile() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void WriteFile(const std::string &text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Lets tests check that a save leaves no other file behind in the folder.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  std::string folder_;
  std::string path_;
};

TEST_F(StateStoreTest, SavedStateComesBackWhole) {
  FillDevice();
  const DeviceState &saved = model().state();
  ASSERT_TRUE(saved.block_open);
  ASSERT_EQ(saved.recovery_pending, 1);
  std::string error;
  ASSERT_TRUE(SaveState(saved, path_, &error)) << error;

  LoadStateResult loaded = LoadState(path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.state, saved);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"device.state"});  // no temporary left behind

  // A device built on the loaded state carries on where the saved one stopped.
  DeviceModel restored(config_, clock_, loaded.state);
  // Both devices share clock_, so closing the open block must give identical counters and
  // signature.
  EXPECT_EQ(restored.Handle("Z/"), model().Handle("Z/"));
  EXPECT_EQ(restored.Handle("}/"), model().Handle("}/"));
  EXPECT_EQ(restored.Handle("r/0/0/"), model().Handle("r/0/0/"));
}

TEST_F(StateStoreTest, FreshDeviceRoundTrips) {
  ASSERT_TRUE(SaveState(model().state(), path_));
  LoadStateResult loaded = LoadState(path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.state, model().state());
}

// The second save replaces the first: the file now shows one signature, and it is the only file in
// the folder.
TEST_F(StateStoreTest, SavingAgainReplacesTheFile) {
  ASSERT_TRUE(SaveState(model().state(), path_));
  SignDocument("one");
  ASSERT_TRUE(SaveState(model().state(), path_));
  LoadStateResult loaded = LoadState(path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.state.total_signatures, 1);
  EXPECT_EQ(FolderEntries().size(), 1u);
}

// A missing file must never be read as damage. A directory in its place is kUnreadable rather than
// missing.
TEST_F(StateStoreTest, MissingFileIsToldApartFromADamagedOne) {
  LoadStateResult missing = LoadState(path_);
  EXPECT_EQ(missing.outcome, LoadStateResult::Outcome::kMissing);
  EXPECT_NE(missing.error.find(path_), std::string::npos);
  EXPECT_EQ(LoadState(folder_).outcome, LoadStateResult::Outcome::kUnreadable);
}

TEST_F(StateStoreTest, SaveIntoAMissingFolderFailsAndSaysWhy) {
  std::string error;
  EXPECT_FALSE(SaveState(model().state(), folder_ + "/nowhere/device.state", &error));
  EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

// Every cut, trailing text or flipped bit must read as kDamaged, never as a fresh or missing
// device.
TEST_F(StateStoreTest, DamagedOrTruncatedFilesAreErrors) {
  FillDevice();
  ASSERT_TRUE(SaveState(model().state(), path_));
  const std::string good = ReadFile();
  const std::size_t sum_line = good.rfind("sum ");
  ASSERT_NE(sum_line, std::string::npos);

  std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut before the checksum", good.substr(0, sum_line)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"text after the checksum", good + "closure 9 0 0 0 0 0 0 =\n"},
  };
  // The flipped positions are early in the file, a third of the way in, just before the "sum "
  // line, and inside the checksum digits.
  for (std::size_t position : {std::size_t{3}, good.size() / 3, sum_line - 2, sum_line + 10}) {
    std::string flipped = good;
    flipped[position] ^= 0x01;
    damaged.emplace_back("byte " + std::to_string(position) + " flipped", flipped);
  }
  for (const auto &[what, text] : damaged) {
    WriteFile(text);
    LoadStateResult loaded = LoadState(path_);
    EXPECT_EQ(loaded.outcome, LoadStateResult::Outcome::kDamaged) << what;
    EXPECT_FALSE(loaded.error.empty()) << what;
  }
}

// The body of a state file with a correct checksum line added.
std::string Summed(const std::string &body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text = body + "sum ";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) text += {kHex[digest[i] >> 4], kHex[digest[i] & 0x0F]};
  return text + "\n";
}

// Files whose checksum is right but whose content makes no sense are refused too.
TEST_F(StateStoreTest, WellSummedNonsenseIsRefused) {
  // The body is everything before the "sum " line of a fresh device's serialized state.
  const std::string good = SerializeState(model().state());
  const std::string body = good.substr(0, good.rfind("sum "));
  ASSERT_TRUE(ParseState(Summed(body)).ok());  // the helper sums the way the store does

  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string text = body;
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Every row carries a correct checksum, so only the content checks can refuse it. Text fields
  // must begin with "=" and their "%" escapes must be complete and well formed.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"other version", replaced("korvane-emu-state 1", "korvane-emu-state 2")},
      {"unknown key", body + "coupon 1\n"},
      {"missing line", replaced("recovery 0\n", "")},
      {"line twice", body + "recovery 0\n"},
      {"word missing", replaced("signatures 0 0", "signatures 0")},
      {"word too many", replaced("signatures 0 0", "signatures 0 0 0")},
      {"not a number", replaced("signatures 0 0", "signatures 0 x")},
      {"text without its mark", replaced("display = =", "display = abc")},
      {"broken escape", replaced("display = =", "display = =%G1")},
      {"cut escape", replaced("display = =", "display = =%4")},
      {"print mode out of range", replaced("header 0 0 0 =", "header 0 0 9 =")},
      {"closure out of sequence", body + "closure 2 0 0 0 0 0 0 =\n"},
      {"empty line", body + "\n"},
      // Numbers any later sum of times or counts would overflow.
      {"clock offset beyond any clock", replaced("clock_offset 0", "clock_offset 9223372036854775807")},
      {"day start before any clock", replaced("day_start 1741944600", "day_start -9223372036854775807")},
      {"total beyond counting", replaced("signatures 0 0", "signatures 9223372036854775807 0")},
      {"header number beyond its field", replaced("header 0 0", "header 2147483647 0")},
  };
  for (const auto &[what, text] : table) {
    LoadStateResult parsed = ParseState(Summed(text));
    EXPECT_EQ(parsed.outcome, LoadStateResult::Outcome::kDamaged) << what;
    EXPECT_FALSE(parsed.error.empty()) << what;
  }
}

// Every change after the snapshot is one journal line; the snapshot and the
// journal together give back the device that answered.
TEST_F(StateStoreTest, TheJournalCarriesEveryChangeSinceTheSnapshot) {
  // Compact writes the starting snapshot. run journals a command only when it moved the revision,
  // stamped with its clock time. The 61-second step gives every command a different time.
  StateJournal journal(path_);
  std::string error;
  ASSERT_TRUE(journal.Compact(model().state(), &error)) << error;
  const auto run = [&](const std::string &command) {
    const auto before = model().revision();
    const std::string reply = Send(command);
    if (model().revision() != before) {
      EXPECT_TRUE(journal.Append(clock_->Now(), command, &error)) << error;
    }
    clock_->Advance(61);
    return reply;
  };
  run("H/1/\xCA\xC1\xD4\xC1/0//0//0//0//0//");
  for (const char *document : {"first", "second % line\r\n", "third"}) {
    run("{/0/");
    run(std::string("@/") + document + "/");
    run("}/");
  }
  run("x/0/0/");
  run("T/140325/101010/");
  run("{/0/");
  run("&/AAplJSAKDQ==/");  // bytes the journal must escape
  // LoadDevice replays the journal lines onto the snapshot, so the result must equal the live
  // device.
  LoadStateResult loaded = LoadDevice(config_, path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.state, model().state());
  std::vector<std::string> names = FolderEntries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"device.state", "device.state.journal"}));

  // A line torn by a stop while it was written was never answered: left out.
  const std::string journal_path = path_ + ".journal";
  std::string text;
  {
    std::ifstream in(journal_path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The appended line has no newline, as if writing stopped mid-line.
  std::ofstream(journal_path, std::ios::binary | std::ios::app) << "1741944600 =}/ 0123";
  loaded = LoadDevice(config_, path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.state, model().state());

  // A changed line anywhere before the end is damage, never a shorter history.
  std::string damaged = text;
  // This turns the first journaled "}/" into "{/", an edit inside the journal that must not be
  // read as a shorter history.
  damaged[text.find("=}/") + 1] = '{';
  std::ofstream(journal_path, std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_EQ(LoadDevice(config_, path_).outcome, LoadStateResult::Outcome::kDamaged);

  // After a compaction the old lines name the old snapshot: nothing is run twice.
  std::ofstream(journal_path, std::ios::binary | std::ios::trunc) << text;
  // The new snapshot already holds every journaled command, so the old lines must be skipped
  // rather than applied a second time.
  ASSERT_TRUE(SaveState(model().state(), path_));
  loaded = LoadDevice(config_, path_);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.state, model().state());
}

}  // namespace
}  // namespace korvane::emu
