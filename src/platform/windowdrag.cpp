/*
 * One event filter serves the window and its handles. The press, move and release events drive a
 * drag flag and the last cursor position in screen coordinates, and every move shifts the window
 * by the cursor's travel.
 */
#include "windowdrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace platform
{

WindowDrag::WindowDrag(QWidget* window, std::initializer_list<QWidget*> handles)
    : QObject(window), window_(window)
{
    window->installEventFilter(this);
    for (QWidget* handle : handles)
        handle->installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const QPoint cursor = mouse->globalPosition().toPoint();
    switch (type) {
    // A right press is swallowed without starting a drag, which leaves the button for a context
    // menu.
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::RightButton)
            return true;
        dragging_ = true;
        break;
    case QEvent::MouseMove:
        if (!dragging_)
            return true;
        // Example: with the last cursor at (100,100) and the cursor now at (110,95), the window
        // moves by (+10,−5).
        window_->move(window_->pos() + cursor - lastCursor_);
        break;
    default:
        // Only a release reaches this case, since other event types returned earlier.
        dragging_ = false;
        return true;
    }
    lastCursor_ = cursor;
    return true;
}

} // namespace platform
