// Operations against a device that is busy or failing, on both links: one
// operation at a time, the Stop offer, closing the window mid-operation, and
// every failure told.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "tests/tool/tool_test_support.h"
#include "tool/form1.h"
#include "tool/rfmm.h"
#include "tool/zul_mess.h"

namespace brenlow {
namespace {

using testing::BoxWatcher;
using testing::ToolPlace;
using testing::VirtualDevice;

// Counted in ToolPlace::SentText to tell how many times the operation started by Command3 reached
// the line.
const QString kZCommand = QStringLiteral("x/2/0/");

// Bench calls this in its constructor body, after ToolPlace has redirected the INI user scope, so
// the value lands in the test's folder before Form_Load.
void StorePort(const QString &port) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                     QStringLiteral("IVRELTOOL"));
  settings.setValue(QStringLiteral("PARS/PORT"), port);
}

template <typename W>
W *Child(QWidget &window, const QString &name) {
  // A missing control aborts the whole test program through qFatal, so callers can dereference the
  // result directly.
  W *child = window.findChild<W *>(name);
  if (!child) qFatal("no control %s", qPrintable(name));
  return child;
}

std::vector<std::string> Arguments(const QStringList &list) {
  std::vector<std::string> arguments;
  for (const QString &a : list) arguments.push_back(a.toStdString());
  return arguments;
}

// The controls that start an operation or change the link.
QStringList EnabledControls(Form1 &window) {
  QStringList enabled;
  // Eleven names. Tests read an empty result as every control being off, and a size of 11 as all
  // of them being back on.
  for (const char *name : {"Command1", "Command2", "Command3", "Command4_0", "Command4_1", "Command5", "Option1_0",
                           "Option1_2", "Combo3", "Text1", "Text3_0"}) {
    if (Child<QWidget>(window, name)->isEnabled()) enabled << name;
  }
  return enabled;
}

// The message window's Stop button, once it is offered and not yet pressed.
QPushButton *OfferedStop() {
  ZulMess *message = LoadedZulMess();
  auto *stop = message ? message->findChild<QPushButton *>(QStringLiteral("StopButton")) : nullptr;
  // A hidden or disabled button counts as not offered, so a Stop that has already been pressed is
  // never offered again.
  return stop && stop->isVisible() && stop->isEnabled() ? stop : nullptr;
}

// The main window on a fresh device: COM1 for the serial link, the device's
// own address for the network.
struct Bench {
  Bench(bool network, QStringList faults, const korvane::emu::DeviceState *state = nullptr)
      : device(Arguments(network ? faults << "--udp" << testing::OwnDeviceAddress() : faults), state) {
    // Serial uses port 1, which the virtual device serves as COM1. The network link uses 0.
    StorePort(network ? "0" : "1");
    window.Form_Load();
    window.show();
    if (network) {
      Child<QLineEdit>(window, "Text1")->setText(testing::OwnDeviceAddress());
      Child<QRadioButton>(window, "Option1_2")->click();
    }
  }
  // Members are built in declaration order, before the constructor body runs. The device exports
  // its line and ToolPlace redirects settings and trace before window exists.
  VirtualDevice device;
  ToolPlace place;
  BoxWatcher watcher;
  Form1 window{place.options()};
};

}  // namespace

class OperationsTest : public QObject {
  Q_OBJECT

 private slots:
  void ABusyDeviceGetsAStopOfferAndAStopIsFinal_data() {
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("closeWindow");  // else the Stop button
    QTest::newRow("serial, window closed") << false << true;
    QTest::newRow("network, window closed") << true << true;
    QTest::newRow("network, Stop pressed") << true << false;
  }
  // The Command3 click returns only when the operation has ended. The 20 ms timer fires during it
  // because events keep flowing while the tool waits, which is what lets the test act
  // mid-operation.
  void ABusyDeviceGetsAStopOfferAndAStopIsFinal() {
    QFETCH(bool, network);
    QFETCH(bool, closeWindow);
    Bench bench(network, {"--busy", "100000"});
    QVERIFY(bench.device.running());
    bool offered = false;
    // Stays -1 if the offer never came.
    qsizetype sent_at_offer = -1;
    QStringList enabled_at_offer;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      QPushButton *stop = OfferedStop();
      // The timer keeps firing until the click returns, and the flag makes the close or Stop
      // happen only once.
      if (offered || !stop) return;
      offered = true;
      sent_at_offer = bench.place.SentText().count(kZCommand);
      enabled_at_offer = EnabledControls(bench.window);
      if (closeWindow) {
        bench.window.close();  // a real close event, mid-operation
      } else {
        stop->click();
      }
    });
    watch.start(20);

    Child<QPushButton>(bench.window, "Command3")->click();
    watch.stop();

    QVERIFY(offered);
    // Every control is off while an operation runs.
    QCOMPARE(enabled_at_offer, QStringList());
    if (!network) {
      // On the serial line the library asks a busy device again on its own
      // for some 16 s: the offer came while that first call was still going.
      QVERIFY2(sent_at_offer < 20, qPrintable(QString::number(sent_at_offer)));
    }
    QCOMPARE(bench.window.isVisible(), !closeWindow);
    // A stop is silent: no message box reaches the watcher.
    QCOMPARE(bench.watcher.texts(), QStringList());
    QVERIFY(!LoadedZulMess());
    const QString sent = bench.place.SentText();
    if (network) {
      // Over the network the operation went out exactly once and was not repeated after the stop.
      QCOMPARE(sent.count(kZCommand), 1);
    } else {
      // Stopped as the first call returned: no status question after it.
      QVERIFY2(!sent.contains("?/"), qPrintable(sent));
    }
    // The port is closed after the last exchange, not in the middle of it.
    const QString last = bench.place.TraceLines().value(bench.place.TraceLines().size() - 1);
    // value() on an empty trace gives an empty string, so a missing trace fails this check instead
    // of indexing out of range.
    QVERIFY2(last.contains(" # close "), qPrintable(last));
    // Only a window that stayed open can be checked for all eleven controls being back on.
    if (!closeWindow) QCOMPARE(EnabledControls(bench.window).size(), 11);

    // Free at last: what was given up on is never sent again.
    QCOMPARE(bench.device.Control("clear"), std::string("ok"));
    // Once the device is freed, 400 ms without new sent bytes shows nothing queued was sent late.
    QTest::qWait(400);
    QCOMPARE(bench.place.SentText(), sent);
  }

  void ControlsAreOffFromTheStartAndAFreedDeviceGetsTheOperationOnce() {
    Bench bench(true, {"--busy", "5"});
    QVERIFY(bench.device.running());
    // A placeholder, so the comparison fails if the single shot never ran.
    QStringList enabled_at_start = {"(not looked at)"};
    // Fires inside the first click's operation. QAbstractButton::click does nothing on a disabled
    // button, so these two clicks must start nothing.
    QTimer::singleShot(0, this, [&] {
      enabled_at_start = EnabledControls(bench.window);
      Child<QPushButton>(bench.window, "Command5")->click();
      Child<QPushButton>(bench.window, "Command3")->click();
    });

    Child<QPushButton>(bench.window, "Command3")->click();

    QCOMPARE(enabled_at_start, QStringList());
    const QString sent = bench.place.SentText();
    QCOMPARE(sent.count(kZCommand), 2);  // refused busy, then again once the device was free
    // Together with the count of two, this shows the clicks made mid-operation reached nothing on
    // the line.
    QVERIFY(!sent.contains("^/"));
    QCOMPARE(bench.watcher.texts(), QStringList());
    QCOMPARE(EnabledControls(bench.window).size(), 11);
    QVERIFY(bench.window.isVisible());
  }

  void EveryFailureIsToldNamingWhatFailed_data() {
    QTest::addColumn<bool>("network");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<int>("icon");  // the library's status box has none
    QTest::newRow("Z report, enquiry refused")
        << false << QStringList{"--refuse-enquiry"} << "Command3"
        << QStringList{QStringLiteral("Αναφορά 'Ζ'"), QStringLiteral("αρνήθηκε την επικοινωνία"), "(κωδικός 100)"}
        << int(QMessageBox::Critical);
    QTest::newRow("Z report, enquiry unanswered")
        << false << QStringList{"--ignore-enq"} << "Command3"
        << QStringList{QStringLiteral("Αναφορά 'Ζ'"), QStringLiteral("δεν απαντά στη γραμμή"), "(κωδικός 259)"}
        << int(QMessageBox::Critical);
    QTest::newRow("Z report, command not acknowledged")
        << false << QStringList{"--no-ack"} << "Command3"
        << QStringList{QStringLiteral("Αναφορά 'Ζ'"), QStringLiteral("επιβεβαίωσε"), "(κωδικός 258)"}
        << int(QMessageBox::Critical);
    QTest::newRow("Z report, reply never starts")
        << false << QStringList{"--latency", "2500"} << "Command3"
        << QStringList{QStringLiteral("Αναφορά 'Ζ'"), QStringLiteral("δεν απάντησε μέσα σε 2 δευτερόλεπτα"), "(κωδικός 257)"}
        << int(QMessageBox::Critical);
    QTest::newRow("Close Procedure, enquiry unanswered")
        << false << QStringList{"--ignore-enq"} << "Command5"
        << QStringList{QStringLiteral("Close Procedure"), "(κωδικός 259)"}
        << int(QMessageBox::Critical);
    QTest::newRow("header, enquiry refused")
        << false << QStringList{"--refuse-enquiry"} << "Command1"
        << QStringList{QStringLiteral("Αποστολή τίτλου"), "(κωδικός 100)"}
        << int(QMessageBox::Critical);
    // The library's own texts for the device's codes, under what failed.
    QTest::newRow("Z report, network, paper end")
        << true << QStringList{"--refuse", "1", "25"} << "Command3"
        << QStringList{QStringLiteral("Αναφορά 'Ζ':\n"), QStringLiteral("Τέλος χαρτιού")}
        << int(QMessageBox::NoIcon);
    // Over the network 2 is the link's "no answer", not the device's "field too long".
    QTest::newRow("Z report, network, no answer")
        << true << QStringList{"--drop-every", "1"} << "Command3"
        << QStringList{QStringLiteral("Αναφορά 'Ζ'"), QStringLiteral("σύνδεση δικτύου: η συσκευή δεν απάντησε"), "(κωδικός 2)"}
        << int(QMessageBox::Critical);
  }
  void EveryFailureIsToldNamingWhatFailed() {
    QFETCH(bool, network);
    QFETCH(QStringList, faults);
    QFETCH(QString, button);
    QFETCH(QStringList, told);
    QFETCH(int, icon);
    Bench bench(network, faults);
    QVERIFY(bench.device.running());

    Child<QPushButton>(bench.window, button)->click();

    QStringList texts = bench.watcher.texts();
    // Header sending first asks for confirmation. The watcher answers it with Ok, and the failure
    // box follows it.
    if (button == "Command1") {
      QCOMPARE(texts.value(0), QStringLiteral("Θέλετε να καταχωρηθή η αλλαγή τίτλου στην ΕΑΦΔΣΣ;"));
      texts.removeFirst();
    }
    QCOMPARE(texts.size(), 1);
    for (const QString &part : told) QVERIFY2(texts.first().contains(part), qPrintable(texts.first()));
    // The icon tells the tool's own Critical box apart from the library's status box.
    QCOMPARE(int(bench.watcher.seen().last().icon), icon);
  }

  void EachButtonOpensThePortItNeeds_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("after the Z report") << "Command3";
    QTest::newRow("after Close Procedure") << "Command5";
    QTest::newRow("after the fiscal memory reading") << "ReadButton";
  }
  void EachButtonOpensThePortItNeeds() {
    QFETCH(QString, before);
    korvane::emu::DeviceState state;
    // Only the Command5 case starts with an open block, so that Close Procedure has something to
    // close.
    state.block_open = before == "Command5";  // something for it to close
    state.block_data = "HALF A DOCUMENT";
    Bench bench(false, {}, &state);
    QVERIFY(bench.device.running());
    if (before == "ReadButton") {
      Child<QPushButton>(bench.window, "Command4_0")->click();
      RFMM *reader = bench.window.fiscalMemoryWindow();
      QVERIFY(reader);
      Child<QPushButton>(*reader, "ReadButton")->click();
      reader->close();
    } else {
      Child<QPushButton>(bench.window, before)->click();
    }
    // The earlier operation must have closed the port, so Command1 has to open it again itself.
    QVERIFY(bench.place.Notes().last().startsWith("close "));
    Child<QLineEdit>(bench.window, "Text3_0")->setText("KAFENEIO");

    Child<QPushButton>(bench.window, "Command1")->click();

    QCOMPARE(bench.watcher.texts(),
             QStringList{QStringLiteral("Θέλετε να καταχωρηθή η αλλαγή τίτλου στην ΕΑΦΔΣΣ;")});
    const korvane::emu::DeviceState after = bench.device.State();
    QCOMPARE(after.header_records.size(), std::size_t{1});
    // 32 columns less 8 characters leaves 24 blanks, centred as 12 on each side.
    QCOMPARE(after.header[0].text, std::string(12, ' ') + "KAFENEIO" + std::string(12, ' '));
  }

  void ClosingTheReaderMidReadingStopsItFirst() {
    Bench bench(true, {"--busy", "100000"});
    QVERIFY(bench.device.running());
    Child<QPushButton>(bench.window, "Command4_0")->click();
    // QPointer turns null if the reader deletes itself on close, so the later checks never touch a
    // freed window.
    QPointer<RFMM> reader = bench.window.fiscalMemoryWindow();
    QVERIFY(reader);
    bool closed_at_once = true;
    QTimer::singleShot(0, this, [&] {
      reader->close();
      // Read at once after close(): a running read keeps the reader up until that read has
      // stopped.
      closed_at_once = !reader || !reader->isVisible();
    });

    Child<QPushButton>(*reader, "ReadButton")->click();

    QVERIFY(!closed_at_once);
    QVERIFY(reader.isNull() || !reader->isVisible());
    QCOMPARE(bench.watcher.texts(), QStringList());  // stopped on request: nothing to tell
    QVERIFY(bench.place.Notes().last().startsWith("close "));
    QCOMPARE(EnabledControls(bench.window).size(), 11);
  }
};

}  // namespace brenlow

// QTEST_MAIN builds the application object that the widgets need.
QTEST_MAIN(brenlow::OperationsTest)
#include "operations_test.moc"
