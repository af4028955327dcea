// The header table is a real dBASE table: read back by an independent
// reader (dbfread), with its index on the trimmed client code.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "tests/tool/tool_test_support.h"
#include "tool/header_table.h"

namespace brenlow {
namespace {

// Runs the Python reader script on the table with a 20-second limit. A timeout or nonzero exit
// prints its error output and returns an empty object, so the comparisons that follow fail.
QJsonObject ReadWithDbfread(const QString &path) {
  QProcess reader;
  reader.start(QStringLiteral(DEBIAN_PYTHON), {QStringLiteral(READ_HEADER_TABLE), path});
  if (!reader.waitForFinished(20000) || reader.exitCode() != 0) {
    qWarning("%s", reader.readAllStandardError().constData());
    return {};
  }
  return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// Only the first line and its mode vary; the other five entries of each array are fixed.
HeaderTexts Texts(const QString &first_line, const QString &first_mode) {
  HeaderTexts texts;
  texts.line = {first_line, "ΟΔΟΣ ΕΡΜΟΥ 12", "", "", "", "ΤΗΛ 2101234567"};
  texts.mode = {first_mode, "Normal printing", "Normal", "Normal", "Normal", "Double height"};
  texts.just = {"Center", "Right", "Left", "Center", "Center", "Left"};
  return texts;
}

}  // namespace

class HeaderTableTest : public QObject {
  Q_OBJECT

 private slots:
  void TableIsReadBackByAnIndependentDbaseReader() {
    testing::ToolPlace place;
    HeaderTable table(place.appDir());
    table.CreateTableIfMissing();
    QVERIFY(table.SaveHeaderRecord("01", Texts("first", "Normal")));
    QVERIFY(table.SaveHeaderRecord("02", Texts("other client", "Normal")));
    // The second send for "01" rewrites its record in place; a text longer
    // than its field is cut to the field.
    QVERIFY(table.SaveHeaderRecord("01", Texts("  Καφές Αθήνα", "A mode text typed by hand, far too long")));

    const QJsonObject read = ReadWithDbfread(table.tablePath());
    QCOMPARE(read.value("encoding").toString(), QStringLiteral("cp1253"));
    // Expected layout: CLIENT of 20 characters, then, for each of the six lines, its text (32),
    // mode (24) and justification (15). That makes 19 character fields in all.
    QJsonArray expected_fields{QJsonArray{"CLIENT", "C", 20, 0}};
    for (int i = 1; i <= 6; ++i) {
      expected_fields.append(QJsonArray{QString("L%1").arg(i), "C", 32, 0});
      expected_fields.append(QJsonArray{QString("L%1MODE").arg(i), "C", 24, 0});
      expected_fields.append(QJsonArray{QString("L%1JUST").arg(i), "C", 15, 0});
    }
    QCOMPARE(read.value("fields").toArray(), expected_fields);
    const QJsonArray records = read.value("records").toArray();
    // Three saves but two records, because the second save for "01" rewrote record 0.
    QCOMPARE(records.size(), 2);
    const QJsonObject first = records.at(0).toObject();
    QCOMPARE(first.value("CLIENT").toString(), QStringLiteral("01"));
    QCOMPARE(first.value("L1").toString(), QStringLiteral("  Καφές Αθήνα"));  // leading blanks kept
    // The 39-character mode text is cut to its first 24.
    QCOMPARE(first.value("L1MODE").toString(), QStringLiteral("A mode text typed by hand, far too long").left(24));
    QCOMPARE(first.value("L2").toString(), QStringLiteral("ΟΔΟΣ ΕΡΜΟΥ 12"));
    QCOMPARE(first.value("L2JUST").toString(), QStringLiteral("Right"));
    QCOMPARE(first.value("L6MODE").toString(), QStringLiteral("Double height"));
    QCOMPARE(records.at(1).toObject().value("CLIENT").toString(), QStringLiteral("02"));
    QCOMPARE(records.at(1).toObject().value("L1").toString(), QStringLiteral("other client"));
  }

  void IndexFindsEveryClientAndFollowsTheTable() {
    testing::ToolPlace place;
    HeaderTable table(place.appDir());
    table.CreateTableIfMissing();
    // Seek gives the zero-based record number, or -1 when the client is absent, as in this empty
    // table.
    QCOMPARE(table.Seek("01"), -1);
    QVERIFY(!table.LoadHeaderRecord("01").has_value());
    // Enough clients, in no order, for an index of more than one level
    // (eighteen keys to a block).
    QList<int> codes;
    // 37 shares no factor with 150, so the codes cover 0 to 149 once each in a scattered order
    // (37, 74, 111, 148, 35, ...). Each client's record number is its position in codes.
    for (int i = 0; i < 150; ++i) codes << (i * 37) % 150;
    for (int code : codes) QVERIFY(table.SaveHeaderRecord(QString::number(code), Texts("x", "Normal")));
    for (int record = 0; record < codes.size(); ++record) {
      QCOMPARE(table.Seek(QString::number(codes[record])), record);
    }
    // 150 was never saved, and an empty code finds nothing.
    QCOMPARE(table.Seek("150"), -1);
    QCOMPARE(table.Seek(""), -1);
    // An index lost since the last write is made again from the table.
    QVERIFY(QFile::remove(table.indexPath()));
    // codes[123] is 123 × 37 mod 150 = 51, so client "51" must be found at record 123.
    QCOMPARE(table.Seek(QString::number(codes[123])), 123);
    QVERIFY(!table.LoadHeaderRecord("").has_value());
  }

  // The index of another table holding the same clients in another order,
  // copied over this table's own.
  void StaleIndexNeverRedirectsASave_data() {
    QTest::addColumn<QStringList>("stale_order");
    QTest::newRow("points at another client") << QStringList{"02", "01"};
    QTest::newRow("points past the table") << QStringList{"03", "02", "01"};
    QTest::newRow("misses the client") << QStringList{"02"};
  }
  // The copied index maps clients to other record numbers, or to none. Even so, the load must find
  // client 02's own text, and the save must rewrite record 0 without touching record 1 or adding a
  // third.
  void StaleIndexNeverRedirectsASave() {
    QFETCH(QStringList, stale_order);
    testing::ToolPlace elsewhere;
    HeaderTable other(elsewhere.appDir());
    other.CreateTableIfMissing();
    for (const QString &client : stale_order) QVERIFY(other.SaveHeaderRecord(client, Texts("x", "Normal")));

    testing::ToolPlace place;
    HeaderTable table(place.appDir());
    table.CreateTableIfMissing();
    QVERIFY(table.SaveHeaderRecord("01", Texts("old", "Normal")));
    QVERIFY(table.SaveHeaderRecord("02", Texts("other client", "Normal")));
    QVERIFY(QFile::remove(table.indexPath()));
    QVERIFY(QFile::copy(other.indexPath(), table.indexPath()));

    QCOMPARE(table.LoadHeaderRecord("02").value().line[0].trimmed(), QStringLiteral("other client"));
    QVERIFY(QFile::remove(table.indexPath()));
    // Copied again so the save also meets the stale index, whatever the load left in the file.
    QVERIFY(QFile::copy(other.indexPath(), table.indexPath()));
    QVERIFY(table.SaveHeaderRecord("01", Texts("new", "Normal")));

    const QJsonArray records = ReadWithDbfread(table.tablePath()).value("records").toArray();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).toObject().value("CLIENT").toString(), QStringLiteral("01"));
    QCOMPARE(records.at(0).toObject().value("L1").toString(), QStringLiteral("new"));
    QCOMPARE(records.at(1).toObject().value("CLIENT").toString(), QStringLiteral("02"));
    QCOMPARE(records.at(1).toObject().value("L1").toString(), QStringLiteral("other client"));
    // After the save, the index agrees with the table again.
    QCOMPARE(table.Seek("01"), 0);
    QCOMPARE(table.Seek("02"), 1);
  }
};

}  // namespace brenlow

QTEST_MAIN(brenlow::HeaderTableTest)
#include "header_table_test.moc"
