// The command line of grandora-enlarge: the outside upscaler's options and output lines, so the
// batch engine drives either program the same way.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>

namespace engine
{

// The start of the line that says why an image cannot be enlarged, the reason following it:
// programs that drive the engine show that reason.
inline const QString CannotEnlarge = QStringLiteral("Cannot enlarge the image: ");

struct TEnlargeCommand {
    QString input;
    QString output;
    QString model = QStringLiteral("realesrgan-x4plus");
    QString modelFolder; // empty: models/ or realesrgan/models/ beside the program
    int scale = 4;
    QString format; // png, jpg or webp; empty: png in folder mode, the output's suffix otherwise
    int tileSize = 0;
    bool verbose = false;
    bool help = false;
    // --probe: only load this .param (and the .bin beside it) and say whether it can be used.
    QString probe;
};

// The options of `arguments` (without the program name), or the reason they cannot be used.
std::optional<TEnlargeCommand> ParseEnlargeCommand(const QStringList& arguments, QString& error);

QString EnlargeUsage();

// Loads the model of `paramFile` and the .bin beside it as an enlargement would, and writes one
// line to `out`: "scale N", or why the engine cannot use the model. Returns 0 for a usable model.
// Programs that offer models ask this in a process of its own, so that a model that crashes or
// hangs the engine cannot take them down.
int ProbeModel(const QString& paramFile, std::FILE* out);

// Runs the command, writing its lines to `out`; returns the exit code.
int RunEnlargeCommand(const TEnlargeCommand& command, const QString& programFolder, std::FILE* out);

} // namespace engine
