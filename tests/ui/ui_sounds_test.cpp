#include "ui/ui_sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "format/sound.h"
#include "script/mods.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/flac_writer.h"
#include "writers/wave_writer.h"

namespace {

// An engine scripts tree (one folder below the test's own, so that a file can lie just outside
// it) and an empty mods root.
struct tree_dir {
    tt::temp_dir base;
    std::string path = base.path + "/tree";
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

struct sound_env {
    tree_dir scripts;
    tt::temp_dir mods;
    sound_env() {
        setenv("TARN_ENGINE_SCRIPTS", scripts.path.c_str(), 1);
        setenv("TARN_MODS", mods.path.c_str(), 1);
        tarn_modfiles_reset();
    }
    ~sound_env() { tarn_modfiles_reset(); }
};

struct bank_guard {
    tarn_sound_bank bank{};
    ~bank_guard() { tarn_sound_bank_free(&bank); }
};

std::vector<int> cue_ids(const tarn_sound_bank &b) {
    std::vector<int> ids;
    for (int i = 0; i < b.cue_count; i++) ids.push_back(b.cues[i].id);
    return ids;
}

const tarn_sound_cue *cue(const tarn_sound_bank &b, int id) {
    for (int i = 0; i < b.cue_count; i++)
        if (b.cues[i].id == id) return &b.cues[i];
    return nullptr;
}

const tarn_sound_clip *clip_of(const tarn_sound_bank &b, int id) {
    const tarn_sound_cue *q = cue(b, id);
    return q && q->clip >= 0 && q->clip < b.clip_count ? &b.clips[q->clip] : nullptr;
}

std::vector<int16_t> samples(const tarn_sound_clip *c) { return c ? std::vector<int16_t>(c->samples, c->samples + c->frames) : std::vector<int16_t>(); }

// The clip as the second synthesiser in tests/data/synth makes it from the same recipe.
std::vector<int16_t> reference(const std::string &clip) {
    tt::run_result r = tt::run_command("python3", {std::string(tt::data_dir()) + "/synth/synth_ref.py", clip});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> out;
    std::istringstream in(r.out);
    for (int v; in >> v;) out.push_back(static_cast<int16_t>(v));
    return out;
}

// Equal but for a last-bit difference of the maths libraries' rounding.
void expect_close(const std::vector<int16_t> &got, const std::vector<int16_t> &want) {
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, 1);
}

TEST(UiSounds, BankFromRecipes) {
    bank_guard a, b;
    ASSERT_EQ(tarn_ui_sounds_bank(&a.bank), 1);
    ASSERT_EQ(tarn_ui_sounds_bank(&b.bank), 1);
    EXPECT_EQ(cue_ids(a.bank), (std::vector<int>{256, 257, 258, 259, 31, 36}));
    const int frames[] = {6615, 1323, 12127, 17640, 6615, 6615};
    ASSERT_EQ(a.bank.clip_count, 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(a.bank.clips[i].name);
        EXPECT_EQ(a.bank.clips[i].frames, frames[i]);
        EXPECT_EQ(a.bank.clips[i].rate, 22050u);
        EXPECT_EQ(a.bank.clips[i].loop_start, -1);
        EXPECT_EQ(samples(&a.bank.clips[i]), samples(&b.bank.clips[i]));  // the seed makes builds alike
        const tarn_sound_cue &q = a.bank.cues[i];
        EXPECT_EQ(q.clip, i);
        EXPECT_EQ(q.rate, 22050u);
        EXPECT_EQ(q.level, 100);
        EXPECT_EQ(q.gain, 2048383);
        EXPECT_EQ(q.pan, 64);
        EXPECT_EQ(q.program_pan, 64);
        EXPECT_EQ(q.bank, 0);
    }
    EXPECT_STREQ(a.bank.clips[5].name, "ui_confirm_menu");
    EXPECT_EQ(samples(&a.bank.clips[5]), samples(&a.bank.clips[0]));
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    expect_close(samples(&a.bank.clips[1]), reference("ui_move"));
    expect_close(samples(&a.bank.clips[2]), reference("ui_shut"));
}

TEST(AnnouncerBank, SyntheticWithoutSoundFiles) {
    sound_env env;
    bank_guard g;
    ASSERT_EQ(tarn_announcer_fallback_bank(&g.bank), 1);
    EXPECT_EQ(cue_ids(g.bank), (std::vector<int>{0, 1, 2, 3, 4, 15, 16, 17, 18, 21, 31, 32, 35, 36, 8}));
    EXPECT_EQ(g.bank.clip_count, 15);
    const tarn_sound_clip *clap = clip_of(g.bank, 8);
    ASSERT_NE(clap, nullptr);
    EXPECT_STREQ(clap->name, "clap");
    EXPECT_EQ(clap->frames, 6615);
    EXPECT_EQ(cue(g.bank, 8)->level, 127);
    EXPECT_STREQ(clip_of(g.bank, 31)->name, "menu_back");
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    expect_close(samples(clap), reference("clap"));
}

TEST(AnnouncerBank, SoundFilesFromTheTable) {
    sound_env env;
    // Stereo 44100 Hz WAVE for cue 15; mono FLAC for cue 8; a file that is no audio for cue 3; a
    // name that climbs out of the tree; two rows of one id; a hexadecimal id and an empty volume.
    std::vector<int16_t> stereo = {3, -4, 1000, 2000, -7, -8};
    ASSERT_TRUE(tt::write_file(env.scripts / "data/sfx/wixo.wav", tw::wave_pcm16(2, 44100, stereo)));
    ASSERT_TRUE(tt::write_file(env.scripts / "data/clap.flac", tw::flac_pcm_file(22050, 1, {5, 6, 7, 8})));
    ASSERT_TRUE(tt::write_file(env.scripts / "data/bad.wav", "not a sound file"));
    ASSERT_TRUE(tt::write_file(env.scripts / "assets/up.wav", tw::wave_pcm16(1, 8000, {9, 9})));
    ASSERT_TRUE(tt::write_file(env.scripts / "../outside.wav", tw::wave_pcm16(1, 8000, {1, 1})));
    ASSERT_TRUE(tt::write_file(env.scripts / "data/sound_files.bdat",
                               "[sounds: id file volume]\n"
                               "15 sfx/wixo.wav 90\n"
                               "0x08 clap.flac \"\"\n"
                               "3 bad.wav 100\n"
                               "40 ../../outside.wav 100\n"
                               "41 ../assets/up.wav 20\n"
                               "50 clap.flac 1\n"
                               "50 sfx/wixo.wav 2\n"
                               "word clap.flac 1\n"
                               "4 none.wav 1\n"
                               "42 " + env.scripts.base / "outside.wav" + " 100\n"
                               "43 sfx/link.wav 100\n"));
    ASSERT_EQ(symlink((env.scripts.base / "outside.wav").c_str(), (env.scripts / "data/sfx/link.wav").c_str()), 0);
    bank_guard g;
    ASSERT_EQ(tarn_announcer_fallback_bank(&g.bank), 1);
    EXPECT_EQ(cue_ids(g.bank), (std::vector<int>{15, 8, 41, 50, 50, 0, 1, 2, 3, 4, 16, 17, 18, 21, 31, 32, 35, 36}));
    const tarn_sound_clip *wixo = clip_of(g.bank, 15);
    ASSERT_NE(wixo, nullptr);
    EXPECT_STREQ(wixo->name, "wixo.wav");
    EXPECT_EQ(wixo->rate, 44100u);
    EXPECT_EQ(cue(g.bank, 15)->rate, 44100u);
    EXPECT_EQ(cue(g.bank, 15)->level, 90);
    EXPECT_EQ(samples(wixo), (std::vector<int16_t>{0, 1500, -7}));  // (l + r) / 2 toward zero
    EXPECT_EQ(samples(clip_of(g.bank, 8)), (std::vector<int16_t>{5, 6, 7, 8}));
    EXPECT_EQ(cue(g.bank, 8)->level, 100);
    EXPECT_EQ(cue(g.bank, 41)->level, 20);
    EXPECT_EQ(cue(g.bank, 50)->level, 1);  // the first of the two is found first
    EXPECT_STREQ(clip_of(g.bank, 3)->name, "scale_3");
    EXPECT_EQ(cue(g.bank, 40), nullptr);
    EXPECT_TRUE(tt::log_has("bad.wav is neither a 16-bit FLAC nor a 16-bit PCM WAVE"));
    // ".." folds onto the tree's top, so the file beside the tree is never read; an absolute name
    // and a link that lead out of the tree are refused.
    EXPECT_TRUE(tt::log_has("tree/outside.wav is neither a 16-bit FLAC nor a 16-bit PCM WAVE"));
    EXPECT_TRUE(tt::log_has("/outside.wav leads out of its folder: not read"));
    EXPECT_TRUE(tt::log_has("sfx/link.wav leads out of its folder: not read"));
    EXPECT_EQ(cue(g.bank, 42), nullptr);
    EXPECT_EQ(cue(g.bank, 43), nullptr);
    EXPECT_TRUE(tt::log_has("data/none.wav is neither a 16-bit FLAC nor a 16-bit PCM WAVE"));
    EXPECT_STREQ(clip_of(g.bank, 4)->name, "scale_4");
}

// A mod's table wins over the engine's, and its files are named from the mod's own folder.
TEST(AnnouncerBank, ModTableWins) {
    sound_env env;
    ASSERT_TRUE(tt::write_file(env.scripts / "data/sound_files.bdat", "[sounds: id file volume]\n15 a.wav 100\n"));
    ASSERT_TRUE(tt::write_file(env.scripts / "data/a.wav", tw::wave_pcm16(1, 8000, {1})));
    ASSERT_TRUE(tt::write_file(env.mods / "m/mod.bdat", "[mod]\nname = m\n"));
    ASSERT_TRUE(tt::write_file(env.mods / "m/data/sound_files.bdat", "[sounds: id file volume]\n16 b.wav 100\n"));
    ASSERT_TRUE(tt::write_file(env.mods / "m/data/b.wav", tw::wave_pcm16(1, 8000, {2, 2})));
    tarn_modfiles_reset();
    bank_guard g;
    ASSERT_EQ(tarn_announcer_fallback_bank(&g.bank), 1);
    EXPECT_EQ(samples(clip_of(g.bank, 16)), (std::vector<int16_t>{2, 2}));
    EXPECT_STREQ(clip_of(g.bank, 15)->name, "wixo");
}

// Clip names, cue ids and levels and every sample: the two banks are the same bank.
void expect_same_bank(const tarn_sound_bank &got, const tarn_sound_bank &want) {
    EXPECT_EQ(cue_ids(got), cue_ids(want));
    ASSERT_EQ(got.clip_count, want.clip_count);
    for (int i = 0; i < got.clip_count; i++) {
        SCOPED_TRACE(want.clips[i].name);
        EXPECT_STREQ(got.clips[i].name, want.clips[i].name);
        EXPECT_EQ(got.clips[i].rate, want.clips[i].rate);
        EXPECT_EQ(samples(&got.clips[i]), samples(&want.clips[i]));
    }
    for (int i = 0; i < got.cue_count && i < want.cue_count; i++) EXPECT_EQ(got.cues[i].level, want.cues[i].level);
}

// The index of the newest log line since `mark` holding the text, or -1.
int log_line_since(uint32_t mark, const char *text) {
    char line[TARN_LOG_LINE_BYTES];
    for (uint32_t i = tarn_log_count(); i-- > mark;) {
        int level = 0;
        if (tarn_log_get(i, line, sizeof line, &level) && strstr(line, text)) return static_cast<int>(i);
    }
    return -1;
}

// Built ahead on their thread, the banks are the ones built on the caller's: the same samples
// (the file row that stands for cue 15 moves the clap's noise), and the build's log line written
// when the bank is taken, not when the thread met it. A bank built here meanwhile is unharmed.
TEST(SoundBanks, PreparedAsBuiltHere) {
    sound_env env;
    ASSERT_TRUE(tt::write_file(env.scripts / "data/wixo.wav", tw::wave_pcm16(1, 22050, {4, -4, 4})));
    ASSERT_TRUE(tt::write_file(env.scripts / "data/bad.wav", "not a sound file"));
    ASSERT_TRUE(tt::write_file(env.scripts / "data/sound_files.bdat",
                               "[sounds: id file volume]\n15 wixo.wav 90\n3 bad.wav 100\n"));
    tarn_modfiles_count();  // the mods are counted before a preparation, as the start-up does
    bank_guard ui, announcer, ui_here, ui_meanwhile, taken_ui, taken_announcer;
    ASSERT_EQ(tarn_ui_sounds_bank(&ui.bank), 1);
    ASSERT_EQ(tarn_announcer_fallback_bank(&announcer.bank), 1);
    const uint32_t mark = tarn_log_count();
    ASSERT_EQ(tarn_sound_banks_prepare(), 1);
    EXPECT_EQ(tarn_sound_banks_prepare(), 0);  // one preparation at a time
    ASSERT_EQ(tarn_ui_sounds_bank(&ui_meanwhile.bank), 1);
    usleep(100000);  // the thread has met the bad file by now
    tarn_log_at(TARN_LOG_INFO, "test: the banks are taken next\n");
    ASSERT_EQ(tarn_ui_sounds_take(&taken_ui.bank), 1);
    ASSERT_EQ(tarn_announcer_fallback_take(&taken_announcer.bank), 1);
    expect_same_bank(taken_ui.bank, ui.bank);
    expect_same_bank(ui_meanwhile.bank, ui.bank);
    expect_same_bank(taken_announcer.bank, announcer.bank);
    EXPECT_STREQ(clip_of(taken_announcer.bank, 15)->name, "wixo.wav");
    const int told = log_line_since(mark, "bad.wav is neither a 16-bit FLAC");
    EXPECT_GT(told, log_line_since(mark, "test: the banks are taken next"));
    // Nothing is left prepared: the next takes build here again.
    ASSERT_EQ(tarn_ui_sounds_take(&ui_here.bank), 1);
    expect_same_bank(ui_here.bank, ui.bank);
}

// A take without a bank only discards the prepared one; a drop waits for the thread and frees
// what is left, after which a preparation can start again.
TEST(SoundBanks, DiscardAndDrop) {
    sound_env env;
    tarn_modfiles_count();
    bank_guard ui, again;
    ASSERT_EQ(tarn_ui_sounds_bank(&ui.bank), 1);
    ASSERT_EQ(tarn_sound_banks_prepare(), 1);
    EXPECT_EQ(tarn_ui_sounds_take(nullptr), 0);
    tarn_sound_banks_drop();
    ASSERT_EQ(tarn_sound_banks_prepare(), 1);
    tarn_sound_banks_drop();
    ASSERT_EQ(tarn_ui_sounds_take(&again.bank), 1);  // built here: nothing was held
    expect_same_bank(again.bank, ui.bank);
}

}  // namespace
