#include "text/LabelBlocks.h"

#include <cstring>

namespace korrin {

void initLabelBlocks(LabelRenderConfig* config, LabelLayoutInfo* info)
{
    if (config) {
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

}  // namespace korrin
