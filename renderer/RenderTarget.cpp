#include "renderer/RenderTarget.h"
