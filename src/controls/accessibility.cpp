// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace ktrv2 {
namespace {

QSet<QString>& groupingClasses()
{
    static QSet<QString> classes;
    return classes;
}

QSet<QString>& frameClasses()
{
    static QSet<QString> classes;
    return classes;
}

// Qt names a combo box on Linux by the text it shows, which is the same in every
// panel ("No Selection"); this one takes the name it was given, like any other
// control, and keeps the text as its value. Its children are those Qt gives it: the
// list, and the text field where it is editable.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value ||
            (t == QAccessible::Name && widget()->accessibleName().isEmpty()))
            return hasField() ? combo()->lineEdit()->text() : combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return hasField() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && hasField())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        if (child->object() == combo()->view()) return 0;
        if (hasField() && child->object() == combo()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const bool open = combo()->view() && combo()->view()->isVisible();
        s.expandable = true;
        s.expanded = open;
        s.collapsed = !open;
        s.editable = combo()->isEditable();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name != showMenuAction()) {
            QAccessibleWidget::doAction(name);
        } else if (combo()->view() && combo()->view()->isVisible()) {
            combo()->hidePopup();
        } else {
            combo()->showPopup();
        }
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    bool hasField() const { return combo()->isEditable() && combo()->lineEdit(); }
};

// The line that announce() shows to screen readers: no pixels of its own, no focus,
// no mouse; a notification whose name is the news.
class Announcer : public QWidget {
public:
    explicit Announcer(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("Announcer"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 1, 1);
    }
};

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Notification) {}
};

const QString& namedComboBoxClass()
{
    static const QString name = QStringLiteral("ktrv2::ComboBox");
    return name;
}

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == namedComboBoxClass()) {
        if (auto* combo = qobject_cast<QComboBox*>(object)) return new NamedComboBox(combo);
    }
    if (groupingClasses().contains(className))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    if (object->objectName() == QLatin1String("Announcer") &&
        className == QLatin1String("QWidget") && object->parent())
        return new AnnouncerAccessible(static_cast<QWidget*>(object));
    if (frameClasses().contains(className))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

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
    installAccessibility();
    control.setAccessibleName(name);
    if (auto* combo = qobject_cast<QComboBox*>(&control); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

namespace {

QPointer<QWidget>& announcer()
{
    static QPointer<QWidget> widget;
    return widget;
}

QStringList& pending()
{
    static QStringList texts;
    return texts;
}

void sayPending()
{
    QWidget* const a = announcer();
    if (!a || pending().isEmpty()) return;
    a->hide();
    a->setAccessibleName(pending().join(QStringLiteral(". ")));
    pending().clear();
    a->show();
}

bool queue(const QString& text)
{
    QWidget* window = QApplication::activeWindow();
    if (!window || text.isEmpty()) return false;
    installAccessibility();
    if (!announcer() || announcer()->window() != window) {
        delete announcer();
        announcer() = new Announcer(window);
        pending().clear();
    }
    // What one key or one reply brings is said at once, after it: a second
    // notification would cut the first one short.
    if (pending().isEmpty()) QTimer::singleShot(0, announcer(), [] { sayPending(); });
    if (!pending().contains(text)) pending() << text;
    return true;
}

} // namespace

void announce(const QString& text)
{
    queue(text);
}

void announceNow(const QString& text)
{
    if (queue(text)) sayPending();
}

void tellOutcome(QWidget& control, const QString& text, bool now)
{
    control.setAccessibleDescription(text);
    if (!control.hasFocus()) return;
    if (now)
        announceNow(text);
    else
        announce(text);
}

namespace {

int& quietDepth()
{
    static int depth = 0;
    return depth;
}

QAccessible::UpdateHandler& outerHandler()
{
    static QAccessible::UpdateHandler handler = nullptr;
    return handler;
}

bool isQuietFieldChange(const QAccessibleEvent& event)
{
    switch (event.type()) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::ValueChanged:
        break;
    default:
        return false;
    }
    auto* field = qobject_cast<QWidget*>(event.object());
    if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QComboBox*>(field)) return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return true;
    // A combo box's own text field is a child of the combo box that has the focus.
    return focus != field && !field->isAncestorOf(focus) &&
           !(qobject_cast<QComboBox*>(focus) && focus->isAncestorOf(field));
}

void passQuietly(QAccessibleEvent* event)
{
    if (isQuietFieldChange(*event)) return;
    if (QAccessible::UpdateHandler outer = outerHandler()) {
        outer(event);
        return;
    }
    // A table's own bookkeeping of a model change has already run before this
    // handler, and would run twice if the event went round again.
    if (event->type() == QAccessible::TableModelChanged) return;
    // Round again, with no handler in the way: the platform's bridge takes it.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(passQuietly);
}

} // namespace

QuietFieldChanges::QuietFieldChanges()
{
    if (quietDepth()++ == 0) outerHandler() = QAccessible::installUpdateHandler(passQuietly);
}

QuietFieldChanges::~QuietFieldChanges()
{
    if (--quietDepth() == 0) QAccessible::installUpdateHandler(outerHandler());
}

void labelControl(QLabel& caption, QWidget& control, int channel)
{
    caption.setBuddy(&control);
    const QString name = channelControlName(caption.text(), channel);
    setControlName(control, name);
    // Screen readers speak a labelled field by its label's name rather than its own:
    // the label carries the channel too, while it still shows the caption alone.
    caption.setAccessibleName(name);
}

void presentAsGrouping(const char* className)
{
    groupingClasses().insert(QString::fromLatin1(className));
    installAccessibility();
}

void presentAsFrame(const char* className)
{
    frameClasses().insert(QString::fromLatin1(className));
    installAccessibility();
}

} // namespace ktrv2
