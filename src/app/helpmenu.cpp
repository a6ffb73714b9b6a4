/*
 * Builds the Help menu in the main window's menu bar and connects each item to a slot that opens
 * its page, form or box. The item texts are empty until translate() is called. The update check
 * runs on a one-second timer that startUpdateCheck starts. The first tick creates the checker, and
 * later ticks poll it until it finishes. Then the timer stops, the notifications item becomes
 * usable and shows the stored choice, and a new version raises a single notice. Reset to Defaults
 * deletes settings.ini and starts a new instance before quitting.
 */
#include "helpmenu.h"

#include "about/about.h"
#include "i18n/translateform.h"
#include "i18n/translation.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "settingsstore.h"
#include "web/checker.h"
#include "web/feedbackform.h"
#include "web/newversion.h"
#include "widgetkit.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>

HelpMenu::HelpMenu(const TAppIdentity& identity, TSettingsStore& settings, TWindowHooks hooks,
                   QMainWindow* window)
    : QObject(window), identity_(identity), settings_(settings), hooks_(std::move(hooks)),
      window_(window)
{
    setObjectName(QStringLiteral("helpMenu"));
    // The menu's title is set by translate().
    menu_ = window->menuBar()->addMenu(QString());
    menu_->setObjectName(QStringLiteral("helpMenu"));
    onlineHelpAction_ = addMenuAction(menu_, "onlineHelpAction", "help");
    onlineHelpAction_->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 opens the help from any window of the application, not only from this one.
    onlineHelpAction_->setShortcutContext(Qt::ApplicationShortcut);
    menu_->addSeparator();
    updateNotificationsAction_ = addMenuAction(menu_, "updateNotificationsAction", nullptr);
    updateNotificationsAction_->setCheckable(true);
    // The item stays checked and disabled until pollUpdateCheck learns the stored choice.
    updateNotificationsAction_->setChecked(true);
    updateNotificationsAction_->setEnabled(false);
    menu_->addSeparator();
    languageAction_ = addMenuAction(menu_, "languageAction", "flag");
    sendFeedbackAction_ = addMenuAction(menu_, "sendFeedbackAction", "feedback");
    aboutAction_ = addMenuAction(menu_, "aboutAction", "about");

    connect(onlineHelpAction_, &QAction::triggered, this, &HelpMenu::openOnlineHelp);
    connect(updateNotificationsAction_, &QAction::triggered, this,
            &HelpMenu::onUpdateNotificationsToggled);
    connect(languageAction_, &QAction::triggered, this, &HelpMenu::chooseLanguage);
    connect(sendFeedbackAction_, &QAction::triggered, this, &HelpMenu::sendFeedback);
    connect(aboutAction_, &QAction::triggered, this, &HelpMenu::showAbout);

    updateCheckTimer_ = new QTimer(this);
    updateCheckTimer_->setObjectName(QStringLiteral("updateCheckTimer"));
    // The timer repeats; only pollUpdateCheck stops it, once the check is finished.
    updateCheckTimer_->setInterval(1000);
    connect(updateCheckTimer_, &QTimer::timeout, this, &HelpMenu::pollUpdateCheck);
}

HelpMenu::~HelpMenu() = default;

void HelpMenu::translate()
{
    menu_->setTitle(TranslateText("&Help"));
    onlineHelpAction_->setText(TranslateText("Online &Help"));
    updateNotificationsAction_->setText(TranslateText("&Update Notifications"));
    languageAction_->setText(TranslateText("&Language..."));
    sendFeedbackAction_->setText(TranslateText("Send &Feedback..."));
    aboutAction_->setText(TranslateText("&About..."));
}

void HelpMenu::startUpdateCheck()
{
    updateCheckTimer_->start();
}

void HelpMenu::setLanguageChangeEnabled(bool enabled)
{
    languageAction_->setEnabled(enabled);
}

void HelpMenu::openOnlineHelp()
{
    const QString slug =
        identity_.productName.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    const QUrl address(QStringLiteral("http://%1/help/%2/").arg(identity_.webHost, slug));
    // When nothing can open the address, the callback shows it in a warning box so the user can
    // copy it.
    platform::ShellOpen(address, window_, [this, address] {
        platform::MessageBox(window_,
                             TranslateText("Nothing on this computer could open the page. Its "
                                           "address, to copy:") +
                                 QStringLiteral("\n\n") + address.toString(),
                             TranslateText("WARNING"), platform::TMessageIcon::Warning);
    });
}

void HelpMenu::showAbout()
{
    // The box deletes itself when it closes.
    auto* box = new TAboutBox(identity_.productName, identity_.version, identity_.webHost,
                              identity_.dataFolder, window_);
    box->exec();
}

void HelpMenu::chooseLanguage()
{
    // The form gets the settings folder, a writer that stores the chosen file under
    // "LanguageFile", a way to ask for confirmation, the host, and the hook that supplies the
    // arguments for the restarted instance.
    TTranslateForm form(window_, {settings_.Folder(),
                                  [this](const QString& file) {
                                      settings_.Write(QStringLiteral("LanguageFile"), file);
                                  },
                                  [this](const QString& message, const QString& caption) {
                                      return askConfirmation(window_, message, caption);
                                  },
                                  identity_.webHost, hooks_.restartArguments});
    form.exec();
}

void HelpMenu::sendFeedback()
{
    TFeedbackForm form(
        {identity_.title, identity_.productName, identity_.version, identity_.webHost}, window_);
    form.exec();
}

void HelpMenu::resetToDefaults()
{
    if (!askConfirmation(window_, TranslateText("Restart Application?"),
                         TranslateText("Confirmation")))
        return;
    // A typed destination or quality, or the window's placement, must not bring the old
    // settings back.
    hooks_.dropPendingSettings();
    // With the file gone, the new instance starts from default settings.
    QFile::remove(settings_.Folder() + QStringLiteral("settings.ini"));
    QCoreApplication::processEvents();
    // The new instance is started without arguments, and then this one quits.
    platform::StartDetached(platform::ExecutablePath(), {});
    QApplication::quit();
}

void HelpMenu::pollUpdateCheck()
{
    // The first tick only creates the checker; the following ticks, one second apart, ask whether
    // it has finished.
    if (!checker_) {
        CheckerConfig config;
        config.AppTitle = identity_.title;
        config.AppVersion = identity_.version;
        config.Host = identity_.webHost;
        config.StorePath = CheckerStorePath(identity_.companyName, identity_.productName);
        // Important messages from the checker show as warning boxes over the window.
        config.ShowImportant = [this](const QString& text, const QString& caption) {
            platform::MessageBox(window_, text, caption, platform::TMessageIcon::Warning);
        };
        checker_ = std::make_unique<TChecker>(std::move(config));
        return;
    }
    if (!checker_->CheckFinished())
        return;
    updateCheckTimer_->stop();
    updateNotificationsAction_->setEnabled(true);
    // A stored choice of 0 shows as an unchecked item.
    if (checker_->ShowUpdate() == 0)
        updateNotificationsAction_->setChecked(false);
    // The check on newVersionNotice_ means at most one notice is created for this run.
    if (checker_->NewVersionFound() && !newVersionNotice_)
        newVersionNotice_ = new TNewVer(window_, identity_.productName, checker_->NewVersion(),
                                        checker_->CurrentURL(),
                                        QStringLiteral("http://%1/").arg(identity_.webHost));
}

void HelpMenu::onUpdateNotificationsToggled()
{
    // The menu item has already toggled its check mark; the choice counts from the next start.
    if (checker_)
        checker_->WriteShowUpdate(updateNotificationsAction_->isChecked() ? 1 : 0);
}
