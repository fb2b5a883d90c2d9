// libro: asks for the data of one book at the console and prints the record back.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <streambuf>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef __cpp_lib_to_chars
#include <locale.h>
#include <stdlib.h>
#if defined(__APPLE__) || defined(__FreeBSD__)
#include <xlocale.h>
#endif
#endif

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

// Writes the bytes as they are; unlike <<, it neither pads to nor resets the caller's width.
void Scrivi(std::string_view testo)
{
    std::cout.write(testo.data(), static_cast<std::streamsize>(testo.size()));
}

void Scrivi_Campo(std::string_view etichetta, std::string_view valore)
{
    Scrivi(etichetta);
    Scrivi(valore);
    Scrivi("\n");
}

void Stampa_Libro(Libro libro)
{
    // Formatted here, not by the stream: the point as decimal separator and no grouping,
    // whatever locale and flags the caller gave std::cout, and the same bytes as "%.2f".
    char prezzo[64];
    char pagine[16];
    const char *fine_prezzo =
        std::to_chars(prezzo, std::end(prezzo), static_cast<double>(libro.prezzo),
                      std::chars_format::fixed, 2)
            .ptr;
    const char *fine_pagine = std::to_chars(pagine, std::end(pagine), libro.pagine).ptr;
    Scrivi("************* Scrittura dati del record ***************\n");
    Scrivi_Campo("Isbn: ", libro.isbn);
    Scrivi_Campo("Titolo: ", libro.titolo);
    Scrivi_Campo("Autore: ", libro.autore);
    Scrivi_Campo("Casa Editrice: ", libro.casa_editrice);
    Scrivi_Campo("Prezzo: ", {prezzo, fine_prezzo});
    Scrivi_Campo("Pagine: ", {pagine, fine_pagine});
    Scrivi("\n");
}

/* ---------- The entry loops ---------- */

constexpr int Fine = std::char_traits<char>::eof();

// What was read before a read error is no entry: the dialogue ends as at the end of the input.
void Esci_Se_Errore()
{
    if (std::cin.bad())
        std::exit(1);
}

// Writes a prompt, or ends the program with status 1 once the input has ended, since the
// dialogue cannot go on. It does not flush: whoever set up the console flushes before a
// read may wait (main's console, or a tie).
void Scrivi_Prompt(std::string_view prompt)
{
    if (!std::cin.good())
        std::exit(1);
    Scrivi(prompt);
}

// Where the entry loops take bytes from: straight from the stream's buffer, pronti of them at
// a time. Only the stream's own peek refills the buffer, which turns a read error into its
// badbit, where the buffer's exception would escape.
struct Lettura {
    std::streambuf *buffer;
    std::streamsize pronti;
};

// How many bytes can be taken straight from the buffer, refilled if there are none: 0 at the
// end of the input. A read error ends the program.
std::streamsize Pronti(Lettura &l)
{
    if (l.pronti == 0) {
        if (std::cin.peek() == Fine) {
            Esci_Se_Errore();
            return 0;
        }
        // A buffer with no bytes of its own at hand still has the one peek just gave.
        l.pronti = std::max<std::streamsize>(l.buffer->in_avail(), 1);
    }
    return l.pronti;
}

// Takes the next byte of the input, or gives Fine at its end.
int Prendi(Lettura &l)
{
    if (Pronti(l) == 0)
        return Fine;
    --l.pronti;
    return l.buffer->sbumpc();
}

// Puts back the byte just taken, the first that does not belong to the number.
void Rimetti(Lettura &l, int c)
{
    if (c == Fine)
        return;
    l.buffer->sungetc();
    ++l.pronti;
}

// Throws away the rest of the line, so that an entry rejected whole is never read twice.
void Scarta_Riga()
{
    // At the end of the input there is nothing to throw away, and a terminal would wait for
    // more; the end stays marked for Scrivi_Prompt.
    if (std::cin.eof())
        return;
    std::cin.clear();
    // Taken in blocks and searched with memchr, as fast on every library; the blocks start
    // small and grow, so that little is put back after a short line.
    Lettura l{std::cin.rdbuf(), 0};
    char blocco[1 << 12];
    for (std::streamsize passo = 8; Pronti(l) > 0;
         passo = std::min<std::streamsize>(passo * 2, sizeof blocco)) {
        const std::streamsize presi = l.buffer->sgetn(blocco, std::min(passo, l.pronti));
        l.pronti -= presi;
        const void *fine = std::memchr(blocco, '\n', static_cast<std::size_t>(presi));
        if (fine == nullptr)
            continue;
        // What came after the line end goes back.
        for (auto dopo = blocco + presi - static_cast<const char *>(fine) - 1; dopo > 0; --dopo)
            l.buffer->sungetc();
        return;
    }
}

// The longest entry of any field, a CR and the terminator.
constexpr std::size_t Capacita_Riga =
    std::max({Capacita_Isbn, Capacita_Titolo, Capacita_Autore, Capacita_Casa_Editrice}) + 1;

// Asks for one line until it holds 1 to campo.size() - 1 bytes, and stores it in campo.
void Leggi_Testo(std::string_view prompt, std::span<char> campo)
{
    const std::size_t limite = campo.size() - 1;
    char riga[Capacita_Riga];

    for (;;) {
        Scrivi_Prompt(prompt);
        std::cin.getline(riga, static_cast<std::streamsize>(limite + 2));
        Esci_Se_Errore();
        const auto letti = static_cast<std::size_t>(std::cin.gcount());
        // A zero byte ends the entry.
        std::size_t lunghezza = std::strlen(riga);
        if (std::cin.fail()) {
            // Longer than the buffer: the rest of the line is thrown away unread, and the
            // entry is too long for the field unless a zero byte ended it in time.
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

bool Cifra(int c)
{
    return c >= '0' && c <= '9';
}

// Takes the blank space that formatted input skips in the classic locale (space, tab, the
// line ends, vertical tab and form feed) and gives the first byte after it, taken too.
int Salta_Spazi(Lettura &l)
{
    int c;
    while ((c = Prendi(l)) == ' ' || (c >= '\t' && c <= '\r')) {
    }
    return c;
}

// Significant digits kept of a price: 114 decide every rounding to single precision.
constexpr int Cifre_Prezzo = 114;
// Sign, "0.", the kept digits, one for the dropped ones, "e", a 64-bit exponent.
constexpr std::size_t Capacita_Prezzo = Cifre_Prezzo + 32;

// Correctly rounded, straight to single precision, with the point whatever the locale.
float Converti_Prezzo(const char *testo, const char *fine)
{
#ifdef __cpp_lib_to_chars
    float prezzo = 0;
    std::from_chars(testo, fine, prezzo);
    return prezzo;
#else
    // No from_chars for floating point in this library (libc++ before 20): the C library's
    // strtof, correctly rounded too, given a "C" locale of its own.
    static_cast<void>(fine);
    const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    if (c == nullptr)
        std::exit(1);
    const float prezzo = strtof_l(testo, nullptr, c);
    freelocale(c);
    return prezzo;
#endif
}

// The float nearest to testo, a sign and "0." and significant digits up to fine, times ten to
// the power punto.
float Arrotonda_Prezzo(std::span<char, Capacita_Prezzo> testo, char *fine, std::int64_t punto)
{
    const float segno = testo[0] == '-' ? -1.0F : 1.0F;
    // Below half the least subnormal, or past the largest float.
    if (punto < -45)
        return segno * 0.0F;
    if (punto > 39)
        return segno * std::numeric_limits<float>::infinity();
    *fine++ = 'e';
    fine = std::to_chars(fine, testo.data() + testo.size() - 1, punto).ptr;
    *fine = '\0';
    const float prezzo = Converti_Prezzo(testo.data(), fine);
    // A library may refuse a result out of range and leave it 0, without its sign.
    if (prezzo == 0)
        return segno * (punto > 0 ? std::numeric_limits<float>::infinity() : 0.0F);
    return prezzo;
}

// Takes an exponent after its mark, c being the byte after the mark: an optional sign and
// digits. Empty without a digit; c is then the first byte that does not belong.
std::optional<std::int64_t> Scandisci_Esponente(Lettura &l, int &c)
{
    const bool meno = c == '-';
    if (c == '-' || c == '+')
        c = Prendi(l);
    if (!Cifra(c))
        return std::nullopt;
    // Capped long before it could overflow: past it the result is 0 or infinite anyway.
    std::int64_t esponente = 0;
    for (; Cifra(c); c = Prendi(l))
        esponente = std::min<std::int64_t>(esponente * 10 + (c - '0'), 1'000'000'000);
    return meno ? -esponente : esponente;
}

// Skips blank space and reads a price as formatted input does: a sign, digits, a point and
// digits, an exponent mark, a sign and digits, each part optional but for a digit before the
// exponent mark, which needs one of its own too. Empty when they make no number; what was
// taken of them is gone then. The first byte that cannot belong stays in the input.
std::optional<float> Scandisci_Prezzo()
{
    Lettura l{std::cin.rdbuf(), 0};
    int c = Salta_Spazi(l);
    char testo[Capacita_Prezzo];
    char *cifre = testo;
    if (c == '-')
        *cifre++ = '-';
    if (c == '-' || c == '+')
        c = Prendi(l);
    cifre = std::copy_n("0.", 2, cifre);
    // The value is 0.<digits> times ten to the power punto; leading zeros only move punto.
    int tenute = 0;
    bool viste = false;
    bool scartate = false;
    bool decimali = false;
    std::int64_t punto = 0;
    for (;; c = Prendi(l)) {
        if (c == '.' && !decimali) {
            decimali = true;
            continue;
        }
        if (!Cifra(c))
            break;
        viste = true;
        if (tenute == 0 && c == '0') {
            punto -= decimali ? 1 : 0;
            continue;
        }
        punto += decimali ? 0 : 1;
        if (tenute < Cifre_Prezzo)
            cifre[tenute++] = static_cast<char>(c);
        else
            scartate |= c != '0';
    }
    std::optional<std::int64_t> esponente = 0;
    if (viste && (c == 'e' || c == 'E')) {
        c = Prendi(l);
        esponente = Scandisci_Esponente(l, c);
    }
    Rimetti(l, c);
    if (!viste || !esponente)
        return std::nullopt;
    punto += *esponente;
    if (tenute == 0)
        return testo[0] == '-' ? -0.0F : 0.0F;
    // A non-zero digit stands for all the dropped ones, so that a number just above a
    // halfway point between two floats still rounds up.
    if (scartate)
        cifre[tenute++] = '1';
    return Arrotonda_Prezzo(testo, cifre + tenute, punto);
}

// Skips blank space and reads a page count as formatted input reads a decimal integer: an
// optional sign and digits. Beyond 32 bits it is the nearest 32-bit limit. Empty without a
// digit; the sign is gone then.
std::optional<std::int32_t> Scandisci_Pagine()
{
    Lettura l{std::cin.rdbuf(), 0};
    int c = Salta_Spazi(l);
    const bool meno = c == '-';
    if (c == '-' || c == '+')
        c = Prendi(l);
    if (!Cifra(c)) {
        Rimetti(l, c);
        return std::nullopt;
    }
    // Capped just past the 32-bit range, however many digits follow.
    constexpr std::int64_t Oltre = std::int64_t{1} << 31;
    std::int64_t pagine = 0;
    for (; Cifra(c); c = Prendi(l))
        pagine = std::min(pagine * 10 + (c - '0'), Oltre);
    Rimetti(l, c);
    if (meno)
        return static_cast<std::int32_t>(-pagine);
    return static_cast<std::int32_t>(std::min<std::int64_t>(pagine, Oltre - 1));
}

float Leggi_Prezzo()
{
    for (;;) {
        Scrivi_Prompt("Inserisci Prezzo: ");
        const std::optional<float> prezzo = Scandisci_Prezzo();
        if (!prezzo)
            Scarta_Riga();
        // Checked as stored, in single precision: 999.99002 becomes 999.99 and passes.
        else if (*prezzo > 0 && static_cast<double>(*prezzo) <= 999.99)
            return *prezzo;
    }
}

std::int32_t Leggi_Pagine()
{
    for (;;) {
        Scrivi_Prompt("Inserisci pagine: ");
        const std::optional<std::int32_t> pagine = Scandisci_Pagine();
        if (!pagine)
            Scarta_Riga();
        else if (*pagine >= 1 && *pagine <= 9999)
            return *pagine;
    }
}

/* ---------- The readers ---------- */

// Fills the caller's record field by field; ends the program with status 1 if the input
// ends or fails first.
void Leggi_Libro(Libro &libro)
{
    Scrivi("************* Lettura dati del record ***************\n");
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

namespace
{

// Standard input and output through the system's own calls; on Windows in the console
// runtime's text mode, where CR LF reads as one line end, Ctrl-Z ends the input at the
// console and a line end is written as CR LF.
#ifdef _WIN32
long Leggi_Sistema(char *dove, std::size_t quanti)
{
    return _read(0, dove, static_cast<unsigned>(quanti));
}
long Scrivi_Sistema(const char *da, std::size_t quanti)
{
    return _write(1, da, static_cast<unsigned>(quanti));
}
#else
long Leggi_Sistema(char *dove, std::size_t quanti)
{
    return ::read(0, dove, quanti);
}
long Scrivi_Sistema(const char *da, std::size_t quanti)
{
    return ::write(1, da, quanti);
}
#endif

// The buffer of both std::cin and std::cout, so that no C++ library's buffering decides when
// a prompt shows: it writes out what it holds just before a read, which may wait. A prompt is
// thus on the screen before anyone is asked to type, however much of a line is already in,
// while output to a file still goes in whole buffers. A read error ends the program with
// status 1, without an exception; a write error shows when std::cout is flushed.
class Console : public std::streambuf
{
  public:
    Console() { setp(uscita, std::end(uscita)); }

  protected:
    int_type underflow() override
    {
        Svuota();
        long letti;
        do
            letti = Leggi_Sistema(ingresso, sizeof ingresso);
        while (letti < 0 && errno == EINTR);
        if (letti < 0)
            std::exit(1);
        if (letti == 0)
            return traits_type::eof();
        setg(ingresso, ingresso, ingresso + letti);
        return traits_type::to_int_type(*gptr());
    }

    int_type overflow(int_type c) override
    {
        if (!Svuota())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    int sync() override { return Svuota() ? 0 : -1; }

  private:
    // Writes out what is held; after a failed write, nothing more is, and every call fails.
    bool Svuota()
    {
        for (const char *da = pbase(); da < pptr() && !guasta;) {
            const long scritti = Scrivi_Sistema(da, static_cast<std::size_t>(pptr() - da));
            if (scritti > 0)
                da += scritti;
            else if (scritti == 0 || errno != EINTR)
                guasta = true;
        }
        setp(uscita, std::end(uscita));
        return !guasta;
    }

    char ingresso[1 << 16];
    char uscita[1 << 13];
    bool guasta = false;
};

} // namespace

int main(int /*argc*/, char * /*argv*/[])
{
    Console console;
    std::streambuf *ingresso = std::cin.rdbuf(&console);
    std::streambuf *uscita = std::cout.rdbuf(&console);
    // The console writes out before it reads; a tie would also flush at every prompt.
    std::cin.tie(nullptr);
    const Libro libro = Leggi_Libro_F();
    Stampa_Libro(libro);
    // A record that could not be written is a failure, not a success.
    const bool scritto = static_cast<bool>(std::cout.flush());
    std::cin.rdbuf(ingresso);
    std::cout.rdbuf(uscita);
    return scritto ? 0 : 2;
}
