/*
 * Drives the main window's update check and feedback form against a local web service whose
 * answers each test sets. A fixture builds the window with its web host pointed at that service
 * and stops the window's own update timer. It then calls the help menu's pollUpdateCheck slot
 * directly, so ticks come as fast as the test asks. The notifications menu item turning enabled
 * marks the check as followed up. After that, tests read the service's recorded requests, the
 * new-version notice, the dialogs recorded by the dialog script and the checker store file.
 */
#include "app/appidentity.h"
#include "app/application.h"
#include "app/helpmenu.h"
#include "app/mainwindow.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "support/testenv.h"
#include "support/testwebservice.h"
#include "web/checker.h"
#include "web/checkerstore.h"
#include "web/feedbackform.h"
#include "web/newversion.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using testweb::Answer;
using testweb::TestWebService;

namespace
{

// The main window against a local stand-in for the maker's web service; the update check's ticks
// are given by the test so that nothing waits a second per tick.
class UpdateCheckTest : public ::testing::Test
{
protected:
    // The dialog script and the service's answer are in place before open() builds the window. The
    // store file is removed only after open(), because its path comes from the identity that
    // open() reads, so each test starts with no saved ShowUpdate choice.
    void SetUp() override
    {
        platform::SetExecutableFolderForTesting(testenv::NewFolder(QStringLiteral("program")) +
                                                QLatin1Char('/'));
        // Message boxes go to dialogs, whose shown list the tests check, and not to the screen.
        platform::EnableDialogScriptForTesting(&dialogs);
        service.SetAnswer("/php/check2.php", Answer{testweb::CheckAnswer(
                                                 QStringLiteral("9.9"),
                                                 QStringLiteral("https://zelmora.example/get"))});
        open(service.Host());
        storePath = CheckerStorePath(identity.companyName, identity.productName);
        QFile::remove(storePath);
    }
    // The window, its checker asking `host`.
    void open(const QString& host)
    {
        // The old window is destroyed before the identity is reread, so a second call replaces the
        // window; notifications is looked up again because it belongs to the new window.
        form.reset();
        identity = ReadAppIdentity(ShowUnhandledError);
        identity.webHost = host;
        form = std::make_unique<MainWindow>(identity, QStringList());
        // Only tick() drives the check from here on.
        form->findChild<QTimer*>(QStringLiteral("updateCheckTimer"))->stop();
        notifications = form->findChild<QAction*>(QStringLiteral("updateNotificationsAction"));
        ASSERT_NE(notifications, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, while the dialog script and program folder are still set for
        // anything it does on closing.
        form.reset();
        platform::EnableDialogScriptForTesting(nullptr);
        platform::SetExecutableFolderForTesting({});
    }

    void tick()
    {
        // Invoking the slot by name returns false when the help menu has no such invokable method,
        // which fails the expectation.
        EXPECT_TRUE(QMetaObject::invokeMethod(form->findChild<HelpMenu*>(), "pollUpdateCheck"));
    }
    // Ticks the update check until it has been followed up.
    bool tickUntilFollowedUp()
    {
        QElapsedTimer clock;
        clock.start();
        // Each pass ticks, lets queued events and replies run for up to 20 ms, then sleeps 20 ms;
        // after 10 seconds with the item still disabled it gives up and returns false.
        while (!notifications->isEnabled()) {
            if (clock.elapsed() > 10000)
                return false;
            tick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        return true;
    }

    platform::DialogScript dialogs;
    TestWebService service;
    TAppIdentity identity;
    std::unique_ptr<MainWindow> form;
    QAction* notifications = nullptr;
    QString storePath;
};

} // namespace

TEST_F(UpdateCheckTest, AnnouncedVersionRaisesTheNoticeAndEnablesTheMenuItem)
{
    // Before any tick the check has not been followed up.
    EXPECT_FALSE(notifications->isEnabled());
    ASSERT_TRUE(tickUntilFollowedUp());
    EXPECT_TRUE(notifications->isChecked());
    // Several ticks pass before the follow-up, yet exactly one request goes out.
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0].Field(QStringLiteral("appname")), identity.title);
    const auto* notice = form->findChild<TNewVer*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->downloadLink->text(),
              QStringLiteral("Click to download %1 9.9").arg(identity.productName));
    EXPECT_EQ(notice->LinkAddress(), QUrl(QStringLiteral("https://zelmora.example/get")));

    // The menu item switches the store for the next start.
    notifications->trigger();
    // Each trigger toggles the checked state and writes ShowUpdate as 0 or 1; the default of -1
    // would show that the key was never written.
    EXPECT_FALSE(notifications->isChecked());
    EXPECT_EQ(CheckerStore(storePath).ReadInteger(QStringLiteral("Settings"),
                                                  QStringLiteral("ShowUpdate"), -1),
              0);
    notifications->trigger();
    EXPECT_EQ(CheckerStore(storePath).ReadInteger(QStringLiteral("Settings"),
                                                  QStringLiteral("ShowUpdate"), -1),
              1);
}

TEST_F(UpdateCheckTest, AnImportantMessageShowsInAWarningBox)
{
    service.SetAnswer("/php/check2.php", Answer{testweb::CheckAnswer(
                                             QStringLiteral("1.0"), QString(), QStringLiteral("1"),
                                             QStringLiteral("Please update soon"))});
    ASSERT_TRUE(tickUntilFollowedUp());
    // Exactly one dialog, although the check is ticked until followed up: the message is not
    // repeated per tick.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Please update soon"));
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("IMPORTANT"));
    EXPECT_EQ(dialogs.shown[0].icon, platform::TMessageIcon::Warning);
}

TEST_F(UpdateCheckTest, NotificationsOffLeavesTheItemUncheckedAndAsksNothing)
{
    // ShowUpdate 0 is stored before the first tick. The check is still followed up, so the item
    // gets enabled, but no request is sent and no notice is made.
    CheckerStore(storePath).WriteInteger(QStringLiteral("Settings"), QStringLiteral("ShowUpdate"),
                                         0);
    ASSERT_TRUE(tickUntilFollowedUp());
    EXPECT_FALSE(notifications->isChecked());
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_EQ(form->findChild<TNewVer*>(), nullptr);
}

TEST_F(UpdateCheckTest, FeedbackIsSentFromTheHelpMenu)
{
    // The feedback dialog is modal, so trigger() below does not return until it closes; this
    // timer, posted first, runs inside the dialog's event loop and fills and sends the form. If
    // another modal widget is up instead, it is closed so that trigger() returns instead of
    // blocking.
    QTimer::singleShot(0, form.get(), [this] {
        auto* dialog = qobject_cast<TFeedbackForm*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no feedback dialog is shown";
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        dialog->feedbackEdit->setPlainText(QStringLiteral("Works well"));
        dialog->sendButton->click();
        // Closed here in case sending leaves it open, so trigger() can return.
        if (dialog->isVisible())
            dialog->close();
    });
    form->findChild<QAction*>(QStringLiteral("sendFeedbackAction"))->trigger();
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0].Field(QStringLiteral("feedback")),
              QStringLiteral("Works well"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("Your feedback is received.")));
}

TEST_F(UpdateCheckTest, ClosingWhileTheCheckWaitsEndsAtOnce)
{
    // A host that never answers keeps the check waiting.
    const testweb::SilentServer silent;
    open(silent.Host());
    // Two ticks 300 ms apart start the check and leave it waiting; the item stays disabled because
    // nothing has come back.
    tick();
    QThread::msleep(300);
    tick();
    EXPECT_FALSE(notifications->isEnabled());
    QElapsedTimer clock;
    clock.start();
    // Destroying the window must not wait for the pending request: it has to take under one
    // second.
    form.reset();
    EXPECT_LT(clock.elapsed(), 1000);
}
