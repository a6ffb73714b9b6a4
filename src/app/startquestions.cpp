/*
 * Asks the confirmations that come before a batch, in two steps the caller runs in order:
 * askBeforeCheck, then askBeforeStart with the enlargeAgain that the first step produced. Each
 * returns false when the user declines, which stops the start. softwareDriverTold_ lives as long
 * as the object, so the software-driver question comes at most once per StartQuestions.
 */
#include "startquestions.h"

#include "batchcontroller.h"
#include "i18n/translation.h"
#include "widgetkit.h"

StartQuestions::StartQuestions(QWidget* window, QString upscalerFolder)
    : window_(window), upscalerFolder_(std::move(upscalerFolder))
{
}

bool StartQuestions::askBeforeCheck(const TImageEntries& entries, bool& enlargeAgain)
{
    // Only a list with nothing left to enlarge asks about enlarging again, with No as the default;
    // otherwise the answer is true with no question.
    enlargeAgain = NothingLeftToEnlarge(entries);
    return !enlargeAgain || askConfirmation(window_, EnlargeAgainQuestion(CountEnlarged(entries)),
                                            TranslateText("Confirmation"), true);
}

bool StartQuestions::askBeforeStart(const TImageEntries& entries, TOptionChoices& choices,
                                    bool enlargeAgain)
{
    // The flag is set before asking, so a No is not asked again; a Yes changes the engine in
    // `choices`, which the caller goes on to use.
    if (!softwareDriverTold_ && UpscalerWouldRunInSoftware(choices, upscalerFolder_)) {
        softwareDriverTold_ = true;
        if (askConfirmation(window_,
                            TranslateText("Vulkan offers no graphics card here: the upscaler would "
                                          "run on the processor through a software driver, which "
                                          "is much slower and damages images. Use the built-in "
                                          "engine instead?"),
                            TranslateText("Confirmation")))
            choices.engine = TEngine::BuiltIn;
    }
    // Counted after the engine choice is settled, since `choices` feeds the count. A count of 0
    // needs no question; any other count is asked with No as the default.
    const int deleted = OriginalsDeletedForGood(entries, choices, enlargeAgain);
    return deleted == 0 || askConfirmation(window_, DeleteForGoodQuestion(deleted),
                                           TranslateText("Confirmation"), true);
}
