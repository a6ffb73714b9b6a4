/*
 * Drives the language dialog TTranslateForm and the helpers around it: listing languages, showing
 * translators, confirming a change, writing the restart script, flag pictures and line lookup. The
 * fixture builds a program folder of language files and loads German. It swaps in shell hooks that
 * record opened links and started programs instead of acting on them. makeForm hands the form a
 * context whose callbacks record stored language files and asked questions, and answer with
 * answersYes. Language state is global, so each fixture test unloads it before and after. The
 * standalone tests load the shipped language files or call the helpers directly.
 */
#include "i18n/languageselection.h"
#include "i18n/restartscript.h"
#include "i18n/translateform.h"
#include "i18n/translation.h"
#include "platform/files.h"
#include "platform/oserror.h"
#include "platform/shell.h"
#include "support/testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// A program folder with a few language files, running in German.
class TranslateFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Unloading first keeps a language that an earlier test left loaded from leaking into this
        // one.
        UnloadLanguageForTesting();
        const QString exe = testenv::NewFolder(QStringLiteral("exe")) + QLatin1Char('/');
        const QString languages = exe + QStringLiteral("Languages/");
        // The German file starts with a byte-order mark and uses CR LF line ends. Its translator
        // line mixes blanks, a comma after a blank and a tab, yet the listing test expects exactly
        // three names, one per line.
        testenv::WriteFile(languages + QStringLiteral("German.lang.txt"),
                           "\xEF\xBB\xBF{INFO:Translated By}Anna , Bernd,\tClara \r\n"
                           "{INFO:Language Name}Deutsch\r\n{INFO:English Name}German\r\n"
                           "{Language}Sprache\r\n{Restart Application?}Neu starten?\r\n");
        // French has no INFO lines, so it is listed under its entry name "French" and shown that
        // way in the box.
        testenv::WriteFile(languages + QStringLiteral("French.lang.txt"), "{Language}Langue\n");
        testenv::WriteFile(languages + QStringLiteral("Esperanto.lang.txt"),
                           "{INFO:Translated By}Zamenhof\n");
        testenv::WriteFile(languages + QStringLiteral("Italian.lang.txt"),
                           "{INFO:Translated By}X\n");
        // Taking away every permission makes the Italian file unreadable. It is still expected in
        // the list, but with an empty translator box.
        QFile::setPermissions(languages + QStringLiteral("Italian.lang.txt"), {});
        // This name lacks the ".lang.txt" ending and never shows up among the expected entries.
        testenv::WriteFile(languages + QStringLiteral("Xlang.txt"), "{INFO:Translated By}Y\n");
        // Makes German the current language, so the form opens with it selected and takes its
        // window title from the German {Language} entry.
        LoadLanguage(QStringLiteral("German.lang.txt"), exe, 1033);

        settingsFolder = testenv::NewFolder(QStringLiteral("settings")) + QLatin1Char('/');
        // The first hook records each opened URL and the third records each started program with
        // its arguments. Both return true to report success without doing anything; the middle
        // hook is left empty.
        platform::SetShellHooksForTesting({
            [this](const QUrl& url) {
                opened.append(url);
                return true;
            },
            {},
            [this](const QString& program, const QStringList& arguments) {
                started.append(QStringList{program} + arguments);
                return true;
            },
        });
    }

    void TearDown() override
    {
        // Empties the hooks so their lambdas, which capture this fixture, are not called once it
        // is gone.
        platform::SetShellHooksForTesting({});
        UnloadLanguageForTesting();
    }

    std::unique_ptr<TTranslateForm> makeForm()
    {
        // The question callback joins message and caption with '|' so a test compares one string,
        // for example "Neu starten?|Confirmation". It answers no unless a test sets answersYes.
        TranslateFormContext context{
            settingsFolder,
            [this](const QString& file) { storedFiles.append(file); },
            [this](const QString& message, const QString& caption) {
                questions.append(message + QLatin1Char('|') + caption);
                return answersYes;
            },
            QStringLiteral("zelmora.test:8080"),
            {},
        };
        auto form = std::make_unique<TTranslateForm>(nullptr, std::move(context));
        // The form is shown so that isVisible can later tell whether OK or Escape closed it.
        form->show();
        return form;
    }

    void select(TTranslateForm& form, const QString& entry)
    {
        // Selects by item data, the entry name such as "French", not by the shown text. For an
        // unknown entry findData gives -1, which clears the selection.
        form.languageBox->setCurrentIndex(form.languageBox->findData(entry));
    }

    QStringList entries(const TTranslateForm& form)
    {
        QStringList list;
        // Collects the entry names in the order the box shows them.
        for (int i = 0; i < form.languageBox->count(); ++i)
            list.append(form.languageBox->itemData(i).toString());
        return list;
    }

    QString settingsFolder;
    QList<QUrl> opened;
    QList<QStringList> started;
    QStringList storedFiles;
    QStringList questions;
    // False means every confirmation is answered no unless a test sets it first.
    bool answersYes = false;
};

TEST_F(TranslateFormTest, ListsLanguagesSortedWithTheCurrentOneAndItsTranslators)
{
    auto form = makeForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Sprache"));
    // Named by the files' own names where they have them, sorted by what is shown.
    EXPECT_EQ(entries(*form), (QStringList{QStringLiteral("German"), QStringLiteral("English"),
                                           QStringLiteral("Esperanto"), QStringLiteral("French"),
                                           QStringLiteral("Italian")}));
    // The shown text joins the file's own Language Name and English Name with an en dash.
    EXPECT_EQ(form->languageBox->currentText(), QStringLiteral("Deutsch \u2013 German"));
    EXPECT_EQ(form->languageBox->currentData().toString(), QStringLiteral("German"));
    // InitialLanguage holds the entry the form opened with, and OK compares the selection against
    // it.
    EXPECT_EQ(form->InitialLanguage, QStringLiteral("German"));
    EXPECT_EQ(form->translatorsText->toPlainText(), QStringLiteral("Anna\nBernd\nClara"));

    // Each entry is selected in turn and the translator box is read again. English has no file and
    // shows fixed text.
    const std::pair<const char*, const char*> boxes[] = {
        {"French", "INFO:Translated By"}, // no line: the lookup's own fallback
        {"Italian", ""},                  // unreadable
        {"English", "Zelmora"},
        {"Esperanto", "Zamenhof"},
    };
    for (const auto& [entry, translators] : boxes) {
        select(*form, QLatin1String(entry));
        EXPECT_EQ(form->translatorsText->toPlainText(), QLatin1String(translators)) << entry;
    }
}

TEST_F(TranslateFormTest, WithoutLanguageFilesOnlyEnglishIsOfferedAndOkCloses)
{
    // With an empty file list, unloading leaves only the built-in English to offer.
    SetLanguageFiles({});
    UnloadLanguageForTesting();
    auto form = makeForm();
    EXPECT_EQ(entries(*form), QStringList{QStringLiteral("English")});
    EXPECT_EQ(form->translatorsText->toPlainText(), QStringLiteral("Zelmora"));
    form->okButton->click();
    EXPECT_FALSE(form->isVisible());
    // Nothing changed, so the form accepts without asking anything.
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(TranslateFormTest, OkWithTheSameLanguageClosesAndChangesNothing)
{
    auto form = makeForm();
    // Leaving German and coming back counts as no change, because OK compares only the final
    // selection with InitialLanguage.
    select(*form, QStringLiteral("French"));
    select(*form, QStringLiteral("German"));
    form->okButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(storedFiles.isEmpty());
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(TranslateFormTest, AnsweringNoStoresNothingAndStaysOpen)
{
    auto form = makeForm();
    select(*form, QStringLiteral("French"));
    form->okButton->click();
    // The question text comes from the German {Restart Application?} entry, while the caption
    // stays untranslated.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Neu starten?|Confirmation")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->languageBox->currentText(), QStringLiteral("French"));
    EXPECT_TRUE(storedFiles.isEmpty());
    // Declining writes no restart script into the settings folder.
    EXPECT_FALSE(QFile::exists(settingsFolder + QStringLiteral("start.sh")));
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(TranslateFormTest, ConfirmedChangeStoresTheFileAndStartsTheRestartScript)
{
    answersYes = true;
    auto form = makeForm();
    select(*form, QStringLiteral("English"));
    form->okButton->click();
    // The chosen language's file name is stored even though the program folder holds no English
    // file.
    EXPECT_EQ(storedFiles, QStringList{QStringLiteral("English.lang.txt")});
    const QString script = settingsFolder + QStringLiteral("start.sh");
    ASSERT_EQ(started.size(), 1);
    // The script is handed to /bin/sh as its only argument; the fixture's hook records this
    // instead of running it.
    EXPECT_EQ(started[0], (QStringList{QStringLiteral("/bin/sh"), script}));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The script text must match RestartScriptText for the running executable.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), RestartScriptText(platform::ExecutablePath()));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TranslateFormTest, UnwritableScriptIsReportedAfterStoringAndNothingStarts)
{
    answersYes = true;
    auto form = makeForm();
    select(*form, QStringLiteral("French"));
    // Read and execute only: the script cannot be created here. onOkClicked is called directly so
    // that its exception reaches EXPECT_THROW.
    QFile::setPermissions(settingsFolder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_THROW(form->onOkClicked(), platform::OSError);
    // Write permission comes back right after the call and before any check, so the folder is left
    // writable however the checks turn out.
    QFile::setPermissions(settingsFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The language file is stored before the script is written, so it stays stored even though
    // writing the script failed.
    EXPECT_EQ(storedFiles, QStringList{QStringLiteral("French.lang.txt")});
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(TranslateFormTest, EscapeClosesFromEachControlWithoutStoring)
{
    // Each round gets a new form because Escape closes the previous one. The controls are looked
    // up by these object names.
    for (const char* name : {"languageBox", "translatorsText", "okButton"}) {
        auto form = makeForm();
        select(*form, QStringLiteral("French"));
        QWidget* control = form->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(control, nullptr);
        control->setFocus();
        // Escape comes after a French selection, so the form is left with a pending change and
        // still must store nothing.
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible()) << name;
        EXPECT_EQ(form->result(), QDialog::Rejected) << name;
    }
    EXPECT_TRUE(storedFiles.isEmpty());
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(TranslateFormTest, LinkOpensTheTranslationPage)
{
    auto form = makeForm();
    EXPECT_EQ(form->contributeLink->toolTip(),
              QStringLiteral("https://zelmora.test:8080/translation/"));
    // The click ends up in the fixture's open hook, which only records the URL.
    QTest::mouseClick(form->contributeLink, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://zelmora.test:8080/translation/"))});
}

TEST_F(TranslateFormTest, SelectAllAndCopyPutTheTranslatorsOnTheClipboard)
{
    auto form = makeForm();
    // The clipboard receives the three German translator names joined by newlines.
    form->selectAllAction->trigger();
    form->copyAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Anna\nBernd\nClara"));
}

// Every shipped translation of the dialog's texts must be readable in full in its fixed layout.
TEST(TranslateFormLayout, ShippedTranslationsFitTheirPlaces)
{
    // GRANDORA_SOURCE_DIR is a compile-time path, so this test reads the language files that ship
    // with the sources.
    const QString languages = QStringLiteral(GRANDORA_SOURCE_DIR "/languages");
    const QStringList files =
        QDir(languages).entryList({QStringLiteral("*.lang.txt")}, QDir::Files);
    // Without any files the loop would check nothing and the test would pass anyway.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        // Each file starts from English, and the full file list is set so the box offers every
        // shipped language.
        UnloadLanguageForTesting();
        SetLanguageFolder(languages);
        SetLanguageFiles(files);
        LoadLanguageFile(file);
        // No settings folder and no callbacks are needed, because OK is never pressed here.
        TTranslateForm form(nullptr, {QString(), {}, {}, QStringLiteral("zelmora.test"), {}});
        form.show();
        // Each label's text, measured in the label's own font, must fit its fixed width so no
        // translation is cut off.
        for (QLabel* label : {form.languageLabel, form.translatorsLabel, form.contributeLink}) {
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
                << file.toStdString() << ": " << label->text().toStdString();
        }
        // The right edge must lie left of the next widget's left edge, so the two never overlap.
        EXPECT_LT(form.contributeLink->geometry().right(), form.okButton->geometry().left())
            << file.toStdString();
        EXPECT_LT(form.languageLabel->geometry().right(), form.languageBox->geometry().left())
            << file.toStdString();
        EXPECT_LE(form.okButton->sizeHint().width(), form.okButton->width()) << file.toStdString();
        // The entry is the file name before ".lang.txt", so "German.lang.txt" gives "German". The
        // loaded language must be the one selected.
        const QString entry = file.left(file.indexOf(QStringLiteral(".lang.txt")));
        EXPECT_EQ(form.languageBox->currentData().toString(), entry);
        // Each language is listed by its own name, and every name shows in full.
        const QFontMetrics names(form.languageBox->font());
        for (int i = 0; i < form.languageBox->count(); ++i) {
            const QString name = form.languageBox->itemText(i);
            const QString listed = form.languageBox->itemData(i).toString();
            // English is built in without a file, so only English may show its bare entry name.
            if (listed != QStringLiteral("English")) {
                EXPECT_NE(name, listed) << "no name of its own in " << listed.toStdString();
            }
            // Each name's width plus a constant 50 pixels in all (16 + 4 + 30) must fit within the
            // box's width.
            EXPECT_LE(names.horizontalAdvance(name) + 16 + 4 + 30, form.languageBox->width())
                << name.toStdString();
        }
        // Left in the test's build folder for a look at each language.
        form.grab().save(QStringLiteral("language-dialog-%1.png").arg(entry));
    }
    // Unloading at the end means later tests in the same process start in English.
    UnloadLanguageForTesting();
}

TEST(FlagPictureName, FollowsTheFlagTableAndFallsBackToNeutral)
{
    // Lookup matches case exactly: "german" in lower case falls back to "xx", just like an
    // unlisted language or an empty entry.
    const std::pair<const char*, const char*> cases[] = {
        {"English", "english"},
        {"German", "de"},
        {"Vietnamese", "vi"},
        {"Catalan", "ca"},
        {"ChineseTraditional", "tw"},
        {"Abkhazian", "ab"},
        {"german", "xx"},
        {"Esperanto", "xx"},
        {"", "xx"},
    };
    for (const auto& [entry, picture] : cases)
        EXPECT_EQ(FlagPictureName(QLatin1String(entry)), QLatin1String(picture)) << entry;
}

TEST(FlagPictureName, EveryNamedPictureIsAFlagInTheResources)
{
    // A name without a picture would give a null pixmap of width 0 and fail the width check. Every
    // listed name, "Other" included, must lead to a picture 16 wide and at most 16 high.
    for (const char* entry : {"English",
                              "German",
                              "French",
                              "Turkish",
                              "Albanian",
                              "Arabic",
                              "Bulgarian",
                              "ChineseSimplified",
                              "ChineseTraditional",
                              "Czech",
                              "Dutch",
                              "Finnish",
                              "Greek",
                              "Hebrew",
                              "Hungarian",
                              "Italian",
                              "Japanese",
                              "Korean",
                              "Persian",
                              "Polish",
                              "PortugueseBrazil",
                              "PortuguesePortugal",
                              "Romanian",
                              "Russian",
                              "Slovenian",
                              "Spanish",
                              "Swedish",
                              "Ukrainian",
                              "Vietnamese",
                              "Slovak",
                              "Abkhazian",
                              "Norwegian",
                              "Catalan",
                              "Other"}) {
        const QPixmap flag(
            QStringLiteral(":/flags/%1.png").arg(FlagPictureName(QLatin1String(entry))));
        EXPECT_EQ(flag.width(), 16) << entry;
        EXPECT_LE(flag.height(), 16) << entry;
    }
}

TEST(TranslateFromList, KeepsAnEmptyTranslationAndFallsBackToTheKey)
{
    // The line starting with a blank is skipped. "{A}" gives an empty translation that is kept and
    // wins over the later "{A}late". Only the first closing brace ends a key, so "B" keeps "x}y",
    // and a missing key comes back as itself.
    const QStringList lines{QStringLiteral(" {A}no"), QStringLiteral("{A}"),
                            QStringLiteral("{A}late"), QStringLiteral("{B}x}y")};
    EXPECT_EQ(TranslateFromList(QStringLiteral("A"), lines), QString());
    EXPECT_EQ(TranslateFromList(QStringLiteral("B"), lines), QStringLiteral("x}y"));
    EXPECT_EQ(TranslateFromList(QStringLiteral("C"), lines), QStringLiteral("C"));
}

// The program's path reaches the shell only as one quoted word, whatever characters it holds.
TEST(RestartScript, RunsExactlyTheProgramWhateverItsPath)
{
    // The folder name holds a blank, so the path must be quoted even before the file name is
    // added.
    const QString folder = testenv::NewFolder(QStringLiteral("odd path"));
    // The program name holds a single quote, a dollar sign, backticks, double quotes and a
    // newline, so any gap in the quoting would change the command.
    const QString program = folder + QStringLiteral("/it's $HOME `touch pwned` \"x\"\nprog");
    const QString marker = folder + QStringLiteral("/ran");
    // The program writes the path it was started as, its $0, into the marker file, so the test can
    // see exactly what the shell ran.
    testenv::WriteFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.toUtf8() + "'\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // WriteRestartScript writes into the given folder and returns the path of the script.
    const QString script = WriteRestartScript(folder + QLatin1Char('/'), program);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // A CR would become part of the words the shell reads, the program path included.
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_TRUE(text.startsWith("#!/bin/sh\n# "));
    // The script waits a second, then replaces itself with the program, whose path stands in
    // single quotes.
    EXPECT_TRUE(text.contains("\nsleep 1\nexec '"));

    // -n only parses the script, so a quoting error shows as a syntax failure before anything
    // runs.
    EXPECT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-n"), script}), 0);
    QProcess run;
    run.setWorkingDirectory(folder);
    run.start(QStringLiteral("/bin/sh"), {script});
    // Ten seconds leaves ample room for the script's one-second sleep.
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitCode(), 0);
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The recorded $0 must equal the full odd path, character for character.
    EXPECT_EQ(QString::fromUtf8(ran.readAll()), program);
    // No "pwned" file means the backtick command inside the path was never run.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
}

} // namespace
