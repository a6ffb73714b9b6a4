/*
 * Checks where settings live and how the settings store reads, writes and reports trouble.
 * ChooseSettingsFolder takes the program folder if it is writable and otherwise a folder under the
 * user's configuration, creating it. TSettingsStore is opened on a folder, then read and written
 * by key, and the tests check what it does to the file on disk and which messages it shows through
 * the scripted dialogs. Bad files, a very large file and a file that becomes read-only each leave
 * the store working from memory.
 */
#include "app/settingsstore.h"
#include "platform/dialogs.h"
#include "platform/oserror.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace
{

TEST(SettingsFolderTest, BesideTheProgramWhenWritableElseInTheUsersConfig)
{
    const QString program = testenv::NewFolder(QStringLiteral("program"));
    // A fresh writable folder is chosen itself, returned with a trailing slash.
    EXPECT_EQ(ChooseSettingsFolder(program, QStringLiteral("Zelmora"), QStringLiteral("Grandora")),
              program + QLatin1Char('/'));

    const QString expected =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Zelmora/Grandora/");
    // With a file named chk.tmp already in the program folder the choice falls back to the
    // configuration folder under XDG_CONFIG_HOME.
    testenv::WriteFile(program + QStringLiteral("/chk.tmp"), "");
    EXPECT_EQ(ChooseSettingsFolder(program, QStringLiteral("Zelmora"), QStringLiteral("Grandora")),
              expected);
    // The fallback folder is created, not only named.
    EXPECT_TRUE(QDir(expected).exists());

    const QString readOnly = testenv::NewFolder(QStringLiteral("program"));
    // Read and execute only, so the folder cannot be written and the fallback is chosen again.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ChooseSettingsFolder(readOnly, QStringLiteral("Zelmora"), QStringLiteral("Grandora")),
              expected);
}

// Files beside the program that cannot serve as settings. One that was read and found to be no
// settings file is replaced; one that could not be read is left exactly as it is, told about once,
// and the program runs on defaults in memory.
TEST(SettingsStoreTest, BadFilesNeverStopTheStoreAndUnreadOnesStayUntouched)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
        // The text the single message must contain; empty means the file was read, found to be no
        // settings file, and replaced without a message.
        QString reason; // empty: read and found invalid
    };
    const Case cases[] = {
        {"a folder", [](const QString& p) { QDir().mkpath(p); },
         QStringLiteral("Not a regular file")},
        {"a link to an endless device",
         [](const QString& p) { QFile::link(QStringLiteral("/dev/zero"), p); },
         QStringLiteral("Not a regular file")},
        {"a file the user may not read",
         [](const QString& p) {
             testenv::WriteFile(p, "[Settings]\nModel=Photo\n");
             // No permissions at all, so opening fails with EACCES.
             QFile::setPermissions(p, {});
         },
         platform::SystemErrorText(EACCES)},
        {"a 50 MB line",
         [](const QString& p) {
             // A line of 50 << 20 bytes, 52,428,800, is refused with EFBIG rather than read.
             testenv::WriteFile(p, "[Settings]\nModel=" + QByteArray(50 << 20, 'x') + '\n');
         },
         platform::SystemErrorText(EFBIG)},
        {"a binary file",
         [](const QString& p) {
             testenv::WriteFile(p, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xd8", 18));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DialogScript script;
        platform::EnableDialogScriptForTesting(&script);
        const QString folder = testenv::NewFolder(QStringLiteral("settings")) + QLatin1Char('/');
        const QString path = folder + QStringLiteral("settings.ini");
        c.make(path);
        // A snapshot of the entry as it stands, to prove afterwards that an unread file was not
        // changed.
        const QByteArray before = testenv::EntryState(path);

        TSettingsStore store;
        store.Open(folder);
        // Called twice so the test can check that the problem is told only once.
        store.ReportUnreadableFile();
        store.ReportUnreadableFile();
        // Nothing usable was read, so a key reads as empty.
        EXPECT_EQ(store.Read(QStringLiteral("Model")), QString());
        store.Write(QStringLiteral("Model"), QStringLiteral("Photo"));
        store.Write(QStringLiteral("Action"), QStringLiteral("ResizeOriginal"));
        // Writes still reach memory when the file is left alone.
        EXPECT_EQ(store.Read(QStringLiteral("Model")), QStringLiteral("Photo"));
        platform::EnableDialogScriptForTesting(nullptr);

        if (c.reason.isEmpty()) {
            EXPECT_TRUE(script.shown.empty());
            // A replaced file holds just the two written keys under one section, with a closing
            // blank line.
            EXPECT_EQ(testenv::ReadFile(path),
                      "[Settings]\nModel=Photo\nAction=ResizeOriginal\n\n");
        } else {
            EXPECT_EQ(testenv::EntryState(path), before);
            ASSERT_EQ(script.shown.size(), 1u);
            EXPECT_TRUE(script.shown[0].text.contains(path)) << script.shown[0].text.toStdString();
            EXPECT_TRUE(script.shown[0].text.contains(c.reason))
                << script.shown[0].text.toStdString();
            // No other files remain beside settings.ini.
            EXPECT_EQ(testenv::FolderEntries(folder), QStringList{QStringLiteral("settings.ini")});
        }
    }
}

TEST(SettingsStoreTest, ManyKeysAllReadBackWithTheFirstOfEachNameWinning)
{
    constexpr int keys = 100000;
    QByteArray text = "[Settings]\n";
    for (int i = 0; i < keys; ++i)
        text += "Key" + QByteArray::number(i) + '=' + QByteArray::number(i * 7) + '\n';
    // After the keys come a foreign section and a section whose name differs only in case,
    // repeating KEY5 and adding Model.
    text += "[Other]\nx=1\n[SETTINGS]\nKEY5=later\nModel=Photo\n";
    const QString folder = testenv::NewFolder(QStringLiteral("settings")) + QLatin1Char('/');
    testenv::WriteFile(folder + QStringLiteral("settings.ini"), text);

    TSettingsStore store;
    store.Open(folder);
    for (int i = 0; i < keys; ++i)
        ASSERT_EQ(store.Read(QStringLiteral("key%1").arg(i)), QString::number(i * 7)) << i;
    // Model comes from the later section, so a section whose name differs only in case is read as
    // well.
    EXPECT_EQ(store.Read(QStringLiteral("Model")), QStringLiteral("Photo"));
    // Opening and reading leave the file byte for byte as written.
    EXPECT_EQ(testenv::ReadFile(folder + QStringLiteral("settings.ini")), text);
}

TEST(SettingsStoreTest, WriteFailureIsShownOnceAndValueKeptInMemory)
{
    platform::DialogScript script;
    platform::EnableDialogScriptForTesting(&script);
    const QString folder = testenv::NewFolder(QStringLiteral("settings")) + QLatin1Char('/');
    TSettingsStore store;
    store.Open(folder);
    store.Write(QStringLiteral("Model"), QStringLiteral("Photo"));
    // The first write created the file; it is made read-only so the writes below fail.
    QFile::setPermissions(folder + QStringLiteral("settings.ini"), QFileDevice::ReadOwner);

    store.Write(QStringLiteral("Destination"), QStringLiteral("/a"));
    store.Write(QStringLiteral("Destination"), QStringLiteral("/ab"));
    store.Write(QStringLiteral("Destination"), QStringLiteral("/x\nModel=Artwork"));
    platform::EnableDialogScriptForTesting(nullptr);

    // Three failing writes raise one error message naming the file.
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].icon, platform::TMessageIcon::Error);
    EXPECT_TRUE(script.shown[0].text.contains(QStringLiteral("settings.ini")));
    // "/ab" is kept in memory although it never reached the file, and the value with a line break
    // neither replaced it nor changed Model.
    EXPECT_EQ(store.Read(QStringLiteral("Destination")), QStringLiteral("/ab"));
    EXPECT_EQ(store.Read(QStringLiteral("Model")), QStringLiteral("Photo"));
}

} // namespace
