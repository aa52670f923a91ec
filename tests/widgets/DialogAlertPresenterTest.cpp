/*
 * These tests drive DialogAlertPresenter::beginSheet with an Alert and check the QMessageBox it
 * opens, which openMessageBox finds among the visible top-level widgets. Each test then answers
 * the box by clicking, pressing Escape or closing its window. beginSheet returns before the box is
 * answered, so each test pumps events with processEventsUntil until the callback has run.
 * drainEvents afterwards lets the box delete itself before the next sheet opens. Answers arrive as
 * AlertResult: a response code for the chosen button and whether the suppression box was checked.
 */
#include "platform/widgets/DialogAlertPresenter.h"

#include "platform/Resources.h"
#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

QMessageBox* openMessageBox()
{
    // Returns the first visible box found, so each test answers and drains its box before opening
    // another.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

TEST(DialogAlertPresenterTest, SheetAnswersWithTheButtonIndexAndSuppressionBox)
{
    QWidget window;
    window.show();
    DialogAlertPresenter presenter;
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure?");
    alert.buttons = {QStringLiteral("Clean apps list"), QStringLiteral("Cancel")};
    alert.icon = QStringLiteral("NSCaution");
    alert.showsSuppressionButton = true;

    std::optional<AlertResult> answer;
    // Given a window, the box opens window modal.
    presenter.beginSheet(alert, &window, [&](AlertResult result) { answer = result; });
    QMessageBox* box = nullptr;
    // box is assigned inside the predicate so it can be used once the wait ends.
    ASSERT_TRUE(processEventsUntil([&] { return (box = openMessageBox()) != nullptr; }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(answer.has_value()) << "a sheet returns before it is answered";

    // showsSuppressionButton gives the box a checkbox, whose state comes back as
    // suppressionChecked.
    ASSERT_NE(box->checkBox(), nullptr);
    box->checkBox()->setChecked(true);
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QLatin1String("Cancel"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    // Cancel is the second button listed, so the answer is AlertSecondButtonReturn.
    cancel->click();
    ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->response, AlertSecondButtonReturn);
    EXPECT_TRUE(answer->suppressionChecked);
}

TEST(DialogAlertPresenterTest, AccessoryViewIsShownAndHandedBackWhenTheSheetCloses)
{
    QWidget window;
    window.show();
    DialogAlertPresenter presenter;
    auto accessory = std::make_unique<QWidget>();
    Alert alert;
    alert.messageText = QStringLiteral("Palisor Status");
    // The box borrows the accessory; the unique_ptr keeps ownership, so it must survive the box's
    // self-deletion.
    alert.accessoryView = accessory.get();

    bool answered = false;
    presenter.beginSheet(alert, &window, [&](AlertResult) { answered = true; });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (box = openMessageBox()) != nullptr; }));
    // The box shows the accessory inside itself while it is open.
    EXPECT_TRUE(box->isAncestorOf(accessory.get()));
    EXPECT_TRUE(accessory->isVisible());

    box->buttons().first()->click();
    ASSERT_TRUE(processEventsUntil([&] { return answered; }));
    drainEvents();
    // Still alive (the box deleted itself) and free for the next sheet.
    EXPECT_EQ(accessory->parent(), nullptr);
    EXPECT_FALSE(accessory->isVisible());
}

// A standard picture name takes the bundle's own picture of that name (the
// login helper draws its caution picture), else the style's.
TEST(DialogAlertPresenterTest, StandardPictureNameTakesTheBundlesOwnPicture)
{
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    // The copied NSCaution.svg makes the temporary directory a resources path that has its own
    // picture of that name.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PALISOR_TEST_SOURCE_DIR "/../helper/resources/NSCaution.svg"),
                            own.filePath(QStringLiteral("NSCaution.svg"))));
    const QString bundleResources = Resources::resourcesPath();
    DialogAlertPresenter presenter;
    Alert alert;
    alert.messageText = QStringLiteral("Palisor Agent has quit unexpectedly");
    alert.informativeText = QStringLiteral("Click the button below to restart Palisor Agent");
    alert.buttons = {QStringLiteral("Restart Palisor Agent")};
    alert.icon = QStringLiteral("NSCaution");
    // With its own picture the box uses NoIcon plus a pixmap; without it, the style's Warning
    // icon, and in both cases the pixmap is set.
    for (const bool hasOwn : {true, false}) {
        SCOPED_TRACE(hasOwn ? "own picture" : "style's picture");
        Resources::setResourcesPath(hasOwn ? own.path() : bundleResources);
        bool answered = false;
        // No window is passed, so the box opens on its own.
        presenter.beginSheet(alert, nullptr, [&](AlertResult) { answered = true; });
        QMessageBox* box = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (box = openMessageBox()) != nullptr; }));
        EXPECT_EQ(box->icon(), hasOwn ? QMessageBox::NoIcon : QMessageBox::Warning);
        EXPECT_FALSE(box->iconPixmap().isNull());
        // The login helper's restart alert, to be looked at.
        if (hasOwn && QDir().mkpath(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots")))
            box->grab().save(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/helper-restart-alert.png"));
        box->buttons().first()->click();
        ASSERT_TRUE(processEventsUntil([&] { return answered; }));
        drainEvents();
    }
    // Restores the bundle path so later tests are unaffected.
    Resources::setResourcesPath(bundleResources);
}

// Escape answers as the button the alert names, else as one titled "Cancel";
// without either it leaves an alert of several buttons open, since its last
// button may be no cancelling one.
TEST(DialogAlertPresenterTest, EscapeAnswersAsTheCancellingButtonOnly)
{
    const struct
    {
        QStringList buttons;
        // escapeButton names a button by index; answer is the response Escape should give, or
        // empty when Escape must leave the box open.
        std::optional<int> escapeButton;
        std::optional<int> answer;
    } cases[] = {
        {{"Get Update From Palisor Web Site", "Dismiss, Warn Me At Next Login"}, 1, AlertSecondButtonReturn},
        {{"Clean apps list", "Cancel"}, std::nullopt, AlertSecondButtonReturn},
        {{"Keep Alerts Enabled", "Disable Notification Alerts"}, std::nullopt, std::nullopt},
        {{"Keep Alerts Enabled", "Disable Notification Alerts"}, 0, AlertFirstButtonReturn},
        {{"OK"}, std::nullopt, AlertFirstButtonReturn},
    };
    QWidget window;
    window.show();
    DialogAlertPresenter presenter;
    // The cases in order: named button 1 gives the second, a "Cancel" title gives the second,
    // neither leaves the box open, named button 0 gives the first, and a single button gives the
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.join(", ").toStdString());
        // Each case runs with a window and without one, and must behave the same.
        for (QObject* parent : {static_cast<QObject*>(&window), static_cast<QObject*>(nullptr)}) {
            Alert alert;
            alert.messageText = QStringLiteral("Question");
            alert.buttons = c.buttons;
            alert.escapeButton = c.escapeButton;
            std::optional<AlertResult> answer;
            presenter.beginSheet(alert, parent, [&](AlertResult result) { answer = result; });
            QMessageBox* box = nullptr;
            ASSERT_TRUE(processEventsUntil([&] { return (box = openMessageBox()) != nullptr; }));
            QTest::keyClick(box, Qt::Key_Escape);
            drainEvents();
            if (c.answer) {
                ASSERT_TRUE(answer.has_value());
                EXPECT_EQ(answer->response, *c.answer);
            } else {
                EXPECT_FALSE(answer.has_value());
                EXPECT_TRUE(box->isVisible());
                // Closes the box still open so the next case finds its own box rather than this
                // one.
                box->buttons().first()->click();
                ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
            }
            drainEvents();
        }
    }
}

// A sheet whose window closes under it answers as Escape would; without an
// escaping button, as its last one.
TEST(DialogAlertPresenterTest, AWindowClosingUnderItsSheetAnswersAsEscape)
{
    const struct
    {
        QStringList buttons;
        std::optional<int> escapeButton;
        int answer;
    } cases[] = {
        {{"Keep Alerts Enabled", "Disable Notification Alerts"}, 0, AlertFirstButtonReturn},
        {{"Clean apps list", "Cancel"}, std::nullopt, AlertSecondButtonReturn},
        {{"Get Update From Palisor Web Site", "Dismiss, Warn Me At Next Login"}, 1, AlertSecondButtonReturn},
    };
    DialogAlertPresenter presenter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.join(", ").toStdString());
        QWidget window;
        window.show();
        Alert alert;
        alert.messageText = QStringLiteral("Question");
        alert.buttons = c.buttons;
        alert.escapeButton = c.escapeButton;
        std::optional<AlertResult> answer;
        presenter.beginSheet(alert, &window, [&](AlertResult result) { answer = result; });
        ASSERT_TRUE(processEventsUntil([&] { return openMessageBox() != nullptr; }));
        // Closing the window under the sheet must answer it as Escape would, so the named button
        // wins, else "Cancel".
        window.close();
        ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->response, c.answer);
        drainEvents();
    }
}

// A short title leaves the box narrow; the text under it still never breaks
// inside a word such as a web address.
TEST(DialogAlertPresenterTest, TextKeepsItsLongestWordOnOneLine)
{
    const QString address = QStringLiteral("https://www.tolvane.zz");
    DialogAlertPresenter presenter;
    Alert alert;
    alert.messageText = QStringLiteral("Tolvane is not running!");
    alert.informativeText =
        QStringLiteral("This Palisor feature requires Tolvane to be installed and running. "
                       "Please run Tolvane and retry. More information about Tolvane at ") +
        address;
    bool answered = false;
    presenter.beginSheet(alert, nullptr, [&](AlertResult) { answered = true; });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (box = openMessageBox()) != nullptr; }));
    drainEvents();
    // The informative text is taken from the box's label by the object name QMessageBox gives it.
    const auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(text, nullptr);
    // The lines as the label lays them out at its width.
    QTextLayout layout(text->text(), text->font());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrap);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line gets the contents width less the margin on both sides.
        line.setLineWidth(text->contentsRect().width() - 2 * text->margin());
        lines << text->text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The last line ends with the whole address, so the address was not broken across lines.
    EXPECT_TRUE(lines.last().endsWith(address)) << lines.join(QLatin1Char('|')).toStdString();
    // Five lines at most, so the box is not left so narrow that the text runs long.
    EXPECT_LE(lines.size(), 5) << "a comfortable measure";
    if (QDir().mkpath(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots")))
        box->grab().save(QStringLiteral(PALISOR_TEST_BINARY_DIR "/screenshots/not-running-alert.png"));
    // Answering the box lets it close, so nothing is left for later tests.
    box->buttons().first()->click();
    ASSERT_TRUE(processEventsUntil([&] { return answered; }));
    drainEvents();
}

} // namespace
