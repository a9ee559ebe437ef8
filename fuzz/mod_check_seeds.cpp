// Seeds for the mod checker and packer: a whole mod (its record with credits, data files, a
// texture, a stage script and custom stage definitions naming them), one whose definitions fail,
// and a record alone.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    const std::string record =
        "[mod]\nname = \"Good\"\nauthor = \"Ann\"\nlicense = CC0\n[credits: what who license]\nstage \"Ann\" CC0\n";
    return tw::write_text_seeds(
        argc, argv,
        {record + "== data/text.bdat\n[text]\nhello = \"hi\"\n== data/floor.bdat\n[chart: bar]\n1\n[lights]\nsun = 1\n"
                  "== textures/ARC/001.png\npng bytes\n== assets/floor.mesh\nmesh\n== assets/floor.png\npicture\n"
                  "== stages/beh.lua\nlocal s = tarn.math.sin(1024)\nreturn {}\n"
                  "== custom_stages.lua\nreturn { FLOR = { data = 'data/floor.bdat', mesh = './assets/x/../floor.mesh',\n"
                  "  music = '@chart', select_image = 'assets/floor.png', camera = {}, images = {'assets/floor.png'},\n"
                  "  behaviours = {{script = 'stages.beh'}} } }\n",
         record + "== custom_stages.lua\nreturn { X = { mesh = '/etc/passwd', images = {'../../a.png'} } }\n"
                  "== dancers/roster.bdat\n[roster: code file]\nAB ab.bdat\n",
         "[mod]\nname = M\nversion = 2\n"});
}
