#pragma once

#include "core/PAAppPlaceholder.h"
#include "platform/ArrayController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>

class PopUpButton;
class QVBoxLayout;

// What every row of a list of apps to add offers in its rule pop-up: the
// items' titles and the tag each stands for, in menu order.
class PAPlaceholderItemPrototype : public QObject
{
    Q_OBJECT

public:
    struct RuleItem
    {
        QString title;
        qint64 tag = 0;
    };

    explicit PAPlaceholderItemPrototype(QList<RuleItem> ruleItems, QObject* parent = nullptr);
    const QList<RuleItem>& ruleItems() const { return m_ruleItems; }

private:
    QList<RuleItem> m_ruleItems;
};

// One row per placeholder that a controller arranges: the app's icon, its
// name, and a rule pop-up built from the item prototype, showing the item of
// the placeholder's rule and with the app's path as tool tip. Rows are built
// anew whenever the arrangement or the prototype changes. Main thread only.
class PAPlaceholderCollectionView : public QScrollArea
{
    Q_OBJECT

public:
    explicit PAPlaceholderCollectionView(QWidget* parent = nullptr);

    // nullptr unbinds; the controller must outlive the binding.
    void setController(ArrayController<PAAppPlaceholder>* controller);
    // The prototype is not owned.
    void setItemPrototype(PAPlaceholderItemPrototype* prototype);
    PAPlaceholderItemPrototype* itemPrototype() const { return m_prototype; }

    // The rows' pop-ups, in row order.
    QList<PopUpButton*> ruleButtons() const;

signals:
    // The user chose an item in a row's pop-up.
    void ruleChosen(PopUpButton* ruleButton);

private:
    void m_rebuild();
    QWidget* m_makeRow(const std::shared_ptr<PAAppPlaceholder>& placeholder);

    QPointer<ArrayController<PAAppPlaceholder>> m_controller;
    QPointer<PAPlaceholderItemPrototype> m_prototype;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QMetaObject::Connection> m_controllerConnections;
};
