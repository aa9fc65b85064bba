// The help page shown inside the program, for a desktop on which no browser opens it: a window
// over the shipped HTML page whose links between its sections work, and whose links to the web
// go to the desktop.
#pragma once

#include <QDialog>

class QTextBrowser;

namespace tw::desktop {

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    HelpWindow(const QString& page, QWidget* parent);
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};

// Shows `page` in the help window of `parent`: made on first use, brought to the front after.
HelpWindow* ShowHelpWindow(const QString& page, QWidget* parent);

}  // namespace tw::desktop
