// The Win32 side of the OS seam, each concern against the real thing: a COM
// line of the prefix with a scripted device on its other end, Winsock sockets
// on loopback, OLE's counted strings, the thread's message queue and a
// message-only window, folders of the prefix's C: drive.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/library_fixture.h"
#include "fixtures/pty_peer.h"
#include "fixtures/wine_host.h"
#include "korvane.h"
#include "link/cp1253_text.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/ole_string.h"
#include "platform/serial_port.h"
#include "platform/udp_socket.h"
#include "platform/window_text.h"
#include "testing/library_reset.h"

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since `since` on the steady clock, truncated by duration_cast. The tests
// check these values from both sides: a lower bound shows that a wait really blocked, and an upper
// bound shows that it ended early.
long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// ------------------------------------------------------------------ serial

class Win32SerialTest : public ::testing::Test {
 protected:
  // The driver may still be taking in the rest of what the device sent.
  static bool WaitUntilWaiting(platform::SerialPort &port, std::size_t count) {
    // Polls the port's count for up to one second and reports whether it reached `count`. A false
    // result means fewer bytes than expected ever arrived.
    return wine::WaitUntil([&] { return port.BytesWaiting() >= count; }, std::chrono::seconds(1));
  }
  std::unique_ptr<platform::SerialPort> Open(platform::SerialSettings settings = {}) {
    // `why` starts at kCannotOpen, so the expectation passes only if OpenSerialPort itself reports
    // kNone. The port comes back even on failure, possibly null, so each caller must ASSERT_TRUE
    // on it before use.
    platform::SerialOpenFailure why = platform::SerialOpenFailure::kCannotOpen;
    auto port = platform::OpenSerialPort(peer.path(), settings, &why);
    EXPECT_EQ(why, platform::SerialOpenFailure::kNone);
    return port;
  }
  // gtest builds a new fixture for each test, so each test has its own peer, path and reported
  // host baud.
  PtyPeer peer;
};

TEST_F(Win32SerialTest, BytesCrossTheLineBothWaysInOrder) {
  auto port = Open();
  ASSERT_TRUE(port);
  // Six bytes, each read back separately from the device side with a 1000 ms limit per byte.
  const uint8_t sent[] = {0x02, 0x3F, 0x2F, 0x31, 0x30, 0x03};
  port->Write(sent, sizeof sent);
  std::string heard;
  for (std::size_t i = 0; i < sizeof sent; ++i) heard.push_back(static_cast<char>(peer.ReadByte(1000)));
  EXPECT_EQ(heard, std::string(reinterpret_cast<const char *>(sent), sizeof sent));

  // Four bytes sent from the device end toward the port.
  peer.Write("\x06OK\x15");
  ASSERT_TRUE(port->WaitForInput(1000));
  // What has come in is counted before it is read, and read in order.
  EXPECT_TRUE(WaitUntilWaiting(*port, 4));
  std::string got;
  uint8_t byte = 0;
  while (port->ReadByte(&byte)) got.push_back(static_cast<char>(byte));
  EXPECT_EQ(got, "\x06OK\x15");
  EXPECT_EQ(port->BytesWaiting(), 0u);
}

TEST_F(Win32SerialTest, ReadingAnEmptyLineNeverBlocks) {
  auto port = Open();
  ASSERT_TRUE(port);
  const auto start = Clock::now();
  uint8_t byte = 0;
  // Twenty failed reads plus a zero-length wait must take under 100 ms in total, so none of them
  // can block.
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(port->ReadByte(&byte));
  EXPECT_FALSE(port->WaitForInput(0));
  EXPECT_LT(ElapsedMs(start), 100);
}

TEST_F(Win32SerialTest, WaitBlocksForItsTimeOutOrUntilAByteArrives) {
  auto port = Open();
  ASSERT_TRUE(port);
  auto start = Clock::now();
  EXPECT_FALSE(port->WaitForInput(150));
  const long silent = ElapsedMs(start);
  // The 10 ms of slack below the 150 ms time-out allows for timer granularity. The upper bound of
  // 1000 ms catches a wait that overshoots badly.
  EXPECT_GE(silent, 140);
  EXPECT_LT(silent, 1000);

  // The device-side script sleeps 50 ms and then sends a single ACK (0x06), so the wait below must
  // end on that byte.
  peer.Run([](PtyPeer &p) {
    Sleep(50);
    p.WriteByte(0x06);
  });
  start = Clock::now();
  EXPECT_TRUE(port->WaitForInput(3000));
  const long answered = ElapsedMs(start);
  // At least 40 ms, because the byte is sent only after the 50 ms sleep. Under 1000 ms of the 3000
  // ms allowed shows that the byte ended the wait.
  EXPECT_GE(answered, 40);
  EXPECT_LT(answered, 1000);  // not the whole time-out
  uint8_t byte = 0;
  ASSERT_TRUE(port->ReadByte(&byte));
  EXPECT_EQ(byte, 0x06);
}

TEST_F(Win32SerialTest, DeadLineStillWaitsOutItsTimeOut) {
  auto port = Open();
  ASSERT_TRUE(port);
  // With the device side closed, the wait below must still block for about its 120 ms instead of
  // returning at once on the hang-up.
  peer.CloseMaster();
  const auto start = Clock::now();
  EXPECT_FALSE(port->WaitForInput(120));
  EXPECT_GE(ElapsedMs(start), 110);
  uint8_t byte = 0;
  EXPECT_FALSE(port->ReadByte(&byte));
}

TEST_F(Win32SerialTest, PurgeDropsWhatCameInButLetsWhatWasWrittenLeave) {
  auto port = Open();
  ASSERT_TRUE(port);
  peer.Write("stale reply");
  ASSERT_TRUE(port->WaitForInput(1000));
  const uint8_t ack = 0x06;
  port->Write(&ack, 1);
  // Purge runs after both the incoming stale reply and the outgoing ACK. It empties the input
  // only; the ACK checked below must still arrive.
  port->Purge();
  EXPECT_EQ(port->BytesWaiting(), 0u);
  uint8_t byte = 0;
  EXPECT_FALSE(port->ReadByte(&byte));
  // The final ACK of an exchange must still reach the device.
  EXPECT_EQ(peer.ReadByte(1000), 0x06);
}

TEST_F(Win32SerialTest, LineSpeedComesFromTheModeText) {
  // Settings are read as baud, parity, data bits, stop bits. The second open uses lowercase 'n',
  // which must be accepted the same way as 'N'.
  auto fast = Open({115200, 'N', 8, 1});
  ASSERT_TRUE(fast);
  // HostBaud is the line speed the host side last set, so it shows the speed actually applied by
  // the open.
  EXPECT_EQ(peer.HostBaud(), 115200);
  // Closes the first port before the same line is opened again at the slower speed.
  fast.reset();
  auto slow = Open({9600, 'n', 8, 1});
  ASSERT_TRUE(slow);
  EXPECT_EQ(peer.HostBaud(), 9600);
}

TEST_F(Win32SerialTest, OpenFailuresSayWhetherTheLineIsMissingOrCannotBeSetUp) {
  platform::SerialOpenFailure why = platform::SerialOpenFailure::kNone;
  // A port number no prefix provides and an empty path both fail before anything is opened, giving
  // kCannotOpen.
  EXPECT_FALSE(platform::OpenSerialPort("\\\\.\\COM9999", {}, &why));
  EXPECT_EQ(why, platform::SerialOpenFailure::kCannotOpen);
  EXPECT_FALSE(platform::OpenSerialPort("", {}, &why));
  EXPECT_EQ(why, platform::SerialOpenFailure::kCannotOpen);

  // A parity no mode text knows: opened, refused, and let go again.
  EXPECT_FALSE(platform::OpenSerialPort(peer.path(), {9600, 'Q', 8, 1}, &why));
  EXPECT_EQ(why, platform::SerialOpenFailure::kCannotConfigure);
  // This open succeeds only if the port refused for its parity was closed again.
  EXPECT_TRUE(Open());
}

TEST(Win32SerialPath, PortNumbersNameTheDeviceNamespace) {
  EXPECT_EQ(platform::DefaultSerialPath(1), "\\\\.\\COM1");
  EXPECT_EQ(platform::DefaultSerialPath(12), "\\\\.\\COM12");
}

// ------------------------------------------------------------------ UDP

class Win32UdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sockets bind loopback port 0, so the system chooses the ports. A non-zero LocalPort
    // shows that the chosen port was read back.
    ASSERT_TRUE(platform::StartNetworking());
    receiver = platform::OpenUdpSocket(platform::ParseIpv4("127.0.0.1"), 0);
    sender = platform::OpenUdpSocket(platform::ParseIpv4("127.0.0.1"), 0);
    ASSERT_TRUE(receiver && sender);
    ASSERT_NE(receiver->LocalPort(), 0);
  }
  void Send(const std::string &bytes) {
    // Each send must go out whole as a single datagram, including the empty one.
    ASSERT_EQ(sender->SendTo(platform::ParseIpv4("127.0.0.1"), receiver->LocalPort(),
                             reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
              static_cast<long>(bytes.size()));
  }
  std::unique_ptr<platform::UdpSocket> receiver, sender;
};

TEST_F(Win32UdpTest, PendingGivesTheNextDatagramsLengthAndTellsEmptyFromNone) {
  // Both outputs are preset to values a correct call must overwrite. The first Pending call must
  // clear `waiting` on an empty socket.
  bool waiting = true;
  std::size_t size = 99;
  ASSERT_TRUE(receiver->Pending(&waiting, &size));
  EXPECT_FALSE(waiting);

  Send("");
  Send("twelve bytes");
  Send("seven!!");
  ASSERT_TRUE(receiver->WaitReadable(1000));
  // One datagram at a time, not the sum of what is queued.
  const std::size_t expected[] = {0, 12, 7};
  for (std::size_t length : expected) {
    ASSERT_TRUE(receiver->WaitReadable(1000));
    ASSERT_TRUE(receiver->Pending(&waiting, &size));
    EXPECT_TRUE(waiting);
    EXPECT_EQ(size, length);
    uint8_t buffer[64];
    platform::Ipv4 from = 0;
    // Each receive returns exactly one datagram's length and the sender's address.
    EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, &from), static_cast<long>(length));
    EXPECT_EQ(from, platform::ParseIpv4("127.0.0.1"));
  }
  // After the three receives the queue is empty again.
  ASSERT_TRUE(receiver->Pending(&waiting, &size));
  EXPECT_FALSE(waiting);
}

TEST_F(Win32UdpTest, ALongerDatagramFillsTheBufferAndLosesTheRest) {
  Send("0123456789");
  Send("next");
  ASSERT_TRUE(receiver->WaitReadable(1000));
  uint8_t buffer[4];
  // A 10-byte datagram into a 4-byte buffer returns 4 ("0123"). The other six bytes are lost,
  // since the next receive yields "next". A null sender pointer is accepted.
  EXPECT_EQ(receiver->ReceiveFrom(buffer, sizeof buffer, nullptr), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "0123");
  ASSERT_TRUE(receiver->WaitReadable(1000));
  uint8_t rest[16];
  EXPECT_EQ(receiver->ReceiveFrom(rest, sizeof rest, nullptr), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(rest), 4), "next");
}

TEST_F(Win32UdpTest, WaitBlocksForItsTimeOutWithNothingArriving) {
  const auto start = Clock::now();
  EXPECT_FALSE(receiver->WaitReadable(120));
  const long waited = ElapsedMs(start);
  // The 120 ms time-out with 10 ms slack below, as in the serial wait.
  EXPECT_GE(waited, 110);
  EXPECT_LT(waited, 1000);
}

TEST_F(Win32UdpTest, WaitEndsEarlyWhenAWindowMessageArrives) {
  // The thread's queue exists once it has been looked at.
  MSG message;
  // Without this, the poster's PostThreadMessageA would fail for lack of a queue, and the wait
  // would run its full 2000 ms.
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD thread = GetCurrentThreadId();
  std::thread poster([thread] {
    Sleep(60);
    PostThreadMessageA(thread, WM_USER + 7, 0, 0);
  });
  const auto start = Clock::now();
  // The thread message arrives after about 60 ms. The wait must end then, returning false because
  // no datagram came, well before its 2000 ms time-out.
  EXPECT_FALSE(receiver->WaitReadable(2000));
  const long waited = ElapsedMs(start);
  // Joined before the checks so the poster thread never outlives the test.
  poster.join();
  EXPECT_GE(waited, 50);
  EXPECT_LT(waited, 500);
  // The wait only ends on the message; it leaves the message on the queue.
  EXPECT_TRUE(PeekMessageA(&message, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
}

// ------------------------------------------------------------------ OLE strings

std::string Bytes(BSTR text) {
  // Copies the BSTR's exact byte length, so narrow text of odd length and embedded zero bytes come
  // through unchanged.
  return std::string(reinterpret_cast<const char *>(text), SysStringByteLen(text));
}

TEST(Win32OleStrings, AreOlesOwnWithExactByteLengths) {
  // Five bytes with a zero in the middle; OLE's own byte length must agree with the library's.
  char *made = platform::OleAllocByteLen("AB\0CD", 5);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(platform::OleByteLen(made), 5u);
  EXPECT_EQ(SysStringByteLen(reinterpret_cast<BSTR>(made)), 5u);
  EXPECT_EQ(std::string(made, 5), std::string("AB\0CD", 5));
  platform::OleFree(made);

  // A caller's string from OLE itself, replaced by texts of odd and even length.
  BSTR callers = SysAllocString(L"wide text of the caller");
  // Texts of three and four bytes exercise odd and even byte lengths, and the empty text exercises
  // zero. Each call replaces the caller's BSTR in place and returns 1.
  for (const char *text : {"ODD", "EVEN", "", "Λάθος"}) {
    ASSERT_EQ(platform::OleReAlloc(&callers, text), 1);
    EXPECT_EQ(Bytes(callers), std::string(text)) << text;
    // A zero byte must follow the counted bytes, so the result also works as a C string.
    EXPECT_EQ(reinterpret_cast<const char *>(callers)[std::strlen(text)], '\0');
  }
  // A null text still leaves an allocated zero-length BSTR, which the caller then frees.
  ASSERT_EQ(platform::OleReAlloc(&callers, nullptr), 1);
  EXPECT_EQ(SysStringByteLen(callers), 0u);
  SysFreeString(callers);

  BSTR none = nullptr;
  // Starting from a null BSTR, the call allocates a new one.
  ASSERT_EQ(platform::OleReAlloc(&none, "new"), 1);
  EXPECT_EQ(Bytes(none), "new");
  SysFreeString(none);
  // A null string is accepted both when freeing and when measuring.
  platform::OleFree(nullptr);
  EXPECT_EQ(platform::OleByteLen(nullptr), 0u);
}

// ------------------------------------------------------------------ window messages

struct WindowLog {
  // Texts in the order the WM_SETTEXT messages reached the window.
  std::vector<std::string> texts;
  int user_messages = 0;
  // For each WM_USER+1 handled, the milliseconds since posted_at.
  std::vector<long> user_message_delays_ms;
  Clock::time_point posted_at;
};
// A global because the window procedure has no way to reach the fixture. SetUp resets it for each
// test.
WindowLog g_log;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_SETTEXT) {
    // The text is copied during the call, because the lParam pointer is only good while the
    // message is being handled.
    g_log.texts.emplace_back(reinterpret_cast<const char *>(l));
    return TRUE;
  }
  if (message == WM_USER + 1) {
    ++g_log.user_messages;
    g_log.user_message_delays_ms.push_back(ElapsedMs(g_log.posted_at));
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

// A message-only window (no display needed) of the test's thread.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = WindowLog{};
    WNDCLASSA type{};
    type.lpfnWndProc = RecordingProc;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = "KorvaneTestWindow";
    // The result is not checked, because after the first test the class stays registered and
    // registering it again fails harmlessly.
    RegisterClassA(&type);
    unsigned long error = 0;
    window = static_cast<HWND>(wine::MakeMessageOnlyWindow("KorvaneTestWindow", &error));
    ASSERT_NE(window, nullptr) << "CreateWindowExA error " << error;
    ResetLibraryState();
    UseShortTimeouts();
    // A network wait with no device: one query of 300 ms.
    MutableTiming().sdnp_query_ms = 300;
    MutableTiming().sdnp_query_tries = 1;
    // Points connection 1 at a loopback address where no device answers. Each VOpenSerial(0) below
    // then spends the single 300 ms query waiting, which is when the message handling is observed.
    ConnType(1, "127.0.73.99");
  }
  void TearDown() override {
    ResetLibraryState();
    DestroyWindow(window);
    MSG message;
    // Drains leftover messages, including a reposted WM_QUIT, so none of them reach the next test.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  HWND window = nullptr;
};

TEST_F(WindowTest, WindowTextIsSetBeforeTheCallReturns) {
  const char *greek = text::Cp1253<"Αναφορά 12">();
  // Each count is checked right after the call, so the WM_SETTEXT must be delivered before
  // DefaultWindowText returns, not posted for later.
  platform::DefaultWindowText(window, greek);
  ASSERT_EQ(g_log.texts.size(), 1u);
  EXPECT_EQ(g_log.texts[0], greek);
  platform::DefaultWindowText(window, "");
  ASSERT_EQ(g_log.texts.size(), 2u);
  EXPECT_EQ(g_log.texts[1], "");
}

TEST_F(WindowTest, NetworkWaitHandsPendingMessagesToTheirWindow) {
  g_log.posted_at = Clock::now();
  PostMessageA(window, WM_USER + 1, 0, 0);
  PostMessageA(window, WM_USER + 1, 0, 0);
  // Both queued messages must be dispatched to the window during the 300 ms wait.
  EXPECT_EQ(VOpenSerial(0), 1);
  EXPECT_EQ(g_log.user_messages, 2);
}

TEST_F(WindowTest, MessageArrivingDuringANetworkWaitIsHandledPromptly) {
  std::thread poster([this] {
    // 80 ms falls inside the 300 ms query. Under 100 ms from posting to handling means the wait
    // picks up new messages quickly rather than only at its end.
    Sleep(80);
    g_log.posted_at = Clock::now();
    PostMessageA(window, WM_USER + 1, 0, 0);
  });
  EXPECT_EQ(VOpenSerial(0), 1);
  poster.join();
  ASSERT_EQ(g_log.user_messages, 1);
  EXPECT_LT(g_log.user_message_delays_ms[0], 100);
}

TEST_F(WindowTest, QuitMetDuringANetworkWaitIsPostedAgainAfterIt) {
  PostMessageA(window, WM_USER + 1, 0, 0);
  // The quit is queued behind the user message. The wait must take the quit off the queue, keep
  // dispatching, and repost it with the same exit code afterwards.
  PostQuitMessage(3);
  EXPECT_EQ(VOpenSerial(0), 1);
  // The wait went on handling the window's messages, and the program still gets its quit.
  EXPECT_EQ(g_log.user_messages, 1);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
  // The quit is reposted exactly once.
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Atomic, since it is read through load() after the wait.
std::atomic<int> g_hook_calls{0};
void CountingHook() { ++g_hook_calls; }

TEST_F(WindowTest, CallersOwnPumpTakesThePlaceOfTheMessageQueue) {
  g_hook_calls = 0;
  // With a pump installed, the wait calls the hook instead of dispatching. The posted message
  // stays on the queue and must be found there afterwards.
  KorvaneSetMessagePump(&CountingHook);
  PostMessageA(window, WM_USER + 1, 0, 0);
  EXPECT_EQ(VOpenSerial(0), 1);
  // Once per poll: a message left on the queue does not make the wait spin.
  EXPECT_GT(g_hook_calls.load(), 5);
  // The bounds show the hook is called at a steady rate during the 300 ms wait: more than 5 times,
  // but fewer than 200, so the unread message does not make the wait spin.
  EXPECT_LT(g_hook_calls.load(), 200);
  EXPECT_EQ(g_log.user_messages, 0);
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, window, WM_USER + 1, WM_USER + 1, PM_REMOVE));
}

// ------------------------------------------------------------------ folders and files

class Win32FilesTest : public ::testing::Test {
 protected:
  // Joins with a backslash, the separator the Windows side expects.
  std::string Path(const std::string &name) const { return folder.windows_path() + "\\" + name; }
  void Write(const std::string &name, const std::string &bytes) {
    // Binary mode, so the bytes land exactly as given, with no newline translation.
    FILE *f = std::fopen(Path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // A folder on the prefix's C: drive that the tests read and write through its Windows path.
  wine::HostFolder folder;
};

TEST_F(Win32FilesTest, FolderIsCreatedOneLevelDeepWithOrWithoutItsSeparator) {
  // Creating the same folder again is harmless, and a trailing separator is optional. Only the
  // last level is made, so a missing parent makes the call a no-op. An empty path never exists.
  platform::CreateFolder(Path("Z0013\\"));
  EXPECT_TRUE(platform::FileExists(Path("Z0013")));
  platform::CreateFolder(Path("Z0013\\"));  // already there: nothing to report
  platform::CreateFolder(Path("Z0014"));
  EXPECT_TRUE(platform::FileExists(Path("Z0014")));
  platform::CreateFolder(Path("missing\\Z0001\\"));  // only the last level
  EXPECT_FALSE(platform::FileExists(Path("missing")));
  EXPECT_FALSE(platform::FileExists(""));
}

TEST_F(Win32FilesTest, SearchListsMatchingNamesOnly) {
  Write("temp.txt", "t");
  Write("A0001_a.txt", "a");
  Write("A0001_b.txt", "b");
  Write("notes.doc", "d");
  platform::CreateFolder(Path("sub.txt"));
  // The folder may be given with or without a trailing backslash. Folders whose names match the
  // pattern are listed too (sub.txt), and the order is not fixed, hence the sort below.
  auto names = platform::FindFiles(folder.windows_path() + "\\", "*_a.txt");
  EXPECT_EQ(names, std::vector<std::string>{"A0001_a.txt"});
  names = platform::FindFiles(folder.windows_path(), "*.txt");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A0001_a.txt", "A0001_b.txt", "sub.txt", "temp.txt"}));
  // A folder that does not exist gives an empty list.
  EXPECT_TRUE(platform::FindFiles(Path("nowhere"), "*.txt").empty());
  EXPECT_TRUE(platform::FileExists(Path("temp.txt")));
  EXPECT_FALSE(platform::FileExists(Path("temp.trt")));
}

TEST_F(Win32FilesTest, RenameNeverReplacesAnExistingFile) {
  Write("temp.txt", "document");
  Write("taken_a.txt", "older");
  // A taken target makes the rename fail, leaving both files untouched. A missing source also
  // fails.
  EXPECT_FALSE(platform::RenameNoReplace(Path("temp.txt"), Path("taken_a.txt")));
  EXPECT_EQ(wine::ReadWholeFile(Path("temp.txt")), "document");
  EXPECT_EQ(wine::ReadWholeFile(Path("taken_a.txt")), "older");
  EXPECT_TRUE(platform::RenameNoReplace(Path("temp.txt"), Path("free_a.txt")));
  EXPECT_FALSE(platform::FileExists(Path("temp.txt")));
  EXPECT_EQ(wine::ReadWholeFile(Path("free_a.txt")), "document");
  EXPECT_FALSE(platform::RenameNoReplace(Path("gone.txt"), Path("other.txt")));
}

// The archive's files are made only where nothing of that name is, appended to only when they
// are plain files, and never emptied; a folder is no file to write or remove.
TEST_F(Win32FilesTest, ArchiveWritesNeverEmptyAFile) {
  Write("kept_b.txt", "first");
  // kCreateNew refuses a name that exists and leaves its content as it was.
  EXPECT_EQ(platform::OpenForWriting(Path("kept_b.txt"), platform::WriteOpen::kCreateNew), nullptr);
  EXPECT_EQ(wine::ReadWholeFile(Path("kept_b.txt")), "first");
  FILE *appended = platform::OpenForWriting(Path("kept_b.txt"), platform::WriteOpen::kAppendExisting);
  ASSERT_NE(appended, nullptr);
  std::fputs("\r\nsecond", appended);
  // SyncFile is called on an open stream before it is closed.
  EXPECT_TRUE(platform::SyncFile(appended));
  std::fclose(appended);
  EXPECT_EQ(wine::ReadWholeFile(Path("kept_b.txt")), "first\r\nsecond");
  // kAppendExisting refuses a missing file and does not create one.
  EXPECT_EQ(platform::OpenForWriting(Path("none.txt"), platform::WriteOpen::kAppendExisting), nullptr);
  EXPECT_FALSE(platform::FileExists(Path("none.txt")));
  FILE *created = platform::OpenForWriting(Path("new_b.txt"), platform::WriteOpen::kCreateNew);
  ASSERT_NE(created, nullptr);
  std::fputs("line", created);
  std::fclose(created);
  EXPECT_EQ(wine::ReadWholeFile(Path("new_b.txt")), "line");

  platform::CreateFolder(Path("folder_a.txt"));
  // A folder, even with a file-like name, counts as kOther. It cannot be opened for appending or
  // removed as a file.
  EXPECT_EQ(platform::Entry(Path("folder_a.txt")), platform::EntryKind::kOther);
  EXPECT_EQ(platform::OpenForWriting(Path("folder_a.txt"), platform::WriteOpen::kAppendExisting), nullptr);
  EXPECT_FALSE(platform::RemoveFile(Path("folder_a.txt")));
  // Entry also reports the size of a regular file: the 4 bytes of "line".
  long long size = 0;
  EXPECT_EQ(platform::Entry(Path("new_b.txt"), &size), platform::EntryKind::kRegularFile);
  EXPECT_EQ(size, 4);
  EXPECT_TRUE(platform::RemoveFile(Path("new_b.txt")));
  EXPECT_EQ(platform::Entry(Path("new_b.txt")), platform::EntryKind::kMissing);
}

TEST_F(Win32FilesTest, WritesAndFoldersAreMadeDurable) {
  FILE *f = std::fopen(Path("line_b.txt").c_str(), "wb+");
  ASSERT_NE(f, nullptr);
  std::fputs("signature line", f);
  // The text is synced to the file before the stream is closed. A null stream fails instead of
  // being synced.
  EXPECT_TRUE(platform::SyncFile(f));
  std::fclose(f);
  EXPECT_EQ(wine::ReadWholeFile(Path("line_b.txt")), "signature line");
  EXPECT_FALSE(platform::SyncFile(nullptr));
  // An existing folder syncs given with its trailing separator; a missing one fails.
  EXPECT_TRUE(platform::SyncFolder(folder.windows_path() + "\\"));
  EXPECT_FALSE(platform::SyncFolder(Path("nowhere")));
}

// ------------------------------------------------------------------ environment

TEST(Win32Environment, TellsUnsetFromEmptyAndReadsLongValues) {
  SetEnvironmentVariableA("KORVANE_TEST_VALUE", nullptr);
  // An unset variable gives no value at all, unlike the empty value further down, which is present
  // but empty.
  EXPECT_FALSE(platform::GetEnvironment("KORVANE_TEST_VALUE"));
  SetEnvironmentVariableA("KORVANE_TEST_VALUE", "\\\\.\\COM7");
  EXPECT_EQ(platform::GetEnvironment("KORVANE_TEST_VALUE"), "\\\\.\\COM7");
  // A 1000-character value must come back whole.
  const std::string long_value(1000, 'x');
  SetEnvironmentVariableA("KORVANE_TEST_VALUE", long_value.c_str());
  EXPECT_EQ(platform::GetEnvironment("KORVANE_TEST_VALUE"), long_value);
  SetEnvironmentVariableA("KORVANE_TEST_VALUE", "");
  EXPECT_EQ(platform::GetEnvironment("KORVANE_TEST_VALUE"), "");
  // Unset again so later tests start without it.
  SetEnvironmentVariableA("KORVANE_TEST_VALUE", nullptr);
}

}  // namespace
}  // namespace korvane::testing
