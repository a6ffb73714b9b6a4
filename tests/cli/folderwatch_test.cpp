// A watched folder against writers that pause: an image is handed on once it is whole, however
// long the pauses between its parts, and one that failed is tried again once it has changed.
#include "cli/folderwatch.h"
#include "cli/imagecutoff.h"
#include "support/testenv.h"
#include "support/waitfor.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

namespace
{

// An image of noise, so that its compressed data runs over many bytes, in Qt's `format`.
QByteArray noisyImage(const char* format, QString comment = {})
{
    QImage image(48, 32, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    if (!comment.isEmpty())
        image.setText(QStringLiteral("Comment"), comment);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// `jpeg` with an application segment after its start that holds an end-of-image marker of its
// own, as an EXIF thumbnail does.
QByteArray withThumbnailMarker(const QByteArray& jpeg)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray("\xff\xd8\xff\xd9", 4);
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xff));
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

TEST(ImageCutOff, AnImageIsCutOffUntilItsLastByteIsThere)
{
    const QString folder = testenv::NewFolder(QStringLiteral("cutoff")) + QLatin1Char('/');
    for (const char* format : {"png", "jpeg", "webp", "tiff", "bmp"}) {
        const QByteArray whole = noisyImage(format);
        ASSERT_GT(whole.size(), 1000) << format;
        const QString path = folder + QStringLiteral("image.") + QLatin1String(format);
        for (const qsizetype size :
             {qsizetype(1), qsizetype(5), qsizetype(40), whole.size() / 2, whole.size() - 1}) {
            testenv::WriteFile(path, whole.left(size));
            EXPECT_TRUE(ImageCutOff(path)) << format << " cut after " << size << " bytes";
        }
        testenv::WriteFile(path, whole);
        EXPECT_FALSE(ImageCutOff(path)) << format;
    }

    const QByteArray jpeg = withThumbnailMarker(noisyImage("jpeg"));
    ASSERT_FALSE(QImage::fromData(jpeg).isNull());
    // A PNG comment that holds "IEND" ends no image.
    const QByteArray png = noisyImage("png", QStringLiteral("IEND IEND IEND"));
    const struct {
        const char* what;
        QByteArray bytes;
        bool cutOff;
    } cases[] = {
        {"jpeg cut after a thumbnail's end marker", jpeg.left(jpeg.indexOf("\xff\xd9") + 40), true},
        {"jpeg with its thumbnail", jpeg, false},
        {"jpeg padded after its end", jpeg + QByteArray(64, '\0'), false},
        {"png cut within a comment that says IEND", png.left(png.indexOf("IEND") + 8), true},
        {"png with bytes after IEND", png + "trailing", false},
        {"empty", {}, true},
        // Waiting would not make it an image: the batch says what is wrong with it.
        {"text", "just some words, no image", false},
    };
    for (const auto& c : cases) {
        const QString path = folder + QStringLiteral("case.png");
        testenv::WriteFile(path, c.bytes);
        EXPECT_EQ(ImageCutOff(path), c.cutOff) << c.what;
    }
}

class FolderWatchTest : public ::testing::Test
{
protected:
    // Short, so that each test waits for many settle times in well under a second each.
    static constexpr int Settle = 40;

    void SetUp() override
    {
        folder = testenv::NewFolder(QStringLiteral("watch")) + QLatin1Char('/');
        watch = std::make_unique<TFolderWatch>(folder, false, nullptr, Settle);
        ready = std::make_unique<QSignalSpy>(watch.get(), &TFolderWatch::ImagesReady);
        incomplete = std::make_unique<QSignalSpy>(watch.get(), &TFolderWatch::ImageLeftIncomplete);
        watch->Start();
    }

    // Lets the watch run for `ms`.
    static void idle(int ms)
    {
        testenv::WaitFor([] { return false; }, ms);
    }

    // Every path handed on as ready so far, in order.
    QStringList handedOn() const
    {
        QStringList paths;
        for (const QList<QVariant>& emitted : *ready)
            paths << emitted.at(0).toStringList();
        return paths;
    }

    QString folder;
    std::unique_ptr<TFolderWatch> watch;
    std::unique_ptr<QSignalSpy> ready;
    std::unique_ptr<QSignalSpy> incomplete;
};

// Written as dd writes in parts, with pauses several times the settle time: the watch waits for the
// whole image, and after each part its wait grows.
TEST_F(FolderWatchTest, AnImageWrittenWithLongPausesIsHandedOnOnceWhole)
{
    const QString path = folder + QStringLiteral("growing.png");
    const QByteArray whole = noisyImage("png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const qsizetype part = whole.size() / 3 + 1;
    for (const int pauseMs : {5 * Settle, 8 * Settle}) {
        file.write(whole.mid(file.pos(), part));
        file.flush();
        idle(pauseMs);
        EXPECT_TRUE(handedOn().isEmpty()) << file.pos() << " bytes";
    }
    file.write(whole.mid(file.pos()));
    file.close();
    QElapsedTimer sinceWhole;
    sinceWhole.start();
    ASSERT_TRUE(testenv::WaitFor([&] { return !handedOn().isEmpty(); }));
    // Two changes after it was seen cut off: four settle times at least.
    EXPECT_GE(sinceWhole.elapsed(), 4 * Settle);
    idle(10 * Settle);
    EXPECT_EQ(handedOn(), QStringList{path});
    EXPECT_EQ(incomplete->count(), 0);
}

TEST_F(FolderWatchTest, AFailedImageIsTakenAgainOnceItChangesAndAnEnlargedOneIsNot)
{
    const QString failing = folder + QStringLiteral("failing.png");
    const QString enlarged = folder + QStringLiteral("enlarged.png");
    const QString gone = folder + QStringLiteral("gone.png");
    for (const QString& path : {failing, enlarged, gone})
        testenv::WriteFile(path, "not an image yet");
    ASSERT_TRUE(testenv::WaitFor([&] { return handedOn().size() == 3; }));
    watch->TakeAgainWhenChanged(failing);
    watch->TakeAgainWhenChanged(gone);
    idle(10 * Settle);
    EXPECT_EQ(handedOn().size(), 3) << "nothing has changed";

    QFile::remove(gone);
    for (const QString& path : {failing, enlarged, gone})
        testenv::WriteFile(path, noisyImage("png"));
    ASSERT_TRUE(testenv::WaitFor([&] { return handedOn().size() == 5; }));
    idle(10 * Settle);
    EXPECT_EQ(handedOn().mid(3).size(), 2);
    EXPECT_TRUE(handedOn().mid(3).contains(failing));
    EXPECT_TRUE(handedOn().mid(3).contains(gone));
    EXPECT_EQ(incomplete->count(), 0);
}

TEST_F(FolderWatchTest, AnImageLeftCutOffIsToldOnceAndTakenAgainWhenItIsFinished)
{
    const QString path = folder + QStringLiteral("stalled.jpg");
    const QByteArray whole = noisyImage("jpeg");
    testenv::WriteFile(path, whole.left(whole.size() / 2));
    ASSERT_TRUE(testenv::WaitFor([&] { return incomplete->count() != 0; },
                                 10 * Settle * TFolderWatch::IncompleteAfterSettles));
    EXPECT_EQ(incomplete->at(0).at(0).toString(), path);
    EXPECT_TRUE(handedOn().isEmpty());

    watch->TakeAgainWhenChanged(path);
    testenv::WriteFile(path, whole);
    ASSERT_TRUE(testenv::WaitFor([&] { return !handedOn().isEmpty(); }));
    EXPECT_EQ(handedOn(), QStringList{path});
    EXPECT_EQ(incomplete->count(), 1);
}

} // namespace
