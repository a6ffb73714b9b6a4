// grandora-batch as a script runs it: a copy of the program in a folder of its own, beside the
// stand-in upscaler, started as a process.
#include "support/testenv.h"
#include "support/waitfor.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Fixture that gives each test a fresh folder holding a copy of the program, with an upscaler
// folder and a Languages link beside it. run() and start() launch that copy with the folder as its
// working directory. out and err keep only the most recent run's output, and extraEnvironment is
// added over the base environment on every later start.
class BatchProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a new folder, so files and copies from one test never meet another's. The
        // trailing slash lets later paths be built by plain concatenation.
        folder = testenv::NewFolder(QStringLiteral("program")) + QLatin1Char('/');
        const QString program = folder + QStringLiteral("program/");
        QDir().mkpath(program);
        // The copy lives in program/, apart from the test's images, so realesrgan/ and Languages
        // are found beside it rather than beside the build's own copy.
        batch = program + QStringLiteral("grandora-batch");
        ASSERT_TRUE(QFile::copy(QStringLiteral(GRANDORA_BATCH), batch));
        // Makes sure the owner may execute the copy, whatever permissions the copy came with.
        QFile::setPermissions(batch, QFile::permissions(batch) | QFile::ExeOwner);
        testenv::LayOutUpscalerFolder(program + QStringLiteral("realesrgan/"),
                                      QStringLiteral(GRANDORA_FAKE_UPSCALER));
        // A link to the built translations, not a copy; the German message in ABadCommandLine
        // depends on the program finding them here.
        QFile::link(QStringLiteral(GRANDORA_LANGUAGE_FILES), program + QStringLiteral("Languages"));
        // Relative paths in the test process then resolve in the same folder the program runs in.
        QDir::setCurrent(folder);
    }

    // Runs the program to its end with `arguments`, in the test's folder, with no display.
    int run(const QStringList& arguments, const QByteArray& input = {})
    {
        // A fresh QProcess per call, so out and err never mix output from two runs.
        QProcess process;
        start(process, arguments);
        if (!input.isEmpty())
            process.write(input);
        // Closing stdin gives the program end of input even when nothing was written, so a run
        // that reads names from "-" ends instead of waiting.
        process.closeWriteChannel();
        // Sixty seconds for the whole run; on timeout the test fails but still reads whatever
        // output there is.
        EXPECT_TRUE(process.waitForFinished(60000));
        out = QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
        // A crash or kill gives -1, which no expected status in these tests equals, so it cannot
        // pass as 0, 1 or 2.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Starts the copy with no display variables and a C.UTF-8 locale, then layers extraEnvironment
    // on top. It fails the test if the process cannot start.
    void start(QProcess& process, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these removed, a program that needed a window system would fail to start, which
        // NeedsNoDisplay relies on.
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(display));
        // The C.UTF-8 locale makes messages English by default; the checked texts such as
        // "Completed: " assume that.
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // This runs after the locale is set, so extraEnvironment can override LANG and LC_ALL, as
        // the German case does.
        for (const QString& name : extraEnvironment.keys())
            environment.insert(name, extraEnvironment.value(name));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.start(batch, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    // Writes a test image at a path relative to the test folder and returns what
    // testenv::WriteImage returns. The default size is 8 x 6.
    QString image(const QString& name, int width = 8, int height = 6)
    {
        return testenv::WriteImage(folder + name, width, height);
    }

    QString folder;
    QString batch;
    QString out;
    QString err;
    // Empty unless a test fills it; it persists across run() calls within one test.
    QProcessEnvironment extraEnvironment;
};

QStringList lines(const QString& text)
{
    // SkipEmptyParts drops the empty piece after a final newline, so counts of filtered lines
    // equal the number of printed lines.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A 6 x 4 PNG of one colour, so that an image that got another's result would show it.
QByteArray pngOf(QRgb colour)
{
    // RGB32 has no alpha, so pixel() returns exactly the qRgb the test filled with.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes into memory, so the bytes can be written whole, in parts, or renamed into place as
    // each test needs.
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(BatchProgramTest, CopiesGoIntoTheirTreeUnderTheirNamesAndASecondRunSkipsThem)
{
    // With "-r in", the tree below in/ is taken, and its structure is kept under out/in/.
    image(QStringLiteral("in/a.png"));
    image(QStringLiteral("in/sub/b.png"), 5, 4);
    const QStringList arguments{
        QStringLiteral("--type"),   QStringLiteral("photo"),         QStringLiteral("--engine"),
        QStringLiteral("upscaler"), QStringLiteral("--destination"), QStringLiteral("out"),
        QStringLiteral("--name"),   QStringLiteral("{name}-big"),    QStringLiteral("-r"),
        QStringLiteral("in")};
    // The program's stderr is attached to the failure message so a nonzero status shows why.
    ASSERT_EQ(run(arguments), 0) << err.toStdString();
    // An 8 x 6 input comes out 32 x 24, four times each side. The 5 x 4 one becomes 20 x 16, and
    // {name}-big turns a.png into a-big.png.
    EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("out/in/a-big.png")), QSize(32, 24));
    EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("out/in/sub/b-big.png")), QSize(20, 16));
    // Not a terminal: a plain line per image, then the summary.
    EXPECT_TRUE(out.contains(QStringLiteral("Completed: ") + folder +
                             QStringLiteral("in/a.png -> ") + folder +
                             QStringLiteral("out/in/a-big.png")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Processed Image Files: 2"))) << out.toStdString();
    // Output to a pipe must carry no carriage returns, so no progress-line redraws reach a script.
    EXPECT_FALSE(out.contains(QLatin1Char('\r')));

    // Snapshot of the existing copy, compared after the second run to show it was not rewritten.
    const QByteArray before = testenv::EntryState(folder + QStringLiteral("out/in/a-big.png"));
    ASSERT_EQ(
        run(QStringList(arguments) << QStringLiteral("--when-taken") << QStringLiteral("skip")), 0)
        << err.toStdString();
    // Both inputs report Skipped because their copies already exist under the same names.
    EXPECT_EQ(lines(out).filter(QStringLiteral("Skipped: ")).size(), 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Skipped Image Files: 2")));
    EXPECT_EQ(testenv::EntryState(folder + QStringLiteral("out/in/a-big.png")), before);
}

TEST_F(BatchProgramTest, OnATerminalOneLineIsRedrawnAndTheSummaryFollows)
{
    image(QStringLiteral("a.png"));
    image(QStringLiteral("b.png"));
    // script(1) gives the program a terminal.
    QProcess terminal;
    terminal.setWorkingDirectory(folder);
    // script -q runs quietly, -e passes on the child's exit status and -c gives the command.
    // /dev/null is where script would otherwise log the session.
    terminal.start(QStringLiteral("script"),
                   {QStringLiteral("-qec"),
                    QStringLiteral("'%1' --type photo --engine upscaler --destination out a.png "
                                   "b.png")
                        .arg(batch),
                    QStringLiteral("/dev/null")});
    ASSERT_TRUE(terminal.waitForFinished(60000));
    EXPECT_EQ(terminal.exitCode(), 0);
    const QString said = QString::fromUtf8(terminal.readAllStandardOutput());
    // "\x1b[K" erases to the end of the line; together with "\r" it shows the progress line being
    // redrawn in place.
    EXPECT_TRUE(said.contains(QStringLiteral("\r")) && said.contains(QStringLiteral("\x1b[K")))
        << said.toStdString();
    // The progress counter shows done out of total, with 2 inputs here.
    EXPECT_TRUE(said.contains(QStringLiteral(" / 2"))) << said.toStdString();
    // On a terminal, per-image Completed lines are not printed; only the redrawn line and the
    // summary are.
    EXPECT_FALSE(said.contains(QStringLiteral("Completed: "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Processed Image Files: 2"))) << said.toStdString();
}

TEST_F(BatchProgramTest, ReplacingPutsTheEnlargedImageInTheOriginalsPlace)
{
    const QString a = image(QStringLiteral("a.png"));
    // Names from standard input, NUL-separated, one of them twice.
    const QByteArray names = QFile::encodeName(a) + '\0' + "./a.png" + '\0';
    ASSERT_EQ(run({QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--engine"),
                   QStringLiteral("upscaler"), QStringLiteral("--replace"), QStringLiteral("-0"),
                   QStringLiteral("-")},
                  names),
              0)
        << err.toStdString();
    // The original path now holds the enlarged 32 x 24 image made from the 8 x 6 one.
    EXPECT_EQ(testenv::ImageSize(a), QSize(32, 24));
    EXPECT_EQ(lines(out).filter(QStringLiteral("Completed: ")).size(), 1) << out.toStdString();
}

TEST_F(BatchProgramTest, JsonLinesTellEachImageAndTheSummaryAndFailuresSetTheExitStatus)
{
    image(QStringLiteral("a.png"));
    testenv::WriteFile(folder + QStringLiteral("note.png"), "not an image");
    // Exit status 1 because at least one image failed: gone.png does not exist and note.png is not
    // an image.
    ASSERT_EQ(run({QStringLiteral("--json"), QStringLiteral("--type"), QStringLiteral("photo"),
                   QStringLiteral("--engine"), QStringLiteral("upscaler"), QStringLiteral("a.png"),
                   QStringLiteral("gone.png"), QStringLiteral("note.png")}),
              1)
        << err.toStdString();
    QMap<QString, QJsonObject> byInput;
    QJsonObject summary;
    for (const QString& line : lines(out)) {
        QJsonParseError error;
        // Each stdout line must be a JSON object by itself; a parse error names the offending
        // line.
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        // The one line with a "summary" key is the totals; every other line describes one input.
        if (object.contains(QStringLiteral("summary")))
            summary = object[QStringLiteral("summary")].toObject();
        else
            byInput[QFileInfo(object[QStringLiteral("input")].toString()).fileName()] = object;
    }
    ASSERT_EQ(byInput.size(), 3) << out.toStdString();
    const QJsonObject done = byInput[QStringLiteral("a.png")];
    EXPECT_EQ(done[QStringLiteral("status")].toString(), QStringLiteral("completed"));
    // Without --destination the copy goes beside the original. a.png is taken by the original
    // itself, so the copy gets " (2)".
    EXPECT_EQ(done[QStringLiteral("output")].toString(), folder + QStringLiteral("a (2).png"));
    EXPECT_TRUE(done[QStringLiteral("reason")].isNull());
    EXPECT_GE(done[QStringLiteral("seconds")].toDouble(-1), 0.0);
    EXPECT_EQ(byInput[QStringLiteral("gone.png")][QStringLiteral("reason")].toString(),
              QStringLiteral("Image file not found: ") + folder + QStringLiteral("gone.png"));
    const QJsonObject unreadable = byInput[QStringLiteral("note.png")];
    EXPECT_EQ(unreadable[QStringLiteral("status")].toString(), QStringLiteral("failed"));
    EXPECT_TRUE(unreadable[QStringLiteral("output")].isNull());
    // Two failures: one missing file and one unreadable file.
    EXPECT_EQ(summary[QStringLiteral("completed")].toInt(), 1);
    EXPECT_EQ(summary[QStringLiteral("failed")].toInt(), 2);
}

TEST_F(BatchProgramTest, ABadCommandLineEndsWithStatus2AndTouchesNothing)
{
    image(QStringLiteral("a.png"));
    // Listing taken before each bad command line and compared afterwards, so even the "new"
    // destination must not be created.
    const QStringList before = testenv::FolderEntries(folder);
    EXPECT_EQ(run({QStringLiteral("--type"), QStringLiteral("photo"),
                   QStringLiteral("--destination"), QStringLiteral("new"), QStringLiteral("--name"),
                   QStringLiteral("{bogus}"), QStringLiteral("a.png")}),
              2);
    // The bad placeholder is named in the error on stderr, and stdout stays empty.
    EXPECT_TRUE(err.contains(QStringLiteral("{bogus}"))) << err.toStdString();
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(testenv::FolderEntries(folder), before);
    // The original stays, neither enlarged nor in the trash.
    const QByteArray original = testenv::ReadFile(folder + QStringLiteral("a.png"));
    EXPECT_EQ(
        run({QStringLiteral("--copies"), QStringLiteral("--replace"), QStringLiteral("a.png")}), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("--replace and --copies do not go together")))
        << err.toStdString();
    EXPECT_EQ(testenv::FolderEntries(folder), before);
    EXPECT_EQ(testenv::ReadFile(folder + QStringLiteral("a.png")), original);
    // In the user's language, like the window.
    extraEnvironment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    extraEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(run({QStringLiteral("--bogus"), QStringLiteral("a.png")}), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("Unbekannte Option: --bogus"))) << err.toStdString();
    // --version still exits 0 and starts with the program name, whatever the locale.
    EXPECT_EQ(run({QStringLiteral("--version")}), 0);
    EXPECT_TRUE(out.startsWith(QStringLiteral("grandora-batch "))) << out.toStdString();
}

// A model of the user's own, from the user's models folder, run by the built-in engine beside the
// program, also one of another family (a Real-CUGAN one, which pools whole blobs and pads
// nothing); a model it cannot run is refused before any image is touched.
TEST_F(BatchProgramTest, AUsersOwnModelEnlargesAndOneThatCannotRunIsRefused)
{
    // GRANDORA_BIN_DIR is a build-time path; without both model files there the test is skipped
    // rather than failed.
    const QString provisioned = QStringLiteral(GRANDORA_BIN_DIR "/realesrgan/models/");
    if (!QFileInfo::exists(provisioned + QStringLiteral("realesr-animevideov3-x2.bin")) ||
        !QFileInfo::exists(provisioned + QStringLiteral("realcugan-up2x-conservative.bin")))
        GTEST_SKIP() << "the upscaler's models are not provisioned in " GRANDORA_BIN_DIR;
    // The built-in engine executable is copied beside the program copy, where the program is
    // expected to find it.
    const QString engine = QFileInfo(batch).path() + QStringLiteral("/grandora-enlarge");
    ASSERT_TRUE(QFile::copy(QStringLiteral(GRANDORA_ENLARGE), engine));
    const QString dataHome = testenv::NewFolder(QStringLiteral("data"));
    const QString models = dataHome + QStringLiteral("/Grandora/models/");
    ASSERT_TRUE(QDir().mkpath(models));
    // Each model is a .param/.bin pair, so both files are copied under the user's names mine and
    // cugan.
    for (const char* suffix : {".param", ".bin"}) {
        ASSERT_TRUE(QFile::copy(provisioned + QStringLiteral("realesr-animevideov3-x2") +
                                    QLatin1String(suffix),
                                models + QStringLiteral("mine") + QLatin1String(suffix)));
        ASSERT_TRUE(QFile::copy(provisioned + QStringLiteral("realcugan-up2x-conservative") +
                                    QLatin1String(suffix),
                                models + QStringLiteral("cugan") + QLatin1String(suffix)));
    }
    // A pair whose contents are not a model, offered by name but refused when chosen.
    testenv::WriteFile(models + QStringLiteral("broken.param"), "no model");
    testenv::WriteFile(models + QStringLiteral("broken.bin"), "no weights");
    // XDG_DATA_HOME puts the user's models folder at dataHome/Grandora/models for the program.
    extraEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // At 24 x 16, the model's own 2x gives the 48 x 32 checked below.
    const QString a = image(QStringLiteral("a.png"), 24, 16);

    const struct {
        QStringList arguments;
        const char* said;
    } refused[] = {
        {{QStringLiteral("--model"), QStringLiteral("absent")},
         "There is no model called \"absent\". The models offered: broken, cugan, mine"},
        {{QStringLiteral("--model"), QStringLiteral("broken")},
         "The model broken cannot be used. The built-in engine cannot use this model: "},
        {{QStringLiteral("--model"), QStringLiteral("mine"), QStringLiteral("--engine"),
          QStringLiteral("upscaler")},
         "--engine upscaler cannot run the model mine; the built-in engine can"},
        {{QStringLiteral("--model"), QStringLiteral("mine"), QStringLiteral("--scale"),
          QStringLiteral("4")},
         "--scale must be one of 2, not \"4\""},
    };
    // Each refused case must exit 2, name the reason on stderr, and leave no out folder, showing
    // the refusal came before any image.
    for (const auto& [arguments, said] : refused) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        // The same destination and image are added to every case, so only the model options
        // differ.
        EXPECT_EQ(run(QStringList(arguments)
                      << QStringLiteral("--destination") << QStringLiteral("out") << a),
                  2);
        EXPECT_TRUE(err.contains(QLatin1String(said))) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("out")));
    }

    // {model} in the name puts the model name into the file name, giving out/a-mine.png.
    ASSERT_EQ(
        run({QStringLiteral("--model"), QStringLiteral("mine"), QStringLiteral("--destination"),
             QStringLiteral("out"), QStringLiteral("--name"), QStringLiteral("{name}-{model}"), a}),
        0)
        << err.toStdString() << out.toStdString();
    EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("out/a-mine.png")), QSize(48, 32))
        << "the model's own 2x, without --scale";
    ASSERT_EQ(
        run({QStringLiteral("--model"), QStringLiteral("cugan"), QStringLiteral("--destination"),
             QStringLiteral("out"), QStringLiteral("--name"), QStringLiteral("{name}-{model}"), a}),
        0)
        << err.toStdString() << out.toStdString();
    // The Real-CUGAN model also doubles 24 x 16 to 48 x 32.
    EXPECT_EQ(testenv::ImageSize(folder + QStringLiteral("out/a-cugan.png")), QSize(48, 32));
}

TEST_F(BatchProgramTest, ACtrlCStopsAsStopDoesAndKeepsTheOriginal)
{
    const QString a = image(QStringLiteral("a.png"));
    const QByteArray original = testenv::ReadFile(a);
    const QStringList entries = testenv::FolderEntries(folder);
    // The upscaler runs in "hang" mode, so a signal sent later finds the image still in work.
    extraEnvironment.insert(QStringLiteral("GRANDORA_FAKE_UPSCALER_MODE"), QStringLiteral("hang"));
    // A second Ctrl+C right after the first ends the program without waiting, just as safely.
    const std::vector<std::vector<int>> sequences{{SIGINT}, {SIGTERM}, {SIGINT, SIGINT}};
    for (const std::vector<int>& sent : sequences) {
        SCOPED_TRACE(testing::PrintToString(sent));
        QProcess process;
        // --replace is the riskiest case: an interrupted run must not lose or alter the original.
        start(process,
              {QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--engine"),
               QStringLiteral("upscaler"), QStringLiteral("--replace"), a});
        // Stopped once the upscaler has begun.
        QThread::msleep(700);
        // Signals go straight to the program's process ID; a double SIGINT is sent back to back.
        for (const int signal : sent)
            ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(20000));
        // The status is 128 plus the first signal's number, e.g. SIGINT's 2 gives 130, even when a
        // second SIGINT follows.
        EXPECT_EQ(process.exitCode(), 128 + sent[0]);
        const QString said = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(said.contains(QStringLiteral("Aborted Image Files: 1"))) << said.toStdString();
        EXPECT_EQ(testenv::ReadFile(a), original);
        // The folder listing is unchanged, so no partial or temporary file is left behind.
        EXPECT_EQ(testenv::FolderEntries(folder), entries);
    }
}

TEST_F(BatchProgramTest, NeedsNoDisplayAndLinksNoWidgets)
{
    // run() starts it without DISPLAY, WAYLAND_DISPLAY or a Qt platform.
    image(QStringLiteral("a.png"));
    ASSERT_EQ(run({QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--engine"),
                   QStringLiteral("upscaler"), QStringLiteral("a.png")}),
              0)
        << err.toStdString();
    QProcess ldd;
    // ldd lists the shared libraries the program would load.
    ldd.start(QStringLiteral("ldd"), {batch});
    ASSERT_TRUE(ldd.waitForFinished());
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_TRUE(libraries.contains(QStringLiteral("libQt6Core"))) << libraries.toStdString();
    // Qt Core is linked but the Widgets library is not.
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Widgets"))) << libraries.toStdString();
}

TEST_F(BatchProgramTest, AWatchedFolderTakesEachImageOnceItIsCompleteAndARestartRepeatsNothing)
{
    image(QStringLiteral("in/before.png"));
    const QStringList arguments{QStringLiteral("--type"),        QStringLiteral("photo"),
                                QStringLiteral("--engine"),      QStringLiteral("upscaler"),
                                QStringLiteral("--watch"),       QStringLiteral("in"),
                                QStringLiteral("--destination"), QStringLiteral("out")};
    // A watched folder keeps its name under the destination, so results land in out/in/.
    const QString results = folder + QStringLiteral("out/in/");
    // Into files: a thousand lines would fill a pipe that nobody reads while the test waits.
    const QString log = folder + QStringLiteral("watch.log");
    QProcess watching;
    // Stdout goes to a file so the test can read it at the end, or repeatedly in the restart
    // below.
    watching.setStandardOutputFile(log);
    start(watching, arguments);
    // Counts the PNG copies made so far in the results folder.
    const auto copies = [&] {
        return QDir(results).entryList({QStringLiteral("*.png")}, QDir::Files).size();
    };
    // What was there before the watch began is taken too.
    ASSERT_TRUE(testenv::WaitFor([&] { return copies() == 1; }, 20000));

    // A copy that is still being written is not taken, though each part of it arrives within
    // the time a complete file is given to settle.
    const QByteArray whole = pngOf(qRgb(200, 40, 40));
    QFile growing(folder + QStringLiteral("in/growing.png"));
    ASSERT_TRUE(growing.open(QIODevice::WriteOnly));
    // Seven-ish parts: the step is size/6 + 1, so a 120-byte PNG is written in steps of 21, at 0,
    // 21, … 105. That is six parts, each followed by a 400 ms pause.
    for (qsizetype at = 0; at < whole.size(); at += whole.size() / 6 + 1) {
        growing.write(whole.mid(at, whole.size() / 6 + 1));
        growing.flush();
        QThread::msleep(400);
        // After every part, no copy may exist yet; an early take would produce a broken or missing
        // result.
        EXPECT_FALSE(QFileInfo::exists(results + QStringLiteral("growing.png")));
    }
    growing.close();
    ASSERT_TRUE(testenv::WaitFor(
        [&] { return QFileInfo::exists(results + QStringLiteral("growing.png")); }, 20000));
    // The colour proves the copy came from the complete file and not another image.
    EXPECT_EQ(QImage(results + QStringLiteral("growing.png")).pixel(0, 0), qRgb(200, 40, 40));

    // A thousand dropped at once, each moved in whole, as a file manager does.
    const QString staging = folder + QStringLiteral("staging/");
    QDir().mkpath(staging);
    // All thousand are written outside the watched folder first, so none is seen half-written.
    for (int i = 0; i < 1000; ++i)
        testenv::WriteFile(staging + QStringLiteral("drop%1.png").arg(i),
                           pngOf(qRgb(i % 256, i / 256, 90)));
    // A rename within one filesystem makes each file appear in in/ whole, at once.
    for (int i = 0; i < 1000; ++i)
        QFile::rename(staging + QStringLiteral("drop%1.png").arg(i),
                      folder + QStringLiteral("in/drop%1.png").arg(i));
    // 1002 copies: before.png, growing.png and the thousand drops.
    ASSERT_TRUE(testenv::WaitFor([&] { return copies() == 1002; }, 60000)) << copies();
    // drop700's colour is qRgb(700 % 256, 700 / 256, 90), i.e. (188, 2, 90). The image is one
    // colour, so any pixel tells whether it got its own result.
    EXPECT_EQ(QImage(results + QStringLiteral("drop700.png")).pixel(5, 3), qRgb(700 % 256, 2, 90));

    ::kill(static_cast<pid_t>(watching.processId()), SIGTERM);
    ASSERT_TRUE(watching.waitForFinished(20000));
    // SIGTERM ends the watch with 128 plus 15, 143.
    EXPECT_EQ(watching.exitCode(), 128 + SIGTERM);
    const QString said = QString::fromUtf8(testenv::ReadFile(log));
    // Exactly 1002 Completed lines, so no image was taken twice.
    EXPECT_EQ(lines(said).filter(QStringLiteral("Completed: ")).size(), 1002);
    EXPECT_TRUE(said.contains(QStringLiteral("Processed Image Files: 1002")))
        << said.right(500).toStdString();

    // Started again, it finds every image there and skips them all: their copies exist.
    const QString logAgain = folder + QStringLiteral("again.log");
    QProcess again;
    again.setStandardOutputFile(logAgain);
    start(again, arguments);
    QString saidAgain;
    // The log file is reread until every existing image has been reported skipped, since their
    // copies exist.
    ASSERT_TRUE(testenv::WaitFor(
        [&] {
            saidAgain = QString::fromUtf8(testenv::ReadFile(logAgain));
            return lines(saidAgain).filter(QStringLiteral("Skipped: ")).size() == 1002;
        },
        60000))
        << saidAgain.right(500).toStdString();
    ::kill(static_cast<pid_t>(again.processId()), SIGINT);
    ASSERT_TRUE(again.waitForFinished(20000));
    // SIGINT ends the second watch with 130.
    EXPECT_EQ(again.exitCode(), 128 + SIGINT);
    saidAgain = QString::fromUtf8(testenv::ReadFile(logAgain));
    // No Completed lines and still 1002 copies: the restart produced nothing new.
    EXPECT_TRUE(lines(saidAgain).filter(QStringLiteral("Completed: ")).isEmpty());
    EXPECT_EQ(copies(), 1002);
}

// On a terminal, as a user meets it: it says where it waits; a file written in parts, with pauses
// longer than a file is given to settle, is neither taken early nor failed; a failure is told while
// the watch goes on, and the failed file is taken again once it has been replaced.
TEST_F(BatchProgramTest, AWatchWaitsForAFileWrittenWithLongPausesAndTakesAFailedOneAgain)
{
    QDir().mkpath(folder + QStringLiteral("inbox"));
    // O_NONBLOCK lets the reads in shows() return as soon as the master has nothing buffered,
    // instead of blocking the test.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    QProcess watching;
    // The program's stdout is the pseudo-terminal's slave side, so it sees a terminal and uses its
    // terminal output.
    watching.setStandardOutputFile(QString::fromLocal8Bit(::ptsname(terminal)), QIODevice::Append);
    start(watching, {QStringLiteral("--type"), QStringLiteral("photo"), QStringLiteral("--engine"),
                     QStringLiteral("upscaler"), QStringLiteral("--watch"), QStringLiteral("inbox"),
                     QStringLiteral("--destination"), QStringLiteral("out")});
    QByteArray shown;
    // Drains whatever the program has written so far into shown, then searches all of it. Earlier
    // text therefore stays visible to later checks.
    const auto shows = [&](const QString& text) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, got);
        return QString::fromLocal8Bit(shown).contains(text);
    };
    ASSERT_TRUE(testenv::WaitFor([&] {
        return shows(QStringLiteral("Waiting for images in inbox"));
    })) << shown.toStdString();
    // While only waiting, no "0 / 0" progress counter is shown.
    EXPECT_FALSE(shows(QStringLiteral("0 / 0")));

    const QString results = folder + QStringLiteral("out/inbox/");
    const QByteArray whole = pngOf(qRgb(30, 160, 90));
    QFile growing(folder + QStringLiteral("inbox/growing.png"));
    ASSERT_TRUE(growing.open(QIODevice::WriteOnly));
    // Three parts of size/3 + 1 bytes, the last possibly shorter, separated by pauses of 1.5 and 2
    // seconds.
    const qsizetype part = whole.size() / 3 + 1;
    for (const int pauseMs : {1500, 2000}) {
        // growing.pos() is the number of bytes written so far, so each write continues exactly
        // where the previous one ended.
        growing.write(whole.mid(growing.pos(), part));
        growing.flush();
        QThread::msleep(pauseMs);
        EXPECT_FALSE(QFileInfo::exists(results + QStringLiteral("growing.png")));
    }
    // The remainder completes the PNG; only after close may the copy appear.
    growing.write(whole.mid(growing.pos()));
    growing.close();
    ASSERT_TRUE(testenv::WaitFor(
        [&] { return QFileInfo::exists(results + QStringLiteral("growing.png")); }, 20000))
        << shown.toStdString();
    EXPECT_EQ(QImage(results + QStringLiteral("growing.png")).pixel(0, 0), qRgb(30, 160, 90));
    // The pauses made no failure appear for the file written in parts.
    EXPECT_FALSE(shows(QStringLiteral("Failed")));

    const QString note = folder + QStringLiteral("inbox/note.png");
    testenv::WriteFile(note, "no image, yet");
    // The failure is shown while the watch keeps running, before any summary.
    ASSERT_TRUE(testenv::WaitFor([&] { return shows(QStringLiteral("Failed: ") + note); }, 20000))
        << shown.toStdString();
    // Rewriting note.png with a real image makes the watch take it again.
    testenv::WriteFile(note, pngOf(qRgb(10, 20, 30)));
    ASSERT_TRUE(testenv::WaitFor(
        [&] { return QFileInfo::exists(results + QStringLiteral("note.png")); }, 20000))
        << shown.toStdString();
    EXPECT_EQ(QImage(results + QStringLiteral("note.png")).pixel(0, 0), qRgb(10, 20, 30));

    ::kill(static_cast<pid_t>(watching.processId()), SIGINT);
    ASSERT_TRUE(watching.waitForFinished(20000));
    EXPECT_EQ(watching.exitCode(), 128 + SIGINT);
    // The summary, printed on SIGINT, counts note.png's first attempt as the one failure.
    EXPECT_TRUE(shows(QStringLiteral("Failed Image Files: 1"))) << shown.toStdString();
    ::close(terminal);
}

// The README's way of spreading a collection over several processes: GNU parallel hands each
// grandora-batch a share of the names. Every image is enlarged exactly once, and each gets its
// own result.
TEST_F(BatchProgramTest, TwoProcessesUnderParallelEnlargeEachImageOnce)
{
    QStringList files;
    for (int i = 0; i < 24; ++i) {
        // The 24 images are spread over tree/0, tree/1 and tree/2 by i % 3.
        files << folder + QStringLiteral("tree/%1/img%2.png").arg(i % 3).arg(i);
        // Each image gets a distinct colour; at i = 23 the channels are 230, 25 and 161, all
        // within 0..255.
        testenv::WriteFile(files.back(), pngOf(qRgb(10 * i, 255 - 10 * i, 7 * i)));
    }
    QProcess shell;
    shell.setWorkingDirectory(folder);
    // "$0" in the shell command is the program copy, passed as sh's argument zero. That avoids
    // quoting its path inside the command.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("find tree -name '*.png' | parallel --will-cite -j2 --pipe -N6 "
                                "\"$0\" --type photo --engine upscaler --replace -"),
                 batch});
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    const QStringList said = lines(QString::fromUtf8(shell.readAllStandardOutput()));
    EXPECT_EQ(said.filter(QStringLiteral("Completed: ")).size(), 24);
    // -N6 hands six names to each process, so 24 names give four processes and four summaries, two
    // running at a time.
    EXPECT_EQ(said.filter(QStringLiteral("Processed Image Files: ")).size(), 4);
    for (int i = 0; i < 24; ++i) {
        const QImage result(files[i]);
        // --replace puts each 24 x 16 result, four times the 6 x 4 original, at the original's
        // path.
        EXPECT_EQ(result.size(), QSize(24, 16)) << files[i].toStdString();
        // The bottom-right pixel of each result has that image's own colour, so no image received
        // another's result.
        EXPECT_EQ(result.pixel(23, 15), qRgb(10 * i, 255 - 10 * i, 7 * i))
            << files[i].toStdString();
    }
}

} // namespace
