// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes through the whole dialogue and the printout.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#define main libro_main
#include "../../src/Record-Libro-SOTTORECORD-SOTTOPROGRAMMI-main.cpp"
#undef main

#include "../texts.h"

namespace
{

// Entries that complete the dialogue from any state, so the input never ends early: the
// line end closes a pending entry, the texts fill what is left and numbers skip them.
const std::string Coda = "\nX\nX\nX\nX\n1\n1\n";

using test::Prompts;

void Fallisci(const char *perche)
{
    std::fprintf(stderr, "broken: %s\n", perche);
    std::abort();
}

bool Testo_Valido(const char *campo, std::size_t capacita)
{
    const std::size_t n = strnlen(campo, capacita);
    return n >= 1 && n < capacita;
}

// The dialogue writes its header and then only prompts: each field's, repeated or not, right
// after the last field's, from the first field to the last.
bool Dialogo_Valido(std::string_view scritto)
{
    if (!scritto.starts_with(test::ReadHeader))
        return false;
    scritto.remove_prefix(test::ReadHeader.size());
    if (!scritto.starts_with(Prompts[0]))
        return false;
    std::size_t campo = 0;
    while (!scritto.empty()) {
        if (campo + 1 < std::size(Prompts) && scritto.starts_with(Prompts[campo + 1]))
            ++campo;
        else if (!scritto.starts_with(Prompts[campo]))
            return false;
        scritto.remove_prefix(Prompts[campo].size());
    }
    return campo == 5;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::stringbuf in(std::string(reinterpret_cast<const char *>(data), size) + Coda);
    std::stringbuf out;
    std::streambuf *old_in = std::cin.rdbuf(&in), *old_out = std::cout.rdbuf(&out);
    std::cin.clear();

    const Libro l = Leggi_Libro_F();
    if (!Dialogo_Valido(out.str()))
        Fallisci("the dialogue wrote something other than its prompts");
    if (!Testo_Valido(l.isbn, sizeof l.isbn) || !Testo_Valido(l.titolo, sizeof l.titolo) ||
        !Testo_Valido(l.autore, sizeof l.autore) ||
        !Testo_Valido(l.casa_editrice, sizeof l.casa_editrice))
        Fallisci("a text field is empty or over its limit");
    if (!(l.prezzo > 0 && static_cast<double>(l.prezzo) <= 999.99))
        Fallisci("the price is out of range");
    if (l.pagine < 1 || l.pagine > 9999)
        Fallisci("the page count is out of range");

    out.str("");
    Stampa_Libro(l);
    const std::string stampa = out.str();
    if (!stampa.starts_with(std::string(test::PrintHeader) + std::string(test::Labels[0])) ||
        !stampa.ends_with("\n\n"))
        Fallisci("the printout is malformed");

    std::cin.rdbuf(old_in);
    std::cout.rdbuf(old_out);
    return 0;
}
