// SPDX-License-Identifier: MIT
// libro: asks for the data of one book at the console and prints the record back.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// Neither min nor max as macros, whoever includes it first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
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

// Writes the bytes as they are, straight to std::cout's buffer: unlike <<, it neither pads to nor
// resets the caller's width, and it costs no sentry, which on libc++ is most of a prompt's cost.
// A short write marks the stream bad, as its own write would.
void Scrivi(std::string_view testo)
{
    const auto n = static_cast<std::streamsize>(testo.size());
    if (std::cout.rdbuf()->sputn(testo.data(), n) != n)
        std::cout.setstate(std::ios::badbit);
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

/* ---------- The input ---------- */

constexpr int Fine_Input = std::char_traits<char>::eof();

// What the system's calls keep from one read to the next, with the console below.
struct Sistema;

// The buffer of both std::cin and std::cout that main sets up, so that no C++ library's
// buffering decides when a prompt shows: it writes out what it holds just before a read, which
// may wait. A prompt is thus on the screen before anyone is asked to type, however much of a
// line is already in, while output to a file still goes in whole buffers. The readers scan the
// bytes it holds where they lie. A read error ends the program with status 1, without an
// exception; a write error shows when std::cout is flushed. Its reads and writes are with the
// console, below. It is the program's one class with behaviour, since a stream buffer has to be
// one.
class Console : public std::streambuf
{
  public:
    Console(std::span<char> lettura, std::span<char> scrittura, Sistema &stato)
        : ingresso(lettura), uscita(scrittura), sistema(stato)
    {
        setp(uscita.data(), uscita.data() + uscita.size());
    }

    // The bytes read and not yet taken.
    std::span<const char> Pronti() const { return {gptr(), egptr()}; }
    // Takes n of them.
    void Prendi(std::size_t n) { gbump(static_cast<int>(n)); }

  protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    std::size_t Riempi(std::size_t da);
    bool Svuota();

    std::span<char> ingresso;
    std::span<char> uscita;
    Sistema &sistema;
    bool guasta = false;
    bool all_inizio = true;
    bool finita = false;
};

// The input as the entry loops see it: std::cin's buffer, used through its own public calls
// only, so that the stream's flags, locale and exceptions play no part; the program's console,
// if that is the buffer; and whether the input has ended. A buffer that throws passes the
// exception on to the caller.
struct Ingresso {
    std::streambuf *buffer;
    Console *console = nullptr;
    bool finito = false;
};

// The next byte of the input, left in it; Fine_Input at its end, which is not asked for again,
// since a terminal would wait for more.
int Guarda(Ingresso &in)
{
    if (in.finito)
        return Fine_Input;
    const int c = in.buffer->sgetc();
    if (std::streambuf::traits_type::eq_int_type(c, Fine_Input))
        in.finito = true;
    return c;
}

// The bytes of the input at hand: at least one unless the input has ended. The console's are
// seen where they lie; any other buffer gives one byte at a time, copied into uno, since its
// get area is its own.
std::span<const char> Pronti(Ingresso &in, char &uno)
{
    const int c = Guarda(in);
    if (c == Fine_Input)
        return {};
    if (in.console != nullptr)
        return in.console->Pronti();
    uno = static_cast<char>(c);
    return {&uno, 1};
}

// Takes n of the bytes Pronti gave.
void Prendi(Ingresso &in, std::size_t n)
{
    if (in.console != nullptr)
        in.console->Prendi(n);
    else if (n == 1)
        in.buffer->sbumpc();
}

// Takes one line and its line end, and gives the length of the entry it holds: the bytes
// before the LF, less a CR right before it, up to the first zero byte. The entry's first
// copia.size() bytes are copied into copia, and its length is counted up to copia.size() + 1,
// which is enough to tell that it did not fit.
std::size_t Leggi_Riga(Ingresso &in, std::span<char> copia)
{
    std::size_t lunghezza = 0;
    std::optional<std::size_t> zero;
    bool cr = false;
    char uno;
    for (std::span<const char> pezzo; !(pezzo = Pronti(in, uno)).empty();) {
        const auto *lf = static_cast<const char *>(std::memchr(pezzo.data(), '\n', pezzo.size()));
        const auto testo =
            lf != nullptr ? static_cast<std::size_t>(lf - pezzo.data()) : pezzo.size();
        // A zero byte past copia leaves the entry too long anyway.
        if (testo > 0 && !zero && lunghezza < copia.size()) {
            const std::size_t n = std::min(testo, copia.size() - lunghezza);
            std::memcpy(&copia[lunghezza], pezzo.data(), n);
            if (const auto *z = static_cast<const char *>(std::memchr(pezzo.data(), '\0', n)))
                zero = lunghezza + static_cast<std::size_t>(z - pezzo.data());
        }
        if (testo > 0)
            cr = pezzo[testo - 1] == '\r';
        lunghezza = std::min(lunghezza + testo, copia.size() + 1);
        Prendi(in, lf != nullptr ? testo + 1 : testo);
        if (lf != nullptr)
            return zero ? *zero : lunghezza - (cr ? 1 : 0);
    }
    return zero ? *zero : lunghezza;
}

// Throws away the rest of the line, so that an entry rejected whole is never read twice.
void Scarta_Riga(Ingresso &in)
{
    Leggi_Riga(in, {});
}

// A kind of byte: those from basso to alto, and anche.
struct Classe {
    unsigned char basso, alto, anche;
};

// What formatted input skips in the classic locale: tab to CR, vertical tab and form feed
// among them, and the space.
constexpr Classe Di_Spazio{'\t', '\r', ' '};
constexpr Classe Di_Zero{'0', '0', '0'};
constexpr Classe Di_Cifra{'0', '9', '0'};

bool Appartiene(Classe k, int c)
{
    return (c >= k.basso && c <= k.alto) || c == k.anche;
}

bool E_Cifra(int c)
{
    return Appartiene(Di_Cifra, c);
}

#ifdef __SSE2__
// Which of the sixteen bytes at p are of kind k, as one bit each.
unsigned Sedici(Classe k, const char *p)
{
    const __m128i sedici = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Bytes below basso wrap around to large ones, which stay past the range.
    const __m128i fuori =
        _mm_subs_epu8(_mm_sub_epi8(sedici, _mm_set1_epi8(static_cast<char>(k.basso))),
                      _mm_set1_epi8(static_cast<char>(k.alto - k.basso)));
    const __m128i dentro =
        _mm_or_si128(_mm_cmpeq_epi8(fuori, _mm_setzero_si128()),
                     _mm_cmpeq_epi8(sedici, _mm_set1_epi8(static_cast<char>(k.anche))));
    return static_cast<unsigned>(_mm_movemask_epi8(dentro));
}

// The first byte from p on that is not of kind k: sixteen bytes a test, and once sixteen were
// all of it, 64 a test, since the run is likely long.
const char *Fine_Corsa_Sedici(Classe k, const char *p, const char *fine)
{
    for (; fine - p >= 16; p += 16) {
        if (const unsigned dentro = Sedici(k, p); dentro != 0xFFFF)
            return p + std::countr_one(dentro);
        while (fine - p >= 80 && (Sedici(k, p + 16) & Sedici(k, p + 32) & Sedici(k, p + 48) &
                                  Sedici(k, p + 64)) == 0xFFFF)
            p += 64;
    }
    for (; p < fine && Appartiene(k, static_cast<unsigned char>(*p)); ++p) {
    }
    return p;
}
#endif

constexpr std::uint64_t Ripeti(unsigned char c)
{
    return 0x0101010101010101U * c;
}

// The first byte from p on that is not of kind k, eight bytes a test where they are all below
// 0x80: then sums stay within their bytes, and their high bits tell at least basso, past alto,
// and not anche. The order of the bytes in the word does not matter to the test.
[[maybe_unused]] const char *Fine_Corsa_Parole(Classe k, const char *p, const char *fine)
{
    for (; fine - p >= 8; p += 8) {
        std::uint64_t otto;
        std::memcpy(&otto, p, sizeof otto);
        const std::uint64_t da_basso = otto + Ripeti(0x80 - k.basso);
        const std::uint64_t oltre_alto = otto + Ripeti(0x7F - k.alto);
        const std::uint64_t non_anche = (otto ^ Ripeti(k.anche)) + Ripeti(0x7F);
        if (((otto | (non_anche & ~(da_basso & ~oltre_alto))) & Ripeti(0x80)) != 0)
            break;
    }
    for (; p < fine && Appartiene(k, static_cast<unsigned char>(*p)); ++p) {
    }
    return p;
}

// The first byte from p on that is not of kind k. Where SSE2 is, it scans 64 MiB of blank space
// or digits in 1.05 times what wc -l takes to count the lines of the same bytes; the word test
// takes 1.65 times.
const char *Fine_Corsa(Classe k, const char *p, const char *fine)
{
#ifdef __SSE2__
    return Fine_Corsa_Sedici(k, p, fine);
#else
    return Fine_Corsa_Parole(k, p, fine);
#endif
}

// Takes the run of bytes of kind k that comes next, and gives how many there were.
std::int64_t Salta_Corsa(Ingresso &in, Classe k)
{
    std::int64_t presi = 0;
    char uno;
    for (std::span<const char> pezzo; !(pezzo = Pronti(in, uno)).empty();) {
        const char *inizio = pezzo.data();
        const auto n =
            static_cast<std::size_t>(Fine_Corsa(k, inizio, inizio + pezzo.size()) - inizio);
        Prendi(in, n);
        presi += static_cast<std::int64_t>(n);
        if (n < pezzo.size())
            break;
    }
    return presi;
}

void Salta_Spazi(Ingresso &in)
{
    Salta_Corsa(in, Di_Spazio);
}

/* ---------- Numbers ---------- */

// a + b, held at the limits of 64 bits rather than overflowing.
std::int64_t Somma_Satura(std::int64_t a, std::int64_t b)
{
    constexpr std::int64_t Massimo = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t Minimo = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > Massimo - b)
        return Massimo;
    if (b < 0 && a < Minimo - b)
        return Minimo;
    return a + b;
}

// Takes the sign that may come next: true for a minus.
bool Scandisci_Segno(Ingresso &in)
{
    const int c = Guarda(in);
    if (c == '-' || c == '+')
        Prendi(in, 1);
    return c == '-';
}

// Reads an integer as formatted input reads a decimal one: an optional sign and digits, however
// many, its magnitude held at limite. Empty without a digit; the sign is taken then.
std::optional<std::int64_t> Scandisci_Intero(Ingresso &in, std::int64_t limite)
{
    const bool meno = Scandisci_Segno(in);
    int c = Guarda(in);
    if (!E_Cifra(c))
        return std::nullopt;
    std::int64_t valore = 0;
    for (; E_Cifra(c) && valore < limite; c = Guarda(in)) {
        const int cifra = c - '0';
        valore = valore > (limite - cifra) / 10 ? limite : valore * 10 + cifra;
        Prendi(in, 1);
    }
    // Past the limit the digits change nothing.
    Salta_Corsa(in, Di_Cifra);
    return meno ? -valore : valore;
}

// Significant digits kept of a price: 114 decide every rounding to single precision.
constexpr int Cifre_Prezzo = 114;
// The kept digits, a 1 for the dropped ones, "e", the exponent's sign and three digits, and
// the terminator.
constexpr std::size_t Capacita_Prezzo = Cifre_Prezzo + 1 + 1 + 1 + 3 + 1;

// The float nearest to m times ten to the power e, for m below 2^24 and e from -10 to 10, found
// with integers alone, for speed: with libc++'s strtof instead, a million prices out of range
// take twice as long. Such a value is a normal float, far from both edges.
float Converti_Breve(std::uint32_t m, int e)
{
    // The value is q, and a remainder below it when resto, times two to the power due.
    std::uint64_t q = m;
    int due = 0;
    bool resto = false;
    std::uint64_t dieci = 1;
    for (int i = 0; i < (e < 0 ? -e : e); ++i)
        dieci *= 10;
    if (e >= 0) {
        q *= dieci; // below 2^24 times 10^10, less than 2^58
    } else {
        // Shifted as far as 64 bits allow, the quotient keeps at least 28 bits.
        const int spinta = std::countl_zero(q) - 1;
        q <<= spinta;
        due = -spinta;
        resto = q % dieci != 0;
        q /= dieci;
    }
    // Rounded to 24 bits, ties to even; a remainder makes a tie lean up.
    if (const int via = static_cast<int>(std::bit_width(q)) - 24; via > 0) {
        const std::uint64_t tolti = q & ((std::uint64_t{1} << via) - 1);
        const std::uint64_t meta = std::uint64_t{1} << (via - 1);
        q >>= via;
        due += via;
        if (tolti > meta || (tolti == meta && (resto || (q & 1) != 0)))
            ++q;
    }
    // Below 2^24, or just 2^24: a float exactly, and so is the scaled result.
    return std::ldexp(static_cast<float>(q), due);
}

// The float nearest to the integer in the first cifre bytes of testo times ten to the power
// esponente, correctly rounded and with no locale involved; empty if the library reports it out
// of range. The usual prices, with few digits, are converted alike on every library. The rest go
// to from_chars where the build found that it reads subnormals right (libstdc++ from GCC 12 on,
// MSVC), and to the C library's strtof elsewhere (libc++, and GCC 11's libstdc++, which reports a
// subnormal as out of range); text without a decimal point reads the same in every C locale.
std::optional<float> Converti_Prezzo(std::span<char, Capacita_Prezzo> testo, int cifre,
                                     int esponente)
{
    if (cifre <= 8 && esponente >= -10 && esponente <= 10) {
        std::uint32_t m = 0;
        for (const char c : testo.first(static_cast<std::size_t>(cifre)))
            m = m * 10 + static_cast<std::uint32_t>(c - '0');
        if (m < 1U << 24)
            return Converti_Breve(m, esponente);
    }
    char *fine = testo.data() + cifre;
    *fine++ = 'e';
    fine = std::to_chars(fine, &testo.back(), esponente).ptr;
    *fine = '\0';
#if LIBRO_FROM_CHARS_FLOAT
    float prezzo = 0;
    if (std::from_chars(testo.data(), fine, prezzo).ec != std::errc{})
        return std::nullopt;
    return prezzo;
#else
    errno = 0;
    const float prezzo = std::strtof(testo.data(), nullptr);
    // A subnormal may come with ERANGE too: only 0 or infinity with it are out of range.
    if (errno == ERANGE && (prezzo == 0 || std::isinf(prezzo)))
        return std::nullopt;
    return prezzo;
#endif
}

// The significant digits of a price read so far: its value is 0.<cifre> times ten to the power
// punto, and scartate tells that a non-zero digit was dropped past the kept ones.
struct Mantissa {
    char cifre[Capacita_Prezzo];
    int tenute = 0;
    bool scartate = false;
    std::int64_t punto = 0;
};

// Takes the run of digits that comes next into m, after the point if decimali; false if there
// was none.
bool Scandisci_Cifre(Ingresso &in, Mantissa &m, bool decimali)
{
    bool viste = false;
    for (int c; E_Cifra(c = Guarda(in)); viste = true) {
        if (m.tenute == 0 && c == '0') {
            // Leading zeros only move the point.
            const std::int64_t zeri = Salta_Corsa(in, Di_Zero);
            m.punto = Somma_Satura(m.punto, decimali ? -zeri : 0);
        } else if (m.tenute == Cifre_Prezzo) {
            // Past the kept digits only their number counts, and whether one was not a zero.
            const std::int64_t zeri = Salta_Corsa(in, Di_Zero);
            const std::int64_t altre = Salta_Corsa(in, Di_Cifra);
            m.scartate |= altre > 0;
            m.punto = Somma_Satura(m.punto, decimali ? 0 : zeri + altre);
        } else {
            m.cifre[m.tenute++] = static_cast<char>(c);
            m.punto += decimali ? 0 : 1;
            Prendi(in, 1);
        }
    }
    return viste;
}

// The magnitude of the price that m and the written exponent make.
float Valuta_Prezzo(Mantissa &m, std::int64_t esponente)
{
    if (m.tenute == 0)
        return 0.0F;
    // A non-zero digit stands for all the dropped ones, so that a number just above a halfway
    // point between two floats still rounds up.
    if (m.scartate)
        m.cifre[m.tenute++] = '1';
    const std::int64_t punto = Somma_Satura(m.punto, esponente);
    // Below 10^-46, under half the least subnormal, a price is 0; from 10^39, past the largest
    // float, infinite; between them, it is so where the conversion says it is out of range.
    std::optional<float> prezzo;
    if (punto >= -45 && punto <= 39)
        prezzo = Converti_Prezzo(m.cifre, m.tenute, static_cast<int>(punto) - m.tenute);
    if (!prezzo)
        prezzo = punto > 0 ? std::numeric_limits<float>::infinity() : 0.0F;
    return *prezzo;
}

// Skips blank space and reads a price as formatted input does: a sign, digits, a point and
// digits, an exponent mark, a sign and digits, each part optional but for a digit before the
// exponent mark, which needs one of its own too. Empty when they make no number; what was
// taken of them is gone then. The first byte that cannot belong stays in the input.
std::optional<float> Scandisci_Prezzo(Ingresso &in)
{
    Salta_Spazi(in);
    const bool meno = Scandisci_Segno(in);
    Mantissa m;
    bool viste = Scandisci_Cifre(in, m, false);
    if (Guarda(in) == '.') {
        Prendi(in, 1);
        viste |= Scandisci_Cifre(in, m, true);
    }
    if (!viste)
        return std::nullopt;
    std::optional<std::int64_t> esponente = 0;
    if (const int c = Guarda(in); c == 'e' || c == 'E') {
        Prendi(in, 1);
        esponente = Scandisci_Intero(in, std::numeric_limits<std::int64_t>::max());
        if (!esponente)
            return std::nullopt;
    }
    const float prezzo = Valuta_Prezzo(m, *esponente);
    return meno ? -prezzo : prezzo;
}

// Skips blank space and reads a page count as formatted input reads a decimal integer. Beyond
// 32 bits it is the nearest 32-bit limit.
std::optional<std::int32_t> Scandisci_Pagine(Ingresso &in)
{
    Salta_Spazi(in);
    constexpr std::int64_t Oltre = std::int64_t{1} << 31;
    const std::optional<std::int64_t> pagine = Scandisci_Intero(in, Oltre);
    if (!pagine)
        return std::nullopt;
    return static_cast<std::int32_t>(std::min(*pagine, Oltre - 1));
}

/* ---------- The entry loops ---------- */

// Writes a question, or ends the program with status 1 once the input has ended, since the
// dialogue cannot go on. It does not flush: whoever set up the console flushes before a read
// may wait.
void Chiedi(const Ingresso &in, std::string_view domanda)
{
    if (in.finito)
        std::exit(1);
    Scrivi(domanda);
}

// Asks for one line until its entry holds 1 to campo.size() - 1 bytes, and stores it in campo.
void Leggi_Testo(Ingresso &in, std::string_view domanda, std::span<char> campo)
{
    for (;;) {
        Chiedi(in, domanda);
        const std::size_t voce = Leggi_Riga(in, campo);
        if (voce >= 1 && voce <= campo.size() - 1) {
            campo[voce] = '\0';
            return;
        }
    }
}

float Leggi_Prezzo(Ingresso &in)
{
    for (;;) {
        Chiedi(in, "Inserisci Prezzo: ");
        const std::optional<float> prezzo = Scandisci_Prezzo(in);
        if (!prezzo)
            Scarta_Riga(in);
        // Checked as stored, in single precision: 999.99002 becomes 999.99 and passes.
        else if (*prezzo > 0 && static_cast<double>(*prezzo) <= 999.99)
            return *prezzo;
    }
}

std::int32_t Leggi_Pagine(Ingresso &in)
{
    for (;;) {
        Chiedi(in, "Inserisci pagine: ");
        const std::optional<std::int32_t> pagine = Scandisci_Pagine(in);
        if (!pagine)
            Scarta_Riga(in);
        else if (*pagine >= 1 && *pagine <= 9999)
            return *pagine;
    }
}

/* ---------- The readers ---------- */

// Fills the caller's record field by field from std::cin's buffer, taking no more of it than
// the entries; ends the program with status 1 if the input ends first.
void Leggi_Libro(Libro &libro)
{
    Ingresso in{std::cin.rdbuf(), dynamic_cast<Console *>(std::cin.rdbuf())};
    Scrivi("************* Lettura dati del record ***************\n");
    Leggi_Testo(in, "Inserisci Isbn: ", libro.isbn);
    Leggi_Testo(in, "Inserisci Titolo: ", libro.titolo);
    Leggi_Testo(in, "Inserisci Autore: ", libro.autore);
    Leggi_Testo(in, "Inserisci Casa Editrice: ", libro.casa_editrice);
    libro.prezzo = Leggi_Prezzo(in);
    libro.pagine = Leggi_Pagine(in);
}

Libro Leggi_Libro_F()
{
    Libro libro{};
    Leggi_Libro(libro);
    return libro;
}

/* ---------- The console ---------- */

// Standard input and output through the system's own calls. On Windows a file or a pipe is
// read in binary mode, byte for byte as elsewhere; output stays in text mode, a line end
// written as CR LF.
#ifdef _WIN32
// UTF-16 units asked of the console at a time, far below the 64 KiB that its reads share; a
// longer line takes more reads.
constexpr DWORD Unita_Console = 64;
// Bytes that one UTF-16 unit becomes at most in a code page (GB18030's four).
constexpr std::size_t Byte_Per_Unita = 4;

// What a console read leaves for the next: a console is read as UTF-16 and converted to the
// bytes of its own code page, which are those its byte reads should give, but at code page
// 65001 older consoles give a zero byte for every letter outside ASCII.
struct Sistema {
    bool guardato = false; // whether it is known yet what standard input is
    bool console = false;
    bool inizio_riga = true;
    wchar_t alta = 0; // the first half of a surrogate pair whose second is still to come
    wchar_t unita[Unita_Console + 1];
    char convertiti[Byte_Per_Unita * (Unita_Console + 1)];
    std::size_t da = 0, a = 0; // the converted bytes not handed over yet
};

void Prepara_Ingresso()
{
    // Should it fail, the input is read in text mode, as before.
    if (!_isatty(0))
        static_cast<void>(_setmode(0, _O_BINARY));
}

// Fills s.convertiti with the next line, or as much of it as one read gives; nothing at the
// end of the input, false on an error.
bool Leggi_Console(Sistema &s, HANDLE console)
{
    for (;;) {
        const DWORD tenuta = s.alta != 0 ? 1 : 0;
        s.unita[0] = s.alta;
        DWORD letti = 0;
        if (!ReadConsoleW(console, s.unita + tenuta, Unita_Console, &letti, nullptr))
            return false;
        // The console gives Ctrl-Z as a character: at the start of a line it ends the input,
        // as it does for the console's byte reads.
        if (letti == 0 || (s.inizio_riga && s.unita[0] == L'\x1A'))
            return true;
        DWORD n = tenuta + letti;
        s.inizio_riga = s.unita[n - 1] == L'\n';
        s.alta = 0;
        // Converted alone, half a pair would become a replacement character.
        if (s.unita[n - 1] >= 0xD800 && s.unita[n - 1] <= 0xDBFF)
            s.alta = s.unita[--n];
        if (n == 0)
            continue;
        const UINT pagina = GetConsoleCP();
        if (pagina == 0)
            return false;
        const int convertiti =
            WideCharToMultiByte(pagina, 0, s.unita, static_cast<int>(n), s.convertiti,
                                static_cast<int>(sizeof s.convertiti), nullptr, nullptr);
        if (convertiti <= 0)
            return false;
        s.da = 0;
        s.a = static_cast<std::size_t>(convertiti);
        return true;
    }
}

long Leggi_Sistema(Sistema &s, char *dove, std::size_t quanti)
{
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    if (!s.guardato) {
        DWORD modo;
        s.console = GetConsoleMode(console, &modo) != 0;
        s.guardato = true;
    }
    if (!s.console)
        return _read(0, dove, static_cast<unsigned>(quanti));
    if (s.da == s.a && !Leggi_Console(s, console)) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min(quanti, s.a - s.da);
    std::memcpy(dove, s.convertiti + s.da, n);
    s.da += n;
    return static_cast<long>(n);
}
long Scrivi_Sistema(const char *da, std::size_t quanti)
{
    return _write(1, da, static_cast<unsigned>(quanti));
}
#else
struct Sistema {
};
void Prepara_Ingresso() {}
long Leggi_Sistema(Sistema & /*sistema*/, char *dove, std::size_t quanti)
{
    return ::read(0, dove, quanti);
}
long Scrivi_Sistema(const char *da, std::size_t quanti)
{
    return ::write(1, da, quanti);
}
#endif

Console::int_type Console::underflow()
{
    Svuota();
    if (finita)
        return traits_type::eof();
    std::size_t letti = Riempi(0);
    std::size_t da = 0;
    if (all_inizio) {
        all_inizio = false;
        // A UTF-8 byte order mark, as some editors write, is no byte of the first entry; it
        // may come one byte at a time.
        constexpr std::string_view Marca = "\xEF\xBB\xBF";
        std::size_t altri = letti;
        while (altri > 0 && letti < Marca.size() && Marca.starts_with({ingresso.data(), letti})) {
            altri = Riempi(letti);
            letti += altri;
        }
        // The end of the input came after part of a mark: those bytes are its last.
        finita = altri == 0;
        if (std::string_view(ingresso.data(), letti).starts_with(Marca)) {
            da = Marca.size();
            if (letti == da) {
                letti = Riempi(0);
                da = 0;
            }
        }
    }
    if (letti == 0)
        return traits_type::eof();
    setg(ingresso.data(), ingresso.data() + da, ingresso.data() + letti);
    return traits_type::to_int_type(*gptr());
}

// Reads into the input buffer from byte da on: how many bytes came, 0 at the end of the
// input. What was read of an entry before a read error is no entry.
std::size_t Console::Riempi(std::size_t da)
{
    long letti;
    do
        letti = Leggi_Sistema(sistema, ingresso.data() + da, ingresso.size() - da);
    while (letti < 0 && errno == EINTR);
    if (letti < 0)
        std::exit(1);
    return static_cast<std::size_t>(letti);
}

Console::int_type Console::overflow(int_type c)
{
    if (!Svuota())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

int Console::sync()
{
    return Svuota() ? 0 : -1;
}

// Writes out what is held; after a failed write, nothing more is, and every call fails.
bool Console::Svuota()
{
    for (const char *da = pbase(); da < pptr() && !guasta;) {
        const long scritti = Scrivi_Sistema(da, static_cast<std::size_t>(pptr() - da));
        if (scritti > 0)
            da += scritti;
        else if (scritti == 0 || errno != EINTR)
            guasta = true;
    }
    setp(uscita.data(), uscita.data() + uscita.size());
    return !guasta;
}

} // namespace

/* ---------- main ---------- */

int main(int /*argc*/, char * /*argv*/[])
{
    // Static, so that the stack holds none of them and libro runs in as small a stack as a C
    // program; they are the buffers of std::cin and std::cout, which are the process's anyway.
    static char ingresso[1 << 16];
    static char uscita[1 << 16];
    Sistema sistema;
    Console console(ingresso, uscita, sistema);
    Prepara_Ingresso();
    std::streambuf *vecchio_ingresso = std::cin.rdbuf(&console);
    std::streambuf *vecchia_uscita = std::cout.rdbuf(&console);
    const Libro libro = Leggi_Libro_F();
    Stampa_Libro(libro);
    // A record that could not be written is a failure, not a success.
    const bool scritto = static_cast<bool>(std::cout.flush());
    // The library flushes std::cout once more after main returns, when the console is gone.
    std::cin.rdbuf(vecchio_ingresso);
    std::cout.rdbuf(vecchia_uscita);
    return scritto ? 0 : 2;
}
