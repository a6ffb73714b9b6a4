/*
 * Screen readers see a marked top-level widget as a window. A factory, installed once, makes Qt
 * give an object a Window-role interface only when it is a window carrying the marker property.
 * For every other object the factory returns null, and Qt keeps its own interface.
 */
#include "windowaccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

namespace platform
{

namespace
{

const char* const announcedProperty = "announcedAsWindow";

QAccessibleInterface* windowInterface(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow() || !widget->property(announcedProperty).toBool())
        return nullptr;
    // A window's name is its title.
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void AnnounceAsWindow(QWidget* window)
{
    // call_once installs the factory a single time, however many windows are announced.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(windowInterface); });
    window->setProperty(announcedProperty, true);
}

} // namespace platform
