#include "window/targetsfile.h"

#include "scan/boundedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The functions here belong to no QObject class, so the translation context is named by hand.
QString tr(const char *text)
{
    return QCoreApplication::translate("UDPServe", text);
}

} // namespace

QString TargetsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + u"/vantrel-scanner/targets"_s;
}

StoredTargets ReadTargetsFile(const QString &path)
{
    StoredTargets stored;
    const BoundedFile file = ReadBoundedFile(path, MaxTargetsFileSize);
    if (file.missing)
        return stored;
    if (!file.ok()) {
        stored.errorText
            = tr("%1 cannot be read: %2.").arg(QDir::toNativeSeparators(path), file.errorText);
        return stored;
    }
    stored.text = QString::fromUtf8(file.bytes);
    stored.text.replace(u"\r\n"_s, u"\n"_s);
    const ParsedTargets parsed = ParseTargets(stored.text);
    if (!parsed.ok()) {
        const QList<QStringView> lines = QStringView(stored.text).split(u'\n');
        if (std::any_of(lines.begin(), lines.end(),
                        [](QStringView line) { return line.size() > MaxShownLine; }))
            stored.text.clear();
        stored.errorText = tr("%1 holds a target that cannot be asked: %2. Open Other Networks… "
                              "from the table's context menu to correct it.")
                               .arg(QDir::toNativeSeparators(path), parsed.errorText);
        return stored;
    }
    stored.targets = parsed.targets;
    return stored;
}

Outcome WriteTargetsFile(const QString &path, const QList<ScanTarget> &targets)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (targets.isEmpty()) {
        // A file that is already absent counts as removed.
        QFile file(path);
        if (file.exists() && !file.remove())
            return Outcome::failure(tr("%1 cannot be removed: %2.").arg(shown, file.errorString()));
        return Outcome::success();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Outcome::failure(tr("The folder of %1 cannot be made.").arg(shown));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return Outcome::failure(tr("%1 cannot be written: %2.").arg(shown, file.errorString()));
    QByteArray lines;
    for (const ScanTarget &target : targets)
        lines += target.text.toUtf8() + '\n';
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false.
    file.write(lines);
    if (!file.commit())
        return Outcome::failure(tr("%1 cannot be written: %2.").arg(shown, file.errorString()));
    return Outcome::success();
}
