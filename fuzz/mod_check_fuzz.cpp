// Feeds arbitrary text to the mod checker and the mod packer as a mod folder: the input is cut into
// files at lines "== <path>" (the text before the first such line is "mod.bdat"; a path is kept
// to letters, digits, "_", "-", "." and "/" without ".." parts). The folder is checked with the
// engine scripts beside it, packed into a ".zip", and installed into a mods root from the folder
// and from that ".zip".
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch.h"
#include "script/mod_check.h"
#include "script/mod_pack.h"

namespace {

bool plain_path(const std::string &p) {
    if (p.empty() || p.size() > 120 || p[0] == '/' || p.find("..") != std::string::npos) return false;
    for (char c : p)
        if (!(std::isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.' || c == '/')) return false;
    return p.back() != '/';
}

void finding(void *user, int, const char *text) { *static_cast<size_t *>(user) += std::char_traits<char>::length(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string root = fuzz_scratch(), mod = root + "/mod", zip = root + "/mod.zip", mods = root + "/mods";
    static const std::string &engine = fuzz_engine_scripts();
    std::error_code ec;
    std::filesystem::remove_all(mod, ec);
    std::filesystem::remove_all(mods, ec);
    std::filesystem::create_directories(mod, ec);
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string path = "mod.bdat", body;
    int files = 0;
    auto flush = [&] {
        if (files++ < 32 && plain_path(path)) fuzz_put(mod + "/" + path, body.data(), body.size());
        body.clear();
    };
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, 3, "== ") == 0) {
            flush();
            path = text.substr(at + 3, end - at - 3);
        } else {
            body.append(text, at, end - at).append("\n");
        }
        at = end + 1;
    }
    flush();
    tarn_mod_check_summary summary{};
    size_t said = 0;
    tarn_mod_check(mod.c_str(), engine.c_str(), &summary, finding, &said);
    char error[512], name[128];
    if (tarn_mod_pack(mod.c_str(), zip.c_str(), error, sizeof error) >= 0) {
        std::filesystem::create_directories(mods, ec);
        tarn_mod_install(zip.c_str(), mods.c_str(), name, sizeof name, error, sizeof error);
    }
    tarn_mod_install(mod.c_str(), mods.c_str(), name, sizeof name, error, sizeof error);
    return 0;
}
