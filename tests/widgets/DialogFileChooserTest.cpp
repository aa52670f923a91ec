#include "platform/widgets/DialogFileChooser.h"

#include "support/EventLoop.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The multi-file panel chooses an application bundle whole, opens any other
// folder, and answers once, with nothing when cancelled.
TEST(DialogFileChooserTest, FilesPanelChoosesBundlesWholeAndOpensOtherFolders)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    touch(base + QStringLiteral("/Foo Bar.app/Contents/Info.plist"));
    touch(base + QStringLiteral("/Docs/readme"));
    touch(base + QStringLiteral("/tool"));
    QWidget window;
    window.show();
    DialogFileChooser chooser;

    const struct
    {
        QStringList picks;
        QList<QUrl> chosen;
    } cases[] = {
        {{base + "/Foo Bar.app"}, {QUrl::fromLocalFile(base + "/Foo Bar.app")}},
        // The folder opens; the file in it is what the user then chooses.
        {{base + "/Docs", base + "/Docs/readme"}, {QUrl::fromLocalFile(base + "/Docs/readme")}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::optional<QList<QUrl>> answer;
        int answers = 0;
        chooser.beginChooseFilesToOpen(QStringLiteral("Pick"), &window, [&](const QList<QUrl>& urls) {
            answer = urls;
            ++answers;
        });
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (dialog = visibleTopLevel<QFileDialog>()) != nullptr; }));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pick"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_TRUE(dialog->filter() & QDir::Hidden);
        for (const QString& pick : c.picks) {
            EXPECT_FALSE(answer.has_value()) << "the panel answers only when it closes";
            dialog->setDirectory(QFileInfo(pick).absolutePath());
            dialog->selectFile(QFileInfo(pick).fileName());
            // As the Open button does.
            QMetaObject::invokeMethod(dialog, "accept");
        }
        if (c.picks.isEmpty())
            dialog->reject();
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        drainEvents();
        EXPECT_EQ(*answer, c.chosen);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(visibleTopLevel<QFileDialog>(), nullptr);
    }
}

} // namespace
