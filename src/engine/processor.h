// What the processor lets the engine's kernels use, decided once from what oneDNN reports:
// the number type of the convolutions, the blocked layout its fastest kernels take, and whether
// the engine's own loops may use AVX-512. GRANDORA_ENGINE_ISA (avx2, avx512_core,
// avx512_core_bf16 or avx512_core_amx), like oneDNN's own ONEDNN_MAX_CPU_ISA, makes the engine
// behave as on a lesser processor, for tests and benchmarks.
#pragma once

#include <dnnl.hpp>

#include <string>

namespace engine
{

struct TProcessor {
    dnnl::cpu_isa isa = dnnl::cpu_isa::all;
    bool bfloat16 = false; // oneDNN computes bf16 convolutions natively
    bool avx512 = false;   // the engine's own loops may take AVX-512 (else AVX2, else plain)
    bool avx2 = false;
    // Channels per block of the blocked layout that oneDNN's direct kernels take: a vector
    // register of fp32, 16 with AVX-512 and 8 below.
    int blockChannels = 8;
    std::string name; // as oneDNN and GRANDORA_ENGINE_ISA write it
};

const TProcessor& Processor();

} // namespace engine
