#include "platform/widgets/DialogAlertPresenter.h"

#include "platform/Resources.h"
#include "platform/widgets/ClosesWithWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

// True when `text`, wrapped at `width`, breaks only where it has blanks; a
// web address, for one, may otherwise break after any of its slashes.
bool breaksOnlyAtBlanks(const QString& text, const QFont& font, int width)
{
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        bool whole = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int end = line.textStart() + line.textLength();
            if (end > 0 && end < paragraph.size() && !paragraph.at(end - 1).isSpace() &&
                !paragraph.at(end).isSpace())
                whole = false;
        }
        layout.endLayout();
        if (!whole)
            return false;
    }
    return true;
}

// The box sizes itself by its short title and lets the text below wrap
// anywhere it may, even inside a web address. The text is given a comfortable
// measure when it runs over lines, and room enough that no word of it breaks,
// within the screen.
void widenInformativeText(QMessageBox& box)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label || label->text().isEmpty())
        return;
    const QFontMetrics metrics(label->font());
    const int step = std::max(1, metrics.averageCharWidth());
    int width = std::min(metrics.horizontalAdvance(label->text()), 45 * step);
    int limit = 1000;
    if (const QScreen* screen = box.screen())
        limit = screen->availableGeometry().width() / 2;
    while (width < limit && !breaksOnlyAtBlanks(label->text(), label->font(), width))
        width += step;
    label->setMinimumWidth(std::min(width, limit));
}

// A sheet that asks for text takes the typing: the first field of its view,
// in the order Tab walks, has the focus in place of the default button, what
// it holds selected so that typing replaces it. The field leaves Return to
// the box, which presses the default button with what was typed.
void focusFirstTextField(const Alert& alert)
{
    auto* view = qobject_cast<QWidget*>(alert.accessoryView.data());
    if (!view || !view->isVisible())
        return;
    // The chain is a ring through the whole box; one turn of it at most.
    qsizetype steps = view->window()->findChildren<QWidget*>().size() + 1;
    for (QWidget* each = view->nextInFocusChain(); each && each != view && steps-- > 0;
         each = each->nextInFocusChain()) {
        auto* field = qobject_cast<QLineEdit*>(each);
        if (field && view->isAncestorOf(field) && !field->isReadOnly() && field->isEnabled() &&
            field->isVisibleTo(view) && (field->focusPolicy() & Qt::TabFocus)) {
            field->setFocus(Qt::TabFocusReason);
            field->selectAll();
            return;
        }
    }
}

QMessageBox* makeBox(const Alert& alert, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    widenInformativeText(*box);
    // A standard name takes our own picture of that name where the bundle
    // has one, else the style's.
    const QIcon own = alert.icon.isEmpty() ? QIcon() : Resources::image(alert.icon);
    if (!own.isNull())
        box->setIconPixmap(own.pixmap(64, 64));
    else if (alert.icon == QLatin1String("NSCaution"))
        box->setIcon(QMessageBox::Warning);
    else if (alert.icon == QLatin1String("NSCritical"))
        box->setIcon(QMessageBox::Critical);
    else if (alert.icon == QLatin1String("NSInformational"))
        box->setIcon(QMessageBox::Information);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QList<QPushButton*> made;
    for (int i = 0; i < titles.size(); ++i) {
        // Roles only order the buttons; the answer comes from the index.
        QPushButton* button = box->addButton(titles.at(i), QMessageBox::ActionRole);
        made.append(button);
        button->setProperty("palisorResponse", AlertFirstButtonReturn + i);
        if (i == 0)
            box->setDefaultButton(button);
    }
    // The box knows no cancelling button among buttons of its action role.
    const int escape = alert.escapeButton.value_or(titles.indexOf(QStringLiteral("Cancel")));
    if (escape >= 0 && escape < titles.size())
        box->setEscapeButton(made.at(escape));
    if (alert.showsSuppressionButton)
        box->setCheckBox(new QCheckBox(QObject::tr("Do not show this message again"), box));
    if (auto* accessory = qobject_cast<QWidget*>(alert.accessoryView.data())) {
        // QMessageBox has no slot for an extra view: it goes into a row of its
        // own under the texts (in their column), pushing the buttons down.
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        auto* buttons = box->findChild<QDialogButtonBox*>();
        const int buttonsIndex = grid && buttons ? grid->indexOf(buttons) : -1;
        if (buttonsIndex >= 0) {
            int textColumn = 1;
            if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                int row = 0, rowSpan = 0, columnSpan = 0;
                const int index = grid->indexOf(text);
                if (index >= 0)
                    grid->getItemPosition(index, &row, &textColumn, &rowSpan, &columnSpan);
            }
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(buttonsIndex, &row, &column, &rowSpan, &columnSpan);
            grid->removeWidget(buttons);
            grid->addWidget(accessory, row, textColumn, 1, std::max(1, grid->columnCount() - textColumn));
            grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
            accessory->show();
            // The box deletes itself on close; the view stays the caller's.
            QPointer<QWidget> guarded = accessory;
            QObject::connect(box, &QDialog::finished, box, [guarded] {
                if (guarded) {
                    guarded->hide();
                    guarded->setParent(nullptr);
                }
            });
        }
    }
    return box;
}

AlertResult resultOf(QMessageBox* box)
{
    AlertResult result;
    if (QAbstractButton* clicked = box->clickedButton())
        result.response = clicked->property("palisorResponse").toInt();
    else if (QAbstractButton* escape = box->escapeButton())
        // Closed without a button (its window closing under it): the answer
        // Escape gives, so a question whose last button does something
        // (turning alerts off) is never taken as said.
        result.response = escape->property("palisorResponse").toInt();
    else
        // Otherwise the last button, the cancelling one by convention.
        result.response = AlertFirstButtonReturn + std::max<qsizetype>(0, box->buttons().size() - 1);
    result.suppressionChecked = box->checkBox() && box->checkBox()->isChecked();
    return result;
}

} // namespace

void DialogAlertPresenter::beginSheet(const Alert& alert, QObject* window,
                                      std::function<void(AlertResult)> completion)
{
    QMessageBox* box = makeBox(alert, qobject_cast<QWidget*>(window));
    box->setWindowModality(window ? Qt::WindowModal : Qt::NonModal);
    rejectWithParentWindow(box);
    QObject::connect(box, &QMessageBox::finished, box, [box, completion = std::move(completion)](int) {
        if (completion)
            completion(resultOf(box));
    });
    box->open();
    // Showing the box gives its default button the focus: the field takes
    // it back once the box is up.
    focusFirstTextField(alert);
}

AlertResult DialogAlertPresenter::runModal(const Alert& alert)
{
    QPointer<QMessageBox> box = makeBox(alert, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    QMetaObject::invokeMethod(
        box, [alert] { focusFirstTextField(alert); }, Qt::QueuedConnection);
    box->exec();
    AlertResult result = box ? resultOf(box) : AlertResult{};
    delete box.data();
    return result;
}
