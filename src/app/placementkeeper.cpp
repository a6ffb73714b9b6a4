/*
 * Saves and restores one window's size, position and maximised state. restore() reads the stored
 * text under the key and fits it to the available areas of the screens. It then applies it and
 * cancels any write that placing the window started. While the window is visible, every resize,
 * move or state change restarts a single-shot pause, so store() writes only once the changes stop.
 * Closing the window, or calling flush(), writes a change still waiting for its pause; drop()
 * forgets it.
 */
#include "placementkeeper.h"

#include "windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

PlacementKeeper::PlacementKeeper(QWidget* window, const QString& key, TSettingsAccess settings)
    : QObject(window), window_(window), key_(key), settings_(std::move(settings)),
      pause_(new QTimer(this))
{
    setObjectName(QStringLiteral("placementKeeper"));
    pause_->setObjectName(QStringLiteral("placementPause"));
    pause_->setSingleShot(true);
    // Each new event restarts the 500 ms wait, so a whole drag or resize ends in a single write.
    pause_->setInterval(500);
    connect(pause_, &QTimer::timeout, this, &PlacementKeeper::store);
    window_->installEventFilter(this);
}

bool PlacementKeeper::restore(QSize firstStart)
{
    const std::optional<TWindowPlacement> stored =
        ParseWindowPlacement(settings_.read ? settings_.read(key_) : QString());
    QList<QRect> screens;
    // The primary screen's area goes into the list ahead of every screen's area.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    window_->setGeometry(
        PlaceWindow(stored ? std::optional(stored->geometry) : std::nullopt, screens, firstStart));
    if (stored && stored->maximized)
        window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
    // Setting the geometry or maximising can raise the events that start the pause; stopping it
    // means restoring alone writes nothing back.
    pause_->stop();
    return stored.has_value();
}

void PlacementKeeper::flush()
{
    if (pause_->isActive())
        store();
}

void PlacementKeeper::drop()
{
    pause_->stop();
}

void PlacementKeeper::store()
{
    pause_->stop();
    if (!settings_.write)
        return;
    const bool maximized = window_->isMaximized();
    // A maximised window stores its normal geometry, so un-maximising after a restart returns it
    // to its earlier size.
    const QString text = WindowPlacementText(
        {maximized ? window_->normalGeometry() : window_->geometry(), maximized});
    // Showing a window moves it where it already is; that is no change to write.
    if (!settings_.read || text != settings_.read(key_))
        settings_.write(key_, text);
}

bool PlacementKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::WindowStateChange:
            // Events on a hidden window, such as the geometry set before it is first shown, start
            // no write.
            if (window_->isVisible())
                pause_->start();
            break;
        case QEvent::Close:
            // A change still waiting is written now, before the window goes.
            flush();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
