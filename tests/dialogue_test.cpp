// The whole dialogue, through the built libro: input bytes in, output bytes and status out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_libro.h"

using namespace std::string_literals;

namespace
{

const std::string H = "************* Lettura dati del record ***************\n";
const std::string I = "Inserisci Isbn: ";
const std::string T = "Inserisci Titolo: ";
const std::string A = "Inserisci Autore: ";
const std::string C = "Inserisci Casa Editrice: ";
const std::string P = "Inserisci Prezzo: ";
const std::string N = "Inserisci pagine: ";
// The dialogue when every entry is accepted at once.
const std::string UpToPrice = H + I + T + A + C + P;
const std::string All = UpToPrice + N;

std::string printout(const std::string &isbn, const std::string &titolo, const std::string &autore,
                     const std::string &casa, const std::string &prezzo, const std::string &pagine)
{
    return "************* Scrittura dati del record ***************\n"
           "Isbn: " +
           isbn + "\nTitolo: " + titolo + "\nAutore: " + autore + "\nCasa Editrice: " + casa +
           "\nPrezzo: " + prezzo + "\nPagine: " + pagine + "\n\n";
}

// Plain entries for the fields a case does not look at.
const std::string Texts = "1\nT\nA\nC\n";
std::string with_price(const std::string &shown)
{
    return printout("1", "T", "A", "C", shown, "1");
}
std::string with_pages(const std::string &shown)
{
    return printout("1", "T", "A", "C", "1.00", shown);
}

// 2 to the power -150, half the least subnormal float, exactly: 7.006...e-46.
const std::string HalfLeastSubnormal =
    "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
    "094181060791015625";

struct Case {
    std::string name;
    std::string input;
    std::string expected;
    int status;
};

std::vector<Case> cases()
{
    const std::string x10(10, 'x'), x11(11, 'x'), x50(50, 'x'), x51(51, 'x');
    const std::string x100(100, 'x'), x101(101, 'x');
    const std::string e5 = "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8", e6 = e5 + "\xc3\xa8";
    return {
        // Main paths.
        {"FullRecord", "88-04-1234\nIl nome della rosa\nUmberto Eco\nBompiani\n7.5\n320\n",
         All +
             printout("88-04-1234", "Il nome della rosa", "Umberto Eco", "Bompiani", "7.50", "320"),
         0},
        {"CrLfLineEnds", "1\r\nT\r\nA\r\nC\r\n1\r\n1\r\n", All + with_pages("1"), 0},
        {"LastLineWithoutLineFeed", Texts + "1\n12", All + with_pages("12"), 0},
        {"SpacesKeptAsTyped", "  1 \n   \nA b  c\nC\n1\n1\n",
         All + printout("  1 ", "   ", "A b  c", "C", "1.00", "1"), 0},
        {"BytesKeptAsTyped", "\xc3\xa8\x01\x7f\nT\nA\nC\n1\n1\n",
         All + printout("\xc3\xa8\x01\x7f", "T", "A", "C", "1.00", "1"), 0},

        // Text limits, in bytes: the last accepted beside the first rejected.
        {"Isbn10", x10 + "\nT\nA\nC\n1\n1\n", All + printout(x10, "T", "A", "C", "1.00", "1"), 0},
        {"Isbn11", x11 + "\n" + Texts + "1\n1\n", H + I + I + T + A + C + P + N + with_pages("1"),
         0},
        {"IsbnCountsBytesNotCharacters", e6 + "\n" + e5 + "\nT\nA\nC\n1\n1\n",
         H + I + I + T + A + C + P + N + printout(e5, "T", "A", "C", "1.00", "1"), 0},
        {"Titolo100", "1\n" + x100 + "\nA\nC\n1\n1\n",
         All + printout("1", x100, "A", "C", "1.00", "1"), 0},
        {"Titolo101", "1\n" + x101 + "\nT\nA\nC\n1\n1\n",
         H + I + T + T + A + C + P + N + with_pages("1"), 0},
        {"Titolo100WithCr", "1\n" + x100 + "\r\nA\nC\n1\n1\n",
         All + printout("1", x100, "A", "C", "1.00", "1"), 0},
        {"TitoloFarTooLong", "1\n" + std::string(300, 'y') + "\nT\nA\nC\n1\n1\n",
         H + I + T + T + A + C + P + N + with_pages("1"), 0},
        {"Autore50", "1\nT\n" + x50 + "\nC\n1\n1\n",
         All + printout("1", "T", x50, "C", "1.00", "1"), 0},
        {"Autore51", "1\nT\n" + x51 + "\nA\nC\n1\n1\n",
         H + I + T + A + A + C + P + N + with_pages("1"), 0},
        {"CasaEditrice50", "1\nT\nA\n" + x50 + "\n1\n1\n",
         All + printout("1", "T", "A", x50, "1.00", "1"), 0},
        {"CasaEditrice51", "1\nT\nA\n" + x51 + "\nC\n1\n1\n",
         H + I + T + A + C + C + P + N + with_pages("1"), 0},
        {"EmptyLineAtEveryTextPrompt", "\n1\n\nT\n\nA\n\nC\n1\n1\n",
         H + I + I + T + T + A + A + C + C + P + N + with_pages("1"), 0},
        {"LongLineThenNextLineIsRead", std::string(100000, 'y') + "\n" + Texts + "1\n1\n",
         H + I + I + T + A + C + P + N + with_pages("1"), 0},

        // Line ends and zero bytes.
        {"Isbn10WithCr", x10 + "\r\nT\nA\nC\n1\n1\n",
         All + printout(x10, "T", "A", "C", "1.00", "1"), 0},
        {"Isbn11WithCr", x11 + "\r\n" + Texts + "1\n1\n",
         H + I + I + T + A + C + P + N + with_pages("1"), 0},
        {"CrInsideLineKept", "a\rb\nT\nA\nC\n1\n1\n",
         All + printout("a\rb", "T", "A", "C", "1.00", "1"), 0},
        {"OnlyLastCrRemoved", "ab\r\r\nT\nA\nC\n1\n1\n",
         All + printout(test::posix_else_windows("ab\r", "ab"), "T", "A", "C", "1.00", "1"), 0},
        {"LoneCrIsAnEntry", "\r\r\nT\nA\nC\n1\n1\n",
         test::posix_else_windows(All + printout("\r", "T", "A", "C", "1.00", "1"),
                                  H + I + I + T + A + C + P + N),
         test::posix_else_windows(0, 1)},
        {"CtrlZ", Texts + "1\n\x1a" + "5\n", test::posix_else_windows(All + N, All), 1},
        {"CrLfAloneIsEmpty", "\r\n" + Texts + "1\n1\n",
         H + I + I + T + A + C + P + N + with_pages("1"), 0},
        {"ZeroByteEndsEntry", "ab\0cd\nT\nA\nC\n1\n1\n"s,
         All + printout("ab", "T", "A", "C", "1.00", "1"), 0},
        {"ZeroByteFirstIsEmpty", "\0abc\n"s + Texts + "1\n1\n",
         H + I + I + T + A + C + P + N + with_pages("1"), 0},
        {"ZeroByteAfterTooMany", x11 + "\0\n"s + Texts + "1\n1\n",
         H + I + I + T + A + C + P + N + with_pages("1"), 0},
        {"ZeroByteBeforeTooMany", "ab\0"s + x100 + "\nT\nA\nC\n1\n1\n",
         All + printout("ab", "T", "A", "C", "1.00", "1"), 0},
        {"CrBeforeZeroByteKept", "ab\r\0\nT\nA\nC\n1\n1\n"s,
         All + printout("ab\r", "T", "A", "C", "1.00", "1"), 0},

        // Price: the range, checked in single precision.
        {"PriceZero", Texts + "0\n1\n1\n", UpToPrice + P + N + with_pages("1"), 0},
        {"PriceNegative", Texts + "-1\n1\n1\n", UpToPrice + P + N + with_pages("1"), 0},
        {"PriceNegativeZero", Texts + "-0\n1\n1\n", UpToPrice + P + N + with_pages("1"), 0},
        {"PriceOneThousandth", Texts + "0.001\n1\n", All + with_price("0.00"), 0},
        {"PriceMax", Texts + "999.99\n1\n", All + with_price("999.99"), 0},
        {"PriceOverMax", Texts + "999.991\n1\n1\n", UpToPrice + P + N + with_pages("1"), 0},
        {"Price1000", Texts + "1000\n1\n1\n", UpToPrice + P + N + with_pages("1"), 0},
        {"PriceRoundsToMax", Texts + "999.99002\n1\n", All + with_price("999.99"), 0},
        {"PriceAboveMaxInSinglePrecision", Texts + "999.99003\n1\n1\n",
         UpToPrice + P + N + with_pages("1"), 0},
        {"PriceExponent", Texts + "1e2\n1\n", All + with_price("100.00"), 0},
        {"PriceLeadingPoint", Texts + ".5\n1\n", All + with_price("0.50"), 0},
        {"PriceRoundedToTwoDigits", Texts + "12.345\n1\n", All + with_price("12.35"), 0},

        // Pages: the range, read as decimal.
        {"PagesZero", Texts + "1\n0\n1\n", All + N + with_pages("1"), 0},
        {"PagesNegative", Texts + "1\n-5\n1\n", All + N + with_pages("1"), 0},
        {"PagesOne", Texts + "1\n1\n", All + with_pages("1"), 0},
        {"Pages9999", Texts + "1\n9999\n", All + with_pages("9999"), 0},
        {"Pages10000", Texts + "1\n10000\n1\n", All + N + with_pages("1"), 0},
        {"PagesLeadingZerosNotOctal", Texts + "1\n007\n", All + with_pages("7"), 0},
        {"PagesPlusSign", Texts + "1\n+5\n", All + with_pages("5"), 0},
        {"PagesHexIsNot", Texts + "1\n0x10\n5\n", All + N + N + with_pages("5"), 0},

        // How numbers are taken from the input.
        {"BlankLinesBeforeNumbers", Texts + "\n\n \t \n 5\n\n\r\n  8\n",
         All + printout("1", "T", "A", "C", "5.00", "8"), 0},
        {"CommaIsNoDecimalPoint", Texts + "12,50\n300\n",
         All + N + printout("1", "T", "A", "C", "12.00", "300"), 0},
        {"TwoNumbersOnOneLine", Texts + "12 300\n",
         All + printout("1", "T", "A", "C", "12.00", "300"), 0},
        {"RestOfLineKeptAfterOutOfRange", Texts + "0 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"WordsAtPagesOneRepeat", Texts + "1\nabc def\n5\n", All + N + with_pages("5"), 0},
        {"WordsAtPriceOneRepeat", Texts + "abc def\n1\n1\n", UpToPrice + P + N + with_pages("1"),
         0},
        {"NumberThenWordAtPages", Texts + "1\n5 pagine\n", All + with_pages("5"), 0},
        {"PriceThenJunkRejectedAtPages", Texts + "1e2x\n3\n",
         All + N + printout("1", "T", "A", "C", "100.00", "3"), 0},
        {"LoneSign", Texts + "-\n1\n+\n2\n", UpToPrice + P + N + N + with_pages("2"), 0},
        {"LonePoint", Texts + ".\n1\n1\n", UpToPrice + P + N + with_pages("1"), 0},
        {"BareExponent", Texts + "1e\n1\n1\n", UpToPrice + P + N + with_pages("1"), 0},
        {"PriceThenLettersRejectedAtPages", Texts + "12abc\n3\n",
         All + N + printout("1", "T", "A", "C", "12.00", "3"), 0},
        {"PriceThenFloatSuffix", Texts + "1.5f\n3\n",
         All + N + printout("1", "T", "A", "C", "1.50", "3"), 0},
        {"PriceHexIsNot", Texts + "0x1p3\n2\n1\n",
         UpToPrice + P + P + N + printout("1", "T", "A", "C", "2.00", "1"), 0},
        {"PriceSecondPointEndsIt", Texts + "1.5.3\n2\n",
         All + N + printout("1", "T", "A", "C", "1.50", "2"), 0},
        {"PriceExponentSignAndCase", Texts + "+2.5E-1\n1\n", All + with_price("0.25"), 0},
        {"PriceSubnormalIsAboveZero", Texts + "1e-40\n1\n", All + with_price("0.00"), 0},
        {"VerticalTabAndFormFeedAreBlank", Texts + "\v\f 5\v\f8\n",
         All + printout("1", "T", "A", "C", "5.00", "8"), 0},
        {"SignThenExponentMarkRejected", Texts + "-e5\n1\n1\n", UpToPrice + P + N + with_pages("1"),
         0},
        {"PointThenExponentMarkRejected", Texts + ".e5\n1\n1\n",
         UpToPrice + P + N + with_pages("1"), 0},
        {"ExponentSignWithoutDigits", Texts + "1e+\n1\n1\n", UpToPrice + P + N + with_pages("1"),
         0},

        // Numbers beyond their type are read, then fail the range check: the rest of their
        // line stays for the next prompt.
        {"PriceBeyondSinglePrecision", Texts + "1e50 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"PriceBeyondSinglePrecisionNegative", Texts + "-1e50 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"PriceJustPastLargestFloat", Texts + "3.5e38 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"PriceBelowLeastSubnormal", Texts + "1e-50 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"PriceHugeExponent", Texts + "1e" + std::string(5000, '9') + " 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"PriceManyLeadingZeros", Texts + std::string(5000, '0') + "12.5\n1\n",
         All + with_price("12.50"), 0},
        {"PagesBeyond32Bits", Texts + "1\n99999999999 5\n",
         All + N + printout("1", "T", "A", "C", "1.00", "5"), 0},
        {"PagesBeyond32BitsNegative", Texts + "1\n-99999999999 5\n",
         All + N + printout("1", "T", "A", "C", "1.00", "5"), 0},
        {"PagesBeyond64Bits", Texts + "1\n" + std::string(400, '9') + " 5\n",
         All + N + printout("1", "T", "A", "C", "1.00", "5"), 0},
        {"PagesBeyond32BitsOnTheirOwnLines",
         Texts + "1\n99999999999\n-99999999999\n4294967297\n2\n", All + N + N + N + with_pages("2"),
         0},

        // Rounding to single precision, correct for any number of digits. 999.990020751953125
        // lies halfway between 999.99 as stored and the next float, and goes to the even one,
        // 999.99; the least bit more rounds up, past the limit.
        {"PriceHalfwayRoundsToEven", Texts + "999.990020751953125\n1\n", All + with_price("999.99"),
         0},
        {"PriceJustAboveHalfwayRoundsUp",
         Texts + "999.990020751953125" + std::string(300, '0') + "1 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"PriceJustBelowHalfwayRoundsDown",
         Texts + "999.990020751953124" + std::string(300, '9') + "\n1\n",
         All + with_price("999.99"), 0},
        // Half the least subnormal goes to the even zero, and is no price; the least bit more
        // rounds up to the least subnormal, which is.
        {"PriceHalfLeastSubnormalIsZero", Texts + HalfLeastSubnormal + "e-46 5\n7\n",
         UpToPrice + P + N + printout("1", "T", "A", "C", "5.00", "7"), 0},
        {"PriceJustAboveHalfLeastSubnormal",
         Texts + HalfLeastSubnormal + std::string(300, '0') + "1e-46\n1\n",
         All + with_price("0.00"), 0},

        // The input ends before the record is complete: no further prompt, status 1.
        {"EndAtIsbn", "", H + I, 1},
        {"EndAtTitolo", "1\n", H + I + T, 1},
        {"EndAtAutore", "1\nT\n", H + I + T + A, 1},
        {"EndAtCasaEditrice", "1\nT\nA\n", H + I + T + A + C, 1},
        {"EndAtPrice", Texts, H + I + T + A + C + P, 1},
        {"EndAtPages", Texts + "1\n", All, 1},
        {"EndAfterEmptyLine", "\n", H + I + I, 1},
        {"EndInsideTextLine", "123", H + I, 1},
        {"EndInsideLongLine", x11 + x11, H + I, 1},
        {"EndAfterBlankLinesAtPrice", Texts + "\n\n  \n", H + I + T + A + C + P, 1},
        {"EndAfterWordsAtPrice", Texts + "abc", H + I + T + A + C + P, 1},
        {"EndRightAfterPrice", Texts + "12", H + I + T + A + C + P, 1},
        {"EndAfterRejectedPrice", Texts + "0", H + I + T + A + C + P, 1},
        {"EndAfterRejectedPages", Texts + "1\n0", All, 1},
        {"EndAfterRejectedPagesLine", Texts + "1\n0\n", All + N, 1},
    };
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Dialogue : public testing::TestWithParam<Case>
{
};

TEST_P(Dialogue, WritesExactlyTheExpectedBytes)
{
    const Case &c = GetParam();
    const test::Result r = test::run(c.input);
    const std::string expected = test::written_here(c.expected);
    EXPECT_EQ(r.out, expected) << "input: \"" << test::escape(c.input) << "\"\n"
                               << test::difference(expected, r.out);
    EXPECT_EQ(r.status, c.status) << "input: \"" << test::escape(c.input) << "\"";
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Dialogue, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &p) { return p.param.name; });

// Where a child's memory, limits and descriptors can be set up as the cases need.
#ifndef _WIN32

TEST(DialogueInput, GibibyteLineRejectedOnceInBoundedMemory)
{
    test::Options o;
    o.input = {{std::string(1 << 20, 'x'), 1024}, {"\n" + Texts + "1\n1\n"}};
    const test::Result r = test::run(o);
    const std::string expected = H + I + I + T + A + C + P + N + with_pages("1");
    EXPECT_EQ(r.out, expected) << test::difference(expected, r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.max_rss, 64 * 1024) << "peak resident memory in KiB";
}

// Nothing of the dialogue needs the heap: under a data limit that leaves it next to none,
// libro still completes the record.
TEST(DialogueInput, TightDataLimitStillCompletesTheRecord)
{
#ifdef LIBRO_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's own memory does not fit the limit";
#endif
    test::Options o;
    o.input = {{Texts + "12.5\n" + std::string(5000, '9') + " 1234\n"}};
    o.data_limit = 400000;
    const test::Result r = test::run(o);
    const std::string expected = All + N + printout("1", "T", "A", "C", "12.50", "1234");
    EXPECT_EQ(r.out, expected) << test::difference(expected, r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A read error is no end of the input: what was read of the entry before it is no entry, and
// nothing more is written.
TEST(DialogueInput, ReadErrorEndsWithStatusOneWithoutTheEntry)
{
    const struct {
        std::string input, expected;
    } rows[] = {
        {"", H + I},
        {"ab", H + I},
        {"1\nT\nA\nC\n", H + I + T + A + C + P},
        {Texts + "  ", H + I + T + A + C + P},
        {Texts + "12.", H + I + T + A + C + P},
        {Texts + "1e", H + I + T + A + C + P},
        {Texts + "12.5\n", All},
        {Texts + "12.5\n12", All},
        {Texts + "12.5 -", All},
    };
    for (const auto &row : rows) {
        test::Options o;
        o.input = {{row.input}};
        o.then_read_error = true;
        const test::Result r = test::run(o);
        EXPECT_EQ(r.out, row.expected) << "input: \"" << test::escape(row.input) << "\"\n"
                                       << test::difference(row.expected, r.out);
        EXPECT_EQ(r.status, 1) << "input: \"" << test::escape(row.input) << "\"";
        EXPECT_EQ(r.err, "");
    }
}

TEST(DialogueInput, ClosedStdinEndsWithStatusOne)
{
    test::Options o;
    o.close_stdin = true;
    const test::Result r = test::run(o);
    EXPECT_EQ(r.out, H + I) << test::difference(H + I, r.out);
    EXPECT_EQ(r.status, 1);
}

// A record that could not be written must not end with status 0.
TEST(DialogueOutput, FailedWritesAreNotSuccess)
{
    const std::string input = Texts + "1\n1\n";
    for (auto out : {test::Stdout::DevFull, test::Stdout::Closed, test::Stdout::BrokenPipe}) {
        test::Options o;
        o.input = {{input}};
        o.out = out;
        const test::Result r = test::run(o);
        EXPECT_NE(r.status, 0) << "stdout kind " << static_cast<int>(out);
    }
}

TEST(DialogueOutput, DevFullAndClosedStdoutEndWithStatusTwo)
{
    for (auto out : {test::Stdout::DevFull, test::Stdout::Closed}) {
        test::Options o;
        o.input = {{Texts + "1\n1\n"}};
        o.out = out;
        EXPECT_EQ(test::run(o).status, 2) << "stdout kind " << static_cast<int>(out);
    }
}

#endif

TEST(DialogueInput, ArgumentsAndEnvironmentChangeNothing)
{
    const std::string input = Texts + "12.5\n1234\n";
    const std::string expected = All + printout("1", "T", "A", "C", "12.50", "1234");
    test::Options o;
    o.input = {{input}};
    o.args = {"--help", "-x", "libro.txt"};
    o.env = {"LC_ALL=de_DE.UTF-8", "LANG=it_IT.UTF-8", "LC_NUMERIC=de_DE.UTF-8"};
    const test::Result r = test::run(o);
    EXPECT_EQ(r.out, test::written_here(expected))
        << test::difference(test::written_here(expected), r.out);
    EXPECT_EQ(r.status, 0);
}

} // namespace
