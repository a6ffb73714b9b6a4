#include "feedbackform.h"

#include "i18n/translation.h"
#include "platform/dialogs.h"
#include "web/tahomafont.h"
#include "web/trimblanks.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace
{

constexpr int FeedbackMaxLength = 10000;
constexpr int EmailMaxLength = 100;
const QString ScriptPath = QStringLiteral("/php/feedback.php");

QFrame* makeBar(QWidget* parent, const char* name, int height)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(height);
    return bar;
}

// "I like it!", or "I like it! (J'aime !)" when the interface shows it translated: the service's
// readers always find the English words first.
QString choiceLine(const QString& english, const QString& caption)
{
    return caption == english ? english
                              : english + QStringLiteral(" (") + caption + QLatin1Char(')');
}

} // namespace

bool IsValidEmail(const QString& address)
{
    static const char pattern[] = "^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$";
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     0, &errorCode, &errorOffset, nullptr);
    if (!code)
        return false;
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    const QByteArray subject = address.toUtf8();
    const int result = match ? pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                                           static_cast<PCRE2_SIZE>(subject.size()), 0,
                                           PCRE2_NOTEMPTY, match, nullptr)
                             : PCRE2_ERROR_NOMEMORY;
    pcre2_match_data_free(match);
    pcre2_code_free(code);
    return result >= 0;
}

TFeedbackForm::TFeedbackForm(FeedbackConfig config, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      config_(std::move(config))
{
    setObjectName(QStringLiteral("FeedbackForm"));
    setFont(TahomaFont(11));
    setFixedSize(525, 326);
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    choiceBar = makeBar(this, "choiceBar", 46);
    auto* choices = new QHBoxLayout(choiceBar);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(0);
    likePanel = MakeChoicePanel("likePanel", "likePicture", "likeCaption", ":/pictures/like.svg",
                                &likePicture, &likeCaption);
    dislikePanel = MakeChoicePanel("dislikePanel", "dislikePicture", "dislikeCaption",
                                   ":/pictures/dislike.svg", &dislikePicture, &dislikeCaption);
    dislikePanel->setFixedWidth(256);
    choices->addWidget(likePanel, 1);
    choices->addWidget(dislikePanel);
    layout->addWidget(choiceBar);

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(8, 6, 8, 4);
    middle->setSpacing(4);
    headingLabel = new QLabel(this);
    headingLabel->setObjectName(QStringLiteral("headingLabel"));
    headingLabel->setFont(TahomaFont(16));
    questionLabel = new QLabel(this);
    questionLabel->setObjectName(QStringLiteral("questionLabel"));
    questionLabel->setFont(TahomaFont(13, true));
    feedbackEdit = new QPlainTextEdit(this);
    feedbackEdit->setObjectName(QStringLiteral("feedbackEdit"));
    feedbackEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    feedbackEdit->setTabChangesFocus(true);
    middle->addWidget(headingLabel);
    middle->addWidget(questionLabel);
    middle->addWidget(feedbackEdit, 1);
    layout->addLayout(middle, 1);

    auto* emailBar = makeBar(this, "emailBar", 30);
    auto* emailRow = new QHBoxLayout(emailBar);
    emailRow->setContentsMargins(8, 2, 8, 2);
    emailLabel = new QLabel(emailBar);
    emailLabel->setObjectName(QStringLiteral("emailLabel"));
    emailLabel->setFont(TahomaFont(13));
    emailEdit = new QLineEdit(emailBar);
    emailEdit->setObjectName(QStringLiteral("emailEdit"));
    emailEdit->setMaxLength(EmailMaxLength);
    emailRow->addWidget(emailLabel);
    emailRow->addWidget(emailEdit, 1);
    layout->addWidget(emailBar);

    auto* buttonBar = makeBar(this, "buttonBar", 39);
    auto* bottomRow = new QHBoxLayout(buttonBar);
    bottomRow->setContentsMargins(8, 3, 8, 3);
    sendButton = new QPushButton(buttonBar);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setFixedSize(172, 33);
    sendButton->setFont(TahomaFont(16));
    sendButton->setIcon(QIcon(QStringLiteral(":/icons/feedback.png")));
    sendButton->setAutoDefault(false);
    bottomRow->addStretch();
    bottomRow->addWidget(sendButton);
    layout->addWidget(buttonBar);

    connect(sendButton, &QPushButton::clicked, this, &TFeedbackForm::onSendClicked);
    connect(feedbackEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (feedbackEdit->document()->characterCount() - 1 <= FeedbackMaxLength)
            return;
        QTextCursor cursor = feedbackEdit->textCursor();
        feedbackEdit->setPlainText(feedbackEdit->toPlainText().left(FeedbackMaxLength));
        cursor.setPosition(FeedbackMaxLength);
        feedbackEdit->setTextCursor(cursor);
    });

    setTexts();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TFeedbackForm::~TFeedbackForm() = default;

QFrame* TFeedbackForm::MakeChoicePanel(const char* name, const char* pictureName,
                                       const char* captionName, const char* picture, QLabel** image,
                                       QLabel** text)
{
    auto* panel = new QFrame(choiceBar);
    panel->setObjectName(QLatin1String(name));
    panel->setCursor(Qt::PointingHandCursor);
    panel->setAutoFillBackground(true);
    panel->setFrameShape(QFrame::Panel);
    panel->setLineWidth(2);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 4, 8, 4);
    *image = new QLabel(panel);
    (*image)->setObjectName(QLatin1String(pictureName));
    (*image)->setFixedSize(32, 32);
    (*image)->setScaledContents(true);
    if (QFile::exists(QLatin1String(picture)))
        (*image)->setPixmap(QIcon(QLatin1String(picture)).pixmap(QSize(32, 32)));
    *text = new QLabel(panel);
    (*text)->setObjectName(QLatin1String(captionName));
    (*text)->setFont(TahomaFont(16));
    (*text)->setAlignment(Qt::AlignCenter);
    (*text)->setTextFormat(Qt::PlainText);
    row->addWidget(*image);
    row->addWidget(*text, 1);
    for (QWidget* part : {static_cast<QWidget*>(panel), static_cast<QWidget*>(*image),
                          static_cast<QWidget*>(*text)})
        part->installEventFilter(this);
    ShowChoice(panel, false);
    return panel;
}

void TFeedbackForm::setTexts()
{
    setWindowTitle(config_.AppProductName + QLatin1Char(' ') + TranslateText("feedback"));
    headingLabel->setText(TranslateText("We would really appreciate your feedback."));
    questionLabel->setText(TranslateText("What did you like or dislike?"));
    emailLabel->setText(TranslateText("Include my e-mail:"));
    sendButton->setText(TranslateText("Send"));
    likeCaption->setText(TranslateText("I like it!"));
    dislikeCaption->setText(TranslateText("I dislike it!"));
}

void TFeedbackForm::ShowChoice(QFrame* panel, bool chosen)
{
    const QPalette style = QApplication::palette();
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window,
                     style.color(chosen ? QPalette::Highlight : QPalette::Button));
    palette.setColor(QPalette::WindowText,
                     style.color(chosen ? QPalette::HighlightedText : QPalette::WindowText));
    panel->setPalette(palette);
    panel->setFrameShadow(chosen ? QFrame::Sunken : QFrame::Raised);
    (panel == likePanel ? likeChosen_ : dislikeChosen_) = chosen;
}

void TFeedbackForm::onLikePressed()
{
    if (likeChosen_) {
        ShowChoice(likePanel, false);
        return;
    }
    ShowChoice(likePanel, true);
    if (dislikeChosen_)
        ShowChoice(dislikePanel, false);
}

void TFeedbackForm::onDislikePressed()
{
    if (dislikeChosen_) {
        ShowChoice(dislikePanel, false);
        return;
    }
    ShowChoice(dislikePanel, true);
    if (likeChosen_)
        ShowChoice(likePanel, false);
}

bool TFeedbackForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == likePanel || watched == likePicture || watched == likeCaption) {
            onLikePressed();
            return true;
        }
        if (watched == dislikePanel || watched == dislikePicture || watched == dislikeCaption) {
            onDislikePressed();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString TFeedbackForm::FeedbackText() const
{
    QString text;
    if (likeChosen_)
        text = choiceLine(QStringLiteral("I like it!"), likeCaption->text()) + QLatin1Char('\r');
    else if (dislikeChosen_)
        text =
            choiceLine(QStringLiteral("I dislike it!"), dislikeCaption->text()) + QLatin1Char('\r');
    QString memo = TrimBlanks(feedbackEdit->toPlainText());
    memo.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text + memo;
}

void TFeedbackForm::onSendClicked()
{
    const QString feedback = FeedbackText();
    if (TrimBlanks(feedbackEdit->toPlainText()).isEmpty()) {
        feedbackEdit->setFocus();
        platform::Beep();
        return;
    }
    const QString address = TrimBlanks(emailEdit->text());
    if (!address.isEmpty() && !IsValidEmail(address)) {
        emailEdit->setFocus();
        platform::MessageBox(this, TranslateText("Invalid e-mail address!"),
                             TranslateText("Failure"), platform::TMessageIcon::Error);
        return;
    }

    QStringList fields = {
        QStringLiteral("cmd=feedback"), QStringLiteral("appname=") + config_.AppTitle,
        QStringLiteral("version=") + config_.AppVersion, QStringLiteral("feedback=") + feedback};
    if (!address.isEmpty())
        fields << QStringLiteral("email=") + address;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString answer;
    try {
        answer = PostForm(QStringLiteral("https://") + config_.Host + ScriptPath, fields,
                          config_.Timeouts);
    } catch (const std::exception&) {
        try {
            answer = PostForm(QStringLiteral("http://") + config_.Host + ScriptPath, fields,
                              config_.Timeouts);
        } catch (const std::exception&) {
            answer.clear();
        }
    }
    QApplication::restoreOverrideCursor();

    if (TrimBlanks(answer) == QStringLiteral("OK")) {
        platform::MessageBox(this,
                             TranslateText("Your feedback is received.") + QStringLiteral("\r\r") +
                                 TranslateText("Thank you!"),
                             TranslateText("Success"), platform::TMessageIcon::Information);
        accept();
        return;
    }
    platform::MessageBox(
        this,
        TranslateText("Something went wrong. Your feedback could not be delivered.") +
            QStringLiteral("\r\r") + TranslateText("Please try again later."),
        TranslateText("Failure"), platform::TMessageIcon::Error);
}
