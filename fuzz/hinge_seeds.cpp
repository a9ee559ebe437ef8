// Writes the hinge fuzzer's seeds: a drawable size and a hinge text of each form.
#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    const char *texts[] = {"across 0.5, 40", "along 0.5, 30", "0, 500, 1080, 40", "990,0,20,1000", "along 1e9, -3"};
    int n = 0;
    for (const char *t : texts) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return 1;
        const unsigned char size[4] = {0x38, 0x04, 0xd0, 0x07};  // 1080 x 2000
        fwrite(size, 1, 4, f);
        fputs(t, f);
        fclose(f);
    }
    return 0;
}
