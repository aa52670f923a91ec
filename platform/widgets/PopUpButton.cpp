/*
 * Keeps an ordered list of owned actions, mirrors it into a menu that opens at once on a click,
 * and tracks one selected index whose item's text becomes the button's text. Each change to the
 * items, the selection or the pull-down mode refreshes the menu and then the title, so the menu
 * and the button follow m_items and m_selected. A choice made in the menu reaches m_chosen, which
 * selects the item (outside pull-down mode) and emits itemChosen with its index. Titles are stored
 * with "&" doubled so that it never becomes a mnemonic.
 */
#include "platform/widgets/PopUpButton.h"

#include "platform/widgets/MenuPopup.h"

#include <QAction>
#include <QMenu>
#include <QWidgetAction>

PopUpButton::PopUpButton(QWidget* parent)
    : QToolButton(parent)
    , m_menu(new QMenu(this))
{
    // A click anywhere on the button opens the menu; there is no separate part that acts without
    // it.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    MenuPopup::guard(m_menu);
    setMenu(m_menu);
    // The menu holds the items themselves, so the action it reports is one of m_items and
    // indexOfItem finds it.
    connect(m_menu, &QMenu::triggered, this, &PopUpButton::m_chosen);
}

void PopUpButton::setPullsDown(bool pullsDown)
{
    m_pullsDown = pullsDown;
    // Item 0 leaves or joins the menu with the mode, so the menu is built again.
    m_rebuildMenu();
    synchronizeTitle();
}

QAction* PopUpButton::addItemWithTitle(const QString& title)
{
    auto* item = new QAction(title, this);
    addItem(item);
    return item;
}

void PopUpButton::addItem(QAction* item)
{
    item->setParent(this);
    // A hosted view gets no check mark; every other item is checkable so that selectItemAtIndex
    // can mark the selected one.
    if (!qobject_cast<QWidgetAction*>(item))
        item->setCheckable(true);
    m_items.append(item);
    // An item renamed after it was added still updates the button's title.
    connect(item, &QAction::changed, this, &PopUpButton::synchronizeTitle);
    m_rebuildMenu();
    // The first item added to an empty pop-up selects itself: after "A" and then "B", m_selected
    // is 0. In pull-down mode nothing is selected, since item 0 is the title.
    if (m_selected < 0 && !m_pullsDown)
        selectItemAtIndex(0);
    synchronizeTitle();
}

void PopUpButton::removeAllItems()
{
    // The menu is emptied before the actions are deleted, so it lists none of them.
    m_menu->clear();
    qDeleteAll(m_items);
    m_items.clear();
    m_selected = -1;
    // With nothing selected, a pop-up keeps the text it showed last; in pull-down mode the text is
    // emptied.
    synchronizeTitle();
}

QAction* PopUpButton::itemAtIndex(int index) const
{
    // An out-of-range index, -1 included, gives null, so selectedItem() is null when nothing is
    // selected.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int PopUpButton::indexOfItem(const QAction* item) const
{
    return static_cast<int>(m_items.indexOf(const_cast<QAction*>(item)));
}

bool PopUpButton::selectItemWithTitle(const QString& title)
{
    for (int i = 0; i < m_items.size(); ++i) {
        // Compared unescaped, so "Save & Close" matches an item given that title through
        // setItemTitle.
        if (itemTitle(m_items.at(i)) == title) {
            selectItemAtIndex(i);
            return true;
        }
    }
    return false;
}

void PopUpButton::selectItemAtIndex(int index)
{
    // An out-of-range index clears the selection: index 5 with 3 items gives -1 and unchecks them
    // all.
    m_selected = (index >= 0 && index < m_items.size()) ? index : -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i)->isCheckable())
            m_items.at(i)->setChecked(i == m_selected);
    synchronizeTitle();
}

void PopUpButton::selectItem(QAction* item)
{
    selectItemAtIndex(indexOfItem(item));
}

QAction* PopUpButton::selectedItem() const
{
    return itemAtIndex(m_selected);
}

QString PopUpButton::titleOfSelectedItem() const
{
    const QAction* item = selectedItem();
    return item ? itemTitle(item) : QString();
}

void PopUpButton::setItemTitle(QAction* item, const QString& title)
{
    QString shown = title;
    // The copy is changed because `title` is const: "A&B" is stored as "A&&B", which the menu
    // shows as "A&B".
    item->setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
}

QString PopUpButton::itemTitle(const QAction* item)
{
    // Undoes setItemTitle: "A&&B" is read back as "A&B".
    return item->text().replace(QLatin1String("&&"), QLatin1String("&"));
}

void PopUpButton::synchronizeTitle()
{
    // In pull-down mode the title is item 0's, whatever is selected.
    if (m_pullsDown) {
        const QAction* title = itemAtIndex(0);
        setText(title ? title->text() : QString());
        return;
    }
    // A hosted view has no title: the button keeps the last one it showed.
    const QAction* item = selectedItem();
    if (item && !qobject_cast<const QWidgetAction*>(item))
        setText(item->text());
}

void PopUpButton::m_rebuildMenu()
{
    m_menu->clear();
    // In pull-down mode the loop starts at 1, which keeps item 0 out of the menu.
    for (int i = m_pullsDown ? 1 : 0; i < m_items.size(); ++i)
        m_menu->addAction(m_items.at(i));
}

void PopUpButton::m_chosen(QAction* item)
{
    const int index = indexOfItem(item);
    // An action that is not among m_items (index -1) is ignored.
    if (index < 0)
        return;
    if (!m_pullsDown)
        selectItemAtIndex(index);
    // Emitted only from here, so selecting in code never sends it.
    emit itemChosen(index);
}
