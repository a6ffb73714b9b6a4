// How one input of the model fuzzer carries a whole model, shared by the fuzzer and the seed
// maker that writes its first inputs.
#pragma once

#include <string>
#include <string_view>

namespace fuzz
{

// An input is the .param text, this line, then the .bin bytes to the end: text before it stays
// text that mutations can edit word by word, and the weights need no length that a mutation
// would have to keep in step. An input without the line is all .param text with an empty .bin.
inline constexpr std::string_view BinSeparator = "\n--bin--\n";

inline std::string ModelInput(std::string_view paramText, std::string_view binBytes)
{
    std::string input(paramText);
    input += BinSeparator;
    input += binBytes;
    return input;
}

} // namespace fuzz
