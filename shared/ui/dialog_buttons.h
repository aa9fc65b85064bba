// The "Ok" / "Cancel" row at the bottom right of the small dialogs.
#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace tw::ui {

// Adds the row to `layout`; `extra` (when given) gets a button with `extraText` at the left.
// Returns the default button, "Ok".
inline QPushButton* AddOkCancel(QDialog* d, QBoxLayout* layout, QPushButton** extra = nullptr,
                                const QString& extraText = {}) {
    auto* row = new QHBoxLayout;
    if (extra) {
        *extra = new QPushButton(extraText, d);
        (*extra)->setAutoDefault(false);
        row->addWidget(*extra);
    }
    row->addStretch();
    auto* ok = new QPushButton(QObject::tr("Ok"), d);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), d);
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return ok;
}

}  // namespace tw::ui
