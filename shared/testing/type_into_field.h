// Typing into the number fields of a dialog the way a user does: key by key, then Tab.
#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace tw::testing {

// Types `text` into `field` (a spin box or a line edit of a shown, active dialog) key by key,
// replacing what it holds, and checks after every key that `others` still show what they
// showed; then leaves the field with Tab, so that the dialog links its fields.
template <typename Field>
void TypeIntoField(Field* field, const QString& text, const std::vector<const QWidget*>& others) {
    auto shown = [](const QWidget* w) {
        if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->text();
        if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
        return QString();
    };
    std::vector<QString> before;
    for (const QWidget* o : others) before.push_back(shown(o));
    field->setFocus();
    field->selectAll();
    for (const QChar c : text) {
        QTest::keyClicks(field, QString(c));
        for (std::size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ(shown(others[i]).toStdString(), before[i].toStdString())
                << others[i]->objectName().toStdString() << " changed while " << text.toStdString() << " was typed into "
                << field->objectName().toStdString();
    }
    EXPECT_EQ(field->text().toStdString(), text.toStdString()) << "the field did not take every key";
    QWidget* window = field->window();
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(field->hasFocus()) << "Tab did not leave " << field->objectName().toStdString();
}

}  // namespace tw::testing
