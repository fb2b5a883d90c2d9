// SPDX-License-Identifier: MIT
// The dialogue's fixed texts, and the bytes of a dialogue and of a printout made of them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace test
{

inline constexpr std::string_view ReadHeader =
    "************* Lettura dati del record ***************\n";
inline constexpr std::string_view PrintHeader =
    "************* Scrittura dati del record ***************\n";

// From the first field to the last.
inline constexpr std::string_view Prompts[] = {
    "Inserisci Isbn: ",          "Inserisci Titolo: ", "Inserisci Autore: ",
    "Inserisci Casa Editrice: ", "Inserisci Prezzo: ", "Inserisci pagine: "};
inline constexpr std::string_view Labels[] = {
    "Isbn: ", "Titolo: ", "Autore: ", "Casa Editrice: ", "Prezzo: ", "Pagine: "};

// A record as printed. One with no fields is no printout at all.
struct Fields {
    std::string_view isbn, titolo, autore, casa_editrice, prezzo, pagine;
};

// What the dialogue writes, one letter each: H for the header, then I, T, A, C, P and N for
// the prompts of the ISBN, the title, the author, the publisher, the price and the pages.
// Spaces are ignored.
inline std::string dialogue(std::string_view code)
{
    constexpr std::string_view Letters = "ITACPN";
    std::string s;
    for (const char c : code) {
        if (c == 'H')
            s += ReadHeader;
        else if (const auto at = Letters.find(c); at != Letters.npos)
            s += Prompts[at];
        else if (c != ' ')
            throw std::invalid_argument("no such prompt: " + std::string(1, c));
    }
    return s;
}

inline std::string printout(const Fields &f)
{
    if (f.isbn.empty())
        return {};
    std::string s(PrintHeader);
    const std::string_view values[] = {f.isbn,          f.titolo, f.autore,
                                       f.casa_editrice, f.prezzo, f.pagine};
    for (std::size_t i = 0; i < std::size(values); ++i)
        ((s += Labels[i]) += values[i]) += '\n';
    return s + '\n';
}

} // namespace test
