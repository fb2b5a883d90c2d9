// libro: asks for the data of one book at the console and prints the record back.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <span>
#include <string_view>

namespace
{

/* ---------- The record ---------- */

// Capacities: the longest accepted entry plus its terminator.
constexpr std::size_t Capacita_Isbn = 10 + 1;
constexpr std::size_t Capacita_Titolo = 100 + 1;
constexpr std::size_t Capacita_Autore = 50 + 1;
constexpr std::size_t Capacita_Casa_Editrice = 50 + 1;

struct Libro {
    char isbn[Capacita_Isbn];
    char titolo[Capacita_Titolo];
    char autore[Capacita_Autore];
    char casa_editrice[Capacita_Casa_Editrice];
    float prezzo;
    std::int32_t pagine;
};

/* ---------- The printout ---------- */

void Stampa_Libro(Libro libro)
{
    // The point as decimal separator and no grouping, whatever locale a caller chose.
    std::cout.imbue(std::locale::classic());
    std::cout << "************* Scrittura dati del record ***************\n"
              << "Isbn: " << libro.isbn << '\n'
              << "Titolo: " << libro.titolo << '\n'
              << "Autore: " << libro.autore << '\n'
              << "Casa Editrice: " << libro.casa_editrice << '\n'
              << "Prezzo: " << std::fixed << std::setprecision(2)
              << static_cast<double>(libro.prezzo) << '\n'
              << "Pagine: " << libro.pagine << "\n\n";
}

/* ---------- The entry loops ---------- */

// Writes a prompt; once the input has ended the dialogue cannot go on, so none is written.
void Scrivi_Prompt(std::string_view prompt)
{
    if (!std::cin.good())
        std::exit(1);
    std::cout << prompt;
    // Flush only when the next read may wait: a person sees every prompt before typing,
    // while input piped in still leaves the output in whole buffers.
    if (std::cin.rdbuf()->in_avail() <= 0)
        std::cout.flush();
}

// Throws away the rest of the line, so that an entry rejected whole is never read twice.
void Scarta_Riga()
{
    // At the end of the input there is nothing to throw away, and a terminal would wait for
    // more; the end stays marked for Scrivi_Prompt.
    if (std::cin.eof())
        return;
    std::cin.clear();
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// Asks for one line until it holds 1 to campo.size() - 1 bytes, and stores it in campo.
void Leggi_Testo(std::string_view prompt, std::span<char> campo)
{
    const std::size_t limite = campo.size() - 1;
    char riga[Capacita_Titolo + 1]; // the longest entry, a CR and the terminator

    for (;;) {
        Scrivi_Prompt(prompt);
        std::cin.getline(riga, static_cast<std::streamsize>(limite + 2));
        const auto letti = static_cast<std::size_t>(std::cin.gcount());
        // A zero byte ends the entry.
        std::size_t lunghezza = std::strlen(riga);
        if (std::cin.fail()) {
            // Longer than the buffer, so too long for the field: the rest goes unread.
            Scarta_Riga();
        } else if (!std::cin.eof() && lunghezza + 1 == letti && lunghezza > 0 &&
                   riga[lunghezza - 1] == '\r') {
            --lunghezza; // CR LF line end
        }
        if (lunghezza >= 1 && lunghezza <= limite) {
            std::memcpy(campo.data(), riga, lunghezza);
            campo[lunghezza] = '\0';
            return;
        }
    }
}

// Blank space as formatted input skips it: space, tab and the line ends.
bool Spazio(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Writes the prompt and skips blank space, lines included, up to the entry; false when the
// entry cannot begin with one of the bytes in iniziali, and then its line is thrown away.
bool Cerca_Numero(std::string_view prompt, std::string_view iniziali)
{
    // Blank space already at hand goes first, or the rest of the last number's line would
    // hide from Scrivi_Prompt that the entry itself is still to come.
    std::streambuf *ingresso = std::cin.rdbuf();
    for (auto pronti = ingresso->in_avail(); pronti > 0 && Spazio(ingresso->sgetc()); --pronti)
        ingresso->sbumpc();
    Scrivi_Prompt(prompt);
    // Formatted input's own skip of what blank space is still to come.
    const std::istream::sentry spazi_saltati(std::cin);
    const auto c = std::cin.peek();
    if (c != std::char_traits<char>::eof() &&
        iniziali.find(static_cast<char>(c)) != std::string_view::npos)
        return true;
    Scarta_Riga();
    return false;
}

float Leggi_Prezzo()
{
    for (;;) {
        float prezzo = 0;
        if (!Cerca_Numero("Inserisci Prezzo: ", "+-.0123456789"))
            continue;
        if (!(std::cin >> prezzo))
            Scarta_Riga();
        // Checked as stored, in single precision: 999.99002 becomes 999.99 and passes.
        else if (prezzo > 0 && static_cast<double>(prezzo) <= 999.99)
            return prezzo;
    }
}

std::int32_t Leggi_Pagine()
{
    for (;;) {
        std::int32_t pagine = 0;
        if (!Cerca_Numero("Inserisci pagine: ", "+-0123456789"))
            continue;
        if (!(std::cin >> pagine))
            Scarta_Riga();
        else if (pagine >= 1 && pagine <= 9999)
            return pagine;
    }
}

/* ---------- The readers ---------- */

// Fills the caller's record field by field; ends the program with status 1 if the input
// ends first.
void Leggi_Libro(Libro &libro)
{
    // The point as decimal separator, whatever locale a caller chose.
    std::cin.imbue(std::locale::classic());
    // Scrivi_Prompt flushes when it must; a tie would flush at every read.
    std::cin.tie(nullptr);
    std::cout << "************* Lettura dati del record ***************\n";
    Leggi_Testo("Inserisci Isbn: ", libro.isbn);
    Leggi_Testo("Inserisci Titolo: ", libro.titolo);
    Leggi_Testo("Inserisci Autore: ", libro.autore);
    Leggi_Testo("Inserisci Casa Editrice: ", libro.casa_editrice);
    libro.prezzo = Leggi_Prezzo();
    libro.pagine = Leggi_Pagine();
}

Libro Leggi_Libro_F()
{
    Libro libro{};
    Leggi_Libro(libro);
    return libro;
}

} // namespace

/* ---------- main ---------- */

int main(int /*argc*/, char * /*argv*/[])
{
    // The streams keep their own buffers; stdio is never used.
    std::ios::sync_with_stdio(false);
    Libro libro = Leggi_Libro_F();
    Stampa_Libro(libro);
    // A record that could not be written is a failure, not a success.
    return std::cout.flush() ? 0 : 2;
}
