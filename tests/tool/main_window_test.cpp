// The main window against the virtual device: start-up, the device reading,
// the Z report, closing a stale block, and sending the header.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "tests/tool/tool_test_support.h"
#include "tool/form1.h"
#include "tool/header_table.h"
#include "tool/zul_mess.h"

namespace brenlow {
namespace {

using testing::BoxWatcher;
using testing::ToolPlace;
using testing::VirtualDevice;

// The box text expected when a port cannot be opened.
const QString kPortNotReady = QStringLiteral("Αδυναμία ανοίγματος θύρας επικοινωνίας.");

// A null argument leaves its key untouched, while an empty string stores an empty value.
void StoreSettings(const QString &port, const QString &ip) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                     QStringLiteral("IVRELTOOL"));
  settings.beginGroup(QStringLiteral("PARS"));
  if (!port.isNull()) settings.setValue(QStringLiteral("PORT"), port);
  if (!ip.isNull()) settings.setValue(QStringLiteral("IP"), ip);
}

QString StoredSetting(const QString &key) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                     QStringLiteral("IVRELTOOL"));
  return settings.value(QStringLiteral("PARS/") + key).toString();
}

// A missing control ends the whole run through qFatal, so callers never get a null pointer.
template <typename W>
W *Child(QWidget &window, const QString &name) {
  W *child = window.findChild<W *>(name);
  if (!child) qFatal("no control %s", qPrintable(name));
  return child;
}

// A device left with a signature block open and partial data in it, for the close-procedure test.
korvane::emu::DeviceState DeviceWithOpenBlock() {
  korvane::emu::DeviceState state;
  state.block_open = true;
  state.block_data = "HALF A DOCUMENT";
  return state;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Columns: the stored port and IP (null means not stored), the port and address the window must
  // show, and the boxes expected at load. COM2 is pointed at a path that does not exist, so
  // picking it yields one kPortNotReady box.
  void StartUpTakesTheStoredPortAndAddress_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("first start, nothing stored") << QString() << QString() << "COM0" << "000.000.000.000"
                                                 << QStringList();
    QTest::newRow("COM1 is the device") << "1" << " 127.0.0.9 " << "COM1" << " 127.0.0.9 " << QStringList();
    QTest::newRow("COM2 leads nowhere") << "2" << "" << "COM2" << "000.000.000.000"
                                        << QStringList{kPortNotReady};
  }
  void StartUpTakesTheStoredPortAndAddress() {
    QFETCH(QString, port);
    QFETCH(QString, ip);
    QFETCH(QString, combo);
    QFETCH(QString, address);
    QFETCH(QStringList, boxes);
    VirtualDevice device;
    QVERIFY(device.running());
    ToolPlace place;
    const QString nowhere = place.appDir() + "no-such-line";
    // Set before Form_Load so COM2 stands for the missing path.
    qputenv("KORVANE_COM2", nowhere.toLocal8Bit());
    StoreSettings(port, ip);
    BoxWatcher watcher;
    Form1 window(place.options());
    window.Form_Load();

    QCOMPARE(watcher.texts(), boxes);
    QCOMPARE(Child<QComboBox>(window, "Combo3")->currentText(), combo);
    QCOMPARE(Child<QLineEdit>(window, "Text1")->text(), address);
    QVERIFY(Child<QRadioButton>(window, "Option1_0")->isChecked());
    QVERIFY(QFileInfo::exists(place.appDir() + "HEADER.dbf"));
    // The list names COM1 to COM9, each showing the device it stands for.
    QComboBox *ports = Child<QComboBox>(window, "Combo3");
    QCOMPARE(ports->count(), 9);
    QCOMPARE(ports->itemText(8), QStringLiteral("COM9"));
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), QString::fromStdString(device.linePath()));
    QCOMPARE(ports->itemData(1, Qt::ToolTipRole).toString(), nowhere);
    // Without an override, COM9 stands for /dev/ttyS8.
    QCOMPARE(ports->itemData(8, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS8"));
    // COM0 is "no port": ready without opening anything. A port that opened
    // stays open; the address is stored trimmed at unload.
    if (port.isNull()) QCOMPARE(place.Notes(), QStringList());
    // Only with port 1 is a port opened; its first note is the opening of the device's line.
    if (port == "1") QCOMPARE(place.Notes().value(0), "open " + QString::fromStdString(device.linePath()));
    window.close();
    QCOMPARE(StoredSetting("IP"), address.trimmed());
  }

  void PickingAPortStoresItsNumber() {
    ToolPlace place;
    BoxWatcher watcher;
    Form1 window(place.options());
    window.Form_Load();
    QComboBox *ports = Child<QComboBox>(window, "Combo3");
    ports->setEditText("COM7");  // typed, not picked: not read
    QCOMPARE(window.comPort(), int16_t{0});
    ports->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, so the test emits it as a user pick would.
    // Index 2 is COM3, stored as port 3.
    emit ports->activated(2);
    QCOMPARE(window.comPort(), int16_t{3});
    QCOMPARE(StoredSetting("PORT"), QStringLiteral("3"));
  }

  void ReadingTheDeviceFillsTheLabelsAndTheHeaderEditor() {
    // The fixed clock and serial number are what the labels and date fields must show.
    VirtualDevice device({"--fixed-clock", "2024-03-15 09:30:15", "--serial-number", "KRV0004242"});
    QVERIFY(device.running());
    ToolPlace place;
    StoreSettings("1", QString());
    HeaderTable table(place.appDir());
    table.CreateTableIfMissing();
    HeaderTexts stored;
    stored.line = {"  Καφές Αθήνα", "ΟΔΟΣ ΕΡΜΟΥ 12", "", "", "", "ABC"};
    stored.mode = {"Double width", "Normal printing", "Normal", "Normal", "Normal", "Bold"};
    stored.just = {"Center", "Right", "Left", "Center", "Center", "Left"};
    QVERIFY(table.SaveHeaderRecord("01", stored));
    BoxWatcher watcher;
    Form1 window(place.options());
    window.Form_Load();

    Child<QPushButton>(window, "Command4_1")->click();

    QCOMPARE(watcher.texts(), QStringList());
    QCOMPARE(Child<QLabel>(window, "vend")->text(), QStringLiteral("KORVANE"));
    QCOMPARE(Child<QLabel>(window, "signer_0")->text(), QStringLiteral("KRV-ES1 Ver.:1.00"));
    QCOMPARE(Child<QLabel>(window, "signer_1")->text(), QStringLiteral("KRV0004242"));
    QCOMPARE(Child<QLineEdit>(window, "ddta_0")->text(), QStringLiteral("2024/03/15"));
    // Date is shown as yyyy/mm/dd and time as hhmmss, without separators.
    QCOMPARE(Child<QLineEdit>(window, "ddta_1")->text(), QStringLiteral("093015"));
    for (int i = 0; i < 6; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // The editor shows each stored line trimmed, with its stored mode and justification.
      QCOMPARE(Child<QLineEdit>(window, QString("Text3_%1").arg(i))->text(), stored.line[k].trimmed());
      QCOMPARE(Child<QComboBox>(window, QString("Combo1_%1").arg(i))->currentText(), stored.mode[k]);
      QCOMPARE(Child<QComboBox>(window, QString("Combo2_%1").arg(i))->currentText(), stored.just[k]);
    }
    // Prepared while the editor still showed "Center": the send prepares them again.
    QCOMPARE(window.headerLine(0), QStringLiteral("  Καφές Αθήνα   "));
    QCOMPARE(window.headerLine(5), QString(14, ' ') + "ABC" + QString(15, ' '));
    QVERIFY(!LoadedZulMess());
    QVERIFY(place.Notes().last().startsWith("open "));  // left open for the header editor
  }

  void ZReportIsPrintedAndTheFailuresHandled_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("signatureCleared");
    QTest::newRow("printed") << QStringList() << QStringList() << false;
    // Columns: emulator options, the boxes expected (matched by count, and by text only for paper
    // end), and whether the signature labels end up empty. A refusal with code 31 clears them;
    // paper end shows a box and keeps them.
    QTest::newRow("no signature yet") << QStringList{"--refuse", "1", "31"} << QStringList() << true;
    QTest::newRow("paper end") << QStringList{"--paper-out"} << QStringList{"paper"} << false;
  }
  void ZReportIsPrintedAndTheFailuresHandled() {
    QFETCH(QStringList, faults);
    QFETCH(QStringList, boxes);
    QFETCH(bool, signatureCleared);
    std::vector<std::string> arguments;
    for (const QString &f : faults) arguments.push_back(f.toStdString());
    VirtualDevice device(arguments);
    QVERIFY(device.running());
    ToolPlace place;
    StoreSettings("1", QString());
    BoxWatcher watcher;
    Form1 window(place.options());
    window.Form_Load();
    // Preset to "x" so a cleared label can be told apart from one never filled.
    for (const char *name : {"ldate", "ltime", "lpnum", "ldaily", "lsign"}) Child<QLabel>(window, name)->setText("x");

    Child<QPushButton>(window, "Command3")->click();

    QVERIFY2(place.SentText().contains("x/2/0/"), qPrintable(place.SentText()));
    QCOMPARE(watcher.seen().size(), boxes.size());
    if (!boxes.isEmpty()) {
      // The device's paper-end text, in Greek, from the library's status box.
      QVERIFY2(watcher.texts().join(' ').contains(QStringLiteral("Τέλος χαρτιού")), qPrintable(watcher.texts().join(' ')));
    }
    QCOMPARE(Child<QLabel>(window, "lsign")->text().isEmpty(), signatureCleared);
    QCOMPARE(Child<QLabel>(window, "ldate")->text().isEmpty(), signatureCleared);
    // Each outcome must leave the port closed.
    QVERIFY(place.Notes().last().startsWith("close "));
  }

  void ClosingTheProcedureCancelsTheOpenBlock() {
    // The test is skipped, not failed, when the loaded library lacks the export.
    if (!testing::LibraryHas("CancelSignatureBlock")) QSKIP("the library has no CancelSignatureBlock yet");
    const korvane::emu::DeviceState state = DeviceWithOpenBlock();
    VirtualDevice device({}, &state);
    QVERIFY(device.running());
    ToolPlace place;
    StoreSettings("1", QString());
    BoxWatcher watcher;
    Form1 window(place.options());
    window.Form_Load();

    Child<QPushButton>(window, "Command5")->click();

    QVERIFY(!device.State().block_open);
    QCOMPARE(place.SentText().count("^/"), 1);
    QCOMPARE(watcher.texts(), QStringList());
    QVERIFY(place.Notes().last().startsWith("close "));
  }

  void SendingTheHeaderStoresItAndSendsItOnYes_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }
  void SendingTheHeaderStoresItAndSendsItOnYes() {
    QFETCH(bool, yes);
    VirtualDevice device;
    QVERIFY(device.running());
    ToolPlace place;
    StoreSettings("1", QString());
    // The watcher answers the confirmation box with Yes or No, as each row asks.
    BoxWatcher watcher(yes ? QMessageBox::Yes : QMessageBox::No);
    Form1 window(place.options());
    window.Form_Load();
    const QString texts[6] = {QStringLiteral("Καφές Αθήνα"), "ABC", "", " lead", "", ""};
    const QString modes[6] = {"Double width", "Normal printing", "Normal printing", "Double height",
                              "Double width and height", "Normal printing"};
    const QString justs[6] = {"Center", "Right", "Center", "Left", "Right", "Left"};
    for (int i = 0; i < 6; ++i) {
      Child<QLineEdit>(window, QString("Text3_%1").arg(i))->setText(texts[i]);
      Child<QComboBox>(window, QString("Combo1_%1").arg(i))->setEditText(modes[i]);
      Child<QComboBox>(window, QString("Combo2_%1").arg(i))->setEditText(justs[i]);
    }

    Child<QPushButton>(window, "Command1")->click();

    QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Θέλετε να καταχωρηθή η αλλαγή τίτλου στην ΕΑΦΔΣΣ;")});
    QCOMPARE(watcher.seen().value(0).title, QStringLiteral("Brenlow"));
    // The table record is saved whichever answer is given; only the send to the device depends on
    // it.
    const std::optional<HeaderTexts> record = HeaderTable(place.appDir()).LoadHeaderRecord("01");
    QVERIFY(record.has_value());
    for (int i = 0; i < 6; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // Stored untrimmed and padded to the field widths 32, 24 and 15, so " lead" keeps its
      // leading blank.
      QCOMPARE(record->line[k], texts[i].leftJustified(32, ' '));
      QCOMPARE(record->mode[k], modes[i].leftJustified(24, ' '));
      QCOMPARE(record->just[k], justs[i].leftJustified(15, ' '));
    }
    const korvane::emu::DeviceState state = device.State();
    if (!yes) {
      QVERIFY(state.header_records.empty());
      return;
    }
    QCOMPARE(state.header_records.size(), std::size_t{1});
    // Mode numbers sent for the mode texts above: Normal printing 0, Double height 2, Double width
    // 3, Double width and height 4.
    const int sent_modes[6] = {3, 0, 0, 2, 4, 0};
    const std::string sent_texts[6] = {testing::Cp1253("  Καφές Αθήνα   "),
                                       std::string(29, ' ') + "ABC",
                                       std::string(32, ' '),
                                       "lead" + std::string(28, ' '),
                                       std::string(16, ' '),
                                       std::string(32, ' ')};
    for (std::size_t i = 0; i < 6; ++i) {
      QCOMPARE(state.header[i].mode, sent_modes[i]);
      QCOMPARE(state.header[i].text, sent_texts[i]);
    }
  }
};

}  // namespace brenlow

QTEST_MAIN(brenlow::MainWindowTest)
#include "main_window_test.moc"
