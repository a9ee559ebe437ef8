// Writes the settings fuzzer's seed corpus: the default file, a file using the older forms and a
// file of every kind of line.
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: settings_seeds DIR\n");
        return 1;
    }
    std::string dir = argv[1];
    tarn_settings *s = tarn_settings_create();
    if (!s) return 1;
    int ok = tarn_settings_save(s, (dir + "/default.txt").c_str());
    tarn_settings_set_window_type(s, 2);
    tarn_settings_set_icon_brand(s, "padx");
    tarn_settings_set_icon_layout(s, "padx", "swap");
    tarn_settings_set_touch_block(s, 0, 1, 0.25f, 0.5f, 0.125f);
    tarn_settings_set_preset(s, 4);
    tarn_settings_set_preset(s, 0);
    tarn_settings_set_bt_delay(s, 40);
    ok &= tarn_settings_save(s, (dir + "/busy.txt").c_str());
    tarn_settings_destroy(s);
    FILE *f = fopen((dir + "/legacy.txt").c_str(), "wb");
    if (!f) return 1;
    fputs("# tarn_a_wimble settings\nresolution 1280 720\nrender_rate 2\nwindow_scale 3\nicon_set 1\n"
          "present_mode 1\nkey 97 2\nkey 98 4096\nbind 3 97 -1\ninput_map\n",
          f);
    return (fclose(f) == 0 && ok) ? 0 : 1;
}
