/*
 * Tests the feedback dialog and the e-mail check it relies on. The fixture sends every message box
 * to a DialogScript, which records each box's text, caption and icon and counts beeps instead of
 * showing them. A local TestWebService records each posted request and returns a configurable
 * answer. Each test builds a shown form aimed at a host, drives it with clicks, typed text and
 * keys, then checks the recorded requests, the dialogs, and whether the form closed.
 */
#include "web/feedbackform.h"

#include "i18n/translation.h"
#include "platform/dialogs.h"
#include "support/testenv.h"
#include "support/testwebservice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using testweb::Answer;
using testweb::TestWebService;

namespace
{

class FeedbackTest : public ::testing::Test
{
protected:
    // The script is installed before any form is built and removed in TearDown, so no pointer to
    // this fixture's script outlives the test.
    void SetUp() override { platform::EnableDialogScriptForTesting(&dialogs); }
    void TearDown() override { platform::EnableDialogScriptForTesting(nullptr); }

    std::unique_ptr<TFeedbackForm> makeForm(const QString& host)
    {
        // Application name, short name, version, host, and two post timeouts of 1000 each.
        FeedbackConfig config{QStringLiteral("Zelmora - Grandora"), QStringLiteral("Grandora"),
                              QStringLiteral("1.0"), host, PostTimeouts{1000, 1000}};
        auto form = std::make_unique<TFeedbackForm>(config);
        // The form is returned already shown, because tests read isVisible to tell whether sending
        // closed it.
        form->show();
        return form;
    }

    platform::DialogScript dialogs;
    TestWebService service;
};

// Both messages separate their sentences with "\r\r" and are compared in full.
const QString Received = QStringLiteral("Your feedback is received.\r\rThank you!");
const QString NotDelivered = QStringLiteral(
    "Something went wrong. Your feedback could not be delivered.\r\rPlease try again later.");

} // namespace

// The table checks what the address test accepts. Plus signs and dots in the local part and
// hyphens in the host are accepted. A missing "@", a host without a dot, a host ending in a dot or
// hyphen, an underscore in the host, a space, a non-ASCII letter or an empty string are rejected.
TEST(IsValidEmail, AcceptsOrdinaryAddressesOnly)
{
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"jane@example.com", true},
        {"jane.doe+news@example.com", true},
        {"jane@my-host.example.com", true},
        {"a_b-c@x.co", true},
        {"jane.example.com", false},
        {"jane@example.", false},
        {"jane@example.com-", false},
        {"jane@example.com.", false},
        {"jane@ex_ample.com", false},
        {"jane@localhost", false},
        {"", false},
        {"jane doe@example.com", false},
        {"j\xC3\xA9@example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidEmail(QString::fromUtf8(c.address)), c.valid) << c.address;
}

// Choosing "like" puts its caption in front of the text, joined by "\r". The text is trimmed at
// both ends and its inner line break is sent as "\r\n": "  Great\nprogram \n" becomes
// "Great\r\nprogram".
TEST_F(FeedbackTest, LikedTextIsDeliveredAndTheDialogCloses)
{
    const auto form = makeForm(service.Host());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Grandora feedback"));
    EXPECT_EQ(form->likeCaption->text(), QStringLiteral("I like it!"));
    QTest::mouseClick(form->likePanel, Qt::LeftButton);
    form->feedbackEdit->setPlainText(QStringLiteral("  Great\nprogram \n"));
    QTest::mouseClick(form->sendButton, Qt::LeftButton);

    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The fields come in a fixed order, and no email field is sent while the address is empty.
    EXPECT_EQ(
        requests[0].fields,
        (QStringList{QStringLiteral("cmd=feedback"), QStringLiteral("appname=Zelmora - Grandora"),
                     QStringLiteral("version=1.0"),
                     QStringLiteral("feedback=I like it!\rGreat\r\nprogram")}));
    // A successful send shows exactly one information box, accepts the dialog and hides it.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, Received);
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("Success"));
    EXPECT_EQ(dialogs.shown[0].icon, platform::TMessageIcon::Information);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
}

// In each case "dislike" is chosen and the text and address are sent against a service giving the
// listed answer. Text that is only whitespace sends nothing and beeps without a message. A bad
// address shows a message and sends nothing. A padded address is sent trimmed. "OK" followed by a
// line break counts as success, but "ok" and "OK." do not.
TEST_F(FeedbackTest, SendFlows)
{
    const struct {
        const char* name;
        const char* memo;
        const char* email;
        QByteArray answer;
        int requests;
        int beeps;
        const char* message;
        const char* emailField; // nullptr: no email field
        bool closed;
    } cases[] = {
        {"blank text", " \n\t ", "", "OK", 0, 1, nullptr, nullptr, false},
        {"invalid address", "hi", "jane@", "OK", 0, 0, "Invalid e-mail address!", nullptr, false},
        {"trimmed address", "hi", "  jane@example.com ", "OK", 1, 0, "Your feedback is received.",
         "jane@example.com", true},
        {"OK and a line break", "hi", "", "OK\r\n", 1, 0, "Your feedback is received.", nullptr,
         true},
        {"lower case", "hi", "", "ok", 1, 0, "Something went wrong.", nullptr, false},
        {"full stop", "hi", "", "OK.", 1, 0, "Something went wrong.", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recorded dialogs and beeps are cleared, so each case counts only its own.
        dialogs = {};
        // Each case gets its own service, so requests from earlier cases are not counted.
        TestWebService fresh;
        fresh.SetAnswer("/php/feedback.php", Answer{c.answer});
        const auto form = makeForm(fresh.Host());
        QTest::mouseClick(form->dislikePanel, Qt::LeftButton);
        form->feedbackEdit->setPlainText(QLatin1String(c.memo));
        form->emailEdit->setText(QLatin1String(c.email));
        QTest::mouseClick(form->sendButton, Qt::LeftButton);

        const auto requests = fresh.Requests();
        ASSERT_EQ(static_cast<int>(requests.size()), c.requests);
        EXPECT_EQ(dialogs.beeps, c.beeps);
        if (c.message) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            // Only the start of the message is compared; the full messages go on after it.
            EXPECT_TRUE(dialogs.shown[0].text.startsWith(QLatin1String(c.message)));
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
        }
        if (c.requests) {
            // The email field is present exactly when the case sends an address.
            EXPECT_EQ(requests[0].HasField(QStringLiteral("email")), c.emailField != nullptr);
            if (c.emailField) {
                EXPECT_EQ(requests[0].Field(QStringLiteral("email")), QLatin1String(c.emailField));
            }
            EXPECT_TRUE(requests[0]
                            .Field(QStringLiteral("feedback"))
                            .startsWith(QStringLiteral("I dislike it!\r")));
        }
        EXPECT_EQ(form->isVisible(), !c.closed);
    }
}

// When the host cannot be reached, one error box titled "Failure" is shown. The form stays open
// and keeps its text, so the user can send again.
TEST_F(FeedbackTest, UnreachableServiceReportsFailureAndKeepsTheText)
{
    const auto form = makeForm(testweb::ClosedHost());
    form->feedbackEdit->setPlainText(QStringLiteral("hello"));
    QTest::mouseClick(form->sendButton, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, NotDelivered);
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("Failure"));
    EXPECT_EQ(dialogs.shown[0].icon, platform::TMessageIcon::Error);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->feedbackEdit->toPlainText(), QStringLiteral("hello"));
}

// A right click changes nothing. A left click on the panel, its picture or its caption toggles it.
// Choosing one choice clears the other, the chosen panel takes a background colour the other
// lacks, and clicking the chosen panel again clears both.
TEST_F(FeedbackTest, ChoicePanelsToggleWithTheLeftButtonOnly)
{
    const auto form = makeForm(service.Host());
    QTest::mouseClick(form->dislikePanel, Qt::RightButton);
    EXPECT_FALSE(form->DislikeChosen());
    QTest::mouseClick(form->likePicture, Qt::LeftButton);
    EXPECT_TRUE(form->LikeChosen());
    const QColor chosen = form->likePanel->palette().color(QPalette::Window);
    QTest::mouseClick(form->dislikeCaption, Qt::LeftButton);
    EXPECT_FALSE(form->LikeChosen());
    EXPECT_TRUE(form->DislikeChosen());
    EXPECT_EQ(form->dislikePanel->palette().color(QPalette::Window), chosen);
    EXPECT_NE(form->likePanel->palette().color(QPalette::Window), chosen);
    QTest::mouseClick(form->dislikePanel, Qt::LeftButton);
    EXPECT_FALSE(form->DislikeChosen());
    EXPECT_FALSE(form->LikeChosen());
}

// The language is loaded before the form is built and unloaded straight after. The form still
// shows and sends the translated words, so it takes them at construction. The sent heading keeps
// the English words and adds the translation in parentheses.
TEST_F(FeedbackTest, TranslatedChoiceIsSentAfterItsEnglishWords)
{
    SetLanguageFolder(testenv::NewFolder(QStringLiteral("lang")) + QLatin1Char('/'));
    testenv::WriteFile(CurrentLanguage().folder + QStringLiteral("French.lang.txt"),
                       "{I like it!}J'aime !\n{Send}Envoyer\n");
    LoadLanguageFile(QStringLiteral("French.lang.txt"));
    const auto form = makeForm(service.Host());
    UnloadLanguageForTesting();
    EXPECT_EQ(form->sendButton->text(), QStringLiteral("Envoyer"));
    QTest::mouseClick(form->likePanel, Qt::LeftButton);
    form->feedbackEdit->setPlainText(QStringLiteral("Super"));
    QTest::mouseClick(form->sendButton, Qt::LeftButton);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Field(QStringLiteral("feedback")),
              QStringLiteral("I like it! (J'aime !)\rSuper"));
}

TEST_F(FeedbackTest, EscapeClosesFromTextAddressAndButton)
{
    // A fresh form for each widget. Escape from any of the three rejects the dialog and hides it.
    for (const char* name : {"feedbackEdit", "emailEdit", "sendButton"}) {
        const auto form = makeForm(service.Host());
        // The form is made active so that focus, and with it the key, reaches the target widget.
        form->activateWindow();
        auto* target = form->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(target, nullptr);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible()) << name;
        EXPECT_EQ(form->result(), QDialog::Rejected);
    }
}

TEST_F(FeedbackTest, TextAndAddressAreLimited)
{
    const auto form = makeForm(service.Host());
    // 10050 characters are cut to 10000 in the text box; 150 are cut to 100 in the address box.
    form->feedbackEdit->setPlainText(QString(10050, QLatin1Char('a')));
    EXPECT_EQ(form->feedbackEdit->toPlainText().size(), 10000);
    form->emailEdit->setText(QString(150, QLatin1Char('b')));
    EXPECT_EQ(form->emailEdit->text().size(), 100);
}
