/*
 * Sets both label blocks' starting values and narrows float sizes to int without undefined
 * conversions.
 */
#include "text/LabelBlocks.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace korrin {

void initLabelBlocks(LabelRenderConfig* config, LabelLayoutInfo* info)
{
    if (config) {
        // All bits set, so content, font and effect updates start out pending.
        config->updateFlags = -1;
        config->fontSize = 20.0f;
        config->fontSizeRetina = 0.0f;
    }
    if (info) {
        std::memset(static_cast<void*>(info), 0, sizeof(LabelLayoutInfo));
        info->anchorX = 0.5f;
        info->anchorY = 0.5f;
        info->shadowBlur = -1;
        info->valign = 1;
        info->halign = 1;
    }
}

int wholePixels(float value)
{
    // NaN fails both comparisons below, so it would otherwise reach the cast.
    if (std::isnan(value)) return 0;
    constexpr float twoToThe31 = 2147483648.0f;  // every float below it converts
    if (value >= twoToThe31) return std::numeric_limits<int>::max();
    if (value <= -twoToThe31) return std::numeric_limits<int>::min();
    return int(value);
}

}  // namespace korrin
