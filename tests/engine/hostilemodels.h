// Models as a user may find them on the internet, each of which once crashed the engine, hung
// it, took gigabytes or was quietly taken for something it is not. Each must be refused with a
// message that names its fault, before the work it declares is begun.
#pragma once

#include "handmademodel.h"

#include <string>
#include <vector>

struct THostileModel {
    const char* name;
    std::string param;
    std::string bin;
    const char* named; // what the refusal must name
};

// `count` layers of one kind in a row, from the input blob b0 to b<count>, each with the same
// parameters and weights.
inline THostileModel HostileChain(const char* name, int count, const std::string& kind,
                                  const std::string& params, const THandMadeModel& weights,
                                  const char* named)
{
    std::string param = "7767517\n" + std::to_string(count + 1) + " " + std::to_string(count + 1) +
                        "\nInput input 0 1 b0\n";
    std::string bin;
    for (int i = 0; i < count; ++i) {
        param += kind + " l" + std::to_string(i) + " 1 1 b" + std::to_string(i) + " b" +
                 std::to_string(i + 1) + " " + params + "\n";
        bin += weights.Bin();
    }
    return {name, param, bin, named};
}

inline std::vector<THostileModel> HostileModels()
{
    const auto one = [](const char* name, const std::string& line, const char* named) {
        return THostileModel{name, THandMadeModel().Layer(line).Param(2), "", named};
    };
    const THandMadeModel identity = THandMadeModel().Tagged({1, 0, 0, 0, 1, 0, 0, 0, 1});
    return {
        // The square of the factor overflowed, then divided the channels.
        one("a pixel shuffle by 65536", "PixelShuffle ps 1 1 data out 0=65536", "0=65536"),
        one("a pixel shuffle by 131072", "PixelShuffle ps 1 1 data out 0=131072", "0=131072"),
        one("a pixel shuffle by the largest int", "PixelShuffle ps 1 1 data out 0=2147483647",
            "0=2147483647"),
        // The kernel's spread overflowed, then divided by the stride.
        one("a convolution dilated by the largest int",
            "Convolution c 1 1 data out 0=3 1=3 2=2147483647 6=81", "2=2147483647"),
        // Hung at 2 GB.
        one("a deconvolution with a stride of 65536",
            "Deconvolution d 1 1 data out 0=3 1=3 3=65536 6=81", "3=65536"),
        // Accepted as "scale 1".
        one("a deconvolution dilated by the largest int",
            "Deconvolution d 1 1 data out 0=3 1=3 2=2147483647 6=81", "2=2147483647"),
        one("an input of 1e30 channels", "Input second 0 1 more 2=1e30", "2=1e30"),
        one("a bias flag of -1", "Convolution c 1 1 data out 0=3 1=1 5=-1 6=9", "5=-1"),
        one("a parameter given twice", "Convolution c 1 1 data out 0=3 0=2 1=1 6=9",
            "parameter 0 twice"),
        one("a crop from before any blob's start", "Crop c 1 1 data out -23309=1,-2147483648",
            "-23309="),
        // 9 MB of .param: the probe took over 30 s and 2.5 GB.
        HostileChain("a chain of 100000 convolutions", 100000, "Convolution", "0=3 1=1 6=9",
                     identity, "100001 layers"),
        // At the window's probe limit.
        HostileChain("a chain of 100000 binary operations", 100000, "BinaryOp", "0=0 1=1 2=1.0",
                     THandMadeModel(), "100001 layers"),
        // Each halves the grid that tiles must keep to, until no tile could.
        HostileChain("a chain of 11 convolutions of stride 2", 11, "Convolution", "0=3 1=1 3=2 6=9",
                     identity, "grid of more than 1024"),
        // Blobs of 65536 channels at 256 times the input's size: terabytes for the smallest
        // tile.
        {"blobs larger than the machine's memory",
         THandMadeModel()
             .Layer("Interp up1 1 1 data a 0=1 1=16.0 2=16.0")
             .Layer("Interp up2 1 1 a b 0=1 1=16.0 2=16.0")
             .Layer("Convolution wide 1 1 b c 0=65536 1=1 6=196608")
             .Layer("Convolution narrow 1 1 c out 0=3 1=1 6=196608")
             .Param(5),
         THandMadeModel()
             .Tagged(std::vector<float>(196608, 0.f))
             .Tagged(std::vector<float>(196608, 0.f))
             .Bin(),
         "MB for a tile of 16 x 16 pixels"},
    };
}
