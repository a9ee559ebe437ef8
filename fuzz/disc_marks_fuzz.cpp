// Reads arbitrary text as a disc descriptor and as an engine stage data file whose words the
// extraction marks in a stage overlay body of 512 bytes; nothing may be marked outside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "extract/stage_file.h"

static char path[64];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    static uint8_t marks[512 + 16];
    for (uint8_t &m : marks) m = 0;
    tarn_stage_mark_descriptor(marks, 512, text.substr(0, 600).c_str());
    if (!path[0]) {
        snprintf(path, sizeof path, "/tmp/disc_marks_fuzz.%d.bdat", int(getpid()));
        atexit([] { unlink(path); });
    }
    FILE *f = fopen(path, "wb");
    if (f) {
        fwrite(data, 1, size, f);
        fclose(f);
        tarn_stage_mark_file(marks, 512, path);
    }
    for (int i = 512; i < 528; i++)
        if (marks[i]) abort();
    return 0;
}
