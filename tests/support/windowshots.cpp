// Renders every window of the program to PNG files, the same way on every run, so that a change
// meant to leave the windows alone can be checked pixel by pixel (compare -metric AE) and a change
// to them can be looked at in every language.
//
//   window_shots <output folder> [language file, e.g. German.lang.txt]
//
// Run it with LC_ALL set to the language's locale: numbers follow the C library's locale.

#include "app/appidentity.h"
#include "app/application.h"
#include "app/comparisonwindow.h"
#include "app/mainwindow.h"
#include "app/resultdialog.h"
#include "batch/batchsummary.h"
#include "platform/files.h"
#include "web/newversion.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace
{

// Folder named by the first argument; save and saveControls write their PNG files under it, so
// main sets it before any window is grabbed.
QString outputFolder;

// Grabs the window as it is drawn, background included, into "<name>.png"; a failed save is not
// reported.
void save(QWidget& window, const char* name)
{
    window.grab().save(outputFolder + QLatin1Char('/') + QLatin1String(name) +
                       QStringLiteral(".png"));
}

// The window's controls without the background it draws: the about box's falling letters come
// from random numbers.
void saveControls(QWidget& window, const char* name)
{
    // The canvas starts fully transparent, so every pixel that no child covers stays empty instead
    // of showing the window's own painting.
    QImage controls(window.size(), QImage::Format_ARGB32);
    controls.fill(Qt::transparent);
    QPainter painter(&controls);
    // Only direct children are drawn, each at its own position; DrawChildren brings their
    // descendants along, and hidden children are skipped. The window's own paint code never runs
    // here.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            child->render(&painter, child->pos(), QRegion(), QWidget::DrawChildren);
    // Painting is finished before the image is saved.
    painter.end();
    controls.save(outputFolder + QLatin1Char('/') + QLatin1String(name) +
                  QStringLiteral("-controls.png"));
}

void writeFile(const QString& path, const QByteArray& content)
{
    // section(…, 0, -2) drops the last path segment, so "/a/b/c.txt" gives "/a/b" to create first.
    // If the file cannot be opened, nothing is written and no error is raised.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// Fills the image with one colour, darkens every fourth row so the picture is not flat, and
// returns the path so callers can keep it.
QString writeImage(const QString& path, int width, int height, QColor colour)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // The darkening factor runs along x from 150 to 199 and repeats every 50 pixels: x = 0 gives
    // darker(150), x = 49 gives darker(199), x = 50 starts again at 150.
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, colour.darker(150 + x % 50));
    image.save(path);
    return path;
}

// The window that `action` opens modally, grabbed once it has settled and then closed.
void shootModal(QMainWindow& window, const char* actionName, const char* name)
{
    // Animations stop before their first step, so that every run grabs the same picture.
    QTimer::singleShot(0, &window, [] {
        // A zero-delay timer only fires once an event loop runs, which here is the modal dialog's
        // own loop started by trigger below. Every timer inside the dialog is stopped.
        if (QWidget* modal = QApplication::activeModalWidget())
            for (QTimer* timer : modal->findChildren<QTimer*>())
                timer->stop();
    });
    // After 300 ms the dialog is grabbed twice, whole and without its background, then closed.
    // Closing it ends its loop, so trigger returns and the next shot can start.
    QTimer::singleShot(300, &window, [name] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            save(*modal, name);
            saveControls(*modal, name);
            modal->close();
        } else {
            // When no modal window is open at that point, only the name is reported and the run
            // carries on.
            std::fprintf(stderr, "%s: no window opened\n", name);
        }
    });
    // Both timers are queued before trigger because trigger does not return until the dialog
    // closes. The found action is used without a check, so actionName must name an existing
    // action.
    window.findChild<QAction*>(QLatin1String(actionName))->trigger();
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication exists so Qt starts on the offscreen platform, and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The same folder on every run: the list shows its paths.
    QDir home(QStringLiteral("/tmp/grandora-shots"));
    // Wiping and recreating the folder keeps files from an earlier run out of the pictures.
    home.removeRecursively();
    QDir().mkpath(home.path());
    // Home and the XDG configuration, cache and data folders all point into the fresh folder, so
    // whatever the program reads or writes there starts empty on each run.
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        qputenv(variable, QFile::encodeName(home.path()));
    QApplication application(argc, argv);
    // A fixed icon theme keeps icons the same from one machine to the next.
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QStringList arguments = QApplication::arguments();
    // Without an output folder the program prints its usage and exits with code 2.
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: window_shots <output folder> [language file]\n");
        return 2;
    }
    outputFolder = arguments[1];
    QDir().mkpath(outputFolder);

    const QString program = home.path() + QStringLiteral("/program/");
    const QDir languages(QStringLiteral(GRANDORA_SOURCE_DIR "/languages"));
    for (const QString& file : languages.entryList({QStringLiteral("*.lang.txt")}))
        writeFile(program + QStringLiteral("Languages/") + file, [&] {
            QFile source(languages.filePath(file));
            // A language file that cannot be read is written out empty.
            return source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        }());
    writeFile(program + QStringLiteral("license.txt"), "License\n");
    // Three models times two suffixes give six placeholder files, each holding the text "model".
    for (const char* model : {"realesrgan-x4plus", "realesrgan-x4plus-anime", "realesrgan-x4fast"})
        for (const char* suffix : {".param", ".bin"})
            writeFile(program + QStringLiteral("realesrgan/models/") + QLatin1String(model) +
                          QLatin1String(suffix),
                      "model");
    QByteArray settings = "[Settings]\n";
    // An optional second argument becomes the LanguageFile entry, which picks the window language.
    if (arguments.size() > 2)
        settings += "LanguageFile=" + arguments[2].toUtf8() + "\n";
    writeFile(program + QStringLiteral("settings.ini"), settings);
    platform::SetExecutableFolderForTesting(program);

    // Two generated pictures in different folders, plus a file with an image name that holds only
    // text.
    const QString images = home.path() + QStringLiteral("/images/");
    const QString beach = writeImage(images + QStringLiteral("beach.png"), 160, 120, Qt::cyan);
    const QString drawing =
        writeImage(images + QStringLiteral("drawings/cat.png"), 96, 64, QColor(200, 150, 90));
    writeFile(images + QStringLiteral("notes.png"), "not an image");

    MainWindow window(ReadAppIdentity(ShowUnhandledError),
                      {beach, drawing, images + QStringLiteral("notes.png")});
    // The update-check timer is stopped before the window is shown, so it cannot fire during the
    // shots.
    window.findChild<QTimer*>(QStringLiteral("updateCheckTimer"))->stop();
    window.show();
    // The first grab waits 1500 ms so the window can settle; later grabs wait less.
    QTest::qWait(1500);
    save(window, "main-images");
    window.findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentIndex(1);
    QTest::qWait(200);
    save(window, "main-options");

    // Each shootModal returns only after its dialog has closed, so the three dialogs open one
    // after another.
    shootModal(window, "aboutAction", "about");
    shootModal(window, "sendFeedbackAction", "feedback");
    shootModal(window, "languageAction", "language");

    auto* notice = new TNewVer(&window, QStringLiteral("Grandora"), QStringLiteral("2.1"),
                               QStringLiteral("http://example.com/download"),
                               QStringLiteral("http://example.com/"));
    notice->show();
    QTest::qWait(200);
    save(*notice, "new-version");

    // The summary is filled in by hand: 5 images done, 1 failed, 185000 bytes in, 456000 bytes
    // out, and 12300 ms elapsed.
    TBatchSummary summary;
    summary.completed = 5;
    summary.completedInList = 5;
    summary.failed = 1;
    summary.totalInputBytes = 185000;
    summary.totalOutputBytes = 456000;
    summary.elapsedMs = 12300;
    summary.lastFailure = QStringLiteral("Not an image the program can read");
    summary.commonFailure = summary.lastFailure;
    summary.failures.push_back({images + QStringLiteral("notes.png"), summary.lastFailure});
    ResultDialog result(summary, images, &window);
    result.offerComparison();
    result.show();
    QTest::qWait(200);
    save(result, "result");
    result.close();

    // The comparison window gets default settings access and is parented to the main window. main
    // returns without running the event loop, and the parent deletes it at the end of scope.
    auto* comparison = new ComparisonWindow(TSettingsAccess{}, &window);
    comparison->compare(beach, QStringLiteral("Original"), drawing, QStringLiteral("Enlarged"));
    comparison->show();
    QTest::qWait(500);
    save(*comparison, "comparison");
    return 0;
}
