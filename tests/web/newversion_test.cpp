/*
 * Tests the new-version notice window. The fixture replaces the shell's address opener with a
 * recorder, then shows and activates a plain main window, so tests can check that the notice
 * leaves focus there. shownNotice waits until a notice is visible and has reached 320 × 68, its
 * size once the opening animation is done. The tests cover placement, texts, translation, the
 * countdown, which link addresses are allowed, dragging and the link's hover colour.
 */
#include "web/newversion.h"

#include "i18n/translation.h"
#include "platform/shell.h"
#include "support/testenv.h"
#include "support/waitfor.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace
{

const QString HomePage = QStringLiteral("http://zelmora.example/");

class NoticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the first hook is set: it records each address and reports success. TearDown clears
        // every hook.
        platform::SetShellHooksForTesting({[this](const QUrl& url) {
                                               opened.push_back(url);
                                               return true;
                                           },
                                           {},
                                           {}});
        mainWindow.resize(300, 200);
        mainWindow.show();
        mainWindow.activateWindow();
        // Waits up to 2000 ms for the main window to become active, so the later focus check is
        // meaningful.
        testenv::WaitFor([this] { return QApplication::activeWindow() == &mainWindow; }, 2000);
    }
    void TearDown() override { platform::SetShellHooksForTesting({}); }

    // A notice that has appeared and finished its opening animation.
    std::unique_ptr<TNewVer>
    shownNotice(const QString& url = QStringLiteral("https://zelmora.example/get"))
    {
        auto notice = std::make_unique<TNewVer>(&mainWindow, QStringLiteral("Grandora"),
                                                QStringLiteral("9.9"), url, HomePage);
        // EXPECT rather than ASSERT, so a notice that misses the deadline is still returned to the
        // test.
        EXPECT_TRUE(testenv::WaitFor(
            [&] { return notice->isVisible() && notice->size() == QSize(320, 68); }, 2000));
        return notice;
    }

    QWidget mainWindow;
    std::vector<QUrl> opened;
};

// The point is given in the widget's own coordinates and mapped to the screen for the event. A
// move carries no button itself but reports the button as held, as during a drag. A release
// carries the button with none held.
void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& local, Qt::MouseButton button)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST_F(NoticeTest, AppearsTopRightWithItsTextsAndLeavesTheFocus)
{
    const auto notice = shownNotice();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A 5-pixel margin at the top and right. QRect::right() is x + width − 1, hence the +1: on a
    // 1920-wide screen at 0, right() is 1919, so x = 1919 − 5 − 320 + 1 = 1595 and the notice's
    // own right() is 1914.
    EXPECT_EQ(notice->geometry(), QRect(screen.right() - 5 - 320 + 1, screen.top() + 5, 320, 68));
    EXPECT_EQ(notice->headingLabel->text(), QStringLiteral("UPDATE AVAILABLE"));
    EXPECT_EQ(notice->downloadLink->text(), QStringLiteral("Click to download Grandora 9.9"));
    // Plain text, so the program name and version appear as written, not as markup.
    EXPECT_EQ(notice->downloadLink->textFormat(), Qt::PlainText);
    EXPECT_TRUE(notice->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(QApplication::activeWindow(), &mainWindow);
}

TEST_F(NoticeTest, TranslatesHeadingAndLinkWordsButNotNameAndVersion)
{
    SetLanguageFolder(testenv::NewFolder(QStringLiteral("lang")) + QLatin1Char('/'));
    testenv::WriteFile(CurrentLanguage().folder + QStringLiteral("German.lang.txt"),
                       "{UPDATE AVAILABLE}NEUE VERSION\n{Click to download}Herunterladen:\n");
    LoadLanguageFile(QStringLiteral("German.lang.txt"));
    // With an empty download address, only the texts are checked. The translated words come first,
    // then the name and version, separated by one space.
    const TNewVer notice(&mainWindow, QStringLiteral("Grandora"), QStringLiteral("9.9"), QString(),
                         HomePage);
    UnloadLanguageForTesting();
    EXPECT_EQ(notice.headingLabel->text(), QStringLiteral("NEUE VERSION"));
    EXPECT_EQ(notice.downloadLink->text(), QStringLiteral("Herunterladen: Grandora 9.9"));
}

TEST_F(NoticeTest, ClosesAfterElevenTicks)
{
    const auto notice = shownNotice();
    // Ten ticks leave the notice open. The eleventh stops the timer, and the notice hides
    // afterwards, so the test waits up to 2000 ms.
    for (int tick = 0; tick < 10; ++tick)
        notice->onCountdownTick();
    EXPECT_TRUE(notice->isVisible());
    notice->onCountdownTick();
    EXPECT_FALSE(notice->countdownTimer->isActive());
    EXPECT_TRUE(testenv::WaitFor([&] { return !notice->isVisible(); }, 2000));
}

// Only http and https addresses with a host are opened, and the scheme is written in lower case.
// An empty address, any other scheme, a relative path, or a scheme with no host falls back to the
// home page.
TEST_F(NoticeTest, LinkOpensOnlyWebAddressesAndClosesTheNotice)
{
    const struct {
        const char* announced;
        const char* opened;
    } cases[] = {
        {"https://zelmora.example/get", "https://zelmora.example/get"},
        {"HTTP://zelmora.example/a?b=c", "http://zelmora.example/a?b=c"},
        {"", "http://zelmora.example/"},
        {"file:///etc/passwd", "http://zelmora.example/"},
        {"javascript:alert(1)", "http://zelmora.example/"},
        {"ftp://zelmora.example/get", "http://zelmora.example/"},
        {"/download", "http://zelmora.example/"},
        {"http://", "http://zelmora.example/"},
    };
    for (const auto& c : cases) {
        // These notices are checked without waiting to be shown, so LinkAddress is already set at
        // construction.
        auto notice =
            std::make_unique<TNewVer>(&mainWindow, QStringLiteral("Grandora"),
                                      QStringLiteral("9.9"), QLatin1String(c.announced), HomePage);
        EXPECT_EQ(notice->LinkAddress(), QUrl(QLatin1String(c.opened))) << c.announced;
    }

    const auto notice = shownNotice();
    // A click on the link opens its address once through the hook and hides the notice.
    QTest::mouseClick(notice->downloadLink, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://zelmora.example/get")));
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(NoticeTest, DraggedByItsBodyButNotByLinkButtonOrRightButton)
{
    const struct {
        const char* part;
        Qt::MouseButton button;
        bool moves;
    } cases[] = {
        {"headingLabel", Qt::LeftButton, true},  {"programIcon", Qt::MiddleButton, true},
        {"closeColumn", Qt::LeftButton, true},   {"headingLabel", Qt::RightButton, false},
        {"downloadLink", Qt::LeftButton, false}, {"closeButton", Qt::LeftButton, false},
    };
    // A press, a move by (−30, 12) and a release on each part. Dragging works with the left or
    // middle button on the heading, icon or close column. The right button, the link and the close
    // button leave the notice where it was.
    for (const auto& c : cases) {
        const auto notice = shownNotice();
        auto* part = notice->findChild<QWidget*>(QLatin1String(c.part));
        ASSERT_NE(part, nullptr);
        const QPoint before = notice->pos();
        sendMouse(part, QEvent::MouseButtonPress, QPoint(5, 5), c.button);
        sendMouse(part, QEvent::MouseMove, QPoint(5 - 30, 5 + 12), c.button);
        sendMouse(part, QEvent::MouseButtonRelease, QPoint(5 - 30, 5 + 12), c.button);
        EXPECT_EQ(notice->pos(), c.moves ? before + QPoint(-30, 12) : before)
            << c.part << " " << c.button;
    }
}

TEST_F(NoticeTest, LinkTakesTheHighlightColourWhileTheMouseIsOverIt)
{
    const auto notice = shownNotice();
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    // If the two colours were equal, the hover checks below would prove nothing.
    ASSERT_NE(highlight, text);
    // Moving the pointer over the link's centre gives the link the highlight colour within 1000
    // ms; moving it back over the main window restores the text colour.
    QCursor::setPos(notice->downloadLink->mapToGlobal(notice->downloadLink->rect().center()));
    EXPECT_TRUE(testenv::WaitFor(
        [&] { return notice->downloadLink->palette().color(QPalette::WindowText) == highlight; },
        1000));
    QCursor::setPos(mainWindow.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(testenv::WaitFor(
        [&] { return notice->downloadLink->palette().color(QPalette::WindowText) == text; }, 1000));
}
