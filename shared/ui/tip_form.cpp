#include "shared/ui/tip_form.h"
#include "shared/ui/small_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw::ui {

TUTipForm::TUTipForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("User Tip"));
    MakeSmallDialog(this);
    auto* layout = new QVBoxLayout(this);
    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    memo_->setFrameStyle(QFrame::NoFrame);
    memo_->setFocusPolicy(Qt::NoFocus);
    // The memo takes the window's colour so it reads as text on the dialog, not as an edit field.
    QPalette pal = memo_->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    memo_->setPalette(pal);
    memo_->setFixedWidth(400);
    layout->addWidget(memo_);
    auto* row = new QHBoxLayout;
    box_ = new QCheckBox(tr("Don't show this tip again"), this);
    ok_ = new QPushButton(tr("Ok"), this);
    ok_->setDefault(true);
    row->addWidget(box_);
    row->addStretch();
    row->addWidget(ok_);
    layout->addLayout(row);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TUTipForm::setTipText(const QString& text) {
    memo_->setPlainText(text);
    box_->setChecked(false);
    // Tall enough for the whole tip at the memo's width, so it never needs a scroll bar.
    QTextDocument doc;
    doc.setDefaultFont(memo_->font());
    doc.setDocumentMargin(memo_->document()->documentMargin());
    doc.setPlainText(text);
    doc.setTextWidth(memo_->width() - 8);
    memo_->setFixedHeight(static_cast<int>(doc.size().height()) + memo_->fontMetrics().lineSpacing() / 2 + 4);
}

bool TUTipForm::dontShowAgain() const { return box_->isChecked(); }

void TUTipForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ok_->setFocus();
}

}  // namespace tw::ui
