/*
 * Chooses the interface language at start and loads it. LoadLanguage points the shared language
 * state at a "Languages" folder and lists the language files found there. When the stored setting
 * is blank, it looks up the user's language ID in the folder's code list to find a file name, then
 * finds that name in the listing regardless of ASCII case. The chosen name goes to
 * LoadLanguageFile only when it has no '/'.
 */
#include "languageselection.h"

#include "platform/files.h"
#include "platform/userlanguage.h"
#include "translation.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace
{

// Only A-Z are folded; accented and other letters stay as they are, so a match does not depend on
// the locale's case rules.
QString asciiLower(QString text)
{
    for (QChar& c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}

} // namespace

QString TrimSpacesAndControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Every code unit at or below U+0020 counts as trimmable: the space and the C0 controls such
    // as tab, CR, LF and NUL.
    while (first < last && text[first].unicode() <= ' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

QStringList FindLanguageFiles(const QString& folder)
{
    QStringList files;
    // Unsorted: the folder's own order is the order the dialog receives its entries in.
    QDirIterator entries(folder, {QStringLiteral("*lang.txt")},
                         QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        files.append(entries.fileName());
    }
    return files;
}

QStringList ReadLanguageCodes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    QString text;
    // The mark is cut off before decoding; left in, it would become a character at the start of
    // the first line's ID, and that line could never match.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else
        text = QStringDecoder(QStringDecoder::System).decode(bytes);
    // A trailing newline leaves a final empty line; LanguageCodeFileName skips it because it has
    // no comma.
    return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

QString LanguageCodeFileName(const QStringList& lines, const QString& langId)
{
    for (const QString& line : lines) {
        // Only the first comma splits. For "1031, German.lang.txt" the ID is "1031" and the name
        // is "German.lang.txt", both trimmed; any later commas stay in the name.
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        if (TrimSpacesAndControls(line.left(comma)) == langId)
            return TrimSpacesAndControls(line.mid(comma + 1));
    }
    return {};
}

QString FindFileNameIgnoringCase(const QStringList& files, const QString& fileName)
{
    const QString wanted = asciiLower(fileName);
    for (const QString& file : files) {
        if (asciiLower(file) == wanted)
            return file;
    }
    return {};
}

void LoadLanguage(const QString& languageFileSetting)
{
    LoadLanguage(languageFileSetting, platform::ProgramDataFolder(),
                 platform::GetUserDefaultUILanguage());
}

void LoadLanguage(const QString& languageFileSetting, const QString& executableFolder,
                  std::uint16_t userLanguage)
{
    SetLanguageFolder(executableFolder + QStringLiteral("Languages"));
    SetLanguageFiles({});
    // Without the folder the file list stays empty and no language file is loaded.
    if (!QFileInfo(CurrentLanguage().folder).isDir())
        return;
    SetLanguageFiles(FindLanguageFiles(CurrentLanguage().folder));

    QString fileToLoad = languageFileSetting;
    const QString codesPath = CurrentLanguage().folder + QStringLiteral("/LanguageCodes.csv");
    // The code list is consulted only while the setting is blank, spaces alone included; a stored
    // choice always wins. If the ID has no line, or its file is not listed, fileToLoad keeps the
    // blank setting.
    if (TrimSpacesAndControls(languageFileSetting).isEmpty() && QFileInfo::exists(codesPath)) {
        const QString wanted =
            LanguageCodeFileName(ReadLanguageCodes(codesPath), QString::number(userLanguage));
        const QString found = FindFileNameIgnoringCase(CurrentLanguage().files, wanted);
        if (!found.isEmpty())
            fileToLoad = found;
    }
    // The setting comes from a file the user can edit; a path in it must not reach a file
    // outside the language folder.
    if (fileToLoad.contains(QLatin1Char('/')))
        return;
    LoadLanguageFile(fileToLoad);
}
