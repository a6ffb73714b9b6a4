// Hostile models and inputs against the engine's program, each in a process of its own as the
// window's probe and the batch run it: how long the refusal takes and the most memory the process
// held, against `cat` of the same files as the baseline. The aims: every refusal within a second
// and under 200 MB.
//
//   hostile_bench        (all files in a temporary folder)
#include "../tests/engine/hostilemodels.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr double TimeAimMs = 1000;
constexpr double MemoryAimMb = 200;

struct TCost {
    double ms;
    double peakMb;
    bool ended; // by itself, within the limit
};

// Runs `arguments` with its output thrown away; a run past 60 s is killed.
TCost run(const std::vector<std::string>& arguments)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        std::FILE* devnull = std::fopen("/dev/null", "w");
        ::dup2(::fileno(devnull), 1);
        ::dup2(::fileno(devnull), 2);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {
    };
    ::wait4(child, &status, 0, &usage);
    return {double(clock.nsecsElapsed()) / 1e6, double(usage.ru_maxrss) / 1024.0,
            !WIFSIGNALED(status)};
}

void write(const std::string& path, const std::string& bytes)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main()
{
    QTemporaryDir temporary;
    const std::string folder = temporary.path().toStdString() + "/";
    const std::string engine = GRANDORA_ENLARGE;
    const std::string cat = "/bin/cat";
    bool met = true;
    std::printf("%-46s %9s %9s %9s %7s\n", "case", "refusal", "peak", "cat", "ratio");
    const auto report = [&](const char* name, const TCost& cost, const TCost& baseline) {
        const bool within = cost.ended && cost.ms <= TimeAimMs && cost.peakMb <= MemoryAimMb;
        met = met && within;
        std::printf("%-46s %7.0f ms %6.0f MB %6.1f ms %6.0fx%s\n", name, cost.ms, cost.peakMb,
                    baseline.ms, cost.ms / baseline.ms, within ? "" : "  MISSED");
    };

    int index = 0;
    for (const THostileModel& hostile : HostileModels()) {
        const std::string stem = folder + std::to_string(index++);
        write(stem + ".param", hostile.param);
        write(stem + ".bin", hostile.bin);
        const TCost baseline = run({cat, stem + ".param", stem + ".bin"});
        report(hostile.name, run({engine, "--probe", stem + ".param"}), baseline);
    }

    // The inputs, through a model that enlarges by repeating pixels.
    const THandMadeModel nearest = NearestFourTimes();
    write(folder + "nearest.param", nearest.Param(2));
    write(folder + "nearest.bin", nearest.Bin());
    ::mkfifo((folder + "pipe.png").c_str(), 0600);
    ::symlink("/dev/zero", (folder + "zero.png").c_str());
    ::symlink("/dev/urandom", (folder + "random.png").c_str());
    ::symlink((folder + "gone.png").c_str(), (folder + "dangling.png").c_str());
    // A valid grey PNG of 30000 x 30000 that would become 120000 x 120000; on a machine with
    // the memory for that, the refusal is left to the format the result is written in.
    QImage grey(30000, 30000, QImage::Format_Grayscale8);
    grey.fill(128);
    grey.save(QString::fromStdString(folder + "huge.png"));
    grey = QImage();
    struct TInput {
        const char* name;
        const char* file;
        const char* output;
    };
    for (const TInput& input :
         {TInput{"a named pipe", "pipe.png", "out.png"},
          TInput{"a link to /dev/zero", "zero.png", "out.png"},
          TInput{"a link to /dev/urandom", "random.png", "out.png"},
          TInput{"a dangling link", "dangling.png", "out.png"},
          TInput{"a 30000 x 30000 grey PNG to a WebP", "huge.png", "out.webp"},
          TInput{"a 30000 x 30000 grey PNG to a JPEG", "huge.png", "out.jpg"}}) {
        const TCost baseline = run({cat, folder + "nearest.param", folder + "nearest.bin"});
        report(input.name,
               run({engine, "-i", folder + input.file, "-o", folder + input.output, "-n", "nearest",
                    "-m", folder}),
               baseline);
    }
    std::printf(met ? "every refusal within %.0f ms and %.0f MB\n"
                    : "some refusals missed %.0f ms or %.0f MB\n",
                TimeAimMs, MemoryAimMb);
    return met ? 0 : 1;
}
