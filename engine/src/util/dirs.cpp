// User directories and paths. Each directory is computed on first use inside a function-local
// static, so concurrent first calls are safe and later ones only read. Environment values and
// program arguments are outside text: every copy is bounded, and a directory that would not fit
// its buffer becomes the empty text and is logged once.
#include "util/dirs.h"

#include "platform/base_path.h"
#include "util/core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t dir_size = 1024;
constexpr size_t path_size = 1200;
constexpr const char *app_name = "tarn_a_wimble";

struct dir_buf {
    char text[dir_size];
};

bool set(const char *value) { return value && value[0]; }

// The XDG directory named by `xdg`, else "$HOME/<fallback>", else "./<fallback>", then our own
// folder in it.
dir_buf user_dir(const char *what, const char *xdg, const char *fallback) {
    dir_buf d{};
    std::string base;
    const char *x = getenv(xdg);
    if (set(x)) {
        base = x;
    } else {
        const char *home = getenv("HOME");
        base = std::string(set(home) ? home : ".") + "/" + fallback;
    }
    std::string dir = base + "/" + app_name + "/";
    if (dir.size() < dir_size) {
        memcpy(d.text, dir.c_str(), dir.size() + 1);
    } else {
        tarn_log_at(TARN_LOG_WARN, "dirs: the %s directory would be %zu characters, more than %zu: using the working directory\n",
                    what, dir.size(), dir_size - 1);
    }
    return d;
}

dir_buf exe_dir_of(const char *argv0) {
    dir_buf d{};
    if (tarn_platform_base_path(d.text, sizeof d.text)) {
        for (char *c = d.text; *c; c++)
            if (*c == '\\') *c = '/';
        return d;
    }
    const char *slash = argv0 ? strrchr(argv0, '/') : nullptr;
    if (slash) {
        int len = (int)(slash - argv0);
        if (len > 1000) len = 1000;
        snprintf(d.text, sizeof d.text, "%.*s/", len, argv0);
    } else {
        snprintf(d.text, sizeof d.text, "./");
    }
    return d;
}

char engine_scripts[dir_size];
char engine_fonts[dir_size];

bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool readable(const char *path) {
    FILE *f = tarn_open_regular(path, TARN_BLOB_MAX, nullptr, nullptr, 0);
    if (!f) return false;
    fclose(f);
    return true;
}

// Whether dir (without its trailing "/") holds the menus file every engine scripts tree has.
bool holds_scripts(const char *dir) {
    char probe[path_size];
    int n = snprintf(probe, sizeof probe, "%s/data/menus/main.bdat", dir);
    return n > 0 && (size_t)n < sizeof probe && readable(probe);
}

}  // namespace

const char *tarn_exe_dir(const char *argv0) {
    static const dir_buf d = exe_dir_of(argv0);
    return d.text;
}

const char *tarn_config_dir(void) {
    static const dir_buf d = user_dir("configuration", "XDG_CONFIG_HOME", ".config");
    return d.text;
}

const char *tarn_data_dir(void) {
    static const dir_buf d = user_dir("data", "XDG_DATA_HOME", ".local/share");
    return d.text;
}

const char *tarn_state_dir(void) {
    static const dir_buf d = user_dir("state", "XDG_STATE_HOME", ".local/state");
    return d.text;
}

const char *tarn_config_path(const char *name) {
    static char buf[path_size];
    snprintf(buf, sizeof buf, "%s%s", tarn_config_dir(), name ? name : "");
    return buf;
}

const char *tarn_default_settings_path(void) {
    static char buf[path_size];
    snprintf(buf, sizeof buf, "%ssettings.txt", tarn_config_dir());
    return buf;
}

int tarn_make_dirs(const char *path) {
    if (!set(path)) return 0;
    char buf[path_size];
    size_t len = strlen(path);
    // A cut copy would create some other directory and report it as this one.
    if (len >= sizeof buf) return 0;
    memcpy(buf, path, len + 1);
    while (len > 1 && (buf[len - 1] == '/' || buf[len - 1] == '\\')) buf[--len] = 0;
    for (size_t i = 1; i < len; i++) {
        if (buf[i] != '/' && buf[i] != '\\') continue;
        buf[i] = 0;
        mkdir(buf, 0755);
        buf[i] = '/';
    }
    mkdir(buf, 0755);
    return is_dir(buf) ? 1 : 0;
}

int tarn_write_file(const char *path, const void *data, size_t length, int make_parent) {
    if (!path || (!data && length > 0)) return 0;
    if (make_parent) {
        const char *slash = strrchr(path, '/');
        if (slash && slash != path) {
            std::string parent(path, (size_t)(slash - path));
            if (!tarn_make_dirs(parent.c_str())) return 0;
        }
    }
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    size_t wrote = length ? fwrite(data, 1, length, f) : 0;
    int closed = fclose(f) == 0;
    return wrote == length && closed ? 1 : 0;
}

int tarn_absolute_path(const char *path, char *buf, size_t size) {
    if (!path) path = "";
    if (path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':')) return snprintf(buf, size, "%s", path);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return snprintf(buf, size, "%s", path);
    if (path[0] == '.' && (path[1] == '/' || path[1] == '\\')) path += 2;
    return snprintf(buf, size, "%s/%s", cwd, path);
}

void tarn_engine_dirs_init(const char *argv0) {
    const char *exe = tarn_exe_dir(argv0);
    char scripts[path_size];
    char fonts[path_size];
    snprintf(scripts, sizeof scripts, "%s../scripts", exe);
    if (holds_scripts(scripts)) {
        snprintf(fonts, sizeof fonts, "%sfonts", exe);
    } else {
        // The application-bundle layout.
        snprintf(scripts, sizeof scripts, "%s../Resources/scripts", exe);
        if (holds_scripts(scripts)) {
            snprintf(fonts, sizeof fonts, "%s../Resources/fonts", exe);
        } else {
            snprintf(scripts, sizeof scripts, "%s", TARN_SOURCE_SCRIPTS);
            snprintf(fonts, sizeof fonts, "%sfonts", exe);
        }
    }
    // Set-up puts the fonts beside the program; a program without them there looks in the data
    // directory's "fonts" folder, where a user can put them by hand.
    if (!is_dir(fonts)) snprintf(fonts, sizeof fonts, "%sfonts", tarn_data_dir());
    tarn_content_set_engine_scripts(scripts);
    size_t len = strlen(fonts);
    if (len >= sizeof engine_fonts) len = 0;
    memcpy(engine_fonts, fonts, len);
    engine_fonts[len] = 0;
    tarn_log_at(TARN_LOG_INFO, "dirs: engine scripts %s, fonts %s\n", scripts, fonts);
}

const char *tarn_engine_fonts_dir(void) { return engine_fonts; }

void tarn_content_set_engine_scripts(const char *path) {
    if (!path) path = "";
    size_t len = strlen(path);
    if (len >= sizeof engine_scripts) {
        tarn_log_at(TARN_LOG_WARN, "dirs: the engine scripts path is longer than %zu characters\n", sizeof engine_scripts - 1);
        len = 0;
    }
    memcpy(engine_scripts, path, len);
    engine_scripts[len] = 0;
}

namespace {

// The path with its longest existing head resolved through links and the rest (which does not
// exist yet) appended component by component, "." and ".." taken lexically.
std::string resolved(const char *path) {
    char absolute[4096];
    int n = tarn_absolute_path(path, absolute, sizeof absolute);
    if (n <= 0 || (size_t)n >= sizeof absolute) return "";
    std::string head = absolute, tail;
    char *real = nullptr;
    while (!(real = realpath(head.c_str(), nullptr))) {
        size_t slash = head.rfind('/');
        if (slash == std::string::npos) return "";
        tail = head.substr(slash) + tail;
        head = slash ? head.substr(0, slash) : "/";
    }
    std::string out = real;
    free(real);
    size_t at = 0;
    while (at < tail.size()) {
        size_t end = tail.find('/', at + 1);
        if (end == std::string::npos) end = tail.size();
        std::string part = tail.substr(at + 1, end - at - 1);
        at = end;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            size_t slash = out.rfind('/');
            out = slash ? out.substr(0, slash) : "/";
            continue;
        }
        out += (out == "/" ? "" : "/") + part;
    }
    return out;
}

}  // namespace

int tarn_in_engine_scripts(const char *path) {
    if (!path || !*path) return 0;
    char *engine = realpath(tarn_content_engine_scripts(), nullptr);
    if (!engine) return 0;
    std::string e = engine;
    free(engine);
    std::string p = resolved(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return 0;
    if (e == "/") return 1;
    return p == e || (p.size() > e.size() && p.compare(0, e.size(), e) == 0 && p[e.size()] == '/') ? 1 : 0;
}

const char *tarn_content_engine_scripts(void) {
    const char *env = getenv("TARN_ENGINE_SCRIPTS");
    if (set(env)) return env;
    return engine_scripts[0] ? engine_scripts : "scripts";
}
