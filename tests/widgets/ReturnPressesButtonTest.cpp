#include "platform/widgets/ReturnPressesButton.h"

#include "platform/widgets/Popover.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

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

} // namespace
