// Seeds for the renderer benchmark's record: records of each renderer, one without a Vulkan
// device, one with comments and blank lines, and a damaged one.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    const std::string head = "# The renderer benchmark\n";
    return tw::write_text_seeds(
        argc, argv,
        {head + "opengl llvmpipe (LLVM 15.0.6, 256 bits)\nvulkan lavapipe\nmode 1280 x 720 at 60 Hz, build Jan  1 2026 00:00:00\n"
                "renderer 3\nopengl_ms 4.2500\nvulkan_ms 3.1000\n",
         head + "opengl Mesa\nmode 640 x 480 at 75 Hz, build x\nrenderer 2\nopengl_ms 1.0\nvulkan_ms 0\n",
         "\n# note\n\nmode m\r\nrenderer 2\r\n",
         "mode \nrenderer 9\nopengl_ms nan\nvulkan_ms -1e39\n"});
}
