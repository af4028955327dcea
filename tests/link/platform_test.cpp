// The platform seam as a caller sees it: counted strings, message boxes,
// the wire trace and the exported symbol table.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "fixtures/library_fixture.h"
#include "link/cp1253_text.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"

namespace korvane::testing {
namespace {

// A line has one owner at a time, whoever the user (root included), and an owner that dies
// without closing it (a till killed mid-document) does not keep it from the next program.
TEST(SerialLine, HasOneOwnerAtATimeAndIsFreedWhenItsOwnerDies) {
  // A pseudo-terminal pair is created. grantpt and unlockpt make the slave side openable, and
  // ptsname gives its path, which acts as the serial line.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string line = ::ptsname(master);
  const platform::SerialSettings fast{115200, 'N', 8, 1};

  auto first = platform::OpenSerialPort(line, fast, nullptr);
  ASSERT_NE(first, nullptr);
  // While the first handle is held, a second open of the same line in the same process is refused.
  EXPECT_EQ(platform::OpenSerialPort(line, fast, nullptr), nullptr);
  // Releasing the handle frees the line for the next open.
  first.reset();
  EXPECT_NE(platform::OpenSerialPort(line, fast, nullptr), nullptr);

  int opened[2];
  // The pipe lets the child report whether it opened the line, so the parent knows the line is
  // held before testing it.
  ASSERT_EQ(::pipe(opened), 0);
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // The child takes the line, reports 'y' or 'n', and then waits in pause until it is killed. It
    // never closes the line itself.
    auto held = platform::OpenSerialPort(line, fast, nullptr);
    const char said = held ? 'y' : 'n';
    (void)!::write(opened[1], &said, 1);
    ::pause();
    ::_exit(0);
  }
  char said = 0;
  // This read blocks until the child has tried the open, which orders the parent's checks after
  // it.
  ASSERT_EQ(::read(opened[0], &said, 1), 1);
  EXPECT_EQ(said, 'y');
  // Another process's hold also keeps this process out.
  EXPECT_EQ(platform::OpenSerialPort(line, fast, nullptr), nullptr);
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  // Once the killed owner has been reaped by waitpid, the line opens again without any explicit
  // close.
  EXPECT_NE(platform::OpenSerialPort(line, fast, nullptr), nullptr);
  ::close(opened[0]);
  ::close(opened[1]);
  ::close(master);
}

TEST(CountedStrings, CarryTheirByteLengthBeforeTheData) {
  // The embedded zero byte counts toward the length, so the length is 5 and not 2.
  BSTR text = SysAllocStringByteLen("AB\0CD", 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringByteLen(text), 5u);
  EXPECT_EQ(std::string(text, 5), std::string("AB\0CD", 5));
  // One zero byte follows the counted data.
  EXPECT_EQ(text[5], '\0');
  uint32_t prefix = 0;
  // The 4 bytes just before the returned pointer hold the byte length.
  std::memcpy(&prefix, text - 4, 4);
  EXPECT_EQ(prefix, 5u);

  // The new length is taken from the C string: "longer text" is 11 bytes.
  EXPECT_EQ(SysReAllocString(&text, "longer text"), 1);
  EXPECT_EQ(SysStringByteLen(text), 11u);
  EXPECT_STREQ(text, "longer text");
  SysFreeString(text);

  BSTR empty = nullptr;
  // Reallocating from null with null text gives an empty counted string, not null.
  EXPECT_EQ(SysReAllocString(&empty, nullptr), 1);
  EXPECT_EQ(SysStringByteLen(empty), 0u);
  SysFreeString(empty);
  // Freeing null is accepted, and the length of null is 0.
  SysFreeString(nullptr);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);

  // Null data with a length allocates that many bytes. Their contents are not checked.
  BSTR blank = SysAllocStringByteLen(nullptr, 3);
  EXPECT_EQ(SysStringByteLen(blank), 3u);
  SysFreeString(blank);
}

TEST(WireTrace, RecordsEveryByteBothWaysWhenAsked) {
  // mkstemp replaces the XXXXXX with a unique suffix and creates the file.
  char name[] = "/tmp/korvane-trace-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::setenv("KORVANE_TRACE", name, 1);
  // KORVANE_TRACE is set before the reset and the exchange. It is cleared and the library reset
  // again afterwards, so later tests run without a trace.
  ResetLibraryState();
  UseShortTimeouts();
  PtyPeer peer;
  KorvaneSetPortPath(1, peer.path().c_str());
  peer.Run([](PtyPeer &p) { p.ServeExchange(Reply(0, "00/08/00/")); });
  int16_t status = 0;
  EXPECT_EQ(GetDeviceStatus(1, &status), 0);
  peer.Join();
  ::unsetenv("KORVANE_TRACE");
  ResetLibraryState();

  std::ifstream in(name);
  std::stringstream all;
  all << in.rdbuf();
  const std::string trace = all.str();
  std::remove(name);
  // The command frame the host sent appears as hex bytes, and on the next check as printable text
  // between bars.
  EXPECT_NE(trace.find("> 02 3F 2F 31 30 03"), std::string::npos) << trace;
  EXPECT_NE(trace.find("|.?/10.|"), std::string::npos) << trace;
  EXPECT_NE(trace.find("< "), std::string::npos) << trace;
  // Each line starts with a date, a time to the millisecond and one of the markers <, > or #.
  EXPECT_TRUE(std::regex_search(trace, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [<>#])")));
}

TEST(WireTrace, IsOffUnlessAsked) {
  ::unsetenv("KORVANE_TRACE");
  ResetLibraryState();
  UseShortTimeouts();
  PtyPeer peer;
  KorvaneSetPortPath(1, peer.path().c_str());
  peer.Run([](PtyPeer &p) { p.ServeExchange(Reply(0)); });
  int16_t status = 0;
  EXPECT_EQ(GetDeviceStatus(1, &status), 0);
  ResetLibraryState();  // nothing to check beyond "nothing crashed and no file was named"
}

TEST(MessageBoxes, DefaultWritesCaptionAndTextInUtf8ToStderr) {
  ::testing::internal::CaptureStderr();
  const int answer = platform::DefaultMessageBox("\xCB\xDC\xE8\xEF\xF2", "Error", platform::kMessageBoxOk);  // "Λάθος" in Windows-1253
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The default box answers 1, the answer OK gives.
  EXPECT_EQ(answer, 1);
  // The caption, a colon and the text converted to UTF-8 are written, ending in a newline.
  EXPECT_EQ(err, "Error: Λάθος\n");
}

extern "C" int korvane_c_api_check(void);

// The C function returns the string length 1, and adds nothing when GetDeviceStatus(-1) gives 999,
// so 1 means both checks held.
TEST(PublicHeader, IsUsableFromPlainC) { EXPECT_EQ(korvane_c_api_check(), 1); }

// Every function the public header declares leaves the shared library under its own name.
TEST(SharedLibrary, ExportsEveryDeclaredFunctionAndNothingInternal) {
  std::ifstream header(KORVANE_PUBLIC_HEADER);
  std::stringstream text;
  text << header.rdbuf();
  const std::string source = text.str();
  // The regex captures the name after KORVANE_API in each KORVANE_EXTERN declaration. [^;(] keeps
  // a match inside one prototype.
  const std::regex declaration(R"(KORVANE_EXTERN\s+[^;(]*?KORVANE_API\s+(\w+)\s*\()");
  // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps the library's symbols out of the
  // global scope.
  void *library = ::dlopen(KORVANE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  int found = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
    ++found;
  }
  // A floor of 12 stops a regex that matches nothing from passing the test trivially.
  EXPECT_GE(found, 12);
  // Two internal C++ symbols, given by their mangled names, must not be visible.
  for (const char *internal : {"_ZN7korvane5StateEv", "_ZN7korvane4link14SerialExchangeEsSt17basic_string_viewIcSt11char_traitsIcEEPcm"})
    EXPECT_EQ(::dlsym(library, internal), nullptr) << internal;
  ::dlclose(library);
}

// The Windows build exports by the .def list: it must name every declared
// function but the counted-string ones, which OLE provides there.
TEST(SharedLibrary, WindowsExportListMatchesTheHeader) {
  std::ifstream header(KORVANE_PUBLIC_HEADER), def(KORVANE_DEF_FILE);
  std::stringstream text;
  text << header.rdbuf();
  const std::string source = text.str();
  std::set<std::string> declared, listed;
  const std::regex declaration(R"(KORVANE_EXTERN\s+[^;(]*?KORVANE_API\s+(\w+)\s*\()");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it)
    if ((*it)[1].str().rfind("Sys", 0) != 0) declared.insert((*it)[1]);
  bool in_exports = false;
  for (std::string line; std::getline(def, line);) {
    std::istringstream words(line);
    std::string word;
    // Blank lines and lines whose first word starts with ';' are skipped. Only the first word of
    // each line is read.
    if (!(words >> word) || word[0] == ';') continue;
    // Words before EXPORTS are ignored. After it, each line's first word is taken as an exported
    // name.
    if (word == "EXPORTS") in_exports = true;
    else if (in_exports) listed.insert(word);
  }
  // Comparing the sets fails both on a declared function missing from the list and on a listed
  // name the header does not declare.
  EXPECT_EQ(declared, listed);
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

TEST(GreekTexts, BecomeWindows1253BytesAtCompileTime) {
  EXPECT_STREQ(text::Cp1253<"Λάθος">(), "\xCB\xDC\xE8\xEF\xF2");
  // Accented capitals, final sigma and the euro sign each become a single byte.
  EXPECT_STREQ(text::Cp1253<"Ά Έ Ή Ί Ό Ύ Ώ ΐ ς €">(), "\xA2 \xB8 \xB9 \xBA \xBC \xBE \xBF \xC0 \xF2 \x80");
  // ASCII, control characters included, passes through unchanged.
  EXPECT_STREQ(text::Cp1253<"plain ASCII\r\n">(), "plain ASCII\r\n");
}

}  // namespace
}  // namespace korvane::testing
