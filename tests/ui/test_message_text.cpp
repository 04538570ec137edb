// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "ui/message_text.h"

using tessivar::ui::elide_quoted;

// Checks that elide_quoted shortens the middle of long double-quoted fields and leaves the other
// text alone. Qt Test runs elideQuoted once per row of elideQuoted_data, and every expected string
// assumes the limit of 10 passed there.
class TestMessageText : public QObject {
  Q_OBJECT

 private slots:
  void elideQuoted_data();
  void elideQuoted();
};

void TestMessageText::elideQuoted_data() {
  const QString dots(QChar(0x2026));
  // Each character takes two QChars, so star holds 8 and left(4) is two whole characters.
  const QString star(QStringList(4, QString::fromUtf8("\xf0\x9f\x8c\x9f")).join(""));
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("no quotes") << "the file holds more than 5000 observations"
                             << "the file holds more than 5000 observations";
  QTest::newRow("short field kept") << "line 2: \"12.5x\" is not a number"
                                    << "line 2: \"12.5x\" is not a number";
  // Ten letters just fit, so the quotes themselves do not count towards the limit.
  QTest::newRow("exactly the longest kept") << "\"abcdefghij\""
                                            << "\"abcdefghij\"";
  // Twelve letters become 4 + ellipsis + 5, exactly 10.
  QTest::newRow("long field, middle out") << "a \"abcdefghijkl\" b"
                                          << "a \"abcd" + dots + "hijkl\" b";
  QTest::newRow("each field alone") << "\"abcdefghijkl\" and \"mnopqrstuvwx\""
                                    << "\"abcd" + dots + "hijkl\" and \"mnop" + dots + "tuvwx\"";
  // A five-QChar tail would start inside \x05, so only the four of \x06 remain.
  QTest::newRow("escapes kept whole") << "\"\\x01\\x02\\x03\\x04\\x05\\x06\""
                                      << "\"\\x01" + dots + "\\x06\"";
  QTest::newRow("escaped quote stays inside") << "\"ab\\\"cdefghijklmn\" x"
                                              << "\"ab\\\"" + dots + "jklmn\" x";
  QTest::newRow("characters past the basic plane")
      << "\"" + star + star + "\""
      << "\"" + star.left(4) + dots + star.left(4) + "\"";
  // Sixteen letters exceed the limit, but without a closing quote nothing is cut.
  QTest::newRow("unclosed quote kept") << "a \"abcdefghijklmnop"
                                       << "a \"abcdefghijklmnop";
}

void TestMessageText::elideQuoted() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(elide_quoted(message, 10), shown);
}

QTEST_MAIN(TestMessageText)
#include "test_message_text.moc"
