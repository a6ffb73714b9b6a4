/*
 * Wraps each dialog, the beep and the dismissal so that, once a DialogScript is enabled, they
 * record a DialogRecord and answer from its queues instead of showing anything. Otherwise they
 * show modal Qt dialogs. The file-level shownConfirmation lets DismissConfirmation reach the
 * Yes/No box that AskYesNo currently has open. AskYesNo saves and restores it around its own box,
 * so nested confirmations unwind in order.
 */
#include "dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

namespace platform
{

namespace
{

DialogScript* script = nullptr;
// The confirmation that is up, while it is.
QPointer<QMessageBox> shownConfirmation;

// Records the dialog, then runs whileShown, which stands in for the event loop of a real modal
// box. A DismissConfirmation call from whileShown raises the dismissal count. In that case the
// empty answer is returned and the queue is left untouched. Example: dismissals go from 0 to 1
// during whileShown, so a confirmation answers No and the queued Yes stays for the next dialog.
TAnswer scriptedAnswer(DialogRecord record, TAnswer emptyAnswer)
{
    script->shown.push_back(std::move(record));
    const int dismissalsBefore = script->dismissals;
    if (script->whileShown)
        script->whileShown();
    // Closed by the program while it was up: the answer the user would have given never came.
    if (script->dismissals != dismissalsBefore || script->answers.empty())
        return emptyAnswer;
    const TAnswer answer = script->answers.front();
    script->answers.pop_front();
    return answer;
}

// File dialogs run no whileShown and ignore dismissals. An empty queue yields an empty list, which
// callers read as a cancel.
QStringList scriptedFiles(DialogRecord record)
{
    script->shown.push_back(std::move(record));
    if (script->fileAnswers.empty())
        return {};
    QStringList answer = script->fileAnswers.front();
    script->fileAnswers.pop_front();
    return answer;
}

// TMessageIcon::None, and any value the switch does not list, maps to NoIcon.
QMessageBox::Icon iconOf(TMessageIcon icon)
{
    switch (icon) {
    case TMessageIcon::Error:
        return QMessageBox::Critical;
    case TMessageIcon::Question:
        return QMessageBox::Question;
    case TMessageIcon::Warning:
        return QMessageBox::Warning;
    case TMessageIcon::Information:
        return QMessageBox::Information;
    case TMessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void EnableDialogScriptForTesting(DialogScript* newScript)
{
    script = newScript;
}

void MessageBox(QWidget* parent, const QString& text, const QString& caption, TMessageIcon icon)
{
    if (script) {
        // A message takes the front queued answer like a confirmation does, even though its result
        // is dropped.
        scriptedAnswer({DialogRecord::Message, text, caption, icon, false, {}}, TAnswer::Ok);
        return;
    }
    QMessageBox box(iconOf(icon), caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    // A message may name a path or address to copy.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

TAnswer AskYesNo(QWidget* parent, const QString& text, const QString& caption,
                 const QString& yesCaption, const QString& noCaption, bool noIsDefault)
{
    if (script)
        return scriptedAnswer(
            {DialogRecord::Confirmation, text, caption, TMessageIcon::Question, noIsDefault, {}},
            TAnswer::No);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(yesCaption);
    box.button(QMessageBox::No)->setText(noCaption);
    if (noIsDefault)
        box.setDefaultButton(QMessageBox::No);
    // A confirmation may open while another is already in its event loop. The outer one is kept so
    // that DismissConfirmation targets it again once this box has closed.
    const QPointer<QMessageBox> outer = shownConfirmation;
    shownConfirmation = &box;
    const int answer = box.exec();
    shownConfirmation = outer;
    // Every result other than Yes counts as No, including Escape, the window's close button and a
    // done(No) from DismissConfirmation.
    return answer == QMessageBox::Yes ? TAnswer::Yes : TAnswer::No;
}

void DismissConfirmation()
{
    if (script) {
        ++script->dismissals;
        return;
    }
    // The QPointer reads null when no box is up or the box is already destroyed, so the call then
    // does nothing.
    if (shownConfirmation)
        shownConfirmation->done(QMessageBox::No);
}

void Beep()
{
    if (script) {
        ++script->beeps;
        return;
    }
    QApplication::beep();
}

QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter)
{
    if (script)
        return scriptedFiles({DialogRecord::OpenFiles, title, folder, {}, false, filter});
    return QFileDialog::getOpenFileNames(parent, title, folder, filter, nullptr,
                                         QFileDialog::HideNameFilterDetails);
}

QStringList GetExistingDirectories(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& acceptLabel)
{
    if (script)
        return scriptedFiles({DialogRecord::Directories, title, folder, {}, false, {}});
    // Qt's own dialog allows choosing several folders at once; the native one cannot.
    QFileDialog dialog(parent, title, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    // Switches the views of Qt's non-native dialog to extended selection, so that Ctrl and Shift
    // can pick several folders.
    for (auto* view : dialog.findChildren<QListView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QTreeView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A cancelled dialog returns an empty list, which the header defines as the cancel result.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace platform
