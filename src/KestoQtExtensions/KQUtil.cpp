/*
 * Finds the user's documents folder. On Windows it is read from the Explorer shell-folder
 * settings. Elsewhere Qt is asked only when the XDG user-dirs file records such a folder.
 * Otherwise the result is an empty string.
 */
#include <KestoQtExtensions/KQUtil.h>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#ifdef Q_OS_WIN

QString KQUtil::getMyDocumentsDirectory()
{
    // On Windows, a user-scope QSettings for this organisation and application reads the user's
    // registry section.
    QSettings settings(QSettings::UserScope, "Microsoft", "Windows");
    settings.beginGroup("CurrentVersion/Explorer/Shell Folders");
    // A missing value gives an empty string.
    return settings.value("Personal", QVariant()).toString();
}

#else

namespace {

// Whether the XDG user-folder file names a documents folder. Qt would otherwise fall back to
// ~/Documents, which nobody recorded.
bool documentsFolderRecorded()
{
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/user-dirs.dirs"));
    // An absent or unreadable file counts as no recorded folder.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        // Only lines that start exactly with the key count, so an indented or commented-out entry
        // is ignored.
        if (line.startsWith(QLatin1String("XDG_DOCUMENTS_DIR=")))
            return true;
    }
    return false;
}

} // namespace

QString KQUtil::getMyDocumentsDirectory()
{
    if (!documentsFolderRecorded())
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

#endif
