// SPDX-License-Identifier: MIT
// Byte strings shown so that a failure says where and how outputs differ.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace test
{

// Bytes as C-like text: printable ASCII as is, the rest escaped.
inline std::string escape(std::string_view s, std::size_t most = 400)
{
    std::string e;
    for (std::size_t i = 0; i < s.size() && i < most; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n')
            e += "\\n";
        else if (c == '\r')
            e += "\\r";
        else if (c == '\t')
            e += "\\t";
        else if (c == '\\')
            e += "\\\\";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            e += hex;
        } else
            e += static_cast<char>(c);
    }
    if (s.size() > most)
        e += "... (" + std::to_string(s.size()) + " bytes)";
    return e;
}

// Where two outputs first differ, with some context around that byte; empty if they match.
inline std::string difference(std::string_view expected, std::string_view actual)
{
    if (expected == actual)
        return {};
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    const std::size_t from = at > 40 ? at - 40 : 0;
    auto around = [&](std::string_view s) {
        return from >= s.size() ? std::string() : escape(s.substr(from, 80), 80);
    };
    return "first difference at byte " + std::to_string(at) + " (expected " +
           std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) +
           ")\n  expected from byte " + std::to_string(from) + ": \"" + around(expected) +
           "\"\n  actual   from byte " + std::to_string(from) + ": \"" + around(actual) + "\"";
}

} // namespace test
