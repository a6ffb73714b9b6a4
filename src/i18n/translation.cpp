/*
 * Holds the single language state that the program translates from: the folder, its file list, and
 * the loaded file's name, path and lines. LoadLanguageFile fills this state and installs Qt's own
 * translations for the file's language code. TranslateText and the other helpers read the state.
 * Language lines have the form "{key}text".
 */
#include "translation.h"

#include "platform/debugoutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <memory>

namespace
{

// Shared through CurrentLanguage; it starts empty, so TranslateText returns keys unchanged until a
// file loads.
TLanguage language;

QStringList splitLines(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Invalid UTF-8 sequences become U+FFFD; the rest of the file still translates.
    return QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

// The entry of `key` in `lines`; empty when it has none.
QString lookUp(const QStringList& lines, const QString& key)
{
    const QString prefix = QLatin1Char('{') + key + QLatin1Char('}');
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(line.indexOf(QLatin1Char('}')) + 1);
    }
    return {};
}

// Owns the installed Qt translator so that it can be removed before another one is installed, or
// when unloading.
std::unique_ptr<QTranslator> qtTranslator;

} // namespace

const TLanguage& CurrentLanguage()
{
    return language;
}

void SetLanguageFolder(const QString& folder)
{
    language.folder = folder;
}

void SetLanguageFiles(const QStringList& files)
{
    language.files = files;
}

bool LoadQtTranslations(const QString& languageCode, const QString& folder)
{
    // The old translator is removed first, so a failed or empty load leaves none installed rather
    // than the previous language's.
    if (qtTranslator) {
        QCoreApplication::removeTranslator(qtTranslator.get());
        qtTranslator.reset();
    }
    if (languageCode.isEmpty())
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(languageCode), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder))
        return false;
    QCoreApplication::installTranslator(translator.get());
    qtTranslator = std::move(translator);
    return true;
}

void LoadLanguageFile(const QString& fileName)
{
    // A separator is added only when missing, so "Languages" and "Languages/" both give
    // "Languages/German.lang.txt".
    QString folder = language.folder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = folder + fileName;
    QFileInfo info(path);
    // A missing file or an empty name returns silently and keeps the language already loaded; only
    // an unreadable file is reported.
    if (fileName.isEmpty() || !info.exists())
        return;

    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        platform::OutputDebugString(
            QStringLiteral("Cannot read the language file \"%1\": %2")
                .arg(path, info.isFile() ? file.errorString() : QStringLiteral("not a file")));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        platform::OutputDebugString(QStringLiteral("Cannot read the language file \"%1\": %2")
                                        .arg(path, file.errorString()));
        return;
    }
    const qsizetype suffix = fileName.indexOf(QStringLiteral(".lang.txt"));
    // "German.lang.txt" loads under the name "German"; a file without that suffix loads with an
    // empty name.
    language.name = suffix >= 0 ? fileName.left(suffix) : QString();
    language.filePath = path;
    language.lines = splitLines(bytes);
    LoadQtTranslations(lookUp(language.lines, QStringLiteral("INFO:Language Code")).trimmed(),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString TranslateText(const QString& key)
{
    // A key whose entry is empty or absent also falls back to the key itself.
    if (language.filePath.isEmpty())
        return key;
    const QString translation = lookUp(language.lines, key);
    return translation.isEmpty() ? key : translation;
}

QStringList TranslationsInAllLanguages(const QString& key)
{
    QStringList translations;
    const QDir folder(language.folder);
    // Each file is read fresh, and files that cannot be opened or lack the key are skipped.
    for (const QString& name : folder.entryList({QStringLiteral("*.lang.txt")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString translation = lookUp(splitLines(file.readAll()), key);
        if (!translation.isEmpty())
            translations << translation;
    }
    return translations;
}

QString WithoutAccelerator(const QString& text)
{
    // "Save (&S)" loses its appended " (&S)" and becomes "Save". "&Open" becomes "Open", "A&&B"
    // becomes "A&B", and a trailing lone '&' is kept.
    static const QRegularExpression appended(QStringLiteral("\\s*\\(&[^&\\s]\\)"));
    QString stripped = text;
    stripped.remove(appended);
    QString result;
    result.reserve(stripped.size());
    for (qsizetype i = 0; i < stripped.size(); ++i) {
        if (stripped[i] == QLatin1Char('&') && i + 1 < stripped.size())
            ++i;
        result += stripped[i];
    }
    return result;
}

void UnloadLanguageForTesting()
{
    LoadQtTranslations({}, {});
    language.filePath.clear();
    language.name.clear();
    language.lines.clear();
}

QString FillTemplate(const QString& text, const QStringList& values)
{
    QString result;
    qsizetype from = 0;
    for (const QString& value : values) {
        // "%s of %s" with "3" and "5" gives "3 of 5". Extra values are ignored, and placeholders
        // without a value stay as "%s".
        const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
        if (at < 0)
            break;
        result += text.mid(from, at - from) + value;
        from = at + 2;
    }
    return result + text.mid(from);
}
