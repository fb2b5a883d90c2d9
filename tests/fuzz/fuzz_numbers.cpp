// SPDX-License-Identifier: MIT
// libFuzzer target: the program's number scanners against libstdc++'s formatted input in the
// classic locale, on the same bytes, and its run scans against a byte at a time. They must agree on
// whether a number was read, on its value and on how many bytes were taken, but for numbers beyond
// their type: formatted input fails on those, and the scanners give infinity or the nearest 32-bit
// limit instead.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

// Other libraries read some numbers otherwise (libc++ takes "1e" and stops at a letter
// differently): their differences would be reported as findings.
#ifndef __GLIBCXX__
#error "the oracle is libstdc++'s formatted input: build with libstdc++"
#endif

#define main libro_main
#include "../../src/Record-Libro-SOTTORECORD-SOTTOPROGRAMMI-main.cpp"
#undef main

namespace
{

void Fallisci(const char *campo, const std::string &testo, const char *perche)
{
    std::fprintf(stderr, "%s on \"%s\": %s\n", campo, testo.c_str(), perche);
    std::abort();
}

std::streamoff Presi(std::stringbuf &b)
{
    return b.pubseekoff(0, std::ios::cur, std::ios::in);
}

// Reads testo with the scanner and with formatted input, and compares what they say.
template <typename Numero, typename Scanner>
void Confronta(const char *campo, const std::string &testo, Scanner scandisci)
{
    std::stringbuf nostro(testo);
    Ingresso in{&nostro};
    const std::optional<Numero> letto = scandisci(in);

    std::istringstream loro(testo);
    loro.imbue(std::locale::classic());
    Numero atteso{};
    loro >> atteso;
    bool riuscito = !loro.fail();
    // Beyond its type, formatted input fails with the largest value of the number's sign.
    if (!riuscito && atteso != 0) {
        riuscito = true;
        if constexpr (std::is_floating_point_v<Numero>)
            atteso = std::copysign(std::numeric_limits<Numero>::infinity(), atteso);
    }

    if (letto.has_value() != riuscito)
        Fallisci(campo, testo,
                 riuscito ? "no number where formatted input reads one"
                          : "a number where formatted input reads none");
    if (riuscito && std::memcmp(&*letto, &atteso, sizeof atteso) != 0)
        Fallisci(campo, testo, "a different value");
    if (Presi(nostro) != Presi(*loro.rdbuf()))
        Fallisci(campo, testo, "a different number of bytes taken");
}

// Every run scan ends the run where a byte at a time does, for each set of bytes.
template <Insieme k> void Confronta_Corsa(const std::string &testo)
{
    const char *inizio = testo.data(), *fine = inizio + testo.size();
    const char *atteso = inizio;
    while (atteso < fine && Appartiene(k, static_cast<unsigned char>(*atteso)))
        ++atteso;
    if (Trova_Fine_Corsa<k>(inizio, fine) != atteso)
        Fallisci("run", testo, "the scan ends elsewhere");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string testo(reinterpret_cast<const char *>(data), size);
    Confronta<float>("price", testo, Scandisci_Prezzo);
    Confronta<std::int32_t>("pages", testo, Scandisci_Pagine);
    Confronta_Corsa<Spazi>(testo);
    Confronta_Corsa<Zeri>(testo);
    Confronta_Corsa<Cifre>(testo);
    return 0;
}
