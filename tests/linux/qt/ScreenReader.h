#pragma once

#include <algorithm>
#include <map>

#include <QAccessible>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace dorvane::testing {

// What a screen reader hears as a widget's name.
inline QString AccessibleName(QObject* object)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QString();
}

// The label a widget is labelled by, its buddy, as a screen reader names a
// combo box on Linux, where Qt gives it the name of its current item; else its name.
inline QString HeardName(QObject* object)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    if (!interface)
        return {};
    for (const auto& [label, relation] : interface->relations(QAccessible::Label)) {
        if (qobject_cast<QLabel*>(label->object()))
            return label->text(QAccessible::Name);
    }
    return interface->text(QAccessible::Name);
}

inline QString AccessibleText(QObject* object, QAccessible::Text text)
{
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(text) : QString();
}

// What a screen reader would stumble on in a window, one line each: a group or
// anything the user sees (a widget with no visible widget inside) without a
// name, or with padding about it; and two controls or values of the same name.
// Only the captions, labels no code looks up by name, may repeat: a column's
// "Port" heading in two boxes.
inline QStringList NameProblems(QWidget& window)
{
    QCoreApplication::sendPostedEvents();
    QStringList problems;
    std::map<QString, QString> named;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        const bool leaf = std::ranges::none_of(widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly),
                                               [&](QWidget* child) { return child->isVisibleTo(&window); });
        if (!leaf && !qobject_cast<QGroupBox*>(widget))
            continue;
        const QString what = QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                        widget->objectName());
        const QString name = HeardName(widget);
        if (name.trimmed().isEmpty()) {
            problems << what + QStringLiteral(": no name");
            continue;
        }
        if (name != name.trimmed())
            problems << QStringLiteral("%1: padded name '%2'").arg(what, name);
        if (qobject_cast<QLabel*>(widget) && widget->objectName().isEmpty())
            continue;
        const auto [seen, added] = named.emplace(name, what);
        if (!added)
            problems << QStringLiteral("%1 and %2: both '%3'").arg(seen->second, what, name);
    }
    return problems;
}

}  // namespace dorvane::testing
