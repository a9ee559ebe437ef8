// A game for whole battle runs of the program: the test kit's disc tree with an audible first XA
// song and the stages' and dancers' archives that the battle content names (for dancers and
// stages SA and SB), the battle content beside it, and a home whose settings keep a windowed run going in the
// background and may let the headless runs go unpaced (render rate 0). A test may change the
// content and the disc's files before they are written.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "writers/battle_content.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"
#include "writers/xa.h"

struct battle_game {
    tt::temp_dir root, home;
    std::string disc = root / "disc";
    explicit battle_game(bool unpaced = true, const std::function<void(tw::synth_content_tree &)> &edit = {},
                         const std::function<void(std::vector<tw::iso_file> &)> &edit_disc = {}) {
        // The stage's song: song 0 is channel 0 of the first XA file, a quantised sine of about
        // five seconds; the other channels are short.
        std::vector<tw::iso_file> files = tw::synth_game().files;
        std::vector<xaw::channel> channels(8);
        channels[0].audible = 100;
        for (int c = 1; c < 8; c++) channels[size_t(c)].audible = 2;
        for (tw::iso_file &f : files)
            if (f.path == "XA/VIVIDAV1.XA") {
                f.data = xaw::xa_file(channels, 100, true);
                f.form2 = false;
                f.sectors = true;
            }
        // The stages' and dancers' archives the battle content names, from the full tree's writers.
        tw::tree_spec spec = tw::tree_default();
        for (int i = 0; i < 2; i++) {
            std::string code = tw::synth_content_code(i), lower = code;
            for (char &c : lower) c = char(tolower((unsigned char)c));
            files.push_back({"DFS1/ST_" + code + ".DFS", tw::tree_stage_archive(spec, i)});
            for (int v = 0; v < 4; v++) {
                std::string name = lower + (v < 2 ? "A" : "B") + std::to_string(v % 2 + 1);
                files.push_back({name, tw::tree_dancer_textures(spec, i, v)});
                files.push_back({"m_" + name, tw::tree_dancer_meshes(spec, i)});
            }
        }
        if (edit_disc) edit_disc(files);
        EXPECT_TRUE(tw::synth_write_tree(files, disc));
        tw::synth_content_tree content = tw::battle_content(2, 2, tw::chart_worked());
        if (edit) edit(content);
        EXPECT_TRUE(tw::synth_write_content(root / "scripts", content));
        // A windowed run keeps playing, and sounding, when another test's window takes the focus of
        // the shared X server (by default the game pauses and mutes in the background).
        EXPECT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt",
                                   std::string("# tarn_a_wimble settings\n") + (unpaced ? "render_hz 0\n" : "") +
                                       "bg_active 1\nbg_mute 0\n"));
    }
    tt::run_result run(std::vector<std::string> extra, const std::vector<std::string> &env = {}) {
        std::vector<std::string> args = {"--disc", disc, "--battle", "--p1", "SA", "--autoplay", "best"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tt::run_program(args, home.path, env);
    }
};
