/*
 * Checks how the three file drop views (apps, Managed Folders, assistant) judge dragged data:
 * which URLs count as local files, which action the entry step reports, whether the drop is taken,
 * and what each view posts to the app's notification centre. A fixture builds a temporary tree of
 * bundles, a plain file and folders, and records every post of the three watched names together
 * with its appPath. The helpers hand synthetic enter and drop events straight to a view. The
 * shared dragSourceTag that the entry step sets decides which later drop is accepted. A last
 * fixture checks the same wiring inside the main window.
 */
#include "core/PAAppPlaceholder.h"
#include "core/PAConfiguration.h"
#include "core/SharedState.h"
#include "mainwindow/AppsLibraryDelegate.h"
#include "mainwindow/PACollectionView.h"
#include "mainwindow/PAController.h"
#include "mainwindow/PADragAndDropView.h"
#include "platform/widgets/FileDropView.h"
#include "ruleeditors/PAExclusionsDragAndDropView.h"
#include "setup/PAWizardDragAndDropView.h"
#include "support/QtPrinters.h"
#include "support/SharedStateReset.h"
#include "support/widgets/AgentFixture.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// One recorded notification: its name and the appPath value of its userInfo, kept as a QVariant so
// a test can read it as a string list.
struct Post
{
    QString name;
    QVariant paths;
};

// One local file URL per path, in the given order; an empty list gives data with no URLs. The
// caller owns the data and must keep it alive across enter and drop, since the events only hold
// its pointer.
std::unique_ptr<QMimeData> files(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Text only, with no URLs, so a view sees no files even when the words read as a path.
std::unique_ptr<QMimeData> text(const QString& words)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(words);
    return data;
}

// Straight to the view's handler, as the window hands an event to the
// widget under the pointer.
Qt::DropAction enter(QWidget& view, const QMimeData& data)
{
    // All three actions are offered, so the action that comes back shows which one the view chose.
    QDragEnterEvent event(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    // The call goes through QObject& because QWidget::event is protected. QObject::event is public
    // and virtual, so the view's own override still runs.
    static_cast<QObject&>(view).event(&event);
    // A refused event yields IgnoreAction, whatever action it carries, so a test compares one
    // value.
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
}

bool drop(QWidget& view, const QMimeData& data)
{
    // Only acceptance is reported. What the drop did is read from the recorded posts.
    QDropEvent event(QPointF(2, 2), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                     Qt::NoModifier);
    static_cast<QObject&>(view).event(&event);
    return event.isAccepted();
}

// A tree to drag from: an application bundle that names itself, one that
// does not, a plain file, two folders of documents, and a path that is not.
class DropTargetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Run first, so that a tag, flag or observer left by another test does not change what
        // these views decide.
        resetSharedState();
        ASSERT_TRUE(m_tree.isValid());
        // Foo.app names an identifier; Bare.app has the bundle layout and no identifier.
        bundle(QStringLiteral("Foo.app"), QStringLiteral("zz.tolvane.test.foo"));
        bundle(QStringLiteral("Bare.app"), QString());
        // A bundle is known by its identifier, not by its name.
        bundle(QStringLiteral("Thing"), QStringLiteral("zz.tolvane.test.thing"));
        QFile plain(path(QStringLiteral("notes.txt")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("notes\n");
        // Two folders, so a drag of more than one folder can be tried.
        QDir().mkpath(path(QStringLiteral("Documents")));
        QDir().mkpath(path(QStringLiteral("Other")));
        // All three names feed one vector, so a test sees both the count and the order of posts.
        for (const char* name : {"blockDraggedApp", "wizardDraggedApp", "draggedPath"})
            appNotificationCenter().addObserver(
                QLatin1String(name), &m_context, [this](const NotificationCenter::Notification& n) {
                    m_posts.push_back({n.name, n.userInfo.value(QStringLiteral("appPath"))});
                });
    }

    // Clears what the tests set, such as isNotifyWindowOpen and dragSourceTag, before the next
    // suite.
    void TearDown() override { resetSharedState(); }

    // Names need not exist: "gone" yields a path that is never created.
    QString path(const QString& name) const { return m_tree.filePath(name); }
    QStringList paths(const QStringList& names) const
    {
        QStringList full;
        for (const QString& name : names)
            full << path(name);
        return full;
    }

    // Writes a minimal Info.plist with CFBundleName, and CFBundleIdentifier only for a non-empty
    // identifier. For example, bundle("Bare.app", "") gives a dict holding only the name. No
    // executable is made.
    void bundle(const QString& name, const QString& identifier)
    {
        QDir().mkpath(path(name + QStringLiteral("/Contents")));
        QFile info(path(name + QStringLiteral("/Contents/Info.plist")));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        QString entries = QStringLiteral("<key>CFBundleName</key><string>%1</string>").arg(name);
        if (!identifier.isEmpty())
            entries += QStringLiteral("<key>CFBundleIdentifier</key><string>%1</string>").arg(identifier);
        info.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<plist version=\"1.0\"><dict>%1</dict></plist>\n")
                       .arg(entries)
                       .toUtf8());
    }

    QTemporaryDir m_tree;
    QObject m_context;
    // In arrival order; each test clears it or checks it from empty.
    std::vector<Post> m_posts;
};

// Local means a file URL with no host or with localhost; a named host such as fileserver is
// dropped.
TEST_F(DropTargetsTest, OnlyLocalFilesCountAsDraggedFiles)
{
    auto mixed = std::make_unique<QMimeData>();
    mixed->setUrls({QUrl(QStringLiteral("file:///tmp/Foo%20Bar.app/")),
                    QUrl(QStringLiteral("https://example.org/x")),
                    QUrl(QStringLiteral("file://fileserver/share/y")),
                    QUrl(QStringLiteral("file://localhost/tmp/z")), QUrl(QStringLiteral("file:///"))});
    EXPECT_EQ(FileDropView::filenames(mixed.get()), (QStringList{"/tmp/Foo Bar.app", "/tmp/z", "/"}));

    auto webOnly = std::make_unique<QMimeData>();
    webOnly->setUrls({QUrl(QStringLiteral("https://example.org/"))});
    // URLs that are none of them local give an empty list, not nullopt.
    EXPECT_EQ(FileDropView::filenames(webOnly.get()), QStringList());

    // Data without URLs, and no data at all, give nullopt.
    EXPECT_EQ(FileDropView::filenames(text(QStringLiteral("/etc/passwd")).get()), std::nullopt);
    EXPECT_EQ(FileDropView::filenames(nullptr), std::nullopt);
}

TEST_F(DropTargetsTest, AppsViewPostsProgramsAndIdentifiedBundles)
{
    struct Case
    {
        const char* what;
        QStringList names;
        Qt::DropAction entered;
        bool dropped;
        QStringList posted;
    };
    const Case cases[] = {
        {"a bundle and a plain file",
         {"Foo.app", "notes.txt"},
         Qt::CopyAction,
         true,
         {"Foo.app", "notes.txt"}},
        {"a folder of documents", {"Documents"}, Qt::CopyAction, false, {}},
        {"a bundle without identifier and a vanished file", {"Bare.app", "gone"}, Qt::CopyAction, false, {}},
        {"the good among the rest", {"Documents", "Foo.app", "gone"}, Qt::CopyAction, true, {"Foo.app"}},
        {"an identified bundle without the usual name", {"Thing"}, Qt::CopyAction, true, {"Thing"}},
    };
    // The tag is cleared each round, so the check after entering shows that the entry step itself
    // set it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_posts.clear();
        dragSourceTag.clear();
        PADragAndDropView view;
        const auto data = files(paths(c.names));
        // The entry step reports a copy in every case, even when nothing dragged is usable. Only
        // the drop sorts the entries.
        EXPECT_EQ(enter(view, *data), c.entered);
        EXPECT_EQ(dragSourceTag, QStringLiteral("addapps"));
        // The drop is taken only when at least one entry survives; otherwise nothing is posted.
        EXPECT_EQ(drop(view, *data), c.dropped);
        if (c.posted.isEmpty()) {
            EXPECT_TRUE(m_posts.empty());
        } else {
            // One post per drop, holding just the usable paths in drag order. For example,
            // Documents, Foo.app and gone yield only Foo.app.
            ASSERT_EQ(m_posts.size(), 1u);
            EXPECT_EQ(m_posts[0].name, QStringLiteral("blockDraggedApp"));
            EXPECT_EQ(m_posts[0].paths.toStringList(), paths(c.posted));
        }
    }
}

// A bundle counts as an app by its identifier, so Bare.app is accepted as a folder while Thing is
// not.
TEST_F(DropTargetsTest, ManagedFoldersViewTakesOneFolderThatIsNoApp)
{
    struct Case
    {
        const char* what;
        QStringList names;
        Qt::DropAction entered;
        QStringList posted;
    };
    const Case cases[] = {
        {"a folder", {"Documents"}, Qt::CopyAction, {"Documents"}},
        {"an identified bundle", {"Foo.app"}, Qt::CopyAction, {}},
        {"an identified bundle without the usual name", {"Thing"}, Qt::CopyAction, {}},
        {"a folder named as a bundle but naming no app", {"Bare.app"}, Qt::CopyAction, {"Bare.app"}},
        {"a plain file", {"notes.txt"}, Qt::CopyAction, {}},
        {"a vanished folder", {"gone"}, Qt::CopyAction, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_posts.clear();
        PAExclusionsDragAndDropView view;
        const auto data = files(paths(c.names));
        EXPECT_EQ(enter(view, *data), c.entered);
        EXPECT_EQ(dragSourceTag, QStringLiteral("exclusions"));
        // Each drop is accepted and posts draggedPath once, with an empty list when the entry is
        // no acceptable folder.
        EXPECT_TRUE(drop(view, *data)) << "the editor is told also of nothing";
        ASSERT_EQ(m_posts.size(), 1u);
        EXPECT_EQ(m_posts[0].name, QStringLiteral("draggedPath"));
        EXPECT_EQ(m_posts[0].paths.toStringList(), paths(c.posted));
    }

    PAExclusionsDragAndDropView view;
    dragSourceTag.clear();
    // Two folders are refused at entry, yet the tag is still set to exclusions.
    EXPECT_EQ(enter(view, *files(paths({"Documents", "Other"}))), Qt::IgnoreAction) << "one folder at a time";
    EXPECT_EQ(dragSourceTag, QStringLiteral("exclusions"));
}

// The assistant filters nothing: missing paths, folders and files all come through.
TEST_F(DropTargetsTest, AssistantViewPostsEveryEntryUnchecked)
{
    PAWizardDragAndDropView view;
    const QStringList dragged = paths({"Documents", "gone", "Foo.app", "notes.txt"});
    const auto data = files(dragged);
    EXPECT_EQ(enter(view, *data), Qt::CopyAction);
    EXPECT_EQ(dragSourceTag, QStringLiteral("wizard"));
    EXPECT_TRUE(drop(view, *data));
    ASSERT_EQ(m_posts.size(), 1u);
    EXPECT_EQ(m_posts[0].name, QStringLiteral("wizardDraggedApp"));
    EXPECT_EQ(m_posts[0].paths.toStringList(), dragged);
    // filePath keeps the last entry of the drag.
    EXPECT_EQ(view.filePath, dragged.last());
}

// Within one drag the entry step sets the tag its own drop wants; a tag that
// another target or a reordering drag left makes every other drop fail.
TEST_F(DropTargetsTest, ADropWhoseTagBelongsToAnotherTargetFails)
{
    PADragAndDropView apps;
    PAExclusionsDragAndDropView folders;
    PAWizardDragAndDropView wizard;
    const auto folder = files(paths({"Documents"}));
    const auto program = files(paths({"notes.txt"}));
    // The list includes tags that belong to reordering drags and an unrelated "record", none of
    // which any of these drops accepts.
    for (const char* tag :
         {"", "addapps", "wizard", "exclusions", "reorderapps", "reorderexclusions", "record"}) {
        SCOPED_TRACE(tag);
        dragSourceTag = QLatin1String(tag);
        // notes.txt serves as the program here, since the apps view accepts plain files.
        EXPECT_EQ(drop(apps, *program), dragSourceTag == QLatin1String("addapps"));
        EXPECT_EQ(drop(folders, *folder), dragSourceTag == QLatin1String("exclusions"));
        EXPECT_EQ(drop(wizard, *program), dragSourceTag == QLatin1String("wizard"));
        // At most one of the three drops can match a given tag, so one post or none is expected.
        const bool aTargetsOwn = QStringList{"addapps", "exclusions", "wizard"}.contains(dragSourceTag);
        EXPECT_EQ(m_posts.size(), aTargetsOwn ? 1u : 0u);
        m_posts.clear();
    }
}

TEST_F(DropTargetsTest, TextDraggedFromAnotherProgramIsRefused)
{
    PADragAndDropView apps;
    PAExclusionsDragAndDropView folders;
    PAWizardDragAndDropView wizard;
    const auto words = text(path(QStringLiteral("notes.txt")));
    for (FileDropView* view : std::initializer_list<FileDropView*>{&apps, &folders, &wizard}) {
        // A sentinel tag: if it is still there after entry, the text was refused before any tag
        // was set.
        dragSourceTag = QStringLiteral("unchanged");
        EXPECT_EQ(enter(*view, *words), Qt::IgnoreAction);
        EXPECT_EQ(dragSourceTag, QStringLiteral("unchanged"));
        EXPECT_FALSE(drop(*view, *words));
    }
    EXPECT_TRUE(m_posts.empty());
}

// While a connection alert is open the apps and the assistant refuse drags
// (their sheets would wait behind it); the Managed Folders editor decides for
// itself.
TEST_F(DropTargetsTest, AnOpenAlertRefusesAppsButNotFolders)
{
    // A shared flag; TearDown resets it for later tests.
    isNotifyWindowOpen = true;
    PADragAndDropView apps;
    PAWizardDragAndDropView wizard;
    const auto program = files(paths({"notes.txt"}));
    EXPECT_EQ(enter(apps, *program), Qt::IgnoreAction);
    EXPECT_EQ(enter(wizard, *program), Qt::IgnoreAction);
    // Still the empty tag from SetUp: the refusal comes before any tag is set.
    EXPECT_EQ(dragSourceTag, QString());
    EXPECT_FALSE(drop(apps, *program));
    EXPECT_FALSE(drop(wizard, *program));

    PAExclusionsDragAndDropView folders;
    const auto folder = files(paths({"Documents"}));
    // The folders view does not look at the flag.
    EXPECT_EQ(enter(folders, *folder), Qt::CopyAction);
    EXPECT_TRUE(drop(folders, *folder));
    ASSERT_EQ(m_posts.size(), 1u);
    EXPECT_EQ(m_posts[0].paths.toStringList(), paths({"Documents"}));
}

// AgentFixture supplies the real controller, configuration and alerts, so the panes are checked as
// the window builds them.
class DropTargetsInWindowTest : public AgentFixture
{
};

// Files dragged over the apps reach the drop view around them and open the
// Manage Apps sheet; the Managed Folders pane is a drop view of its own.
TEST_F(DropTargetsInWindowTest, TheMainWindowsPanesTakeDroppedFiles)
{
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    // An empty file is enough, since the apps view accepts plain files.
    QFile plain(tree.filePath(QStringLiteral("tool")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    auto* container = qobject_cast<PADragAndDropView*>(controller().appsViewContainer());
    ASSERT_NE(container, nullptr);
    auto* view = container->findChild<PACollectionView*>();
    ASSERT_NE(view, nullptr);
    const auto data = files({plain.fileName()});
    QDragEnterEvent entering(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                             Qt::NoModifier);
    // Sent to the collection view's viewport, not to the container, to show that the event reaches
    // the drop view around it.
    QApplication::sendEvent(view->viewport(), &entering);
    EXPECT_TRUE(entering.isAccepted());
    EXPECT_EQ(entering.dropAction(), Qt::CopyAction);
    EXPECT_EQ(dragSourceTag, QStringLiteral("addapps"));
    // The drop ends in the Manage Apps sheet on the main window, one row for
    // the file.
    m_alerts->setHoldSheets(true);
    QDropEvent dropping(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dropping);
    EXPECT_TRUE(dropping.isAccepted());
    // Held sheets stay pending until answered, so the count and message can be checked first.
    ASSERT_EQ(m_alerts->pendingSheetCount(), 1);
    EXPECT_EQ(m_alerts->shown().constLast().messageText, QStringLiteral("Manage Apps"));
    ASSERT_EQ(controller().ddAppsLibrary.size(), 1U);
    EXPECT_EQ(controller().ddAppsLibrary.front()->appPath(), plain.fileName());
    // Answering with the second button leaves the managed apps empty: the dropped file is listed
    // only for the sheet.
    ASSERT_TRUE(m_alerts->answerPendingSheet(AlertSecondButtonReturn));
    EXPECT_TRUE(controller().appsLibrary.empty());

    EXPECT_NE(qobject_cast<PAExclusionsDragAndDropView*>(controller().exclusionsViewContainer()), nullptr);

    // Dragging an app within the view reorders the managed apps.
    AppsLibraryDelegate* delegate = view->libraryDelegate();
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->palisorcontroller, &controller());
    EXPECT_EQ(delegate->paconfiguration, &configuration());
    EXPECT_EQ(delegate->collectionView, view);
    // Only the reorder type is registered on the view itself. Dragged files are handled by the
    // container around it.
    EXPECT_EQ(view->registeredDraggedTypes(), QStringList{AppsLibraryDelegate::reorderType});
    EXPECT_TRUE(view->dragEnabled());
}

} // namespace
