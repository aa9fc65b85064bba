// Both windows' tests check their tool buttons against the one set of shared images, so that the
// two modules show a command with the same image.
#pragma once

#include "shared/ui/command_set.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace tw::ui::test {

inline void ExpectSharedToolImages(QWidget* window) {
    const std::pair<const char*, ToolImage> buttons[] = {
        {"UndeleteBtn", tool_image::kUndelete}, {"SearchBtn", tool_image::kSearch}, {"PurgeBtn", tool_image::kPurge},
        {"WipeBtn", tool_image::kWipe},         {"TreeBtn", tool_image::kTree},     {"ListBtn", tool_image::kList},
        {"FilterBtn", tool_image::kFilter},     {"HelpBtn", tool_image::kHelp},
    };
    for (const auto& [name, image] : buttons) {
        QIcon icon;
        if (auto* a = window->findChild<QAction*>(QString::fromLatin1(name))) icon = a->icon();
        else if (auto* b = window->findChild<QToolButton*>(QString::fromLatin1(name))) icon = b->icon();
        ASSERT_FALSE(icon.isNull()) << name;
        EXPECT_EQ(icon.pixmap(32, 32).toImage(), ToolIcon(image).pixmap(32, 32).toImage()) << name << " has another image";
    }
}

}  // namespace tw::ui::test
