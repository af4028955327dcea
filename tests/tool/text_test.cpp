// Header line layout and the code page 737 conversion: pure functions of the tool.
#include <QtTest>

#include "tool/form1.h"
#include "tool/text_codec.h"

namespace brenlow {

class TextTest : public QObject {
  Q_OBJECT

 private slots:
  // Every row uses a line width of 32.
  void JustifyTxtPadsToThePrinterWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("just");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    const QString abc = QStringLiteral("ABC");
    const QString ten = QStringLiteral("0123456789");
    const QString thirteen = QStringLiteral("ABCDEFGHIJKLM");
    const QString twenty = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    auto blanks = [](int n) { return QString(n, ' '); };
    QTest::newRow("left") << abc << "Left" << 1 << abc + blanks(29);
    QTest::newRow("right") << abc << "Right" << 1 << blanks(29) + abc;
    // 29 blanks remain and half is 14.5. The left side gets the even neighbour, 14, and the right
    // side the other 15.
    QTest::newRow("center, 14.5 to the even 14") << abc << "Center" << 1 << blanks(14) + abc + blanks(15);
    QTest::newRow("center of ten") << ten << "Center" << 1 << blanks(11) + ten + blanks(11);
    // 19 blanks remain and half is 9.5. The left side gets the even 10, and the right side 9.
    QTest::newRow("center, 9.5 to the even 10") << thirteen << "Center" << 1 << blanks(10) + thirteen + blanks(9);
    QTest::newRow("double width left of twenty") << twenty << "Left" << 3 << twenty + blanks(4);
    QTest::newRow("double width center of twenty") << twenty << "Center" << 3 << blanks(2) + twenty + blanks(6);
    // Mode 4 works in 16 columns. 13 blanks remain and half is 6.5, so the left side gets 6 and
    // the right side 7.
    QTest::newRow("double width and height halves") << abc << "Center" << 4 << blanks(6) + abc + blanks(7);
    QTest::newRow("empty centred") << QString() << "Center" << 1 << blanks(32);
    QTest::newRow("mode 0 is full width") << abc << "Right" << 0 << blanks(29) + abc;
    QTest::newRow("blanks around are dropped first") << "  " + abc + " " << "Left" << 1 << abc + blanks(29);
    // Any justification other than the three exact words gives an empty string.
    QTest::newRow("other justification") << abc << "Middle" << 1 << QString();
    QTest::newRow("justification is case-sensitive") << abc << "left" << 1 << QString();
  }
  void JustifyTxtPadsToThePrinterWidth() {
    QFETCH(QString, text);
    QFETCH(QString, just);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(Form1::JustifyTxt(text, 32, just, mode), expected);
  }

  void ToCp737GivesCodePage737Codes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Αθήνα") << QStringLiteral("Αθήνα") << QByteArray("\x80\x9F\xE3\xA4\x98");
    QTest::newRow("accented capitals") << QStringLiteral("ΆΈΉΊ") << QByteArray("\xEA\xEB\xEC\xED");
    QTest::newRow("ω and ά") << QStringLiteral("ωά") << QByteArray("\xE0\xE1");
    QTest::newRow("Β has no Windows-1253 character") << QStringLiteral("Β") << QByteArray("\x81");
    QTest::newRow("final sigma stays") << QStringLiteral("ς") << QByteArray("\xF2");
    QTest::newRow("Latin stays") << QStringLiteral("ABC 123") << QByteArray("ABC 123");
  }
  void ToCp737GivesCodePage737Codes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Starts non-empty, so the size check shows ToCp737 replaces its output with exactly one
    // character per input character.
    QString converted = QStringLiteral("left over");
    ToCp737(text, converted);
    QCOMPARE(converted.size(), text.size());
    // Compared through ToAnsi, so the converted characters are checked as the bytes the device
    // gets.
    QCOMPARE(ToAnsi(converted), bytes);
  }
};

}  // namespace brenlow

QTEST_MAIN(brenlow::TextTest)
#include "text_test.moc"
