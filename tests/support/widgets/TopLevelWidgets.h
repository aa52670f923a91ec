#pragma once

#include <QApplication>
#include <QWidget>

// The first visible top-level window of type T (a dialog a window-modal call
// opened), or nullptr.
template <class T> T* visibleTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}
