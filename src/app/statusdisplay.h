// What the main window says about its work: the progress bar under the pages, and in the status
// bar the last message and how far a running batch is, also on the desktop's launcher; the end of
// a batch is announced on the desktop when the window is not the active one.
#pragma once

#include <QObject>

struct TBatchSummary;
class QLabel;
class QMainWindow;
class QProgressBar;
class QTimer;

class StatusDisplay : public QObject
{
    Q_OBJECT

public:
    // Adds the status bar's texts to `window`; the progress bar is placed by the window.
    // `productName`: whose announcement the desktop shows.
    StatusDisplay(QMainWindow* window, QString productName);

    QProgressBar* progressBar() const { return progressBar_; }

    void showMessage(const QString& text);
    // A note on what the user just did ("6 files already in the list, not added again"): it goes
    // after a few seconds, or when another message takes its place, so that it does not stay to
    // describe a list that has changed since.
    void showNote(const QString& text);
    void showStarted();
    // A stopped batch's bar stays where it stopped, in the colour of a paused task, so that it
    // cannot be taken for one that still runs.
    void showStopped();
    void showProgress(double overall, const QString& text);
    void showFinished(const TBatchSummary& summary);
    // No batch runs any more: its count and the launcher's bar go.
    void showIdle();
    // The words a batch ended with describe the list it left; rows that come or go make them
    // stale.
    void clearBatchEnding();

private:
    QMainWindow* window_;
    QString productName_;
    QProgressBar* progressBar_;
    QLabel* statusText_;
    QLabel* statusProgress_; // "3 / 31" and the time left while a batch runs
    QTimer* noteTimer_;
};
