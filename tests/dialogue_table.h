// SPDX-License-Identifier: MIT
// The dialogue's cases: input bytes, the prompts written, the record printed and the status.
// Run through the built libro, and in-process through the readers.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "texts.h"

namespace test
{

// Input bytes written as the parts they are made of.
struct Input {
    std::string_view parts[4];

    std::string bytes() const
    {
        std::string s;
        for (const auto p : parts)
            s += p;
        return s;
    }
};

struct Row {
    std::string_view name;
    Input input;
    std::string_view prompts; // as test::dialogue's code
    Fields printed;           // none when the record is never complete
    int status;

    std::string expected() const { return dialogue(prompts) + printout(printed); }
};

inline void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

namespace rows_of
{
// Plain entries for the fields a case does not look at.
inline constexpr std::string_view Texts = "1\nT\nA\nC\n";
inline constexpr std::string_view Book =
    "88-04-1234\nIl nome della rosa\nUmberto Eco\nBompiani\n7.5\n320\n";
inline constexpr Fields BookPrinted = {
    "88-04-1234", "Il nome della rosa", "Umberto Eco", "Bompiani", "7.50", "320"};
inline constexpr Fields Plain = {"1", "T", "A", "C", "1.00", "1"};
constexpr Fields price(std::string_view shown)
{
    return {"1", "T", "A", "C", shown, "1"};
}
constexpr Fields pages(std::string_view shown)
{
    return {"1", "T", "A", "C", "1.00", shown};
}
constexpr Fields numbers(std::string_view prezzo, std::string_view pagine)
{
    return {"1", "T", "A", "C", prezzo, pagine};
}

// N bytes C, made when the tests are compiled.
template <std::size_t N, char C>
inline constexpr auto Copies = [] {
    std::array<char, N> a{};
    a.fill(C);
    return a;
}();
template <std::size_t N, char C> constexpr std::string_view copies()
{
    return {Copies<N, C>.data(), N};
}

// n bytes going round the given ones.
inline std::string cycle(std::size_t n, std::string_view of)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = of[i % of.size()];
    return s;
}

// 2 to the power -150, half the least subnormal float, exactly: 7.006...e-46.
inline constexpr std::string_view HalfLeastSubnormal =
    "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
    "094181060791015625";
} // namespace rows_of

// Rows whose bytes are made when the tests run, kept for as long as the rows are.
inline void add_made_rows(std::vector<Row> &rows)
{
    using namespace rows_of;
    static std::deque<std::string> kept;
    auto keep = [](std::string s) { return std::string_view(kept.emplace_back(std::move(s))); };
    const std::string texts(Texts);

    // More than the console's 64 KiB of output between two reads: 4100 prompts for the title
    // while all the input is at hand.
    rows.push_back({"OutputPastTheConsolesBuffer",
                    {keep("1\n" + std::string(4100, '\n') + "T\nA\nC\n1\n1\n")},
                    keep("HI" + std::string(4101, 'T') + "ACPN"),
                    Plain,
                    0});

    // Output 65537 bytes long after the first prompt's flush, so that the console's last write
    // is of a single byte: 3628 rejected titles, and a title of 12 bytes.
    rows.push_back({"OutputOneBytePastTheConsolesBuffer",
                    {keep("1\n" + std::string(3628, '\n') + "TTTTTTTTTTTT\nA\nC\n1\n1\n")},
                    keep("HI" + std::string(3629, 'T') + "ACPN"),
                    {"1", "TTTTTTTTTTTT", "A", "C", "1.00", "1"},
                    0});

    // Past the 114 kept digits of a price, their number still moves the point, whether they
    // are zeros or not, and only a dropped digit that is not a zero leans a tie up.
    rows.push_back({"PriceIntegerDigitsPastKeptOnes",
                    {keep(texts + std::string(225, '1') + "e-222\n1\n")},
                    "HITACPN",
                    price("111.11"),
                    0});
    rows.push_back({"PriceIntegerZerosPastKeptDigits",
                    {keep(texts + "1" + std::string(250, '0') + "e-248\n1\n")},
                    "HITACPN",
                    price("100.00"),
                    0});
    // A halfway point in 114 integer digits, and a 1 past them that leans it up, whatever
    // zero decimals come after: rejected, where the halfway point alone goes to 999.99.
    const std::string halfway_integer = "999990020751953125" + std::string(96, '0');
    rows.push_back({"PriceIntegerDigitPastKeptOnesThenZeroDecimals",
                    {keep(texts + halfway_integer + "1.000e-112 5\n7\n")},
                    "HITACPPN",
                    numbers("5.00", "7"),
                    0});
    rows.push_back({"PriceHalfwayIntegerThenZeroDecimals",
                    {keep(texts + halfway_integer + "0.000e-112\n1\n")},
                    "HITACPN",
                    price("999.99"),
                    0});
    rows.push_back({"PriceHalfwayThenZerosPastKeptDigits",
                    {keep(texts + "999.990020751953125" + std::string(150, '0') + "\n1\n")},
                    "HITACPN",
                    price("999.99"),
                    0});

    // Runs that end on each side of every step of 16 and of 64 bytes that the console's scan
    // takes, all in one read; the byte after each run shows in the record. Each comes again with
    // more of the run's kind right after that byte, so that a scan that misjudges a block past
    // the run's end takes the byte into the run.
    constexpr std::string_view blank = " \t\n\v\f\r", digits = "0123456789";
    const std::string halfway = "999.990020751953125" + std::string(96, '0'); // 114 digits
    const std::string blanks80 = cycle(80, blank), zeros80(80, '0'), digits80 = cycle(80, digits);
    constexpr std::size_t lengths[] = {15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 79, 80, 81};
    for (const std::size_t n : lengths) {
        const std::string run = std::to_string(n), zeros(n, '0'), point = std::to_string(n + 1);
        const auto add = [&](std::string_view what, const std::string &input,
                             std::string_view prompts, Fields printed) {
            rows.push_back({keep(std::string(what) + run), {keep(input)}, prompts, printed, 0});
        };
        add("BlankRunBeforePrice", texts + cycle(n, blank) + "5\n1\n", "HITACPN", price("5.00"));
        add("BlankRunBeforePriceThenMore", texts + cycle(n, blank) + "5" + blanks80 + "1\n",
            "HITACPN", price("5.00"));
        add("BlankRunBeforePages", texts + "1" + cycle(n, blank) + "5\n", "HITACPN", pages("5"));
        add("BlankRunBeforePagesThenMore", texts + "1" + cycle(n, blank) + "5" + blanks80,
            "HITACPN", pages("5"));
        // A 1 after zeros, which a range of one byte too many would take for a zero.
        add("ZeroRunBeforePrice", texts + zeros + "1\n1\n", "HITACPN", Plain);
        add("ZeroRunAfterPoint", texts + "." + zeros + "1e" + point + "\n1\n", "HITACPN", Plain);
        add("ZeroRunAfterPointThenMore",
            texts + "." + zeros + "1" + zeros80 + "e" + point + "\n1\n", "HITACPN", Plain);
        // Just above halfway only by the digits past those kept: rejected.
        add("DigitRunPastKeptDigits",
            texts + halfway + zeros + "1" + cycle(n - 1, digits) + " 5\n7\n", "HITACPPN",
            numbers("5.00", "7"));
        add("DigitRunPastKeptDigitsThenMore",
            texts + halfway + zeros + "1" + zeros80 + cycle(n - 1, digits) + " " + digits80 +
                " 5\n7\n",
            "HITACPPPN", numbers("5.00", "7"));
        add("DigitRunPastPageCap", texts + "1\n3000000000" + cycle(n, digits) + " 5\n7\n",
            "HITACPNN", pages("5"));
        add("DigitRunPastPageCapThenMore",
            texts + "1\n3000000000" + cycle(n, digits) + " " + digits80 + " 5\n7\n", "HITACPNNN",
            pages("5"));
    }
}

inline std::span<const Row> dialogue_rows()
{
    using namespace rows_of;
    using namespace std::string_view_literals;
    constexpr auto x10 = copies<10, 'x'>(), x11 = copies<11, 'x'>(), x50 = copies<50, 'x'>(),
                   x51 = copies<51, 'x'>(), x100 = copies<100, 'x'>(), x101 = copies<101, 'x'>();
    constexpr auto y300 = copies<300, 'y'>();
    // Slow to make when compiling: filled at the first call.
    static char long_line[100000];
    [[maybe_unused]] static const bool filled =
        (std::memset(long_line, 'y', sizeof long_line), true);
    constexpr std::string_view y100000(long_line, sizeof long_line);
    constexpr auto zeros300 = copies<300, '0'>(), zeros5000 = copies<5000, '0'>(),
                   nines300 = copies<300, '9'>(), nines400 = copies<400, '9'>(),
                   nines5000 = copies<5000, '9'>();
    constexpr std::string_view e5 = "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8",
                               e6 = "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8";
    static constexpr Row rows[] = {
        // Main paths.
        {"FullRecord",
         {"88-04-1234\nIl nome della rosa\nUmberto Eco\nBompiani\n7.5\n320\n"},
         "HITACPN",
         {"88-04-1234", "Il nome della rosa", "Umberto Eco", "Bompiani", "7.50", "320"},
         0},
        {"CrLfLineEnds", {"1\r\nT\r\nA\r\nC\r\n1\r\n1\r\n"}, "HITACPN", Plain, 0},
        {"LastLineWithoutLineFeed", {Texts, "1\n12"}, "HITACPN", pages("12"), 0},
        {"SpacesKeptAsTyped",
         {"  1 \n   \nA b  c\nC\n1\n1\n"},
         "HITACPN",
         {"  1 ", "   ", "A b  c", "C", "1.00", "1"},
         0},
        {"BytesKeptAsTyped",
         {"\xc3\xa8\x01\x7f\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {"\xc3\xa8\x01\x7f", "T", "A", "C", "1.00", "1"},
         0},

        // A UTF-8 byte order mark at the very start of the input is skipped once; anywhere else
        // it is bytes of its entry, as a UTF-16 one is but at the start.
        {"MarkThenRecord", {"\xEF\xBB\xBF", Book}, "HITACPN", BookPrinted, 0},
        {"MarkThenNothing", {"\xEF\xBB\xBF"}, "HI", {}, 1},
        {"MarkThenEmptyLine", {"\xEF\xBB\xBF\n", Book}, "HIITACPN", BookPrinted, 0},
        {"MarkTwiceOnlyFirstSkipped",
         {"\xEF\xBB\xBF\xEF\xBB\xBF", "1\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {"\xEF\xBB\xBF"
          "1",
          "T", "A", "C", "1.00", "1"},
         0},
        {"MarkBeforeTenByteIsbn",
         {"\xEF\xBB\xBF", "8804123456\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {"8804123456", "T", "A", "C", "1.00", "1"},
         0},
        {"Utf16MarkAtSecondLineKeptInTitle",
         {"1\n\xFF\xFE\nA\nC\n1\n1\n"},
         "HITACPN",
         {"1", "\xFF\xFE", "A", "C", "1.00", "1"},
         0},

        // Text limits, in bytes: the last accepted beside the first rejected.
        {"Isbn10", {x10, "\nT\nA\nC\n1\n1\n"}, "HITACPN", {x10, "T", "A", "C", "1.00", "1"}, 0},
        {"Isbn11", {x11, "\n", Texts, "1\n1\n"}, "HIITACPN", Plain, 0},
        {"IsbnCountsBytesNotCharacters",
         {e6, "\n", e5, "\nT\nA\nC\n1\n1\n"},
         "HIITACPN",
         {e5, "T", "A", "C", "1.00", "1"},
         0},
        {"Titolo100",
         {"1\n", x100, "\nA\nC\n1\n1\n"},
         "HITACPN",
         {"1", x100, "A", "C", "1.00", "1"},
         0},
        {"Titolo101", {"1\n", x101, "\nT\nA\nC\n1\n1\n"}, "HITTACPN", Plain, 0},
        {"Titolo100WithCr",
         {"1\n", x100, "\r\nA\nC\n1\n1\n"},
         "HITACPN",
         {"1", x100, "A", "C", "1.00", "1"},
         0},
        {"TitoloFarTooLong", {"1\n", y300, "\nT\nA\nC\n1\n1\n"}, "HITTACPN", Plain, 0},
        {"Autore50",
         {"1\nT\n", x50, "\nC\n1\n1\n"},
         "HITACPN",
         {"1", "T", x50, "C", "1.00", "1"},
         0},
        {"Autore51", {"1\nT\n", x51, "\nA\nC\n1\n1\n"}, "HITAACPN", Plain, 0},
        {"CasaEditrice50",
         {"1\nT\nA\n", x50, "\n1\n1\n"},
         "HITACPN",
         {"1", "T", "A", x50, "1.00", "1"},
         0},
        {"CasaEditrice51", {"1\nT\nA\n", x51, "\nC\n1\n1\n"}, "HITACCPN", Plain, 0},
        {"EmptyLineAtEveryTextPrompt", {"\n1\n\nT\n\nA\n\nC\n1\n1\n"}, "HIITTAACCPN", Plain, 0},
        {"LongLineThenNextLineIsRead", {y100000, "\n", Texts, "1\n1\n"}, "HIITACPN", Plain, 0},

        // Line ends and zero bytes.
        {"Isbn10WithCr",
         {x10, "\r\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {x10, "T", "A", "C", "1.00", "1"},
         0},
        {"Isbn11WithCr", {x11, "\r\n", Texts, "1\n1\n"}, "HIITACPN", Plain, 0},
        {"CrInsideLineKept",
         {"a\rb\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {"a\rb", "T", "A", "C", "1.00", "1"},
         0},
        {"OnlyLastCrRemoved",
         {"ab\r\r\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {"ab\r", "T", "A", "C", "1.00", "1"},
         0},
        {"LoneCrIsAnEntry",
         {"\r\r\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {"\r", "T", "A", "C", "1.00", "1"},
         0},
        {"CtrlZIsAnOrdinaryByte", {Texts, "1\n\x1a", "5\n"}, "HITACPNN", {}, 1},
        // Stored and printed, where a Windows file in text mode would end at it.
        {"CtrlZWithinATitle",
         {"1\nT\x1a\nA\nC\n1\n1\n"},
         "HITACPN",
         {"1", "T\x1a", "A", "C", "1.00", "1"},
         0},
        {"CrLfAloneIsEmpty", {"\r\n", Texts, "1\n1\n"}, "HIITACPN", Plain, 0},
        {"CrLfLineThenEmptyLine", {"\r\n\n", Texts, "1\n1\n"}, "HIIITACPN", Plain, 0},
        {"EntryCrLfThenEmptyLine",
         {"x\r\n\nT\nA\nC\n1\n1\n"},
         "HITTACPN",
         {"x", "T", "A", "C", "1.00", "1"},
         0},
        {"ZeroByteEndsEntry",
         {"ab\0cd\nT\nA\nC\n1\n1\n"sv},
         "HITACPN",
         {"ab", "T", "A", "C", "1.00", "1"},
         0},
        {"ZeroByteFirstIsEmpty", {"\0abc\n"sv, Texts, "1\n1\n"}, "HIITACPN", Plain, 0},
        {"ZeroByteAfterTooMany", {x11, "\0\n"sv, Texts, "1\n1\n"}, "HIITACPN", Plain, 0},
        {"ZeroByteBeforeTooMany",
         {"ab\0"sv, x100, "\nT\nA\nC\n1\n1\n"},
         "HITACPN",
         {"ab", "T", "A", "C", "1.00", "1"},
         0},
        {"CrBeforeZeroByteKept",
         {"ab\r\0\nT\nA\nC\n1\n1\n"sv},
         "HITACPN",
         {"ab\r", "T", "A", "C", "1.00", "1"},
         0},

        // Price: the range, checked in single precision.
        {"PriceZero", {Texts, "0\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"PriceNegative", {Texts, "-1\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"PriceNegativeZero", {Texts, "-0\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"PriceOneThousandth", {Texts, "0.001\n1\n"}, "HITACPN", price("0.00"), 0},
        {"PriceMax", {Texts, "999.99\n1\n"}, "HITACPN", price("999.99"), 0},
        {"PriceOverMax", {Texts, "999.991\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"Price1000", {Texts, "1000\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"PriceRoundsToMax", {Texts, "999.99002\n1\n"}, "HITACPN", price("999.99"), 0},
        {"PriceAboveMaxInSinglePrecision", {Texts, "999.99003\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"PriceExponent", {Texts, "1e2\n1\n"}, "HITACPN", price("100.00"), 0},
        {"PriceLeadingPoint", {Texts, ".5\n1\n"}, "HITACPN", price("0.50"), 0},
        {"PriceRoundedToTwoDigits", {Texts, "12.345\n1\n"}, "HITACPN", price("12.35"), 0},

        // Prices of 9 and 10 digits, past what 32 bits hold or what a float holds exactly.
        {"Price9Digits", {Texts, "999.989999\n1\n"}, "HITACPN", price("999.99"), 0},
        {"Price9DigitsWithExponent", {Texts, "12345.6789e-2\n1\n"}, "HITACPN", price("123.46"), 0},
        {"Price10DigitsPast32Bits", {Texts, "42.94967297\n1\n"}, "HITACPN", price("42.95"), 0},
        {"Price10DigitsPast32BitsSmaller",
         {Texts, "4.294967297\n1\n"},
         "HITACPN",
         price("4.29"),
         0},
        {"Price10DigitsBelowMax", {Texts, "999.9899999\n1\n"}, "HITACPN", price("999.99"), 0},
        {"Price10DigitsWithExponent", {Texts, "1234567890e-7\n1\n"}, "HITACPN", price("123.46"), 0},
        {"Price10DigitsPointMoved", {Texts, "4294967.297e-5\n1\n"}, "HITACPN", price("42.95"), 0},
        {"PriceOneDigitAfterNineZeros", {Texts, "0.000000001\n1\n"}, "HITACPN", price("0.00"), 0},

        // Pages: the range, read as decimal.
        {"PagesZero", {Texts, "1\n0\n1\n"}, "HITACPNN", Plain, 0},
        {"PagesNegative", {Texts, "1\n-5\n1\n"}, "HITACPNN", Plain, 0},
        {"PagesOne", {Texts, "1\n1\n"}, "HITACPN", Plain, 0},
        {"Pages9999", {Texts, "1\n9999\n"}, "HITACPN", pages("9999"), 0},
        {"Pages10000", {Texts, "1\n10000\n1\n"}, "HITACPNN", Plain, 0},
        {"PagesLeadingZerosNotOctal", {Texts, "1\n007\n"}, "HITACPN", pages("7"), 0},
        {"PagesPlusSign", {Texts, "1\n+5\n"}, "HITACPN", pages("5"), 0},
        {"PagesHexIsNot", {Texts, "1\n0x10\n5\n"}, "HITACPNNN", pages("5"), 0},

        // How numbers are taken from the input.
        {"BlankLinesBeforeNumbers",
         {Texts, "\n\n \t \n 5\n\n\r\n  8\n"},
         "HITACPN",
         numbers("5.00", "8"),
         0},
        {"CommaIsNoDecimalPoint", {Texts, "12,50\n300\n"}, "HITACPNN", numbers("12.00", "300"), 0},
        // Nor is there a thousands separator: grouped as in Italy, a number ends at the point
        // at the page prompt, and at the comma at the price prompt.
        {"PointIsNoThousandsSeparatorAtPages", {Texts, "1\n1.200\n"}, "HITACPN", pages("1"), 0},
        {"ItalianPriceEndsAtItsComma",
         {Texts, "1.250,00\n7\n"},
         "HITACPNN",
         numbers("1.25", "7"),
         0},
        {"TwoNumbersOnOneLine", {Texts, "12 300\n"}, "HITACPN", numbers("12.00", "300"), 0},
        {"RestOfLineKeptAfterOutOfRange", {Texts, "0 5\n7\n"}, "HITACPPN", numbers("5.00", "7"), 0},
        {"WordsAtPagesOneRepeat", {Texts, "1\nabc def\n5\n"}, "HITACPNN", pages("5"), 0},
        {"WordsAtPriceOneRepeat", {Texts, "abc def\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"NumberThenWordAtPages", {Texts, "1\n5 pagine\n"}, "HITACPN", pages("5"), 0},
        {"PriceThenJunkRejectedAtPages",
         {Texts, "1e2x\n3\n"},
         "HITACPNN",
         numbers("100.00", "3"),
         0},
        {"LoneSign", {Texts, "-\n1\n+\n2\n"}, "HITACPPNN", pages("2"), 0},
        {"LonePoint", {Texts, ".\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"BareExponent", {Texts, "1e\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"PriceThenLettersRejectedAtPages",
         {Texts, "12abc\n3\n"},
         "HITACPNN",
         numbers("12.00", "3"),
         0},
        {"PriceThenFloatSuffix", {Texts, "1.5f\n3\n"}, "HITACPNN", numbers("1.50", "3"), 0},
        {"PriceHexIsNot", {Texts, "0x1p3\n2\n1\n"}, "HITACPPPN", numbers("2.00", "1"), 0},
        {"PriceSecondPointEndsIt", {Texts, "1.5.3\n2\n"}, "HITACPNN", numbers("1.50", "2"), 0},
        {"PriceExponentSignAndCase", {Texts, "+2.5E-1\n1\n"}, "HITACPN", price("0.25"), 0},
        {"PriceSubnormalIsAboveZero", {Texts, "1e-40\n1\n"}, "HITACPN", price("0.00"), 0},
        {"PriceSubnormalFromManyDigits",
         {Texts, "9999900.3e-45\n1\n"},
         "HITACPN",
         price("0.00"),
         0},
        {"VerticalTabAndFormFeedAreBlank",
         {Texts, "\v\f 5\v\f8\n"},
         "HITACPN",
         numbers("5.00", "8"),
         0},
        {"SignThenExponentMarkRejected", {Texts, "-e5\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"PointThenExponentMarkRejected", {Texts, ".e5\n1\n1\n"}, "HITACPPN", Plain, 0},
        {"ExponentSignWithoutDigits", {Texts, "1e+\n1\n1\n"}, "HITACPPN", Plain, 0},

        // Numbers beyond their type are read, then fail the range check: the rest of their
        // line stays for the next prompt.
        {"PriceBeyondSinglePrecision", {Texts, "1e50 5\n7\n"}, "HITACPPN", numbers("5.00", "7"), 0},
        {"PriceBeyondSinglePrecisionNegative",
         {Texts, "-1e50 5\n7\n"},
         "HITACPPN",
         numbers("5.00", "7"),
         0},
        {"PriceJustPastLargestFloat",
         {Texts, "3.5e38 5\n7\n"},
         "HITACPPN",
         numbers("5.00", "7"),
         0},
        {"PriceBelowLeastSubnormal", {Texts, "1e-50 5\n7\n"}, "HITACPPN", numbers("5.00", "7"), 0},
        {"PriceHugeExponent",
         {Texts, "1e", nines5000, " 5\n7\n"},
         "HITACPPN",
         numbers("5.00", "7"),
         0},
        // Exponents around the 64-bit limit, where a sum that overflowed would wrap around to a
        // small one: 100.00 for the first.
        {"PriceExponentPast64Bits",
         {Texts, "1e1014570924054025338882\n1\n1\n"},
         "HITACPPN",
         Plain,
         0},
        {"PriceExponentAt64BitLimits",
         {Texts, "1e9223372036854775807\n1e9223372036854775808\n1e-9223372036854775808 5\n7\n"},
         "HITACPPPPN",
         numbers("5.00", "7"),
         0},
        {"PriceManyLeadingZeros", {Texts, zeros5000, "12.5\n1\n"}, "HITACPN", price("12.50"), 0},
        {"PagesBeyond32Bits", {Texts, "1\n99999999999 5\n"}, "HITACPNN", pages("5"), 0},
        {"PagesBeyond32BitsNegative", {Texts, "1\n-99999999999 5\n"}, "HITACPNN", pages("5"), 0},
        {"PagesBeyond64Bits", {Texts, "1\n", nines400, " 5\n"}, "HITACPNN", pages("5"), 0},
        // Between 2^31 and 2^32 in magnitude: no page count, whatever 32 bits of them would be.
        {"PagesBetween31And32Bits",
         {Texts, "1\n-4294967291\n4294967291\n2147483648\n-2147483649\n3000000000\n-3000000000\n"
                 "-4294967295\n2\n"},
         "HITACPNNNNNNNN",
         pages("2"),
         0},
        {"PagesBeyond32BitsOnTheirOwnLines",
         {Texts, "1\n99999999999\n-99999999999\n4294967297\n2\n"},
         "HITACPNNNN",
         pages("2"),
         0},

        // Rounding to single precision, correct for any number of digits. 999.990020751953125
        // lies halfway between 999.99 as stored and the next float, and goes to the even one,
        // 999.99; the least bit more rounds up, past the limit.
        {"PriceHalfwayRoundsToEven",
         {Texts, "999.990020751953125\n1\n"},
         "HITACPN",
         price("999.99"),
         0},
        {"PriceJustAboveHalfwayRoundsUp",
         {Texts, "999.990020751953125", zeros300, "1 5\n7\n"},
         "HITACPPN",
         numbers("5.00", "7"),
         0},
        {"PriceJustBelowHalfwayRoundsDown",
         {Texts, "999.990020751953124", nines300, "\n1\n"},
         "HITACPN",
         price("999.99"),
         0},
        // Half the least subnormal goes to the even zero, and is no price; the least bit more
        // rounds up to the least subnormal, which is.
        {"PriceHalfLeastSubnormalIsZero",
         {Texts, HalfLeastSubnormal, "e-46 5\n7\n"},
         "HITACPPN",
         numbers("5.00", "7"),
         0},
        {"PriceJustAboveHalfLeastSubnormal",
         {Texts, HalfLeastSubnormal, zeros300, "1e-46\n1\n"},
         "HITACPN",
         price("0.00"),
         0},

        // The input ends before the record is complete: no further prompt, status 1.
        {"EndAtIsbn", {}, "HI", {}, 1},
        {"EndAtTitolo", {"1\n"}, "HIT", {}, 1},
        {"EndAtAutore", {"1\nT\n"}, "HITA", {}, 1},
        {"EndAtCasaEditrice", {"1\nT\nA\n"}, "HITAC", {}, 1},
        {"EndAtPrice", {Texts}, "HITACP", {}, 1},
        {"EndAtPages", {Texts, "1\n"}, "HITACPN", {}, 1},
        {"EndAfterEmptyLine", {"\n"}, "HII", {}, 1},
        {"EndInsideTextLine", {"123"}, "HI", {}, 1},
        {"EndInsideLongLine", {x11, x11}, "HI", {}, 1},
        {"EndAfterBlankLinesAtPrice", {Texts, "\n\n  \n"}, "HITACP", {}, 1},
        {"EndAfterWordsAtPrice", {Texts, "abc"}, "HITACP", {}, 1},
        {"EndRightAfterPrice", {Texts, "12"}, "HITACP", {}, 1},
        {"EndAfterRejectedPrice", {Texts, "0"}, "HITACP", {}, 1},
        {"EndAfterRejectedPages", {Texts, "1\n0"}, "HITACPN", {}, 1},
        {"EndAfterRejectedPagesLine", {Texts, "1\n0\n"}, "HITACPNN", {}, 1},
    };
    static const std::vector<Row> all = [] {
        std::vector<Row> v(std::begin(rows), std::end(rows));
        add_made_rows(v);
        return v;
    }();
    return all;
}

} // namespace test
