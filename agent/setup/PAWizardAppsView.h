#pragma once

#include "core/PAAppPlaceholder.h"
#include "platform/ArrayController.h"

#include <QList>
#include <QListWidget>
#include <QPointer>

// The assistant's list of apps that must ask: one row per placeholder, its
// icon and name, its path beneath and as tool tip. Unlike the dragged-apps
// sheet's rows it offers no rule: every app in it will ask. Rows are built
// anew whenever the controller's arrangement changes. Main thread only.
class PAWizardAppsView : public QListWidget
{
    Q_OBJECT

public:
    explicit PAWizardAppsView(QWidget* parent = nullptr);

    // nullptr unbinds; the controller must outlive the binding.
    void setController(ArrayController<PAAppPlaceholder>* controller);

private:
    void m_rebuild();

    QPointer<ArrayController<PAAppPlaceholder>> m_controller;
    QList<QMetaObject::Connection> m_connections;
};
