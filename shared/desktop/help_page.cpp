/*
 * Looks for the help page beside the program, then under ../share/tarnwick, and returns the path
 * beside the program when neither exists.
 */
#include "shared/desktop/help_page.h"

#include <QDir>
#include <QFileInfo>

namespace tw::desktop {

QString HelpPagePath(const QString& programDir, const QString& fileName) {
    const QString beside = QDir(programDir).filePath(fileName);
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = QDir::cleanPath(programDir + QStringLiteral("/../share/tarnwick/") + fileName);
    if (QFileInfo::exists(installed)) return installed;
    return beside;
}

}  // namespace tw::desktop
