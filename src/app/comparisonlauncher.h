// Opens the windows that compare: one for each completed row the user asks to see, and the one
// preview window, which every later preview reuses. Their size and place are kept in settings.
#pragma once

#include "settingsstore.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

class ComparisonWindow;
class QWidget;
struct TImageEntry;
struct TOptionChoices;

class ComparisonLauncher : public QObject
{
    Q_OBJECT

public:
    // `previewFolder`: where previews write their parts and results (empty: they cannot run).
    ComparisonLauncher(TSettingsAccess settings, QString previewFolder, QString upscalerFolder,
                       QWidget* window);
    // A preview's upscaler ends with its window, before the folder it writes into goes.
    ~ComparisonLauncher() override;

    // The row's original and enlarged image; only the enlarged one when the original is gone
    // for good.
    void compare(const TImageEntry& entry);
    // A part of `image` enlarged with `choices`; a second preview of it is compared with the
    // first.
    void preview(const QString& image, const TOptionChoices& choices);

private:
    ComparisonWindow* newWindow(const QString& objectName);

    TSettingsAccess settings_;
    QString previewFolder_;
    QString upscalerFolder_;
    QWidget* window_;
    QPointer<ComparisonWindow> previewWindow_;
    // The part last chosen, which a preview window opened again for the same image goes on with.
    QString partImage_;
    QPointF partCentre_{0.5, 0.5};
};
