// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>
#include <cmath>

#include "ui/message_text.h"

using tessivar::ui::elide_quoted;
using tessivar::ui::period_with_error;

// Checks the text helpers elide_quoted and period_with_error against tables of rows. Qt Test calls
// the slot ending in _data first, then runs its partner once for each row; the partner fetches the
// row by column name, so names and types must match on both sides. The tests share no state and
// can run in any order.
class TestMessageText : public QObject {
  Q_OBJECT

 private slots:
  void elideQuoted_data();
  void elideQuoted();
  void periodToItsError_data();
  void periodToItsError();
};

void TestMessageText::elideQuoted_data() {
  const QString dots(QChar(0x2026));
  // Four stars of two UTF-16 units each, 8 units in all, so left(4) below is two whole stars.
  const QString star(QStringList(4, QString::fromUtf8("\xf0\x9f\x8c\x9f")).join(""));
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("no quotes") << "the file holds more than 5000 observations"
                             << "the file holds more than 5000 observations";
  QTest::newRow("short field kept") << "line 2: \"12.5x\" is not a number"
                                    << "line 2: \"12.5x\" is not a number";
  QTest::newRow("exactly the longest kept") << "\"abcdefghij\""
                                            << "\"abcdefghij\"";
  // Twelve characters become 4, the dots and 5: exactly the limit of 10.
  QTest::newRow("long field, middle out") << "a \"abcdefghijkl\" b"
                                          << "a \"abcd" + dots + "hijkl\" b";
  QTest::newRow("each field alone") << "\"abcdefghijkl\" and \"mnopqrstuvwx\""
                                    << "\"abcd" + dots + "hijkl\" and \"mnop" + dots + "tuvwx\"";
  // An escape is four characters: a tail of five would cut into the fifth one, so the result stops
  // at 9.
  QTest::newRow("escapes kept whole") << "\"\\x01\\x02\\x03\\x04\\x05\\x06\""
                                      << "\"\\x01" + dots + "\\x06\"";
  QTest::newRow("escaped quote stays inside") << "\"ab\\\"cdefghijklmn\" x"
                                              << "\"ab\\\"" + dots + "jklmn\" x";
  QTest::newRow("characters past the basic plane")
      << "\"" + star + star + "\""
      << "\"" + star.left(4) + dots + star.left(4) + "\"";
  QTest::newRow("unclosed quote kept") << "a \"abcdefghijklmnop"
                                       << "a \"abcdefghijklmnop";
}

void TestMessageText::elideQuoted() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(elide_quoted(message, 10), shown);
}

void TestMessageText::periodToItsError_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<double>("error");
  QTest::addColumn<QString>("shown");
  const QString pm(QChar(0x00B1));
  // The error keeps two significant digits, 0.00018, and the period gets the same five decimals.
  QTest::newRow("found by a search")
      << QString("0.5567233109812345") << 0.000183 << "0.55672 " + pm + " 0.00018";
  // The decimals are counted before rounding: two digits of 0.0996 need three, hence 0.100 and not
  // 0.10.
  QTest::newRow("error rounds up a digit")
      << QString("12.3456") << 0.0996 << "12.346 " + pm + " 0.100";
  QTest::newRow("long period, error above 1") << QString("431.27") << 3.4 << "431.3 " + pm + " 3.4";
  QTest::newRow("error of tens") << QString("431.27") << 34.0 << "431 " + pm + " 34";
  // NAN is a float, and the column holds doubles.
  QTest::newRow("typed, no error") << QString("0.55672331") << double(NAN) << QString("0.55672331");
  QTest::newRow("zero error") << QString("0.5") << 0.0 << QString("0.5");
}

// A title gives the period to the digits its error allows, and a period typed
// by hand as it was typed.
void TestMessageText::periodToItsError() {
  QFETCH(QString, typed);
  QFETCH(double, error);
  QFETCH(QString, shown);
  QCOMPARE(period_with_error(typed, typed.toDouble(), error), shown);
}

QTEST_MAIN(TestMessageText)
#include "test_message_text.moc"
