// The renderer of svg_render.h as the benchmarks' in-process baseline takes it
// (svg_in_process.h).
#pragma once

#include "platform/imagefiles/svg_in_process.h"

namespace platform::svgrender {

const InProcessSvgRenderer& InProcess();

}  // namespace platform::svgrender
