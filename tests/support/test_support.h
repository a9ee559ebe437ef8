// Shared helpers for the tests: temporary directories, whole files, and running the built program
// as a child process with its own HOME and XDG directories.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tt {

// A fresh directory under the system's temporary directory, removed with everything in it when the
// object goes out of scope.
struct temp_dir {
    std::string path;  // without a trailing "/"
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// While one lives, a write that would take any file of the process past `bytes` fails (EFBIG), for
// root as well: the way to make a save fail where permissions do not hold.
struct file_size_limit {
    explicit file_size_limit(uint64_t bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit &) = delete;
    file_size_limit &operator=(const file_size_limit &) = delete;

  private:
    uint64_t old_cur, old_max;
    void (*old_handler)(int);
};

bool write_file(const std::string &path, const void *data, size_t size);
bool write_file(const std::string &path, const std::string &text);
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const std::string &path, bool *ok = nullptr);
// How many 16-bit little-endian samples of a raw capture (SDL's disk audio driver) are louder
// than `level` either way.
size_t loud_samples(const std::vector<uint8_t> &raw, int level);
std::string read_text(const std::string &path, bool *ok = nullptr);
// Lines of the log's ring (its last TARN_LOG_RING_LINES) that hold the text.
int log_lines(const std::string &needle);
bool file_exists(const std::string &path);
// The names beside path that are temporaries of an atomic save of it ("<name>.tmp...").
std::vector<std::string> temporaries_of(const std::string &path);

// The result of running a program to its end.
struct run_result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the built program with the arguments. HOME and XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_STATE_HOME, XDG_RUNTIME_DIR point into `home`; `env` adds "NAME=value" entries (an entry
// "NAME" alone removes NAME). Standard input is empty.
run_result run_program(const std::vector<std::string> &args, const std::string &home,
                       const std::vector<std::string> &env = {});

// Runs any program (path searched on PATH when it holds no "/"), same conventions; `home` may be
// empty to keep the caller's environment as it is. The program runs in a process group of its own;
// once it has ended, what its leftover children still hold open is read for at most a second and
// then the group is killed, so a stray grandchild never holds the run.
run_result run_command(const std::string &program, const std::vector<std::string> &args,
                       const std::string &home = "", const std::vector<std::string> &env = {});

// An X server of the test's own: Xvfb on a display number it picks itself (so parallel tests
// never race for one), with no access control beyond its local socket; stopped with the object.
// `display` is ":N", empty when the server could not start (no Xvfb, or it did not come up in 30 s).
// `env` changes the server's environment as run_command's does (a run's driver variables reach
// the server too, as under xvfb-run).
struct x_server {
    explicit x_server(const std::string &screen = "1280x1024x24", const std::vector<std::string> &env = {});
    ~x_server();
    x_server(const x_server &) = delete;
    x_server &operator=(const x_server &) = delete;
    std::string display;
    int pid = -1;
};

// Runs a program as run_command does, in an X server of its own: DISPLAY names it and the
// caller's WAYLAND_DISPLAY is removed; the server starts with the run's environment. Status -1 and a note in `err` when the server did not start.
run_result run_in_x(const std::string &program, const std::vector<std::string> &args, const std::string &home = "",
                    const std::vector<std::string> &env = {}, const std::string &screen = "1280x1024x24");

// For a test of state the engine caches once a process (an environment variable read once, a file
// read once): true in the test program's own run, where it has run the current test again alone in
// a fresh process of the same program (its result counts as this test's) and the caller returns;
// false in that fresh process, where the test's body runs. The caches of the first process are
// never filled, so the tests before and after it see them empty.
bool rerun_alone();

// The FNV-64 of a PNG file's decoded pixels (0 when it does not decode), for pinning pictures.
uint64_t png_pixels_hash(const std::string &path);

// Writes 0xAARRGGBB pixels as an RGB PNG at path; false when it cannot be encoded or written.
bool write_rgb_png(const std::string &path, const uint32_t *pixels, int width, int height);
// Writes 0xAARRGGBB frame pixels as an RGB PNG when the environment variable names a folder
// (for looking at a picture once before it is pinned); nothing otherwise.
void look_png(const char *env_var, const std::string &name, const uint32_t *pixels, int width, int height);

// True when one of the log's remembered lines (the ring of the last 128) holds the text.
bool log_has(const std::string &text);

// The engine's configuration directory (tarn_config_dir, with its trailing "/"), pointed at one
// temporary folder for the whole test program: the engine computes it once a process.
std::string config_dir();

// True when a program is on PATH (for tests that compare against outside tools).
bool have_tool(const std::string &name);

// The paths the build gives the tests.
const char *program_path();
const char *source_dir();
const char *data_dir();
const char *build_dir();

}  // namespace tt
