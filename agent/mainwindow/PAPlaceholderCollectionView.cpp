/*
 * Lists the placeholders an ArrayController arranges as rows in a scroll area: each row has an
 * icon label, an elided name label and a rule pop-up filled from the item prototype.
 * setController() and setItemPrototype() both rebuild every row, and so does the controller's
 * arrangedObjectsChanged signal. Between rebuilds each row refreshes itself on its placeholder's
 * changed signal. A choice in any row's pop-up is passed on as ruleChosen with that pop-up.
 */
#include "mainwindow/PAPlaceholderCollectionView.h"

#include "platform/widgets/AppPictureLabel.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/PopUpButton.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Width and height of each row's icon label, and the size its picture is drawn at.
constexpr int kIconSize = 32;

} // namespace

PAPlaceholderItemPrototype::PAPlaceholderItemPrototype(QList<RuleItem> ruleItems, QObject* parent)
    : QObject(parent)
    , m_ruleItems(std::move(ruleItems))
{
}

PAPlaceholderCollectionView::PAPlaceholderCollectionView(QWidget* parent)
    : QScrollArea(parent)
    , m_rows(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rows))
{
    m_rowsLayout->setContentsMargins(6, 6, 6, 6);
    m_rowsLayout->setSpacing(4);
    // The trailing stretch keeps the rows packed at the top; m_rebuild() relies on it being the
    // layout's last item.
    m_rowsLayout->addStretch(1);
    setWidget(m_rows);
    // Rows widen with the viewport and there is no horizontal scrolling, so a long name elides
    // instead of scrolling.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PAPlaceholderCollectionView::setController(ArrayController<PAAppPlaceholder>* controller)
{
    // Earlier connections go first, so a replaced controller no longer triggers rebuilds and
    // binding the same controller twice does not rebuild twice per change.
    for (const QMetaObject::Connection& connection : std::as_const(m_controllerConnections))
        disconnect(connection);
    m_controllerConnections.clear();
    m_controller = controller;
    if (controller)
        m_controllerConnections.append(connect(controller, &ArrayControllerBase::arrangedObjectsChanged, this,
                                               &PAPlaceholderCollectionView::m_rebuild));
    // Also runs for nullptr, which only clears the rows.
    m_rebuild();
}

void PAPlaceholderCollectionView::setItemPrototype(PAPlaceholderItemPrototype* prototype)
{
    m_prototype = prototype;
    m_rebuild();
}

QList<PopUpButton*> PAPlaceholderCollectionView::ruleButtons() const
{
    // Matches the object name that m_makeRow() gives each pop-up.
    return m_rows->findChildren<PopUpButton*>(QStringLiteral("placeholderAppRuleMenu"));
}

void PAPlaceholderCollectionView::m_rebuild()
{
    // The stretch at the end stays; every row before it goes.
    while (m_rowsLayout->count() > 1) {
        // Always takes the front item, and the loop stops at one item, which is the stretch.
        // Example: three rows plus the stretch make four items, so there are three passes.
        QLayoutItem* item = m_rowsLayout->takeAt(0);
        // Deleting the row also deletes its pop-up and ends the changed connection made with the
        // row as context.
        if (QWidget* row = item->widget())
            delete row;
        delete item;
    }
    if (!m_controller)
        return;
    int index = 0;
    for (const auto& placeholder : m_controller->arrangedObjects())
        m_rowsLayout->insertWidget(index++, m_makeRow(placeholder));
}

QWidget* PAPlaceholderCollectionView::m_makeRow(const std::shared_ptr<PAAppPlaceholder>& placeholder)
{
    auto* row = new QWidget(m_rows);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* icon = new QLabel(row);
    icon->setFixedSize(kIconSize, kIconSize);
    auto* name = new ElidedLabel(row);
    name->setObjectName(QStringLiteral("placeholderAppName"));
    name->setMinimumWidth(140);
    auto* rule = new PopUpButton(row);
    rule->setObjectName(QStringLiteral("placeholderAppRuleMenu"));
    rule->setMinimumWidth(110);
    // Without a prototype the pop-up has no items, so show() selects nothing.
    if (m_prototype)
        for (const PAPlaceholderItemPrototype::RuleItem& ruleItem : m_prototype->ruleItems()) {
            QAction* item = rule->addItemWithTitle(QString());
            PopUpButton::setItemTitle(item, ruleItem.title);
            // The tag is stored as the item's data, and show() compares it with the placeholder's
            // rule.
            item->setData(ruleItem.tag);
        }
    layout->addWidget(icon);
    layout->addWidget(name, 1);
    layout->addWidget(rule);

    // The row shows what its placeholder holds now, and again when it changes.
    const std::weak_ptr<PAAppPlaceholder> weak = placeholder;
    const auto show = [weak, icon, name, rule] {
        const std::shared_ptr<PAAppPlaceholder> shown = weak.lock();
        if (!shown)
            return;
        AppPictureLabel::show(icon, shown->appImage(), QSize(kIconSize, kIconSize));
        name->setFullText(shown->appName());
        name->setToolTip(shown->appPath());
        rule->setToolTip(shown->appPath());
        // Selects the first item whose tag equals the rule. Example: with tags 0, 1, 2 and rule 2,
        // index 2 is selected. If no tag matches, the selection is left as it was.
        for (int i = 0; i < rule->numberOfItems(); ++i)
            if (rule->itemAtIndex(i)->data().toLongLong() == shown->appRule()) {
                rule->selectItemAtIndex(i);
                break;
            }
    };
    show();
    // The row is the context, so this connection ends when a rebuild deletes the row.
    connect(placeholder.get(), &PAAppPlaceholder::changed, row, show);
    // Sends the button rather than a tag; the receiver reads the button's selection.
    connect(rule, &PopUpButton::itemChosen, this, [this, rule] { emit ruleChosen(rule); });
    return row;
}
