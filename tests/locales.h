// SPDX-License-Identifier: MIT
// Locales compiled for a test, so that it needs none installed. localedef and LOCPATH are
// glibc's.
#pragma once

#include <bit>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <stdlib.h>

namespace test
{

inline bool have_localedef()
{
    return std::system("command -v localedef >/dev/null 2>&1") == 0;
}

inline constexpr const char *No_Localedef =
    "no localedef here: it comes with glibc (on Debian, the locales package has the sources it "
    "compiles)";

// A folder for compiled locales, and LOCPATH and the C locale given back, however the test
// that made it ends.
struct LocaleFolder {
    std::filesystem::path path;
    std::optional<std::string> locpath;

    LocaleFolder()
    {
        if (const char *l = std::getenv("LOCPATH"))
            locpath = l;
        char folder[] = "/tmp/libro-locale-XXXXXX";
        if (::mkdtemp(folder) != nullptr)
            path = folder;
    }
    ~LocaleFolder()
    {
        std::setlocale(LC_ALL, "C");
        if (locpath)
            ::setenv("LOCPATH", locpath->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    // Compiles the locale of that name in UTF-8, as name.UTF-8: false if localedef cannot.
    bool compile(const std::string &name) const
    {
        // localedef writes its own machine's byte order; a cross build may read the other.
        const std::string byte_order =
            std::endian::native == std::endian::big ? "--big-endian " : "--little-endian ";
        const std::string command = "localedef -i " + name + " -f UTF-8 " + byte_order +
                                    path.string() + "/" + name + ".UTF-8 >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Compiles it_IT.UTF-8, points LOCPATH here, and checks that the locale writes numbers with
    // a decimal comma, as a program that took it would: empty then, else why not.
    std::string italian() const
    {
        if (path.empty())
            return "cannot make a folder in /tmp";
        if (!compile("it_IT"))
            return "localedef cannot compile it_IT.UTF-8: install Debian's locales package";
        ::setenv("LOCPATH", path.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "it_IT.UTF-8") == nullptr)
            return "it_IT.UTF-8 compiled, but setlocale does not find it";
        const std::string point = std::localeconv()->decimal_point;
        std::setlocale(LC_NUMERIC, "C");
        return point == "," ? "" : "it_IT.UTF-8 writes " + point + ", not a comma";
    }
};

} // namespace test
