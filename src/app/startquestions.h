// What Start asks before a batch runs, each question only where it applies: whether to enlarge a
// list that is enlarged already once more, whether to take the built-in engine where the upscaler
// would run on Vulkan's software driver, and whether to delete originals for good.
#pragma once

#include "batch/optionchoices.h"
#include "imageentry.h"

#include <QString>

class QWidget;

class StartQuestions
{
public:
    StartQuestions(QWidget* window, QString upscalerFolder);

    // Asked before anything is made. `enlargeAgain` tells whether the batch is to enlarge the
    // rows enlarged already; false when the user declined.
    bool askBeforeCheck(const TImageEntries& entries, bool& enlargeAgain);
    // Asked once the start check passed; `choices` may change to the built-in engine. False when
    // the user declined.
    bool askBeforeStart(const TImageEntries& entries, TOptionChoices& choices, bool enlargeAgain);

private:
    QWidget* window_;
    QString upscalerFolder_;
    // The software driver is told about once a run: the user who said No meant it.
    bool softwareDriverTold_ = false;
};
