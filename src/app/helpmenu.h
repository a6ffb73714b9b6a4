// The Help menu and what its items open: the online help, the update check and the notice of a
// new version, the language, feedback and about windows; and Reset to Defaults, which restarts
// the program as a language change does.
#pragma once

#include "appidentity.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QMainWindow;
class QTimer;
class TChecker;
class TNewVer;
class TSettingsStore;

class HelpMenu : public QObject
{
    Q_OBJECT

public:
    // What the menu needs of the window it belongs to.
    struct TWindowHooks {
        // The arguments that hand the window's list and page to the restarted instance.
        std::function<QStringList()> restartArguments;
        // Drops changes the window still holds back, so that a reset does not write them again.
        std::function<void()> dropPendingSettings;
    };

    // Adds the menu to `window`'s menu bar.
    HelpMenu(const TAppIdentity& identity, TSettingsStore& settings, TWindowHooks hooks,
             QMainWindow* window);
    ~HelpMenu() override;

    void translate();
    // The update check begins a second after this; its notice shows over the window.
    void startUpdateCheck();
    // A language change restarts the program: off while a batch runs.
    void setLanguageChangeEnabled(bool enabled);

public slots:
    void openOnlineHelp();
    void showAbout();
    void chooseLanguage();
    void sendFeedback();
    void resetToDefaults();

private slots:
    // One tick of the update check: it starts on the first and is followed up once it is done.
    void pollUpdateCheck();

private:
    void onUpdateNotificationsToggled();

    const TAppIdentity identity_;
    TSettingsStore& settings_;
    TWindowHooks hooks_;
    QMainWindow* window_;

    QMenu* menu_ = nullptr;
    QAction* onlineHelpAction_ = nullptr;
    QAction* updateNotificationsAction_ = nullptr;
    QAction* languageAction_ = nullptr;
    QAction* sendFeedbackAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QTimer* updateCheckTimer_ = nullptr;
    // The update check of this run and the notice it may raise.
    std::unique_ptr<TChecker> checker_;
    TNewVer* newVersionNotice_ = nullptr;
};
