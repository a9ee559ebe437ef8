// Seeds for the script fuzzer: table and string work, a loop the budget ends, an error, and a
// chunk that is not text.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    auto text = [](const std::string &t) { return tw::bytes(t.begin(), t.end()); };
    return tw::write_seeds(argc, argv,
                           {text("local t = {} for i = 1, 100 do t[i] = i * 2 end return #t\n"),
                            text("local s = ('ab'):upper() .. tostring(12.5) return s:sub(2, 3)\n"),
                            text("while true do end\n"), text("error('no')\n"),
                            text("local m = setmetatable({}, {__index = function(t, k) return k end}) return m.x\n"),
                            text("\x1bLua")});
}
