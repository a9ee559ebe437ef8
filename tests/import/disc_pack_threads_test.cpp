// ctest-labels: tsan
// ctest-timeout: 240
// The archive and song jobs on worker pools: two batches of archives and forty songs packed at one
// and at sixteen threads give the same bytes (under ThreadSanitizer as well).
#include "import/disc_pack.h"
#include "support/test_support.h"
#include "util/dirs.h"
#include "util/pool.h"
#include "writers/console_formats.h"
#include "writers/synth_game.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int fake_extract(tarn_assets *, const char *dir) {
    return tt::write_file(std::string(dir) + "/version.bdat", "[content]\nversion = 97\n") ? 1 : 0;
}

TEST(DiscPackThreads, ArchiveBatchesGiveTheSameBytes) {
    tarn_disc_pack_set_extract(fake_extract);
    tt::temp_dir dir;
    std::vector<tw::iso_file> files;
    for (int a = 0; a < 40; a++) {
        std::vector<uint16_t> colours(16 * 4);
        for (size_t i = 0; i < colours.size(); i++) colours[i] = uint16_t(a * 97 + i);
        tw::bytes raw(size_t(100 + a * 13), uint8_t(a));
        char name[32];
        std::snprintf(name, sizeof name, "PLAYER2/P_%02d.DFS", a);
        files.push_back({name, tw::dfs({tw::tim_16(16, 4, colours), tw::synth_sedt(), raw})});
    }
    files.push_back({"QRPE_410.27", tw::bytes(64, 1)});
    // Forty short songs, coded several at a time.
    std::vector<xaw::channel> ch(8);
    for (int c = 0; c < 8; c++) ch[size_t(c)].audible = 2;
    for (int k = 1; k <= 5; k++) files.push_back({"XA/VIVIDAV" + std::to_string(k) + ".XA", xaw::xa_file(ch, 2)});
    ASSERT_TRUE(tw::synth_write_tree(files, dir.path));
    std::vector<uint8_t> first;
    for (int threads : {1, 16}) {
        SCOPED_TRACE(threads);
        tarn_pool_set_processors(threads);
        std::string path = dir / ("p" + std::to_string(threads) + ".tarnpak");
        EXPECT_EQ(tarn_disc_pack(dir.path.c_str(), path.c_str(), 0, nullptr, nullptr), 0);
        std::vector<uint8_t> bytes = tt::read_file(path);
        ASSERT_GT(bytes.size(), 1000u);
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first);
    }
    tarn_pool_set_processors(0);
    tarn_disc_pack_set_extract(nullptr);
}

}  // namespace
