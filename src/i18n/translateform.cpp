/*
 * Builds the language dialog and the helpers that the tests also use. The constructor creates the
 * widgets, then fillContents translates their texts through the current language. It also adds one
 * combo entry for each listed language file, selects the running language and records it as
 * InitialLanguage. Each entry's item data is its file name without ".lang.txt", and the other
 * methods read that value back. Changing the selection rereads that file to show its translators.
 * OK compares the selection with InitialLanguage; after confirmation it stores the new file name,
 * writes a restart script, starts it and quits.
 */
#include "translateform.h"

#include "languageselection.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "restartscript.h"
#include "translation.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QUrl>

QString TranslateFromList(const QString& key, const QStringList& lines)
{
    // Lines are matched by prefix, so key "OK" finds "{OK}Okay" but not "{OK button}…", and the
    // value starts after that line's first '}'. A missing key returns the key itself, and callers
    // compare against it to detect absence.
    const QString prefix = QLatin1Char('{') + key + QLatin1Char('}');
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(line.indexOf(QLatin1Char('}')) + 1);
    }
    return key;
}

QString LanguageDisplayName(const QString& entry, const QStringList& lines)
{
    // A value equal to the key means the file has no such INFO line, so it becomes empty; a
    // present but blank line also ends up empty after trimming.
    const auto info = [&lines](const char* key) {
        const QString name = QString::fromUtf8(key);
        const QString value = TranslateFromList(name, lines);
        return value == name ? QString() : value.trimmed();
    };
    const QString own = info("INFO:Language Name");
    const QString english = info("INFO:English Name");
    // With "Français" and "French" this gives "Français – French". With only "French" it gives
    // "French"; with neither it gives the entry; with two equal names it gives one.
    if (own.isEmpty())
        return english.isEmpty() ? entry : english;
    if (english.isEmpty() || english == own)
        return own;
    return own + QStringLiteral(" \u2013 ") + english;
}

QString FlagPictureName(const QString& entry)
{
    static const std::pair<const char*, const char*> flags[] = {
        {"English", "english"},
        {"German", "de"},
        {"French", "fr"},
        {"Turkish", "tr"},
        {"Albanian", "al"},
        {"Arabic", "sa"},
        {"Bulgarian", "bg"},
        {"ChineseSimplified", "cn"},
        {"ChineseTraditional", "tw"},
        {"Czech", "cz"},
        {"Dutch", "nl"},
        {"Finnish", "fi"},
        {"Greek", "gr"},
        {"Hebrew", "il"},
        {"Hungarian", "hu"},
        {"Italian", "it"},
        {"Japanese", "jp"},
        {"Korean", "kr"},
        {"Persian", "ir"},
        {"Polish", "pl"},
        {"PortugueseBrazil", "br"},
        {"PortuguesePortugal", "pt"},
        {"Romanian", "ro"},
        {"Russian", "ru"},
        {"Slovenian", "si"},
        {"Spanish", "es"},
        {"Swedish", "se"},
        {"Ukrainian", "ua"},
        {"Vietnamese", "vi"},
        {"Slovak", "sk"},
        {"Abkhazian", "ab"},
        {"Norwegian", "no"},
        {"Catalan", "ca"},
    };
    // Entries are compared exactly, case included. Any entry not in the table gets the picture
    // "xx", even when its file exists.
    for (const auto& [language, picture] : flags) {
        if (entry == QLatin1String(language))
            return QLatin1String(picture);
    }
    return QStringLiteral("xx");
}

namespace
{

// FlagListWidth is the room a flag takes, used both for the combo's icon size and for the
// delegate's layout; the 4 added beside it is the gap before the name.
constexpr int FlagListWidth = 16;
constexpr int ItemHeight = 18;

QPixmap flagPixmap(const QString& entry)
{
    return QPixmap(QStringLiteral(":/flags/%1.png").arg(FlagPictureName(entry)));
}

// Draws a language entry as its flag followed by its name, over the background the view has
// prepared for it (the selection colours for the selected entry).
class LanguageItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The copy is drawn with its text and icon stripped, so the style paints only the
        // background and selection; the flag and the name are then placed by hand, independent of
        // the style's layout.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        const QString text = background.text;
        background.text.clear();
        background.icon = QIcon();
        background.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        const QRect rect = option.rect;
        // The flag comes from the item's UserRole data, the file entry, not from the shown name,
        // and is centred vertically in the row.
        const QPixmap flag = flagPixmap(index.data(Qt::UserRole).toString());
        painter->drawPixmap(rect.left(), rect.top() + (rect.height() - flag.height()) / 2, flag);
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(rect.adjusted(FlagListWidth + 4, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }

    // The height is fixed at ItemHeight whatever the font; the width adds the flag column and gap
    // to the style's own width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width() + FlagListWidth + 4,
                ItemHeight};
    }
};

QFont tahoma(int pixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    return font;
}

// Inserts the language `entry` under the name `shown` where the box's case-blind alphabetical
// order of the shown names puts it.
void addSorted(QComboBox* box, const QString& entry, const QString& shown)
{
    // Walks past every item whose name sorts at or before `shown`, so equal names keep their order
    // of insertion. Inserting "b" into "A", "B", "C" stops at index 2, just after "B".
    int at = 0;
    while (at < box->count() &&
           QString::compare(box->itemText(at), shown, Qt::CaseInsensitive) <= 0)
        ++at;
    box->insertItem(at, QIcon(flagPixmap(entry)), shown, entry);
}

// Long translations of a label get a smaller font rather than being cut off.
void fitLabel(QLabel* label)
{
    QFont font = label->font();
    // Shrinks the font one pixel at a time, down to 8 at the least. The label's width must already
    // be set, as createWidgets does. A point-sized font reports a pixel size of -1 and is left
    // unchanged.
    while (font.pixelSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
}

// The file is read as UTF-8 after any UTF-8 mark is dropped; an unreadable file gives an empty
// list.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

} // namespace

TTranslateForm::TTranslateForm(QWidget* parent, TranslateFormContext context)
    : QDialog(parent), context_(std::move(context))
{
    setObjectName(QStringLiteral("TranslateForm"));
    // All widget positions below are absolute pixels that rely on this fixed 622 by 227 size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(tahoma(16));
    setFixedSize(622, 227);
    createWidgets();
    fillContents();
    // Centred on the primary screen's available area; with no screen the dialog keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TTranslateForm::createWidgets()
{
    languageLabel = new QLabel(this);
    languageLabel->setObjectName(QStringLiteral("languageLabel"));
    languageLabel->setGeometry(8, 5, 252, 22);

    languageBox = new QComboBox(this);
    languageBox->setObjectName(QStringLiteral("languageBox"));
    languageBox->setEditable(false);
    languageBox->setFont(tahoma(13));
    languageBox->setIconSize(QSize(FlagListWidth, FlagListWidth));
    languageBox->setItemDelegate(new LanguageItemDelegate(languageBox));
    languageBox->setGeometry(263, 4, 355, 24);
    // English is added before any file is read, so it can be chosen even when the folder has no
    // language files.
    languageBox->addItem(QIcon(flagPixmap(QStringLiteral("English"))), QStringLiteral("English"),
                         QStringLiteral("English"));

    translatorsLabel = new QLabel(this);
    translatorsLabel->setObjectName(QStringLiteral("translatorsLabel"));
    translatorsLabel->setGeometry(8, 33, 252, 22);

    translatorsText = new QPlainTextEdit(this);
    translatorsText->setObjectName(QStringLiteral("translatorsText"));
    translatorsText->setReadOnly(true);
    translatorsText->setLineWrapMode(QPlainTextEdit::NoWrap);
    translatorsText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    translatorsText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette boxPalette = translatorsText->palette();
    boxPalette.setColor(QPalette::Base, boxPalette.color(QPalette::Button));
    translatorsText->setPalette(boxPalette);
    translatorsText->setGeometry(263, 32, 355, 151);
    // CustomContextMenu replaces the edit's built-in menu with contextMenu, whose texts
    // fillContents translates.
    translatorsText->setContextMenuPolicy(Qt::CustomContextMenu);

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("contextMenu"));
    copyAction = contextMenu->addAction(QIcon(QStringLiteral(":/icons/copy.png")), QString());
    copyAction->setObjectName(QStringLiteral("copyAction"));
    selectAllAction = contextMenu->addAction(QString());
    selectAllAction->setObjectName(QStringLiteral("selectAllAction"));

    separatorLine = new QWidget(this);
    separatorLine->setObjectName(QStringLiteral("separatorLine"));
    // These geometries use width() and height(), so setFixedSize must run before createWidgets.
    separatorLine->setGeometry(0, height() - 40, width(), 1);
    separatorLine->setAutoFillBackground(true);
    QPalette linePalette = separatorLine->palette();
    linePalette.setColor(QPalette::Window, linePalette.color(QPalette::Mid));
    separatorLine->setPalette(linePalette);

    bottomBar = new QWidget(this);
    bottomBar->setObjectName(QStringLiteral("bottomBar"));
    bottomBar->setGeometry(0, height() - 39, width(), 39);

    contributeLink = new QLabel(bottomBar);
    contributeLink->setObjectName(QStringLiteral("contributeLink"));
    contributeLink->setGeometry(8, 8, 420, 22);
    QFont linkFont = contributeLink->font();
    linkFont.setUnderline(true);
    contributeLink->setFont(linkFont);
    QPalette linkPalette = contributeLink->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    contributeLink->setPalette(linkPalette);
    contributeLink->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal; eventFilter turns a left-button release inside the label into
    // onContributeLinkClicked.
    contributeLink->installEventFilter(this);

    okButton = new QPushButton(bottomBar);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setIcon(QIcon(QStringLiteral(":/icons/tick_button.png")));
    okButton->setGeometry(width() - 172 - 4, 4, 172, 31);
    okButton->setDefault(true);

    connect(okButton, &QPushButton::clicked, this, &TTranslateForm::onOkClicked);
    connect(copyAction, &QAction::triggered, this, &TTranslateForm::onCopyTriggered);
    connect(selectAllAction, &QAction::triggered, this, &TTranslateForm::onSelectAllTriggered);
    connect(translatorsText, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        contextMenu->popup(translatorsText->viewport()->mapToGlobal(pos));
    });
}

void TTranslateForm::fillContents()
{
    setWindowTitle(TranslateText("Language"));
    languageLabel->setText(TranslateText("User Interface Language:"));
    translatorsLabel->setText(TranslateText("Translated by:"));
    okButton->setText(TranslateText("OK"));
    fitLabel(languageLabel);
    fitLabel(translatorsLabel);
    contributeLink->setText(TranslateText("Contribute to Translation"));
    contributeLink->setToolTip(TranslationPageUrl());
    fitLabel(contributeLink);
    // After fitLabel, adjustSize shrinks the label to its text, so a click beside the text no
    // longer counts.
    contributeLink->adjustSize();
    copyAction->setText(TranslateText("Copy"));
    selectAllAction->setText(TranslateText("Select All"));

    for (const QString& fileName : CurrentLanguage().files) {
        const qsizetype suffix = fileName.indexOf(QStringLiteral(".lang.txt"));
        // A file without the suffix could never be chosen: storing its entry plus the suffix
        // would name a file that does not exist.
        if (suffix > 0) {
            // Every language file is read here for its INFO names, so opening the dialog reads
            // each file once.
            const QString entry = fileName.left(suffix);
            addSorted(languageBox, entry,
                      LanguageDisplayName(entry, readLines(CurrentLanguage().folder +
                                                           QLatin1Char('/') + fileName)));
        }
    }
    // No entry is empty, so with no language loaded the layout's "English" stays selected.
    const auto exact = Qt::MatchExactly | Qt::MatchCaseSensitive;
    // The running language is found by its entry, matched exactly and with case; when it is
    // absent, the English item is selected.
    const int current = languageBox->findData(CurrentLanguage().name, Qt::UserRole, exact);
    languageBox->setCurrentIndex(
        current >= 0 ? current
                     : languageBox->findData(QStringLiteral("English"), Qt::UserRole, exact));
    // Called by hand before the signal is connected, so the translators list is filled once for
    // the starting selection and the index changes above fire nothing. InitialLanguage is taken
    // afterwards so OK can tell whether anything changed.
    onLanguageChanged();
    InitialLanguage = languageBox->currentData().toString();
    connect(languageBox, &QComboBox::currentIndexChanged, this, &TTranslateForm::onLanguageChanged);
}

QString TTranslateForm::TranslationPageUrl() const
{
    return QStringLiteral("https://%1/translation/").arg(context_.webHost);
}

void TTranslateForm::onLanguageChanged()
{
    const QString entry = languageBox->currentData().toString();
    QString translators;
    // The English entry has no file to read, so its translator is written in the code.
    if (entry == QStringLiteral("English")) {
        translators = QStringLiteral("Zelmora");
    } else {
        const QStringList lines = readLines(CurrentLanguage().folder + QLatin1Char('/') + entry +
                                            QStringLiteral(".lang.txt"));
        if (!lines.isEmpty())
            translators = TranslateFromList(QStringLiteral("INFO:Translated By"), lines);
    }
    QStringList names;
    // "A, B" is shown as "A" and "B" on separate lines.
    for (const QString& name : translators.split(QLatin1Char(',')))
        names.append(TrimSpacesAndControls(name));
    translatorsText->setPlainText(names.join(QLatin1Char('\n')));
}

void TTranslateForm::onOkClicked()
{
    const QString selected = languageBox->currentData().toString();
    // Choosing the language already running closes the dialog without asking and without a
    // restart.
    if (selected == InitialLanguage) {
        accept();
        return;
    }
    // Declining leaves the dialog open with the new selection still shown.
    if (!context_.askConfirmation(TranslateText("Restart Application?"),
                                  TranslateText("Confirmation")))
        return;
    // The arguments are gathered before the setting is stored, so if restartArguments raises an
    // error nothing has changed yet.
    const QStringList arguments =
        context_.restartArguments ? context_.restartArguments() : QStringList();
    // The stored value is the full file name, which is the form LoadLanguage reads at the next
    // start.
    context_.setLanguageFile(selected + QStringLiteral(".lang.txt"));
    // Pending events are processed between storing the setting, writing the script, starting it
    // and quitting.
    QCoreApplication::processEvents();
    const QString script =
        WriteRestartScript(context_.settingsFolder, platform::ExecutablePath(), arguments);
    QCoreApplication::processEvents();
    // A script that does not start leaves the user to start the program by hand; it ends all
    // the same, since the stored language only applies to a new run.
    platform::StartDetached(QStringLiteral("/bin/sh"), {script});
    QCoreApplication::processEvents();
    accept();
    QCoreApplication::quit();
}

void TTranslateForm::onContributeLinkClicked()
{
    platform::ShellOpen(QUrl(TranslationPageUrl()));
}

void TTranslateForm::onCopyTriggered()
{
    translatorsText->copy();
}

void TTranslateForm::onSelectAllTriggered()
{
    translatorsText->selectAll();
}

bool TTranslateForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release inside the label counts, so pressing on the link and dragging off
    // it does nothing; every other event passes on to QDialog.
    if (watched == contributeLink && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            contributeLink->rect().contains(mouse->position().toPoint())) {
            onContributeLinkClicked();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
