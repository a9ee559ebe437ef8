// A recorded call as text ("name arg arg ..."), for fake back ends that log what they are asked.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

namespace tt {

inline std::string call(const char *name, std::initializer_list<long> args) {
    std::string s = name;
    for (long a : args) s += " " + std::to_string(a);
    return s;
}

inline bool has_call(const std::vector<std::string> &calls, const std::string &c) {
    for (const auto &s : calls)
        if (s == c) return true;
    return false;
}

}  // namespace tt
