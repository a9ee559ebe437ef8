// Seeds for the custom stage definitions: stages of their own with geometry functions (faces of
// three and four corners on nodes, images and UVs), definitions over a disc stage with pictures,
// sounds, camera records and paths that lead out, and geometry that fails.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    return tw::write_text_seeds(
        argc, argv,
        {"return {\n  GEO = { data = 'x', images = { 'pic.png', 'not.png' },\n"
         "    geometry = function(tarn) return { nodes = { {}, { parent = 1, t = {0, 1, 0} } },\n"
         "      faces = { { {0,0,0}, {1,0,0}, {0,0,1}, image = 1, uv = { {1, 1}, {0, 0}, {0, 0} } },\n"
         "                { {0,0,0}, {1,0,0}, {1,0,1}, {0,0,1}, node = 2, colour = {255, 0, 0} } } } end,\n"
         "    sounds = { { cue = 9, file = 'a.wav', volume = 70 }, { cue = 10, file = 'b.flac' } } },\n"
         "  NONE = { data = 'x' },\n}\n",
         "return { AA = { base = 'SA', mesh = '../other/x.glb', select_image = 'a/../b.png', music = '@chart',\n"
         "  images = { '/etc/passwd', 'sub/../ok.png' }, unit = 5, animation = 'idle', behaviours = { {script = 'x'} },\n"
         "  camera = { { records = { {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13}, {-1, -2, -3, 0, 0, 0} } },\n"
         "             'not a table', { records = {} }, { nope = 1 } } }, BB = { base = 5, _dir = 'elsewhere' } }\n",
         "return { G0 = { geometry = function() return 5 end }, G1 = { geometry = function() error('boom', 0) end },\n"
         "  G2 = { geometry = function() return { nodes = { {}, { parent = 2 } } } end },\n"
         "  G3 = { geometry = function() return { faces = { 7, { {0,0,0}, {1,0,0} } } } end } }\n"});
}
