// Mouse events handed straight to a widget, for tests that drag a window without a pointer.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace testenv
{

// A press, move or release of `button` at `global` on the screen; a move is made with the button
// held, as a drag makes it.
inline void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace testenv
