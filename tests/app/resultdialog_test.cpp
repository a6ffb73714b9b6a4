/*
 * Checks the window that sums up a finished batch: built from a TBatchSummary and a results
 * folder, it is found through named children and probed by their visibility, text and geometry.
 * Shell and message-dialog hooks are swapped in so opening the folder and warnings are recorded
 * rather than reaching the desktop, and each test restores them through a scope guard. The layout
 * tests compare positions against a baseline dialog or against each other, so they hold whatever
 * fonts and metrics the platform gives. One German test loads a language file and unloads it again
 * so the others read English.
 */
#include "app/resultdialog.h"
#include "i18n/translation.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

#include "support/mouseevents.h"
#include "support/namedchild.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace
{

// A summary with three images done, 1000 bytes in and 4000 out, so the size row shows; the other
// fields keep their defaults.
TBatchSummary threeEnlarged()
{
    TBatchSummary summary;
    summary.completed = 3;
    summary.totalInputBytes = 1000;
    summary.totalOutputBytes = 4000;
    summary.elapsedMs = 1500;
    return summary;
}

// Presses `button` at the middle of `handle`, moves by `by` and releases; returns how far the
// dialog moved.
QPoint drag(ResultDialog& dialog, QWidget* handle, Qt::MouseButton button, QPoint by)
{
    // The move is measured as a difference of window positions, so it holds wherever the window
    // manager first placed the dialog.
    const QPoint before = dialog.pos();
    // Events carry global positions, so the centre is mapped to the screen; a drag of {30, 20}
    // then ends 30 right and 20 below it.
    const QPoint start = handle->mapToGlobal(handle->rect().center());
    testenv::SendMouse(handle, QEvent::MouseButtonPress, button, start);
    testenv::SendMouse(handle, QEvent::MouseMove, button, start + by);
    testenv::SendMouse(handle, QEvent::MouseButtonRelease, button, start + by);
    return dialog.pos() - before;
}

TEST(ResultDialog, DraggedByItsBodyWithAnyButtonButTheRightOne)
{
    // An empty results folder is enough here, since only dragging is tested.
    ResultDialog dialog(threeEnlarged(), {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Each pointer is cast to QWidget* so the braced list has one element type; the dialog itself
    // is included to cover empty space between the labels.
    for (QWidget* handle : {static_cast<QWidget*>(child<QLabel>(dialog, "picture")),
                            static_cast<QWidget*>(child<QLabel>(dialog, "processedCaption")),
                            static_cast<QWidget*>(child<QLabel>(dialog, "sizeChange")),
                            static_cast<QWidget*>(&dialog)}) {
        EXPECT_EQ(drag(dialog, handle, Qt::LeftButton, {30, 20}), QPoint(30, 20))
            << handle->objectName().toStdString();
        // The right button leaves the window where it is, so the expected move is zero.
        EXPECT_EQ(drag(dialog, handle, Qt::RightButton, {30, 20}), QPoint(0, 0))
            << handle->objectName().toStdString();
    }
}

TEST(ResultDialog, EscapeAndCloseEndItAndTheFolderButtonOpensTheResultsFolder)
{
    QList<QUrl> opened;
    // Only the first hook is set: it records every URL asked for and reports success, so the test
    // sees the request without anything opening.
    platform::SetShellHooksForTesting({[&opened](const QUrl& url) {
                                           opened << url;
                                           return true;
                                       },
                                       nullptr, nullptr});
    // Restores the real hooks when the test ends, also when an ASSERT returns early, so later
    // tests do not record into a dead list.
    const auto unhook = qScopeGuard([] { platform::SetShellHooksForTesting({}); });
    const struct {
        QString resultsFolder;
        QList<QUrl> expected;
    } cases[] = {
        {QStringLiteral("/photos/out"), {QUrl::fromLocalFile(QStringLiteral("/photos/out"))}},
        {QString(), {}}, // no folder: nothing to open
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resultsFolder.toStdString());
        // Cleared per case so the second case's empty expectation is not spoiled by the first
        // case's URL.
        opened.clear();
        ResultDialog dialog(threeEnlarged(), c.resultsFolder);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Result"));
        QPushButton* openFolder = child<QPushButton>(dialog, "openFolderButton");
        EXPECT_EQ(openFolder->text(), QStringLiteral("Open Folder Location..."));
        // Clicking works on a hidden dialog, so the folder request is checked before the window is
        // shown.
        openFolder->click();
        EXPECT_EQ(opened, c.expected);

        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Escape must hide the dialog; it is then shown again so the close button can be checked
        // on the same object.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());

        dialog.show();
        child<QPushButton>(dialog, "closeButton")->click();
        EXPECT_FALSE(dialog.isVisible());
    }
}

// The disk, failed and aborted rows show only when they have something to say, one below the other
// without gaps, and the buttons move down to make room for them.
TEST(ResultDialog, ShowsOnlyTheRowsThatHaveSomethingToSay)
{
    const struct {
        const char* name;
        int failed, aborted;
        std::int64_t output;
    } cases[] = {
        {"nothing placed", 0, 0, 0},
        {"one failed", 1, 0, 4000},
        {"two aborted", 0, 2, 4000},
        {"both", 1, 2, 4000},
        {"two failed, nothing placed", 2, 0, 0},
    };
    // Carried across cases: the "one failed" case records where the failed row sits, and the later
    // "two aborted" case expects its aborted row at that same height, so the case order matters.
    int firstFreeRowY = -1; // where the failed row goes, and the aborted row without it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchSummary summary = threeEnlarged();
        summary.failed = c.failed;
        summary.aborted = c.aborted;
        summary.totalOutputBytes = c.output;
        ResultDialog dialog(summary, {});
        // Children are looked up by object name, so renaming one in the dialog breaks these
        // lookups.
        const auto label = [&dialog](const char* name) { return child<QLabel>(dialog, name); };
        // A count's text, empty while its row is hidden.
        const auto shownCount = [&label](const char* name) {
            // A hidden row may still hold text, so its text counts only when the label is shown.
            return label(name)->isHidden() ? QString() : label(name)->text();
        };
        // Zero maps to empty text, matching a hidden count from shownCount.
        const auto countText = [](int count) { return count ? QString::number(count) : QString(); };

        EXPECT_EQ(label("processedCount")->text(), QStringLiteral("3"));
        // The size rows depend on output bytes alone; "nothing placed" has zero output and hides
        // them even though three images completed.
        EXPECT_EQ(!label("sizeCaption")->isHidden(), c.output != 0);
        EXPECT_EQ(!label("sizeChange")->isHidden(), c.output != 0);
        EXPECT_EQ(!label("failedCaption")->isHidden(), c.failed != 0);
        EXPECT_EQ(shownCount("failedCount"), countText(c.failed));
        EXPECT_EQ(!label("abortedCaption")->isHidden(), c.aborted != 0);
        EXPECT_EQ(shownCount("abortedCount"), countText(c.aborted));

        if (c.failed && !c.aborted) {
            firstFreeRowY = label("failedCaption")->y();
        } else if (c.aborted && !c.failed) {
            EXPECT_EQ(label("abortedCaption")->y(), firstFreeRowY);
        } else if (c.aborted && c.failed) {
            // With both rows shown the aborted row sits below the failed one, and its count shares
            // the caption's line.
            EXPECT_GT(label("abortedCaption")->y(), label("failedCaption")->y());
            EXPECT_EQ(label("abortedCount")->y(), label("abortedCaption")->y());
        }

        // The pitch between the processed and elapsed captions is taken as the row step; for
        // example captions at y 40 and 64 give 24, so the first optional row shown must be at 88,
        // the next at 112, with hidden rows taking no space.
        const int step = label("elapsedCaption")->y() - label("processedCaption")->y();
        int nextRowY = label("elapsedCaption")->y() + step;
        for (const char* row : {"sizeCaption", "failedCaption", "abortedCaption"}) {
            if (!label(row)->isHidden()) {
                EXPECT_EQ(label(row)->y(), nextRowY) << row;
                nextRowY += step;
            }
        }

        // The buttons must start below the lowest shown row, which is at least the elapsed row.
        int lowestRow = label("elapsedCaption")->geometry().bottom();
        for (const char* row : {"sizeCaption", "failedCaption", "abortedCaption"})
            if (!label(row)->isHidden())
                lowestRow = std::max(lowestRow, label(row)->geometry().bottom());
        const QPushButton* openFolder = child<QPushButton>(dialog, "openFolderButton");
        const QPushButton* close = child<QPushButton>(dialog, "closeButton");
        EXPECT_GT(openFolder->y(), lowestRow);
        EXPECT_GT(close->y(), openFolder->geometry().bottom());
        // The close button must end inside the window, so the dialog has grown to hold every shown
        // row.
        EXPECT_LE(close->geometry().bottom(), dialog.height());
    }
}

// The images that failed are listed with their reasons, to scroll and copy; the window grows for
// the list only when there is one. A batch resumed after STOP counts what its first run enlarged.
TEST(ResultDialog, ListsTheFailuresAndCountsAResumedBatchWhole)
{
    // Builds count failures, each with a path and a reason that repeats the path, numbered from
    // zero.
    const auto failing = [](int count) {
        std::vector<TFailedImage> failures;
        for (int i = 0; i < count; ++i)
            failures.push_back({QStringLiteral("/photos/bad%1.png").arg(i),
                                QStringLiteral("Not an image the program can read: "
                                               "/photos/bad%1.png")
                                    .arg(i)});
        return failures;
    };
    const struct {
        const char* name;
        int completed, completedInList, failures;
        const char* count;
    } cases[] = {
        {"one run, nothing failed", 3, 3, 0, "3"},
        {"resumed", 5, 12, 0, "12 (5 in this run)"},
        {"resumed, two failed", 5, 12, 2, "12 (5 in this run)"},
        {"list unknown, more failed than are listed", 3, -1, 1003, "3"},
    };
    // A baseline dialog with no failures and no scope note, whose height the cases compare
    // against.
    ResultDialog plain(threeEnlarged(), {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchSummary summary = threeEnlarged();
        summary.completed = c.completed;
        summary.completedInList = c.completedInList;
        summary.failed = c.failures;
        summary.failures = failing(c.failures);
        ResultDialog dialog(summary, {});
        const QLabel* count = child<QLabel>(dialog, "processedCount");
        EXPECT_EQ(count->text(), QLatin1String(c.count));
        // The count, possibly long, must end inside the window.
        EXPECT_LE(count->geometry().right(), dialog.width());
        // A resumed batch's time and disk space are those of its last run, and it says so.
        const bool resumed = c.completedInList > c.completed;
        const QLabel* scope = child<QLabel>(dialog, "scopeNote");
        EXPECT_EQ(!scope->isHidden(), resumed);
        if (resumed) {
            EXPECT_EQ(scope->text(), QStringLiteral("Elapsed time and disk space: this run"));
            // The scope note sits below the size change row.
            EXPECT_GT(scope->y(), child<QLabel>(dialog, "sizeChange")->geometry().bottom());
            EXPECT_LE(scope->geometry().right(), dialog.width());
        }
        const QPlainTextEdit* list = child<QPlainTextEdit>(dialog, "failuresList");
        EXPECT_EQ(!list->isHidden(), c.failures != 0);
        const QPushButton* openFolder = child<QPushButton>(dialog, "openFolderButton");
        if (c.failures == 0) {
            if (resumed) {
                // With no failures a resumed dialog is taller only by its scope note; a plain one
                // is as tall as the baseline.
                EXPECT_GT(dialog.height(), plain.height());
            } else {
                EXPECT_EQ(dialog.height(), plain.height());
            }
            continue;
        }
        EXPECT_TRUE(list->isReadOnly());
        // Read-only yet selectable by keyboard, so the reasons can be copied.
        EXPECT_TRUE(list->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        const QStringList lines = list->toPlainText().split(QLatin1Char('\n'));
        const int listed = std::min(c.failures, 1000);
        // At most 1000 entries are listed, plus one summary line when more failed: 1003 failures
        // give 1000 entries and "3 more failed", 1001 lines in all.
        ASSERT_EQ(lines.size(), listed + (c.failures > listed ? 1 : 0));
        // An entry shows the file name without its folder, an em dash, then the reason; the last
        // listed one is numbered listed - 1 because numbering starts at zero.
        EXPECT_EQ(lines[listed - 1],
                  QStringLiteral("bad%1.png \u2014 Not an image the program can read: "
                                 "/photos/bad%1.png")
                      .arg(listed - 1));
        if (c.failures > listed) {
            EXPECT_EQ(lines.last(), QStringLiteral("3 more failed"));
        }
        EXPECT_GT(list->y(), child<QLabel>(dialog, "failedCaption")->geometry().bottom());
        EXPECT_GT(openFolder->y(), list->geometry().bottom());
        EXPECT_LE(child<QPushButton>(dialog, "closeButton")->geometry().bottom(), dialog.height());
    }
}

// Its buttons are equally wide, also in a window widened for a long count.
TEST(ResultDialog, ItsButtonsAreEquallyWide)
{
    // Baseline width for a plain count, to tell whether a long count widened the window.
    const ResultDialog plain(threeEnlarged(), {});
    const struct {
        const char* name;
        int completed, completedInList;
        bool widened;
    } cases[] = {{"one run", 3, 3, false}, {"a long count", 1, 123456789, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchSummary summary = threeEnlarged();
        summary.completed = c.completed;
        summary.completedInList = c.completedInList;
        ResultDialog dialog(summary, {});
        // The compare button's width is checked only after this call.
        dialog.offerComparison();
        EXPECT_EQ(dialog.width() > plain.width(), c.widened);
        const int width = child<QPushButton>(dialog, "closeButton")->width();
        EXPECT_EQ(child<QPushButton>(dialog, "openFolderButton")->width(), width);
        EXPECT_EQ(child<QPushButton>(dialog, "compareButton")->width(), width);
        // The open-folder and close buttons share a left edge as well as a width.
        EXPECT_EQ(child<QPushButton>(dialog, "openFolderButton")->x(),
                  child<QPushButton>(dialog, "closeButton")->x());
        EXPECT_LE(child<QPushButton>(dialog, "closeButton")->geometry().right(), dialog.width());
    }
}

// In German the counts and the list read in German, and the longer count still fits.
TEST(ResultDialog, ShowsAResumedBatchWithFailuresInGerman)
{
    SetLanguageFolder(QStringLiteral(GRANDORA_BIN_DIR "/Languages"));
    LoadLanguageFile(QStringLiteral("German.lang.txt"));
    // Unloads German at the end so later tests see English texts.
    const auto english = qScopeGuard([] { UnloadLanguageForTesting(); });
    TBatchSummary summary = threeEnlarged();
    summary.completedInList = 11;
    summary.completed = 8;
    summary.failed = 1;
    // The reason goes through the same translation and template filling as the program's, so it
    // arrives in German.
    summary.failures = {{QStringLiteral("/fotos/text.png"),
                         FillTemplate(TranslateText("Not an image the program can read: %s"),
                                      {QStringLiteral("/fotos/text.png")})}};
    ResultDialog dialog(summary, {});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ergebnis"));
    const QLabel* count = child<QLabel>(dialog, "processedCount");
    EXPECT_EQ(count->text(), QStringLiteral("11 (8 in diesem Durchlauf)"));
    EXPECT_LE(count->geometry().right(), dialog.width());
    EXPECT_EQ(child<QPlainTextEdit>(dialog, "failuresList")->toPlainText(),
              QStringLiteral("text.png \u2014 Kein Bild, das das Programm lesen kann: "
                             "/fotos/text.png"));
    // The caption is compared to the translated text rather than a literal German string.
    EXPECT_EQ(child<QLabel>(dialog, "failedCaption")->text(), TranslateText("Failed Image Files:"));
}

// A results folder that nothing opens is shown to copy.
TEST(ResultDialog, AFolderThatNothingOpensIsShownToCopy)
{
    // Messages go to this script instead of the screen, so their text and caption can be read
    // back.
    platform::DialogScript dialogs;
    platform::EnableDialogScriptForTesting(&dialogs);
    // The open hook reports failure, as if no program could open the folder.
    platform::SetShellHooksForTesting({[](const QUrl&) { return false; }, nullptr, nullptr});
    const auto unhook = qScopeGuard([] {
        platform::SetShellHooksForTesting({});
        platform::EnableDialogScriptForTesting(nullptr);
    });
    ResultDialog dialog(threeEnlarged(), QStringLiteral("/photos/out"));
    child<QPushButton>(dialog, "openFolderButton")->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("Nothing on this computer could open the folder. Its path, to "
                             "copy:\n\n/photos/out"));
    // The single message is a warning whose text ends with the folder's path.
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("WARNING"));
}

} // namespace
