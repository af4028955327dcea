// KORVANE.DLL as a point-of-sale program uses it: loaded through its import
// library, the exports called with the standard calling convention, port 5
// opened as the prefix's COM5 (no path given to the library), the virtual
// device on the other end of COM5 and on 127.0.73.5, texts handed back in OLE
// strings, RFLM's lines set on a window, the archive kept under a C:\ path.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/wine_host.h"
#include "korvane.h"

namespace korvane::testing {
namespace {

constexpr int16_t kPort = 5;
constexpr const char *kDeviceAddress = "127.0.73.5";
constexpr const char *kSerial = "KRV0000001";

std::string Bytes(BSTR text) {
  return text ? std::string(reinterpret_cast<const char *>(text), SysStringByteLen(text)) : std::string();
}

// A counted string of the caller's, as a VB program's String arrives: OLE's own.
class CallerString {
 public:
  CallerString() : text_(SysAllocString(L"placeholder")) {}
  ~CallerString() { SysFreeString(text_); }
  BSTR *out() { return &text_; }
  std::string bytes() const { return Bytes(text_); }

 private:
  BSTR text_;
};

std::vector<std::string> Names(const std::string &folder, const std::string &pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// korvane-emu on COM5 and 127.0.73.5, its clock standing still.
class DllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_folder = wine::MakeTestFolder("com5");
    pid = wine::StartNativeDevice(wine::NativeEmulator(), kPort, device_folder,
                                  {"--udp", kDeviceAddress, "--fixed-clock", "2026-03-14 10:20:30"});
    ASSERT_GT(pid, 0) << wine::ReadWholeFile(device_folder.windows_path + "\\stderr.txt");
    ConnType(0, "");
  }
  void TearDown() override {
    VCloseSerial(kPort);
    ConnType(0, "");
    wine::StopNativeDevice(pid, device_folder.windows_path, 15);
    std::error_code ignored;
    std::filesystem::remove_all(device_folder.windows_path, ignored);
  }
  wine::FolderNames device_folder;
  int pid = -1;
};

TEST_F(DllTest, CommandsReachTheDeviceOnCom5AndOverTheNetwork) {
  int16_t status = -1;
  EXPECT_EQ(GetDeviceStatus(kPort, &status), 0);
  CallerString date, time;
  EXPECT_EQ(GetRTC(kPort, date.out(), time.out()), 0);
  EXPECT_EQ(date.bytes(), "140326");
  EXPECT_EQ(time.bytes(), "102030");
  CallerString id;
  EXPECT_EQ(GetDeviceID(kPort, id.out()), 0);
  EXPECT_NE(id.bytes().find(kSerial), std::string::npos) << id.bytes();

  ConnType(1, kDeviceAddress);
  ASSERT_EQ(VOpenSerial(0), 1);
  CallerString network_date, network_time;
  EXPECT_EQ(GetRTC(0, network_date.out(), network_time.out()), 0);
  EXPECT_EQ(network_date.bytes(), "140326");
  VCloseSerial(0);
}

TEST_F(DllTest, PortThatIsNotThereIsRefused) {
  int16_t status = -1;
  EXPECT_EQ(GetDeviceStatus(20, &status), 999);
  EXPECT_EQ(VOpenSerial(20), 0);
}

TEST_F(DllTest, DocumentsAreSignedOverBothLinksIntoAWindowsArchive) {
  wine::HostFolder archive;
  const std::string root = archive.windows_path() + "\\";
  // "ΑΠΟΔΕΙΞΗ 1", "ΣΥΝΟΛΟ 12,40": the caller's text in Windows-1253, as the device takes it.
  const char first_bytes[] = "\xC1\xD0\xCF\xC4\xC5\xC9\xDE\xC7 1\r\n\xD3\xD5\xCD\xCF\xCB\xCF 12,40\r\n";

  ASSERT_EQ(AutoStartSignatureBlock(kPort, root.c_str(), 0), 0);
  ASSERT_EQ(AutoSendBlock(0, first_bytes, 0, 0), 0);
  CallerString serial_line;
  ASSERT_EQ(AutoEndSignatureBlock(0, serial_line.out(), 0), 0);
  VCloseSerial(kPort);

  ConnType(1, kDeviceAddress);
  ASSERT_EQ(VOpenSerial(0), 1);
  ASSERT_EQ(AutoStartSignatureBlock(0, root.c_str(), 0), 0);
  ASSERT_EQ(AutoSendBlock(0, "INVOICE 2", 0, 0), 0);
  ASSERT_EQ(AutoSendBlock(0, " PAID", 0, 0), 0);
  CallerString network_line;
  ASSERT_EQ(AutoEndSignatureBlock(0, network_line.out(), 0), 0);
  VCloseSerial(0);
  ConnType(0, "");

  // Both in the open day's folder, named by serial, date, Z and daily count.
  const std::string day = root + "Z0001\\";
  const auto documents = Names(day, "*_a.txt");
  ASSERT_EQ(documents.size(), 2u) << day;
  EXPECT_EQ(documents[0], std::string(kSerial) + "260314" + "0001" + "0001_a.txt");
  EXPECT_EQ(documents[1], std::string(kSerial) + "260314" + "0001" + "0002_a.txt");
  EXPECT_EQ(wine::ReadWholeFile(day + documents[0]), first_bytes);
  EXPECT_EQ(wine::ReadWholeFile(day + documents[1]), "INVOICE 2 PAID");
  EXPECT_TRUE(Names(day, "temp.txt").empty());

  // Each signature file holds the line handed back: signature, daily count,
  // total, YYMMDDHHMM, device serial.
  const std::string lines[] = {serial_line.bytes(), network_line.bytes()};
  const char *counts[] = {" 0001 00000001 2603141020 ", " 0002 00000002 2603141020 "};
  for (int i = 0; i < 2; ++i) {
    std::string signature_file = documents[i];
    signature_file.replace(signature_file.size() - 6, 6, "_b.txt");
    EXPECT_EQ(wine::ReadWholeFile(day + signature_file), lines[i]);
    EXPECT_NE(lines[i].find(counts[i]), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::strlen(kSerial)), kSerial);
  }

  // The day's closure files its Z record beside.
  const std::string closures = root + "Z\\";
  ASSERT_EQ(AutoGetZ(kPort, closures.c_str()), 0);
  EXPECT_EQ(Names(closures, "*_c.txt").size(), 1u);
}

TEST_F(DllTest, WholeFilesAreSignedAndTheDayIsSignedAgainAfterTheDevicesReset) {
  wine::HostFolder work;
  const std::string root = work.windows_path() + "\\";
  for (const char *text : {"FIRST DOCUMENT", "SECOND DOCUMENT"}) {
    ASSERT_EQ(AutoStartSignatureBlock(kPort, root.c_str(), 0), 0);
    ASSERT_EQ(AutoSendBlock(0, text, 0, 0), 0);
    CallerString line;
    ASSERT_EQ(AutoEndSignatureBlock(0, line.out(), 0), 0);
    VCloseSerial(kPort);
  }
  // A whole file, from and into folders given by the caller.
  const std::string source = root + "invoice.txt";
  {
    std::ofstream out(source, std::ios::binary);
    out << "INVOICE 3\r\nTOTAL 5,00\r\n";
  }
  const std::string filed = root + "files\\";
  CallerString file_line;
  ASSERT_EQ(AutoSendSignatureFile(kPort, source.c_str(), filed.c_str(), 0, file_line.out(), 0), 0);
  const auto file_documents = Names(filed, "*_a.txt");
  ASSERT_EQ(file_documents.size(), 1u);
  EXPECT_EQ(wine::ReadWholeFile(filed + file_documents[0]), "INVOICE 3\r\nTOTAL 5,00\r\n");
  EXPECT_NE(file_line.bytes().find(" 0003 00000003 "), std::string::npos) << file_line.bytes();

  // The device loses its working memory: the open day's documents are found
  // by a directory search and signed again, each signature file gaining a line.
  const std::string day = root + "Z0001\\";
  const auto documents = Names(day, "*_a.txt");
  ASSERT_EQ(documents.size(), 2u);
  auto signature_file = [&](const std::string &document) {
    return day + document.substr(0, document.size() - 6) + "_b.txt";
  };
  std::vector<std::string> before;
  for (const auto &name : documents) before.push_back(wine::ReadWholeFile(signature_file(name)));
  wine::StopNativeDevice(pid, device_folder.windows_path, 15);
  pid = wine::StartNativeDevice(wine::NativeEmulator(), kPort, device_folder,
                                {"--fixed-clock", "2026-03-14 10:20:30", "--cmos-reset"});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(AutoSignerRecover(kPort, root.c_str()), 0);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string after = wine::ReadWholeFile(signature_file(documents[i]));
    ASSERT_GT(after.size(), before[i].size() + 2) << documents[i];
    EXPECT_EQ(after.substr(0, before[i].size() + 2), before[i] + "\r\n");
  }
}

struct Window {
  static std::vector<std::string> &Texts() {
    static std::vector<std::string> texts;
    return texts;
  }
  static int &Posted() {
    static int posted = 0;
    return posted;
  }
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_SETTEXT) {
      Texts().emplace_back(reinterpret_cast<const char *>(l));
      return TRUE;
    }
    if (message == WM_USER + 1) {
      ++Posted();
      return 0;
    }
    return DefWindowProcA(window, message, w, l);
  }
  Window() {
    Texts().clear();
    Posted() = 0;
    WNDCLASSA type{};
    type.lpfnWndProc = Proc;
    type.hInstance = GetModuleHandleA(nullptr);
    type.lpszClassName = "KorvaneDllTestWindow";
    RegisterClassA(&type);
    handle = static_cast<HWND>(korvane::testing::wine::MakeMessageOnlyWindow("KorvaneDllTestWindow"));
  }
  ~Window() { DestroyWindow(handle); }
  HWND handle = nullptr;
};

TEST_F(DllTest, LineReportIsSetOnTheCallersWindowLineByLine) {
  // No handler: the library sets the window's text itself, synchronously.
  Window window;
  ASSERT_NE(window.handle, nullptr);
  ASSERT_EQ(RFLM(kPort, window.handle), 0);
  // The answer to "A/" marked with "@", then every shown line and an empty
  // text after it, the closing line (starting with "3") last.
  const auto &texts = Window::Texts();
  ASSERT_GE(texts.size(), 3u);
  ASSERT_EQ(texts.size() % 2, 1u);
  EXPECT_EQ(texts[0].back(), '@');
  for (std::size_t i = 1; i < texts.size(); i += 2) {
    EXPECT_FALSE(texts[i].empty()) << i;
    EXPECT_TRUE(texts[i + 1].empty()) << i;
  }
  EXPECT_EQ(texts[texts.size() - 2].front(), '3');
}

TEST_F(DllTest, NetworkWaitKeepsTheCallersWindowsServed) {
  Window window;
  ASSERT_NE(window.handle, nullptr);
  PostMessageA(window.handle, WM_USER + 1, 0, 0);
  ConnType(1, kDeviceAddress);
  ASSERT_EQ(VOpenSerial(0), 1);
  int16_t status = -1;
  EXPECT_EQ(GetDeviceStatus(0, &status), 0);
  EXPECT_EQ(Window::Posted(), 1);
}

TEST_F(DllTest, StatusBoxesGoToTheCallersHandler) {
  static std::string shown;
  shown.clear();
  KorvaneSetMessageBoxHandler([](const char *text, const char *caption, unsigned flags) {
    shown = std::string(caption) + "|" + text + "|" + std::to_string(flags);
    return 7;
  });
  EXPECT_EQ(AutoDisplayStatus(25, 0), 7);
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.substr(shown.size() - 2), "|0");  // OK button, no icon
  KorvaneSetMessageBoxHandler(nullptr);
}

}  // namespace
}  // namespace korvane::testing
