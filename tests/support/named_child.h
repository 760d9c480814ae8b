#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

namespace rovanta {

// The descendant of `root` of type T named `name`, as an operator finds it on the screen: a
// widget a page has hidden and handed to deleteLater on a rebuild still sits among the children
// for a moment, so nothing under a hidden widget counts (the named object itself may be hidden).
// Null when there is none.
template <class T>
T* namedChild(const QObject& root, const QString& name) {
    for (T* found : root.findChildren<T*>(name)) {
        bool discarded = false;
        for (QObject* up = found->parent(); up && up != &root; up = up->parent()) {
            if (auto* widget = qobject_cast<QWidget*>(up); widget && widget->isHidden()) {
                discarded = true;
                break;
            }
        }
        if (!discarded)
            return found;
    }
    return nullptr;
}

}  // namespace rovanta
