// Feeds arbitrary bytes to the content directory's readers as a pack's "content/" entries: the
// input's lines up to the first "--" line name further entries (each line a name), the text after
// it is every entry's bytes, and the pack's "content/version.bdat" is that text too. The pack's
// content version is read, its entries unpacked (confined to the directory) into a fresh folder,
// and that folder's version and freshness read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format/assets.h"
#include "script/content_dir.h"
#include "scratch.h"
#include "writers/synth_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string dir = [] {
        setenv("TARN_MODS", (fuzz_scratch() + "/no-mods").c_str(), 1);
        setenv("TARN_SCRIPTS", (fuzz_scratch() + "/content").c_str(), 1);
        return fuzz_scratch() + "/content";
    }();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find("\n--\n");
    std::string names = cut == std::string::npos ? "" : text.substr(0, cut + 1);
    std::string body = cut == std::string::npos ? text : text.substr(cut + 4);
    tw::bytes b(body.begin(), body.end());
    std::vector<tw::pack_item> items{{"content/version.bdat", b, 3, 0}};
    for (size_t at = 0, nl; items.size() < 8 && (nl = names.find('\n', at)) != std::string::npos; at = nl + 1)
        if (nl > at) items.push_back({"content/" + names.substr(at, nl - at), b, 3, 0});
    tarn_assets *a = tarn_assets_open_pack(tw::synth_pack_open_memory(tw::synth_pack_bytes(items)));
    if (!a) return 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    tarn_content_pack_version(tarn_assets_pack(a));
    for (const auto &it : items) tarn_content_name_ok(it.name.c_str() + 8);
    tarn_content_unpack(a, dir.c_str(), data[0] & 1);
    tarn_content_dir_version(dir.c_str());
    tarn_content_up_to_date(a);
    char buf[1024];
    tarn_content_default_dir(a, buf, sizeof buf);
    tarn_assets_close(a);
    return 0;
}
