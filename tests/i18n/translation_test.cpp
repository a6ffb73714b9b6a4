/*
 * Checks the global translation state: loading a language file from the language folder, looking
 * keys up with TranslateText, and switching Qt's own texts along with it. The fixture unloads any
 * language and points the folder at a new empty one; load writes a file there and loads it by
 * name. CurrentLanguage() shows the folder, the loaded file's path and the language name.
 * Afterwards every test unloads again, so English is back for the next one.
 */
#include "i18n/translation.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace
{

class TranslationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UnloadLanguageForTesting();
        // The trailing slash matters because load and the tests build paths as folder plus file
        // name.
        SetLanguageFolder(testenv::NewFolder(QStringLiteral("lang")) + QLatin1Char('/'));
    }
    void TearDown() override { UnloadLanguageForTesting(); }

    void load(const QByteArray& content, const QString& name = QStringLiteral("Test.lang.txt"))
    {
        // The file is written first and then loaded by its name, relative to the language folder.
        testenv::WriteFile(CurrentLanguage().folder + name, content);
        LoadLanguageFile(name);
    }
};

TEST_F(TranslationTest, NothingLoadedReturnsTheKey)
{
    // The file exists but is never loaded, so lookups still return the key unchanged.
    testenv::WriteFile(CurrentLanguage().folder + QStringLiteral("German.lang.txt"),
                       "{Start}Starten\n");
    EXPECT_EQ(TranslateText("Start"), QStringLiteral("Start"));
    // A missing file leaves filePath empty and the lookups untranslated.
    LoadLanguageFile(QStringLiteral("Missing.lang.txt"));
    EXPECT_TRUE(CurrentLanguage().filePath.isEmpty());
    EXPECT_EQ(TranslateText("Start"), QStringLiteral("Start"));
}

TEST_F(TranslationTest, LookupRules)
{
    // The lines end in LF, CR or CR LF, and the per-case comments below name which entry tests
    // what.
    load("\xEF\xBB\xBF{Add Files...}Dateien hinzuf\xC3\xBCgen...\r\n"
         "{Start}\n"
         "{Back} Zur\xC3\xBC"
         "ck\r"
         " {Next}Weiter\n"
         "{status}lower\n"
         "{Status}Erster\n"
         "{Status}Zweiter\n"
         "{Images}Bilder {mit} Klammer}\n"
         "{Resizing %s...}Verarbeite %s...\n"
         "free text line\n");
    struct Case {
        const char* key;
        QString expected;
    } cases[] = {
        {"Add Files...", QStringLiteral("Dateien hinzufügen...")}, // entry after a byte-order mark
        {"Start", QStringLiteral("Start")},                        // empty translation
        {"Back", QStringLiteral(" Zurück")},  // leading space kept, CR line end
        {"Next", QStringLiteral("Next")},     // line starts with a blank
        {"Status", QStringLiteral("Erster")}, // first of two lines wins
        {"status", QStringLiteral("lower")},  // keys are case-sensitive
        {"STATUS", QStringLiteral("STATUS")},
        {"Images", QStringLiteral("Bilder {mit} Klammer}")}, // later braces kept
        {"Unknown", QStringLiteral("Unknown")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateText(c.key), c.expected) << c.key;
    // The "%" inside the argument "100% a.png" is not taken as another placeholder; only the
    // template's %s is replaced.
    EXPECT_EQ(FillTemplate(TranslateText("Resizing %s..."), {QStringLiteral("100% a.png")}),
              QStringLiteral("Verarbeite 100% a.png..."));
}

TEST_F(TranslationTest, LanguageNameComesFromTheFileName)
{
    // The language name is the file name without ".lang.txt".
    load("{Start}Iniciar\n", QStringLiteral("PortugueseBrazil.lang.txt"));
    EXPECT_EQ(CurrentLanguage().name, QStringLiteral("PortugueseBrazil"));
    EXPECT_EQ(CurrentLanguage().filePath,
              CurrentLanguage().folder + QStringLiteral("PortugueseBrazil.lang.txt"));
    UnloadLanguageForTesting();
    // Without the ".lang.txt" ending the name stays empty, yet the file's entries still translate.
    load("{Start}Iniciar\n", QStringLiteral("Other.txt"));
    EXPECT_TRUE(CurrentLanguage().name.isEmpty());
    EXPECT_EQ(TranslateText("Start"), QStringLiteral("Iniciar"));
}

TEST_F(TranslationTest, UnreadableFileLeavesEnglish)
{
    const QString path = CurrentLanguage().folder + QStringLiteral("Locked.lang.txt");
    testenv::WriteFile(path, "{Start}Starten\n");
    // Write-only permission makes the file unreadable, so loading fails and English stays.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    LoadLanguageFile(QStringLiteral("Locked.lang.txt"));
    EXPECT_TRUE(CurrentLanguage().filePath.isEmpty());
    EXPECT_EQ(TranslateText("Start"), QStringLiteral("Start"));

    // A folder named like a language file cannot be read as one either.
    QDir().mkdir(CurrentLanguage().folder + QStringLiteral("Folder.lang.txt"));
    LoadLanguageFile(QStringLiteral("Folder.lang.txt"));
    EXPECT_EQ(TranslateText("Start"), QStringLiteral("Start"));
}

TEST(WithoutAccelerator, DropsTheMarkInEveryFormTheLanguageFilesUse)
{
    // "&&" becomes a single "&", a trailing lone "&" stays, and a mark in brackets disappears with
    // its brackets. In the Korean case the blank before the brackets goes too.
    const std::pair<const char*, const char*> cases[] = {
        {"&Add Files...", "Add Files..."},
        {"Add F&older...", "Add Folder..."},
        {"S&TOP", "STOP"},
        {"Fish && Chips", "Fish & Chips"},
        {"ファイルを追加(&A)...", "ファイルを追加..."},
        {"파일 추가 (&A)", "파일 추가"},
        {"Trailing &", "Trailing &"},
        {"No mark", "No mark"},
    };
    for (const auto& [marked, shown] : cases)
        EXPECT_EQ(WithoutAccelerator(QString::fromUtf8(marked)), QString::fromUtf8(shown))
            << marked;
}

// Qt's own dialogs and standard buttons follow the language file, from the system's Qt
// translations, and go back to English with it.
TEST_F(TranslationTest, QtsOwnTextsFollowTheLanguageFile)
{
    // The text Qt's standard Cancel button takes, without building one.
    const auto cancelText = [] {
        // The context and source text select the string that Qt's standard Cancel button uses.
        return WithoutAccelerator(QCoreApplication::translate("QPlatformTheme", "Cancel"));
    };
    // INFO:Language Code picks the system's Qt translation, so these checks need Qt's German
    // translations installed.
    load("{INFO:Language Code}de\n{Start}Starten\n", QStringLiteral("German.lang.txt"));
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
    // Unloading the language also returns Qt's own texts to English.
    UnloadLanguageForTesting();
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    // A code the system has no translation for leaves Qt in English.
    load("{INFO:Language Code}xx\n", QStringLiteral("Other.lang.txt"));
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

} // namespace
