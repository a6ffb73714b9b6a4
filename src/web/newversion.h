// The notice that announces another version after the update check: a small borderless window in
// the top right corner that never takes the focus, can be dragged, links to the download and
// closes itself after eleven seconds.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;

class TNewVer : public QWidget
{
    Q_OBJECT

public:
    // `mainWindow` keeps the keyboard focus; `downloadUrl` is what the service announced and
    // `homePage` is opened instead when that is not an http or https address.
    TNewVer(QWidget* mainWindow, const QString& productName, const QString& newVersion,
            const QString& downloadUrl, const QString& homePage);

    // The address the link opens.
    QUrl LinkAddress() const;

    // The notice's widgets and timers, open to the tests. Inside the box frame: the program's
    // icon, a column with the heading over the download link, and a column for the close button.
    QWidget* boxFrame = nullptr;
    QLabel* programIcon = nullptr;
    QWidget* textColumn = nullptr;
    QLabel* headingLabel = nullptr;
    QLabel* downloadLink = nullptr;
    QWidget* closeColumn = nullptr;
    QToolButton* closeButton = nullptr;
    QTimer* appearTimer = nullptr;    // shows the notice once the event loop runs
    QTimer* countdownTimer = nullptr; // ticks once a second
    QTimer* hoverTimer = nullptr;     // follows the mouse over the link

    // Ticks of countdownTimer left until the notice closes itself.
    qint64 NoticeCountdown = 11;

public slots:
    void appear();
    void onCountdownTick();
    void updateLinkColour();
    void onDownloadLinkClicked();
    void onCloseClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillContents(const QString& productName, const QString& newVersion);
    void AnimateFromCentre(bool show);

    QWidget* mainWindow_;
    QString downloadUrl_;
    QString homePage_;
};
