#pragma once

#include "scan/scantargets.h"

#include <QDialog>
#include <QList>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

// Where the user names the networks beyond the attached ones that every Refresh asks too:
// addresses, blocks and ranges, one a line or separated by commas. Each change is checked at
// once; the first entry that is no target is named with the reason, and OK waits until there
// is none.
class OtherNetworksDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OtherNetworksDialog(QWidget *parent = nullptr);

    // The text to edit: the targets as kept, one a line.
    void setTargetsText(const QString &text);
    QString targetsText() const;
    // The targets of the text, valid once the text is.
    QList<ScanTarget> targets() const { return m_targets; }
    // What the check says of the text: the error, or how many addresses will be asked.
    QString checkText() const;
    bool isAcceptable() const { return m_acceptable; }

private:
    void check();

    QPlainTextEdit *const m_editor;
    QLabel *const m_check;
    QDialogButtonBox *const m_buttons;
    QList<ScanTarget> m_targets;
    bool m_acceptable = true;
};
