/*
 * Drives the main window's progress bar and two status-bar labels through a batch: showStarted,
 * showProgress again and again, then showStopped or showFinished, then showIdle; clearBatchEnding
 * removes what is left once the list changes. Messages and notes share the left label, and a
 * single-shot timer clears notes only. Progress is mirrored to the desktop launcher entry named
 * here, and turned off by showIdle.
 */
#include "statusdisplay.h"

#include "batch/batchsummary.h"
#include "i18n/shownnumbers.h"
#include "i18n/translation.h"
#include "platform/desktopstatus.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

namespace
{

const QString launcherName = QStringLiteral("grandora.desktop");

} // namespace

StatusDisplay::StatusDisplay(QMainWindow* window, QString productName)
    : QObject(window), window_(window), productName_(std::move(productName)),
      progressBar_(new QProgressBar(window)), statusText_(new QLabel(window->statusBar())),
      statusProgress_(new QLabel(window->statusBar())), noteTimer_(new QTimer(this))
{
    noteTimer_->setObjectName(QStringLiteral("statusNoteTimer"));
    // Fires once, six seconds after the latest note, and then clears the label.
    noteTimer_->setSingleShot(true);
    noteTimer_->setInterval(6000);
    connect(noteTimer_, &QTimer::timeout, statusText_, &QLabel::clear);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setFixedHeight(17);
    progressBar_->setTextVisible(false);
    // 0 to 100 until showStarted widens the range to 1000.
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);

    window->statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setMinimumWidth(50);
    statusText_->setTextFormat(Qt::PlainText);
    // Stretch 1 gives the message the spare width; the progress label is permanent, so it stays at
    // the right edge however long the message is.
    window->statusBar()->addWidget(statusText_, 1);
    statusProgress_->setObjectName(QStringLiteral("statusProgress"));
    statusProgress_->setTextFormat(Qt::PlainText);
    window->statusBar()->addPermanentWidget(statusProgress_);
}

void StatusDisplay::showMessage(const QString& text)
{
    // Stopping the timer keeps the timeout of an earlier note from erasing this message.
    noteTimer_->stop();
    statusText_->setText(text);
}

void StatusDisplay::showNote(const QString& text)
{
    statusText_->setText(text);
    // start() restarts a timer that already runs, so each new note gets the full six seconds.
    noteTimer_->start();
}

void StatusDisplay::showStarted()
{
    progressBar_->setRange(0, 1000);
    // A default palette undoes the orange that showStopped gave a previous batch.
    progressBar_->setPalette(QPalette()); // running: the bar's own colours
}

void StatusDisplay::showStopped()
{
    QPalette stopped = progressBar_->palette();
    stopped.setColor(QPalette::Highlight, QColor(0xd0, 0x90, 0x10));
    progressBar_->setPalette(stopped);
}

void StatusDisplay::showProgress(double overall, const QString& text)
{
    // `overall` is a fraction from 0 to 1 scaled to the bar's maximum: 0.25 on a range of 1000
    // gives 250. The launcher takes the fraction itself.
    progressBar_->setValue(qRound(overall * progressBar_->maximum()));
    statusProgress_->setText(text);
    platform::SetLauncherProgress(launcherName, overall, true);
}

void StatusDisplay::showFinished(const TBatchSummary& summary)
{
    progressBar_->setValue(progressBar_->maximum());
    // A user who is at the window sees the full bar; only an inactive window gets a desktop
    // notification.
    if (!window_->isActiveWindow())
        platform::ShowNotification(
            productName_, TranslateText("The batch has ended"),
            FillTemplate(TranslateText("%s completed, %s failed"),
                         {ShownNumber(summary.completed), ShownNumber(summary.failed)}));
}

void StatusDisplay::showIdle()
{
    statusProgress_->clear();
    platform::SetLauncherProgress(launcherName, 0, false);
}

void StatusDisplay::clearBatchEnding()
{
    statusText_->clear();
    // Both the value and the colour of a stopped bar are reset.
    progressBar_->setValue(progressBar_->minimum());
    progressBar_->setPalette(QPalette());
}
