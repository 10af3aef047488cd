/*
 * Compares the text that CommaSeparatedText makes from a list of records with the whole text
 * expected, line ends included. QTest runs text() once for each row that text_data() adds, so a
 * new case needs a row and no new code.
 */
#include "commaseparated.h"

#include <QTest>

using namespace Qt::StringLiterals;

class CommaSeparatedTest : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

void CommaSeparatedTest::text_data()
{
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QString>("text");

    // The expected text is a null QString, which compares equal to an empty one.
    QTest::newRow("no records") << QList<QStringList> {} << QString();
    QTest::newRow("plain fields, a CR LF after every record")
        << QList<QStringList> {{u"#"_s, u"IP Address"_s}, {u"1"_s, u"10.88.0.2"_s}}
        << u"#,IP Address\r\n1,10.88.0.2\r\n"_s;
    QTest::newRow("empty fields and blanks stand as they are")
        << QList<QStringList> {{u""_s, u" spaced "_s, u""_s}} << u", spaced ,\r\n"_s;
    QTest::newRow("a comma") << QList<QStringList> {{u"rack 2, left"_s, u"x"_s}}
                             << u"\"rack 2, left\",x\r\n"_s;
    // Inner quotes double and an outer pair goes round the field, so a field of one quote becomes
    // four.
    QTest::newRow("double quotes doubled")
        << QList<QStringList> {{u"say \"hi\""_s, u"\""_s}} << u"\"say \"\"hi\"\"\",\"\"\"\"\r\n"_s;
    QTest::newRow("line breaks kept inside quotes")
        << QList<QStringList> {{u"one\ntwo"_s, u"three\rfour"_s, u"five\r\nsix"_s}}
        << u"\"one\ntwo\",\"three\rfour\",\"five\r\nsix\"\r\n"_s;
    QTest::newRow("a tab and other text need no quotes")
        << QList<QStringList> {{u"a\tb"_s, u"前台打印机 café…"_s, u"semi;colon"_s}}
        << u"a\tb,前台打印机 café…,semi;colon\r\n"_s;
}

void CommaSeparatedTest::text()
{
    QFETCH(QList<QStringList>, records);
    QFETCH(QString, text);

    QCOMPARE(CommaSeparatedText(records), text);
}

QTEST_MAIN(CommaSeparatedTest)
#include "tst_commaseparated.moc"
