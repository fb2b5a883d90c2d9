// SPDX-License-Identifier: MIT
// The whole dialogue, through the built libro: input bytes in, output bytes and status out.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogue_table.h"
#include "run_libro.h"
#ifndef _WIN32
#include "locales.h"
#endif

namespace
{

using namespace test::rows_of;
using namespace std::string_literals;
using test::dialogue;
using test::printout;

class Dialogue : public testing::TestWithParam<test::Row>
{
};

TEST_P(Dialogue, WritesExactlyTheExpectedBytes)
{
    const test::Row &row = GetParam();
    const std::string input = row.input.bytes();
    const test::Result r = test::run(input);
    const std::string expected = test::written_here(row.expected());
    EXPECT_EQ(r.out, expected) << "input: \"" << test::escape(input) << "\"\n"
                               << test::difference(expected, r.out);
    EXPECT_EQ(r.status, row.status) << "input: \"" << test::escape(input) << "\"";
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dialogue, testing::ValuesIn(test::dialogue_rows().begin(), test::dialogue_rows().end()),
    [](const testing::TestParamInfo<test::Row> &p) { return std::string(p.param.name); });

// Inputs that come in pieces, each read alone when paced: a byte order mark a byte at a time,
// a line across reads.
struct InPieces {
    const char *name;
    std::vector<test::Piece> input;
    bool paced;
    const char *prompts;
    test::Fields printed;
    int status;
};

void PrintTo(const InPieces &row, std::ostream *os)
{
    *os << row.name;
}

class DialoguePieces : public testing::TestWithParam<InPieces>
{
};

TEST_P(DialoguePieces, WritesExactlyTheExpectedBytes)
{
    const InPieces &row = GetParam();
    test::Options o;
    o.input = row.input;
    o.paced = row.paced;
    std::string input; // piece by piece
    for (const auto &p : row.input)
        input += (input.empty() ? "\"" : " \"") + test::escape(p.bytes) + "\"";
    const test::Result r = test::run(o);
    const std::string expected = test::written_here(dialogue(row.prompts) + printout(row.printed));
    EXPECT_EQ(r.out, expected) << "input: " << input << "\n" << test::difference(expected, r.out);
    EXPECT_EQ(r.status, row.status) << "input: " << input;
    EXPECT_EQ(r.err, "");
}

const std::string Mark = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Rows, DialoguePieces,
    testing::Values(
        InPieces{"MarkOneByteAtATime",
                 {{"\xEF"}, {"\xBB"}, {"\xBF"}, {std::string(Book)}},
                 true,
                 "HITACPN",
                 BookPrinted,
                 0},
        // Through a pipe on Windows too, where text mode would end the input at it.
        InPieces{"CtrlZWithinATitleThroughAPipe",
                 {{"1\nT\x1a"}, {"\nA\nC\n1\n1\n"}},
                 true,
                 "HITACPN",
                 {"1", "T\x1a", "A", "C", "1.00", "1"},
                 0},
        InPieces{"MarkPartThenText",
                 {{"\xEF\xBB"}, {"x\nT\nA\nC\n1\n1\n"}},
                 true,
                 "HITACPN",
                 {"\xEF\xBBx", "T", "A", "C", "1.00", "1"},
                 0},
        // The read after part of a mark goes into the rest of the buffer only.
        InPieces{"MarkPartThenAFullBuffer",
                 {{"\xEF"}, {std::string(70000, 'x') + "\n1\nT\nA\nC\n1\n1\n"}},
                 true,
                 "HIITACPN",
                 {"1", "T", "A", "C", "1.00", "1"},
                 0},
        // Copied into the field only up to its capacity, however the line comes.
        InPieces{"LineOverItsFieldInTwoReads",
                 {{"1\nT\nA\n" + std::string(50, 'x')}, {std::string(250, 'x') + "\nC\n1\n1\n"}},
                 true,
                 "HITACCPN",
                 {"1", "T", "A", "C", "1.00", "1"},
                 0},
        // The last text field, whose overflow would reach past the record.
        InPieces{"LastTextLineOverItsFieldInTwoReads",
                 {{"1\nT\nA\nC" + std::string(49, 'x')}, {std::string(250, 'x') + "\nP\n1\n1\n"}},
                 true,
                 "HITACCPN",
                 {"1", "T", "A", "P", "1.00", "1"},
                 0},
        InPieces{"MarkAtSecondLineKeptInTitle",
                 {{"1\n"}, {Mark + "T\nA\nC\n1\n1\n"}},
                 true,
                 "HITACPN",
                 {"1",
                  "\xEF\xBB\xBF"
                  "T",
                  "A", "C", "1.00", "1"},
                 0},
        InPieces{"Utf16MarkPartThenText",
                 {{"\xFF"}, {"x\nT\nA\nC\n1\n1\n"}},
                 true,
                 "HITACPN",
                 {"\xFFx", "T", "A", "C", "1.00", "1"},
                 0},
        // The first zero byte of the line ends its entry, however the reads split the line.
        InPieces{"ZeroByteAloneThenRestOfLine",
                 {{"\0"s}, {"a\0\n"s}, {std::string(Texts) + "1\n1\n"}},
                 true,
                 "HIITACPN",
                 Plain,
                 0},
        InPieces{"ZeroByteAtStartOfSecondRead",
                 {{"ab"}, {"\0cd\nT\nA\nC\n1\n1\n"s}},
                 true,
                 "HITACPN",
                 {"ab", "T", "A", "C", "1.00", "1"},
                 0},
        // Cut at the zero, the line fits, however long its tail.
        InPieces{"ZeroByteAtStartOfSecondReadBeforeTooMany",
                 {{"ab"}, {"\0"s + std::string(11, 'x') + "\nT\nA\nC\n1\n1\n"}},
                 true,
                 "HITACPN",
                 {"ab", "T", "A", "C", "1.00", "1"},
                 0}),
    [](const testing::TestParamInfo<InPieces> &p) { return std::string(p.param.name); });

// Input that begins with a UTF-16 byte order mark is read as its UTF-8 form, little- or
// big-endian, from a file and through a pipe. Paced, the bytes come in reads that end after each
// of the splits, counted in bytes from the mark on.
struct InUtf16 {
    const char *name;
    std::u16string_view text;
    std::vector<std::size_t> splits;
    const char *prompts;
    test::Fields printed;
    int status;
};

void PrintTo(const InUtf16 &row, std::ostream *os)
{
    *os << row.name;
}

// The mark, then each unit of text in the order of its bytes.
std::string utf16(std::u16string_view text, bool big_endian)
{
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

class DialogueUtf16 : public testing::TestWithParam<InUtf16>
{
};

TEST_P(DialogueUtf16, WritesTheRecordOfItsUtf8Form)
{
    const InUtf16 &row = GetParam();
    const std::string expected = test::written_here(dialogue(row.prompts) + printout(row.printed));
    for (const bool big_endian : {false, true})
        for (const bool paced : {false, true}) {
            const std::string bytes = utf16(row.text, big_endian);
            test::Options o;
            o.paced = paced;
            o.from_file = !paced;
            std::size_t from = 0;
            for (const std::size_t split : paced ? row.splits : std::vector<std::size_t>{}) {
                o.input.push_back({bytes.substr(from, split - from)});
                from = split;
            }
            o.input.push_back({bytes.substr(from)});
            const std::string how = std::string(big_endian ? "big" : "little") + "-endian, " +
                                    (paced ? "through a pipe in pieces" : "from a file") +
                                    ", input: \"" + test::escape(bytes) + "\"";
            const test::Result r = test::run(o);
            EXPECT_EQ(r.out, expected) << how << "\n" << test::difference(expected, r.out);
            EXPECT_EQ(r.status, row.status) << how;
            EXPECT_EQ(r.err, "") << how;
        }
}

// Fifty accented letters, a hundred bytes in UTF-8.
const std::u16string Accented50(50, u'\u00e8');
const std::string Accented50Utf8 = [] {
    std::string s;
    for (int i = 0; i < 50; ++i)
        s += "\xc3\xa8";
    return s;
}();
// More UTF-16 than the console's buffer holds, in letters of three bytes of UTF-8 each: the
// first read, and each after it, fills the buffer with their UTF-8 at most.
const std::u16string EurosThenRecord = std::u16string(50000, u'\u20ac') + u"\n1\nT\nA\nC\n1\n1\n";
const std::u16string LimitsInUtf8 = u"\u00e8\u00e8\u00e812345\n\u00e8\u00e8\u00e81234\n" +
                                    Accented50 + u"\u00e8\n" + Accented50 + u"\nA\nC\n1\n1\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, DialogueUtf16,
    testing::Values(
        InUtf16{"AccentsOutsideTheBmpAndCrLf",
                u"Perch\u00e9\r\nNiccol\u00f2\r\nCitt\u00e0 \U0001F4D6\r\nC\r\n12.5\r\n300\r\n",
                {1, 2, 3},
                "HITACPN",
                {"Perch\xc3\xa9", "Niccol\xc3\xb2", "Citt\xc3\xa0 \xf0\x9f\x93\x96", "C", "12.50",
                 "300"},
                0},
        // The mark, a unit and a pair of surrogates split between reads at every byte.
        InUtf16{"PairSplitAcrossReads",
                u"1\n\U0001F4D6\nA\nC\n1\n1\n",
                {1, 2, 3, 4, 5, 6, 7, 8, 9},
                "HITACPN",
                {"1", "\xf0\x9f\x93\x96", "A", "C", "1.00", "1"},
                0},
        // A surrogate without its other half, before a letter, a line end or another high one.
        InUtf16{"LoneSurrogates",
                u"a\xD800"
                u"b\n\xDC00\nA\xD800\n\xD800\U0001F4D6\n1\n1\n",
                {8, 9},
                "HITACPN",
                {"a\xef\xbf\xbd"
                 "b",
                 "\xef\xbf\xbd", "A\xef\xbf\xbd", "\xef\xbf\xbd\xf0\x9f\x93\x96", "1.00", "1"},
                0},
        // Limits in bytes of UTF-8: 11 and 10 at the ISBN, 102 and 100 at the title.
        InUtf16{"LimitsCountUtf8Bytes",
                LimitsInUtf8,
                {},
                "HIITTACPN",
                {"\xc3\xa8\xc3\xa8\xc3\xa8"
                 "1234",
                 Accented50Utf8, "A", "C", "1.00", "1"},
                0},
        InUtf16{"LineLongerThanTheBuffer",
                EurosThenRecord,
                {3, 70000},
                "HIITACPN",
                {"1", "T", "A", "C", "1.00", "1"},
                0},
        InUtf16{"MarkOnly", u"", {}, "HI", {}, 1},
        // A zero unit is a zero byte, which ends its entry.
        InUtf16{"ZeroUnitEndsTheEntry",
                std::u16string_view(u"ab\0c\nT\nA\nC\n1\n1\n", 14),
                {},
                "HITACPN",
                {"ab", "T", "A", "C", "1.00", "1"},
                0}),
    [](const testing::TestParamInfo<InUtf16> &p) { return std::string(p.param.name); });

// Where a child's memory, limits and descriptors can be set up as the cases need.
#ifndef _WIN32

// The limits are libro's own; an emulator or a sanitizer would need more than libro does.
const char *unfit_for_limits()
{
#ifdef LIBRO_SANITIZED
    return "AddressSanitizer's own memory does not fit the limit";
#endif
    if (!test::Emulator.empty())
        return "the emulator's own memory does not fit the limit";
    return nullptr;
}

TEST(DialogueInput, GibibyteLineRejectedOnceInBoundedMemory)
{
    test::Options o;
    o.input = {{std::string(1 << 20, 'x'), 1024}, {"\n"}, {std::string(Texts) + "1\n1\n"}};
    const test::Result r = test::run(o);
    const std::string expected = dialogue("HIITACPN") + printout(Plain);
    EXPECT_EQ(r.out, expected) << test::difference(expected, r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.max_rss, 64 * 1024) << "peak resident memory in KiB";
}

// A billion digits move the point as far as the largest exponent an int holds: the value is
// what point and exponent give together, however far each goes alone.
struct FarPoint {
    const char *name;
    std::string before, after; // around a billion zeros
    const char *prompts;
    test::Fields printed;
};

void PrintTo(const FarPoint &row, std::ostream *os)
{
    *os << row.name;
}

class DialoguePrice : public testing::TestWithParam<FarPoint>
{
};

TEST_P(DialoguePrice, PointMovedByABillionDigits)
{
    const FarPoint &row = GetParam();
    test::Options o;
    o.input = {{std::string(Texts) + row.before}, {std::string(1000000, '0'), 1000}, {row.after}};
    const test::Result r = test::run(o);
    const std::string expected = dialogue(row.prompts) + printout(row.printed);
    EXPECT_EQ(r.out, expected) << "input: \"" << test::escape(row.before) << "\", 10^9 '0', \""
                               << test::escape(row.after) << "\"\n"
                               << test::difference(expected, r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DialoguePrice,
    testing::Values(FarPoint{"Five", "0.", "5e1000000001\n1\n", "HITACPN", price("5.00")},
                    FarPoint{"OneTenth", "1", "e-1000000001\n1\n", "HITACPN", price("0.10")},
                    FarPoint{"FiveThousandRejected", "0.", "5e1000000004 7\n1\n", "HITACPPN",
                             numbers("7.00", "1")}),
    [](const testing::TestParamInfo<FarPoint> &p) { return std::string(p.param.name); });

// Nothing of the dialogue needs the heap, nor more stack than the smallest a shell sets:
// under either limit libro still completes the record.
TEST(DialogueInput, TightLimitsStillCompleteTheRecord)
{
    if (const char *why = unfit_for_limits())
        GTEST_SKIP() << why;
    const std::string input = std::string(Texts) + "12.5\n" + std::string(5000, '9') + " 1234\n";
    const std::string expected = dialogue("HITACPNN") + printout(numbers("12.50", "1234"));
    const struct {
        const char *limit;
        std::uint64_t data, stack;
    } rows[] = {{"400000 bytes of data", 400000, 0}, {"16 KiB of stack", 0, 16 * 1024}};
    for (const auto &row : rows) {
        test::Options o;
        o.input = {{input}};
        o.data_limit = row.data;
        o.stack_limit = row.stack;
        o.env = {"LC_ALL=C"}; // the caller's environment would take its size off the stack
        const test::Result r = test::run(o);
        EXPECT_EQ(r.out, expected) << row.limit << "\n" << test::difference(expected, r.out);
        EXPECT_EQ(r.status, 0) << row.limit;
        EXPECT_EQ(r.err, "") << row.limit;
    }
}

// A read error is no end of the input: what was read of the entry before it is no entry, and
// nothing more is written.
TEST(DialogueInput, ReadErrorEndsWithStatusOneWithoutTheEntry)
{
    const std::string texts(Texts);
    const struct {
        std::string input;
        const char *prompts;
    } rows[] = {
        {"", "HI"},
        {"ab", "HI"},
#ifdef F_SETPIPE_SZ // more than a pipe holds unless it is made to
        {std::string(200000, 'y'), "HI"},
#endif
        {texts, "HITACP"},
        {texts + "  ", "HITACP"},
        {texts + "12.", "HITACP"},
        {texts + "1e", "HITACP"},
        {texts + "12.5\n", "HITACPN"},
        {texts + "12.5\n12", "HITACPN"},
        {texts + "12.5 -", "HITACPN"},
    };
    for (const auto &row : rows) {
        test::Options o;
        o.input = {{row.input}};
        o.then_read_error = true;
        const test::Result r = test::run(o);
        const std::string expected = dialogue(row.prompts);
        EXPECT_EQ(r.out, expected) << "input: \"" << test::escape(row.input) << "\"\n"
                                   << test::difference(expected, r.out);
        EXPECT_EQ(r.status, 1) << "input: \"" << test::escape(row.input) << "\"";
        EXPECT_EQ(r.err, "");
    }
}

TEST(DialogueInput, ClosedStdinEndsWithStatusOne)
{
    test::Options o;
    o.close_stdin = true;
    const test::Result r = test::run(o);
    EXPECT_EQ(r.out, dialogue("HI")) << test::difference(dialogue("HI"), r.out);
    EXPECT_EQ(r.status, 1);
}

// A record that could not be written ends with status 2, unless SIGPIPE, at its default,
// ends libro first.
TEST(DialogueOutput, FailedWritesEndWithTheirStatus)
{
    const struct {
        const char *name;
        test::Stdout out;
        bool sigpipe_ignored;
        int status;
    } rows[] = {
        {"/dev/full", test::Stdout::DevFull, false, 2},
        {"closed", test::Stdout::Closed, false, 2},
        {"broken pipe", test::Stdout::BrokenPipe, false, 128 + SIGPIPE},
        {"broken pipe, SIGPIPE ignored", test::Stdout::BrokenPipe, true, 2},
    };
    for (const auto &row : rows) {
        test::Options o;
        o.input = {{std::string(Texts) + "1\n1\n"}};
        o.out = row.out;
        o.sigpipe_ignored = row.sigpipe_ignored;
        const test::Result r = test::run(o);
        EXPECT_EQ(r.status, row.status) << "stdout: " << row.name;
        EXPECT_EQ(r.err, "") << "stdout: " << row.name;
    }
}

#endif

// Arguments, and a caller's locale that writes numbers with a decimal comma: compiled for
// the test where localedef is, since an environment that names a locale not installed changes
// nothing even in a program that takes it. Windows takes its locale from no variable.
TEST(DialogueInput, ArgumentsAndEnvironmentChangeNothing)
{
    const std::string expected =
        test::written_here(dialogue("HITACPN") + printout(numbers("12.50", "1234")));
    test::Options o;
    o.input = {{std::string(Texts) + "12.5\n1234\n"}};
    o.args = {"--help", "-x", "libro.txt"};
    o.env = {"LC_ALL=it_IT.UTF-8", "LANG=de_DE.UTF-8", "LC_NUMERIC=it_IT.UTF-8"};
#ifndef _WIN32
    if (!test::have_localedef())
        GTEST_SKIP() << test::No_Localedef;
    test::LocaleFolder folder;
    ASSERT_EQ(folder.italian(), "");
    o.env.push_back("LOCPATH=" + folder.path.string());
#endif
    const test::Result r = test::run(o);
    EXPECT_EQ(r.out, expected) << test::difference(expected, r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace
