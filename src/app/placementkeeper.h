// A top-level window's size, place and maximised state kept under one key of settings.ini: put
// back where they fit a screen of today, and written again once moving or resizing pauses.
#pragma once

#include "settingsstore.h"

#include <QObject>
#include <QSize>
#include <QString>

class QTimer;
class QWidget;

class PlacementKeeper : public QObject
{
    Q_OBJECT

public:
    // Watches `window`, whose child it becomes.
    PlacementKeeper(QWidget* window, const QString& key, TSettingsAccess settings);

    // Places the window as stored; with nothing stored that fits, `firstStart` centred on the
    // primary screen. True when a stored placement was found.
    bool restore(QSize firstStart);
    // Writes a change that still waits for its pause.
    void flush();
    // Forgets a change that waits: nothing more is written for it.
    void drop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void store();

    QWidget* window_;
    QString key_;
    TSettingsAccess settings_;
    QTimer* pause_;
};
