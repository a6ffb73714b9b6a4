// Moving a window by dragging its body or any of the widgets chosen as handles.
#pragma once

#include <QObject>
#include <QPoint>
#include <initializer_list>

class QEvent;
class QWidget;

namespace platform
{

// An event filter that belongs to `window` and watches the window and each of `handles`: a mouse
// press with any button but the right one (left free for a context menu) starts a drag, a move
// shifts the window by the cursor's travel on the screen, a release ends it. It takes those
// three events, so neither the window nor a handle sees them; a click on any other child (a
// button) stays with that child, and reaches the window only when the child ignores it.
class WindowDrag : public QObject
{
    Q_OBJECT

public:
    WindowDrag(QWidget* window, std::initializer_list<QWidget*> handles);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool dragging_ = false;
    QPoint lastCursor_; // in screen coordinates
};

} // namespace platform
