// tarn_synth_disc DIR [--size MB] [--art]: writes the test kit's synthetic disc for checks and
// benchmarks run from outside the test programs, as the test kit's writers make it (nothing in it
// comes from the game): the disc as a disc tree, a cooked ISO image and a raw image with its cue
// sheet, the synthetic content tree (as "scripts" beside the tree, where the engine looks for the
// content of a disc tree given directly), and a pack made of both the way the import lays it out.
// --size pads the disc with BIN1 files of deterministic bytes up to about that many MiB. --art adds
// the front end's disc art and the menu art words (tests/writers/fe_art, art_words) with the ASCII
// font's glyph places and the credit font's cells in the content, and writes "engine": the source tree's engine scripts with
// the art table "assets/art/intl.bdat", for TARN_ENGINE_SCRIPTS. It prints each output. It is a
// test tool: the engine never depends on it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "util/core.h"
#include "util/dirs.h"
#include "writers/art_words.h"
#include "writers/fe_art.h"
#include "writers/frontend_writer.h"
#include "writers/iso9660.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "writers/synth_pack.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: tarn_synth_disc DIR [--size MB] [--art]   (MB 1..1024)\n");
    return 1;
}

// 1 MiB of bytes that compress somewhat, like game data: runs and noise from a fixed seed.
tw::bytes filler(uint32_t seed, size_t n) {
    tw::bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        b[i] = (i / 64) % 3 == 0 ? uint8_t(i >> 6) : uint8_t(x >> 24);
    }
    return b;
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

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    long mb = 0;
    bool art = false;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--art") == 0) {
            art = true;
            continue;
        }
        if (std::strcmp(argv[i], "--size") != 0 || i + 1 >= argc) return usage();
        char *end = nullptr;
        const char *value = argv[++i];
        mb = std::strtol(value, &end, 10);
        if (!*value || *end || mb < 1 || mb > 1024) return usage();
    }
    const std::string dir = argv[1];
    if (!tarn_make_dirs(dir.c_str())) {
        std::fprintf(stderr, "tarn_synth_disc: cannot make the directory %s\n", dir.c_str());
        return 1;
    }

    tw::synth_disc disc = tw::synth_game();
    std::vector<tw::iso_file> art_archives;
    if (art) {
        art_archives = tw::fe_art_sample().files;
        for (tw::iso_file &f : tw::art_words_sample().files()) art_archives.push_back(std::move(f));
        disc.files.insert(disc.files.end(), art_archives.begin(), art_archives.end());
    }
    for (uint32_t k = 0; total(disc.files) < size_t(mb) << 20; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "BIN1/FILL%03u.BIN", k);
        size_t left = (size_t(mb) << 20) - total(disc.files);
        disc.files.push_back({name, filler(k, left < (size_t(1) << 20) ? left : size_t(1) << 20)});
    }
    tw::synth_content_tree content = tw::synth_content(12, 14);
    if (art) {
        tw::frontend_tables t = tw::frontend_sample(false);
        tw::ascii_font_rows(t);
        t.credit_glyphs.clear();
        for (int k = 0; k < 96; k++) {
            uint8_t cell[4];
            tw::credit_font_cell(k, cell);
            t.credit_glyphs.push_back({std::to_string(cell[0]), std::to_string(cell[1]), std::to_string(cell[2]),
                                       std::to_string(cell[3])});
        }
        content.files["language-e/frontend.bdat"] = tw::frontend_text(t);
    }

    const std::string tree = dir + "/tree", iso = dir + "/disc.iso", bin = dir + "/disc.bin", cue = dir + "/disc.cue",
                      content_dir = dir + "/scripts", pack = dir + "/game.tarnpak";
    if (!tw::synth_write_tree(disc.files, tree)) {
        std::fprintf(stderr, "tarn_synth_disc: cannot write the disc tree %s\n", tree.c_str());
        return 1;
    }
    std::printf("disc tree: %s (%zu files, %zu bytes)\n", tree.c_str(), disc.files.size(), total(disc.files));
    tw::bytes image = tw::iso_cooked(disc.files);
    if (!put(iso, image)) return 1;
    std::printf("cooked image: %s (%zu bytes)\n", iso.c_str(), image.size());
    image = tw::iso_raw(disc.files);
    std::string sheet = tw::cue_sheet("disc.bin");
    if (!put(bin, image) || !put(cue, tw::bytes(sheet.begin(), sheet.end()))) return 1;
    std::printf("raw image: %s (%zu bytes) with %s\n", bin.c_str(), image.size(), cue.c_str());
    if (!tw::synth_write_content(content_dir, content)) {
        std::fprintf(stderr, "tarn_synth_disc: cannot write the content tree %s\n", content_dir.c_str());
        return 1;
    }
    std::printf("content tree: %s (%zu files)\n", content_dir.c_str(), content.files.size());

    // As the import lays a pack out: the boot file and the BIN1 files as "file/" entries (a movie
    // that is no whole number of raw sectors stored as one too), each archive exploded into its
    // entries and index, the content tables; SYSTEM.CNF and the filler DUMMY.BIN stay out, and the
    // synthetic XA file holds no song of the song table.
    std::vector<tw::pack_item> items;
    for (const tw::iso_file &f : disc.files) {
        if (f.path == tw::synth_boot || f.path.rfind("BIN1/", 0) == 0) items.push_back({"file/" + f.path, f.data, 3, 1});
        else if (f.path.rfind("STR/", 0) == 0) items.push_back({"file/" + f.path, f.data, 3, 0});
    }
    for (const char *archive : {tw::synth_archive, tw::synth_packed}) {
        std::vector<tw::pack_item> exploded = tw::synth_explode(archive, disc.archive);
        items.insert(items.end(), exploded.begin(), exploded.end());
    }
    for (const tw::iso_file &f : art_archives) {
        std::vector<tw::pack_item> exploded = tw::synth_explode(f.path, f.data);
        items.insert(items.end(), exploded.begin(), exploded.end());
    }
    for (const auto &[path, text] : content.files) items.push_back({"content/" + path, tw::bytes(text.begin(), text.end()), 3, 1});
    if (!tw::synth_write_pack(pack, items)) {
        std::fprintf(stderr, "tarn_synth_disc: cannot write the pack %s\n", pack.c_str());
        return 1;
    }
    std::printf("pack: %s (%zu entries)\n", pack.c_str(), items.size());
    if (art) {
        const std::string engine = dir + "/engine";
        std::error_code ec;
        std::filesystem::remove_all(engine, ec);
        std::filesystem::copy(TARN_TEST_SOURCE_DIR "/engine/scripts", engine, std::filesystem::copy_options::recursive, ec);
        const std::string table = tw::fe_art_intl_table();
        if (ec || !put(engine + "/assets/art/intl.bdat", tw::bytes(table.begin(), table.end()))) {
            std::fprintf(stderr, "tarn_synth_disc: cannot write the engine scripts %s\n", engine.c_str());
            return 1;
        }
        std::printf("engine scripts: %s\n", engine.c_str());
    }
    return 0;
}
