#pragma once

#include "scan/scantargets.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class CellGrid;
class DeviceSortModel;
class OtherNetworksDialog;
class RequestSweep;
class Scan;
struct ScanWarning;
class DeviceTable;
class PictureButton;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class UDPEndpoint;

// The scanner's one window. Its handlers run the scan: the load step before the window is
// first shown, Rescan at every press of Refresh, and those of the scan's events, which show
// what the reply step placed.
class UDPServe : public QWidget
{
    Q_OBJECT

    // Before the controls: the endpoint, the table and the sweep are the scan's.
    Scan *const m_scan;

public:
    explicit UDPServe(QWidget *parent = nullptr);

    // The controls, under their object names.
    CellGrid *const MSFlexGrid1;
    PictureButton *const cmdRefresh;
    QPlainTextEdit *const Text1; // the datagram last received
    QLineEdit *const Text2; // the request last sent
    QLabel *const Label1;
    QLabel *const Label2;
    QLabel *const tFoundDevice;
    // Says how many answers the system dropped since the last rescan, and how many the full
    // table left out; hidden while none.
    QLabel *const tLostAnswers;
    UDPEndpoint *const UDPPeerA;

    DeviceTable *deviceTable() const { return m_deviceTable; }
    // The table's rows in the order the grid shows them: the grid's model.
    DeviceSortModel *shownRows() const { return m_shownRows; }
    // The warning about the last failure while it is open, otherwise null.
    QMessageBox *failureDialog() const;
    // The targets every Refresh asks beyond the attached networks, and the sweep that asks them.
    QList<ScanTarget> targets() const { return m_targets; }
    RequestSweep *sweep() const { return m_sweep; }
    Scan *scan() const { return m_scan; }
    // Other Networks… while it is open, otherwise null.
    OtherNetworksDialog *otherNetworksDialog() const;

public slots:
    void Rescan();
    // Opens Other Networks…, where the user names the targets.
    void editOtherNetworks();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Load();
    void warnOf(const ScanWarning &warning);
    void showLastReply();
    void showLostAnswers(qint64 count);
    void showAnswersNotice();
    void reportFailure(const QString &what, const QString &reason);
    void reportAlso(const QString &what, const QString &reason);
    void showFailureDialog();
    void takeTargets();

    DeviceTable *const m_deviceTable;
    DeviceSortModel *const m_shownRows;
    qint64 m_lostAnswers = 0; // since the rescan, as the endpoint last told
    qint64 m_answersOverTableShown = 0;
    QPointer<QMessageBox> m_failureDialog;
    bool m_failurePending = false; // raised before the window was on screen
    bool m_loaded = false;
    RequestSweep *const m_sweep;
    QList<ScanTarget> m_targets;
    QString m_targetsText; // as kept, for the dialog
    QPointer<OtherNetworksDialog> m_otherNetworks;
};
