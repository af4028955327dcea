/*
 * Backs the tool tests. VirtualDevice starts the emulator on a pseudo-terminal and exports its
 * path in KORVANE_COM1. ToolPlace points the INI user settings and the KORVANE_TRACE wire log into
 * one temporary folder, and its readers parse that log back into sent text, notes and lines.
 * BoxWatcher polls every 10 ms for a visible modal message box, records it and clicks an answer.
 * The environment variables and the settings path are process-wide, so a VirtualDevice and a
 * ToolPlace must be built before the code that reads them runs.
 */
#include "tests/tool/tool_test_support.h"

#include <dlfcn.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <stdexcept>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QSettings>

#include "emulator/model/device_store.h"

namespace brenlow::testing {

// Windows-1253 is one byte per character, so an output of the input's byte length plus one always
// suffices. Any character outside the code page makes iconv fail, and that failure is thrown.
std::string Cp1253(const std::string &utf8) {
  iconv_t cd = iconv_open("CP1253", "UTF-8");
  std::string in = utf8, out(utf8.size() + 1, '\0');
  char *in_ptr = in.data(), *out_ptr = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not Windows-1253: " + utf8);
  // Drops the unused tail: out_left is what iconv did not fill.
  out.resize(out.size() - out_left);
  return out;
}

// timegm reads the fields as UTC, which matches a device that keeps local time as if it were UTC.
// For example, 2024-04-01 becomes tm_year 124 and tm_mon 3.
std::time_t DeviceTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return timegm(&parts);
}

// Both paths sit in the device's own temporary folder. A given state is saved before the emulator
// starts, so the emulator loads it through --state. KORVANE_COM1 is set only if the process came
// up.
VirtualDevice::VirtualDevice(std::vector<std::string> arguments, const korvane::emu::DeviceState *state) {
  state_path_ = folder_.path() + "/device.state";
  control_path_ = folder_.path() + "/control";
  if (state && !korvane::emu::SaveState(*state, state_path_)) throw std::runtime_error("cannot save the state");
  arguments.insert(arguments.end(), {"--state", state_path_, "--control", control_path_});
  process_ = std::make_unique<korvane::testing::EmulatorProcess>(KORVANE_EMU, arguments);
  if (process_->running()) ::setenv("KORVANE_COM1", process_->line_path().c_str(), 1);
}

// Opens a fresh Unix socket for each line and sends it with a newline. It reads the answer byte by
// byte up to the newline or end of stream, without the newline. A failed connect gives "error:
// connect", and a short write gives an empty answer.
std::string VirtualDevice::Control(const std::string &line) const {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "error: socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zero-initialised and at most size minus one bytes are copied, so sun_path stays
  // terminated.
  std::strncpy(address.sun_path, control_path_.c_str(), sizeof address.sun_path - 1);
  std::string answer = "error: connect";
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
    answer.clear();
    const std::string sent = line + "\n";
    if (::write(fd, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size())) {
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
    }
  }
  ::close(fd);
  return answer;
}

korvane::emu::DeviceState VirtualDevice::State() const {
  // Reads the file the emulator keeps saving, using a default device configuration.
  korvane::emu::LoadStateResult loaded = korvane::emu::LoadDevice(korvane::emu::DeviceConfig{}, state_path_);
  return loaded.state;
}

ToolPlace::ToolPlace() {
  // Every QSettings built after this, including the tool's own, uses the test's folder.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path() + "/settings");
  ::setenv("KORVANE_TRACE", QFile::encodeName(folder_.path() + "/wire.log").constData(), 1);
}

ToolOptions ToolPlace::options() const {
  ToolOptions options;
  options.appDir = appDir();
  // A fixed today keeps date-dependent output the same on every run.
  options.today = [] { return QDate(2024, 4, 1); };
  return options;
}

namespace {

// A missing trace yields no lines. Latin-1 maps every byte, so no byte of the log is lost.
QStringList ReadTrace(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// A sent line has ">" as its third word. The mid call keeps what lies after the first bar and
// drops the line's last character, the closing bar, so "|.x/2/0/..|" gives ".x/2/0/..".
QString ToolPlace::SentText() const {
  // "<date> <time> > 02 78 ... |.x/2/0/..|": the printable column of each sent line.
  QString sent;
  for (const QString &line : ReadTrace(folder_.path() + "/wire.log")) {
    const QStringList words = line.split(' ');
    if (words.size() < 3 || words[2] != ">") continue;
    const qsizetype bar = line.indexOf('|');
    if (bar >= 0) sent += line.mid(bar + 1, line.size() - bar - 2);
  }
  return sent;
}

QStringList ToolPlace::TraceLines() const { return ReadTrace(folder_.path() + "/wire.log"); }

QStringList ToolPlace::Notes() const {
  QStringList notes;
  for (const QString &line : ReadTrace(folder_.path() + "/wire.log")) {
    const QStringList words = line.split(' ');
    // A note line has "#" as its third word, and everything after it is rejoined.
    if (words.size() >= 4 && words[2] == "#") notes << words.mid(3).join(' ');
  }
  return notes;
}

BoxWatcher::BoxWatcher(QMessageBox::StandardButton answer) : answer_(answer) {
  connect(&timer_, &QTimer::timeout, this, &BoxWatcher::Check);
  timer_.start(10);
}

// The box is recorded before it is answered. If it lacks the requested button, its first button is
// clicked.
void BoxWatcher::Check() {
  auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return;
  seen_.append({box->windowTitle(), box->text(), box->icon()});
  qInfo("message box: %s", qPrintable(box->text()));
  QAbstractButton *button = box->button(answer_);
  if (!button) button = box->buttons().value(0);
  if (button) button->click();
}

QStringList BoxWatcher::texts() const {
  QStringList texts;
  for (const Seen &s : seen_) texts << s.text;
  return texts;
}

// The last byte is 2 plus the process id modulo 250, so it ranges from 2 to 251. A process id of
// 1000 gives 2.
QString OwnDeviceAddress() { return QStringLiteral("127.0.63.%1").arg(2 + ::getpid() % 250); }

bool LibraryHas(const char *name) {
  // Looks only beside the test executable, and unloads the library again after the lookup.
  const QString path = QCoreApplication::applicationDirPath() + "/libkorvane.so";
  void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  const bool found = dlsym(library, name) != nullptr;
  dlclose(library);
  return found;
}

}  // namespace brenlow::testing
