#include "cellgrid.h"
#include "devicetable.h"
#include "tabseparated.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What Python's csv module makes of a text: {"rows": [...], "same": whether its writer, with
// CR LF line ends, writes exactly the same text again}. `reader` holds the reader's arguments
// after the lines; the text comes from the file named, or else from standard input.
QJsonObject readByPython(const QString &reader, const QString &fileName,
                         const QByteArray &input = {})
{
    const QString script = uR"(import csv, io, json, sys
data = open(sys.argv[1], 'rb').read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
rows = list(csv.reader(io.StringIO(data.decode('utf-8'), newline=''), %1))
out = io.StringIO(newline='')
csv.writer(out, lineterminator='\r\n').writerows(rows)
print(json.dumps({'rows': rows, 'same': out.getvalue().encode('utf-8') == data}))
)"_s.arg(reader);
    QProcess python;
    QStringList arguments {u"-c"_s, script};
    if (!fileName.isEmpty())
        arguments.append(fileName);
    python.start(u"python3"_s, arguments);
    python.write(input);
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning().noquote() << "python3:" << python.errorString()
                             << QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QList<QStringList> rowsOf(const QJsonObject &read)
{
    QList<QStringList> rows;
    for (const QJsonValue &row : read.value(u"rows"_s).toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}

const QStringList Headers {u"#"_s,           u"IP Address"_s, u"Serial Number"_s,
                           u"MAC Address"_s, u"SW Version"_s, u"Description"_s};

} // namespace

class CellGridTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void copy_data();
    void copy();
    void cellShowsOneLine();
    void contextMenu_data();
    void contextMenu();
    void saveAsCsv_data();
    void saveAsCsv();
    void saveFails();

private:
    // Rows whose cells hold what a CSV file must quote or carry, after the two of init().
    void placeAwkwardDevices();
    // The rows as the table holds them, from row 1 to `last`.
    QList<QStringList> heldRows(int last) const;
    // Opens the save dialog with Ctrl+S and saves to the file.
    QFileDialog *saveWithDialog(const QString &fileName);

    DeviceTable *m_table = nullptr;
    std::unique_ptr<CellGrid> m_grid;
};

void CellGridTest::init()
{
    m_grid = std::make_unique<CellGrid>(QApplication::font());
    m_table = new DeviceTable(m_grid.get());
    new QAbstractItemModelTester(m_table, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 m_table);
    m_grid->setModel(m_table);
    m_table->SetHeader();
    m_grid->fitColumnsToHeader();
    m_table->PlaceDevice(
        {u"00:1A:2B:3C:4D:5E\n"_s, u"1.2.3\n"_s, u"123456789012"_s, u"Test\tdevice"_s},
        u"10.88.0.2"_s);
    m_table->PlaceDevice({u"mac-b"_s, u"2.0"_s, u"B2"_s, u"Second"_s}, u"10.88.0.3"_s);
    m_grid->resize(721, 529);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowActive(m_grid.get()));
}

void CellGridTest::copy_data()
{
    QTest::addColumn<QRect>("selection"); // columns x to right, rows y to bottom
    QTest::addColumn<QString>("expected");

    QTest::newRow("one cell") << QRect(1, 0, 1, 1) << u"10.88.0.2\n"_s;
    QTest::newRow("a row") << QRect(0, 1, 6, 1) << u"2\t10.88.0.3\tB2\tmac-b\t2.0\tSecond\n"_s;
    QTest::newRow("a block, line breaks and tabs flattened")
        << QRect(2, 0, 3, 2) << u"1234-5678-9012\t00:1A:2B:3C:4D:5E\t1.2.3\nB2\tmac-b\t2.0\n"_s;
}

void CellGridTest::copy()
{
    QFETCH(QRect, selection);
    QFETCH(QString, expected);

    QItemSelection cells(m_table->index(selection.top(), selection.left()),
                         m_table->index(selection.bottom(), selection.right()));
    m_grid->selectionModel()->select(cells, QItemSelectionModel::ClearAndSelect);
    const QModelIndexList before = m_grid->selectionModel()->selectedIndexes();
    QApplication::clipboard()->clear();

    QTest::keyClick(m_grid.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), expected);
    // Copying leaves the selection as it was.
    QCOMPARE(m_grid->selectionModel()->selectedIndexes(), before);
}

void CellGridTest::cellShowsOneLine()
{
    // A line break in a value neither starts a second line nor shows as a glyph.
    const QModelIndex mac = m_table->index(0, DeviceTable::MacAddress);
    QCOMPARE(mac.data().toString(), u"00:1A:2B:3C:4D:5E"_s);
    QCOMPARE(m_grid->rowHeight(0), m_grid->fontMetrics().height() + 4);
    QVERIFY(!m_grid->wordWrap());
    // No header text is cut.
    for (int column = 0; column < DeviceTable::ColumnCount; ++column) {
        const QString header = m_table->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(m_grid->columnWidth(column)
                     >= m_grid->horizontalHeader()->fontMetrics().horizontalAdvance(header),
                 qPrintable(header));
    }
}

void CellGridTest::placeAwkwardDevices()
{
    m_table->PlaceDevice({u"mac-c"_s, u"1.0"_s, u"C3"_s, u"Warehouse gateway, rack \"2\""_s},
                         u"10.88.0.4"_s);
    m_table->PlaceDevice({u"mac-d"_s, u"1.0"_s, u"D4"_s, u"first line\r\nsecond\nthird\rend"_s},
                         u"10.88.0.5"_s);
    m_table->PlaceDevice({u"mac-e"_s, u"1.0"_s, u"E5"_s, u"前台打印机 café ünïcødé"_s},
                         u"10.88.0.6"_s);
    m_table->PlaceDevice({u"mac-f"_s, u""_s, u""_s, u"\"quoted\" at the start, a comma"_s},
                         u"10.88.0.7"_s);
    // A long value, and one as a cut cell holds it.
    m_table->PlaceDevice({u"mac-g"_s, u"1.0"_s, u"G7"_s, QString(3000, u'x') + u", \"end\""_s},
                         u"10.88.0.8"_s);
    m_table->PlaceDevice({u"mac-h"_s, u"1.0"_s, u"H8"_s, QString(1024, u'y') + u"…"_s},
                         u"10.88.0.9"_s);
}

QList<QStringList> CellGridTest::heldRows(int last) const
{
    QList<QStringList> rows;
    for (int row = 1; row <= last; ++row) {
        QStringList cells;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            cells.append(m_table->cellText(row, column));
        rows.append(cells);
    }
    return rows;
}

void CellGridTest::contextMenu_data()
{
    QTest::addColumn<bool>("fromKeyboard");

    QTest::newRow("right button") << false;
    QTest::newRow("Menu key") << true;
}

void CellGridTest::contextMenu()
{
    QFETCH(bool, fromKeyboard);
    placeAwkwardDevices();
    const QModelIndex cell = m_table->index(1, DeviceTable::IpAddress);
    m_grid->setCurrentIndex(cell);

    const auto openMenu = [&] {
        if (fromKeyboard) {
            // What the desktop's platform plugin makes of the Menu key, for the focus widget.
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(),
                                      m_grid->mapToGlobal(QPoint()));
            QApplication::sendEvent(m_grid.get(), &menuKey);
        } else {
            const QPoint at
                = m_grid->viewport()->mapTo(m_grid.get(), m_grid->visualRect(cell).center());
            QTest::mouseClick(m_grid->windowHandle(), Qt::RightButton, {}, at);
        }
        [[maybe_unused]] const bool opened
            = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    const auto choose = [](QMenu *menu, const QString &text) {
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                QVERIFY(action->isEnabled());
                action->trigger();
                menu->close();
                return;
            }
        }
        QFAIL(qPrintable(text));
    };

    QMenu *menu = openMenu();
    QVERIFY(menu);
    QStringList texts;
    QList<QKeySequence> shortcuts;
    for (const QAction *action : menu->actions()) {
        texts.append(action->text());
        shortcuts.append(action->shortcut());
    }
    QCOMPARE(texts, (QStringList {u"Copy"_s, u"Copy All"_s, QString(), u"Save As CSV…"_s}));
    QCOMPARE(shortcuts[0], QKeySequence(QKeySequence::Copy));
    QCOMPARE(shortcuts[3], QKeySequence(QKeySequence::Save));

    // Copy: what Ctrl+C copies.
    QApplication::clipboard()->clear();
    choose(menu, u"Copy"_s);
    QCOMPARE(QApplication::clipboard()->text(), u"10.88.0.3\n"_s);

    // Copy All: every filled row as Copy gives it, read back as Python reads tab-separated text.
    menu = openMenu();
    QVERIFY(menu);
    choose(menu, u"Copy All"_s);
    const QJsonObject read = readByPython(u"delimiter='\\t', quoting=csv.QUOTE_NONE"_s, QString(),
                                          QApplication::clipboard()->text().toUtf8());
    QList<QStringList> shown;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            cells.append(m_table->index(row, column).data().toString().replace(u'\t', u' '));
        shown.append(cells);
    }
    QCOMPARE(rowsOf(read), shown);
}

void CellGridTest::saveAsCsv_data()
{
    QTest::addColumn<bool>("afterRescan");

    QTest::newRow("awkward cells") << false;
    QTest::newRow("after a rescan: the filled rows only") << true;
}

QFileDialog *CellGridTest::saveWithDialog(const QString &fileName)
{
    QTest::keyClick(m_grid.get(), Qt::Key_S, Qt::ControlModifier);
    auto *dialog = m_grid->findChild<QFileDialog *>(u"saveAsCsvDialog"_s);
    if (!dialog || !dialog->isVisible())
        return nullptr;
    dialog->selectFile(fileName);
    QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
    return dialog;
}

void CellGridTest::saveAsCsv()
{
    QFETCH(bool, afterRescan);
    placeAwkwardDevices();
    int filled = m_table->rowCountWithHeader() - 1;
    if (afterRescan) {
        m_table->EmptyForRescan();
        m_table->PlaceDevice({u"mac-z"_s, u"9.9"_s, u"Z9"_s, u"after, the rescan"_s},
                             u"10.88.0.9"_s);
        filled = 1;
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath(u"devices.csv"_s);

    QFileDialog *dialog = saveWithDialog(fileName);
    QVERIFY2(dialog, "Ctrl+S opens no file dialog");
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QTRY_VERIFY(QFile::exists(fileName));

    const QJsonObject read = readByPython(u"strict=True"_s, fileName);
    QCOMPARE(rowsOf(read), QList<QStringList> {Headers} + heldRows(filled));
    // Quoted only where needed, every line ended by CR LF: Python writes the same bytes.
    QVERIFY(read.value(u"same"_s).toBool());
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith(
        "#,IP Address,Serial Number,MAC Address,SW Version,Description\r\n"));
}

void CellGridTest::saveFails()
{
    placeAwkwardDevices();
    const QList<QStringList> before = heldRows(m_table->rowCountWithHeader() - 1);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fileName = folder.filePath(u"gone/devices.csv"_s);

    QVERIFY2(saveWithDialog(fileName), "Ctrl+S opens no file dialog");
    QMessageBox *warning = nullptr;
    QTRY_VERIFY((warning = m_grid->findChild<QMessageBox *>(u"saveFailure"_s)) != nullptr);
    QTRY_VERIFY(warning->isVisible());
    QVERIFY2(warning->informativeText().contains(fileName), qPrintable(warning->informativeText()));
    QVERIFY2(warning->informativeText().contains(u"No such file or directory"_s),
             qPrintable(warning->informativeText()));
    QCOMPARE(heldRows(m_table->rowCountWithHeader() - 1), before);
    QVERIFY(!QFile::exists(fileName));
}

QTEST_MAIN(CellGridTest)
#include "tst_cellgrid.moc"
