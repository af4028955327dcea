// The fiscal memory reader against a virtual device holding records of all
// four kinds: the lists, the summary grid, and the two files byte for byte
// against fixtures written by hand (fixtures/*.utf8.txt, converted as the
// fixtures' README says).
#include <QtTest>

#include <functional>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>

#include "tests/tool/tool_test_support.h"
#include "tool/text_codec.h"
#include "tool/form1.h"
#include "tool/rfmm.h"
#include "tool/zul_mess.h"

namespace brenlow {
namespace {

using korvane::emu::ClosureRecord;
using korvane::emu::DeviceState;
using korvane::emu::EventRecord;
using korvane::emu::HeaderRecord;
using testing::Cp1253;
using testing::DeviceTime;

// Builds two header records, three CMOS records, one technician record and three closures. The
// third closure's values outgrow four digits, so the lists and report must show them whole. The
// device total and day start match that last closure.
DeviceState DeviceWithEveryKindOfRecord() {
  DeviceState state;
  HeaderRecord first{DeviceTime(2024, 3, 14, 10, 5, 0), 1, 2, {}};
  // The leading and trailing blanks are stored as sent; the header list shows the line trimmed.
  first.lines[0] = {3, Cp1253("  Καφές Αθήνα   ")};
  first.lines[1] = {0, Cp1253("ΟΔΟΣ ΕΡΜΟΥ 12")};
  HeaderRecord second{DeviceTime(2024, 3, 15, 11, 0, 0), 2, 3, {}};
  second.lines[0] = {2, Cp1253("ΠΑΝΤΟΠΩΛΕΙΟ")};
  second.lines[1] = {0, Cp1253("ΑΦΜ 123456789")};
  second.lines[2] = {0, Cp1253("ΤΗΛ 2101234567")};
  state.header_records = {first, second};
  state.cmos_records = {{DeviceTime(2024, 3, 15, 9, 30, 15), 2},
                        {DeviceTime(2024, 3, 15, 16, 45, 0), 2},
                        {DeviceTime(2024, 3, 16, 8, 0, 0), 3}};
  state.technician_records = {{DeviceTime(2024, 3, 14, 12, 0, 0), 1}};
  // Builds a closure record from positional values, in the order the fields are assigned below.
  auto closure = [](int number, std::time_t when, int fm, int printer, int ethed, long long total, int daily,
                    const char *word) {
    ClosureRecord c;
    c.number = number;
    c.when = when;
    c.fiscal_memory_disconnections = fm;
    c.printer_disconnections = printer;
    c.ethed_disconnections = ethed;
    c.total_signatures = total;
    c.daily_signatures = daily;
    c.word = word;
    return c;
  };
  state.closures = {
      closure(1, DeviceTime(2024, 3, 14, 23, 50, 0), 0, 1, 0, 12, 12, "0123456789ABCDEF0123456789ABCDEF01234567"),
      closure(2, DeviceTime(2024, 3, 15, 23, 55, 10), 2, 0, 1, 30, 18, "FEDCBA9876543210FEDCBA9876543210FEDCBA98"),
      closure(3, DeviceTime(2024, 3, 16, 22, 10, 0), 0, 3, 12345, 123456789, 5,
              "1111222233334444555566667777888899990000"),
  };
  state.total_signatures = 123456789;
  state.day_start = DeviceTime(2024, 3, 16, 22, 10, 0);
  return state;
}

// A missing or unreadable file reads as the text "(missing)", so a failed comparison shows that
// rather than an empty array.
QByteArray Contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Opens the reader on a device holding state and presses the read button.
struct Reading {
  // prepare: what to do in the program's folder before the reading.
  explicit Reading(const DeviceState &state, std::vector<std::string> arguments = {},
                   const std::function<void(const QString &)> &prepare = {})
      : device(std::move(arguments), &state) {
    {
      // All members are built in declaration order before this body runs: device, then place,
      // watcher, and window, which takes place's options. The settings object is scoped so it is
      // written out and released before Form_Load reads the stored port.
      QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Korvane", "IVRELTOOL");
      settings.setValue("PARS/PORT", "1");
    }
    if (prepare) prepare(place.appDir());
    window.Form_Load();
    window.findChild<QPushButton *>("Command4_0")->click();
    reader = window.fiscalMemoryWindow();
    // reader stays null when the button opened no window; the read is then skipped, and the tests
    // check reader first.
    if (reader) reader->findChild<QPushButton *>("ReadButton")->click();
  }
  testing::VirtualDevice device;
  testing::ToolPlace place;
  testing::BoxWatcher watcher;
  Form1 window{place.options()};
  RFMM *reader = nullptr;
};

// Missing rows give an empty list. Trailing empty cells are dropped so expected rows can stop at
// their last filled column.
QStringList Row(QTreeWidget *list, int row) {
  QStringList texts;
  QTreeWidgetItem *item = list->topLevelItem(row);
  for (int c = 0; item && c < list->columnCount(); ++c) texts << item->text(c);
  while (!texts.isEmpty() && texts.last().isEmpty()) texts.removeLast();
  return texts;
}

}  // namespace

class FiscalMemoryTest : public QObject {
  Q_OBJECT

 private slots:
  // Does what Reading does, step by step, so the window can be checked before the read.
  void ReadingWritesTheReportAndTheLogAsExpected() {
    const DeviceState state = DeviceWithEveryKindOfRecord();
    testing::VirtualDevice device({}, &state);
    QVERIFY(device.running());
    testing::ToolPlace place;
    {
      QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Korvane", "IVRELTOOL");
      settings.setValue("PARS/PORT", "1");
    }
    testing::BoxWatcher watcher;
    Form1 window(place.options());
    window.Form_Load();
    window.findChild<QPushButton *>("Command4_0")->click();
    RFMM *reader = window.fiscalMemoryWindow();
    QVERIFY(reader && reader->isVisible());
    QCOMPARE(reader->windowTitle(), QStringLiteral("RFM"));

    reader->findChild<QPushButton *>("ReadButton")->click();

    QCOMPARE(watcher.texts(), QStringList());
    QVERIFY(!LoadedZulMess());
    QCOMPARE(Contents(place.appDir() + "fmout.txt"), Contents(TOOL_FIXTURES "fmout.expected"));
    QCOMPARE(Contents(place.appDir() + "log.txt"), Contents(TOOL_FIXTURES "log.expected"));

    // Four labels per record kind. The first and fourth of each group match the counts built above
    // for headers, CMOS, technician records and closures: 2, 3, 1 and 3.
    const QString grid[16] = {"2", "200", "0", "2", "3", "200", "0", "3", "1", "200", "0", "1", "3", "2000", "0", "3"};
    for (int i = 0; i < 16; ++i) QCOMPARE(reader->findChild<QLabel *>(QString("LIN1_%1").arg(i))->text(), grid[i]);
    auto *cmos = reader->findChild<QTreeWidget *>("ListView1");
    QCOMPARE(cmos->topLevelItemCount(), 3);
    // Record numbers are padded to four digits and dates are shown as dd/mm/yyyy.
    QCOMPARE(Row(cmos, 0), (QStringList{"0001", "15/03/2024", "09:30:15", "2"}));
    QCOMPARE(reader->findChild<QTreeWidget *>("ListView2")->topLevelItemCount(), 1);
    auto *headers = reader->findChild<QTreeWidget *>("ListView3");
    QCOMPARE(headers->topLevelItemCount(), 14);  // each record and its six lines
    QCOMPARE(Row(headers, 0), (QStringList{"0001", "14/03/2024", "10:05:00", "1", "2"}));
    QCOMPARE(Row(headers, 1), (QStringList{"-", "", "", "", "", QStringLiteral("Καφές Αθήνα")}));
    auto *closures = reader->findChild<QTreeWidget *>("ListView5");
    QCOMPARE(closures->columnCount(), 55);
    QCOMPARE(closures->headerItem()->text(44), QStringLiteral("QTY XΟΝΔΡ. (5)"));
    // Values longer than four digits, such as 12345 and 123456789, are shown in full.
    QCOMPARE(Row(closures, 2), (QStringList{"0003", "16/03/2024", "22:10:00", "3", "0", "3", "12345", "123456789",
                                            "5", "1111222233334444555566667777888899990000"}));
    auto *progress = reader->findChild<QProgressBar *>("PrgBar");
    QCOMPARE(progress->value(), progress->maximum());
    QCOMPARE(progress->maximum(), 10);
    // The last port note must be a close, so the reading leaves the port shut.
    QVERIFY(place.Notes().last().startsWith("close "));
  }

  // Count limit: 32768 is accepted and 32769 refused, so the bound is inclusive. An empty field
  // counts as 0, and surrounding blanks are ignored.
  void CountFieldsOutsideTheRecordRangeAreRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("expected");  // -1: refused
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks around") << " 12 " << 12;
    QTest::newRow("last 16-bit record") << "32768" << 32768;
    QTest::newRow("past 16 bits") << "32769" << -1;
    QTest::newRow("eleven digits") << "12345678901" << -1;
    QTest::newRow("twenty digits") << "99999999999999999999" << -1;
    QTest::newRow("exponent") << "1e30" << -1;
    QTest::newRow("nan") << "nan" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("fraction") << "3.5" << -1;
  }
  void CountFieldsOutsideTheRecordRangeAreRefused() {
    QFETCH(QString, field);
    QFETCH(int, expected);
    const std::optional<int> count = RFMM::Count(field, RFMM::kMaxRecords);
    // value_or(-1) turns a refusal into the -1 that the data column expects.
    QCOMPARE(count.value_or(-1), expected);
  }

  void NumbersWithNoDigitFormAreWrittenAsRead_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // Fields in small integer form are zero-padded to the width after the sign. Anything else is
    // returned unchanged, even a number such as 1e30 or eleven digits.
    QTest::newRow("small") << "7" << "0007";
    QTest::newRow("negative") << "-7" << "-0007";
    QTest::newRow("eleven digits") << "12345678901" << "12345678901";
    QTest::newRow("exponent") << "1e30" << "1e30";
    QTest::newRow("past 64 bits") << "-1e19" << "-1e19";
    QTest::newRow("nan") << "nan" << "nan";
    QTest::newRow("infinity") << "-inf" << "-inf";
  }
  void NumbersWithNoDigitFormAreWrittenAsRead() {
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(RFMM::F(field, 4), expected);
  }

  void FailedReadingStopsAndSaysSo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder");  // a file name taken by a folder
    QTest::addColumn<QString>("full");    // a file name that leads to a full disk
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("report_marked");
    // Each part of told must appear in the first box shown. report_marked asks that the report
    // hold the ΕΛΛΙΠΗΣ ΑΝΑΓΝΩΣΗ mark but not the disconnection totals, and that no log exists.
    QTest::newRow("device busy") << QStringList{"--busy", "30"} << "" << ""
                                 << QStringList{QStringLiteral("σύνολα"), QStringLiteral("κωδικός 14")} << true;
    QTest::newRow("device refuses") << QStringList{"--refuse", "1", "22"} << "" << ""
                                    << QStringList{QStringLiteral("σύνολα"), QStringLiteral("κωδικός 22")} << true;
    QTest::newRow("report cannot be made") << QStringList() << "fmout.txt" << ""
                                           << QStringList{QStringLiteral("δημιουργίας"), "fmout.txt"} << false;
    QTest::newRow("log cannot be made") << QStringList() << "log.txt" << ""
                                        << QStringList{QStringLiteral("δημιουργίας"), "log.txt"} << false;
    QTest::newRow("report cannot be written") << QStringList() << "" << "fmout.txt"
                                              << QStringList{QStringLiteral("εγγραφής"), "fmout.txt"} << false;
    QTest::newRow("log cannot be written") << QStringList() << "" << "log.txt"
                                           << QStringList{QStringLiteral("εγγραφής"), "log.txt"} << true;
  }
  void FailedReadingStopsAndSaysSo() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(QString, full);
    QFETCH(QStringList, told);
    QFETCH(bool, report_marked);
    std::vector<std::string> args;
    for (const QString &a : arguments) args.push_back(a.toStdString());
    Reading reading(DeviceWithEveryKindOfRecord(), args, [&](const QString &dir) {
      // Runs inside Reading before Form_Load. A folder with the file's name makes creating the
      // file fail. A link to /dev/full lets it open but makes writes fail with no space left. A
      // failed QVERIFY here returns from the lambda only.
      if (!folder.isEmpty()) QVERIFY(QDir(dir).mkdir(folder));
      if (!full.isEmpty()) QVERIFY(QFile::link("/dev/full", dir + full));
    });
    QVERIFY(reading.reader);
    QVERIFY(!reading.watcher.texts().isEmpty());
    for (const QString &part : told) {
      QVERIFY2(reading.watcher.texts().first().contains(part), qPrintable(reading.watcher.texts().first()));
    }
    QVERIFY(!LoadedZulMess());
    if (report_marked) {
      const QByteArray report = Contents(reading.place.appDir() + "fmout.txt");
      // Markers are searched for in the report's bytes, so each is passed through ToCp737 and then
      // ToAnsi first.
      QVERIFY2(report.contains(ToAnsi(ToCp737(QStringLiteral("ΕΛΛΙΠΗΣ ΑΝΑΓΝΩΣΗ")))), report.constData());
      QVERIFY(!report.contains(ToAnsi(ToCp737(QStringLiteral("ΣΥΝΟΛΑ ΑΠΟΣΥΝΔΕΣΕΩΝ")))));
      QVERIFY(!QFileInfo::exists(reading.place.appDir() + "log.txt"));
    }
  }

  void DisconnectionTotalsPast32BitsStopTheReading() {
    DeviceState state = DeviceWithEveryKindOfRecord();
    // 1 << 30 is 1073741824. After two closures the sum is 2147483648, one past the largest signed
    // 32-bit value, which is why the box must name Z report 2.
    for (auto &closure : state.closures) closure.fiscal_memory_disconnections = 1 << 30;
    Reading reading(state);
    QVERIFY(reading.reader);
    // Exactly one box is shown, and the port is still closed afterwards.
    QCOMPARE(reading.watcher.texts().size(), 1);
    QVERIFY2(reading.watcher.texts().first().contains(QStringLiteral("αναφορά Ζ 2")),
             qPrintable(reading.watcher.texts().first()));
    QVERIFY(!LoadedZulMess());
    QVERIFY(reading.place.Notes().last().startsWith("close "));
  }
};

}  // namespace brenlow

QTEST_MAIN(brenlow::FiscalMemoryTest)
#include "fiscal_memory_test.moc"
