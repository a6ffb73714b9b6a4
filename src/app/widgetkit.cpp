/*
 * Helpers that windows use to build widgets with common settings: icons from resources by name,
 * buttons of fixed width, bars of fixed height, and menu items whose text is set later.
 * scaleDimension converts design pixels drawn at 96 dpi for the primary screen, and wrappingTip
 * uses it to bound a tooltip's width. askConfirmation puts the platform Yes/No question over a
 * window with translated buttons.
 */
#include "widgetkit.h"

#include "i18n/translation.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <cmath>

QIcon namedIcon(const char* name)
{
    return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
}

QPushButton* makeButton(QWidget* parent, const char* objectName, const char* icon, int width)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(namedIcon(icon));
    button->setFixedWidth(width);
    return button;
}

QAction* addMenuAction(QMenu* menu, const char* objectName, const char* icon)
{
    QAction* item = menu->addAction(QString());
    item->setObjectName(QLatin1String(objectName));
    if (icon)
        item->setIcon(namedIcon(icon));
    return item;
}

QWidget* makeBar(QWidget* parent, const char* objectName, int height)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QLatin1String(objectName));
    bar->setFixedHeight(height);
    auto* layout = new QHBoxLayout(bar);
    // Margins of 4 pixels on every side, not scaled.
    layout->setContentsMargins(4, 4, 4, 4);
    return bar;
}

int scaleDimension(int x)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the factor falls back to 1. At 144 dpi, scaleDimension(420) gives 420
    // * 144 / 96 = 630.
    const int screenDpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
    return static_cast<int>(std::lround(static_cast<double>(x) * screenDpi / 96.0));
}

void shrinkFontToFit(QLabel* label, int maximumWidth)
{
    QFont font = label->font();
    // An accelerator's "&" takes no room: it underlines the letter after it.
    while (font.pointSize() > 1 &&
           QFontMetrics(font).size(Qt::TextShowMnemonic, label->text()).width() > maximumWidth)
        font.setPointSize(font.pointSize() - 1);
    label->setFont(font);
}

bool askConfirmation(QWidget* window, const QString& message, const QString& caption,
                     bool noIsDefault)
{
    // setWindowFlag hides a shown window, so show() follows each change, both when the flag is
    // lifted and when it is put back.
    const bool onTop = window->windowFlags() & Qt::WindowStaysOnTopHint;
    if (onTop) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        window->show();
    }
    const platform::TAnswer answer = platform::AskYesNo(
        window, message, caption, TranslateText("Yes"), TranslateText("No"), noIsDefault);
    if (onTop) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->show();
    }
    return answer == platform::TAnswer::Yes;
}

QString wrappingTip(const QString& text)
{
    const int width = scaleDimension(420);
    // Measured as one line; a tip that fits is returned unchanged. A longer one is HTML-escaped,
    // so that '<' or '&' in a file name show as they are, and wrapped in a table of the scaled
    // width.
    if (QFontMetrics(QToolTip::font()).horizontalAdvance(text) <= width)
        return text;
    return QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
        .arg(width)
        .arg(text.toHtmlEscaped());
}
