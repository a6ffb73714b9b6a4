/*
 * Builds the about dialog and drives it. The constructor fixes the size and black palette, then
 * createWidgets builds the panels, labels, buttons, timers and Info menu and wires them, and
 * fillContents sets the texts and pictures and starts the rain. Every 50 ms rainTimer runs
 * StepMatrix, which draws each drop into outCanvas; paintEvent then copies outCanvas onto the
 * window. SetupMatrix rebuilds the canvas and the drops on a resize or a screen change, so the
 * canvas always matches the window's pixel ratio. Link clicks and double-clicks on the icon and
 * the hidden picture arrive through eventFilter.
 */
#include "about.h"

#include "i18n/translation.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/tickcount.h"
#include "platform/windowdrag.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace
{

// A click on the Info button that closes its open menu arrives this soon after the menu closed.
constexpr std::uint32_t menuReopenGuardMs = 100;

// Tahoma where it is installed; a metric-alike sans otherwise.
QFont tahoma(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

void paintBlack(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

int random(int bound)
{
    // bounded returns 0 to bound - 1, and bound must be positive; AddDrop checks matrixHeight
    // before passing it here.
    return static_cast<int>(QRandomGenerator::global()->bounded(bound));
}

// brightness 0-99 scaled to 0-255, then tinted towards green.
QColor tint(int level)
{
    // level stays within 0 to 255 for every caller. For example, 252 gives (148, 252, 98), and 0
    // gives black.
    return QColor(level * 150 / 255, level, level * 100 / 255);
}

} // namespace

// tickSource_ starts as the platform tick count; tests replace it through SetTickSourceForTesting.
TAboutBox::TAboutBox(const QString& productName, const QString& version, const QString& webHost,
                     const QString& programFolder, QWidget* parent)
    : QDialog(parent), productName_(productName), version_(version), webHost_(webHost),
      programFolder_(programFolder), tickSource_(&platform::GetTickCount)
{
    setObjectName(QStringLiteral("AboutBox"));
    // Closing by OK or Escape deletes the dialog, so a caller must not use its pointer after the
    // box closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Every geometry set in createWidgets is an absolute position inside this 446 by 374 area.
    setFixedSize(446, 374);
    setFont(tahoma(11));
    // The rain is painted from outCanvas; nothing of the style may show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    paintBlack(this);
    createWidgets();
    fillContents();
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::createWidgets()
{
    // The hidden panel is 324 by 220; fillContents centres it at (61, 77).
    hiddenPanel = new QFrame(this);
    hiddenPanel->setObjectName(QStringLiteral("hiddenPanel"));
    hiddenPanel->setGeometry(0, 0, 324, 220);
    paintBlack(hiddenPanel);
    hiddenPanel->hide();
    hiddenPicture = new QLabel(hiddenPanel);
    hiddenPicture->setObjectName(QStringLiteral("hiddenPicture"));
    // At x = 2, the 320-wide picture is centred in the 324-wide panel. The 320 by 214 rendering is
    // stretched to 220 high by the scaled contents.
    hiddenPicture->setGeometry(2, 0, 320, 220);
    hiddenPicture->setScaledContents(true);

    frontPanel = new QFrame(this);
    frontPanel->setObjectName(QStringLiteral("frontPanel"));
    // x = 48 is (446 - 350) / 2, so the panel starts centred; onHiddenPictureDoubleClicked puts it
    // back there.
    frontPanel->setGeometry(48, 42, 350, 291);
    paintBlack(frontPanel);
    frontPanel->setFont(tahoma(11));

    iconFrame = new QFrame(frontPanel);
    iconFrame->setObjectName(QStringLiteral("iconFrame"));
    iconFrame->setGeometry(9, 122, 34, 34);
    iconFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    // A plain box frame draws its border in WindowText, so this grey colours the border. The 32 by
    // 32 icon at (10, 123) sits just inside that border.
    setTextColor(iconFrame, QColor(0x60, 0x60, 0x60));

    programIcon = new QLabel(frontPanel);
    programIcon->setObjectName(QStringLiteral("programIcon"));
    programIcon->setGeometry(10, 123, 32, 32);
    programIcon->setAlignment(Qt::AlignCenter);

    nameLabel = new QLabel(frontPanel);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setGeometry(49, 122, 290, 40);
    nameLabel->setFont(tahoma(16));
    nameLabel->setWordWrap(true);
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(nameLabel, Qt::white);

    webLink = new QLabel(frontPanel);
    webLink->setObjectName(QStringLiteral("webLink"));
    // This puts the link on the panel's bottom strip, at y = 273, across its whole width.
    webLink->setGeometry(0, 291 - 18, 350, 16);
    QFont linkFont;
    linkFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
    linkFont.setPixelSize(11);
    linkFont.setUnderline(true);
    webLink->setFont(linkFont);
    webLink->setAlignment(Qt::AlignCenter);
    webLink->setCursor(Qt::PointingHandCursor);
    setTextColor(webLink, QColor(0x00, 0xFF, 0x00));

    makerLogo = new QLabel(frontPanel);
    makerLogo->setObjectName(QStringLiteral("makerLogo"));
    makerLogo->setGeometry(3, 0, 344, 105);
    makerLogo->setScaledContents(true);

    // The buttons keep the window's own colours whatever the desktop style.
    const QString buttonStyle =
        QStringLiteral("QPushButton { color: white; background: #1c1c1c; border: 1px solid #5a5a5a;"
                       " border-radius: 3px; padding: 0 10px; }"
                       "QPushButton:hover { background: #2c2c2c; }"
                       "QPushButton:pressed { background: #0c0c0c; }"
                       "QPushButton:focus { border-color: #00c000; }");
    infoButton = new QPushButton(frontPanel);
    infoButton->setObjectName(QStringLiteral("infoButton"));
    infoButton->setGeometry(177, 226, 122, 33);
    infoButton->setFont(tahoma(16));
    infoButton->setStyleSheet(buttonStyle);
    infoButton->setIcon(QIcon(QStringLiteral(":/pictures/arrow.svg")));
    // Right to left puts the arrow after the caption, where a drop-down arrow belongs.
    infoButton->setLayoutDirection(Qt::RightToLeft);

    okButton = new QPushButton(frontPanel);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(49, 226, 122, 33);
    okButton->setFont(tahoma(16));
    okButton->setStyleSheet(buttonStyle);
    okButton->setDefault(true);
    // The tab order follows creation; OK comes first as the default button.
    setTabOrder(okButton, infoButton);

    // slideTimer's 5 ms ticks move the front panel by 5 px each; StartMatrix sets rainTimer's
    // interval again before it starts the timer.
    rainTimer = new QTimer(this);
    rainTimer->setObjectName(QStringLiteral("rainTimer"));
    rainTimer->setInterval(50);
    slideTimer = new QTimer(this);
    slideTimer->setObjectName(QStringLiteral("slideTimer"));
    slideTimer->setInterval(5);

    infoMenu = new QMenu(this);
    infoMenu->setObjectName(QStringLiteral("infoMenu"));
    // The three actions start without text; fillContents gives them their translated captions.
    creditsAction = infoMenu->addAction(QString());
    creditsAction->setObjectName(QStringLiteral("creditsAction"));
    uninstallAction = infoMenu->addAction(QString());
    uninstallAction->setObjectName(QStringLiteral("uninstallAction"));
    licenseAction = infoMenu->addAction(QString());
    licenseAction->setObjectName(QStringLiteral("licenseAction"));

    // webLink is a QLabel and has no clicked signal, so its clicks come through the event filter
    // installed below.
    connect(okButton, &QPushButton::clicked, this, &TAboutBox::onOkClicked);
    connect(infoButton, &QPushButton::clicked, this, &TAboutBox::onInfoClicked);
    connect(creditsAction, &QAction::triggered, this, &TAboutBox::onCreditsTriggered);
    connect(uninstallAction, &QAction::triggered, this, &TAboutBox::onUninstallTriggered);
    connect(licenseAction, &QAction::triggered, this, &TAboutBox::onLicenseTriggered);
    connect(rainTimer, &QTimer::timeout, this, &TAboutBox::onRainTick);
    connect(slideTimer, &QTimer::timeout, this, &TAboutBox::onSlideTick);

    for (QWidget* widget : {static_cast<QWidget*>(hiddenPicture),
                            static_cast<QWidget*>(programIcon), static_cast<QWidget*>(webLink),
                            static_cast<QWidget*>(okButton), static_cast<QWidget*>(infoButton)})
        widget->installEventFilter(this);
    // The box moves when dragged by its body, its panels, their pictures or the name. The link
    // leaves presses alone, so they reach the front panel and start a drag as well.
    new platform::WindowDrag(this, {hiddenPicture, frontPanel, programIcon, nameLabel, makerLogo});
}

void TAboutBox::fillContents()
{
    // StepMatrix picks every drawn character from this string, so the string must not be empty
    // once rainTimer runs.
    MatrixChars = QStringLiteral("zel");
    // StartMatrix needs rainTimer, so createWidgets must run before this.
    StartMatrix();
    setWindowTitle(FillTemplate(TranslateText("About %s"), {productName_}));
    programIcon->setPixmap(QIcon(QStringLiteral(":/pictures/grandora.svg"))
                               .pixmap(QSize(32, 32), devicePixelRatioF()));
    nameLabel->setText(productName_ + QLatin1Char(' ') + version_);
    webLink->setText(webHost_);
    // The tooltip shows the same http address that onWebLinkClicked opens.
    webLink->setToolTip(QStringLiteral("http://%1/").arg(webHost_));
    okButton->setText(TranslateText("OK"));
    infoButton->setText(TranslateText("Info"));
    creditsAction->setText(TranslateText("Acknowledgements..."));
    uninstallAction->setText(TranslateText("How to uninstall..."));
    licenseAction->setText(TranslateText("License..."));
    loadImagesForScreenDensity();
    // With the fixed 446 by 374 window, this puts the 324 by 220 panel at ((446 - 324) / 2, (374 -
    // 220) / 2) = (61, 77).
    hiddenPanel->move((width() - hiddenPanel->width()) / 2, (height() - hiddenPanel->height()) / 2);
}

void TAboutBox::loadImagesForScreenDensity()
{
    const qreal ratio = devicePixelRatioF();
    const auto render = [ratio](const QString& file, QSize size) {
        // The pixmap is sized in device pixels: at ratio 2, the 344 by 105 logo becomes 688 by
        // 210. A new pixmap's contents are undefined, hence the transparent fill.
        QPixmap pixmap(size * ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QSvgRenderer(file).render(&painter);
        painter.end();
        // Setting the ratio afterwards makes the label lay the pixmap out at its logical size
        // again.
        pixmap.setDevicePixelRatio(ratio);
        return pixmap;
    };
    makerLogo->clear();
    makerLogo->setPixmap(render(QStringLiteral(":/pictures/zelmora-logo.svg"), QSize(344, 105)));
    hiddenPicture->clear();
    hiddenPicture->setPixmap(render(QStringLiteral(":/pictures/cat.svg"), QSize(320, 214)));
}

// On a screen with another pixel ratio, the pictures, the icon and the rain canvas are made again
// at that ratio. SetupMatrix also scatters the drops afresh.
void TAboutBox::onScreenChanged()
{
    loadImagesForScreenDensity();
    SetupMatrix();
    programIcon->setPixmap(QIcon(QStringLiteral(":/pictures/grandora.svg"))
                               .pixmap(QSize(32, 32), devicePixelRatioF()));
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The native window exists only now; follow it to screens of another pixel ratio.
    if (!screenWatched_ && windowHandle()) {
        connect(windowHandle(), &QWindow::screenChanged, this, &TAboutBox::onScreenChanged);
        screenWatched_ = true;
    }
}

void TAboutBox::SetTickSourceForTesting(std::function<std::uint32_t()> tickSource)
{
    tickSource_ = std::move(tickSource);
}

void TAboutBox::ShowDropDownMenu(QPushButton* button, QMenu* menu)
{
    // The mouse press that closes an open menu also clicks the button under it; that click must
    // not open the menu again at once.
    if (button == lastDropDownButton_ && menu == lastDropDownMenu_ &&
        std::uint32_t(tickSource_() - lastDropDownClosed_) < menuReopenGuardMs) {
        // Clearing the record means only one click is swallowed; the next click on the button
        // opens the menu.
        lastDropDownButton_ = nullptr;
        lastDropDownMenu_ = nullptr;
        return;
    }
    // exec blocks until the menu closes, so the tick read below is the moment the menu closed. The
    // menu appears under the button's bottom-left corner.
    menu->exec(button->mapToGlobal(QPoint(0, button->height())));
    lastDropDownClosed_ = tickSource_();
    lastDropDownButton_ = button;
    lastDropDownMenu_ = menu;
}

void TAboutBox::onOkClicked()
{
    close();
}

void TAboutBox::onInfoClicked()
{
    ShowDropDownMenu(infoButton, infoMenu);
}

void TAboutBox::OpenMakerPage(const QString& scheme, const QString& path)
{
    const QUrl address(scheme + QStringLiteral("://") + webHost_ + path);
    // The callback shows the address so the user can copy it when no program on the computer opens
    // the page.
    platform::ShellOpen(address, this, [this, address] {
        ShowUnopened(TranslateText("Nothing on this computer could open the page. Its address, "
                                   "to copy:"),
                     address.toString());
    });
}

void TAboutBox::ShowUnopened(const QString& text, const QString& target)
{
    platform::MessageBox(this, text + QStringLiteral("\n\n") + target, TranslateText("WARNING"),
                         platform::TMessageIcon::Warning);
}

void TAboutBox::onWebLinkClicked()
{
    OpenMakerPage(QStringLiteral("http"), QStringLiteral("/"));
}

void TAboutBox::onCreditsTriggered()
{
    OpenMakerPage(QStringLiteral("https"), QStringLiteral("/blog/credits-and-acknowledgements/"));
}

void TAboutBox::onUninstallTriggered()
{
    OpenMakerPage(QStringLiteral("http"),
                  QStringLiteral("/blog/how-to-uninstall-zelmora-software/"));
}

void TAboutBox::onLicenseTriggered()
{
    // programFolder_ must end with '/', because the file name is appended with no separator.
    const QString path = programFolder_ + QStringLiteral("license.txt");
    // Only an existing regular file goes to the shell; a missing path or a folder gets the "File
    // not found!" box instead.
    if (QFileInfo(path).isFile())
        platform::ShellOpenFile(path, this, [this, path] {
            ShowUnopened(TranslateText("Nothing on this computer could open the file. Its path, "
                                       "to copy:"),
                         path);
        });
    else
        platform::MessageBox(this, TranslateText("File not found!"), TranslateText("License"),
                             platform::TMessageIcon::Error);
}

void TAboutBox::onProgramIconDoubleClicked()
{
    // A double-click during the slide is ignored; otherwise it would restart the timer in the
    // middle of the slide.
    if (slideTimer->isActive())
        return;
    hiddenPanel->show();
    // The hidden panel is shown beneath the front panel, so the slide uncovers it.
    hiddenPanel->stackUnder(frontPanel);
    slideTimer->start();
}

void TAboutBox::onSlideTick()
{
    // Starting from x = 48, the panel passes the 446-px width after 80 ticks (48 + 400 = 448).
    // That is about 400 ms at the 5 ms interval.
    frontPanel->move(frontPanel->x() + 5, frontPanel->y());
    if (frontPanel->x() > width())
        slideTimer->stop();
}

void TAboutBox::onHiddenPictureDoubleClicked()
{
    if (slideTimer->isActive())
        return;
    // The panel is hidden first and the front panel moves back to its centred x in one step,
    // without a slide.
    hiddenPanel->hide();
    frontPanel->move((width() - frontPanel->width()) / 2, frontPanel->y());
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        // A release counts as a click only when it is the left button and lands inside the link.
        // Pressing on the link and releasing off it opens nothing.
        if (watched == webLink && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            webLink->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            onWebLinkClicked();
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == programIcon)
            onProgramIconDoubleClicked();
        else if (watched == hiddenPicture)
            onHiddenPictureDoubleClicked();
        break;
    case QEvent::KeyPress:
        // Escape on a focused button closes the box and is consumed here, so no other handler sees
        // it.
        if ((watched == okButton || watched == infoButton) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        break;
    default:
        break;
    }
    // All other events, and Escape on other widgets, take the dialog's usual path.
    return QDialog::eventFilter(watched, event);
}

QColor TAboutBox::HeadColor(int brightness)
{
    // Brightness 0 to 99 scales to at most 252: 99 gives tint(252), which is (148, 252, 98).
    return tint(brightness * 255 / 100);
}

QColor TAboutBox::TrailColor(int brightness)
{
    // The trail is a third as bright: 99 gives tint(84), which is (49, 84, 32).
    return tint(brightness * 255 / 100 / 3);
}

void TAboutBox::StartMatrix()
{
    FrameCounter = 0;
    // The grid counts cells over the frame's size. With a 446 by 374 frame, that is 55 columns and
    // 31 rows, and InitDrops then makes 110 drops.
    bitmapWidth = frameGeometry().width();
    bitmapHeight = frameGeometry().height();
    SetupMatrix();
    rainTimer->setInterval(50);
    rainTimer->start();
}

void TAboutBox::SetupMatrix()
{
    // The canvas has the screen's pixels, so the rain is as sharp as the text around it.
    const qreal ratio = devicePixelRatioF();
    // The canvas is sized in device pixels: at ratio 1.5, a 446 by 374 window gives 669 by 561. A
    // new QImage holds undefined pixels, hence the black fill.
    outCanvas = QImage(size() * ratio, QImage::Format_RGB32);
    outCanvas.setDevicePixelRatio(ratio);
    outCanvas.fill(Qt::black);
    rainFont_ = tahoma(12);
    // Plain pixels in exactly the head and trail colours, as the rain has always looked.
    rainFont_.setStyleStrategy(QFont::NoAntialias);
    charWidth = 8;
    charHeight = 12;
    matrixWidth = bitmapWidth / charWidth;
    matrixHeight = bitmapHeight / charHeight;
    // The new canvas is black, so the drops start over rather than keep rows that no longer show
    // anything.
    InitDrops();
}

void TAboutBox::InitDrops()
{
    // Each column gets two drops, because drop i takes column i % matrixWidth. AddDrop caps the
    // total at MaxDrops.
    DropCount = 0;
    for (int i = 0; i < matrixWidth * 2; ++i)
        AddDrop();
}

void TAboutBox::AddDrop()
{
    // An empty matrix (a window narrower than one cell) has no column to give a drop.
    if (DropCount >= MaxDrops || matrixWidth <= 0 || matrixHeight <= 0)
        return;
    TDrop& drop = Drops[static_cast<size_t>(DropCount)];
    drop.column = DropCount % matrixWidth;
    // The start row is 0 to matrixHeight - 1, the speed 1 to 3 and the brightness 0 to 99.
    drop.row = random(matrixHeight);
    drop.speed = 1 + random(3);
    drop.brightness = random(100);
    drop.character = QChar();
    ++DropCount;
}

void TAboutBox::StepMatrix()
{
    // Every frame redraws each drop with a fresh random character, but a drop moves down only on
    // frames divisible by its speed; speed 3 moves on frames 0, 3, 6 and so on.
    for (int i = 0; i < DropCount; ++i) {
        TDrop& drop = Drops[static_cast<size_t>(i)];
        DrawDropChar(drop, MatrixChars.at(random(static_cast<int>(MatrixChars.size()))));
        if (FrameCounter % static_cast<std::uint32_t>(drop.speed) == 0) {
            ++drop.row;
            // With 31 rows, a drop moves past row 32 to row 33, then restarts at row 0 with a new
            // speed and brightness.
            if (drop.row > matrixHeight + 1) {
                drop.row = 0;
                drop.speed = 1 + random(3);
                drop.brightness = random(100);
            }
        }
    }
    ++FrameCounter;
}

void TAboutBox::DrawDropChar(TDrop& drop, QChar c)
{
    drop.character = c;
    const int x = drop.column * charWidth;
    // The cell 40 rows above the head is blanked, which caps the trail's length. With 31 rows and
    // the head at row 10, -30 wraps to -30 + 32 = 2.
    int eraseRow = drop.row - 40;
    while (eraseRow < 0)
        eraseRow += matrixHeight + 1;

    QPainter painter(&outCanvas);
    painter.fillRect(x, eraseRow * charHeight, charWidth, charHeight, Qt::black);
    painter.setFont(rainFont_);
    // Drawing at the ascent puts the top of the glyph at the top of its cell.
    const int baseline = painter.fontMetrics().ascent();
    // Each character covers its cell as opaque text does, so a new character never sits on top
    // of the one drawn there before.
    const auto drawCell = [&](int row, const QColor& color) {
        painter.fillRect(x, row * charHeight, charWidth, charHeight, Qt::black);
        painter.setPen(color);
        painter.drawText(x, row * charHeight + baseline, QString(drop.character));
    };
    // Row 0 has no cell above it, so a drop at the top draws only its head.
    if (drop.row > 0)
        drawCell(drop.row - 1, TrailColor(drop.brightness));
    drawCell(drop.row, HeadColor(drop.brightness));
}

void TAboutBox::onRainTick()
{
    StepMatrix();
    // update only schedules a paint; paintEvent then copies the canvas the step drew into.
    update();
}

void TAboutBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent leaves the area unpainted, so black is laid down before the canvas. The
    // canvas's pixel ratio maps its device pixels back to the window's logical size.
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, outCanvas);
}

void TAboutBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A new size needs a canvas of that size, and SetupMatrix restarts the drops.
    SetupMatrix();
}
