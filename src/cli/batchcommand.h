// What grandora-batch is asked to do, read from its command line: one flag per choice of the
// options page, under the same names, and the images to enlarge. Everything that would make the
// batch go wrong is refused here, before any image is touched.
#pragma once

#include "batch/optionchoices.h"

#include <QString>
#include <QStringList>
#include <optional>

struct TBatchCommand {
    // The program's own defaults, or those of the settings file named by --settings, with the
    // flags over them: a script behaves the same on every machine.
    TOptionChoices choices;
    QStringList names; // files and folders in their order; "-" reads names from standard input
    bool nulSeparated = false; // -0: the names on standard input end with NUL, not a line break
    bool subfolders = false;   // -r
    bool json = false;
    QString watchFolder; // --watch: enlarge what appears there until stopped
    bool help = false;
    bool version = false;
};

struct TParsedCommand {
    std::optional<TBatchCommand> command;
    QString error; // what is wrong, translated, when there is no command
};

// `arguments` without the program's name. `upscalerFolder` holds the upscaler and its models
// (ending with '/'); a batch whose model or program is missing there is refused. With --help or
// --version nothing else is looked at.
TParsedCommand ParseBatchCommand(const QStringList& arguments, const QString& upscalerFolder);

// The batch options of a parsed command, with the upscaler in `upscalerFolder`.
TBatchOptions BatchOptionsOf(const TBatchCommand& command, const QString& upscalerFolder);

// The text of --help.
QString BatchCommandHelp();
