// InnerProduct: every output a weighted sum of the whole input, as the excitation of a
// squeeze-and-excitation block computes it from one value per channel. That is a few thousand
// products, so a loop of our own does it on plain fp32 values, activation included.
#include "plainvalues.h"

#include <algorithm>
#include <cmath>

namespace engine
{

std::function<float(float)> ActivationFunction(const TModelLayer& layer)
{
    const std::vector<float> values = layer.params.Floats(-23310);
    switch (const int activation = layer.params.Int(9, 0)) {
    case 0:
        return [](float x) { return x; };
    case 1:
        return [](float x) { return std::max(x, 0.f); };
    case 2: {
        const float slope = values.empty() ? 0.f : values[0];
        return [slope](float x) { return x < 0.f ? x * slope : x; };
    }
    case 3: {
        if (values.size() != 2)
            Refuse(layer, "clip activation needs -23310=2,min,max");
        const float low = values[0];
        const float high = values[1];
        return [low, high](float x) { return std::clamp(x, low, high); };
    }
    case 4:
        return [](float x) { return 1.f / (1.f + std::exp(-x)); };
    default:
        Refuse(layer, "activation 9=" + std::to_string(activation) + " is not supported");
    }
}

void BuildInnerProduct(TPlanBuilder& builder, std::size_t l, const std::vector<int>& in)
{
    TNetworkPlan& plan = builder.plan;
    const TModelLayer& layer = builder.Model().layers[l];
    NeedInputs(layer, in, 1);
    if (layer.params.Int(8, 0) != 0)
        Refuse(layer, "int8 weights (8=) are not supported");
    const int outputs = layer.params.Int(0, 0);
    const TBlobShape shape = ShapeOf(builder.DescOf(in[0]));
    const std::size_t inputs =
        std::size_t(shape.channels) * std::size_t(shape.height) * std::size_t(shape.width);
    const std::vector<float>& weights = layer.weights[0];
    if (weights.size() != std::size_t(outputs) * inputs)
        Refuse(layer, "2=" + std::to_string(weights.size()) + " weights do not fit " +
                          std::to_string(inputs) + " inputs");
    const std::vector<float>* bias = layer.weights.size() > 1 ? &layer.weights[1] : nullptr;
    const auto activation = ActivationFunction(layer);
    // ncnn flattens channel by channel, row by row: the order of a plain channels-first copy.
    const int source = plan.InLayout(in[0], PlainDesc(shape.channels, shape.height, shape.width));
    const int result = plan.NewValue(PlainDesc(outputs, 1, 1));
    TStep step;
    step.custom = [&plan, source, result, inputs, &weights, bias, activation] {
        const auto* x =
            static_cast<const float*>(plan.values[std::size_t(source)].object.get_data_handle());
        auto* y = static_cast<float*>(plan.values[std::size_t(result)].object.get_data_handle());
        const std::size_t outputCount = weights.size() / inputs;
        for (std::size_t o = 0; o < outputCount; ++o) {
            const float* row = weights.data() + o * inputs;
            float sum = bias ? (*bias)[o] : 0.f;
            for (std::size_t i = 0; i < inputs; ++i)
                sum += row[i] * x[i];
            y[o] = activation(sum);
        }
    };
    plan.steps.push_back(std::move(step));
    builder.SetMargin(result, -1, -1);
    if (source != in[0])
        plan.Read(source);
    builder.Give(layer.outputs[0], result);
    plan.Read(in[0]);
}

} // namespace engine
