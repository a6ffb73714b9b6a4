#include "newversion.h"

#include "i18n/translation.h"
#include "platform/shell.h"
#include "platform/windowaccessibility.h"
#include "platform/windowdrag.h"
#include "web/tahomafont.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

constexpr int ClientWidth = 320;
constexpr int ClientHeight = 68;
constexpr int EdgeDistance = 5;
constexpr int AnimationMs = 100;

QTimer* makeTimer(QObject* parent, const char* name, int intervalMs)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

TNewVer::TNewVer(QWidget* mainWindow, const QString& productName, const QString& newVersion,
                 const QString& downloadUrl, const QString& homePage)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowDoesNotAcceptFocus),
      mainWindow_(mainWindow), downloadUrl_(downloadUrl), homePage_(homePage)
{
    setObjectName(QStringLiteral("NewVer"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    platform::AnnounceAsWindow(this);
    setFocusPolicy(Qt::NoFocus);
    setFont(TahomaFont(11));
    setFixedSize(ClientWidth, ClientHeight);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    boxFrame = frame;
    boxFrame->setObjectName(QStringLiteral("boxFrame"));
    outer->addWidget(boxFrame);

    auto* row = new QHBoxLayout(boxFrame);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    programIcon = new QLabel(boxFrame);
    programIcon->setObjectName(QStringLiteral("programIcon"));
    programIcon->setFixedSize(60, 60);
    programIcon->setAlignment(Qt::AlignCenter);
    row->addWidget(programIcon);

    textColumn = new QWidget(boxFrame);
    textColumn->setObjectName(QStringLiteral("textColumn"));
    auto* column = new QVBoxLayout(textColumn);
    column->setContentsMargins(2, 4, 2, 2);
    column->setSpacing(0);
    headingLabel = new QLabel(textColumn);
    headingLabel->setObjectName(QStringLiteral("headingLabel"));
    QFont heading = TahomaFont(13);
    heading.setBold(true);
    headingLabel->setFont(heading);
    headingLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    headingLabel->setTextFormat(Qt::PlainText);
    column->addWidget(headingLabel);
    downloadLink = new QLabel(textColumn);
    downloadLink->setObjectName(QStringLiteral("downloadLink"));
    QFont link = TahomaFont(13);
    link.setUnderline(true);
    downloadLink->setFont(link);
    downloadLink->setAlignment(Qt::AlignCenter);
    downloadLink->setWordWrap(true);
    downloadLink->setTextFormat(Qt::PlainText);
    downloadLink->setCursor(Qt::PointingHandCursor);
    column->addWidget(downloadLink, 1);
    row->addWidget(textColumn, 1);

    closeColumn = new QWidget(boxFrame);
    closeColumn->setObjectName(QStringLiteral("closeColumn"));
    closeColumn->setFixedWidth(22);
    auto* buttonColumn = new QVBoxLayout(closeColumn);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    closeButton = new QToolButton(closeColumn);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(22, 22);
    closeButton->setAutoRaise(true);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    buttonColumn->addWidget(closeButton);
    buttonColumn->addStretch();
    row->addWidget(closeColumn);

    appearTimer = makeTimer(this, "appearTimer", 1);
    appearTimer->setSingleShot(true);
    countdownTimer = makeTimer(this, "countdownTimer", 1000);
    hoverTimer = makeTimer(this, "hoverTimer", 100);
    connect(appearTimer, &QTimer::timeout, this, &TNewVer::appear);
    connect(countdownTimer, &QTimer::timeout, this, &TNewVer::onCountdownTick);
    connect(hoverTimer, &QTimer::timeout, this, &TNewVer::updateLinkColour);
    connect(closeButton, &QToolButton::clicked, this, &TNewVer::onCloseClicked);

    // The close button takes its own clicks; the link takes its own in eventFilter.
    new platform::WindowDrag(this, {boxFrame, programIcon, headingLabel, closeColumn});
    downloadLink->installEventFilter(this);

    fillContents(productName, newVersion);
    appearTimer->start();
    countdownTimer->start();
    hoverTimer->start();
}

void TNewVer::fillContents(const QString& productName, const QString& newVersion)
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        programIcon->setPixmap(icon.pixmap(48, 48));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    move(area.x() + area.width() - width() - EdgeDistance, area.y() + EdgeDistance);
    headingLabel->setText(TranslateText("UPDATE AVAILABLE"));
    // What a screen reader announces; the frameless notice shows no title bar.
    setWindowTitle(headingLabel->text());
    downloadLink->setText(TranslateText("Click to download") + QLatin1Char(' ') + productName +
                          QLatin1Char(' ') + newVersion);
    updateLinkColour();
}

QUrl TNewVer::LinkAddress() const
{
    // Only a web address is opened: anything else the service might send (a file, a program,
    // a script scheme) gives way to the maker's home page.
    const QUrl announced(downloadUrl_, QUrl::StrictMode);
    const QString scheme = announced.scheme().toLower();
    if (announced.isValid() && !announced.host().isEmpty() &&
        (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")))
        return announced;
    return QUrl(homePage_);
}

void TNewVer::AnimateFromCentre(bool show)
{
    const QRect full = geometry();
    const QRect centre(full.center(), QSize(1, 1));
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(AnimationMs);
    animation->setStartValue(show ? centre : full);
    animation->setEndValue(show ? full : centre);
    setMinimumSize(1, 1);
    connect(animation, &QPropertyAnimation::finished, this, [this, full, show] {
        if (!show)
            close();
        setGeometry(full);
        setFixedSize(ClientWidth, ClientHeight);
    });
    if (show)
        setGeometry(centre);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TNewVer::appear()
{
    appearTimer->stop();
    show();
    AnimateFromCentre(true);
    if (mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized())
        mainWindow_->activateWindow();
}

void TNewVer::onCountdownTick()
{
    --NoticeCountdown;
    if (NoticeCountdown != 0)
        return;
    countdownTimer->stop();
    if (isVisible())
        AnimateFromCentre(false);
}

void TNewVer::updateLinkColour()
{
    const bool hovered = downloadLink->rect().contains(downloadLink->mapFromGlobal(QCursor::pos()));
    const QColor colour =
        QApplication::palette().color(hovered ? QPalette::Highlight : QPalette::WindowText);
    QPalette palette = downloadLink->palette();
    if (palette.color(QPalette::WindowText) == colour)
        return;
    palette.setColor(QPalette::WindowText, colour);
    downloadLink->setPalette(palette);
}

void TNewVer::onDownloadLinkClicked()
{
    platform::ShellOpen(LinkAddress());
    close();
}

void TNewVer::onCloseClicked()
{
    close();
}

bool TNewVer::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != downloadLink || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                                    type != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);

    // The link takes clicks, and keeps its presses from the drag handles around it.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
        downloadLink->rect().contains(mouse->position().toPoint()))
        onDownloadLinkClicked();
    return true;
}
