// Feeds arbitrary bytes to the developer console as its history file: the history is loaded (its
// newest lines kept, the file rewritten), every line of the input is run through the command
// interpreter, and the same bytes are typed, completed and walked with the history keys.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "devtools/console.h"
#include "devtools/console_edit.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string file = fuzz_scratch() + "/console_history";
    static tarn_console *console = new tarn_console;
    if (!fuzz_put(file, data, size)) return 0;
    tarn_console_init(console);
    tarn_console_history_file(console, file.c_str());
    const std::string text(reinterpret_cast<const char *>(data), size);
    char reply[4096];
    size_t at = 0;
    for (int n = 0; at < text.size() && n < 64; n++) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        tarn_console_exec(console, line.c_str(), reply, sizeof reply);
        tarn_console_type(console, line.c_str());
        tarn_console_complete(console);
        tarn_console_complete(console);
        tarn_console_key(console, 0, 1, 1, 0);
        at = end + 1;
    }
    tarn_console_key(console, 1, 0, 0, 0);
    tarn_console_history_file(console, "");
    return 0;
}
