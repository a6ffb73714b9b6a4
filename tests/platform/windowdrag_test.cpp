#include "platform/windowdrag.h"
#include "support/mouseevents.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// A window with a handle that would take mouse presses for itself (selectable text), a plain
// label that leaves them to the window, and a button that is no handle.
class WindowDragTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setGeometry(100, 100, 300, 200);
        handle = new QLabel(QStringLiteral("selectable"), &window);
        handle->setTextInteractionFlags(Qt::TextSelectableByMouse);
        handle->setGeometry(10, 10, 120, 30);
        plain = new QLabel(QStringLiteral("plain"), &window);
        plain->setGeometry(10, 50, 120, 30);
        button = new QPushButton(QStringLiteral("OK"), &window);
        button->setGeometry(10, 90, 120, 30);
        new platform::WindowDrag(&window, {handle});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Presses `mouseButton` in the middle of `part`, moves by `by` and releases there, then
    // moves once more; returns how far the window moved.
    QPoint drag(QWidget* part, Qt::MouseButton mouseButton, QPoint by)
    {
        const QPoint before = window.pos();
        const QPoint start = part->mapToGlobal(part->rect().center());
        testenv::SendMouse(part, QEvent::MouseButtonPress, mouseButton, start);
        testenv::SendMouse(part, QEvent::MouseMove, mouseButton, start + by);
        testenv::SendMouse(part, QEvent::MouseButtonRelease, mouseButton, start + by);
        // Without a button held the window stays where the drag left it.
        testenv::SendMouse(part, QEvent::MouseMove, Qt::NoButton, start + by + QPoint(40, 40));
        return window.pos() - before;
    }

    QWidget window;
    QLabel* handle = nullptr;
    QLabel* plain = nullptr;
    QPushButton* button = nullptr;
};

TEST_F(WindowDragTest, BodyAndHandlesMoveTheWindowWithAnyButtonButTheRightOne)
{
    const struct {
        const char* what;
        QWidget* part;
        Qt::MouseButton button;
        QPoint moved;
    } cases[] = {
        {"body", &window, Qt::LeftButton, {30, 20}},
        {"body, right button", &window, Qt::RightButton, {0, 0}},
        // The handle's own text selection would keep the press from the window.
        {"handle", handle, Qt::LeftButton, {-12, 7}},
        {"handle, middle button", handle, Qt::MiddleButton, {5, 5}},
        {"handle, right button", handle, Qt::RightButton, {0, 0}},
        // What a child leaves alone goes on to the window.
        {"plain label", plain, Qt::LeftButton, {8, -3}},
        {"button", button, Qt::LeftButton, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drag(c.part, c.button, c.moved.isNull() ? QPoint(30, 20) : c.moved), c.moved)
            << c.what;
}

TEST_F(WindowDragTest, AButtonThatIsNoHandleStillTakesItsClicks)
{
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
