// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes through the whole dialogue and the printout, as main's console
// reads and writes them, read twice: whole, and in pieces that the input chooses. Both must print
// the same bytes and store the same price; after a UTF-8 mark, the bytes print as with none.
//
// Standard input is a socket: a stream holding all the bytes for the whole read, and one of
// separate messages for the pieces, so that each read gets exactly one of them.
// FuzzedDataProvider splits it: the input's last byte is the first read's length, the byte
// before it the second's, and so on, each read taking its bytes from the front. A length of 0,
// or one past what is left, takes the rest, and so does the last read that may wait in the
// socket; an input that ends in a zero byte is thus read whole. Coda follows the last piece,
// in its read.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define main libro_main
#include "../../src/Record-Libro-SOTTORECORD-SOTTOPROGRAMMI-main.cpp"
#undef main

#include "harness.h"

#include "../bytes.h"
#include "../texts.h"

namespace
{

// Entries that complete the dialogue from any state, so the input never ends early: the
// line end closes a pending entry, the texts fill what is left and numbers skip them.
const std::string Coda = "\nX\nX\nX\nX\n1\n1\n";

// Longer inputs are skipped: a read must fit in one socket message and in main's buffer.
constexpr std::size_t Input_Massimo = 1 << 14;
// All the reads wait in the socket at once, and a message costs it far more than its bytes.
constexpr std::size_t Letture_Massime = 256;
constexpr int Buffer_Socket = 1 << 20;

using test::Prompts;

void Descrivi(const std::string &perche, const std::vector<std::string> &letture)
{
    std::fprintf(stderr, "broken: %s\n  reads:", perche.c_str());
    for (const std::string &pezzo : letture)
        std::fprintf(stderr, " \"%s\"", test::escape(pezzo).c_str());
    std::fprintf(stderr, "\n");
}

[[noreturn]] void Fallisci(const std::string &perche, const std::vector<std::string> &letture,
                           const std::string &dettaglio)
{
    Descrivi(perche, letture);
    std::fprintf(stderr, "%s\n", dettaglio.c_str());
    std::abort();
}

// The reads of the run under way, and how they are fed, for the program that exits before the
// run's end: libFuzzer reports an exit with no word of its input.
const std::vector<std::string> *In_Corso = nullptr;
const char *Come = "";

void Riferisci_Uscita()
{
    if (In_Corso != nullptr)
        Descrivi(std::string("read ") + Come + ", the program exited before the printout",
                 *In_Corso);
}

// Every bit of a float.
std::string Esadecimale(float f)
{
    char testo[32];
    std::snprintf(testo, sizeof testo, "%a", static_cast<double>(f));
    return testo;
}

// Whether the input begins with a UTF-16 mark, and which: 0 none, 1 little-, 2 big-endian.
int Utf16_Di(std::string_view testo)
{
    if (testo.starts_with("\xFF\xFE"))
        return 1;
    return testo.starts_with("\xFE\xFF") ? 2 : 0;
}

// Coda as the console will read it after these reads: in UTF-16 after a UTF-16 mark, a byte
// first if one is left of a unit.
std::string Coda_Per(const std::vector<std::string> &letture)
{
    std::string testo;
    for (const std::string &pezzo : letture)
        testo += pezzo;
    const int utf16 = Utf16_Di(testo);
    if (utf16 == 0)
        return Coda;
    std::string coda(testo.size() % 2 != 0 ? 1 : 0, 'x');
    for (const char c : Coda) {
        coda += utf16 == 1 ? c : '\0';
        coda += utf16 == 1 ? '\0' : c;
    }
    return coda;
}

// The reads that the input chooses, none of them empty, the last one ending in Coda.
std::vector<std::string> Letture(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider dati(data, size);
    std::vector<std::string> letture;
    while (dati.remaining_bytes() > 0) {
        std::size_t n =
            letture.size() + 1 < Letture_Massime ? dati.ConsumeIntegral<std::uint8_t>() : 0;
        if (n == 0)
            n = dati.remaining_bytes();
        std::string pezzo = dati.ConsumeBytesAsString(n);
        // An empty message would read as the end of the input.
        if (pezzo.empty())
            break;
        letture.push_back(std::move(pezzo));
    }
    if (letture.empty())
        letture.emplace_back();
    letture.back() += Coda_Per(letture);
    return letture;
}

struct Esito {
    int stato;
    std::string scritto;
    float prezzo;
};

// Runs what main runs, with standard input a socket holding the reads, one a message or all of
// them in a stream, and standard output a memory file; gives back the descriptors as they were.
// Not main itself, so that the record's price is at hand, which the printout rounds.
Esito Esegui(const std::vector<std::string> &letture, bool flusso)
{
    int coppia[2];
    Controlla(
        socketpair(AF_UNIX, (flusso ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_CLOEXEC, 0, coppia),
        "socketpair");
    Controlla(setsockopt(coppia[1], SOL_SOCKET, SO_SNDBUF, &Buffer_Socket, sizeof Buffer_Socket),
              "SO_SNDBUF");
    for (const std::string &pezzo : letture)
        if (send(coppia[1], pezzo.data(), pezzo.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
            static_cast<ssize_t>(pezzo.size()))
            Guasto("a read that the socket does not hold");
    Controlla(shutdown(coppia[1], SHUT_WR), "shutdown");
    const auto uscita =
        static_cast<int>(Controlla(memfd_create("libro-stdout", MFD_CLOEXEC), "memfd_create"));

    const auto vecchio_0 = static_cast<int>(Controlla(dup(0), "dup"));
    const auto vecchio_1 = static_cast<int>(Controlla(dup(1), "dup"));
    Controlla(dup2(coppia[0], 0), "dup2");
    Controlla(dup2(uscita, 1), "dup2");
    In_Corso = &letture;
    Come = flusso ? "whole" : "in pieces";
    static char grezzo[Capacita_Grezzo];
    static char lettura[Capacita_Lettura];
    static char buffer_uscita[1 << 16];
    Sorgente sorgente{grezzo};
    Console console(sorgente, lettura, buffer_uscita);
    std::cout.clear();
    std::streambuf *vecchio_ingresso = std::cin.rdbuf(&console);
    std::streambuf *vecchia_uscita = std::cout.rdbuf(&console);
    const Libro libro = Leggi_Libro_F();
    Stampa_Libro(libro);
    const int stato = std::cout.flush() ? 0 : 2;
    std::cin.rdbuf(vecchio_ingresso);
    std::cout.rdbuf(vecchia_uscita);
    In_Corso = nullptr;
    Controlla(dup2(vecchio_0, 0), "dup2");
    Controlla(dup2(vecchio_1, 1), "dup2");
    for (const int fd : {vecchio_0, vecchio_1, coppia[0], coppia[1]})
        close(fd);

    std::string scritto;
    char blocco[4096];
    Controlla(lseek(uscita, 0, SEEK_SET), "lseek");
    for (long n; (n = Controlla(read(uscita, blocco, sizeof blocco), "read")) > 0;)
        scritto.append(blocco, static_cast<std::size_t>(n));
    close(uscita);
    return {stato, scritto, libro.prezzo};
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

// Takes from s the line that etichetta starts, and gives what follows the label.
std::optional<std::string_view> Campo(std::string_view &s, std::string_view etichetta)
{
    const std::size_t fine = s.find('\n');
    if (!s.starts_with(etichetta) || fine == s.npos)
        return std::nullopt;
    const std::string_view valore = s.substr(etichetta.size(), fine - etichetta.size());
    s.remove_prefix(fine + 1);
    return valore;
}

bool Testo_Valido(std::optional<std::string_view> v, std::size_t capacita)
{
    return v && !v->empty() && v->size() < capacita && v->find('\0') == v->npos;
}

bool Solo_Cifre(std::string_view v, std::size_t quante)
{
    return v.size() >= 1 && v.size() <= quante &&
           std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with no leading zero, 1 to quante of them; 0 only if zero is allowed.
bool Intero_Valido(std::string_view v, std::size_t quante, bool zero)
{
    return Solo_Cifre(v, quante) && (v[0] != '0' || (zero && v.size() == 1));
}

// Two decimals, and three digits at most before the point: up to 999.99. A price that rounds
// to 0.00 is a price all the same.
bool Prezzo_Valido(std::optional<std::string_view> v)
{
    if (!v || v->size() < 4 || (*v)[v->size() - 3] != '.')
        return false;
    return Intero_Valido(v->substr(0, v->size() - 3), 3, true) &&
           Solo_Cifre(v->substr(v->size() - 2), 2);
}

// A header and the six fields, each as the dialogue accepts it, and an empty line.
bool Stampa_Valida(std::string_view s)
{
    if (!s.starts_with(test::PrintHeader))
        return false;
    s.remove_prefix(test::PrintHeader.size());
    const auto isbn = Campo(s, test::Labels[0]);
    const auto titolo = Campo(s, test::Labels[1]);
    const auto autore = Campo(s, test::Labels[2]);
    const auto casa_editrice = Campo(s, test::Labels[3]);
    const auto prezzo = Campo(s, test::Labels[4]);
    const auto pagine = Campo(s, test::Labels[5]);
    return Testo_Valido(isbn, sizeof Libro::isbn) && Testo_Valido(titolo, sizeof Libro::titolo) &&
           Testo_Valido(autore, sizeof Libro::autore) &&
           Testo_Valido(casa_editrice, sizeof Libro::casa_editrice) && Prezzo_Valido(prezzo) &&
           pagine && Intero_Valido(*pagine, 4, false) && s == "\n";
}

} // namespace

// Each read of a socket pair of separate messages gives one whole message, however large the
// buffer: what the splits rely on.
extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    int coppia[2];
    Controlla(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, coppia), "socketpair");
    Controlla(send(coppia[1], "ab", 2, 0), "send");
    Controlla(send(coppia[1], "c", 1, 0), "send");
    Controlla(shutdown(coppia[1], SHUT_WR), "shutdown");
    static char buffer[1 << 16];
    const ssize_t a = read(coppia[0], buffer, sizeof buffer);
    const ssize_t b = read(coppia[0], buffer, sizeof buffer);
    const ssize_t c = read(coppia[0], buffer, sizeof buffer);
    if (a != 2 || b != 1 || c != 0) {
        std::fprintf(stderr, "reads of the socket gave %zd, %zd, %zd bytes, not 2, 1, 0\n", a, b,
                     c);
        std::abort();
    }
    close(coppia[0]);
    close(coppia[1]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > Input_Massimo)
        return 0;
    // After libFuzzer's own handler, so that it runs first.
    static const bool registrato = std::atexit(Riferisci_Uscita) == 0;
    if (!registrato)
        Guasto("atexit");
    const std::vector<std::string> letture = Letture(data, size);
    const Esito a_pezzi = Esegui(letture, false);
    const Esito intero = Esegui(letture, true);

    const std::string &scritto = a_pezzi.scritto;
    const auto uscita = [&] { return "  output: \"" + test::escape(scritto, 4000) + "\""; };
    if (a_pezzi.stato != 0)
        Fallisci("the program ended with status " + std::to_string(a_pezzi.stato), letture,
                 uscita());
    const std::size_t stampa = scritto.find(test::PrintHeader);
    if (stampa == scritto.npos || !Dialogo_Valido(std::string_view(scritto).substr(0, stampa)))
        Fallisci("the dialogue wrote something other than its prompts", letture, uscita());
    if (!Stampa_Valida(std::string_view(scritto).substr(stampa)))
        Fallisci("the printout is malformed or a field is out of range", letture, uscita());
    // What the printout cannot show, since it rounds.
    if (!(a_pezzi.prezzo > 0))
        Fallisci("the price is not positive", letture, uscita());
    if (intero.stato != a_pezzi.stato)
        Fallisci("read whole, the program ended with status " + std::to_string(intero.stato),
                 letture, uscita());
    if (intero.scritto != scritto)
        Fallisci("read whole and in pieces, the program wrote different bytes", letture,
                 test::difference(intero.scritto, scritto));
    if (std::memcmp(&intero.prezzo, &a_pezzi.prezzo, sizeof(float)) != 0)
        Fallisci("read whole and in pieces, the price differs", letture,
                 "  whole: " + Esadecimale(intero.prezzo) +
                     ", in pieces: " + Esadecimale(a_pezzi.prezzo));
    // A UTF-8 mark goes: what follows reads as it would with none, unless it is a mark too.
    std::string testo;
    for (const std::string &pezzo : letture)
        testo += pezzo;
    if (constexpr std::string_view Utf8 = "\xEF\xBB\xBF"; testo.starts_with(Utf8)) {
        const std::string dopo = testo.substr(Utf8.size());
        if (!dopo.starts_with(Utf8) && Utf16_Di(dopo) == 0) {
            const Esito senza = Esegui({dopo}, true);
            if (senza.stato != a_pezzi.stato || senza.scritto != scritto)
                Fallisci("the program wrote otherwise than without the UTF-8 mark", letture,
                         test::difference(senza.scritto, scritto));
        }
    }
    return 0;
}
