// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace ktrv2 {
namespace {

QSet<QString>& groupingClasses()
{
    static QSet<QString> classes;
    return classes;
}

QAccessibleInterface* groupingFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType() || !groupingClasses().contains(className))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
}

} // namespace

QString channelControlName(const QString& caption, int channel)
{
    QString field = caption.trimmed();
    if (field.endsWith(QLatin1Char(':'))) field.chop(1);
    return QStringLiteral("%1, channel %2").arg(field).arg(channel);
}

QString channelGroupName(int channel)
{
    return QStringLiteral("Channel %1").arg(channel);
}

void setControlName(QWidget& control, const QString& name)
{
    control.setAccessibleName(name);
    if (auto* combo = qobject_cast<QComboBox*>(&control); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

void labelControl(QLabel& caption, QWidget& control, int channel)
{
    caption.setBuddy(&control);
    setControlName(control, channelControlName(caption.text(), channel));
}

void presentAsGrouping(const char* className)
{
    static bool installed = false;
    groupingClasses().insert(QString::fromLatin1(className));
    if (installed) return;
    installed = true;
    QAccessible::installFactory(groupingFactory);
}

} // namespace ktrv2
