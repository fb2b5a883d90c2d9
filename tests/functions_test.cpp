// SPDX-License-Identifier: MIT
// The record's printout and the readers, called directly, with the program's console over
// standard input as main sets it up.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "dialogue_table.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "locales.h"
#endif
#include "texts.h"

// The functions are file-local; this file is compiled with them, under its own main.
#define main libro_main
#include "../src/Record-Libro-SOTTORECORD-SOTTOPROGRAMMI-main.cpp"
#undef main

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace
{

// Standard input holding the pieces, for as long as it lives; then the test's own again. On
// POSIX it is a socket of messages, each one read, so that the console's reads end where the
// pieces do; on Windows a pipe, whose reads may join them. A thread writes them, so that they
// may be more than the socket holds; wait() lets it finish, for a child of a fork to find the
// whole input and its end.
class FedStdin
{
  public:
    // On POSIX a stream socket instead, if stream, whose reads join and split the pieces.
    explicit FedStdin(std::vector<std::string> pieces, [[maybe_unused]] bool stream = false)
        : pieces_(std::move(pieces))
    {
        int pair[2];
#ifdef _WIN32
        if (_pipe(pair, 1 << 16, _O_BINARY) != 0)
            std::abort();
        old_ = _dup(0);
        _dup2(pair[0], 0);
        _close(pair[0]);
#else
        if (::socketpair(AF_UNIX, stream ? SOCK_STREAM : SOCK_SEQPACKET, 0, pair) != 0)
            std::abort();
        old_ = ::dup(0);
        ::dup2(pair[0], 0);
        ::close(pair[0]);
#endif
        writer_ = std::thread([this, to = pair[1]] {
            for (const std::string &p : pieces_) {
#ifdef _WIN32
                if (_write(to, p.data(), static_cast<unsigned>(p.size())) !=
                    static_cast<int>(p.size()))
                    break;
#else
                // A failed test may stop reading: its end closed then, the send fails.
                if (::send(to, p.data(), p.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(p.size()))
                    break;
#endif
            }
#ifdef _WIN32
            _close(to);
#else
            ::close(to);
#endif
        });
    }
    FedStdin(const FedStdin &) = delete;
    FedStdin &operator=(const FedStdin &) = delete;
    ~FedStdin()
    {
#ifdef _WIN32
        _dup2(old_, 0);
        _close(old_);
#else
        ::dup2(old_, 0);
        ::close(old_);
#endif
        wait();
    }
    void wait()
    {
        if (writer_.joinable())
            writer_.join();
    }

  private:
    std::vector<std::string> pieces_;
    int old_ = -1;
    std::thread writer_;
};

// The bytes in pieces of at most n.
std::vector<std::string> pieces_of(std::string_view bytes, std::size_t n)
{
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += n)
        pieces.emplace_back(bytes.substr(at, n));
    return pieces;
}

// As few reads as the console takes: as much as its first read asks for, each time.
std::vector<std::string> whole(std::string_view bytes)
{
    return pieces_of(bytes, Capacita_Grezzo);
}

// The program's console over standard input, as main sets it up but that std::cout stays the
// test's: std::cin's buffer for as long as it lives.
struct TestConsole {
    TestConsole() : sorgente{grezzo}, console(sorgente, lettura, uscita)
    {
        std::memset(oltre_grezzo, 'G', sizeof oltre_grezzo);
        std::memset(oltre, 'G', sizeof oltre);
        old = std::cin.rdbuf(&console);
    }
    TestConsole(const TestConsole &) = delete;
    TestConsole &operator=(const TestConsole &) = delete;
    ~TestConsole() { std::cin.rdbuf(old); }

    char grezzo[Capacita_Grezzo]{};
    char oltre_grezzo[16]; // where a write past grezzo shows
    Sorgente sorgente;
    char lettura[Capacita_Lettura];
    char oltre[16]; // where a write past lettura shows
    char uscita[64];
    Console console;
    std::streambuf *old = nullptr;
};

// A locale that writes and reads numbers the Italian way: decimal comma, grouped thousands.
struct Virgola : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Gives each test fresh standard streams, with a caller's Italian locale set everywhere;
// give() puts the bytes on standard input, and the console over it.
class Streams : public testing::Test
{
  protected:
    void SetUp() override
    {
        old_global = std::locale::global(std::locale(std::locale::classic(), new Virgola));
        old_in = std::cin.rdbuf();
        old_out = std::cout.rdbuf(&out);
        std::cin.imbue(std::locale());
        std::cout.imbue(std::locale());
    }
    void TearDown() override
    {
        console.reset();
        stdin_.reset();
        std::cin.exceptions(std::ios::goodbit);
        std::cin.rdbuf(old_in);
        std::cout.rdbuf(old_out);
        std::cin.clear();
        std::cout.clear();
        std::cin.imbue(std::locale::classic());
        std::cout.imbue(std::locale::classic());
        std::cout.copyfmt(std::ios(nullptr));
        std::cin.flags(std::ios::skipws | std::ios::dec);
        std::locale::global(old_global);
    }
    void give(std::vector<std::string> pieces)
    {
        console.reset();
        stdin_.reset();
        stdin_ = std::make_unique<FedStdin>(std::move(pieces));
        console = std::make_unique<TestConsole>();
    }
    void give(std::string_view bytes) { give(whole(bytes)); }
    std::string written() const { return out.str(); }

    std::stringbuf out;
    std::unique_ptr<FedStdin> stdin_;
    std::unique_ptr<TestConsole> console;

  private:
    std::streambuf *old_in = nullptr, *old_out = nullptr;
    std::locale old_global;
};

Libro record(const char *isbn, const char *titolo, const char *autore, const char *casa,
             float prezzo, std::int32_t pagine)
{
    Libro l{};
    std::strcpy(l.isbn, isbn);
    std::strcpy(l.titolo, titolo);
    std::strcpy(l.autore, autore);
    std::strcpy(l.casa_editrice, casa);
    l.prezzo = prezzo;
    l.pagine = pagine;
    return l;
}

// A text field up to its terminator, or whole if it has none.
template <std::size_t N> std::string_view text(const char (&field)[N])
{
    return {field, strnlen(field, N)};
}

// The same fields: the bytes after a text's terminator are no part of it.
bool operator==(const Libro &a, const Libro &b)
{
    return text(a.isbn) == text(b.isbn) && text(a.titolo) == text(b.titolo) &&
           text(a.autore) == text(b.autore) && text(a.casa_editrice) == text(b.casa_editrice) &&
           a.prezzo == b.prezzo && a.pagine == b.pagine;
}

// A record's fields, shown where a comparison fails.
std::string describe(const Libro &l)
{
    char prezzo[32];
    *std::to_chars(prezzo, std::end(prezzo) - 1, static_cast<double>(l.prezzo),
                   std::chars_format::general, 9)
         .ptr = '\0';
    auto quoted = [](std::string_view t) { return '"' + test::escape(t) + '"'; };
    return "{isbn " + quoted(text(l.isbn)) + ", titolo " + quoted(text(l.titolo)) + ", autore " +
           quoted(text(l.autore)) + ", casa_editrice " + quoted(text(l.casa_editrice)) +
           ", prezzo " + prezzo + ", pagine " + std::to_string(l.pagine) + "}";
}

void PrintTo(const Libro &l, std::ostream *os)
{
    *os << describe(l);
}

using Printout = Streams;

TEST_F(Printout, WritesEveryFieldUnderTheHeader)
{
    struct Row {
        Libro libro;
        test::Fields expected;
    } rows[] = {
        {record("8804123456", "Il nome della rosa", "Umberto Eco", "Bompiani", 7.5f, 320),
         {"8804123456", "Il nome della rosa", "Umberto Eco", "Bompiani", "7.50", "320"}},
        {record(" 1 ", "  ", "A", "C ", 999.99f, 9999), {" 1 ", "  ", "A", "C ", "999.99", "9999"}},
        {record("1", "T", "A", "C", 0.001f, 1), {"1", "T", "A", "C", "0.00", "1"}},
        {record("1", "T", "A", "C", 1234.5f, 1234), {"1", "T", "A", "C", "1234.50", "1234"}},
        // A caller's record may hold any value: each prints whole.
        {record("1", "T", "A", "C", 1234567.0f, 123456),
         {"1", "T", "A", "C", "1234567.00", "123456"}},
        {record("1", "T", "A", "C", std::numeric_limits<float>::max(),
                std::numeric_limits<std::int32_t>::max()),
         {"1", "T", "A", "C", "340282346638528859811704183484516925440.00", "2147483647"}},
        {record("1", "T", "A", "C", -std::numeric_limits<float>::max(),
                std::numeric_limits<std::int32_t>::min()),
         {"1", "T", "A", "C", "-340282346638528859811704183484516925440.00", "-2147483648"}},
    };
    for (const Row &row : rows) {
        out.str("");
        Stampa_Libro(row.libro);
        const std::string expected = test::printout(row.expected);
        EXPECT_EQ(written(), expected) << test::difference(expected, written());
    }
}

// Takes no byte, as a full disk does.
struct Full : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// A caller sees the failure in its stream's state, as after a write of its own.
TEST_F(Printout, AFailedWriteMarksTheStreamBad)
{
    Full full;
    std::cout.rdbuf(&full);
    Stampa_Libro(record("1", "T", "A", "C", 1.0f, 1));
    EXPECT_TRUE(std::cout.bad());
}

using Readers = Streams;

TEST_F(Readers, LeggiLibroFillsTheCallersRecordInPlace)
{
    Libro l;
    std::memset(&l, 'Z', sizeof l);
    give("88-04\nIl nome\nEco\nBompiani\n12.5\n1234\n");
    Leggi_Libro(l);
    EXPECT_EQ(l, record("88-04", "Il nome", "Eco", "Bompiani", 12.5f, 1234));
    const std::string expected = test::dialogue("HITACPN");
    EXPECT_EQ(written(), expected) << test::difference(expected, written());
}

TEST_F(Readers, LeggiLibroFReturnsTheRecord)
{
    give("1\r\nT\r\nA\r\nC\r\n999.99002\r\n9999\r\n");
    EXPECT_EQ(Leggi_Libro_F(), record("1", "T", "A", "C", 999.99f, 9999));
    const std::string expected = test::dialogue("HITACPN");
    EXPECT_EQ(written(), expected) << test::difference(expected, written());
}

// The line end after the first page count is still unread: the second ISBN line is empty.
TEST_F(Readers, EachCallRunsOneWholeDialogueWhereTheLastStopped)
{
    give("1\nT\nA\nC\n1\n2\n3\nT\nA\nC\n4\n5\n");
    EXPECT_EQ(Leggi_Libro_F(), record("1", "T", "A", "C", 1.0f, 2));
    EXPECT_EQ(Leggi_Libro_F(), record("3", "T", "A", "C", 4.0f, 5));
    const std::string expected = test::dialogue("HITACPN HIITACPN");
    EXPECT_EQ(written(), expected) << test::difference(expected, written());
}

// Where standard input keeps its pieces apart; Windows runs the rows in libro alone.
#ifndef _WIN32
// The table's complete records, read in-process by either reader, with the input whole and a
// byte a read: the same prompts and printout as from libro, without the console's line ends.
class InProcess : public Streams, public testing::WithParamInterface<test::Row>
{
};

TEST_P(InProcess, ReadersWriteWhatLibroWrites)
{
    const test::Row &row = GetParam();
    const std::string input = row.input.bytes();
    const std::string expected = row.expected();
    for (const bool in_place : {false, true})
        for (const bool byte_a_read : {false, true}) {
            give(byte_a_read ? pieces_of(input, 1) : whole(input));
            out.str("");
            if (in_place) {
                Libro l;
                std::memset(&l, 'Z', sizeof l);
                Leggi_Libro(l);
                Stampa_Libro(l);
            } else {
                Stampa_Libro(Leggi_Libro_F());
            }
            EXPECT_EQ(written(), expected) << (in_place ? "Leggi_Libro" : "Leggi_Libro_F")
                                           << (byte_a_read ? ", a byte a read" : ", whole")
                                           << ", input: \"" << test::escape(input) << "\"\n"
                                           << test::difference(expected, written());
        }
}

std::vector<test::Row> complete_records()
{
    std::vector<test::Row> rows;
    for (const auto &row : test::dialogue_rows())
        if (row.status == 0)
            rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Cases, InProcess, testing::ValuesIn(complete_records()),
                         [](const testing::TestParamInfo<test::Row> &p) {
                             return std::string(p.param.name);
                         });
#endif

// GoogleTest writes numbers of its own, such as a process id on Windows, into the flags of
// a death test's child, and reads them back: with grouped thousands they would not parse.
class ReadersDeathTest : public Streams
{
  protected:
    void SetUp() override
    {
        Streams::SetUp();
        std::locale::global(std::locale::classic());
        testing::FLAGS_gtest_death_test_style = "fast";
    }
};

// The death tests only fork: run again from the start, the test binary would need the
// emulator of a cross build.
TEST_F(ReadersDeathTest, EndOfInputEndsTheProgramWithStatusOne)
{
    give("1\nT\n");
    stdin_->wait();
    Libro l{};
    EXPECT_EXIT(Leggi_Libro(l), testing::ExitedWithCode(1), "^$");
}

// Aborts at any write.
struct Untouchable : std::streambuf {
    int_type overflow(int_type) override { std::abort(); }
    std::streamsize xsputn(const char *, std::streamsize) override { std::abort(); }
};

// Without the console the readers cannot read: they end as on a read error, before they
// write anything.
TEST_F(ReadersDeathTest, AnotherBufferThanTheConsoleEndsTheProgramWithStatusOne)
{
    std::stringbuf other("1\nT\nA\nC\n1\n1\n");
    std::cin.rdbuf(&other);
    Untouchable untouchable;
    std::cout.rdbuf(&untouchable);
    Libro l{};
    EXPECT_EXIT(Leggi_Libro(l), testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(Leggi_Libro_F(), testing::ExitedWithCode(1), "^$");
}

// Prices read through the console as the nearest floats, bit for bit, where rounding decides.
TEST(Conversion, PricesRoundToNearestTiesToEven)
{
    const struct {
        std::string_view text;
        float expected;
    } rows[] = {
        {"1", 0x1p+0f},
        {"16777215", 0x1.fffffep+23f},  // 24 bits: nothing to round
        {"16777217", 0x1p+24f},         // 25 bits: a tie, to the even one
        {"1e10", 0x1.2a05f2p+33f},      // exact
        {"45e8", 0x1.0c388cp+32f},      // a tie, to the even one below
        {"3367575e1", 0x1.00ecf4p+25f}, // a tie, to the even one above
        {"5368709e2", 0x1p+29f},        // rounded up into the 25th bit
        {"16777215e10", 0x1.2a05fp+57f},
        {"1065e-10", 0x1.c969fep-24f}, // a tie but for the remainder: up
        {"431e-10", 0x1.7239e6p-25f},  // just below a tie, with a remainder: down
        {"53e-10", 0x1.6c3696p-28f},   // nothing dropped but a remainder: down
        {"3e-10", 0x1.49da7ep-32f},    // below half: down
        {"1e-10", 0x1.b7cdfep-34f},    // above half: up
        {"16777215e-10", 0x1.b7cdfcp-10f},
        {"1e-11", 0x1.5fd7fep-37f},
        {"1e11", 0x1.74876ep+36f},
        {"2147e-11", 0x1.70da0ep-26f}, // where ten to the 11th as a float would be off
        {"17e11", 0x1.8bcfe6p+40f},
        {"16777217e-1", 0x1.99999cp+20f}, // where 25 bits as a float would be off
        {"16777217e1", 0x1.400002p+27f},
        {"999.99", 0x1.f3feb8p+9f},
        {"0.001", 0x1.0624dep-10f},
    };
    for (const auto &row : rows) {
        FedStdin bytes({std::string(row.text)});
        const auto in = std::make_unique<TestConsole>();
        const std::optional<float> got = Scandisci_Prezzo(in->console);
        ASSERT_TRUE(got.has_value()) << row.text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(row.expected))
            << row.text << ": expected " << std::hexfloat << row.expected << ", got " << *got;
    }
}

// Sums held at the limits of 64 bits, on both sides, and exact everywhere else.
TEST(Conversion, SumsSaturate)
{
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t a, b, expected;
    } rows[] = {
        {5, -3, 2},     {-5, 3, -2},        {-5, -3, -8},       {0, 0, 0},
        {Max, 1, Max},  {Max - 1, 1, Max},  {Max, Max, Max},    {1, Max, Max},
        {Min, -1, Min}, {Min + 1, -1, Min}, {Min, Min, Min},    {-1, Min, Min},
        {Max, Min, -1}, {Min, Max, -1},     {Max, -1, Max - 1}, {Min, 1, Min + 1},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Somma_Satura(row.a, row.b), row.expected) << row.a << " + " << row.b;
}

// UTF-16 little-endian, after its mark, into UTF-8, given in pieces; what is left at the end of
// the input is U+FFFD. Each row is also given a byte at a time.
TEST(Utf16, ConvertsUnitsAndPairsAcrossPieces)
{
    const struct {
        const char *what;
        std::string_view bytes, expected;
    } rows[] = {
        {"ASCII and zero", "a\0\0\0"sv, "a\0"sv},
        {"last of one byte", "\x7f\0"sv, "\x7f"},
        {"first of two bytes", "\x80\0"sv, "\xc2\x80"},
        {"last of two bytes", "\xff\x07", "\xdf\xbf"},
        {"first of three bytes", "\x00\x08"sv, "\xe0\xa0\x80"},
        {"last of three bytes", "\xff\xff", "\xef\xbf\xbf"},
        {"below the surrogates", "\xff\xd7", "\xed\x9f\xbf"},
        {"above the surrogates", "\x00\xe0"sv, "\xee\x80\x80"},
        {"first pair", "\x00\xd8\x00\xdc"sv, "\xf0\x90\x80\x80"},
        {"last pair", "\xff\xdb\xff\xdf", "\xf4\x8f\xbf\xbf"},
        {"lone low",
         "\x00\xdc"
         "a\0"sv,
         "\xef\xbf\xbd"
         "a"},
        {"high before a letter",
         "\x00\xd8"
         "a\0"sv,
         "\xef\xbf\xbd"
         "a"},
        {"high twice, then low", "\x00\xd8\xff\xdb\x00\xdc"sv, "\xef\xbf\xbd\xf4\x8f\xb0\x80"},
        {"high at the end", "a\0\x00\xd8"sv, "a\xef\xbf\xbd"},
        {"odd byte at the end", "a\0b"sv, "a\xef\xbf\xbd"},
        {"odd zero byte at the end", "a\0\0"sv, "a\xef\xbf\xbd"},
        {"low twice", "\x00\xdc\x00\xdc"sv, "\xef\xbf\xbd\xef\xbf\xbd"},
        {"high then odd byte at the end",
         "\x00\xd8"
         "b"sv,
         "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto &row : rows)
        for (const bool byte_by_byte : {false, true}) {
            char out[64];
            char *end = out;
            Utf16 u;
            if (byte_by_byte)
                for (const char &c : row.bytes)
                    end = Converti_Utf16(u, {&c, 1}, end);
            else
                end = Converti_Utf16(u, row.bytes, end);
            end = Chiudi_Utf16(u, end);
            const std::string_view got(out, static_cast<std::size_t>(end - out));
            EXPECT_EQ(got, row.expected)
                << row.what << (byte_by_byte ? ", a byte at a time" : "") << ": \""
                << test::escape(row.bytes) << "\" gave \"" << test::escape(got) << "\"";
        }
    // Big-endian, the bytes of each unit the other way round.
    char out[8];
    Utf16 big{true};
    char *end = Converti_Utf16(big, "\xd8\x3d\xdc\xd6\x00\xe8"sv, out);
    EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(Chiudi_Utf16(big, end) - out)),
              "\xf0\x9f\x93\x96\xc3\xa8");
}

// Runs of each kind, ended by each byte that lies just outside it or that a block's
// arithmetic could take for one of it.
using Scan = const char *(*)(const char *, const char *);

struct ScanRow {
    const char *kind;
    Scan scan;
    std::string_view members, others;
};

const ScanRow Scan_Rows[] = {
    {"blank space", Trova_Fine_Corsa<E_Spazio>, "\t\n\v\f\r ",
     "\x08\x0e\x1f!\x7f\x80\x89\x8d\xa0\xff\0"sv},
    {"zeros", Trova_Fine_Corsa<E_Zero>, "0", "/1\x7f\x80\xb0\xff \0"sv},
    {"digits", Trova_Fine_Corsa<E_Cifra>, "0123456789", "/:\x7f\x80\xb0\xb9\xff \0"sv},
};

// Each run from 0 to 130 bytes long, so that its end falls at every place within and across
// the scan's blocks, then an other byte and members again, or the end of the bytes. The bytes
// lie either at the very end of their memory, so that a read past them shows under a
// sanitizer, or before more members, so that a scan that looks past its end shows anyway.
TEST(Scans, FindTheEndOfEveryRun)
{
    constexpr std::size_t Beyond = 80;
    int failures = 0;
    for (const ScanRow &row : Scan_Rows)
        for (std::size_t run = 0; run <= 130; ++run)
            for (std::size_t i = 0; i <= row.others.size(); ++i)
                for (const std::size_t after : {0U, 7U, 16U, 80U})
                    for (const std::size_t beyond : {std::size_t{0}, Beyond}) {
                        const bool ended = i < row.others.size();
                        if (!ended && after > 0)
                            continue;
                        const std::size_t size = run + (ended ? 1 + after : 0);
                        const auto memory = std::make_unique<char[]>(size + beyond);
                        for (std::size_t j = 0; j < size + beyond; ++j)
                            memory[j] = row.members[j % row.members.size()];
                        if (ended)
                            memory[run] = row.others[i];
                        const char *end = row.scan(memory.get(), memory.get() + size);
                        const auto got = end - memory.get();
                        if (got != static_cast<std::ptrdiff_t>(run) && ++failures <= 10)
                            ADD_FAILURE()
                                << row.kind << ", bytes \"" << test::escape({memory.get(), size})
                                << "\"" << (beyond > 0 ? " before members" : "") << ": expected "
                                << run << ", got " << got;
                    }
}

// A line longer than its field, in two reads: only the field's bytes are written, and its
// length is counted past them.
TEST(ConsoleInPieces, LineOverItsCopyWritesNothingPastIt)
{
    FedStdin bytes({std::string(50, 'x'), std::string(250, 'y') + "\n"});
    const auto in = std::make_unique<TestConsole>();
    char memory[300];
    std::memset(memory, 'G', sizeof memory);
    const std::size_t n = Leggi_Riga(in->console, {memory + 100, 51});
    EXPECT_EQ(n, 52U);
    EXPECT_EQ(std::string_view(memory + 100, 51), std::string(50, 'x') + "y");
    EXPECT_EQ(std::string_view(memory, 100), std::string(100, 'G')) << "written before the copy";
    EXPECT_EQ(std::string_view(memory + 151, 149), std::string(149, 'G'))
        << "written past the copy";
}

// UTF-16 of the letters that grow most in UTF-8: in reads as large as the console takes, the
// first and one after a high surrogate held over from the read before, and all of the console's
// buffer and more at once. Neither buffer is written past, and the lines come whole.
TEST(ConsoleInPieces, Utf16ReadsFitTheBuffers)
{
    const std::string euro = "\xac\x20"; // U+20AC, three bytes of UTF-8
    std::string first = "\xFF\xFE", after_high, whole = "\xFF\xFE";
    while (first.size() < Capacita_Grezzo)
        first += euro;
    while (after_high.size() < Capacita_Grezzo)
        after_high += euro;
    while (whole.size() < Capacita_Lettura + 2)
        whole += euro;
    const std::string end = "\n\0"
                            "1\0\n\0"s;
    const struct {
        const char *how;
        std::vector<std::string> pieces;
        bool stream;
    } rows[] = {
        {"in reads as large as the console takes", {first, "\x3d\xd8", after_high, end}, false},
        {"at once, more than the console's buffer", {whole + end}, true}};
    for (const auto &row : rows) {
        FedStdin bytes(row.pieces, row.stream);
        const auto in = std::make_unique<TestConsole>();
        char copy[11];
        EXPECT_EQ(Leggi_Riga(in->console, copy), sizeof copy + 1) << row.how;
        EXPECT_EQ(Leggi_Riga(in->console, copy), 1U) << row.how;
        EXPECT_EQ(std::string_view(in->oltre_grezzo, sizeof in->oltre_grezzo),
                  std::string(sizeof in->oltre_grezzo, 'G'))
            << row.how << ": written past the UTF-16 buffer";
        EXPECT_EQ(std::string_view(in->oltre, sizeof in->oltre), std::string(sizeof in->oltre, 'G'))
            << row.how << ": written past the console's buffer";
    }
}

#ifndef _WIN32
// main, called twice in one process, as an embedding program or a fuzzer would: each call
// starts afresh, the first input UTF-16 and the second with a UTF-8 mark, and leaves the
// standard streams' buffers as they were.
TEST(Main, EachCallStartsAfreshAndLeavesTheStreamsAsTheyWere)
{
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string_view("1\nT\nA\nC\n1\n1\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    const std::string inputs[] = {utf16, "\xEF\xBB\xBF"
                                         "2\nT\nA\nC\n2\n2\n"};
    const std::string expected[] = {
        test::dialogue("HITACPN") + test::printout({"1", "T", "A", "C", "1.00", "1"}),
        test::dialogue("HITACPN") + test::printout({"2", "T", "A", "C", "2.00", "2"})};
    // Compared as addresses: << on a buffer would read it.
    const void *const in = std::cin.rdbuf(), *const out = std::cout.rdbuf();
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        FedStdin bytes({inputs[i]});
        std::FILE *const file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fflush(stdout);
        const int old_stdout = ::dup(1);
        ::dup2(::fileno(file), 1);
        char name[] = "libro";
        char *argv[] = {name, nullptr};
        const int status = libro_main(1, argv);
        ::dup2(old_stdout, 1);
        ::close(old_stdout);
        std::string written(1 << 12, '\0');
        std::rewind(file);
        written.resize(std::fread(written.data(), 1, written.size(), file));
        std::fclose(file);
        EXPECT_EQ(status, 0) << "call " << i + 1;
        EXPECT_EQ(written, expected[i]) << "call " << i + 1 << "\n"
                                        << test::difference(expected[i], written);
        EXPECT_EQ(static_cast<const void *>(std::cin.rdbuf()), in)
            << "call " << i + 1 << " left std::cin's buffer";
        EXPECT_EQ(static_cast<const void *>(std::cout.rdbuf()), out)
            << "call " << i + 1 << " left std::cout's buffer";
    }
}

// Standard output a full pipe that does not wait, as the first write finds it; the test's own
// again once it is gone.
class FullStdout
{
  public:
    FullStdout()
    {
        if (::pipe(pipe_) != 0 || ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK) != 0 ||
            ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK) != 0)
            std::abort();
        const std::string block(4096, 'f');
        while (::write(pipe_[1], block.data(), block.size()) > 0)
            ;
        while (::write(pipe_[1], "f", 1) > 0)
            ;
        std::fflush(stdout);
        old_ = ::dup(1);
        ::dup2(pipe_[1], 1);
    }
    FullStdout(const FullStdout &) = delete;
    FullStdout &operator=(const FullStdout &) = delete;
    ~FullStdout()
    {
        ::dup2(old_, 1);
        ::close(old_);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    // Empties the pipe, and gives what was in it past the bytes that filled it.
    std::string drain()
    {
        std::string got;
        char block[4096];
        for (ssize_t n; (n = ::read(pipe_[0], block, sizeof block)) > 0;)
            got.append(block, static_cast<std::size_t>(n));
        got.erase(0, std::min(got.find_first_not_of('f'), got.size()));
        return got;
    }

  private:
    int pipe_[2] = {-1, -1};
    int old_ = -1;
};

// After a write fails, nothing more is written, and every flush fails, even once the output
// could take bytes again: a record whose header and first prompt are lost is no success.
TEST(ConsoleOutput, AFailedWriteFailsEveryLaterOne)
{
    FedStdin bytes({"1\n"});
    const auto console = std::make_unique<TestConsole>();
    Console &c = console->console;
    std::string shown;
    bool first, second, third;
    {
        FullStdout full;
        c.sputn("header\n", 7);
        first = c.pubsync() == 0;
        shown = full.drain();
        c.sputn("prompt: ", 8);
        second = c.pubsync() == 0;
        // Before a read, too.
        c.sputn("prompt: ", 8);
        Guarda(c);
        third = c.pubsync() == 0;
        shown += full.drain();
    }
    EXPECT_FALSE(first) << "a flush into a full pipe succeeded";
    EXPECT_FALSE(second) << "a flush after a failed one succeeded";
    EXPECT_FALSE(third) << "a flush after a failed one succeeded";
    EXPECT_EQ(shown, "") << "written after a failed write";
}
#endif

// localedef and LOCPATH are glibc's.
#ifndef _WIN32
// The format state of a stream, all that a caller may have set.
struct Format {
    std::ios::fmtflags flags;
    std::streamsize precision, width;
    char fill;
    std::locale locale;
    std::ostream *tie;
    std::ios::iostate exceptions;

    explicit Format(std::ios &s)
        : flags(s.flags()), precision(s.precision()), width(s.width()), fill(s.fill()),
          locale(s.getloc()), tie(s.tie()), exceptions(s.exceptions())
    {
    }
    bool operator==(const Format &o) const
    {
        return flags == o.flags && precision == o.precision && width == o.width && fill == o.fill &&
               locale == o.locale && tie == o.tie && exceptions == o.exceptions;
    }
};

void PrintTo(const Format &f, std::ostream *os)
{
    *os << "{flags 0x" << std::hex << f.flags << std::dec << ", precision " << f.precision
        << ", width " << f.width << ", fill '" << f.fill << "', locale " << f.locale.name()
        << ", tie " << static_cast<const void *>(f.tie) << ", exceptions " << f.exceptions << "}";
}

// A caller in Italy: a C locale with the decimal comma and grouping, compiled for the test,
// the same for the C++ global locale and both streams, formats of the caller's own, and
// exceptions for every state. Numbers are still read and printed with the point, nothing
// throws, and the streams keep what they had.
TEST_F(Readers, CallersLocalesAndFormatsChangeNothingAndStayAsTheyWere)
{
    if (!test::have_localedef())
        GTEST_SKIP() << test::No_Localedef;
    test::LocaleFolder folder;
    ASSERT_EQ(folder.italian(), "");
    ASSERT_NE(std::setlocale(LC_ALL, "it_IT.UTF-8"), nullptr);
    const std::locale italian("it_IT.UTF-8");
    std::locale::global(italian);
    std::cin.imbue(italian);
    std::cout.imbue(italian);
    std::cin >> std::hex >> std::noskipws;
    std::cin.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    std::cout << std::scientific << std::showpos << std::uppercase << std::setprecision(7)
              << std::setfill('*');
    std::cout.width(30);
    const Format cin_format(std::cin), cout_format(std::cout);

    give("1\nT\nA\nC\n12.5\n1234\n");
    Libro l{};
    EXPECT_NO_THROW(Leggi_Libro(l));
    EXPECT_EQ(l, record("1", "T", "A", "C", 12.5f, 1234));
    EXPECT_EQ(Format(std::cin), cin_format);
    EXPECT_EQ(Format(std::cout), cout_format);

    out.str("");
    Stampa_Libro(l);
    const std::string expected = test::printout({"1", "T", "A", "C", "12.50", "1234"});
    EXPECT_EQ(written(), expected) << test::difference(expected, written());
    EXPECT_EQ(Format(std::cin), cin_format);
    EXPECT_EQ(Format(std::cout), cout_format);
}

#endif

} // namespace
