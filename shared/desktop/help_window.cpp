/*
 * Builds a modeless help dialog around a text browser showing a local HTML page, with Back,
 * Contents and Close buttons wired to the browser's history. ShowHelpWindow keeps one such dialog
 * per parent by looking for an existing direct child before making one. Repeated calls only bring
 * it forward.
 */
#include "shared/desktop/help_window.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tw::desktop {

HelpWindow::HelpWindow(const QString& page, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Tarnwick Help"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    browser_->setSource(QUrl::fromLocalFile(page));
    layout->addWidget(browser_, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* back = buttons->addButton(QStringLiteral("&Back"), QDialogButtonBox::ActionRole);
    QPushButton* contents = buttons->addButton(QStringLiteral("C&ontents"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    back->setEnabled(false);
    // Back is enabled only while the browser has history to go back to, starting disabled on the
    // first page.
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    // Contents returns to the page first set as the source.
    connect(contents, &QPushButton::clicked, browser_, &QTextBrowser::home);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(820, 640);
}

HelpWindow* ShowHelpWindow(const QString& page, QWidget* parent) {
    // An existing window is reused as it is, so a different `page` has no effect on it. Without a
    // parent, every call makes a new window.
    auto* window = parent ? parent->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!window) window = new HelpWindow(page, parent);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace tw::desktop
