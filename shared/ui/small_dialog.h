// The small dialogs of both programs (questions with a few fields, Preferences, the hex
// converter, About): a title bar with the close button only, no minimize or maximize, and a fixed
// size that is their contents' but never narrower than their caption needs.
#pragma once

#include <QString>

class QDialog;
class QLineEdit;
class QWidget;

namespace tw::ui {

// Makes `dialog` one of the small dialogs. Its size is fixed each time it is shown, so that a
// caption or contents set after this call count.
void MakeSmallDialog(QDialog* dialog);

// The width a title bar needs to show `caption` whole: the text in a bold face, the close button
// and the window manager's margins.
int CaptionWidth(const QWidget* widget, const QString& caption);

// `edit`'s text is selected whenever it gains the focus, by the mouse too, so that typing
// replaces it.
void SelectAllOnFocus(QLineEdit* edit);

}  // namespace tw::ui
