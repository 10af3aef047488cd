/*
 * Lets the user edit one text of targets and judges the whole of it again on every change. check()
 * is where the text becomes state: it parses, keeps the targets and the verdict, words the line
 * below the text and switches OK on or off. Both ways to confirm, the OK button and the shortcuts,
 * ask that kept verdict, so a text with an error never closes the dialog as accepted. Whoever
 * reads the targets back gets the result of the latest check.
 */
#include "window/othernetworksdialog.h"

#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

OtherNetworksDialog::OtherNetworksDialog(QWidget *parent)
    : QDialog(parent)
    , m_editor(new QPlainTextEdit(this))
    , m_check(new QLabel(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(u"OtherNetworksDialog"_s);
    setWindowTitle(tr("Other Networks"));

    auto *intro = new QLabel(
        tr("A broadcast reaches the devices of the attached networks only. Every Refresh also "
           "asks the devices at these &targets, one a line or separated by commas:\n"
           "  an address, such as 10.20.5.7, or a directed broadcast, such as 10.20.5.255;\n"
           "  a block, such as 10.20.0.0/22: each of its host addresses;\n"
           "  a range, such as 10.20.0.10-10.20.0.99.\n"
           "Addresses in the attached networks are not asked again."),
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    // The ampersand in the label marks the letter that, with Alt, moves the focus into the text; a
    // QLabel does this only for its buddy.
    intro->setBuddy(m_editor);

    m_editor->setObjectName(u"targets"_s);
    m_editor->setAccessibleName(tr("Targets"));
    m_editor->setAccessibleDescription(
        tr("Addresses, blocks and ranges, one a line or separated by commas"));
    // Tab leaves the text for the buttons, as in any other field.
    m_editor->setTabChangesFocus(true);
    // A long entry scrolls sideways, so that one entry never looks like two lines of the text.
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setMinimumSize(420, 140);

    m_check->setObjectName(u"check"_s);
    m_check->setAccessibleName(tr("Check of the targets"));
    // The line can carry the parser's error text; as plain text, any markup in it is shown as
    // typed.
    m_check->setTextFormat(Qt::PlainText);
    m_check->setWordWrap(true);
    // Read out as it changes, so that a screen reader hears which entry is wrong.
    m_check->setFocusPolicy(Qt::NoFocus);

    m_buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("OK"));
    m_buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_editor);
    layout->addWidget(m_check);
    layout->addWidget(m_buttons);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &OtherNetworksDialog::check);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_acceptable)
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Return starts a new line in the text; Ctrl+Return confirms from anywhere.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // A shortcut does not go through the OK button, so the button being disabled would not
        // hold it back; the verdict has to be asked here too.
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] {
            if (m_acceptable)
                accept();
        });
    }
    // The text has not changed yet, so no signal has run the check; this call gives the line its
    // first words and OK its first state.
    check();
}

void OtherNetworksDialog::setTargetsText(const QString &text)
{
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
    // Checked here directly as well as through textChanged, so that targets() and isAcceptable()
    // fit the new text on return even while the editor's signals are blocked.
    check();
}

QString OtherNetworksDialog::targetsText() const
{
    return m_editor->toPlainText();
}

QString OtherNetworksDialog::checkText() const
{
    return m_check->text();
}

void OtherNetworksDialog::check()
{
    const ParsedTargets parsed = ParseTargets(m_editor->toPlainText());
    m_acceptable = parsed.ok();
    // Replaced on an error too, so the list means something only while m_acceptable is true.
    m_targets = parsed.targets;
    QPalette palette = m_check->palette();
    if (!parsed.ok()) {
        m_check->setText(tr("Not a target: %1").arg(parsed.errorText));
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    } else if (parsed.targets.isEmpty()) {
        m_check->setText(tr("No targets: a Refresh asks the attached networks only."));
        // The label's palette may still hold the red of an earlier error, so the normal colour is
        // taken from the dialog's.
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    } else {
        // The attached networks are not known here, and their addresses are not asked again, so a
        // count above one is worded as an upper bound. Two targets with a count of 90 read "2
        // targets: at most 90 addresses to ask."
        const quint64 count = AddressCount(AddressesToAsk(parsed.targets, {}));
        const qsizetype targets = parsed.targets.size();
        m_check->setText(
            (targets == 1 ? tr("1 target") : tr("%1 targets").arg(targets))
            + (count == 1 ? tr(": 1 address to ask.")
                          : tr(": at most %1 addresses to ask.").arg(QLocale().toString(count))));
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    }
    m_check->setPalette(palette);
    m_check->setAccessibleDescription(m_check->text());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_acceptable);
}
