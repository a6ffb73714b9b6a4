/*
 * Keeps the "Settings" section of settings.ini in memory and writes each change to disk at once.
 * ChooseSettingsFolder picks the folder, Open loads the file from it, and Read and Write go
 * through the loaded file; Access wraps those two for callers that take only a read/write pair.
 * Until Open has run, Read returns empty and Write does nothing. A file that could not be read is
 * remembered, so that Write keeps changes in memory only and ReportUnreadableFile can tell the
 * user once.
 */
#include "settingsstore.h"

#include "i18n/translation.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/oserror.h"

#include <QDir>
#include <QFile>

namespace
{

const QString settingsSection = QStringLiteral("Settings");

} // namespace

QString ChooseSettingsFolder(const QString& executableFolder, const QString& companyName,
                             const QString& productName)
{
    // The executable's folder is returned as given, with a trailing '/' added so that a file name
    // can be appended directly.
    if (platform::IsFolderWritable(executableFolder)) {
        QString folder = executableFolder;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder;
    }
    const QString appData = platform::AppDataFolder();
    // QDir::mkdir makes one level only, so each parent is made in turn; its result is ignored, so
    // folders that exist already are fine.
    QDir().mkdir(appData);
    QDir().mkdir(appData + QLatin1Char('/') + companyName);
    const QString folder =
        appData + QLatin1Char('/') + companyName + QLatin1Char('/') + productName;
    QDir().mkdir(folder);
    return folder + QLatin1Char('/');
}

void TSettingsStore::Open(const QString& folder)
{
    folder_ = folder;
    // Reset so that a second Open starts fresh: an unreadable state or message from an earlier
    // file does not carry over.
    unreadable_.reset();
    unreadableShown_ = false;
    const QString path = folder + QStringLiteral("settings.ini");
    try {
        ini_ = std::make_unique<platform::IniFile>(path);
    } catch (const platform::IniUnreadableError& error) {
        // Nothing is known of what it holds: it may be the user's, or not ours to replace.
        unreadable_ = error;
        // An empty file over the same path keeps the store usable; Write sees unreadable_ and
        // skips UpdateFile, so the file on disk is never touched.
        ini_ = std::make_unique<platform::IniFile>(platform::IniFile::Empty(path));
    } catch (const platform::IniError&) {
        // Any other IniError means the file was read but not accepted. It is removed so it is not
        // parsed again, and the store starts empty.
        QFile::remove(path);
        ini_ = std::make_unique<platform::IniFile>(platform::IniFile::Empty(path));
    }
}

void TSettingsStore::ReportUnreadableFile()
{
    if (!unreadable_ || unreadableShown_)
        return;
    unreadableShown_ = true;
    // A code of 0 carries no system error to describe, as for a path that is not a regular file,
    // so a fixed reason is given instead.
    const QString reason = unreadable_->code() ? platform::SystemErrorText(unreadable_->code())
                                               : TranslateText("Not a regular file");
    const QString problem = FillTemplate(TranslateText("The settings file %s cannot be read: %s"),
                                         {unreadable_->fileName(), reason});
    platform::MessageBox(
        nullptr,
        problem + QStringLiteral("\n\n") +
            TranslateText("The program uses default settings, and changes will not be saved."),
        TranslateText("Error"), platform::TMessageIcon::Error);
}

TSettingsAccess TSettingsStore::Access()
{
    // Both lambdas capture this and go through Read and Write, so a holder of the pair gets the
    // same behaviour as a direct caller, including no-ops before Open.
    return {[this](const QString& key) { return Read(key); },
            [this](const QString& key, const QString& value) { Write(key, value); }};
}

QString TSettingsStore::Read(const QString& key) const
{
    return ini_ ? ini_->ReadString(settingsSection, key, QString()) : QString();
}

void TSettingsStore::Write(const QString& key, const QString& value)
{
    if (!ini_)
        return;
    try {
        ini_->WriteString(settingsSection, key, value);
        // The value is always kept in memory, but the file is rewritten only when it was readable,
        // so an unreadable settings.ini stays exactly as it was.
        if (!unreadable_)
            ini_->UpdateFile();
    } catch (const platform::IniError& error) {
        // One message is enough to tell the user; every later change would fail the same way.
        // A store over an unreadable file has said already that changes are not kept.
        if (writeFailureShown_ || unreadable_)
            return;
        writeFailureShown_ = true;
        platform::MessageBox(nullptr, error.message(), TranslateText("Error"),
                             platform::TMessageIcon::Error);
    }
}
