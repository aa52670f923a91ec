#include "platform/widgets/ReturnPressesButton.h"

#include "platform/AlertPresenter.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "platform/widgets/Popover.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Return and Enter on the button in focus press it wherever it is: a plain
// window, a popover, a dialog whose default button is another; a field keeps
// its own Return, and nothing is pressed once the watcher's owner is gone.
TEST(ReturnPressesButtonTest, ReturnOnAFocusedButtonPressesItAnywhere)
{
    auto owner = std::make_unique<QObject>();
    new ReturnPressesButton(qobject_cast<QApplication*>(QCoreApplication::instance()), owner.get());

    QWidget window;
    auto* windowButton = new QPushButton(QStringLiteral("push"), &window);
    auto* toolButton = new QToolButton(&window);
    auto* field = new QLineEdit(&window);
    auto* popoverButton = new QPushButton(QStringLiteral("in the popover"));
    auto* popover = new Popover(&window);
    popover->setContentWidget(popoverButton);
    QDialog dialog(&window);
    auto* layout = new QVBoxLayout(&dialog);
    auto* defaultButton = new QPushButton(QStringLiteral("default"), &dialog);
    auto* otherButton = new QPushButton(QStringLiteral("other"), &dialog);
    layout->addWidget(defaultButton);
    layout->addWidget(otherButton);
    defaultButton->setDefault(true);

    int fieldReturns = 0;
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++fieldReturns; });
    int defaultClicks = 0;
    QObject::connect(defaultButton, &QPushButton::clicked, [&] { ++defaultClicks; });

    const struct
    {
        QAbstractButton* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {windowButton, Qt::Key_Return, Qt::NoModifier},
        {toolButton, Qt::Key_Enter, Qt::KeypadModifier},
        {popoverButton, Qt::Key_Return, Qt::NoModifier},
        {otherButton, Qt::Key_Return, Qt::NoModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->metaObject()->className());
        int clicks = 0;
        const auto connection = QObject::connect(c.button, &QAbstractButton::clicked, [&] { ++clicks; });
        QTest::keyClick(c.button, c.key, c.modifiers);
        EXPECT_EQ(clicks, 1);
        QObject::disconnect(connection);
    }
    EXPECT_EQ(defaultClicks, 0) << "the focused button is pressed, not the dialog's default";

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(fieldReturns, 1);
    // Return with a modifier is not Space.
    int clicks = 0;
    QObject::connect(windowButton, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::keyClick(windowButton, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 0);

    owner.reset();
    QTest::keyClick(windowButton, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
}

// Return typed in a field: the field's own Return acts, or in a sheet the
// sheet's default button is pressed, once; no button the user is not
// looking at is pressed, not the one that had the focus before, not the one
// a popover hangs from, not another button of the sheet that the user tabbed
// through, and not the button the focus lands on when the sheet closes.
TEST(ReturnPressesButtonTest, ReturnInAFieldPressesTheDefaultButtonOrNothingElse)
{
    QObject owner;
    new ReturnPressesButton(qobject_cast<QApplication*>(QCoreApplication::instance()), &owner);
    int strayClicks = 0;
    const auto stray = [&](QAbstractButton* button) {
        QObject::connect(button, &QAbstractButton::clicked, [&strayClicks] { ++strayClicks; });
    };

    // The main window's search field, beside the tool buttons; one of them
    // had the focus before the user clicked into the field.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tools = new QToolButton(&window);
    auto* sort = new QPushButton(QStringLiteral("Sort"), &window);
    sort->setDefault(true);
    auto* search = new QLineEdit(&window);
    auto* anchor = new QToolButton(&window);
    for (QWidget* each : std::initializer_list<QWidget*>{tools, sort, search, anchor})
        layout->addWidget(each);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{tools, sort, anchor})
        stray(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int searches = 0;
    QObject::connect(search, &QLineEdit::returnPressed, [&] { ++searches; });
    tools->setFocus();
    search->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(search, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(strayClicks, 0) << "the search field";

    // The add popover, hung from a tool button: the field's Return adds the
    // entry, as the add button would, once.
    auto* popover = new Popover(anchor);
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    auto* entry = new QLineEdit(content);
    auto* everyone = new QPushButton(QStringLiteral("Everyone"), content);
    auto* add = new QPushButton(QStringLiteral("Add"), content);
    add->setDefault(true);
    contentLayout->addWidget(entry);
    contentLayout->addWidget(everyone);
    contentLayout->addWidget(add);
    popover->setContentWidget(content);
    stray(everyone);
    int adds = 0;
    QObject::connect(entry, &QLineEdit::returnPressed, [&] { ++adds; });
    QObject::connect(add, &QAbstractButton::clicked, [&] { ++adds; });
    popover->showRelativeTo({}, anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    everyone->setFocus();
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(strayClicks, 0) << "the add popover";
    popover->close();

    // A sheet whose view holds a field and a button of its own: Return in
    // the field answers with the default (first) button, also after the
    // user tabbed through the view's button; the release of the key lands on
    // the window's focused button once the sheet has closed, and presses
    // nothing.
    DialogAlertPresenter dialogs;
    for (bool visitOwnButton : {false, true}) {
        SCOPED_TRACE(visitOwnButton ? "after the view's own button" : "straight into the field");
        auto view = std::make_unique<QWidget>();
        auto* viewLayout = new QVBoxLayout(view.get());
        auto* name = new QLineEdit(view.get());
        auto* choose = new QPushButton(QStringLiteral("Choose..."), view.get());
        viewLayout->addWidget(name);
        viewLayout->addWidget(choose);
        stray(choose);
        Alert alert;
        alert.messageText = QStringLiteral("Save?");
        alert.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel")};
        alert.accessoryView = view.get();
        std::vector<int> answers;
        sort->setFocus();
        dialogs.beginSheet(alert, &window, [&](AlertResult result) { answers.push_back(result.response); });
        QPointer<QMessageBox> box = window.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        if (visitOwnButton) {
            choose->setFocus(Qt::TabFocusReason);
            name->setFocus(Qt::BacktabFocusReason);
        }
        ASSERT_TRUE(name->hasFocus());
        QTest::keyPress(name, Qt::Key_Return);
        QTest::qWait(0);
        EXPECT_EQ(answers, std::vector<int>{AlertFirstButtonReturn});
        // The release goes wherever the focus is now.
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : name;
        QTest::keyRelease(focused, Qt::Key_Return);
        QTest::qWait(0);
        EXPECT_EQ(answers, std::vector<int>{AlertFirstButtonReturn});
        EXPECT_EQ(strayClicks, 0);
        delete box.data();
    }
}

} // namespace
