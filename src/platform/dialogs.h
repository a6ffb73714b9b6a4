// Message boxes, the beep and the standard file dialogs, behind one seam: tests queue the answers
// and no test ever blocks on a modal dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace platform
{

enum class TAnswer { Ok, Yes, No };
enum class TMessageIcon { None, Error, Question, Warning, Information };

// Shows a modal message box with plain text and an OK button.
void MessageBox(QWidget* parent, const QString& text, const QString& caption, TMessageIcon icon);

// A Yes/No confirmation with the buttons captioned `yesCaption` and `noCaption`.
// `noIsDefault`: Enter answers No, for questions whose Yes cannot be undone.
TAnswer AskYesNo(QWidget* parent, const QString& text, const QString& caption,
                 const QString& yesCaption, const QString& noCaption, bool noIsDefault = false);
// Closes the Yes/No confirmation that is up, which then answers No: for a question that what
// happened meanwhile has settled. Nothing when none is up.
void DismissConfirmation();

void Beep();

// The file dialogs; an empty result means the user cancelled. A filter entry shows its text
// without the pattern group that ends it, so "Images (*.jpg;*.png) (*.jpg *.png)" reads
// "Images (*.jpg;*.png)". `acceptLabel`, when given, captions the button that chooses.
QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter);
QStringList GetExistingDirectories(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& acceptLabel = QString());

// What a test sees of each dialog that would have been shown.
struct DialogRecord {
    enum Kind { Message, Confirmation, OpenFiles, Directories } kind;
    QString text;    // message text, or the dialog title
    QString caption; // message caption, or the start folder
    TMessageIcon icon = TMessageIcon::None;
    bool noIsDefault = false; // of a confirmation
    QString filter;           // the filter of a dialog that opens files
};

// Test seam: once enabled, dialogs are recorded and answered from the queues instead of shown,
// and beeps are counted. An empty queue answers No to confirmations, as does a dismissed one, and
// an empty list (cancel) to file dialogs.
struct DialogScript {
    std::deque<TAnswer> answers;
    std::deque<QStringList> fileAnswers;
    std::vector<DialogRecord> shown;
    int beeps = 0;
    int dismissals = 0; // confirmations the program closed while they were up
    // Runs while a scripted message or confirmation is up, where a real one runs its own event
    // loop; unset, nothing runs.
    std::function<void()> whileShown;
};
void EnableDialogScriptForTesting(DialogScript* script); // nullptr disables

} // namespace platform
