/*
 * Decides once per process what the CPU lets the engine use. An optional environment variable
 * first caps oneDNN's instruction set. The effective set is then read back and turned into flags,
 * a channel block width and a name. Processor() keeps the result in a function-local static, so
 * the variable is read only on the first call.
 */
#include "processor.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace engine
{

namespace
{

constexpr std::pair<const char*, dnnl::cpu_isa> isaNames[] = {
    {"avx2", dnnl::cpu_isa::avx2},
    {"avx512_core", dnnl::cpu_isa::avx512_core},
    {"avx512_core_bf16", dnnl::cpu_isa::avx512_core_bf16},
    {"avx512_core_amx", dnnl::cpu_isa::avx512_core_amx},
};

// At least `wanted`: oneDNN's ISAs are sets of instructions, each holding the ones before.
bool has(dnnl::cpu_isa isa, dnnl::cpu_isa wanted)
{
    return (static_cast<unsigned>(isa) & static_cast<unsigned>(wanted)) ==
           static_cast<unsigned>(wanted);
}

TProcessor detect()
{
    if (const char* forced = std::getenv("GRANDORA_ENGINE_ISA")) {
        for (const auto& [name, isa] : isaNames) {
            // An unknown value matches no entry and is ignored, so oneDNN keeps its own limit.
            if (std::strcmp(forced, name) == 0)
                dnnl::set_max_cpu_isa(isa);
        }
    }
    TProcessor processor;
    processor.isa = dnnl::get_effective_cpu_isa();
    processor.bfloat16 = has(processor.isa, dnnl::cpu_isa::avx512_core_bf16);
    // The engine's own loops need both oneDNN's avx512_core and the CPU's F, BW and VL bits, so
    // capping to avx2 also keeps those loops at AVX2.
    processor.avx512 = has(processor.isa, dnnl::cpu_isa::avx512_core) &&
                       __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512vl");
    processor.avx2 = has(processor.isa, dnnl::cpu_isa::avx2) && __builtin_cpu_supports("avx2") &&
                     __builtin_cpu_supports("fma");
    processor.blockChannels = processor.avx512 ? 16 : 8;
    processor.name = "below avx2";
    // The table runs from the smallest set to the largest, so the last set contained wins. For
    // example, avx512_core_bf16 passes avx2 and avx512_core and ends named "avx512_core_bf16".
    for (const auto& [name, isa] : isaNames) {
        if (has(processor.isa, isa))
            processor.name = name;
    }
    return processor;
}

} // namespace

const TProcessor& Processor()
{
    static const TProcessor processor = detect();
    return processor;
}

} // namespace engine
