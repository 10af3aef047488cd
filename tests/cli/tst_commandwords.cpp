/*
 * Builds failure texts with the wording that CommandWords() supplies and checks what a user of the
 * command would read. The data method makes one row per text by calling the shared text functions
 * directly with sample ports, paths and error numbers, so no scan has to fail for it. The test
 * method then runs once per row: it looks for words that belong to the window and compares the end
 * of the text with the advice the row expects.
 */
#include "cli/scancommand.h"
#include "discovery/broadcast/broadcastadapters.h"
#include "discovery/broadcast/sendfailuretext.h"
#include "discovery/privilege/bindfailuretext.h"
#include "scan/scansteps.h"

#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

// Every failure text the command shares with the window, in the command's words: nothing of a
// Refresh button or a window, and the step that scans again is the command's own.
class CommandWordsTest : public QObject
{
    Q_OBJECT

private slots:
    void speaksOfTheCommand_data();
    void speaksOfTheCommand();
};

void CommandWordsTest::speaksOfTheCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("step"); // what the text ends with

    const ProgramWords words = CommandWords();
    const QString helper = u"/usr/libexec/vantrel-scanner/vantrel-bind-1010"_s;
    const QString again = u"run vantrel-scan again."_s;
    QTest::newRow("port held") << PortInUseText(1010, words) << again;
    const QList<std::pair<const char *, HelperProblem>> problems {
        {"missing", HelperProblem::Missing},
        {"not executable", HelperProblem::NotExecutable},
        {"owner and group only", HelperProblem::OwnerAndGroupOnly},
        {"no capability", HelperProblem::NoCapability},
        {"nosuid", HelperProblem::NoSuid},
        {"no_new_privs", HelperProblem::NoNewPrivileges},
        {"bounding set", HelperProblem::NotInBoundingSet},
        {"not granted", HelperProblem::NotGranted},
    };
    // One row per problem, all with the same ending. A HelperProblem added elsewhere gets no row
    // by itself; it has to be entered in the list above.
    for (const auto &[name, problem] : problems)
        QTest::newRow(name) << HelperAdviceText(helper, problem, words) << again;
    QTest::newRow("helper failed") << HelperFailureText(helper, u"it crashed"_s, words) << again;
    QTest::newRow("no route") << SendFailureText(u"255.255.255.255"_s, 8002, ENETUNREACH, {}, words)
                              << again;
    QTest::newRow("firewall") << SendFailureText(u"255.255.255.255"_s, 8002, EPERM, {}, words)
                              << again;
    // EIO takes neither the route nor the firewall wording. Its text closes with a sentence of its
    // own, capital R included, so the shared ending does not fit.
    QTest::newRow("other send failure")
        << SendFailureText(u"255.255.255.255"_s, 8002, EIO, {}, words)
        << u"Run vantrel-scan again to try again."_s;
    QTest::newRow("no network") << NoNetworkText(u"255.255.255.255 port 8002"_s, words) << again;
    // A mixed outcome: eth0 is in the first list, wlan0 with its EPERM in the second.
    QTest::newRow("some adapters refused")
        << BroadcastOutcome(u"255.255.255.255 port 8002"_s, {u"eth0"_s},
                            {{u"wlan0"_s, u"Operation not permitted"_s, EPERM}}, words)
               .warningText()
        << again;
    QTest::newRow("answers lost") << LostAnswersText(3, words)
                                  << u"See TROUBLESHOOTING in vantrel-scan(1)."_s;
}

void CommandWordsTest::speaksOfTheCommand()
{
    QFETCH(QString, text);
    QFETCH(QString, step);

    // Case is ignored so that a word opening a sentence, such as "Window", is found too. The text
    // doubles as the failure message, which shows the wording that broke the rule.
    QVERIFY2(!text.contains(u"Refresh"_s, Qt::CaseInsensitive), qPrintable(text));
    QVERIFY2(!text.contains(u"window"_s, Qt::CaseInsensitive), qPrintable(text));
    QVERIFY2(!text.contains(u"the scanner"_s, Qt::CaseInsensitive), qPrintable(text));
    QVERIFY2(text.endsWith(step), qPrintable(text));
}

QTEST_APPLESS_MAIN(CommandWordsTest)
#include "tst_commandwords.moc"
