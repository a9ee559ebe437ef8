// tarn_synth_disc DIR [--size MB] [--art]: writes the test kit's game-shaped disc for checks and
// benchmarks run from outside the test programs, as the test kit's writers make it (nothing in it
// comes from the game): the disc as a disc tree (tests/writers/synth_game_tree: the boot file with
// every table the import reads, the stages' and dancers' archives, songs and movies), a cooked ISO
// image, a raw image with its cue sheet, "engine" (the source tree's engine scripts with the kit's
// stage descriptors and menu art words, for TARN_ENGINE_SCRIPTS), and the pack the engine's own
// import makes of the raw image. A round plays from it:
//   tarn_a_wimble --disc DIR/disc.cue --battle
// --size grows the songs, the movies and the archives' art until the tree is about that many MiB.
// --art adds the front end's disc art (tests/writers/fe_art) and names it in the engine scripts'
// art table. It prints each output. It is a test tool: the engine never depends on it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "import/disc_import.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/iso9660.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

namespace {

const char usage_text[] =
    "usage: tarn_synth_disc DIR [--size MB] [--art]   (MB 1..1024)\n"
    "Writes the test kit's game-shaped disc into DIR: tree/ (the disc as files), disc.iso, disc.bin\n"
    "with disc.cue, engine/ (engine scripts for TARN_ENGINE_SCRIPTS) and game.tarnpak (its import).\n"
    "  --size MB  grow the disc to about MB MiB\n"
    "  --art      add the front end's disc art\n"
    "A round plays from it: tarn_a_wimble --disc DIR/disc.cue --battle\n";

int usage(FILE *to, int status) {
    std::fputs(usage_text, to);
    return status;
}

size_t total(const std::vector<tw::iso_file> &files) {
    size_t n = 0;
    for (const auto &f : files) n += f.data.size();
    return n;
}

bool put(const std::string &path, const tw::bytes &b) {
    if (tarn_write_file(path.c_str(), b.data(), b.size(), 1)) return true;
    std::fprintf(stderr, "tarn_synth_disc: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// The source tree's engine scripts with the kit's own files over them.
bool write_engine(const std::string &engine, bool art) {
    std::error_code ec;
    std::filesystem::remove_all(engine, ec);
    std::filesystem::copy(TARN_TEST_SOURCE_DIR "/engine/scripts", engine, std::filesystem::copy_options::recursive, ec);
    return !ec && tw::synth_write_engine_scripts(engine, art);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage(stderr, 1);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return usage(stdout, 0);
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "tarn_synth_disc: the output folder comes first and cannot begin with '-' (%s); "
                             "for such a name give ./%s\n", argv[1], argv[1]);
        return usage(stderr, 1);
    }
    long mb = 0;
    bool art = false;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return usage(stdout, 0);
        if (std::strcmp(argv[i], "--art") == 0) {
            art = true;
            continue;
        }
        if (std::strcmp(argv[i], "--size") != 0 || i + 1 >= argc) return usage(stderr, 1);
        char *end = nullptr;
        const char *value = argv[++i];
        mb = std::strtol(value, &end, 10);
        if (!*value || *end || mb < 1 || mb > 1024) return usage(stderr, 1);
    }
    const std::string dir = argv[1];
    if (!tarn_make_dirs(dir.c_str())) {
        std::fprintf(stderr, "tarn_synth_disc: cannot make the directory %s\n", dir.c_str());
        return 1;
    }

    tw::tree_spec spec = tw::tree_default();
    spec.fe_art = art;
    spec.target_bytes = uint64_t(mb) << 20;
    const std::vector<tw::iso_file> files = tw::synth_tree(spec);

    const std::string tree = dir + "/tree", iso = dir + "/disc.iso", bin = dir + "/disc.bin", cue = dir + "/disc.cue",
                      engine = dir + "/engine", pack = dir + "/game.tarnpak";
    if (!tw::synth_write_tree(files, tree)) {
        std::fprintf(stderr, "tarn_synth_disc: cannot write the disc tree %s\n", tree.c_str());
        return 1;
    }
    std::printf("disc tree: %s (%zu files, %zu bytes)\n", tree.c_str(), files.size(), total(files));
    tw::bytes image = tw::iso_cooked(files);
    if (!put(iso, image)) return 1;
    std::printf("cooked image: %s (%zu bytes)\n", iso.c_str(), image.size());
    image = tw::iso_raw(files);
    const std::string sheet = tw::cue_sheet("disc.bin");
    if (!put(bin, image) || !put(cue, tw::bytes(sheet.begin(), sheet.end()))) return 1;
    image.clear();
    image.shrink_to_fit();
    std::printf("raw image: %s with %s\n", bin.c_str(), cue.c_str());
    if (!write_engine(engine, art)) {
        std::fprintf(stderr, "tarn_synth_disc: cannot write the engine scripts %s\n", engine.c_str());
        return 1;
    }
    std::printf("engine scripts: %s\n", engine.c_str());

    // The pack is the engine's own import of the raw image, made in a folder of its own inside
    // DIR and moved beside the images.
    const std::string packs = dir + "/.packs";
    std::error_code ec;
    std::filesystem::remove_all(packs, ec);
    setenv("TARN_PACKS_DIR", packs.c_str(), 1);
    setenv("TARN_ENGINE_SCRIPTS", engine.c_str(), 1);
    char made[1100] = "", error[512] = "";
    if (tarn_disc_import(cue.c_str(), nullptr, made, sizeof made, error, sizeof error) == 2) {
        std::fprintf(stderr, "tarn_synth_disc: the import of %s failed: %s\n", cue.c_str(), error);
        return 1;
    }
    std::filesystem::rename(made, pack, ec);
    if (!ec) std::filesystem::remove_all(packs, ec);
    if (ec) {
        std::fprintf(stderr, "tarn_synth_disc: cannot move the pack to %s: %s\n", pack.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("pack: %s\n", pack.c_str());
    return 0;
}
