#include "window/udpserve.h"

#include "discovery/endpoint/udpendpoint.h"
#include "scan/requestsweep.h"
#include "scan/scan.h"
#include "scan/scansteps.h"
#include "table/devicetable.h"
#include "window/cellgrid.h"
#include "window/devicesortmodel.h"
#include "window/othernetworksdialog.h"
#include "window/picturebutton.h"
#include "window/pictures.h"
#include "window/songfont.h"
#include "window/targetsfile.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QWindow>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

template<typename Control>
Control *placed(Control *control, const QString &name, const QRect &place)
{
    control->setObjectName(name);
    control->setGeometry(place);
    return control;
}

} // namespace

UDPServe::UDPServe(QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_scan(new Scan(this))
    , MSFlexGrid1(placed(new CellGrid(SongFont(9), this), u"MSFlexGrid1"_s, {0, 0, 721, 529}))
    , cmdRefresh(placed(new PictureButton(this), u"cmdRefresh"_s, {736, 40, 73, 89}))
    , Text1(placed(new QPlainTextEdit(this), u"Text1"_s, {760, 384, 369, 81}))
    , Text2(placed(new QLineEdit(this), u"Text2"_s, {752, 288, 385, 49}))
    , Label1(placed(new QLabel(this), u"Label1"_s, {768, 248, 113, 33}))
    , Label2(placed(new QLabel(this), u"Label2"_s, {760, 352, 113, 33}))
    // Wide enough for five digits in its font: " 32767 device found".
    , tFoundDevice(placed(new QLabel(this), u"tFoundDevice"_s, {32, 536, 161, 25}))
    , tLostAnswers(placed(new QLabel(this), u"tLostAnswers"_s, {201, 529, 620, 32}))
    , UDPPeerA(&m_scan->endpoint())
    , m_deviceTable(&m_scan->table())
    , m_shownRows(new DeviceSortModel(this))
    , m_sweep(&m_scan->sweep())
{
    setObjectName(u"UDPServe"_s);
    setWindowTitle(u"Vantrel Network Scanner(V 1.0)"_s);
    setFont(SongFont(9));
    setWindowIcon(WindowIcon());
    // A fixed window: no sizing border, and no maximise or minimise box.
    setFixedSize(826, 561);

    UDPPeerA->setObjectName(u"UDPPeerA"_s);

    m_shownRows->setSourceModel(m_deviceTable);
    MSFlexGrid1->setModel(m_shownRows);
    MSFlexGrid1->setAccessibleName(tr("Devices found"));

    cmdRefresh->setText(u"&Refresh"_s);
    cmdRefresh->setIcon(RefreshPicture());
    cmdRefresh->setIconSize(QSize(64, 64));
    cmdRefresh->setAccessibleName(tr("Refresh"));
    cmdRefresh->setAccessibleDescription(tr("Empties the table and scans the network again"));

    Text1->setPlainText(u"Text1"_s);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text2->setText(u"Text2"_s);

    Label1->setText(u"PC-->DEVICE"_s);
    Label2->setText(u"DEVICE-->PC"_s);
    tFoundDevice->setText(u"0 device found"_s);
    tFoundDevice->setFont(SongFont(10.5));
    // Read out as its caption, which counts the table's rows.
    tFoundDevice->setAccessibleDescription(tr("Number of rows in the device table"));
    tLostAnswers->setWordWrap(true);
    tLostAnswers->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tLostAnswers->setAccessibleDescription(
        tr("Answers lost, or left out of the full table, since the last scan"));
    QPalette warning = tLostAnswers->palette();
    warning.setColor(QPalette::WindowText, QColor(160, 0, 0));
    tLostAnswers->setPalette(warning);
    tLostAnswers->hide();
    // Nothing a datagram holds is ever read as markup.
    for (QLabel *label : {Label1, Label2, tFoundDevice, tLostAnswers})
        label->setTextFormat(Qt::PlainText);

    // The echo panes and their captions are kept, but never shown.
    for (QWidget *hidden : std::initializer_list<QWidget *> {Text1, Text2, Label1, Label2})
        hidden->hide();

    setTabOrder(MSFlexGrid1, cmdRefresh);
    setTabOrder(cmdRefresh, Text1);
    setTabOrder(Text1, Text2);

    connect(cmdRefresh, &QToolButton::clicked, this, &UDPServe::Rescan);
    // The request sent goes into the hidden pane; the caption and the pane are brought up to
    // date once a run of replies has been handled.
    connect(m_scan, &Scan::RequestSent, this, [this](const QString &request) {
        Text2->setText(request);
        // The cause of an earlier warning has gone.
        m_failurePending = false;
        if (m_failureDialog)
            std::exchange(m_failureDialog, nullptr)->close();
    });
    connect(m_scan, &Scan::WarningRaised, this, &UDPServe::warnOf);
    connect(m_scan, &Scan::RepliesHandled, this, &UDPServe::showLastReply);
    connect(m_scan, &Scan::AnswersLost, this, &UDPServe::showLostAnswers);
    connect(MSFlexGrid1, &CellGrid::OtherNetworksRequested, this, &UDPServe::editOtherNetworks);
    new QShortcut(CellGrid::OtherNetworksKeys, this, this, &UDPServe::editOtherNetworks,
                  Qt::WindowShortcut);
}

OtherNetworksDialog *UDPServe::otherNetworksDialog() const
{
    return m_otherNetworks;
}

QMessageBox *UDPServe::failureDialog() const
{
    return m_failureDialog;
}

void UDPServe::showEvent(QShowEvent *event)
{
    if (!m_loaded) {
        m_loaded = true;
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen()->availableGeometry()));
        // A warning raised before the window is on screen waits for it (see reportFailure).
        windowHandle()->installEventFilter(this);
        Load();
        MSFlexGrid1->setFocus(Qt::OtherFocusReason);
    }
    QWidget::showEvent(event);
}

bool UDPServe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_failurePending
        && windowHandle()->isExposed()) {
        m_failurePending = false;
        // Once the window's own exposure is handled, so that the window manager has it first.
        QMetaObject::invokeMethod(this, &UDPServe::showFailureDialog, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void UDPServe::Load()
{
    m_deviceTable->SetHeader();
    MSFlexGrid1->fitColumnsToHeader();
    // Read only where the user kept targets: without them the window reads and writes nothing.
    const StoredTargets stored = ReadTargetsFile(TargetsFilePath());
    m_targets = stored.targets;
    m_targetsText = stored.text;
    Rescan();
    if (!stored.errorText.isEmpty())
        reportAlso(tr("The scanner cannot ask the other networks."), stored.errorText);
}

void UDPServe::Rescan()
{
    // The count of lost answers belongs to the socket that the rescan closes, and the count
    // of answers past the table's rows to the rows it empties.
    m_lostAnswers = 0;
    m_answersOverTableShown = 0;
    tLostAnswers->hide();
    tLostAnswers->clear();
    // Rescan's steps, then the sweep of the targets, while the answers are read and placed.
    m_scan->Rescan(m_targets);
}

// A failure of Rescan's steps is the scan's warning; one of the sweep, which ends later, is
// told with it.
void UDPServe::warnOf(const ScanWarning &warning)
{
    if (warning.kind == ScanWarning::TargetsMissed)
        reportAlso(warning.what, warning.reason);
    else
        reportFailure(warning.what, warning.reason);
}

void UDPServe::editOtherNetworks()
{
    if (m_otherNetworks) {
        m_otherNetworks->raise();
        m_otherNetworks->activateWindow();
        return;
    }
    m_otherNetworks = new OtherNetworksDialog(this);
    m_otherNetworks->setAttribute(Qt::WA_DeleteOnClose);
    m_otherNetworks->setTargetsText(m_targetsText);
    connect(m_otherNetworks, &QDialog::accepted, this, &UDPServe::takeTargets);
    m_otherNetworks->open();
}

void UDPServe::takeTargets()
{
    const QList<ScanTarget> targets = m_otherNetworks->targets();
    QStringList lines;
    for (const ScanTarget &target : targets)
        lines.append(target.text);
    m_targets = targets;
    m_targetsText = lines.join(u'\n');
    if (const Outcome kept = WriteTargetsFile(TargetsFilePath(), targets); !kept)
        reportFailure(tr("The targets cannot be kept for the next start."), kept.errorText());
}

// The caption and the hidden echo pane need only the last datagram of a run: they are brought
// up to date once the run has ended, before the event loop gets its turn, so they always show
// the last datagram when anything can look. The caption counts the table's rows, which only
// placements change.
void UDPServe::showLastReply()
{
    tFoundDevice->setText(m_deviceTable->CountCaption());
    if (m_deviceTable->answersOverTable() != m_answersOverTableShown)
        showAnswersNotice();
    // Through the document: the pane's own setPlainText lays out the whole last line to place
    // its cursor, 10 ms and more for the largest datagram, at the end of every run, while the
    // reader waits for room; the hidden pane is laid out only if it is ever shown.
    Text1->document()->setPlainText(m_scan->replyBuffer());
}

void UDPServe::showLostAnswers(qint64 count)
{
    m_lostAnswers = count;
    showAnswersNotice();
}

void UDPServe::showAnswersNotice()
{
    m_answersOverTableShown = m_deviceTable->answersOverTable();
    QStringList notices;
    if (m_lostAnswers > 0)
        notices.append(LostAnswersText(m_lostAnswers));
    if (m_answersOverTableShown > 0)
        notices.append(TableFullText(m_answersOverTableShown));
    tLostAnswers->setText(notices.join(u' '));
    tLostAnswers->setVisible(!notices.isEmpty());
}

void UDPServe::reportFailure(const QString &what, const QString &reason)
{
    qWarning().noquote() << what << reason;
    // One warning at a time: a repeated failure updates the open one.
    if (!m_failureDialog) {
        m_failureDialog = new QMessageBox(QMessageBox::Warning, tr("Network scan"), QString(),
                                          QMessageBox::Ok, this);
        m_failureDialog->setAttribute(Qt::WA_DeleteOnClose);
        m_failureDialog->setWindowModality(Qt::NonModal);
        m_failureDialog->setTextFormat(Qt::PlainText);
    }
    // The reason ends with what to do: press Refresh, or where only that helps, restart.
    m_failureDialog->setText(what);
    m_failureDialog->setInformativeText(reason);
    // A dialog shown before its window is on screen opens beneath it.
    if (windowHandle() && windowHandle()->isExposed())
        showFailureDialog();
    else
        m_failurePending = true;
}

// A second failure of the same scan: where a warning is open already, it tells both.
void UDPServe::reportAlso(const QString &what, const QString &reason)
{
    if (!m_failureDialog || m_failureDialog->text() == what) {
        reportFailure(what, reason);
        return;
    }
    reportFailure(m_failureDialog->text(),
                  m_failureDialog->informativeText() + u"\n\n"_s + what + u' ' + reason);
}

void UDPServe::showFailureDialog()
{
    if (!m_failureDialog)
        return;
    m_failureDialog->show();
    m_failureDialog->raise();
    m_failureDialog->activateWindow();
}
