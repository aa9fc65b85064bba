// Opening a document with the desktop's program: every way it can fail reaches the user as a
// sentence, a path is handed over as one argument, and a success says nothing.
#include "shared/desktop/open_document.h"
#include "shared/desktop/tests/fake_xdg_open.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace tw::desktop {
namespace {

TEST(OpenDocument, EachFailureIsToldAndASuccessIsNot) {
    QTemporaryDir dir;
    // A path a shell would take apart.
    const QString page = dir.filePath(QStringLiteral("help page $(touch x) 'q'.html"));
    QFile(page).open(QIODevice::WriteOnly);
    struct Case {
        std::optional<int> exitCode;
        QString path;
        QString why;  // "" for no failure
    } cases[] = {
        {std::nullopt, page, "No program to open it was found (xdg-open is not installed)."},
        {3, page, "No web browser or other program for this kind of file was found."},
        {4, page, "The program for this kind of file could not open it."},
        {9, page, "xdg-open ended with status 9."},
        {0, dir.filePath(QStringLiteral("gone.html")), "\"" + dir.filePath(QStringLiteral("gone.html")) + "\" does not exist."},
        {0, page, ""},
    };
    for (const Case& c : cases) {
        test::FakeXdgOpen fake(c.exitCode);
        QObject context;
        std::optional<QString> told;
        OpenDocument(c.path, &context, [&](const QString& why) { told = why; });
        if (c.why.isEmpty()) {
            QTest::qWait(500);
            EXPECT_FALSE(told) << told->toStdString();
            EXPECT_EQ(fake.args(), c.path + "\n") << "the path is one argument";
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 5000)) << c.why.toStdString();
            EXPECT_EQ(told.value_or(QString()), c.why);
        }
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("x")));
}

// A failure that comes after the window that asked is gone is dropped.
TEST(OpenDocument, NothingIsToldToAContextThatIsGone) {
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.html"));
    QFile(page).open(QIODevice::WriteOnly);
    test::FakeXdgOpen fake(3);
    bool told = false;
    {
        QObject context;
        OpenDocument(page, &context, [&](const QString&) { told = true; });
    }
    QTest::qWait(500);
    EXPECT_FALSE(told);
}

}  // namespace
}  // namespace tw::desktop

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
