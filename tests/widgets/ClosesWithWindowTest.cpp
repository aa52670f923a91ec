#include "platform/widgets/ColorWell.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "platform/widgets/DialogFileChooser.h"
#include "platform/widgets/Popover.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A window with a button to hang children on, and a popover shown from it
// with a button of its own: the places a child window can belong to.
struct Owners
{
    Owners()
    {
        window.setGeometry(100, 100, 400, 300);
        windowButton = new QPushButton(QStringLiteral("in the window"), &window);
        popoverButton = new QPushButton(QStringLiteral("in the popover"));
        popover = new Popover(&window);
        popover->setContentWidget(popoverButton);
        // Closed only when told or by the window it points into.
        popover->setBehavior(Popover::Behavior::ApplicationDefined);
        window.show();
        popover->showRelativeTo(QRect(), windowButton);
    }

    QWidget window;
    QPushButton* windowButton = nullptr;
    Popover* popover = nullptr;
    QPushButton* popoverButton = nullptr;
};

// The visible top-level window of type T that was not among `before`.
template <class T> T* newTopLevel(const QWidgetList& before)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible() && !before.contains(widget))
            return found;
    return nullptr;
}

// Opens one kind of child on `owner` (a control of the window it belongs to)
// and returns it as it shows; `answered` counts the completions it ran.
using Opener = std::function<QWidget*(QWidget* owner, int& answered)>;

QWidget* popoverChild(QWidget* owner, int&)
{
    // Its parent is elsewhere, as the legend's is: only the place it is shown
    // at ties it to the owner.
    auto* child = new Popover(owner->window()->parentWidget() ? owner->window()->parentWidget() : nullptr);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setBehavior(Popover::Behavior::ApplicationDefined);
    child->setContentWidget(new QLabel(QStringLiteral("child")));
    child->showRelativeTo(QRect(), owner);
    return child;
}

QWidget* messageSheet(QWidget* owner, int& answered)
{
    const QWidgetList before = QApplication::topLevelWidgets();
    Alert alert;
    alert.messageText = QStringLiteral("Sure?");
    alert.buttons = {QStringLiteral("Do it"), QStringLiteral("Other"), QStringLiteral("Cancel")};
    DialogAlertPresenter().beginSheet(alert, owner->window(), [&answered](AlertResult result) {
        // Gone with its window, it answers as Escape does: the last button.
        EXPECT_EQ(result.response, AlertThirdButtonReturn);
        ++answered;
    });
    return newTopLevel<QMessageBox>(before);
}

QWidget* filePanel(QWidget* owner, int& answered)
{
    const QWidgetList before = QApplication::topLevelWidgets();
    DialogFileChooser().beginChooseFilesToOpen(QStringLiteral("Choose"), owner->window(),
                                               [&answered](const QList<QUrl>& chosen) {
                                                   EXPECT_TRUE(chosen.isEmpty()) << "cancelled";
                                                   ++answered;
                                               });
    return newTopLevel<QFileDialog>(before);
}

QWidget* colourPanel(QWidget* owner, int&)
{
    auto* well = new ColorWell(owner);
    well->openColorPanel();
    return well->colorPanel();
}

} // namespace

// A popover, a sheet, a file panel or a colour panel goes with the window it
// belongs to, whether that is a window or a popover shown in one; closing the
// popover leaves its window's own children alone.
TEST(ClosesWithWindowTest, ChildWindowsCloseWithTheWindowTheyBelongTo)
{
    const struct
    {
        const char* kind;
        Opener open;
        bool answers;
    } kinds[] = {
        {"popover", popoverChild, false},
        {"message sheet", messageSheet, true},
        {"file panel", filePanel, true},
        {"colour panel", colourPanel, false},
    };
    enum class Close { Window, HideWindow, Popover };
    const struct
    {
        const char* how;
        bool onPopover;
        Close close;
    } ways[] = {
        {"window closed", false, Close::Window},
        {"window hidden", false, Close::HideWindow},
        {"popover closed", true, Close::Popover},
        {"window of the popover closed", true, Close::Window},
    };
    for (const auto& kind : kinds) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(kind.kind) + ", " + way.how);
            Owners owners;
            int answered = 0;
            QPointer<QWidget> child =
                kind.open(way.onPopover ? owners.popoverButton : owners.windowButton, answered);
            ASSERT_TRUE(child);
            ASSERT_TRUE(child->isVisible());
            // A child of the window stays while only a popover in it closes.
            Owners others;
            QPointer<QWidget> bystander = kind.open(others.windowButton, answered);
            switch (way.close) {
            case Close::Window:
                owners.window.close();
                others.popover->close();
                break;
            case Close::HideWindow:
                owners.window.hide();
                others.popover->close();
                break;
            case Close::Popover:
                owners.popover->close();
                others.popover->close();
                break;
            }
            drainEvents();
            EXPECT_TRUE(!child || !child->isVisible());
            EXPECT_EQ(answered, kind.answers ? 1 : 0) << "once, when it closed";
            ASSERT_TRUE(bystander);
            EXPECT_TRUE(bystander->isVisible()) << "its window is still open";
            if (QWidget* w = bystander.data(); auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                bystander->close();
            drainEvents();
        }
    }
}

// A popover shown from a control of another is inside it: clicks there keep
// the first open whatever its behaviour, though neither is the other's child.
TEST(ClosesWithWindowTest, ClicksInAPopoverShownFromAPopoverKeepItOpen)
{
    Owners owners;
    owners.popover->setBehavior(Popover::Behavior::Transient);
    owners.popover->showRelativeTo(QRect(), owners.windowButton);
    Popover child(&owners.window);
    auto* label = new QLabel(QStringLiteral("child"));
    child.setContentWidget(label);
    child.showRelativeTo(QRect(), owners.popoverButton);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(owners.popover->isVisible());
    EXPECT_TRUE(child.isVisible());

    QTest::mouseClick(owners.windowButton, Qt::LeftButton);
    EXPECT_FALSE(owners.popover->isVisible()) << "a click elsewhere still closes it";
    EXPECT_FALSE(child.isVisible()) << "and the popover shown from it";
}
