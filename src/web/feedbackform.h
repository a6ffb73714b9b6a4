// The feedback dialog: like or dislike, a free text and an optional e-mail address, posted to the
// maker's web service, with the outcome reported in a message box.
#pragma once

#include "web/postform.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What the dialog needs from the main window.
struct FeedbackConfig {
    QString AppTitle;
    QString AppProductName;
    QString AppVersion;
    QString Host; // the maker's web host, without scheme
    PostTimeouts Timeouts = FeedbackTimeouts;
};

class TFeedbackForm : public QDialog
{
    Q_OBJECT

public:
    explicit TFeedbackForm(FeedbackConfig config, QWidget* parent = nullptr);
    ~TFeedbackForm() override;

    bool LikeChosen() const { return likeChosen_; }
    bool DislikeChosen() const { return dislikeChosen_; }

    // The dialog's widgets, open to the tests: the like and dislike choices, each a panel with a
    // picture and a caption, in the bar above the text.
    QFrame* choiceBar = nullptr;
    QFrame* likePanel = nullptr;
    QLabel* likeCaption = nullptr;
    QLabel* likePicture = nullptr;
    QFrame* dislikePanel = nullptr;
    QLabel* dislikeCaption = nullptr;
    QLabel* dislikePicture = nullptr;
    QLabel* headingLabel = nullptr;
    QLabel* questionLabel = nullptr;
    QPlainTextEdit* feedbackEdit = nullptr;
    QLabel* emailLabel = nullptr;
    QLineEdit* emailEdit = nullptr;
    QPushButton* sendButton = nullptr;

public slots:
    void onSendClicked();
    void onLikePressed();
    void onDislikePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTexts();
    QFrame* MakeChoicePanel(const char* name, const char* pictureName, const char* captionName,
                            const char* picture, QLabel** image, QLabel** text);
    void ShowChoice(QFrame* panel, bool chosen);
    QString FeedbackText() const;

    FeedbackConfig config_;
    bool likeChosen_ = false;
    bool dislikeChosen_ = false;
};

// True when `address` looks like an e-mail address: a local part of letters, digits and "_.+-",
// an at sign and a domain of labels that ends in a letter or digit.
bool IsValidEmail(const QString& address);
