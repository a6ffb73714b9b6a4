// What the built-in engine says of a model file, asked in a process of its own: a model that
// crashes or hangs the engine must not take the window or a batch down with it. Answers are kept
// in a small cache file, each valid while the model's two files and the engine are unchanged.
#pragma once

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <optional>

struct TProbeAnswer {
    int scale = 0;  // how many times the model enlarges; 0: the engine cannot use it
    QString reason; // why not, in the user's language
    // What the engine itself said of a model it refused, and whether it crashed on it: what the
    // cache keeps, so that a reason read from it is worded in the language of the day.
    QString said;
    bool crashed = false;
    // False when the engine gave no answer of its own (it could not be started, or ran out of
    // time on a busy machine): such an answer is not kept, and the model is asked about again.
    bool settled = true;

    bool operator==(const TProbeAnswer&) const = default;
};

// How long a model may take to load before it counts as one that hangs the engine.
constexpr int ProbeTimeLimitMs = 10000;

// Runs `program --probe paramFile`; a program that has not ended after `timeLimitMs` is killed,
// and so is one whose caller sets `abandoned` (a window that closes), within a tenth of a
// second. Either answer is unsettled.
TProbeAnswer RunModelProbe(const QString& program, const QString& paramFile,
                           int timeLimitMs = ProbeTimeLimitMs,
                           const std::atomic<bool>* abandoned = nullptr);

// Answers by model file. An answer holds while the .param, the .bin beside it and the engine
// program keep their size and time of change: the next version of the engine may take a model
// that this one refused.
class TProbeCache
{
public:
    // Reads `file`; a missing or unreadable one starts empty.
    explicit TProbeCache(QString file);

    std::optional<TProbeAnswer> Find(const QString& paramFile, const QString& program) const;
    // Keeps a settled answer; an unsettled one is dropped.
    void Store(const QString& paramFile, const QString& program, const TProbeAnswer& answer);
    // Writes the file when an answer was stored since; false when that failed.
    bool Save();

private:
    QString file_;
    QJsonObject entries_;
    bool changed_ = false;
};

// $XDG_CACHE_HOME/grandora/model-probes.json
QString ProbeCacheFile();
