// Drives Brenlow's windows against the virtual device and saves what they
// show as PNG files: the main window after a device reading, and the fiscal
// memory reader after a reading. Run by tools/screenshots under Xvfb.
//
//   brenlow-screenshots --write-state FILE      a demonstration device's state
//   brenlow-screenshots --app-dir DIR --out DIR the two pictures (COM1 = the device)
#include <ctime>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include "emulator/model/device_state.h"
#include "emulator/model/state_store.h"
#include "tool/form1.h"
#include "tool/header_table.h"
#include "tool/text_codec.h"

namespace {

// Builds a calendar moment as UTC with timegm, so the demonstration records do not depend on the
// machine's time zone; std::tm counts years from 1900 and months from zero, so Moment(2024, 3, 1,
// 9, 0) sets tm_year 124 and tm_mon 2.
std::time_t Moment(int year, int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  return timegm(&parts);
}

// Passes the text through brenlow::ToAnsi and keeps the resulting bytes as the std::string the
// device records store.
std::string Ansi(const QString &text) { return brenlow::ToAnsi(text).toStdString(); }

korvane::emu::DeviceState DemonstrationDevice() {
  korvane::emu::DeviceState state;
  korvane::emu::HeaderRecord header{Moment(2024, 3, 1, 9, 0), 1, 3, {}};
  header.lines[0] = {3, Ansi(QStringLiteral("  ΚΑΦΕΣ ΑΘΗΝΑ   "))};
  header.lines[1] = {0, Ansi(QStringLiteral("       ΟΔΟΣ ΕΡΜΟΥ 12            "))};
  header.lines[2] = {0, Ansi(QStringLiteral("   ΑΦΜ 099999999  ΔΟΥ Α ΑΘΗΝΩΝ  "))};
  state.header_records = {header};
  state.cmos_records = {{Moment(2024, 3, 5, 8, 12), 5}};
  state.technician_records = {{Moment(2024, 3, 1, 8, 30), 1}, {Moment(2024, 3, 9, 17, 40), 9}};
  long long total = 0;
  // Twelve daily closures, one per March day; the minute falls as the day rises, so day 12 closes
  // at 23:38.
  for (int day = 1; day <= 12; ++day) {
    korvane::emu::ClosureRecord closure;
    closure.number = day;
    closure.when = Moment(2024, 3, day, 23, 50 - day);
    // For example, day 1 gives 40 + 17 % 31 = 57 and day 2 gives 40 + 34 % 31 = 43, so after day 2
    // the running total is 100.
    closure.daily_signatures = 40 + (day * 17) % 31;
    total += closure.daily_signatures;
    closure.total_signatures = total;
    closure.printer_disconnections = day == 5 ? 1 : 0;
    // The word is the upper-case hex SHA-1 of the day's decimal number, so every run produces the
    // same 40-character value.
    closure.word = QCryptographicHash::hash(QByteArray::number(day), QCryptographicHash::Sha1).toHex().toUpper().toStdString();
    state.closures.push_back(closure);
  }
  // The device total matches the last closure's running total; back() is safe because the loop
  // always adds twelve closures.
  state.total_signatures = total;
  state.day_start = state.closures.back().when;
  return state;
}

// Pumps the event loop 20 times with 10 ms pauses, about 200 ms in all, so pending paints and
// timers run before a window is read or grabbed.
void Settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
}

// Returns false when the PNG cannot be written, and main turns that into exit code 1.
bool Save(QWidget *window, const QString &path) {
  Settle();
  return window->grab().save(path, "PNG");
}

}  // namespace

int main(int argc, char *argv[]) {
  // The state needs no display.
  if (argc == 3 && QByteArray(argv[1]) == "--write-state") {
    return korvane::emu::SaveState(DemonstrationDevice(), argv[2]) ? 0 : 1;
  }
  QApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  // Returns the argument that follows the given name, or an empty string when the name is absent
  // or is the last argument.
  auto option = [&](const QString &name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
  };
  // Both directories end in '/', so file names can be appended directly.
  const QString app_dir = QDir(option(QStringLiteral("--app-dir"))).absolutePath() + '/';
  const QString out = QDir(option(QStringLiteral("--out"))).absolutePath() + '/';
  if (app_dir == QStringLiteral("/") || out == QStringLiteral("/")) {
    qWarning("usage: brenlow-screenshots --app-dir DIR --out DIR | --write-state FILE");
    return 2;
  }
  // Stores port "1" in the user-scope INI settings, so the tool talks to COM1, where the device
  // sits.
  QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"), QStringLiteral("IVRELTOOL"))
      .setValue(QStringLiteral("PARS/PORT"), QStringLiteral("1"));

  // The header the technician stored last time, so that the editor shows it.
  brenlow::HeaderTable table(app_dir);
  // Stores header record "01" as the last saved header: three texts and three blank lines, each
  // with its own printing mode and justification.
  table.CreateTableIfMissing();
  brenlow::HeaderTexts texts;
  texts.line = {QStringLiteral("ΚΑΦΕΣ ΑΘΗΝΑ"), QStringLiteral("ΟΔΟΣ ΕΡΜΟΥ 12"),
                QStringLiteral("ΑΦΜ 099999999  ΔΟΥ Α ΑΘΗΝΩΝ"), QString(), QString(), QString()};
  texts.mode = {QStringLiteral("Double width"), QStringLiteral("Normal printing"), QStringLiteral("Normal printing"),
                QStringLiteral("Normal printing"), QStringLiteral("Normal printing"),
                QStringLiteral("Normal printing")};
  texts.just = {QStringLiteral("Center"), QStringLiteral("Center"), QStringLiteral("Center"),
                QStringLiteral("Center"), QStringLiteral("Center"), QStringLiteral("Center")};
  table.SaveHeaderRecord(QStringLiteral("01"), texts);

  brenlow::ToolOptions options;
  options.appDir = app_dir;
  brenlow::Form1 window(options);
  // Form_Load is called by hand before show, so the window is set up before its first paint.
  window.Form_Load();
  window.show();
  Settle();
  window.findChild<QPushButton *>(QStringLiteral("Command4_1"))->click();
  if (!Save(&window, out + QStringLiteral("brenlow-main.png"))) return 1;

  window.findChild<QPushButton *>(QStringLiteral("Command4_0"))->click();
  brenlow::RFMM *reader = window.fiscalMemoryWindow();
  // Exits with 1 when no fiscal memory window came up after the click.
  if (!reader) return 1;
  // Lets the new window lay out and paint before its ReadButton is clicked.
  Settle();
  reader->findChild<QPushButton *>(QStringLiteral("ReadButton"))->click();
  if (!Save(reader, out + QStringLiteral("brenlow-fiscal-memory.png"))) return 1;
  reader->close();
  window.close();
  return 0;
}
