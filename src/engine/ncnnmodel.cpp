/*
 * Reads an ncnn model: a .param text that lists layers with their input blobs, output blobs and
 * key=value parameters, and a .bin that holds their weights. LoadNcnnModel opens each file through
 * OpenRegularFile, weighs its size and reads it whole. ParseNcnnModel then walks the layer lines
 * in order, checks each layer's parameters against its kind in the layerkinds table, and reads
 * that layer's weight blocks through a single TWeightReader. The .bin must therefore store the
 * weights in layer order and end exactly where the last layer's weights do. TLayerParams keeps
 * each parameter as text and parses it only when asked, and every failure is raised as an
 * EModelError.
 */
#include "ncnnmodel.h"

#include "inputimage.h"
#include "layerkinds.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>
#include <unordered_map>

namespace engine
{

namespace
{

constexpr int ParamMagic = 7767517;
// Tags that can open a block to say its values are 16-bit, either fp16 or bf16. A tag of 0 says
// fp32.
constexpr std::uint32_t TagFloat16 = 0x01306B47;
constexpr std::uint32_t TagBfloat16 = 0x01348B83;

std::string inQuotes(const std::string& text)
{
    return '"' + text + '"';
}

// Model files are written in the C locale whatever the desktop's language. The standard C
// parsers follow the process's locale, which Qt takes from the desktop: under a German one they
// stop at the "." of "0.2". from_chars never looks at a locale.
template <typename Number, typename... Format>
std::optional<Number> numberIn(std::string_view text, Format... format)
{
    // from_chars refuses a leading '+', which text written by C parsers may carry, so one is
    // dropped here. In "+-" the '+' is kept and the parse fails. For example, "+0.25" reads as
    // 0.25.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, format...);
    // Only a full match counts: "12px" stops at 'p' and is refused rather than read as 12. Empty
    // text fails as well.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<int> wholeNumberIn(std::string_view text)
{
    return numberIn<int>(text, 10);
}

// The words of a line that is known to hold at least one.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    // Splits on spaces, tabs and carriage returns. When the last word runs to the end of the line,
    // find_first_of gives npos, the substring takes the rest, and the next search from npos ends
    // the loop.
    while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
        const std::size_t end = line.find_first_of(" \t\r", at);
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::optional<float> realNumberIn(std::string_view text)
{
    const std::optional<float> value = numberIn<float>(text, std::chars_format::general);
    // An out-of-range value fails in from_chars, and isfinite catches "inf" and "nan". This means
    // every float a parameter yields is finite.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Moves a half's bits into float positions. The 5-bit exponent, biased by 15, is rebiased to
// float's 127 by adding 112, and the 10 mantissa bits move up 13 places. For example, 0x3C00 has
// exponent 15 and mantissa 0, which becomes exponent 127, that is 1.0.
float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1f;
    const std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: scale it into a normal fp32 number.
            const float value = std::ldexp(float(mantissa), -24);
            std::memcpy(&bits, &value, sizeof bits);
            bits |= sign;
        }
    } else if (exponent == 31) {
        // Infinity stays infinity, and NaN stays NaN with its payload shifted up along with the
        // mantissa.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// Reads weight blocks from the .bin bytes and never past their end.
class TWeightReader
{
public:
    explicit TWeightReader(std::string_view bytes) : bytes_(bytes) {}

    // Reads a 4-byte tag and then count values. Tag 0 means fp32 copied as it lies. Either 16-bit
    // tag means 2-byte values widened to float, after which the block is padded to a multiple of 4
    // bytes. Any other tag is refused.
    std::vector<float> Tagged(std::size_t count, const std::string& layer)
    {
        std::uint32_t tag;
        take(&tag, sizeof tag, layer);
        // What a hostile model declares is checked against the file before anything the size of
        // the declaration is allocated.
        const std::size_t size = tag == TagFloat16 || tag == TagBfloat16 ? 2 : sizeof(float);
        need(count, size, layer);
        std::vector<float> values(count);
        if (tag == 0) {
            take(values.data(), count * sizeof(float), layer);
        } else if (tag == TagFloat16 || tag == TagBfloat16) {
            // Converted where they lie: every byte copied on the way is a page to fault in.
            const char* halves = bytes_.data() + at_;
            // The position moves past the halves before they are converted, because need() has
            // already shown that they lie within bytes_.
            at_ += count * 2;
            skipPadding(count * 2, layer);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t half;
                std::memcpy(&half, halves + 2 * i, sizeof half);
                if (tag == TagFloat16) {
                    values[i] = halfToFloat(half);
                } else {
                    // A bf16 value is the top 16 bits of an fp32, so shifting it up by 16 gives
                    // that float exactly.
                    const std::uint32_t bits = std::uint32_t(half) << 16;
                    std::memcpy(&values[i], &bits, sizeof bits);
                }
            }
        } else {
            std::ostringstream message;
            message << "layer " << inQuotes(layer) << " stores its weights with tag 0x" << std::hex
                    << tag << ", which is not fp32 (0), fp16 (0x1306b47) or bf16 (0x1348b83)";
            throw EModelError(message.str());
        }
        return values;
    }

    std::vector<float> Raw(std::size_t count, const std::string& layer)
    {
        // Raw blocks carry no tag and no padding, only count fp32 values.
        need(count, sizeof(float), layer);
        std::vector<float> values(count);
        take(values.data(), count * sizeof(float), layer);
        return values;
    }

    // How many bytes are still unread, which ParseNcnnModel requires to be 0 once every layer has
    // taken its blocks.
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    void need(std::size_t count, std::size_t elementSize, const std::string& layer) const
    {
        // Compares count with Left() / elementSize, so the full byte size is never formed before
        // it is known to fit within the remaining bytes.
        if (count > Left() / elementSize)
            tooShort(count * elementSize, layer);
    }

    [[noreturn]] void tooShort(std::size_t size, const std::string& layer) const
    {
        throw EModelError("the weights file ends " + std::to_string(Left()) +
                          " bytes after the start of layer " + inQuotes(layer) + "'s next block, " +
                          "which needs " + std::to_string(size) +
                          ": it is cut off or belongs to another model");
    }

    void take(void* target, std::size_t size, const std::string& layer)
    {
        if (size > Left())
            tooShort(size, layer);
        std::memcpy(target, bytes_.data() + at_, size);
        at_ += size;
    }

    void skipPadding(std::size_t size, const std::string& layer)
    {
        // Pads the block to the next multiple of 4: 3 halves take 6 bytes and need 2 bytes of
        // padding, while 4 halves take 8 and need none.
        const std::size_t padding = (4 - size % 4) % 4;
        if (padding > Left())
            throw EModelError("the weights file ends inside layer " + inQuotes(layer) +
                              "'s padding");
        at_ += padding;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

std::string layerLabel(const TModelLayer& layer)
{
    return inQuotes(layer.name) + " (" + layer.type + ")";
}

// A bound as a reader of the model writes it: whole where it is whole.
std::string boundText(double bound)
{
    // A whole bound prints as "65536", where to_string of a double would add decimals. Any other
    // bound prints through the classic locale, so its separator is always '.'. The 1e15 limit
    // keeps the cast to long long in range, and 3.4e38 prints as 3.4e+38.
    if (bound == std::floor(bound) && std::fabs(bound) < 1e15)
        return std::to_string((long long)bound);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << bound;
    return text.str();
}

void checkValue(const TModelLayer& layer, int key, const TParamRule& rule)
{
    const std::string& text = layer.params.Text(key);
    const auto refuse = [&](const std::string& what) {
        throw EModelError("layer " + layerLabel(layer) + ": parameter " + std::to_string(key) +
                          "=" + text + " " + what);
    };
    const std::string range = boundText(rule.lowest) + " to " + boundText(rule.highest);
    const auto inRange = [&](double value) {
        return value >= rule.lowest && value <= rule.highest;
    };
    switch (rule.type) {
    case TParamRule::TType::Whole: {
        const std::optional<long long> value = numberIn<long long>(text, 10);
        // Digits beyond what 64 bits hold are a whole number still, only too large.
        const bool digits = text.find_first_not_of("+-0123456789") == std::string::npos &&
                            text.find_first_of("0123456789") != std::string::npos;
        // There are three outcomes. A parsed value inside the range passes. A run of digits too
        // long for long long is reported as outside the range, so 99999999999999999999 against 1
        // to 64 gives "is outside 1 to 64". Any other text is not a whole number.
        if (!value && !digits)
            refuse("is not a whole number");
        if (!value || !inRange(double(*value)))
            refuse("is outside " + range);
        break;
    }
    case TParamRule::TType::Real:
        // Float() throws its own error for text that is not a finite number before the range is
        // ever checked. The key is known to be present, so the fallback 0 is never used.
        if (!inRange(layer.params.Float(key, 0.f)))
            refuse("is outside " + range);
        break;
    case TParamRule::TType::List: {
        // Floats() checks the list's form, a leading count that matches its items. This check only
        // adds the limits on length and on each item's range.
        const std::vector<float> values = layer.params.Floats(key);
        if (values.size() > rule.longest)
            refuse("has more than " + std::to_string(rule.longest) + " items");
        if (!std::all_of(values.begin(), values.end(), inRange))
            refuse("has an item outside " + range);
        break;
    }
    }
}

// A key outside a kind's list is refused rather than ignored, since ignoring it would quietly
// compute something else than the model's author meant; a value outside its key's range is
// refused before any size is computed from it.
void checkParams(const TModelLayer& layer, const TLayerKind* kind)
{
    // ParseNcnnModel dereferences the kind after this check, relying on an unknown type having
    // thrown here.
    if (!kind)
        throw EModelError("layer " + inQuotes(layer.name) + " has the type " +
                          inQuotes(layer.type) + ", which this engine does not support");
    for (int key : layer.params.Keys()) {
        const auto rule = kind->params.find(key);
        if (rule == kind->params.end())
            throw EModelError("layer " + layerLabel(layer) + " has the parameter " +
                              std::to_string(key) + ", which this engine does not support");
        // The first key that fails stops the check with its own message, so later keys are not
        // reported.
        checkValue(layer, key, rule->second);
    }
}

void readWeights(TModelLayer& layer, const TLayerKind& kind, TWeightReader& reader)
{
    if (!kind.weights)
        return;
    // Blocks are read in the order the kind lists them, each starting where the previous one
    // ended. So one layer's weights must directly follow the previous layer's in the .bin.
    for (const TWeightBlock& block : kind.weights(layer))
        layer.weights.push_back(block.tagged ? reader.Tagged(block.count, layer.name)
                                             : reader.Raw(block.count, layer.name));
}

} // namespace

void TLayerParams::Set(int key, std::string value)
{
    // emplace keeps the first value and reports false for a repeated key. A repeat is refused
    // rather than written over the first.
    if (!values_.emplace(key, std::move(value)).second)
        throw EModelError("layer " + inQuotes(layer_) + " gives the parameter " +
                          std::to_string(key) + " twice");
}

// An absent key gives the fallback. A present one must read fully as an int, so "1.5" or "64x"
// throws.
int TLayerParams::Int(int key, int fallback) const
{
    const auto found = values_.find(key);
    if (found == values_.end())
        return fallback;
    const std::optional<int> value = wholeNumberIn(found->second);
    if (!value)
        throw EModelError("layer " + inQuotes(layer_) + ": parameter " + std::to_string(key) + "=" +
                          found->second + " is not a whole number");
    return *value;
}

float TLayerParams::Float(int key, float fallback) const
{
    const auto found = values_.find(key);
    if (found == values_.end())
        return fallback;
    const std::optional<float> value = realNumberIn(found->second);
    if (!value)
        throw EModelError("layer " + inQuotes(layer_) + ": parameter " + std::to_string(key) + "=" +
                          found->second + " is not a number");
    return *value;
}

// The text holds a count followed by that many comma-separated numbers. "2,0.1,5" gives {0.1, 5},
// while "3,0.1,5" throws. An absent key gives an empty list, and "0" gives an empty list as well.
std::vector<float> TLayerParams::Floats(int key) const
{
    const auto found = values_.find(key);
    if (found == values_.end())
        return {};
    std::vector<std::string> items;
    std::stringstream stream(found->second);
    for (std::string item; std::getline(stream, item, ',');)
        items.push_back(item);
    const auto bad = [&] {
        return EModelError("layer " + inQuotes(layer_) + ": parameter " + std::to_string(key) +
                           "=" + found->second + " is not a list of numbers");
    };
    // Only empty text splits into no items at all.
    if (items.empty())
        throw bad();
    const std::optional<int> count = wholeNumberIn(items[0]);
    if (!count || *count < 0 || std::size_t(*count) != items.size() - 1)
        throw bad();
    std::vector<float> values;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::optional<float> value = realNumberIn(items[i]);
        if (!value)
            throw bad();
        values.push_back(*value);
    }
    return values;
}

std::vector<int> TLayerParams::Keys() const
{
    std::vector<int> keys;
    for (const auto& [key, value] : values_)
        keys.push_back(key);
    return keys;
}

// Each blob gets an index in the order a layer first gives it. A blob may be read by at most one
// layer, so any fan-out has to go through a Split layer. The single blob that no layer reads
// becomes the output.
TNcnnModel ParseNcnnModel(const std::string& paramText, std::string_view binBytes)
{
    std::istringstream lines(paramText);
    std::string line;
    // Skips blank lines, so a line it returns always holds at least one word. The front() and [0]
    // calls below rely on this.
    const auto nextLine = [&]() -> bool {
        while (std::getline(lines, line)) {
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                return true;
        }
        return false;
    };
    // A first word that is not a number gives nullopt, which compares unequal to the magic number
    // and is refused.
    if (!nextLine() || wholeNumberIn(wordsOf(line).front()) != ParamMagic)
        throw EModelError("the .param file does not start with ncnn's magic number 7767517");
    std::optional<int> layerCount;
    std::optional<int> blobCount;
    if (nextLine()) {
        const std::vector<std::string> counts = wordsOf(line);
        layerCount = wholeNumberIn(counts[0]);
        blobCount = counts.size() > 1 ? wholeNumberIn(counts[1]) : std::nullopt;
    }
    if (!layerCount || !blobCount || *layerCount <= 0 || *blobCount <= 0)
        throw EModelError("the .param file's second line must give the layer and blob counts");
    // Both counts are bounded before they are used to size anything, as well as the loop below.
    if (*layerCount > LargestLayerCount || *blobCount > LargestLayerCount)
        throw EModelError("the model has " + std::to_string(*layerCount) + " layers and " +
                          std::to_string(*blobCount) + " blobs, more than the " +
                          std::to_string(LargestLayerCount) + " of each that the engine takes");

    TNcnnModel model;
    std::unordered_map<std::string, int> blobIndex;
    // Counts how many layers read each blob, indexed like model.blobs. It grows alongside it, so
    // the two always have the same length.
    std::vector<int> consumers;
    TWeightReader reader(binBytes);
    for (int l = 0; l < *layerCount; ++l) {
        if (!nextLine())
            throw EModelError("the .param file announces " + std::to_string(*layerCount) +
                              " layers but has " + std::to_string(l));
        const std::vector<std::string> words = wordsOf(line);
        // A layer line needs at least a type, a name, an input count and an output count. With
        // fewer words both counts stay empty and the line is refused.
        const std::optional<int> inputCount =
            words.size() >= 4 ? wholeNumberIn(words[2]) : std::nullopt;
        const std::optional<int> outputCount =
            words.size() >= 4 ? wholeNumberIn(words[3]) : std::nullopt;
        if (!inputCount || !outputCount || *inputCount < 0 || *outputCount < 0)
            throw EModelError("the .param file's line " + inQuotes(line) + " is not a layer");
        TModelLayer layer;
        layer.type = words[0];
        layer.name = words[1];
        layer.params.SetLayerName(layer.name);
        std::size_t next = 4;
        for (int i = 0; i < *inputCount; ++i) {
            if (next >= words.size())
                throw EModelError("layer " + inQuotes(layer.name) + " lists fewer inputs than " +
                                  std::to_string(*inputCount));
            const std::string& blob = words[next++];
            const auto found = blobIndex.find(blob);
            if (found == blobIndex.end())
                throw EModelError("layer " + inQuotes(layer.name) + " reads the blob " +
                                  inQuotes(blob) + ", which no earlier layer gives");
            // The post-increment tests the old count before raising it, so the second layer to
            // read a blob is the one refused.
            if (consumers[std::size_t(found->second)]++ != 0)
                throw EModelError("the blob " + inQuotes(blob) +
                                  " is read by more than one layer without a Split");
            layer.inputs.push_back(found->second);
        }
        for (int i = 0; i < *outputCount; ++i) {
            if (next >= words.size())
                throw EModelError("layer " + inQuotes(layer.name) + " lists fewer outputs than " +
                                  std::to_string(*outputCount));
            const std::string& blob = words[next++];
            // Refused before the new index is assigned, so a blob name always keeps its first
            // layer's index.
            if (blobIndex.count(blob))
                throw EModelError("the blob " + inQuotes(blob) +
                                  " is given by more than one layer");
            blobIndex.emplace(blob, int(model.blobs.size()));
            layer.outputs.push_back(int(model.blobs.size()));
            model.blobs.push_back(blob);
            consumers.push_back(0);
        }
        for (; next < words.size(); ++next) {
            const std::string& pair = words[next];
            const std::size_t equals = pair.find('=');
            // The key is the text before the first '=' and the value is everything after it,
            // possibly empty: "0=64" gives key 0 and value "64". A word without '=', or with a key
            // that is not a number, is refused.
            const std::optional<int> key =
                equals == std::string::npos
                    ? std::nullopt
                    : wholeNumberIn(std::string_view(pair).substr(0, equals));
            if (!key)
                throw EModelError("layer " + inQuotes(layer.name) +
                                  " has the malformed parameter " + inQuotes(pair));
            layer.params.Set(*key, pair.substr(equals + 1));
        }
        const TLayerKind* kind = LayerKindOf(layer.type);
        // Parameters are checked before any weight is read, so a value outside its range never
        // becomes a block size in readWeights.
        checkParams(layer, kind);
        if (layer.type == "Input") {
            // A second Input layer, or one with other than one output, is refused even when
            // everything else is valid.
            if (model.input >= 0 || layer.outputs.size() != 1)
                throw EModelError("a model needs exactly one Input layer with one blob");
            model.input = layer.outputs[0];
        }
        // kind is non-null here, because checkParams has already thrown for an unknown type.
        readWeights(layer, *kind, reader);
        model.layers.push_back(std::move(layer));
    }
    // Lines left over after the announced count are refused rather than ignored.
    if (nextLine())
        throw EModelError("the .param file has more layer lines than the " +
                          std::to_string(*layerCount) + " it announces");
    if (int(model.blobs.size()) != *blobCount)
        throw EModelError("the .param file announces " + std::to_string(*blobCount) +
                          " blobs but its layers give " + std::to_string(model.blobs.size()));
    // Leftover weight bytes refuse the model just as too few do, since either way the .bin does
    // not match the .param.
    if (reader.Left() != 0)
        throw EModelError("the weights file has " + std::to_string(reader.Left()) +
                          " bytes more than the model's layers use: it belongs to another model");
    if (model.input < 0)
        throw EModelError("the model has no Input layer");
    // Exactly one blob may go unread, and that blob is the output. The input counts too, so a
    // model whose only unread blob is its input is refused just below.
    for (std::size_t b = 0; b < model.blobs.size(); ++b) {
        if (consumers[b] == 0) {
            if (model.output >= 0)
                throw EModelError("the model has more than one output blob: " +
                                  inQuotes(model.blobs[std::size_t(model.output)]) + " and " +
                                  inQuotes(model.blobs[b]));
            model.output = int(b);
        }
    }
    if (model.output < 0 || model.output == model.input)
        throw EModelError("the model has no output blob");
    return model;
}

TNcnnModel LoadNcnnModel(const QString& paramPath, const QString& binPath)
{
    // Each file read straight into the one buffer that is parsed: a copy of megabytes costs more
    // in fresh pages than the reading itself. Sizes are weighed before: the largest real models
    // have a .param of a few hundred kilobytes and weights of a few hundred megabytes.
    const auto readAll = [](const QString& path, qint64 largest) {
        const TOpenedFile opened = OpenRegularFile(path, QStringLiteral("a model file"));
        if (!opened.file)
            throw EModelError(opened.refusal.toStdString());
        QFile& file = *opened.file;
        // The size is weighed before the buffer is allocated, so an oversized file is refused
        // without reserving its bytes.
        if (file.size() > largest)
            throw EModelError(path.toStdString() + " has " + std::to_string(file.size()) +
                              " bytes, more than the " + std::to_string(largest) +
                              " that a model's file may have");
        std::string bytes(std::size_t(file.size()), '\0');
        // A read that returns fewer bytes than file.size() reported is refused, so the parser
        // never sees a buffer that was only partly filled.
        if (file.read(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            throw EModelError("cannot read " + path.toStdString() + ": " +
                              file.errorString().toStdString());
        return bytes;
    };
    try {
        // C++ leaves the order of argument evaluation open, so either file may be read first. Each
        // one throws its own error naming its path.
        return ParseNcnnModel(readAll(paramPath, LargestParamFile),
                              readAll(binPath, LargestWeightsFile));
    } catch (const EModelError& error) {
        // Every error gets the .param path in front of it, including an error about the .bin,
        // whose own path already appears in readAll's message.
        throw EModelError(paramPath.toStdString() + ": " + error.what());
    }
}

} // namespace engine
