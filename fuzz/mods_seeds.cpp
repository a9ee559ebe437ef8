// Seeds for the mods fuzzer: folder mods' records with credits, and a ".zip" mod holding its
// record and a data file.
#include <string>

#include "writers/seeds.h"
#include "writers/zip_writer.h"

namespace {

tw::bytes text(uint8_t form, const std::string &t) {
    tw::bytes b{form};
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    auto bytes_of = [](const std::string &t) { return tw::bytes(t.begin(), t.end()); };
    tw::bytes zip{1};
    tw::bytes z = tw::zip_archive({tw::zip_stored("pack/mod.bdat", bytes_of("[mod]\nname = Zipped\nversion = 1\n")),
                                   tw::zip_folder("pack/data/"),
                                   tw::zip_stored("pack/data/menus/main.bdat", bytes_of("[menu]\n"))});
    zip.insert(zip.end(), z.begin(), z.end());
    return tw::write_seeds(argc, argv,
                           {text(0, "[mod]\nname = A\nauthor = \"Ann\"\nlicense = CC0\norder = 5\nversion = 1.2\n"),
                            text(0, "[mod]\nname = B\n\n[credits: what who license]\nmusic \"Bo\" CC-BY\n"), zip});
}
