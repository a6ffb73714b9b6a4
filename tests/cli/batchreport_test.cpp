// What grandora-batch shows on a terminal while it watches a folder: that it waits, and each
// failure as it happens.
#include "cli/batchreport.h"

#include <QString>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{

// What the report has written to `out` so far.
QString written(std::FILE* out)
{
    std::fflush(out);
    const long size = std::ftell(out);
    std::rewind(out);
    QByteArray bytes(size, '\0');
    EXPECT_EQ(std::fread(bytes.data(), 1, size_t(size), out), size_t(size));
    return QString::fromLocal8Bit(bytes);
}

// The line a terminal shows last: what follows the last carriage return or line break.
QString lastShown(const QString& text)
{
    const qsizetype from =
        std::max(text.lastIndexOf(QLatin1Char('\r')), text.lastIndexOf(QLatin1Char('\n')));
    return text.mid(from + 1).remove(QStringLiteral("\x1b[K"));
}

TImageResult failed(const QString& reason)
{
    TImageResult result;
    result.reason = reason;
    return result;
}

TEST(BatchReport, AWatchOnATerminalSaysWhereItWaitsAndTellsEachFailureAtOnce)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TBatchReport report(TBatchReport::TStyle::Terminal, out);
    report.Watching(QStringLiteral("inbox"));
    EXPECT_EQ(lastShown(written(out)), QStringLiteral("Waiting for images in inbox"));

    report.Grow(2);
    report.Started(0, QStringLiteral("/in/a.png"));
    report.Finished(0, QStringLiteral("/in/a.png"), failed(QStringLiteral("it broke")));
    report.Started(1, QStringLiteral("/in/b.png"));
    TImageResult done;
    done.outcome = TImageOutcome::Completed;
    done.target = QStringLiteral("/out/b.png");
    report.Finished(1, QStringLiteral("/in/b.png"), done);
    const QString text = written(out);
    // On a line of its own, the progress line cleared before it.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\x1b[KFailed: /in/a.png \u2014 it broke\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("b.png ->"))) << "only failures get a line";
    // At once, though the last redraw was a moment ago.
    EXPECT_EQ(lastShown(text), QStringLiteral("Waiting for images in inbox"));
    std::fclose(out);

    // A batch that is not a watch keeps its failures for the summary, and shows its progress.
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TBatchReport batch(TBatchReport::TStyle::Terminal, out);
    batch.Grow(1);
    batch.Started(0, QStringLiteral("/in/a.png"));
    batch.Finished(0, QStringLiteral("/in/a.png"), failed(QStringLiteral("it broke")));
    EXPECT_FALSE(written(out).contains(QStringLiteral("Failed: "))) << written(out).toStdString();
    EXPECT_FALSE(written(out).contains(QStringLiteral("Waiting")));
    std::fclose(out);
}

} // namespace
