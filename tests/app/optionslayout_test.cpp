// The options page in every shipped language: no label takes more than two lines or is cut off
// where the window first opens, and the window refuses to shrink below the size at which every
// option still shows whole, without one control over another.
#include "app/appidentity.h"
#include "app/application.h"
#include "app/mainwindow.h"
#include "app/optionspage.h"
#include "i18n/translation.h"
#include "platform/files.h"
#include "support/testenv.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> shippedLanguages()
{
    std::vector<std::string> files{"English"}; // no file: the program's own texts
    for (const QString& file : QDir(QStringLiteral(GRANDORA_SOURCE_DIR "/languages"))
                                   .entryList({QStringLiteral("*.lang.txt")}, QDir::Files))
        files.push_back(file.toStdString());
    return files;
}

// The lines a label's text takes at the label's width, and whether a word runs past its edge.
struct LabelText {
    int lines;
    bool cutOff;
};

LabelText shownText(const QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    const int height = label->wordWrap() ? label->heightForWidth(width) : metrics.height();
    const QRect needed = metrics.boundingRect(
        QRect(0, 0, width, 100000),
        Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0), label->text());
    return {qRound(static_cast<double>(height) / metrics.lineSpacing()),
            needed.width() > width || label->height() < height};
}

// The shipped language files beside a new program, with one of them chosen (none for English).
class OptionsLayout : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        const QString program = testenv::NewFolder(QStringLiteral("program")) + QLatin1Char('/');
        const QDir shipped(QStringLiteral(GRANDORA_SOURCE_DIR "/languages"));
        QDir().mkpath(program + QStringLiteral("Languages"));
        for (const QString& file : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(file), program + QStringLiteral("Languages/") + file);
        const QByteArray file = QByteArray::fromStdString(GetParam());
        testenv::WriteFile(program + QStringLiteral("settings.ini"),
                           "[Settings]\n" + (file.endsWith(".lang.txt")
                                                 ? "LanguageFile=" + file + "\n"
                                                 : QByteArray()));
        platform::SetExecutableFolderForTesting(program);
        UnloadLanguageForTesting();
        window = std::make_unique<MainWindow>(ReadAppIdentity(ShowUnhandledError), QStringList());
        window->findChild<QTimer*>(QStringLiteral("updateCheckTimer"))->stop();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentIndex(1);
        page = window->findChild<OptionsPage*>(QStringLiteral("optionsPage"));
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        window.reset();
        platform::SetExecutableFolderForTesting({});
        UnloadLanguageForTesting();
    }
    // Lets the layouts follow a change of size or of the rows shown.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    void pickAction(int item) const
    {
        auto* action = page->findChild<QComboBox*>(QStringLiteral("actionBox"));
        action->setCurrentIndex(item);
        emit action->activated(item);
        settle();
    }
    void expectLabelsFit(int mostLines) const
    {
        for (const QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
            const LabelText shown = shownText(label);
            EXPECT_LE(shown.lines, mostLines);
            EXPECT_FALSE(shown.cutOff);
            // The column widens for a long label rather than shrink its font.
            EXPECT_EQ(label->font().pointSize(), page->font().pointSize());
        }
    }

    std::unique_ptr<MainWindow> window;
    OptionsPage* page = nullptr;
};

TEST_P(OptionsLayout, NoLabelTakesMoreThanTwoLinesWhereTheWindowFirstOpens)
{
    for (const int action : {0, 1}) {
        SCOPED_TRACE(action ? "copies" : "originals resized");
        pickAction(action);
        expectLabelsFit(2);
    }
}

TEST_P(OptionsLayout, TheSmallestWindowShowsEveryOptionWhole)
{
    const QSize smallest = window->minimumSize();
    window->resize(smallest - QSize(100, 100));
    settle();
    EXPECT_EQ(window->size(), smallest);
    EXPECT_LT(smallest.height(), window->screen()->availableGeometry().height());

    // The original files' rows show only for the one action; the window stays as it is for both.
    for (const int action : {0, 1, 0}) {
        SCOPED_TRACE(action ? "copies" : "originals resized");
        pickAction(action);
        EXPECT_EQ(window->size(), smallest);
        expectLabelsFit(3);
        QList<const QWidget*> shown;
        for (const QWidget* control : page->findChildren<QWidget*>()) {
            if (!control->isVisible() || control->isWindow() ||
                !(qobject_cast<const QLabel*>(control) ||
                  qobject_cast<const QAbstractButton*>(control) ||
                  control->parentWidget()->parentWidget() == page))
                continue;
            const QRect place(control->mapTo(page, QPoint(0, 0)), control->size());
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_TRUE(page->rect().contains(place));
            // A button's or a list's text is never cut off.
            if (!qobject_cast<const QLabel*>(control)) {
                EXPECT_GE(control->width(), control->minimumSizeHint().width());
                EXPECT_GE(control->height(), control->minimumSizeHint().height());
            }
            for (const QWidget* other : shown)
                EXPECT_FALSE(
                    place.intersects(QRect(other->mapTo(page, QPoint(0, 0)), other->size())))
                    << "over " << other->objectName().toStdString();
            shown << control;
        }
        EXPECT_GT(shown.size(), 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, OptionsLayout, ::testing::ValuesIn(shippedLanguages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.find('.'));
                         });

// English and the twelve files: a folder read wrongly would leave the tests above with nothing.
TEST(OptionsLayoutLanguages, EveryShippedLanguageIsLaidOut)
{
    EXPECT_GE(shippedLanguages().size(), 13u);
}

} // namespace
