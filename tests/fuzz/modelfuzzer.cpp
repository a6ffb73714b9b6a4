// libFuzzer target for the model reader and the plan builder: every input is a model (.param
// text and .bin bytes, as modelfuzzer.h lays them out) that is read, planned, measured and run on
// one small tile. A refusal (EModelError or another std::exception) is the answer a damaged or
// hostile model should get; only crashes, sanitizer reports, hangs and runaway memory are
// findings.
#include "fuzz/modelfuzzer.h"

#include "engine/ncnnmodel.h"
#include "engine/network.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace
{

// Where the values read go, so that the reading is not optimised away.
volatile float resultSum;

// Gathers, crops, concatenations and the buffer layout run only when a tile does: one of a few
// kept pixels (a multiple of the alignment) inside the border the model needs, unless that is
// larger than any tile the engine would plan for a preview. Every value of the result that the
// scale promises is read, so that a result buffer laid out smaller shows as a sanitizer report.
void runOneTile(engine::TNetwork& network)
{
    constexpr int largestSide = 128;
    const int alignment = network.Alignment();
    const int border = network.Reach();
    if (alignment <= 0 || border < 0 || alignment > largestSide || border > largestSide)
        return;
    const int kept = alignment * ((8 + alignment - 1) / alignment);
    const int side = kept + 2 * border;
    if (side > largestSide)
        return;
    std::vector<float> input(std::size_t(3) * side * side);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(i % 251) / 250.f;
    const float* output = network.Run(side, side, border, input.data());
    const std::size_t outputSide = std::size_t(kept) * std::size_t(network.Scale());
    float sum = 0;
    for (std::size_t i = 0; i < 3 * outputSide * outputSide; ++i)
        sum += output[i];
    resultSum = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find(fuzz::BinSeparator);
    const std::string paramText(input.substr(0, split));
    const std::string_view binBytes = split == std::string_view::npos
                                          ? std::string_view()
                                          : input.substr(split + fuzz::BinSeparator.size());
    try {
        engine::TNetwork network(engine::ParseNcnnModel(paramText, binBytes));
        runOneTile(network);
    } catch (const std::exception&) {
        // Refused: what the engine says of such a model to its user.
    }
    return 0;
}
