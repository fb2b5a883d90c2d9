// The record's printout and the readers, called directly on the standard streams.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <stdlib.h>
#endif

#include "bytes.h"

// The functions are file-local; this file is compiled with them, under its own main.
#define main libro_main
#include "../src/Record-Libro-SOTTORECORD-SOTTOPROGRAMMI-main.cpp"
#undef main

using namespace std::string_literals;

namespace
{

// A locale that writes and reads numbers the Italian way: decimal comma, grouped thousands.
struct Virgola : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Gives each test fresh standard streams, with a caller's Italian locale set everywhere.
class Streams : public testing::Test
{
  protected:
    void SetUp() override
    {
        old_global = std::locale::global(std::locale(std::locale::classic(), new Virgola));
        old_in = std::cin.rdbuf(&in);
        old_out = std::cout.rdbuf(&out);
        std::cin.imbue(std::locale());
        std::cout.imbue(std::locale());
    }
    void TearDown() override
    {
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
    void give(const std::string &bytes) { in.str(bytes); }
    std::string written() const { return out.str(); }

    std::stringbuf in, out;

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

const std::string Header = "************* Scrittura dati del record ***************\n";

using Printout = Streams;

TEST_F(Printout, WritesEveryFieldUnderTheHeader)
{
    struct Row {
        Libro libro;
        std::string expected;
    } rows[] = {
        {record("8804123456", "Il nome della rosa", "Umberto Eco", "Bompiani", 7.5f, 320),
         "Isbn: 8804123456\nTitolo: Il nome della rosa\nAutore: Umberto Eco\n"
         "Casa Editrice: Bompiani\nPrezzo: 7.50\nPagine: 320\n\n"},
        {record(" 1 ", "  ", "A", "C ", 999.99f, 9999),
         "Isbn:  1 \nTitolo:   \nAutore: A\nCasa Editrice: C \nPrezzo: 999.99\nPagine: 9999\n\n"},
        {record("1", "T", "A", "C", 0.001f, 1),
         "Isbn: 1\nTitolo: T\nAutore: A\nCasa Editrice: C\nPrezzo: 0.00\nPagine: 1\n\n"},
        {record("1", "T", "A", "C", 1234.5f, 1234),
         "Isbn: 1\nTitolo: T\nAutore: A\nCasa Editrice: C\nPrezzo: 1234.50\nPagine: 1234\n\n"},
    };
    for (const Row &row : rows) {
        out.str("");
        Stampa_Libro(row.libro);
        const std::string expected = Header + row.expected;
        EXPECT_EQ(written(), expected) << test::difference(expected, written());
    }
    EXPECT_EQ(Header.size(), 55u + 1);
}

using Readers = Streams;

const std::string Dialogue = "************* Lettura dati del record ***************\n"
                             "Inserisci Isbn: Inserisci Titolo: Inserisci Autore: "
                             "Inserisci Casa Editrice: Inserisci Prezzo: Inserisci pagine: ";

TEST_F(Readers, LeggiLibroFillsTheCallersRecordInPlace)
{
    Libro l;
    std::memset(&l, 'Z', sizeof l);
    give("88-04\nIl nome\nEco\nBompiani\n12.5\n1234\n");
    Leggi_Libro(l);
    EXPECT_STREQ(l.isbn, "88-04");
    EXPECT_STREQ(l.titolo, "Il nome");
    EXPECT_STREQ(l.autore, "Eco");
    EXPECT_STREQ(l.casa_editrice, "Bompiani");
    EXPECT_EQ(l.prezzo, 12.5f);
    EXPECT_EQ(l.pagine, 1234);
    EXPECT_EQ(written(), Dialogue) << test::difference(Dialogue, written());
}

TEST_F(Readers, LeggiLibroFReturnsTheRecord)
{
    give("1\r\nT\r\nA\r\nC\r\n999.99002\r\n9999\r\n");
    const Libro l = Leggi_Libro_F();
    EXPECT_STREQ(l.isbn, "1");
    EXPECT_STREQ(l.titolo, "T");
    EXPECT_STREQ(l.autore, "A");
    EXPECT_STREQ(l.casa_editrice, "C");
    EXPECT_EQ(l.prezzo, 999.99f);
    EXPECT_EQ(l.pagine, 9999);
    EXPECT_EQ(written(), Dialogue) << test::difference(Dialogue, written());
}

// The line end after the first page count is still unread: the second ISBN line is empty.
TEST_F(Readers, EachCallRunsOneWholeDialogueWhereTheLastStopped)
{
    give("1\nT\nA\nC\n1\n2\n3\nT\nA\nC\n4\n5\n");
    const Libro first = Leggi_Libro_F();
    const Libro second = Leggi_Libro_F();
    EXPECT_EQ(first.pagine, 2);
    EXPECT_STREQ(second.isbn, "3");
    EXPECT_EQ(second.pagine, 5);
    std::string twice = Dialogue + Dialogue;
    twice.insert(Dialogue.find("Inserisci Isbn: ") + Dialogue.size(), "Inserisci Isbn: ");
    EXPECT_EQ(written(), twice) << test::difference(twice, written());
}

// GoogleTest writes numbers of its own, such as a process id on Windows, into the flags of
// a death test's child, and reads them back: with grouped thousands they would not parse.
class ReadersDeathTest : public Streams
{
  protected:
    void SetUp() override
    {
        Streams::SetUp();
        std::locale::global(std::locale::classic());
    }
};

TEST_F(ReadersDeathTest, EndOfInputEndsTheProgramWithStatusOne)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    give("1\nT\n");
    Libro l{};
    EXPECT_EXIT(Leggi_Libro(l), testing::ExitedWithCode(1), "");
}

// Gives its bytes, then fails once as a file buffer does on a read error, by throwing, and
// then has come to the end. Like a file buffer asking the system, it always says more bytes
// are ready.
struct Failing : std::streambuf {
    explicit Failing(std::string b) : bytes(std::move(b)) {}
    int_type underflow() override
    {
        switch (reads++) {
        case 0:
            if (!bytes.empty()) {
                setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
                return traits_type::to_int_type(bytes[0]);
            }
            [[fallthrough]];
        case 1:
            reads = 2;
            throw std::ios_base::failure("read error");
        default:
            return traits_type::eof();
        }
    }
    std::streamsize showmanyc() override { return 1; }
    std::string bytes;
    int reads = 0;
};

// Wherever a read error strikes, what was read of the entry is no entry: the program ends
// with status 1, and nothing, an escaped exception least of all, reaches standard error.
TEST_F(ReadersDeathTest, ReadErrorEndsTheProgramWithStatusOne)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const char *before :
         {"", "ab", "1\nT\nA\nC\n", "1\nT\nA\nC\n \n", "1\nT\nA\nC\n12.", "1\nT\nA\nC\n1e",
          "1\nT\nA\nC\n1\n", "1\nT\nA\nC\n1\n12", "1\nT\nA\nC\n1\n-"}) {
        Failing failing(before);
        std::cin.rdbuf(&failing);
        Libro l{};
        EXPECT_EXIT(Leggi_Libro(l), testing::ExitedWithCode(1), "^$")
            << "error after \"" << test::escape(before) << "\"";
    }
}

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

// localedef and LOCPATH are glibc's.
#ifndef _WIN32
// A caller in Italy: a C locale with the decimal comma and grouping, compiled for the test,
// the same for the C++ global locale and both streams, and formats of the caller's own.
// Numbers are still read and printed with the point, and the streams keep what they had.
TEST_F(Readers, CallersLocalesAndFormatsChangeNothingAndStayAsTheyWere)
{
    char folder[] = "/tmp/libro-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string compile =
        "localedef -i it_IT -f UTF-8 " + std::string(folder) + "/it_IT.UTF-8 >/dev/null 2>&1";
    if (std::system(compile.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot compile it_IT.UTF-8 here";
    ::setenv("LOCPATH", folder, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "it_IT.UTF-8"), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const std::locale italian("it_IT.UTF-8");
    std::locale::global(italian);
    std::cin.imbue(italian);
    std::cout.imbue(italian);
    std::cin >> std::hex >> std::noskipws;
    std::cout << std::scientific << std::showpos << std::uppercase << std::setprecision(7)
              << std::setfill('*');
    std::cout.width(30);
    const Format cin_format(std::cin), cout_format(std::cout);

    give("1\nT\nA\nC\n12.5\n1234\n");
    Libro l;
    Leggi_Libro(l);
    EXPECT_EQ(l.prezzo, 12.5f);
    EXPECT_EQ(l.pagine, 1234);
    EXPECT_TRUE(Format(std::cin) == cin_format);
    EXPECT_TRUE(Format(std::cout) == cout_format);

    out.str("");
    Stampa_Libro(l);
    const std::string expected =
        Header + "Isbn: 1\nTitolo: T\nAutore: A\nCasa Editrice: C\nPrezzo: 12.50\nPagine: 1234\n\n";
    EXPECT_EQ(written(), expected) << test::difference(expected, written());
    EXPECT_TRUE(Format(std::cin) == cin_format);
    EXPECT_TRUE(Format(std::cout) == cout_format);

    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::system(("rm -rf " + std::string(folder)).c_str());
}

#endif

} // namespace
