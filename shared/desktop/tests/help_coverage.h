// Checks that a module's help page speaks of everything a user can reach: each option that the
// program's --help lists and each command of the window's menus.
#pragma once

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace tw::desktop::test {

// The page's text without its markup, entities as their characters.
inline QString HelpText(const QString& page) {
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(f.readAll());
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&ndash;"), QStringLiteral("-")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

inline void CollectMenuTexts(QMenu* menu, QStringList& out) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        QString text = a->text().remove(QLatin1Char('&'));
        if (text.endsWith(QStringLiteral("..."))) text.chop(3);
        // The drive items ("C:") are the volumes, not commands.
        if (!QRegularExpression(QStringLiteral("^[A-Z]:$")).match(text).hasMatch()) out << text.trimmed();
        if (a->menu()) CollectMenuTexts(a->menu(), out);
    }
}

// What the page leaves out: "--option" for an option of `program --help`, the item's text for a
// menu command. Empty when the page covers them all; one entry "no help page" when it is missing.
inline QStringList MissingFromHelp(const QString& program, const QString& page, QMainWindow& window) {
    const QString text = HelpText(page);
    if (text.isEmpty()) return {QStringLiteral("no help page at ") + page};
    QProcess help;
    help.start(program, {QStringLiteral("--help")});
    help.waitForFinished(20000);
    const QString usage = QString::fromUtf8(help.readAllStandardOutput() + help.readAllStandardError());
    QStringList missing;
    if (!usage.contains(QStringLiteral("--list"))) missing << QStringLiteral("no --help text from ") + program;
    QStringList options;
    auto it = QRegularExpression(QStringLiteral("--[a-z][a-z0-9-]*")).globalMatch(usage);
    while (it.hasNext()) options << it.next().captured();
    options.removeDuplicates();
    for (const QString& o : options)
        if (!text.contains(o)) missing << o;
    QStringList items;
    for (QAction* a : window.menuBar()->actions())
        if (a->menu()) CollectMenuTexts(a->menu(), items);
    items.removeDuplicates();
    for (const QString& item : items)
        if (!text.contains(item, Qt::CaseInsensitive)) missing << item;
    return missing;
}

}  // namespace tw::desktop::test
