/*
 * Tests how a translation file is chosen and found. Each LoadLanguage case builds a fresh program
 * folder whose Languages files translate "Start" to their own file name, so TranslateText("Start")
 * shows which file was loaded. The choice depends on the stored setting, a LanguageCodes.csv table
 * and the user's language id. The loaded language is global, so the fixture unloads it before and
 * after each case. Further tests cover listing .lang.txt files and turning locale names and
 * environment variables into language ids.
 */
#include "i18n/languageselection.h"
#include "i18n/translation.h"
#include "platform/userlanguage.h"
#include "support/testenv.h"

#include <QDir>
#include <gtest/gtest.h>

namespace
{

struct CodesCase {
    const char* name;
    QByteArray csv; // empty: no LanguageCodes.csv
    QStringList files;
    QString setting;
    // The user's language id, looked up in the table's first column when the setting is blank.
    std::uint16_t userLanguage;
    QString expectedName; // CurrentLanguage().name after loading; empty: English
};

class LoadLanguageTest : public ::testing::TestWithParam<CodesCase>
{
protected:
    // Unloading before and after each case keeps one case's language from answering the next
    // case's TranslateText.
    void SetUp() override { UnloadLanguageForTesting(); }
    void TearDown() override { UnloadLanguageForTesting(); }
};

TEST_P(LoadLanguageTest, PicksTheExpectedFile)
{
    const CodesCase& c = GetParam();
    // A new folder for each case, so files from earlier cases cannot be picked.
    const QString exe = testenv::NewFolder(QStringLiteral("exe")) + QLatin1Char('/');
    QDir().mkpath(exe + QStringLiteral("Languages"));
    // Each file's only entry is {Start}<its own name>, e.g. {Start}German.lang.txt.
    for (const QString& file : c.files)
        testenv::WriteFile(exe + QStringLiteral("Languages/") + file,
                           "{Start}" + file.toUtf8() + "\n");
    if (!c.csv.isEmpty())
        testenv::WriteFile(exe + QStringLiteral("Languages/LanguageCodes.csv"), c.csv);

    LoadLanguage(c.setting, exe, c.userLanguage);

    // The folder is reported even when English, meaning no file, is chosen.
    EXPECT_EQ(CurrentLanguage().folder, exe + QStringLiteral("Languages"));
    EXPECT_EQ(CurrentLanguage().name, c.expectedName);
    // With nothing loaded, the key itself comes back.
    EXPECT_EQ(TranslateText("Start"), c.expectedName.isEmpty()
                                          ? QStringLiteral("Start")
                                          : c.expectedName + QStringLiteral(".lang.txt"));
}

// Builds an FF FE byte-order mark followed by the string's UTF-16 code units, two bytes each, so
// the table reader is exercised on UTF-16 text.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

const QStringList germanAndFrench{QStringLiteral("German.lang.txt"),
                                  QStringLiteral("French.lang.txt")};

// These cases pin the table's rules. Columns are trimmed and ASCII letters in file names folded,
// but the id is compared as text, so 01031 misses 1031. The first line for an id wins even if its
// file is absent, and a region without its own line gets no fallback. A blank setting defers to
// the table, a stored file name overrides it, and English.lang.txt loads nothing. Text after the
// first comma is the file name, and lines without a comma are skipped.
INSTANTIATE_TEST_SUITE_P(
    Codes, LoadLanguageTest,
    ::testing::Values(
        CodesCase{"spacesAndCaseAroundTheColumns",
                  "1031 , german.LANG.TXT\r\n",
                  germanAndFrench,
                  {},
                  1031,
                  QStringLiteral("German")},
        CodesCase{"firstLineForAnIdDecidesEvenWhenItsFileIsMissing",
                  "1031,Missing.lang.txt\n1031,German.lang.txt\n",
                  germanAndFrench,
                  {},
                  1031,
                  {}},
        CodesCase{
            "regionWithoutItsOwnLine", "1031,German.lang.txt\n", germanAndFrench, {}, 2055, {}},
        CodesCase{"settingOfSpacesIsBlank", "1036,French.lang.txt\n", germanAndFrench,
                  QStringLiteral("  \t"), 1036, QStringLiteral("French")},
        CodesCase{"storedSettingWinsOverTheTable", "1036,French.lang.txt\n", germanAndFrench,
                  QStringLiteral("German.lang.txt"), 1036, QStringLiteral("German")},
        CodesCase{"storedEnglishLoadsNothing",
                  "1036,French.lang.txt\n",
                  germanAndFrench,
                  QStringLiteral("English.lang.txt"),
                  1036,
                  {}},
        CodesCase{"headerAndLinesWithoutCommaAreSkipped",
                  "LANGID,File\nrubbish\n\t1036\t,\tFrench.lang.txt\x01\n",
                  germanAndFrench,
                  {},
                  1036,
                  QStringLiteral("French")},
        CodesCase{"furtherCommasBelongToTheFileName",
                  "1031,Ger,man.lang.txt\n",
                  {QStringLiteral("Ger,man.lang.txt")},
                  {},
                  1031,
                  QStringLiteral("Ger,man")},
        CodesCase{"idIsMatchedAsWritten", "01031,German.lang.txt\n", germanAndFrench, {}, 1031, {}},
        CodesCase{"utf8ByteOrderMark",
                  "\xEF\xBB\xBF"
                  "1031,German.lang.txt",
                  germanAndFrench,
                  {},
                  1031,
                  QStringLiteral("German")},
        CodesCase{"utf16ByteOrderMark",
                  utf16le(QStringLiteral("1049,Русский.lang.txt\r\n")),
                  {QStringLiteral("Русский.lang.txt")},
                  {},
                  1049,
                  QStringLiteral("Русский")},
        CodesCase{"onlyAsciiLettersAreFolded",
                  "1049,русский.lang.txt\n",
                  {QStringLiteral("Русский.lang.txt")},
                  {},
                  1049,
                  {}},
        CodesCase{"noTableMeansEnglish", {}, germanAndFrench, {}, 1031, {}},
        // The setting lives in a file the user can edit: a path in it must not load a file
        // from elsewhere.
        CodesCase{"settingWithAPathLoadsNothing",
                  {},
                  {QStringLiteral("sub/German.lang.txt")},
                  QStringLiteral("sub/German.lang.txt"),
                  1031,
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// When the Languages folder does not exist, a stale list from SetLanguageFiles is cleared and even
// a stored setting loads nothing.
TEST(LoadLanguage, WithoutAFolderListsNothingAndStaysEnglish)
{
    UnloadLanguageForTesting();
    const QString exe = testenv::NewFolder(QStringLiteral("exe")) + QLatin1Char('/');
    SetLanguageFiles({QStringLiteral("stale")});
    LoadLanguage(QStringLiteral("German.lang.txt"), exe, 1031);
    EXPECT_EQ(CurrentLanguage().folder, exe + QStringLiteral("Languages"));
    EXPECT_TRUE(CurrentLanguage().files.isEmpty());
    EXPECT_TRUE(CurrentLanguage().filePath.isEmpty());
}

// Names match by the suffix lang.txt, case-insensitively, so Xlang.txt and hidden files count.
// notes.txt, a .bak copy and a folder with the suffix do not.
TEST(FindLanguageFiles, ListsFilesEndingInLangTxtAndSkipsFolders)
{
    const QString folder = testenv::NewFolder(QStringLiteral("langs"));
    for (const char* file : {"German.lang.txt", "Xlang.txt", ".Hidden.lang.txt", "Dutch.LANG.TXT",
                             "notes.txt", "German.lang.txt.bak"})
        testenv::WriteFile(folder + QLatin1Char('/') + QLatin1String(file), "x");
    QDir().mkpath(folder + QStringLiteral("/Folder.lang.txt"));

    QStringList found = FindLanguageFiles(folder);
    // Sorted because only the set of names is under test, not the listing order.
    found.sort();
    EXPECT_EQ(found,
              (QStringList{QStringLiteral(".Hidden.lang.txt"), QStringLiteral("Dutch.LANG.TXT"),
                           QStringLiteral("German.lang.txt"), QStringLiteral("Xlang.txt")}));
}

TEST(UserLanguage, LocaleNamesMapToLangIds)
{
    // A region picks its variant, while a bare language or an unlisted region takes the language's
    // default (pt → 1046, de_BE → 1031). A script picks one too (zh-Hant → 1028). C, POSIX, the
    // empty name, eo and sr_RS@latin give 1033.
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"de_DE.UTF-8", 1031}, {"de_CH.UTF-8", 2055},
        {"de_AT", 3079},       {"pt_BR.UTF-8", 1046},
        {"pt_PT", 2070},       {"pt", 1046},
        {"zh_CN.UTF-8", 2052}, {"zh_TW.UTF-8", 1028},
        {"zh-Hant", 1028},     {"zh_Hant_HK", 3076},
        {"fr-CA", 3084},       {"es_AR.UTF-8", 11274},
        {"nb_NO.UTF-8", 1044}, {"ca_ES.UTF-8@valencia", 1027},
        {"sr_RS@latin", 1033}, {"de_BE.UTF-8", 1031},
        {"en_GB", 2057},       {"C", 1033},
        {"POSIX", 1033},       {"", 1033},
        {"eo", 1033},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(platform::LangIdFromLocaleName(QLatin1String(name)), id) << name;
}

TEST(UserLanguage, FirstUiLanguageOfTheEnvironment)
{
    struct Env {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::uint16_t expected;
    };
    // A non-empty LANGUAGE list wins, and its first entry counts. Otherwise LC_ALL is used, then
    // LC_MESSAGES, then LANG, so ":" with no entries falls through to LC_MESSAGES' Italian.
    const Env cases[] = {
        {"fr_FR:de_DE", "", "", "de_DE.UTF-8", 1036},
        {"", "pt_BR.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", 1046},
        {":", "", "it_IT.UTF-8", "ru_RU.UTF-8", 1040},
        {"", "", "", "ko_KR.UTF-8", 1042},
        {"", "", "", "", 1033},
    };
    const char* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The four variables are saved first and restored afterwards, so the test leaves the process
    // environment as it found it.
    QByteArray saved[4];
    for (int i = 0; i < 4; ++i)
        saved[i] = qgetenv(variables[i]);
    for (const Env& env : cases) {
        const char* const values[] = {env.language, env.lcAll, env.lcMessages, env.lang};
        // Every case sets all four variables, empty strings included, so no value from the
        // surrounding environment leaks in.
        for (int i = 0; i < 4; ++i)
            qputenv(variables[i], values[i]);
        EXPECT_EQ(platform::GetUserDefaultUILanguage(), env.expected)
            << env.language << "|" << env.lcAll << "|" << env.lcMessages << "|" << env.lang;
    }
    for (int i = 0; i < 4; ++i) {
        // A variable that was unset is removed again rather than left set to an empty value.
        if (saved[i].isNull())
            qunsetenv(variables[i]);
        else
            qputenv(variables[i], saved[i]);
    }
}

} // namespace
