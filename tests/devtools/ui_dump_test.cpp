// ctest-timeout: 120
// The UI dump as a whole program on the test kit's synthetic pack: usage and failure statuses;
// with the front end's disc art (its ASCII font) the system page in the list look: the JSON
// record equal to its golden file and readable by Python's json module, a hit region for every
// row with a label, the PNG pinned by FNV-64 after it was looked at, and the JSON written before
// the timing line of --bench. The ink box of diff_box is checked on two small frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/ui_dump.h"
#include "ui/ui_record.h"
#include "pack/png.h"
#include "support/synth_pack.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/sink.h"

namespace {

const std::string usage =
    "--ui-dump PAGE[:TAB] [--size WxH] [--touch] [--phone] [--cursor N] [--lang E|F|G|I|S] [--png FILE] [--bench N]\n";

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const std::string &pack() { return tt::synth_pack(); }

// The pack with the disc art, and the engine scripts that name the art.
const std::string &art_pack() { return tt::synth_art_pack().pack; }
std::vector<std::string> art_env() { return {"TARN_ENGINE_SCRIPTS=" + tt::synth_art_pack().scripts}; }

// Only the lines of the dump's own (the start-up's log lines dropped).
std::string dump_lines(const std::string &err) {
    std::string out, line;
    for (char c : err) {
        line += c;
        if (c != '\n') continue;
        if (line.rfind("ui-dump:", 0) == 0 || line.rfind("--ui-dump", 0) == 0 || line.rfind("bench:", 0) == 0) out += line;
        line.clear();
    }
    return out;
}

}  // namespace

TEST(UiDump, UsageAndFailures) {
    tt::temp_dir home;
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--ui-dump"}, {"--ui-dump", "system", "--size", "32x32"}, {"--ui-dump", "system", "--size", "5000x100"},
             {"--ui-dump", "system", "--size", "wide"}, {"--ui-dump", "system", "other"}}) {
        SCOPED_TRACE(args.size() > 1 ? args.back() : "no page");
        tt::run_result r = tt::run_program(args, home.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(dump_lines(r.err), usage);
        EXPECT_EQ(r.out, "");
    }
    tt::run_result r = tt::run_program({"--ui-dump", "system"}, home.path, {"TARN_PACK", "TARN_DISC"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dump_lines(r.err), "ui-dump: no game data\n");
    EXPECT_EQ(r.out, "");
    r = tt::run_program({"--ui-dump", "no_such_page", "--pack", pack()}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dump_lines(r.err), "ui-dump: page \"no_such_page\" does not open\n");
    EXPECT_EQ(r.out, "");
}

TEST(UiDump, SystemPageJsonMatchesItsGoldenFile) {
    tt::temp_dir home;
    tt::run_result r = tt::run_program({"--ui-dump", "system", "--pack", art_pack()}, home.path, art_env());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string golden = tt::read_text(std::string(TARN_TEST_DATA_DIR) + "/devtools/ui_dump_system.json");
    EXPECT_EQ(r.out, golden);
    // Python's json module reads it; every node has its fields (and those of its kind) and a box
    // inside the frame.
    tt::write_file(home / "dump.json", r.out);
    const std::string check =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "assert d['w'] == 512 and d['h'] == 256, d\n"
        "own = {'text': ('font', 'pal', 'text', 'size'), 'target': ('hit', 'index'), 'group': ('children', 'size')}\n"
        "for n in d['nodes']:\n"
        "    for f in ('id', 'kind', 'role', 'key', 'row', 'box', 'parent') + own.get(n['kind'], ()):\n"
        "        assert f in n, (f, n)\n"
        "    x0, y0, x1, y1 = n['box']\n"
        "    assert 0 <= x0 <= x1 <= 512 and 0 <= y0 <= y1 <= 256, n\n"
        "labelled = {n['row'] for n in d['nodes'] if n['kind'] == 'text' and n['role'] == 'label'}\n"
        "hits = {n['index'] for n in d['nodes'] if n['kind'] == 'target' and n['role'] == 'hit.list'}\n"
        "assert len(labelled) >= 8 and labelled <= hits, (labelled, hits)\n"
        "print(len(d['nodes']))\n";
    tt::write_file(home / "check.py", check);
    tt::run_result py = tt::run_command("python3", {home / "check.py", home / "dump.json"});
    EXPECT_EQ(py.status, 0) << py.err;
}

TEST(UiDump, PngPinnedAndJsonBeforeTheBenchLine) {
    tt::temp_dir home;
    const std::string png = home / "out.png";
    tt::run_result r = tt::run_program(
        {"--ui-dump", "system:Video", "--size", "1280x720", "--cursor", "3", "--png", png, "--pack", art_pack()}, home.path,
        art_env());
    ASSERT_EQ(r.status, 0) << r.err;
    bool ok = false;
    const std::string bytes = tt::read_text(png, &ok);
    ASSERT_TRUE(ok);
    tarn_image img{};
    ASSERT_EQ(tarn_png_decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &img), 1);
    EXPECT_EQ(img.width, 1280u);
    EXPECT_EQ(img.height, 720u);
    const uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, img.pixels, static_cast<size_t>(img.width) * img.height * img.channels);
    tarn_free(img.pixels);
    EXPECT_EQ(h, 16234567593974871755ull);  // looked at once: the list look with the art

    tt::run_result b = tt::run_command(
        "sh", {"-c", "\"$0\" --ui-dump system --bench 50 --pack \"$1\" 2>&1", TARN_TEST_PROGRAM, art_pack()}, home.path,
        art_env());
    ASSERT_EQ(b.status, 0) << b.out;
    const size_t json = b.out.find("{\"w\": 512"), bench = b.out.find("bench: system drawn in ");
    ASSERT_NE(json, std::string::npos) << b.out;
    ASSERT_NE(bench, std::string::npos) << b.out;
    EXPECT_LT(json, bench);
    EXPECT_TRUE(has(b.out.substr(bench), " us\n"));
}

TEST(UiDump, InkBoxOfTwoFrames) {
    std::vector<uint32_t> a(16 * 8, 0x202020), b = a;
    b[3 * 16 + 5] = 0x202020 + 0x1F;  // below the threshold of 32
    b[4 * 16 + 6] = 0xFFFFFF;
    b[5 * 16 + 9] = 0x000000;
    tarn_ui_node n{};
    n.x0 = 6, n.y0 = 4, n.x1 = 8, n.y1 = 6;
    int16_t ink[4];
    diff_box(a.data(), b.data(), 16, 8, &n, 32, ink);
    EXPECT_EQ(std::vector<int>(ink, ink + 4), (std::vector<int>{6, 4, 10, 6}));  // widened by 2: x 9 counts
    n.x0 = 0, n.y0 = 0, n.x1 = 2, n.y1 = 2;
    diff_box(a.data(), b.data(), 16, 8, &n, 32, ink);
    EXPECT_GT(ink[0], ink[2]);  // nothing changed there
}
