// What the engine benchmarks measure alike: photo-like pictures, a program's run in a child
// process, and oneDNN's own speed on a convolution shape.
#pragma once

#include "benchtiming.h"
#include "engine/network.h"
#include "engine/processor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <dnnl.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// --isa avx2|avx512_core|avx512_core_bf16|avx512_core_amx: oneDNN, here and in the engine's
// program that the benchmark starts, limited to that instruction set, as on a processor without
// more. Taken out of `arguments` before anything asks oneDNN for a kernel; false for another name.
inline bool TakeIsaFlag(QStringList& arguments)
{
    const qsizetype flag = arguments.indexOf(QStringLiteral("--isa"));
    if (flag < 0)
        return true;
    const QString isa = arguments.value(flag + 1);
    arguments.remove(flag, std::min<qsizetype>(2, arguments.size() - flag));
    static const QStringList known{QStringLiteral("avx2"), QStringLiteral("avx512_core"),
                                   QStringLiteral("avx512_core_bf16"),
                                   QStringLiteral("avx512_core_amx")};
    if (!known.contains(isa))
        return false;
    qputenv("ONEDNN_MAX_CPU_ISA", isa.toUpper().toLatin1());
    return true;
}

// The head of a table: the processor, what the engine takes of it, and the number type.
inline void PrintProcessor()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    QByteArray model = "unknown";
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = line.mid(line.indexOf(':') + 1).trimmed();
                break;
            }
        }
    }
    std::printf("Processor: %s; the engine takes %s, convolutions in %s. This machine's load makes "
                "single runs vary; the ratios are measured side by side.\n",
                model.constData(), engine::Processor().name.c_str(),
                engine::NativePrecision() == engine::TPrecision::Bfloat16 ? "bf16" : "fp32");
}

// A photo-like picture: smooth shading, fine texture and hard edges, away from black.
inline QImage Photo(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double shade = 60 + 80.0 * (x + y) / (width + height);
            const double texture = 25 * std::sin(0.07 * x * (seed + 1)) * std::cos(0.05 * y - seed);
            const bool patch = ((x / 23) + (y / 17) + seed) % 3 == 0;
            line[3 * x] = uchar(std::clamp(int(shade + texture + (patch ? 60 : 0)), 0, 255));
            line[3 * x + 1] = uchar(std::clamp(int(shade * 0.9 + 40 - texture), 0, 255));
            line[3 * x + 2] =
                uchar(std::clamp(int(170 - shade * 0.5 + (patch ? -30 : 20)), 0, 255));
        }
    }
    return image;
}

struct TChildRun {
    double seconds = -1; // negative: it failed
    double peakMb = 0;
};

// Runs a program to its end with its output discarded: its time and its own peak memory.
inline TChildRun RunChild(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    QElapsedTimer clock;
    clock.start();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    TChildRun result;
    int status = 0;
    rusage usage{};
    if (spawned != 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status))
        return result;
    result.seconds = Seconds(clock);
    result.peakMb = double(usage.ru_maxrss) / 1024.0;
    return result;
}

// What oneDNN gives on one convolution shape alone, with the data types and layouts it picks:
// seconds per run, best of several.
inline double ConvolutionSeconds(const engine::TNetwork::TConvolutionShape& shape,
                                 engine::TPrecision precision)
{
    using dnnl::memory;
    const dnnl::engine cpu(dnnl::engine::kind::cpu, 0);
    dnnl::stream stream(cpu);
    const int pad = shape.padding < 0 ? shape.kernel / 2 : shape.padding;
    // The side of the input that gives `side` output pixels.
    const auto inputSide = [&](int side) {
        return (side - 1) * shape.stride + shape.kernel - 2 * pad;
    };
    const memory::dims src{1, shape.inputs, inputSide(shape.height), inputSide(shape.width)};
    const memory::dims weights{shape.outputs, shape.inputs, shape.kernel, shape.kernel};
    const memory::dims dst{1, shape.outputs, shape.height, shape.width};
    const auto any = [precision](const memory::dims& dims) {
        return memory::desc(dims,
                            precision == engine::TPrecision::Bfloat16 ? memory::data_type::bf16
                                                                      : memory::data_type::f32,
                            memory::format_tag::any);
    };
    const memory::desc bias({shape.outputs}, memory::data_type::f32, memory::format_tag::a);
    const dnnl::convolution_forward::primitive_desc described(
        dnnl::convolution_forward::desc(
            dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, any(src),
            any(weights), bias, any(dst), {shape.stride, shape.stride}, {pad, pad}, {pad, pad}),
        cpu);
    const dnnl::convolution_forward convolution(described);
    memory source(described.src_desc(), cpu);
    memory kernel(described.weights_desc(), cpu);
    memory biasValues(bias, cpu);
    memory result(described.dst_desc(), cpu);
    // 0x3c00 read as bf16, and 0x3c003c00 read as fp32, are both about 0.008: ordinary
    // numbers for either type, never a denormal that could slow the arithmetic.
    for (memory* filled : {&source, &kernel, &biasValues}) {
        auto* words = static_cast<std::uint32_t*>(filled->get_data_handle());
        std::fill_n(words, filled->get_desc().get_size() / sizeof(std::uint32_t), 0x3c003c00u);
    }
    const std::unordered_map<int, memory> args{{DNNL_ARG_SRC, source},
                                               {DNNL_ARG_WEIGHTS, kernel},
                                               {DNNL_ARG_BIAS, biasValues},
                                               {DNNL_ARG_DST, result}};
    convolution.execute(stream, args);
    stream.wait();
    return BestOf(5, [&] {
        QElapsedTimer clock;
        clock.start();
        convolution.execute(stream, args);
        stream.wait();
        return Seconds(clock);
    });
}

// The arithmetic of one convolution shape.
inline double ConvolutionFlops(const engine::TNetwork::TConvolutionShape& shape)
{
    return 2.0 * shape.inputs * shape.outputs * shape.kernel * shape.kernel * shape.height *
           shape.width;
}

// oneDNN's time on every convolution of a list, each shape measured once.
class TConvolutionTimes
{
public:
    double Seconds(const std::vector<engine::TNetwork::TConvolutionShape>& shapes,
                   engine::TPrecision precision)
    {
        double total = 0;
        for (const auto& shape : shapes) {
            const auto key =
                std::make_tuple(shape.inputs, shape.outputs, shape.kernel, shape.height,
                                shape.width, shape.stride, shape.padding);
            if (!measured_.count(key))
                measured_[key] = ConvolutionSeconds(shape, precision);
            total += measured_[key];
        }
        return total;
    }

private:
    std::map<std::tuple<int, int, int, int, int, int, int>, double> measured_;
};
