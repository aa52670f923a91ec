#include "platform/widgets/DialogFileChooser.h"

#include "support/EventLoop.h"
#include "support/widgets/TopLevelWidgets.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The panel that a call opened, once it shows: modal on its window only,
// with the title given, hidden entries shown, in the user's home rather than
// the working folder.
QFileDialog* shownPanel(const QString& title)
{
    QFileDialog* dialog = nullptr;
    if (!processEventsUntil([&] { return (dialog = visibleTopLevel<QFileDialog>()) != nullptr; })) {
        ADD_FAILURE() << "no panel showed";
        return nullptr;
    }
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->windowTitle(), title);
    EXPECT_TRUE(dialog->filter() & QDir::Hidden);
    EXPECT_NE(QDir::currentPath(), QDir::homePath()) << "the start folder would prove nothing";
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    return dialog;
}

// Selects `path` in the panel and presses Open, as the user would.
void pick(QFileDialog& dialog, const QString& path)
{
    dialog.setDirectory(QFileInfo(path).absolutePath());
    dialog.selectFile(QFileInfo(path).fileName());
    QMetaObject::invokeMethod(&dialog, "accept");
}

// The multi-file panel chooses an application bundle whole, opens any other
// folder, and answers once, with nothing when cancelled.
TEST(DialogFileChooserTest, FilesPanelChoosesBundlesWholeAndOpensOtherFolders)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    touch(base + QStringLiteral("/Foo Bar.app/Contents/Info.plist"));
    touch(base + QStringLiteral("/Foo Bar.app/Contents/MacOS/Foo Bar"));
    // A bundle is a folder with Contents/MacOS, whatever its name; an
    // Info.plist alone makes none.
    touch(base + QStringLiteral("/Thing/Contents/MacOS/thing"));
    touch(base + QStringLiteral("/Plist.app/Contents/Info.plist"));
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
        {{base + "/Thing"}, {QUrl::fromLocalFile(base + "/Thing")}},
        {{base + "/Plist.app", base + "/Plist.app/Contents/Info.plist"},
         {QUrl::fromLocalFile(base + "/Plist.app/Contents/Info.plist")}},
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
        QFileDialog* dialog = shownPanel(QStringLiteral("Pick"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        for (const QString& path : c.picks) {
            EXPECT_FALSE(answer.has_value()) << "the panel answers only when it closes";
            pick(*dialog, path);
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

// One answer of a one-path panel, for each case in turn: `begin` opens the
// panel titled `title`; a case picks its path and presses Open, or with no
// path cancels. Each answers once, with the path expected, "" when cancelled,
// and leaves no panel behind.
struct OnePathCase
{
    QString pick;
    QString chosen;
};
using BeginOnePath = std::function<void(const QString& title, std::function<void(QString)> completion)>;

void expectOnePathAnswers(const BeginOnePath& begin, const QString& title,
                          std::optional<QFileDialog::FileMode> mode, const QList<OnePathCase>& cases)
{
    for (const OnePathCase& c : cases) {
        SCOPED_TRACE(c.pick.toStdString());
        std::optional<QString> answer;
        int answers = 0;
        begin(title, [&](const QString& path) {
            answer = path;
            ++answers;
        });
        QFileDialog* dialog = shownPanel(title);
        ASSERT_NE(dialog, nullptr);
        if (mode)
            EXPECT_EQ(dialog->fileMode(), *mode);
        if (c.pick.isEmpty())
            dialog->reject();
        else
            pick(*dialog, c.pick);
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        drainEvents();
        EXPECT_EQ(*answer, c.chosen);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(visibleTopLevel<QFileDialog>(), nullptr);
    }
}

// The file-or-folder panel chooses the one folder or file selected as Open is
// pressed, shows hidden entries, and answers once, "" when cancelled.
TEST(DialogFileChooserTest, FileOrFolderPanelChoosesAFolderOrAFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    touch(base + QStringLiteral("/Docs/readme"));
    touch(base + QStringLiteral("/.hidden/tool"));
    QWidget window;
    window.show();
    DialogFileChooser chooser;

    expectOnePathAnswers(
        [&](const QString& title, std::function<void(QString)> completion) {
            chooser.beginChooseFileOrFolderToOpen(title, &window, std::move(completion));
        },
        QStringLiteral("Pick one"), std::nullopt,
        {
            {base + "/Docs", base + "/Docs"},
            {base + "/Docs/readme", base + "/Docs/readme"},
            {base + "/.hidden", base + "/.hidden"},
            {QString(), QString()},
        });
}

// The panels for one file to read or to write return at once and answer
// later, so the agent keeps answering the daemon while they are open; the
// file to write need not exist yet.
TEST(DialogFileChooserTest, FilePanelsToOpenAndToSaveAnswerLater)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    touch(base + QStringLiteral("/rules"));
    QWidget window;
    window.show();
    DialogFileChooser chooser;

    expectOnePathAnswers(
        [&](const QString& title, std::function<void(QString)> completion) {
            chooser.beginChooseFileToOpen(title, &window, std::move(completion));
        },
        QStringLiteral("Import"), QFileDialog::ExistingFile,
        {
            {base + "/rules", base + "/rules"},
            {QString(), QString()},
        });
    expectOnePathAnswers(
        [&](const QString& title, std::function<void(QString)> completion) {
            chooser.beginChooseFileToSave(title, &window, std::move(completion));
        },
        QStringLiteral("Export"), QFileDialog::AnyFile,
        {
            {base + "/new rules", base + "/new rules"},
            {QString(), QString()},
        });
}

// The folder panel chooses one folder, hidden ones too; a file is no
// choice there, and cancelling answers with nothing.
TEST(DialogFileChooserTest, FolderPanelChoosesOneFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    touch(base + QStringLiteral("/Jail/tool"));
    touch(base + QStringLiteral("/.hidden/tool"));
    QWidget window;
    window.show();
    DialogFileChooser chooser;

    expectOnePathAnswers(
        [&](const QString& title, std::function<void(QString)> completion) {
            chooser.beginChooseFolderToOpen(title, &window, std::move(completion));
        },
        QStringLiteral("Pick a folder"), QFileDialog::Directory,
        {
            {base + "/Jail", base + "/Jail"},
            {base + "/.hidden", base + "/.hidden"},
            {QString(), QString()},
        });
}

} // namespace
