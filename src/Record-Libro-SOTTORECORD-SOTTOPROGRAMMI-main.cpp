// SPDX-License-Identifier: MIT
// libro: asks for the data of one book at the console and prints the record back.
//
// The file follows a byte from the system to a field of the record, and the record out again:
//   the record;
//   the system's reads and writes, POSIX's or Windows' and its console's: Leggi_Sistema,
//     through Leggi_Console at a Windows console, and Leggi_O_Esci, the one read-error path;
//     Scrivi_Sistema;
//   the start of the input, Leggi_Sorgente: Leggi_Inizio drops a UTF-8 mark, and after a
//     UTF-16 one Leggi_Utf16 hands up the UTF-8 that Converti_Utf16 and Scrivi_Utf8 make, and
//     Chiudi_Utf16 at the end;
//   the console, the stream buffer of std::cin and std::cout that main sets up: it holds those
//     bytes, shows them where they lie (Mostra) and takes them (Prendi), and writes out a
//     prompt before a read that may wait (Svuota);
//   the input as the entry loops read it: Guarda, a byte; Leggi_Riga, a line; Salta_Corsa,
//     through Trova_Fine_Corsa, a run of bytes;
//   numbers: Scandisci_Pagine and Scandisci_Prezzo;
//   the entry loops, Leggi_Testo, Leggi_Prezzo and Leggi_Pagine, which ask with Chiedi_O_Esci
//     and write with Scrivi;
//   the readers, Leggi_Libro and Leggi_Libro_F;
//   the printout, Stampa_Libro;
//   main, which in a window of its own (Console_Propria) waits for Enter after the record
//     (Attendi_Invio).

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

/* ---------- The system's reads and writes ---------- */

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

// Reads a file or a pipe in binary mode, byte for byte as elsewhere, leaves output in text mode,
// a line end written as CR LF, and makes Ctrl+C end the program.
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
        // ends the program meanwhile, or the read goes on where Ctrl+C is ignored. Windows
        // says ERROR_OPERATION_ABORTED; Wine, that the read succeeded.
        if (letti == 0 && (letto || GetLastError() == ERROR_OPERATION_ABORTED))
            continue;
        if (!letto)
            return false;
        // The console gives Ctrl-Z as a character: at the start of a line it ends the input,
        // as it does for the console's byte reads.
        if (s.inizio_riga && s.unita[0] == L'\x1A')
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
// CR LF is written in a call of its own, so that no character is split between two calls; a
// short write of it counts as none.
long Scrivi_Sistema(const char *da, std::size_t quanti)
{
    const auto uscita = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    DWORD modo;
    if (!GetConsoleMode(uscita, &modo))
        return _write(1, da, static_cast<unsigned>(quanti));
    const auto *lf = static_cast<const char *>(std::memchr(da, '\n', quanti));
    const bool a_capo = lf == da;
    const std::size_t prima_del_lf = lf != nullptr ? static_cast<std::size_t>(lf - da) : quanti;
    DWORD scritti = 0;
    if (!WriteFile(uscita, a_capo ? "\r\n" : da, static_cast<DWORD>(a_capo ? 2 : prima_del_lf),
                   &scritti, nullptr)) {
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

// Waits at a console of its own for a new Enter.
void Attendi_Invio()
{
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    // Keys typed ahead answer no question yet asked; the rest of the page count's line waits
    // in std::cin's buffer, which is not read here.
    static_cast<void>(FlushConsoleInputBuffer(console));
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

// Reads into dove and gives how many bytes came, 0 at the end of the input, or ends the
// program with status 1 on a read error.
std::size_t Leggi_O_Esci(Stato_Sistema &sistema, std::span<char> dove)
{
    long letti;
    do
        letti = Leggi_Sistema(sistema, dove.data(), dove.size());
    while (letti < 0 && errno == EINTR);
    // What was read of an entry is no entry.
    if (letti < 0)
        std::exit(1);
    return static_cast<std::size_t>(letti);
}

/* ---------- The start of the input ---------- */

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

// Converts the UTF-16 bytes of grezzo into UTF-8 from out on and gives the end, a lone
// surrogate as U+FFFD; a unit or a surrogate pair cut by the end of grezzo waits in u.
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

// The bytes that the console holds of one read.
constexpr std::size_t Capacita_Lettura = std::size_t{1} << 16;
// The bytes of one read of UTF-16, or of the input's first: a quarter of the console's, since
// the buffers are data that a tight limit counts.
constexpr std::size_t Capacita_Grezzo = Capacita_Lettura / 4;
// Their UTF-8 fits the console: each unit of two bytes becomes three bytes at most, and half a
// pair held over from the read before three more.
static_assert(Capacita_Grezzo / 2 * 3 + 3 <= Capacita_Lettura);

// The input below the console: the system's, after a mark at its start.
struct Sorgente {
    std::span<char, Capacita_Grezzo> grezzo; // UTF-16 as read, and the first bytes
    Stato_Sistema sistema{};
    bool iniziata = false;        // whether its first bytes have been looked at for a mark
    std::optional<Utf16> utf16{}; // after a UTF-16 mark
    bool finita = false; // whether its end has been read, which is not asked for again, since
                         // a terminal would wait for another
};

// Reads the input's first bytes, and more while they may begin a mark, and gives how many bytes
// of their UTF-8 came into dove: a UTF-8 mark is dropped, and after a UTF-16 one the input is
// UTF-16 unless a terminal typed it.
std::size_t Leggi_Inizio(Sorgente &s, std::span<char, Capacita_Lettura> dove)
{
    // The marks that some editors write.
    constexpr std::string_view Utf8 = "\xEF\xBB\xBF";
    constexpr std::string_view Utf16_Le = "\xFF\xFE";
    constexpr std::string_view Utf16_Be = "\xFE\xFF";
    std::size_t letti = 0;
    const auto in_parte = [&](std::string_view marca) {
        return letti < marca.size() && marca.starts_with({s.grezzo.data(), letti});
    };
    // Into grezzo, where UTF-16 is converted from, and any other bytes copied; after part of a
    // mark, the end of the input makes those bytes its last.
    do {
        const std::size_t altri = Leggi_O_Esci(s.sistema, s.grezzo.subspan(letti));
        s.finita = altri == 0;
        letti += altri;
    } while (!s.finita && (in_parte(Utf8) || in_parte(Utf16_Le) || in_parte(Utf16_Be)));
    std::string_view letto(s.grezzo.data(), letti);
    if ((letto.starts_with(Utf16_Le) || letto.starts_with(Utf16_Be)) && !E_Terminale(s.sistema)) {
        s.utf16 = Utf16{letto.starts_with(Utf16_Be)};
        return static_cast<std::size_t>(
            Converti_Utf16(*s.utf16, letto.substr(Utf16_Le.size()), dove.data()) - dove.data());
    }
    if (letto.starts_with(Utf8))
        letto.remove_prefix(Utf8.size());
    std::memcpy(dove.data(), letto.data(), letto.size());
    return letto.size();
}

// Reads UTF-16 and gives how many bytes of its UTF-8 came into dove.
std::size_t Leggi_Utf16(Sorgente &s, std::span<char, Capacita_Lettura> dove)
{
    const std::size_t letti = Leggi_O_Esci(s.sistema, s.grezzo);
    s.finita = letti == 0;
    char *fine = s.finita ? Chiudi_Utf16(*s.utf16, dove.data())
                          : Converti_Utf16(*s.utf16, s.grezzo.first(letti), dove.data());
    return static_cast<std::size_t>(fine - dove.data());
}

// Reads the input's next bytes into dove, and gives how many came: 0 at its end.
std::size_t Leggi_Sorgente(Sorgente &s, std::span<char, Capacita_Lettura> dove)
{
    std::size_t letti = 0;
    if (!s.iniziata) {
        s.iniziata = true;
        letti = Leggi_Inizio(s, dove);
    }
    // A mark alone, or UTF-16 that makes no whole character yet, gives nothing.
    while (letti == 0 && !s.finita) {
        if (s.utf16) {
            letti = Leggi_Utf16(s, dove);
        } else {
            letti = Leggi_O_Esci(s.sistema, dove);
            s.finita = letti == 0;
        }
    }
    return letti;
}

/* ---------- The console ---------- */

// The buffer of both std::cin and std::cout that main sets up, which holds the input's bytes
// and writes out what it holds just before a read, which may wait: a prompt is thus on the
// screen before anyone is asked to type, however much of a line is already in, while output to
// a file still goes in whole buffers, and no C++ library's buffering decides. It is the
// program's one class with behaviour, since a stream buffer has to be one.
class Console : public std::streambuf
{
  public:
    Console(Sorgente &s, std::span<char, Capacita_Lettura> l, std::span<char> u)
        : sorgente(s), lettura(l), uscita(u)
    {
        setp(uscita.data(), uscita.data() + uscita.size());
    }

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
        setp(uscita.data(), uscita.data() + uscita.size());
        return !guasta;
    }

  protected:
    int_type underflow() override
    {
        // Before a read that may wait, whatever prompt is held shows.
        Svuota();
        const std::size_t letti = Leggi_Sorgente(sorgente, lettura);
        if (letti == 0)
            return traits_type::eof();
        setg(lettura.data(), lettura.data(), lettura.data() + letti);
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

  public:
    // The bytes read and not taken yet, after a read if there are none: empty at the end of the
    // input.
    std::span<const char> Mostra()
    {
        if (traits_type::eq_int_type(sgetc(), traits_type::eof()))
            return {};
        return {gptr(), egptr()};
    }
    // Takes n of the bytes shown.
    void Prendi(std::size_t n) { gbump(static_cast<int>(n)); }
    // Whether every byte of the input has been taken.
    bool Finita() const { return gptr() == egptr() && sorgente.finita; }

  private:
    Sorgente &sorgente;
    std::span<char, Capacita_Lettura> lettura;
    std::span<char> uscita;
    bool guasta = false;
};

/* ---------- The input as the entry loops read it ---------- */

constexpr int Nessun_Byte = std::char_traits<char>::eof();

// The next byte of the input, left in it; Nessun_Byte at its end.
int Guarda(Console &in)
{
    const std::span<const char> pezzo = in.Mostra();
    return pezzo.empty() ? Nessun_Byte : static_cast<unsigned char>(pezzo.front());
}

// Takes one line and its line end, copies the first copia.size() bytes of its entry (the bytes
// before the LF, less a CR right before it, up to the first zero byte) into copia, and gives
// the entry's length, counted up to copia.size() + 1, enough to tell that it did not fit.
std::size_t Leggi_Riga(Console &in, std::span<char> copia)
{
    std::size_t lunghezza = 0;
    std::optional<std::size_t> zero;
    bool cr = false;
    for (std::span<const char> pezzo; !(pezzo = in.Mostra()).empty();) {
        const auto *lf = static_cast<const char *>(std::memchr(pezzo.data(), '\n', pezzo.size()));
        const auto davanti =
            lf != nullptr ? static_cast<std::size_t>(lf - pezzo.data()) : pezzo.size();
        // A zero byte past copia leaves the entry too long anyway.
        if (davanti > 0 && !zero && lunghezza < copia.size()) {
            const std::size_t n = std::min(davanti, copia.size() - lunghezza);
            std::memcpy(&copia[lunghezza], pezzo.data(), n);
            if (const auto *z = static_cast<const char *>(std::memchr(pezzo.data(), '\0', n)))
                zero = lunghezza + static_cast<std::size_t>(z - pezzo.data());
        }
        if (davanti > 0)
            cr = pezzo[davanti - 1] == '\r';
        lunghezza = std::min(lunghezza + davanti, copia.size() + 1);
        in.Prendi(lf != nullptr ? davanti + 1 : davanti);
        if (lf != nullptr)
            return zero ? *zero : lunghezza - (cr ? 1 : 0);
    }
    return zero ? *zero : lunghezza;
}

// Throws away the rest of the line, so that an entry rejected whole is never read twice.
void Scarta_Riga(Console &in)
{
    Leggi_Riga(in, {});
}

// What formatted input skips in the classic locale: tab to CR, vertical tab and form feed among
// them, and the space.
constexpr bool E_Spazio(unsigned char c)
{
    // A range in one compare, which vector code keeps in bytes: those below it wrap round past.
    return static_cast<unsigned char>(c - '\t') <= '\r' - '\t' || c == ' ';
}
constexpr bool E_Zero(unsigned char c)
{
    return c == '0';
}
constexpr bool E_Cifra(unsigned char c)
{
    return static_cast<unsigned char>(c - '0') <= 9;
}

// The first byte from p on that is not in the set.
template <bool E_Membro(unsigned char)>
const char *Trova_Fine_Corsa(const char *p, const char *fine)
{
    // Whole blocks are tested with no branch per byte, which compilers turn into vector code: a
    // byte at a time, the scans miss their benchmark target against wc -l. The set is known
    // when compiling, since with it known only at run time Clang's vector code misses it too.
    constexpr std::ptrdiff_t Blocco = 64;
    for (; fine - p >= Blocco; p += Blocco) {
        // A count in a byte, of which GCC makes better vector code than of a bool or a wider
        // count.
        unsigned char membri = 0;
        for (std::ptrdiff_t i = 0; i < Blocco; ++i)
            membri += E_Membro(static_cast<unsigned char>(p[i]));
        if (membri < Blocco)
            break;
    }
    while (p < fine && E_Membro(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// Takes the run of bytes in the set that comes next, and gives how many there were.
template <bool E_Membro(unsigned char)> std::int64_t Salta_Corsa(Console &in)
{
    // Scanned where they lie, since a byte at a time they miss the same target.
    std::int64_t presi = 0;
    for (std::span<const char> pezzo; !(pezzo = in.Mostra()).empty();) {
        const char *inizio = pezzo.data();
        const auto n = static_cast<std::size_t>(
            Trova_Fine_Corsa<E_Membro>(inizio, inizio + pezzo.size()) - inizio);
        in.Prendi(n);
        presi += static_cast<std::int64_t>(n);
        if (n < pezzo.size())
            break;
    }
    return presi;
}

/* ---------- Numbers ---------- */

// Whether c, a byte or Nessun_Byte, is a digit.
bool E_Cifra(int c)
{
    return c != Nessun_Byte && E_Cifra(static_cast<unsigned char>(c));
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
bool Scandisci_Segno(Console &in)
{
    const int c = Guarda(in);
    if (c == '-' || c == '+')
        in.Prendi(1);
    return c == '-';
}

// Reads an integer as formatted input reads a decimal one, an optional sign and digits, however
// many, with its magnitude held at limite; empty without a digit, after taking the sign.
std::optional<std::int64_t> Scandisci_Intero(Console &in, std::int64_t limite)
{
    const bool meno = Scandisci_Segno(in);
    int c = Guarda(in);
    if (!E_Cifra(c))
        return std::nullopt;
    std::int64_t valore = 0;
    for (; E_Cifra(c) && valore < limite; c = Guarda(in)) {
        const int cifra = c - '0';
        valore = valore > (limite - cifra) / 10 ? limite : valore * 10 + cifra;
        in.Prendi(1);
    }
    // Past the limit the digits change nothing.
    Salta_Corsa<E_Cifra>(in);
    return meno ? -valore : valore;
}

// Skips blank space and reads a page count as formatted input reads a decimal integer, the
// nearest 32-bit limit beyond 32 bits.
std::optional<std::int32_t> Scandisci_Pagine(Console &in)
{
    Salta_Corsa<E_Spazio>(in);
    constexpr std::int64_t Oltre_32_Bit = std::int64_t{1} << 31;
    const std::optional<std::int64_t> pagine = Scandisci_Intero(in, Oltre_32_Bit);
    if (!pagine)
        return std::nullopt;
    return static_cast<std::int32_t>(std::min(*pagine, Oltre_32_Bit - 1));
}

// Significant digits kept of a price: 114 decide every rounding to single precision.
constexpr int Cifre_Prezzo = 114;
// The kept digits, a 1 for the dropped ones, "e", the exponent's sign and three digits, and
// the terminator.
constexpr std::size_t Capacita_Prezzo = Cifre_Prezzo + 1 + 1 + 1 + 3 + 1;

// The significant digits of a price read so far: its value is 0.<cifre> times ten to the power
// esponente, and scartate tells that a non-zero digit was dropped past the kept ones.
struct Mantissa {
    char cifre[Capacita_Prezzo];
    int tenute = 0;
    bool scartate = false;
    std::int64_t esponente = 0;
};

// Takes the run of digits that comes next into m, after the point if decimali; false if there
// was none.
bool Scandisci_Cifre(Console &in, Mantissa &m, bool decimali)
{
    bool viste = false;
    for (int c; E_Cifra(c = Guarda(in)); viste = true) {
        if (m.tenute == 0 && c == '0') {
            // Leading zeros only move the point.
            const std::int64_t zeri = Salta_Corsa<E_Zero>(in);
            m.esponente = Somma_Satura(m.esponente, decimali ? -zeri : 0);
        } else if (m.tenute == Cifre_Prezzo) {
            // Past the kept digits only their number counts, and whether one was not a zero.
            const std::int64_t zeri = Salta_Corsa<E_Zero>(in);
            const std::int64_t altre = Salta_Corsa<E_Cifra>(in);
            m.scartate |= altre > 0;
            m.esponente = Somma_Satura(m.esponente, decimali ? 0 : zeri + altre);
        } else {
            m.cifre[m.tenute++] = static_cast<char>(c);
            m.esponente += decimali ? 0 : 1;
            in.Prendi(1);
        }
    }
    return viste;
}

// The float nearest to m times ten to the power scritto, the exponent written after the digits,
// and infinity or 0 where that lies beyond the floats.
float Valuta_Prezzo(Mantissa &m, std::int64_t scritto)
{
    if (m.tenute == 0)
        return 0.0F;
    // A non-zero digit stands for all the dropped ones, so that a number just above a halfway
    // point between two floats still rounds up.
    if (m.scartate)
        m.cifre[m.tenute++] = '1';
    const std::int64_t esponente = Somma_Satura(m.esponente, scritto);
    // Below 10^-46, under half the least subnormal, a price is 0; from 10^39, past the largest
    // float, infinite; the exponent written for strtof stays short.
    if (esponente < -45)
        return 0.0F;
    if (esponente > 39)
        return std::numeric_limits<float>::infinity();
    char *fine = m.cifre + m.tenute;
    *fine++ = 'e';
    fine = std::to_chars(fine, std::end(m.cifre) - 1, esponente - m.tenute).ptr;
    *fine = '\0';
    // The C library's strtof rounds correctly, and text with no decimal point reads alike in
    // every C locale; out of range it reports ERANGE along with 0 or infinity, the values
    // wanted here.
    return std::strtof(m.cifre, nullptr);
}

// Skips blank space and reads a price as formatted input does (a sign, digits, a point and
// digits, an exponent mark, a sign and digits, each part optional but for a digit before the
// exponent mark, which needs one of its own too), leaving the first byte that cannot belong,
// or gives nothing, with what was taken gone, where they make no number.
std::optional<float> Scandisci_Prezzo(Console &in)
{
    Salta_Corsa<E_Spazio>(in);
    const bool meno = Scandisci_Segno(in);
    Mantissa m;
    bool viste = Scandisci_Cifre(in, m, false);
    if (Guarda(in) == '.') {
        in.Prendi(1);
        viste |= Scandisci_Cifre(in, m, true);
    }
    if (!viste)
        return std::nullopt;
    std::optional<std::int64_t> scritto = 0;
    if (const int c = Guarda(in); c == 'e' || c == 'E') {
        in.Prendi(1);
        scritto = Scandisci_Intero(in, std::numeric_limits<std::int64_t>::max());
        if (!scritto)
            return std::nullopt;
    }
    const float prezzo = Valuta_Prezzo(m, *scritto);
    return meno ? -prezzo : prezzo;
}

/* ---------- The entry loops ---------- */

// Writes the bytes as they are to std::cout's buffer, whatever it is, and marks the stream bad
// after a short write, as its own write would.
void Scrivi(std::string_view testo)
{
    // Not <<, which would pad to the caller's width and reset it.
    const auto n = static_cast<std::streamsize>(testo.size());
    if (std::cout.rdbuf()->sputn(testo.data(), n) != n)
        std::cout.setstate(std::ios::badbit);
}

// Writes a question, or ends the program with status 1 once the input has ended, since the
// dialogue cannot go on.
void Chiedi_O_Esci(const Console &in, std::string_view domanda)
{
    if (in.Finita())
        std::exit(1);
    Scrivi(domanda);
}

// Asks for one line until its entry holds 1 to campo.size() - 1 bytes, and stores it in campo.
void Leggi_Testo(Console &in, std::string_view domanda, std::span<char> campo)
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

float Leggi_Prezzo(Console &in)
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

std::int32_t Leggi_Pagine(Console &in)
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

// Fills the caller's record field by field from the program's console, which must be std::cin's
// buffer, taking no more of the input than the entries, or ends the program with status 1, as
// on a read error, if std::cin's buffer is another, if the input ends first or cannot be read.
void Leggi_Libro(Libro &libro)
{
    auto *const in = dynamic_cast<Console *>(std::cin.rdbuf());
    if (in == nullptr)
        std::exit(1);
    Scrivi("************* Lettura dati del record ***************\n");
    Leggi_Testo(*in, "Inserisci Isbn: ", libro.isbn);
    Leggi_Testo(*in, "Inserisci Titolo: ", libro.titolo);
    Leggi_Testo(*in, "Inserisci Autore: ", libro.autore);
    Leggi_Testo(*in, "Inserisci Casa Editrice: ", libro.casa_editrice);
    libro.prezzo = Leggi_Prezzo(*in);
    libro.pagine = Leggi_Pagine(*in);
}

Libro Leggi_Libro_F()
{
    Libro libro{};
    Leggi_Libro(libro);
    return libro;
}

/* ---------- The printout ---------- */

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

} // namespace

/* ---------- main ---------- */

int main(int /*argc*/, char * /*argv*/[])
{
    // Asked first, while only libro can be attached to a console of its own: a debugger or
    // another program that attaches later would make it look shared.
    const bool propria = Console_Propria();
    // Static, so that the stack holds none of them and libro runs in as small a stack as a C
    // program; they are the buffers of std::cin and std::cout, which are the process's anyway.
    // The console itself stays on the stack: the library flushes std::cout once more when the
    // program ends, and after an exit from within the dialogue that flush still finds it.
    static char grezzo[Capacita_Grezzo];
    static char lettura[Capacita_Lettura];
    static char uscita[1 << 16];
    Sorgente sorgente{grezzo};
    Console console(sorgente, lettura, uscita);
    Prepara_Sistema();
    std::streambuf *vecchio_ingresso = std::cin.rdbuf(&console);
    std::streambuf *vecchia_uscita = std::cout.rdbuf(&console);
    const Libro libro = Leggi_Libro_F();
    Stampa_Libro(libro);
    // A record that could not be written is a failure, not a success.
    const bool scritto = static_cast<bool>(std::cout.flush());
    // A window of its own would close with the record before anyone could read it.
    if (propria && scritto) {
        Scrivi("Premi Invio per chiudere la finestra.\n");
        std::cout.flush();
        Attendi_Invio();
    }
    // The library flushes std::cout once more after main returns, when the console is gone.
    std::cin.rdbuf(vecchio_ingresso);
    std::cout.rdbuf(vecchia_uscita);
    return scritto ? 0 : 2;
}
