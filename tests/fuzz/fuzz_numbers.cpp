// SPDX-License-Identifier: MIT
// libFuzzer target: the program's number scanners, reading the bytes through its console from
// standard input, against libstdc++'s formatted input in the classic locale, on the same bytes,
// and its run scans against a byte at a time. They must agree on whether a number was read, on
// its value and on how many bytes were taken, but for numbers beyond their type: formatted input
// fails on those, and the scanners give infinity or the nearest 32-bit limit instead.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <utility>

// Other libraries read some numbers otherwise (libc++ takes "1e" and stops at a letter
// differently): their differences would be reported as findings.
#ifndef __GLIBCXX__
#error "the oracle is libstdc++'s formatted input: build with libstdc++"
#endif

#define main libro_main
#include "../../src/Record-Libro-SOTTORECORD-SOTTOPROGRAMMI-main.cpp"
#undef main

#include "harness.h"

#include "../bytes.h"

namespace
{

void Fallisci(const char *campo, const std::string &testo, const char *perche)
{
    std::fprintf(stderr, "%s on \"%s\": %s\n", campo, test::escape(testo, 4000).c_str(), perche);
    std::abort();
}

// Longer inputs are skipped: a pipe holds the whole text before it is read.
constexpr std::size_t Input_Massimo = 1 << 15;

// Reads testo through a fresh console, from standard input a pipe that holds it, with scandisci;
// gives what it read and how many bytes it took. At the start the console drops a UTF-8 mark
// and converts after a UTF-16 one: text that may begin one comes after a byte taken first.
template <typename Numero, typename Scanner>
std::pair<std::optional<Numero>, std::streamoff> Scandisci(const std::string &testo,
                                                           Scanner scandisci)
{
    const unsigned char primo = testo.empty() ? 0 : static_cast<unsigned char>(testo[0]);
    const bool davanti = primo == 0xEF || primo == 0xFE || primo == 0xFF;
    const std::string dato = davanti ? "x" + testo : testo;
    int tubo[2];
    Controlla(pipe(tubo), "pipe");
    if (Controlla(write(tubo[1], dato.data(), dato.size()), "write") !=
        static_cast<long>(dato.size()))
        Guasto("a text that the pipe does not hold");
    close(tubo[1]);
    const auto vecchio_0 = static_cast<int>(Controlla(dup(0), "dup"));
    Controlla(dup2(tubo[0], 0), "dup2");
    close(tubo[0]);

    static char grezzo[Capacita_Grezzo];
    static char lettura[Capacita_Lettura];
    char uscita[16];
    Sorgente sorgente{grezzo};
    Console in(sorgente, lettura, uscita);
    if (davanti && !in.Mostra().empty())
        in.Prendi(1);
    const std::optional<Numero> letto = scandisci(in);
    std::streamoff rimasti = 0;
    for (std::span<const char> pezzo; !(pezzo = in.Mostra()).empty(); in.Prendi(pezzo.size()))
        rimasti += static_cast<std::streamoff>(pezzo.size());

    Controlla(dup2(vecchio_0, 0), "dup2");
    close(vecchio_0);
    return {letto, static_cast<std::streamoff>(testo.size()) - rimasti};
}

std::streamoff Presi(std::stringbuf &b)
{
    return b.pubseekoff(0, std::ios::cur, std::ios::in);
}

// Reads testo with the scanner and with formatted input, and compares what they say.
template <typename Numero, typename Scanner>
void Confronta(const char *campo, const std::string &testo, Scanner scandisci)
{
    const auto [letto, presi] = Scandisci<Numero>(testo, scandisci);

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
    if (presi != Presi(*loro.rdbuf()))
        Fallisci(campo, testo, "a different number of bytes taken");
}

// Every run scan ends the run where a byte at a time does, for each set of bytes.
template <bool E_Membro(unsigned char)> void Confronta_Corsa(const std::string &testo)
{
    const char *inizio = testo.data(), *fine = inizio + testo.size();
    const char *atteso = inizio;
    while (atteso < fine && E_Membro(static_cast<unsigned char>(*atteso)))
        ++atteso;
    if (Trova_Fine_Corsa<E_Membro>(inizio, fine) != atteso)
        Fallisci("run", testo, "the scan ends elsewhere");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > Input_Massimo)
        return 0;
    const std::string testo(reinterpret_cast<const char *>(data), size);
    Confronta<float>("price", testo, Scandisci_Prezzo);
    Confronta<std::int32_t>("pages", testo, Scandisci_Pagine);
    Confronta_Corsa<E_Spazio>(testo);
    Confronta_Corsa<E_Zero>(testo);
    Confronta_Corsa<E_Cifra>(testo);
    return 0;
}
