// SPDX-License-Identifier: MIT
// libro: asks for the data of one book at the console and prints the record back.
//
// The file, top to bottom:
//   the record, and its printout;
//   the console: the stream buffer that main gives std::cin and std::cout, with the system's
//     reads and writes (POSIX's, or Windows' and its console's) and the UTF-16 conversion just
//     above it;
//   the input as the readers see it: a byte, the bytes at hand, a line, a run of bytes;
//   numbers: the page count's and the price's scanners;
//   the entry loops, one for text and one for each number;
//   the readers, Leggi_Libro and Leggi_Libro_F;
//   main.
// A byte on its way from the system to a field: Console::underflow reads it with Leggi_O_Esci
// (through Leggi_Sistema) into the console's buffer; Guarda and Mostra_Pezzo show it where it
// lies to Leggi_Riga, which copies it into the field and takes it with Prendi; Leggi_Testo
// checks the entry's length.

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

// Writes the bytes as they are, straight to std::cout's buffer: unlike <<, it neither pads to
// nor resets the caller's width. A short write marks the stream bad, as its own write would,
// and unitbuf flushes, as after its own.
void Scrivi(std::string_view testo)
{
    const auto n = static_cast<std::streamsize>(testo.size());
    if (std::cout.rdbuf()->sputn(testo.data(), n) != n)
        std::cout.setstate(std::ios::badbit);
    if ((std::cout.flags() & std::ios::unitbuf) != 0)
        std::cout.flush();
}

void Scrivi_Campo(std::string_view etichetta, std::string_view valore)
{
    Scrivi(etichetta);
    Scrivi(valore);
    Scrivi("\n");
}

// A sign, the digits of the largest float, a point and two decimals.
constexpr std::size_t Capacita_Stampa_Prezzo =
    1 + (std::numeric_limits<float>::max_exponent10 + 1) + 1 + 2;
// A sign and the digits of the largest 32-bit integer.
constexpr std::size_t Capacita_Stampa_Pagine =
    1 + (std::numeric_limits<std::int32_t>::digits10 + 1);

void Stampa_Libro(Libro libro)
{
    // Formatted here, not by the stream: the point as decimal separator and no grouping,
    // whatever locale and flags the caller gave std::cout, and the same bytes as "%.2f".
    char prezzo[Capacita_Stampa_Prezzo];
    char pagine[Capacita_Stampa_Pagine];
    const auto fine_prezzo = std::to_chars(
        prezzo, std::end(prezzo), static_cast<double>(libro.prezzo), std::chars_format::fixed, 2);
    const auto fine_pagine = std::to_chars(pagine, std::end(pagine), libro.pagine);
    // Room for any value: nothing is printed rather than bytes that were never written.
    if (fine_prezzo.ec != std::errc{} || fine_pagine.ec != std::errc{}) {
        std::cout.setstate(std::ios::badbit);
        return;
    }
    Scrivi("************* Scrittura dati del record ***************\n");
    Scrivi_Campo("Isbn: ", libro.isbn);
    Scrivi_Campo("Titolo: ", libro.titolo);
    Scrivi_Campo("Autore: ", libro.autore);
    Scrivi_Campo("Casa Editrice: ", libro.casa_editrice);
    Scrivi_Campo("Prezzo: ", {prezzo, fine_prezzo.ptr});
    Scrivi_Campo("Pagine: ", {pagine, fine_pagine.ptr});
    Scrivi("\n");
}

/* ---------- The console ---------- */

// Standard input and output through the system's own calls, as many bytes as one call gives:
// Leggi_Sistema and Scrivi_Sistema return a count, or -1 with errno set.
#ifdef _WIN32
// UTF-16 units asked of the console at a time, far below the 64 KiB that its reads share; a
// longer line takes more reads.
constexpr DWORD Unita_Console = 64;
// Bytes that one UTF-16 unit becomes at most in a code page (GB18030's four).
constexpr std::size_t Byte_Per_Unita = 4;

// What one read leaves for the next. A console is read as UTF-16 and converted to the bytes
// of its own code page, which are those its byte reads should give, but at code page 65001
// older consoles give a zero byte for every letter outside ASCII.
struct Stato_Sistema {
    bool guardato = false; // whether it is known yet what standard input is
    bool console = false;
    bool inizio_riga = true;
    wchar_t alta = 0; // the first half of a surrogate pair whose second is still to come
    wchar_t unita[Unita_Console + 1];
    char convertiti[Byte_Per_Unita * (Unita_Console + 1)];
    std::size_t da = 0, a = 0; // the converted bytes not handed over yet
};

// Every console event ends the program as Windows' own handler does, with
// STATUS_CONTROL_C_EXIT, where Wine's would end it with status 0, as if a record were printed.
BOOL WINAPI Interrompi(DWORD /*evento*/)
{
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A file or a pipe is read in binary mode, byte for byte as elsewhere; output stays in text
// mode, a line end written as CR LF. Ctrl+C ends the program.
void Prepara_Sistema()
{
    // Should it fail, the input is read in text mode, as before.
    if (!_isatty(0))
        static_cast<void>(_setmode(0, _O_BINARY));
    static_cast<void>(SetConsoleCtrlHandler(Interrompi, TRUE));
}

// Fills s.convertiti with the next line, or as much of it as one read gives; nothing at the
// end of the input, false on an error.
bool Leggi_Console(Stato_Sistema &s, HANDLE console)
{
    for (;;) {
        const DWORD tenuta = s.alta != 0 ? 1 : 0;
        s.unita[0] = s.alta;
        DWORD letti = 0;
        const BOOL letto = ReadConsoleW(console, s.unita + tenuta, Unita_Console, &letti, nullptr);
        // Ctrl+C stops a read with nothing read, which is no end of the input: the handler
        // ends the program meanwhile, or the read goes on where Ctrl+C is ignored.
        if (letti == 0 && GetLastError() == ERROR_OPERATION_ABORTED)
            continue;
        if (!letto)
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

long Leggi_Sistema(Stato_Sistema &s, char *dove, std::size_t quanti)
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

// At a console the bytes go through WriteFile, which shows them in the console's code page:
// msvcrt's _write shows them, under Wine, as if each byte were the UTF-16 unit of its value.
// CR LF is written in a call of its own, so that no character is split between two calls;
// after a short write of it, the CR is written again, which changes nothing on the screen.
long Scrivi_Sistema(const char *da, std::size_t quanti)
{
    const auto uscita = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    DWORD modo;
    if (!GetConsoleMode(uscita, &modo))
        return _write(1, da, static_cast<unsigned>(quanti));
    const auto *lf = static_cast<const char *>(std::memchr(da, '\n', quanti));
    const bool a_capo = lf == da;
    const std::size_t testo = lf != nullptr ? static_cast<std::size_t>(lf - da) : quanti;
    DWORD scritti = 0;
    if (!WriteFile(uscita, a_capo ? "\r\n" : da, static_cast<DWORD>(a_capo ? 2 : testo), &scritti,
                   nullptr)) {
        errno = EIO;
        return -1;
    }
    return static_cast<long>(a_capo ? scritti / 2 : scritti);
}

// Whether standard input is the console, once it has been read.
bool E_Terminale(const Stato_Sistema &s)
{
    return s.console;
}

// Whether libro has a console of its own, as Explorer gives it: standard input and output are
// that console, and no other process is attached to it.
bool Console_Propria()
{
    DWORD modo;
    // Room for one: a longer list gives only its length.
    DWORD processi[1];
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(0)), &modo) &&
           GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(1)), &modo) &&
           GetConsoleProcessList(processi, std::size(processi)) == 1;
}

// Keeps a console of its own open, and the record on it, until Enter is pressed again.
void Attendi_Invio()
{
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    // Keys typed ahead answer no question yet asked; the rest of the page count's line waits
    // in std::cin's buffer, which is not read here.
    static_cast<void>(FlushConsoleInputBuffer(console));
    Scrivi("Premi Invio per chiudere la finestra.\n");
    std::cout.flush();
    // The console's line mode ends a read only with Enter; an error ends the wait too.
    wchar_t riga[Unita_Console];
    DWORD letti;
    static_cast<void>(ReadConsoleW(console, riga, Unita_Console, &letti, nullptr));
}
#else
// POSIX's read leaves nothing for the next.
struct Stato_Sistema {
};

void Prepara_Sistema() {}

long Leggi_Sistema(Stato_Sistema & /*stato*/, char *dove, std::size_t quanti)
{
    return ::read(0, dove, quanti);
}

long Scrivi_Sistema(const char *da, std::size_t quanti)
{
    return ::write(1, da, quanti);
}

bool E_Terminale(const Stato_Sistema & /*stato*/)
{
    return ::isatty(0) == 1;
}

// A terminal's window is the terminal's, and stays.
bool Console_Propria()
{
    return false;
}

void Attendi_Invio() {}
#endif

// UTF-16 input, which some Windows editors and shells write, is read as its UTF-8 form: what one
// piece of it leaves for the next.
struct Utf16 {
    bool big_endian = false;
    int byte_sospeso = -1; // the first byte of a unit whose second has not come yet
    char16_t alta = 0;     // a high surrogate whose low one has not come yet
};

constexpr char32_t Sostituto = 0xFFFD;

// Writes c as UTF-8 from out on, and gives the end.
char *Scrivi_Utf8(char32_t c, char *out)
{
    const auto byte = [](char32_t b) { return static_cast<char>(b); };
    if (c < 0x80) {
        *out++ = byte(c);
    } else if (c < 0x800) {
        *out++ = byte(0xC0 | c >> 6);
        *out++ = byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = byte(0xE0 | c >> 12);
        *out++ = byte(0x80 | (c >> 6 & 0x3F));
        *out++ = byte(0x80 | (c & 0x3F));
    } else {
        *out++ = byte(0xF0 | c >> 18);
        *out++ = byte(0x80 | (c >> 12 & 0x3F));
        *out++ = byte(0x80 | (c >> 6 & 0x3F));
        *out++ = byte(0x80 | (c & 0x3F));
    }
    return out;
}

// Converts the UTF-16 bytes of grezzo into UTF-8 from out on, and gives the end; a unit or a
// surrogate pair cut by the end of grezzo waits in u for the next piece. A lone surrogate is
// U+FFFD.
char *Converti_Utf16(Utf16 &u, std::span<const char> grezzo, char *out)
{
    for (const char c : grezzo) {
        const unsigned b = static_cast<unsigned char>(c);
        if (u.byte_sospeso < 0) {
            u.byte_sospeso = static_cast<int>(b);
            continue;
        }
        const auto primo = static_cast<unsigned>(u.byte_sospeso);
        const auto unita = static_cast<char16_t>(u.big_endian ? primo << 8 | b : b << 8 | primo);
        u.byte_sospeso = -1;
        const bool bassa = unita >= 0xDC00 && unita <= 0xDFFF;
        if (u.alta != 0 && bassa) {
            out =
                Scrivi_Utf8(0x10000 + (char32_t{u.alta} - 0xD800) * 0x400 + (unita - 0xDC00), out);
            u.alta = 0;
            continue;
        }
        if (u.alta != 0)
            out = Scrivi_Utf8(Sostituto, out);
        u.alta = 0;
        if (unita >= 0xD800 && unita <= 0xDBFF)
            u.alta = unita;
        else
            out = Scrivi_Utf8(bassa ? Sostituto : unita, out);
    }
    return out;
}

// At the end of the input: a surrogate pair or a unit left incomplete is U+FFFD.
char *Chiudi_Utf16(const Utf16 &u, char *out)
{
    if (u.alta != 0)
        out = Scrivi_Utf8(Sostituto, out);
    if (u.byte_sospeso >= 0)
        out = Scrivi_Utf8(Sostituto, out);
    return out;
}

// The buffer of both std::cin and std::cout that main sets up, so that no C++ library's
// buffering decides when a prompt shows: it writes out what it holds just before a read, which
// may wait. A prompt is thus on the screen before anyone is asked to type, however much of a
// line is already in, while output to a file still goes in whole buffers. The readers scan the
// bytes it has read where they lie. A read error ends the program with status 1; a write
// error shows when std::cout is flushed. It is the program's one class with behaviour, since a
// stream buffer has to be one.
class Console : public std::streambuf
{
  public:
    // Bytes of UTF-16 go into utf16_letti, and their UTF-8 into lettura, which holds at least
    // three times as many and three more.
    Console(std::span<char> lettura, std::span<char> utf16_letti, std::span<char> scrittura,
            Stato_Sistema &stato)
        : ingresso(lettura), grezzo(utf16_letti), uscita(scrittura), sistema(stato)
    {
        setp(uscita.data(), uscita.data() + uscita.size());
    }

    // The bytes read and not taken yet.
    std::span<const char> Mostra_Letti() const { return {gptr(), egptr()}; }
    // Takes n of them.
    void Consuma(std::size_t n) { gbump(static_cast<int>(n)); }

  private:
    // Reads into dove, and gives how many bytes came: 0 at the end of the input. On a read
    // error it ends the program with status 1, since what was read of an entry is no entry.
    std::size_t Leggi_O_Esci(std::span<char> dove)
    {
        long letti;
        do
            letti = Leggi_Sistema(sistema, dove.data(), dove.size());
        while (letti < 0 && errno == EINTR);
        if (letti < 0)
            std::exit(1);
        return static_cast<std::size_t>(letti);
    }

    // Reads the first bytes of the input, where a byte order mark, as some editors write, is no
    // byte of the first entry; after a UTF-16 one, the input is read as its UTF-8 form, unless
    // a terminal typed it. A mark may come one byte a read. Gives the end of the bytes read, and
    // in inizio where the first entry begins.
    std::size_t Leggi_Inizio(std::size_t &inizio)
    {
        constexpr std::string_view Utf8 = "\xEF\xBB\xBF";
        constexpr std::string_view Utf16_Le = "\xFF\xFE";
        constexpr std::string_view Utf16_Be = "\xFE\xFF";
        all_inizio = false;
        std::size_t letti = 0;
        const auto in_parte = [&](std::string_view marca) {
            return letti < marca.size() && marca.starts_with({ingresso.data(), letti});
        };
        do {
            // No more than the UTF-16 conversion takes at once, in case it is needed.
            const std::size_t altri = Leggi_O_Esci(ingresso.subspan(letti, grezzo.size() - letti));
            // The end of the input after part of a mark: those bytes are its last, and the
            // end is not asked for again, since a terminal would wait for it.
            alla_fine = altri == 0;
            letti += altri;
        } while (!alla_fine && (in_parte(Utf8) || in_parte(Utf16_Le) || in_parte(Utf16_Be)));
        const std::string_view letto(ingresso.data(), letti);
        if ((letto.starts_with(Utf16_Le) || letto.starts_with(Utf16_Be)) && !E_Terminale(sistema)) {
            utf16 = Utf16{letto.starts_with(Utf16_Be)};
            std::memcpy(grezzo.data(), letto.data() + 2, letti - 2);
            return Converti(letti > 2 ? letti - 2 : Leggi_O_Esci(grezzo));
        }
        if (!letto.starts_with(Utf8))
            return letti;
        if (letti > Utf8.size()) {
            inizio = Utf8.size();
            return letti;
        }
        return Leggi_O_Esci(ingresso);
    }

    // Reads the next bytes of the input into the input buffer, and gives their end.
    std::size_t Leggi_Seguito()
    {
        if (!utf16)
            return Leggi_O_Esci(ingresso);
        return Converti(Leggi_O_Esci(grezzo));
    }

    // Converts the first n bytes of grezzo, none at the end of the input, and more of the input
    // until some UTF-8 comes of them or the input ends, into the input buffer; gives their end.
    std::size_t Converti(std::size_t n)
    {
        for (;;) {
            char *fine = ingresso.data();
            if (n == 0) {
                alla_fine = true;
                fine = Chiudi_Utf16(*utf16, fine);
            } else {
                fine = Converti_Utf16(*utf16, grezzo.first(n), fine);
            }
            if (fine != ingresso.data() || alla_fine)
                return static_cast<std::size_t>(fine - ingresso.data());
            n = Leggi_O_Esci(grezzo);
        }
    }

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
        setp(uscita.data(), uscita.data() + uscita.size());
        return !guasta;
    }

  protected:
    int_type underflow() override
    {
        // Before a read that may wait, whatever prompt is held shows.
        Svuota();
        if (alla_fine)
            return traits_type::eof();
        std::size_t inizio = 0;
        const std::size_t fine = all_inizio ? Leggi_Inizio(inizio) : Leggi_Seguito();
        if (fine == 0)
            return traits_type::eof();
        setg(ingresso.data(), ingresso.data() + inizio, ingresso.data() + fine);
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
    std::span<char> ingresso;
    std::span<char> grezzo;
    std::span<char> uscita;
    Stato_Sistema &sistema;
    std::optional<Utf16> utf16; // once the input has begun with a UTF-16 mark
    bool guasta = false;
    bool all_inizio = true;
    bool alla_fine = false;
};

/* ---------- The input ---------- */

constexpr int Fine = std::char_traits<char>::eof();

// The input as the entry loops see it: std::cin's buffer, used through its own public calls
// only, so that the stream's flags, locale and exceptions play no part; the program's console,
// if that is the buffer; and whether the input is at its end. A buffer that throws passes the
// exception on to the caller.
struct Ingresso {
    std::streambuf *buffer;
    Console *console = nullptr;
    bool alla_fine = false;
};

// The next byte of the input, left in it; Fine at its end, which is not asked for again,
// since a terminal would wait for more. On the console a read error ends the program.
int Guarda(Ingresso &in)
{
    if (in.alla_fine)
        return Fine;
    const int c = in.buffer->sgetc();
    if (std::streambuf::traits_type::eq_int_type(c, Fine))
        in.alla_fine = true;
    return c;
}

// The bytes of the input at hand: at least one unless the input has ended. The console's are
// shown where they lie, since a byte at a time the scans below miss their benchmark target;
// any other buffer gives one byte at a time, copied into uno, since its get area is its own.
std::span<const char> Mostra_Pezzo(Ingresso &in, char &uno)
{
    const int c = Guarda(in);
    if (c == Fine)
        return {};
    if (in.console != nullptr)
        return in.console->Mostra_Letti();
    uno = static_cast<char>(c);
    return {&uno, 1};
}

// Takes n of the bytes Mostra_Pezzo gave.
void Prendi(Ingresso &in, std::size_t n)
{
    if (in.console != nullptr)
        in.console->Consuma(n);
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
    for (std::span<const char> pezzo; !(pezzo = Mostra_Pezzo(in, uno)).empty();) {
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

// A set of bytes: those from primo to ultimo, and altro.
struct Insieme {
    unsigned char primo, ultimo, altro;
};

// What formatted input skips in the classic locale: tab to CR, vertical tab and form feed
// among them, and the space.
constexpr Insieme Spazi{'\t', '\r', ' '};
constexpr Insieme Zeri{'0', '0', '0'};
constexpr Insieme Cifre{'0', '9', '0'};

bool Appartiene(Insieme k, unsigned char c)
{
    // One compare for the range: bytes below primo wrap around to large ones, past it.
    const auto da_primo = static_cast<unsigned char>(c - k.primo);
    const auto ampiezza = static_cast<unsigned char>(k.ultimo - k.primo);
    return da_primo <= ampiezza || c == k.altro;
}

// The first byte from p on that is not in k. Whole blocks are tested with no branch per byte,
// which compilers turn into vector code; a byte at a time, the scans would miss their
// benchmark target. The set is known when compiling, since with it known only at run time
// Clang's vector code misses the target too.
template <Insieme k> const char *Trova_Fine_Corsa(const char *p, const char *fine)
{
    constexpr std::ptrdiff_t Blocco = 64;
    for (; fine - p >= Blocco; p += Blocco) {
        // A count in a byte, of which GCC makes better vector code than of a bool or a wider
        // count.
        unsigned char membri = 0;
        for (std::ptrdiff_t i = 0; i < Blocco; ++i)
            membri += Appartiene(k, static_cast<unsigned char>(p[i]));
        if (membri < Blocco)
            break;
    }
    while (p < fine && Appartiene(k, static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Takes the run of bytes in k that comes next, and gives how many there were.
template <Insieme k> std::int64_t Salta_Corsa(Ingresso &in)
{
    std::int64_t presi = 0;
    char uno;
    for (std::span<const char> pezzo; !(pezzo = Mostra_Pezzo(in, uno)).empty();) {
        const char *inizio = pezzo.data();
        const auto n =
            static_cast<std::size_t>(Trova_Fine_Corsa<k>(inizio, inizio + pezzo.size()) - inizio);
        Prendi(in, n);
        presi += static_cast<std::int64_t>(n);
        if (n < pezzo.size())
            break;
    }
    return presi;
}

void Salta_Spazi(Ingresso &in)
{
    Salta_Corsa<Spazi>(in);
}

/* ---------- Numbers ---------- */

bool E_Cifra(int c)
{
    return c >= '0' && c <= '9';
}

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
    Salta_Corsa<Cifre>(in);
    return meno ? -valore : valore;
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

// Significant digits kept of a price: 114 decide every rounding to single precision.
constexpr int Cifre_Prezzo = 114;
// The kept digits, a 1 for the dropped ones, "e", the exponent's sign and three digits, and
// the terminator.
constexpr std::size_t Capacita_Prezzo = Cifre_Prezzo + 1 + 1 + 1 + 3 + 1;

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
            const std::int64_t zeri = Salta_Corsa<Zeri>(in);
            m.punto = Somma_Satura(m.punto, decimali ? -zeri : 0);
        } else if (m.tenute == Cifre_Prezzo) {
            // Past the kept digits only their number counts, and whether one was not a zero.
            const std::int64_t zeri = Salta_Corsa<Zeri>(in);
            const std::int64_t altre = Salta_Corsa<Cifre>(in);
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

// The float nearest to the integer in the first cifre digits of m times ten to the power e,
// for the prices people type, at most 8 digits and e from -10 to 10; empty for the others. Such
// an integer below 2^24 and such a power of ten are floats exactly, and IEEE arithmetic rounds
// the product or quotient of two floats correctly. Through strtof alone, the prices out of
// range in the benchmark miss their target.
std::optional<float> Converti_Breve(const Mantissa &m, std::int64_t e)
{
    static_assert(std::numeric_limits<float>::is_iec559);
    if (m.tenute > 8 || e < -10 || e > 10)
        return std::nullopt;
    std::uint32_t intero = 0;
    for (int i = 0; i < m.tenute; ++i)
        intero = intero * 10 + static_cast<std::uint32_t>(m.cifre[i] - '0');
    if (intero >= std::uint32_t{1} << 24)
        return std::nullopt;
    float potenza = 1;
    for (std::int64_t i = 0; i < (e < 0 ? -e : e); ++i)
        potenza *= 10;
    const auto valore = static_cast<float>(intero);
    return e < 0 ? valore / potenza : valore * potenza;
}

// The float nearest to m times ten to the power esponente; infinity or 0 where it lies beyond
// the floats. Beyond the short conversion, the C library's strtof rounds correctly, and text
// with no decimal point reads alike in every C locale.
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
    // float, infinite; the exponent written for strtof stays short.
    if (punto < -45)
        return 0.0F;
    if (punto > 39)
        return std::numeric_limits<float>::infinity();
    if (const std::optional<float> breve = Converti_Breve(m, punto - m.tenute))
        return *breve;
    char *fine = m.cifre + m.tenute;
    *fine++ = 'e';
    fine = std::to_chars(fine, std::end(m.cifre) - 1, punto - m.tenute).ptr;
    *fine = '\0';
    // Out of range it reports ERANGE along with 0 or infinity, the values wanted here.
    return std::strtof(m.cifre, nullptr);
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

/* ---------- The entry loops ---------- */

// Writes a question, or ends the program with status 1 once the input has ended, since the
// dialogue cannot go on. The console writes it out itself before a read may wait; a caller's
// buffer gets what formatted input gives it, a flush of the stream tied to std::cin.
void Chiedi_O_Esci(const Ingresso &in, std::string_view domanda)
{
    if (in.alla_fine)
        std::exit(1);
    Scrivi(domanda);
    if (in.console == nullptr && std::cin.tie() != nullptr)
        std::cin.tie()->flush();
}

// Asks for one line until its entry holds 1 to campo.size() - 1 bytes, and stores it in campo.
void Leggi_Testo(Ingresso &in, std::string_view domanda, std::span<char> campo)
{
    for (;;) {
        Chiedi_O_Esci(in, domanda);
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
        Chiedi_O_Esci(in, "Inserisci Prezzo: ");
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
        Chiedi_O_Esci(in, "Inserisci pagine: ");
        const std::optional<std::int32_t> pagine = Scandisci_Pagine(in);
        if (!pagine)
            Scarta_Riga(in);
        else if (*pagine >= 1 && *pagine <= 9999)
            return *pagine;
    }
}

/* ---------- The readers ---------- */

// Fills the caller's record field by field from std::cin's buffer, taking no more of it than
// the entries; ends the program with status 1 if the input ends first, or on the console if
// it cannot be read.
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

} // namespace

/* ---------- main ---------- */

int main(int /*argc*/, char * /*argv*/[])
{
    // Asked first, while only libro can be attached to a console of its own: a debugger or
    // another program that attaches later would make it look shared.
    const bool propria = Console_Propria();
    // Static, so that the stack holds none of them and libro runs in as small a stack as a C
    // program; they are the buffers of std::cin and std::cout, which are the process's anyway.
    static char ingresso[1 << 16];
    static char utf16[sizeof ingresso / 4];
    static char uscita[1 << 16];
    Stato_Sistema stato;
    Console console(ingresso, utf16, uscita, stato);
    Prepara_Sistema();
    std::streambuf *vecchio_ingresso = std::cin.rdbuf(&console);
    std::streambuf *vecchia_uscita = std::cout.rdbuf(&console);
    const Libro libro = Leggi_Libro_F();
    Stampa_Libro(libro);
    // A record that could not be written is a failure, not a success.
    const bool scritto = static_cast<bool>(std::cout.flush());
    // A window of its own would close with the record before anyone could read it.
    if (propria && scritto)
        Attendi_Invio();
    // The library flushes std::cout once more after main returns, when the console is gone.
    std::cin.rdbuf(vecchio_ingresso);
    std::cout.rdbuf(vecchia_uscita);
    return scritto ? 0 : 2;
}
