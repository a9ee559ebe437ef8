// A scratch folder for the fuzz targets whose readers take a named file or folder, made once in
// memory-backed /dev/shm when there is one (a file written and read back per input costs a disk
// file system's truncate and journal), else under the temporary directory. It is removed when the
// run exits; a run that crashed or was killed leaves it, so the folder is named after the process
// and each target removes, when it makes its own, the folders of runs that have ended.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The folder's path for the exit handler, which runs after the static string is gone.
inline char fuzz_scratch_path[4096];

inline void fuzz_scratch_remove() {
    std::error_code ec;
    if (fuzz_scratch_path[0]) std::filesystem::remove_all(fuzz_scratch_path, ec);
}

inline const std::string &fuzz_scratch() {
    static const std::string dir = [] {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        const std::string prefix = "tarn_fuzz_";
        for (const auto &e : fs::directory_iterator(base, ec)) {
            std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
        }
        fs::path mine = base / (prefix + std::to_string(getpid()));
        fs::remove_all(mine, ec);
        if (!fs::create_directory(mine, ec) || mine.string().size() >= sizeof fuzz_scratch_path) std::abort();
        std::snprintf(fuzz_scratch_path, sizeof fuzz_scratch_path, "%s", mine.c_str());
        std::atexit(fuzz_scratch_remove);
        return mine.string();
    }();
    return dir;
}

// Writes the bytes as the file at path (its folders made first); false when it cannot.
inline bool fuzz_put(const std::string &path, const void *data, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// An engine scripts tree and a mods root with one mod ("Fuzz Mod", folder "m") in the scratch
// folder, made the engine's through TARN_ENGINE_SCRIPTS, TARN_MODS and XDG_CONFIG_HOME; the path of
// the scripts tree.
inline const std::string &fuzz_engine_scripts() {
    static const std::string dir = [] {
        std::string d = fuzz_scratch() + "/scripts";
        setenv("TARN_MODS", (fuzz_scratch() + "/mods").c_str(), 1);
        setenv("TARN_ENGINE_SCRIPTS", d.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fuzz_scratch() + "/config").c_str(), 1);
        const char mod[] = "[mod]\nname = \"Fuzz Mod\"\n";
        if (!fuzz_put(fuzz_scratch() + "/mods/m/mod.bdat", mod, sizeof mod - 1)) std::abort();
        return d;
    }();
    return dir;
}
