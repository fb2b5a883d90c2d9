// SPDX-License-Identifier: MIT
// libro.exe at a Windows console: keys put into the console's input buffer as a user would
// type them, at a given code page; what libro writes read back through a pipe, or what the
// console shows of it read back from its screen; Ctrl+C at a prompt; and libro alone on the
// console, as Explorer starts it, where it keeps the window open for the record.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "run_libro.h"
#include "texts.h"

namespace
{

struct Typed {
    std::string out;
    DWORD status = 0;
    std::string failure; // why no status could be had
};

// A key press and its release for each UTF-16 unit; a CR is the Enter key, Ctrl-Z is Z and
// Ctrl-C is C with Ctrl held down.
std::vector<INPUT_RECORD> keys_for(std::wstring_view typed)
{
    std::vector<INPUT_RECORD> keys;
    for (const wchar_t unit : typed)
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD r{};
            r.EventType = KEY_EVENT;
            r.Event.KeyEvent.bKeyDown = down;
            r.Event.KeyEvent.wRepeatCount = 1;
            r.Event.KeyEvent.uChar.UnicodeChar = unit;
            if (unit == L'\r')
                r.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
            if (unit == 0x1A || unit == 0x03) {
                r.Event.KeyEvent.wVirtualKeyCode = unit == 0x1A ? 'Z' : 'C';
                r.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
            }
            keys.push_back(r);
        }
    return keys;
}

// Opens one of the console's own devices, CONIN$ or CONOUT$, for libro to inherit;
// INVALID_HANDLE_VALUE where the test has no console.
HANDLE open_console(const wchar_t *name, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                       0, nullptr);
}

// The console's code pages, and the modes and screen that a test changes, set back when it
// ends, and the handles it opened, closed.
struct Restore {
    HANDLE input;
    UINT input_page = GetConsoleCP(), output_page = GetConsoleOutputCP();
    DWORD input_mode = 0;
    // The screen buffer shown before, and the one shown instead, if the test changed it.
    HANDLE shown = INVALID_HANDLE_VALUE, screen = INVALID_HANDLE_VALUE;
    HANDLE piped = nullptr;
    std::vector<HANDLE> files;
    // A job that holds libro, and cmd before it, so that none outlives the test.
    HANDLE job = nullptr;

    explicit Restore(HANDLE console) : input(console) { GetConsoleMode(input, &input_mode); }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;
    ~Restore()
    {
        SetConsoleCP(input_page);
        SetConsoleOutputCP(output_page);
        SetConsoleMode(input, input_mode);
        if (shown != INVALID_HANDLE_VALUE) {
            SetConsoleActiveScreenBuffer(shown);
            CloseHandle(shown);
        }
        if (screen != INVALID_HANDLE_VALUE)
            CloseHandle(screen);
        if (piped != nullptr)
            CloseHandle(piped);
        for (const HANDLE file : files)
            CloseHandle(file);
        if (job != nullptr)
            CloseHandle(job);
    }
};

// Sets both code pages and puts the keys into the console's input; empty, or why it could not.
std::string type_keys(HANDLE console, UINT code_page, std::wstring_view typed)
{
    DWORD written = 0;
    const std::vector<INPUT_RECORD> keys = keys_for(typed);
    if (!SetConsoleCP(code_page) || !SetConsoleOutputCP(code_page))
        return "cannot set code page " + std::to_string(code_page);
    if (!FlushConsoleInputBuffer(console) ||
        (!keys.empty() &&
         !WriteConsoleInputW(console, keys.data(), static_cast<DWORD>(keys.size()), &written)) ||
        written != keys.size())
        return "the console took " + std::to_string(written) + " of " +
               std::to_string(keys.size()) + " key events";
    return {};
}

// Starts libro.exe with the given standard input, output and error, with the creation flags,
// through cmd /c if asked; empty, or why it could not.
std::string start_libro(HANDLE input, HANDLE output, HANDLE error, PROCESS_INFORMATION &libro,
                        DWORD flags = 0, bool through_cmd = false)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    const std::string path = LIBRO_PATH;
    std::wstring command = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
    if (through_cmd) {
        // cmd takes the path as Windows writes it.
        wchar_t full[MAX_PATH];
        const std::wstring unix_path(path.begin(), path.end());
        const DWORD n = GetFullPathNameW(unix_path.c_str(), MAX_PATH, full, nullptr);
        if (n == 0 || n >= MAX_PATH)
            return "no Windows path for " + path + ": error " + std::to_string(GetLastError());
        command = L"cmd.exe /c \"" + std::wstring(full) + L"\"";
    }
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &libro))
        return "cannot start " + path + ": error " + std::to_string(GetLastError());
    return {};
}

// The wait for libro only ends a hang, far above what it takes on a busy machine.
constexpr DWORD Longest = 120000;

// Waits for libro to end and takes its status, or ends it if it still waits for input.
void wait_for_libro(PROCESS_INFORMATION &libro, Typed &t)
{
    if (WaitForSingleObject(libro.hProcess, Longest) != WAIT_OBJECT_0) {
        TerminateProcess(libro.hProcess, 99);
        WaitForSingleObject(libro.hProcess, Longest);
        t.failure = "libro still waited for input after " + std::to_string(Longest / 1000) + " s";
    } else if (!GetExitCodeProcess(libro.hProcess, &t.status)) {
        t.failure = "no status: error " + std::to_string(GetLastError());
    }
    CloseHandle(libro.hThread);
    CloseHandle(libro.hProcess);
}

// Reads what the pipe holds, until it holds at least want bytes in all, or it is closed and
// empty; false if neither came in time.
bool read_pipe(HANDLE pipe, std::string &out, std::size_t want)
{
    const auto since = std::chrono::steady_clock::now();
    while (out.size() < want) {
        DWORD ready = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr))
            return true;
        if (ready == 0) {
            if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(Longest))
                return false;
            Sleep(1);
            continue;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(ready, sizeof buffer), &n, nullptr))
            return true;
        out.append(buffer, n);
    }
    return true;
}

std::string utf8(std::wstring_view units)
{
    std::string bytes(units.size() * 3, '\0');
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// Where libro's standard output goes: a pipe, whose bytes are read back; or a screen buffer of
// the console, made the one shown, from whose top to its cursor the rows are read back, each
// less its trailing blanks, with a line feed after each full row. On a raw screen the console
// draws control characters as they are and shows no echo of the keys, so that its cells, read
// one by one, are exactly the characters written. A screen opened for reading only is a
// console that every write to fails. Where libro is alone on the console, its output may go to
// a file, read back once it has ended.
enum class Output { Pipe, Screen, RawScreen, ReadOnlyScreen, File };

std::string read_screen(HANDLE screen, Output output)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info))
        return "(no screen: error " + std::to_string(GetLastError()) + ")";
    const auto width = static_cast<std::size_t>(info.dwSize.X);
    std::wstring cells(width * static_cast<std::size_t>(info.dwCursorPosition.Y) +
                           static_cast<std::size_t>(info.dwCursorPosition.X),
                       L' ');
    DWORD n = 0;
    if (!ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()),
                                     COORD{0, 0}, &n))
        return "(cannot read the screen: error " + std::to_string(GetLastError()) + ")";
    cells.resize(n);
    if (output == Output::RawScreen)
        return utf8(cells);
    std::wstring lines;
    for (std::size_t row = 0; row < cells.size(); row += width) {
        std::wstring_view cut = std::wstring_view(cells).substr(row, width);
        const bool full = cut.size() == width;
        cut = cut.substr(0, cut.find_last_not_of(L' ') + 1);
        (lines += cut) += full ? L"\n" : L"";
    }
    return utf8(lines);
}

// Types into the console at the code page, then runs libro.exe with the console as its
// standard input, or a pipe that holds the piped bytes if there are any, and the output as its
// standard output. libro shares the console with the test, as with the shell that started it,
// and so never waits for Enter after the record.
Typed type_at_console(HANDLE console, UINT code_page, std::wstring_view typed, Output output,
                      std::string_view piped = {})
{
    Typed t;
    Restore restore(console);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE from_libro = nullptr, to_libro = nullptr;
    if (t.failure = type_keys(console, code_page, typed); !t.failure.empty())
        return t;
    if (!piped.empty()) {
        HANDLE to_pipe = nullptr;
        DWORD written = 0;
        if (!CreatePipe(&restore.piped, &to_pipe, &inherited, 1 << 16))
            t.failure = "no pipe for the input: error " + std::to_string(GetLastError());
        else if (!WriteFile(to_pipe, piped.data(), static_cast<DWORD>(piped.size()), &written,
                            nullptr) ||
                 written != piped.size())
            t.failure = "the pipe took " + std::to_string(written) + " bytes of the input";
        if (to_pipe != nullptr)
            CloseHandle(to_pipe);
        if (!t.failure.empty())
            return t;
    }
    if (output == Output::Pipe) {
        // The pipe holds all that libro writes, which is read once libro has ended.
        if (!CreatePipe(&from_libro, &to_libro, &inherited, 1 << 16)) {
            t.failure = "no pipe: error " + std::to_string(GetLastError());
            return t;
        }
        SetHandleInformation(from_libro, HANDLE_FLAG_INHERIT, 0);
    } else if (output == Output::ReadOnlyScreen) {
        to_libro = restore.screen = open_console(L"CONOUT$", GENERIC_READ);
        if (to_libro == INVALID_HANDLE_VALUE) {
            t.failure = "no screen to read: error " + std::to_string(GetLastError());
            return t;
        }
    } else {
        restore.shown = open_console(L"CONOUT$");
        to_libro = restore.screen = CreateConsoleScreenBuffer(
            GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
            CONSOLE_TEXTMODE_BUFFER, nullptr);
        const DWORD mode = output == Output::RawScreen
                               ? ENABLE_WRAP_AT_EOL_OUTPUT
                               : ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
        // The keys' echo goes to the screen shown.
        if (restore.shown == INVALID_HANDLE_VALUE || to_libro == INVALID_HANDLE_VALUE ||
            !SetConsoleActiveScreenBuffer(to_libro) || !SetConsoleMode(to_libro, mode) ||
            (output == Output::RawScreen &&
             !SetConsoleMode(console, restore.input_mode & ~DWORD{ENABLE_ECHO_INPUT}))) {
            t.failure = "no screen buffer of its own: error " + std::to_string(GetLastError());
            return t;
        }
    }
    PROCESS_INFORMATION libro{};
    // libro writes nothing to standard error: a pipe's reader sees it if it does, and on a
    // screen it is none, so that what shows there is standard output's.
    t.failure = start_libro(piped.empty() ? console : restore.piped, to_libro,
                            output == Output::Pipe ? to_libro : nullptr, libro);
    if (output == Output::Pipe)
        CloseHandle(to_libro);
    if (t.failure.empty()) {
        wait_for_libro(libro, t);
        if (output == Output::Pipe)
            read_pipe(from_libro, t.out, std::string::npos);
        else if (output != Output::ReadOnlyScreen)
            t.out = read_screen(to_libro, output);
    }
    if (output == Output::Pipe)
        CloseHandle(from_libro);
    return t;
}

// The console's input, or why the test has none.
HANDLE console_input(std::string &why)
{
    const HANDLE console = open_console(L"CONIN$");
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode))
        return console;
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    why = "no console: Wine makes one only of a terminal on standard input, which "
          "tests/with_console.sh gives through script(1)";
    return INVALID_HANDLE_VALUE;
}

struct Row {
    const char *name;
    UINT code_page;
    std::wstring_view typed; // a CR for each Enter
    const char *prompts;
    test::Fields printed;
    DWORD status;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class Console : public testing::TestWithParam<Row>
{
};

TEST_P(Console, StoresWhatIsTypedInTheCodePagesBytes)
{
    const Row &row = GetParam();
    std::string why;
    const HANDLE console = console_input(why);
    if (console == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << why;
    const Typed t = type_at_console(console, row.code_page, row.typed, Output::Pipe);
    CloseHandle(console);
    ASSERT_EQ(t.failure, "");
    const std::string expected =
        test::written_here(test::dialogue(row.prompts) + test::printout(row.printed));
    EXPECT_EQ(t.out, expected) << "code page " << row.code_page << "\n"
                               << test::difference(expected, t.out);
    EXPECT_EQ(t.status, row.status) << "code page " << row.code_page;
}

constexpr std::wstring_view Words = L"Perch\u00e9\rNiccol\u00f2\rCitt\u00e0\rC\r1\r1\r";
const std::wstring Accented50(50, L'\u00e8');
constexpr std::string_view Accented50Utf8 =
    "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8"
    "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8"
    "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8"
    "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8"
    "\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8\xc3\xa8";
// A title of 51 accented letters, 102 bytes at 65001, then one of 50.
const std::wstring Title51Then50 =
    L"1\r" + std::wstring(Accented50) + L"\u00e8\r" + std::wstring(Accented50) + L"\rA\rC\r1\r1\r";
// Longer than one read of the console, which takes 64 UTF-16 units: 101 letters, then 100.
const std::wstring Title101Then100 =
    L"1\r" + std::wstring(101, L'x') + L"\r" + std::wstring(100, L'x') + L"\rA\rC\r1\r1\r";
const std::string X100(100, 'x');
// A pair of surrogates across the end of a read.
const std::wstring PairAcrossReads = L"1\r" + std::wstring(63, L'x') + L"\U0001F4D6\rA\rC\r1\r1\r";
const std::string X63Pair = std::string(63, 'x') + "\xf0\x9f\x93\x96";
// The first and the last pair of surrogates across the end of a read.
const std::wstring FirstPairAcrossReads =
    L"1\r" + std::wstring(63, L'x') + L"\U00010000\rA\rC\r1\r1\r";
const std::string X63FirstPair = std::string(63, 'x') + "\xf0\x90\x80\x80";
const std::wstring LastPairAcrossReads =
    L"1\r" + std::wstring(63, L'x') + L"\U0010FFFF\rA\rC\r1\r1\r";
const std::string X63LastPair = std::string(63, 'x') + "\xf4\x8f\xbf\xbf";
// A pair that ends a read, and a pair held over for a read that is full after it, in a title
// that is then too long.
const std::wstring PairEndingARead = L"1\r" + std::wstring(62, L'x') + L"\U0001F4D6\rA\rC\r1\r1\r";
const std::string X62Pair = std::string(62, 'x') + "\xf0\x9f\x93\x96";
const std::wstring PairThenAFullRead =
    L"1\r" + std::wstring(63, L'x') + L"\U0001F4D6" + std::wstring(63, L'y') + L"\rT\rA\rC\r1\r1\r";
// A line of 63 letters, whose CR ends a read and whose LF comes alone in the next.
const std::wstring LineEndAcrossReads = L"1\r" + std::wstring(63, L'x') + L"\rA\rC\r1\r1\r";
const std::string X63(63, 'x');
// A title of a whole read of the console, then Ctrl-Z and Enter.
const std::wstring X64ThenCtrlZ = L"1\r" + std::wstring(64, L'x') + L"\x1a\rA\rC\r1\r1\r";
const std::string X64CtrlZ = std::string(64, 'x') + "\x1a";

INSTANTIATE_TEST_SUITE_P(
    Rows, Console,
    testing::Values(Row{"Utf8",
                        65001,
                        Words,
                        "HITACPN",
                        {"Perch\xc3\xa9", "Niccol\xc3\xb2", "Citt\xc3\xa0", "C", "1.00", "1"},
                        0},
                    Row{"Cp850",
                        850,
                        Words,
                        "HITACPN",
                        {"Perch\x82", "Niccol\x95", "Citt\x85", "C", "1.00", "1"},
                        0},
                    Row{"Cp1252",
                        1252,
                        Words,
                        "HITACPN",
                        {"Perch\xe9", "Niccol\xf2", "Citt\xe0", "C", "1.00", "1"},
                        0},
                    Row{"OutsideTheBmpUtf8",
                        65001,
                        L"\U0001F4D6\rT\rA\rC\r1\r1\r",
                        "HITACPN",
                        {"\xf0\x9f\x93\x96", "T", "A", "C", "1.00", "1"},
                        0},
                    Row{"Title50AccentedAfter51",
                        65001,
                        Title51Then50,
                        "HITTACPN",
                        {"1", Accented50Utf8, "A", "C", "1.00", "1"},
                        0},
                    Row{"Title100AcrossReadsAfter101",
                        65001,
                        Title101Then100,
                        "HITTACPN",
                        {"1", X100, "A", "C", "1.00", "1"},
                        0},
                    Row{"PairAcrossReads",
                        65001,
                        PairAcrossReads,
                        "HITACPN",
                        {"1", X63Pair, "A", "C", "1.00", "1"},
                        0},
                    Row{"FirstPairAcrossReads",
                        65001,
                        FirstPairAcrossReads,
                        "HITACPN",
                        {"1", X63FirstPair, "A", "C", "1.00", "1"},
                        0},
                    Row{"LastPairAcrossReads",
                        65001,
                        LastPairAcrossReads,
                        "HITACPN",
                        {"1", X63LastPair, "A", "C", "1.00", "1"},
                        0},
                    Row{"PairEndingARead",
                        65001,
                        PairEndingARead,
                        "HITACPN",
                        {"1", X62Pair, "A", "C", "1.00", "1"},
                        0},
                    Row{"PairThenAFullRead",
                        65001,
                        PairThenAFullRead,
                        "HITTACPN",
                        {"1", "T", "A", "C", "1.00", "1"},
                        0},
                    Row{"LineEndAcrossReads",
                        850,
                        LineEndAcrossReads,
                        "HITACPN",
                        {"1", X63, "A", "C", "1.00", "1"},
                        0},
                    Row{"CtrlZThenEnterEndsTheInput", 850, L"1\rT\r\x1a\r", "HITA", {}, 1},
                    Row{"CtrlZFirstEndsTheInput", 850, L"\x1a\r", "HI", {}, 1},
                    // A full read of the console, then Ctrl-Z: not at the start of a line.
                    Row{"CtrlZAfterAFullRead",
                        1252,
                        X64ThenCtrlZ,
                        "HITACPN",
                        {"1", X64CtrlZ, "A", "C", "1.00", "1"},
                        0},
                    Row{"CtrlZWithinALineIsAByte",
                        1252,
                        L"a\x1a\rT\rA\rC\r1\r1\r",
                        "HITACPN",
                        {"a\x1a", "T", "A", "C", "1.00", "1"},
                        0}),
    [](const testing::TestParamInfo<Row> &p) { return std::string(p.param.name); });

// What the console shows of libro's output: in UTF-8, whatever the code page.
struct ScreenRow {
    const char *name;
    UINT code_page;
    std::wstring_view typed;
    Output output;
    std::string shown;
    DWORD status = 0;
    std::string_view piped = {}; // libro's input instead of the console, if not empty
};

void PrintTo(const ScreenRow &row, std::ostream *os)
{
    *os << row.name;
}

class Screen : public testing::TestWithParam<ScreenRow>
{
};

TEST_P(Screen, ShowsWhatLibroWrote)
{
    const ScreenRow &row = GetParam();
    std::string why;
    const HANDLE console = console_input(why);
    if (console == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << why;
    const Typed t = type_at_console(console, row.code_page, row.typed, row.output, row.piped);
    CloseHandle(console);
    ASSERT_EQ(t.failure, "");
    const std::string typed = "code page " + std::to_string(row.code_page) + ", typed \"" +
                              test::escape(utf8(row.typed)) + "\", piped \"" +
                              test::escape(row.piped) + "\"";
    EXPECT_EQ(t.out, row.shown) << typed << "\n" << test::difference(row.shown, t.out);
    EXPECT_EQ(t.status, row.status) << typed;
}

// The dialogue as the screen shows it, each prompt with its entry echoed, then the record.
std::string echoed(const std::vector<std::string_view> &entries, const test::Fields &printed)
{
    std::string s(test::ReadHeader);
    for (std::size_t i = 0; i < entries.size(); ++i)
        ((s += test::Prompts[i]) += entries[i]) += '\n';
    return s + test::printout(printed);
}

constexpr std::wstring_view Perche = L"1\rPerch\u00e9\rNiccol\u00f2\rCitt\u00e0\r1\r1\r";
const std::string PercheShown =
    echoed({"1", "Perch\xc3\xa9", "Niccol\xc3\xb2", "Citt\xc3\xa0", "1", "1"},
           {"1", "Perch\xc3\xa9", "Niccol\xc3\xb2", "Citt\xc3\xa0", "1.00", "1"});

INSTANTIATE_TEST_SUITE_P(
    Rows, Screen,
    testing::Values(
        ScreenRow{"Cp850", 850, Perche, Output::Screen, PercheShown},
        ScreenRow{"Cp1252", 1252, Perche, Output::Screen, PercheShown},
        ScreenRow{"Utf8", 65001, Perche, Output::Screen, PercheShown},
        // 0x80 at 1252, which a byte taken for its UTF-16 unit would not show.
        ScreenRow{"EuroCp1252", 1252, L"1\r5 \u20ac\rA\rC\r1\r1\r", Output::Screen,
                  echoed({"1", "5 \xe2\x82\xac", "A", "C", "1", "1"},
                         {"1", "5 \xe2\x82\xac", "A", "C", "1.00", "1"})},
        // Every character as written, CR LF at each line end.
        ScreenRow{"RawUtf8", 65001, Perche, Output::RawScreen,
                  test::written_here(test::dialogue("HITACPN") +
                                     test::printout({"1", "Perch\xc3\xa9", "Niccol\xc3\xb2",
                                                     "Citt\xc3\xa0", "1.00", "1"}))},
        // A write error at the console, as in a file: status 2.
        ScreenRow{"WriteError", 850, Perche, Output::ReadOnlyScreen, "", 2},
        // Input from a pipe is bytes, Ctrl-Z among them, as it is with a pipe for output.
        ScreenRow{
            "InputFromAPipe", 65001, L"", Output::RawScreen,
            test::written_here(test::dialogue("HITACPN") +
                               test::printout({"1", "Perch\xc3\xa9", "\x1a", "C", "1.00", "1"})),
            0, "1\r\nPerch\xc3\xa9\r\n\x1a\r\nC\r\n1\r\n1\r\n"}),
    [](const testing::TestParamInfo<ScreenRow> &p) { return std::string(p.param.name); });

// A console that cannot be read as input, its screen given as standard input: the first read
// fails, and libro ends with status 1 after the first prompt rather than trying again.
TEST(ConsoleInput, ReadErrorEndsWithStatusOne)
{
    std::string why;
    const HANDLE console = console_input(why);
    if (console == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << why;
    CloseHandle(console);
    const HANDLE unreadable = open_console(L"CONOUT$");
    DWORD mode = 0;
    if (unreadable == INVALID_HANDLE_VALUE || !GetConsoleMode(unreadable, &mode)) {
        if (unreadable != INVALID_HANDLE_VALUE)
            CloseHandle(unreadable);
        GTEST_SKIP() << "no console input that is a console but cannot be read";
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE from_libro = nullptr, to_libro = nullptr;
    Typed t;
    if (!CreatePipe(&from_libro, &to_libro, &inherited, 1 << 16))
        t.failure = "no pipe: error " + std::to_string(GetLastError());
    PROCESS_INFORMATION libro{};
    if (t.failure.empty()) {
        SetHandleInformation(from_libro, HANDLE_FLAG_INHERIT, 0);
        t.failure = start_libro(unreadable, to_libro, to_libro, libro);
        CloseHandle(to_libro);
    }
    if (t.failure.empty()) {
        wait_for_libro(libro, t);
        read_pipe(from_libro, t.out, std::string::npos);
    }
    if (from_libro != nullptr)
        CloseHandle(from_libro);
    CloseHandle(unreadable);
    ASSERT_EQ(t.failure, "");
    const std::string expected = test::written_here(test::dialogue("HI"));
    EXPECT_EQ(t.out, expected) << test::difference(expected, t.out);
    EXPECT_EQ(t.status, 1U);
}

// Ctrl+C reaches every program on the console, this test too, which lets it pass.
BOOL WINAPI let_pass(DWORD /*event*/)
{
    return TRUE;
}

struct Interruption {
    const char *name;
    bool typed;   // as a key; else sent with GenerateConsoleCtrlEvent
    bool ignored; // by libro, as its parent had it: the entries go on after it
};

void PrintTo(const Interruption &row, std::ostream *os)
{
    *os << row.name;
}

class CtrlC : public testing::TestWithParam<Interruption>
{
};

// At the title's prompt, after the ISBN: libro ends as Windows' own handler ends a program,
// with no record, and is not taken as having come to the end of its input; where it ignores
// Ctrl+C, the title is read on.
TEST_P(CtrlC, EndsLibroWithNoRecord)
{
    const Interruption &row = GetParam();
    std::string why;
    const HANDLE console = console_input(why);
    if (console == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << why;
    // For the whole process: the event may come after the test.
    ASSERT_TRUE(SetConsoleCtrlHandler(let_pass, TRUE));
    Typed t;
    {
        Restore restore(console);
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE from_libro = nullptr, to_libro = nullptr;
        t.failure = type_keys(console, 850, L"1\r");
        if (t.failure.empty() && !CreatePipe(&from_libro, &to_libro, &inherited, 1 << 16))
            t.failure = "no pipe: error " + std::to_string(GetLastError());
        PROCESS_INFORMATION libro{};
        if (t.failure.empty()) {
            SetHandleInformation(from_libro, HANDLE_FLAG_INHERIT, 0);
            // A child takes whether Ctrl+C is ignored from its parent.
            if (row.ignored)
                SetConsoleCtrlHandler(nullptr, TRUE);
            t.failure = start_libro(console, to_libro, to_libro, libro);
            if (row.ignored)
                SetConsoleCtrlHandler(nullptr, FALSE);
            CloseHandle(to_libro);
        }
        if (t.failure.empty()) {
            // Once the prompt is out, libro waits for the title.
            const std::size_t prompted = test::written_here(test::dialogue("HIT")).size();
            if (!read_pipe(from_libro, t.out, prompted))
                t.failure =
                    "no prompt for the title after " + std::to_string(Longest / 1000) + " s";
            else if (row.typed)
                t.failure = type_keys(console, 850, L"\x03");
            else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
                t.failure = "no Ctrl+C sent: error " + std::to_string(GetLastError());
            if (t.failure.empty() && row.ignored)
                t.failure = type_keys(console, 850, L"T\rA\rC\r1\r1\r");
            if (!t.failure.empty())
                TerminateProcess(libro.hProcess, 99);
            wait_for_libro(libro, t);
            read_pipe(from_libro, t.out, std::string::npos);
        }
        if (from_libro != nullptr)
            CloseHandle(from_libro);
    }
    CloseHandle(console);
    ASSERT_EQ(t.failure, "");
    const std::string expected = test::written_here(
        row.ignored ? test::dialogue("HITACPN") + test::printout({"1", "T", "A", "C", "1.00", "1"})
                    : test::dialogue("HIT"));
    EXPECT_EQ(t.out, expected) << test::difference(expected, t.out);
    const DWORD status = row.ignored ? 0 : DWORD{STATUS_CONTROL_C_EXIT};
    EXPECT_EQ(t.status, status) << "status 0x" << std::hex << t.status;
}

INSTANTIATE_TEST_SUITE_P(Rows, CtrlC,
                         testing::Values(Interruption{"Typed", true, false},
                                         Interruption{"SentToTheConsole", false, false},
                                         Interruption{"TypedWhereIgnored", true, true}),
                         [](const testing::TestParamInfo<Interruption> &p) {
                             return std::string(p.param.name);
                         });

// Where libro's standard input comes from, alone on the console: the console, with the keys
// typed into it; a pipe; or a file.
enum class Input { Console, Pipe, File };

struct AloneRow {
    const char *name;
    bool through_cmd; // as a user at cmd starts it, cmd then on the console too
    Input input;
    Output output;
    std::wstring_view typed;  // the keys typed after the ISBN's
    std::string_view written; // or the bytes after the ISBN's line, in the pipe or the file
    // What the screen shows, or the pipe or the file holds, once libro has ended; or, where it
    // waits, while it waits for Enter.
    std::string out;
    DWORD status;
    bool waits = false;
};

void PrintTo(const AloneRow &row, std::ostream *os)
{
    *os << row.name;
}

// A prompt that waits for its entry, as the screen's read gives it: less its trailing blank.
std::string waiting_prompt(std::size_t field)
{
    const std::string_view prompt = test::Prompts[field];
    return std::string(prompt.substr(0, prompt.size() - 1));
}

// What the screen shows once libro has read the ISBN, and so passed the start of main, where it
// asks whether it is alone on the console: the echo of the ISBN's line, and the next prompt
// where libro writes to the screen; on a raw screen, the prompts as written. Empty for a file,
// which libro reads to its end without waiting.
std::string shown_while_reading(const AloneRow &row)
{
    if (row.input == Input::File)
        return {};
    if (row.output == Output::RawScreen)
        return test::written_here(test::dialogue("HIT"));
    if (row.output != Output::Screen)
        return "1\n";
    return echoed({"1"}, {}) + waiting_prompt(1);
}

// Reads the screen until it shows the text wanted; false if libro, or cmd, ended with anything
// else on the screen, or the text did not come in time.
bool wait_for_screen(HANDLE screen, Output output, HANDLE process, const std::string &want,
                     std::string &shown)
{
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        if ((shown = read_screen(screen, output)) == want)
            return true;
        if (ended || std::chrono::steady_clock::now() - since > std::chrono::milliseconds(Longest))
            return false;
        Sleep(1);
    }
}

// Runs libro alone on the test's console: the test leaves the console before libro runs, and
// comes back once libro has shown that it is past the start of main. Meanwhile the handles
// that the test opened still type into the console and read its screen. Where libro waits for
// Enter, "ok" is typed first: the console echoes typed keys only while a read waits for them.
Typed run_alone(HANDLE console, const AloneRow &row)
{
    Typed t;
    Restore restore(console);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input = console, output = nullptr, to_pipe = nullptr, from_pipe = nullptr;
    const auto fail = [&](std::string why) {
        t.failure = std::move(why) + ": error " + std::to_string(GetLastError());
        return t;
    };
    if (t.failure = type_keys(console, 850, row.input == Input::Console ? L"1\r" : L"");
        !t.failure.empty())
        return t;
    if (row.input == Input::Pipe || row.output == Output::Pipe) {
        if (!CreatePipe(&from_pipe, &to_pipe, &inherited, 1 << 16))
            return fail("no pipe");
        restore.piped = row.input == Input::Pipe ? to_pipe : from_pipe;
        SetHandleInformation(restore.piped, HANDLE_FLAG_INHERIT, 0);
        (row.input == Input::Pipe ? input : output) =
            row.input == Input::Pipe ? from_pipe : to_pipe;
    }
    // A file of its own for each side, gone once closed.
    const auto make_file = [&](HANDLE &file) {
        wchar_t folder[MAX_PATH], name[MAX_PATH];
        if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"lib", 0, name) == 0)
            return false;
        file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                           CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        restore.files.push_back(file);
        return true;
    };
    if ((row.input == Input::File && !make_file(input)) ||
        (row.output == Output::File && !make_file(output)))
        return fail("no file");
    // The ISBN's line, and in a file all the others, read from the start.
    const std::string first = "1\r\n" + std::string(row.input == Input::File ? row.written : "");
    DWORD written = 0;
    if (row.input != Input::Console &&
        (!WriteFile(row.input == Input::Pipe ? to_pipe : input, first.data(),
                    static_cast<DWORD>(first.size()), &written, nullptr) ||
         written != first.size() ||
         (row.input == Input::File && SetFilePointer(input, 0, nullptr, FILE_BEGIN) != 0)))
        return fail("the input took " + std::to_string(written) + " bytes");
    // The keys' echo, and libro's output where it goes to the screen.
    restore.shown = open_console(L"CONOUT$");
    restore.screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
    const DWORD mode = row.output == Output::RawScreen
                           ? ENABLE_WRAP_AT_EOL_OUTPUT
                           : ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    if (restore.shown == INVALID_HANDLE_VALUE || restore.screen == INVALID_HANDLE_VALUE ||
        !SetConsoleActiveScreenBuffer(restore.screen) || !SetConsoleMode(restore.screen, mode))
        return fail("no screen buffer of its own");
    const Output shown = row.output == Output::RawScreen ? Output::RawScreen : Output::Screen;
    if (row.output == Output::Screen || row.output == Output::RawScreen)
        output = restore.screen;
    HANDLE read_only = INVALID_HANDLE_VALUE;
    if (row.output == Output::ReadOnlyScreen) {
        output = read_only = open_console(L"CONOUT$", GENERIC_READ);
        if (read_only == INVALID_HANDLE_VALUE)
            return fail("no screen to read");
    }
    PROCESS_INFORMATION libro{};
    t.failure = start_libro(input, output, nullptr, libro, CREATE_SUSPENDED, row.through_cmd);
    if (read_only != INVALID_HANDLE_VALUE)
        CloseHandle(read_only);
    if (input == from_pipe)
        CloseHandle(from_pipe);
    if (output == to_pipe)
        CloseHandle(to_pipe);
    if (!t.failure.empty())
        return t;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION kill{};
    kill.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    restore.job = CreateJobObjectW(nullptr, nullptr);
    if (restore.job == nullptr ||
        !SetInformationJobObject(restore.job, JobObjectExtendedLimitInformation, &kill,
                                 sizeof kill) ||
        !AssignProcessToJobObject(restore.job, libro.hProcess)) {
        const std::string why = "no job for libro: error " + std::to_string(GetLastError());
        TerminateProcess(libro.hProcess, 99);
        wait_for_libro(libro, t);
        t.failure = why;
        return t;
    }
    FreeConsole();
    ResumeThread(libro.hThread);
    // Once libro reads, it has asked; the test comes back to the console, for the keys that
    // follow and for the rest of the run.
    const std::string reading = shown_while_reading(row);
    std::string screen;
    // Back on the console first, if not yet, for the tests that follow in this process.
    const auto fail_at = [&](std::string why) {
        AttachConsole(libro.dwProcessId);
        TerminateJobObject(restore.job, 99);
        wait_for_libro(libro, t);
        t.failure = std::move(why) + "; the screen shows \"" + test::escape(screen) + "\"";
        return t;
    };
    if (!reading.empty()) {
        if (!wait_for_screen(restore.screen, shown, libro.hProcess, reading, screen))
            return fail_at("not reading \"" + test::escape(reading) + "\"");
        if (!AttachConsole(libro.dwProcessId))
            return fail_at("not back on the console: error " + std::to_string(GetLastError()));
        if (row.input == Input::Console) {
            t.failure = type_keys(console, 850, row.typed);
        } else if (row.input == Input::Pipe) {
            if (!WriteFile(to_pipe, row.written.data(), static_cast<DWORD>(row.written.size()),
                           &written, nullptr) ||
                written != row.written.size())
                t.failure = "the pipe took " + std::to_string(written) + " bytes";
            CloseHandle(to_pipe);
            restore.piped = nullptr;
        }
        if (!t.failure.empty())
            return fail_at(t.failure);
    }
    if (row.waits) {
        if (!wait_for_screen(restore.screen, shown, libro.hProcess, row.out, screen))
            return fail_at("no wait for Enter");
        if (t.failure = type_keys(console, 850, L"ok"); !t.failure.empty())
            return fail_at(t.failure);
        if (!wait_for_screen(restore.screen, shown, libro.hProcess, row.out + "ok", screen))
            return fail_at("no read waits for Enter");
        if (t.failure = type_keys(console, 850, L"\r"); !t.failure.empty())
            return fail_at(t.failure);
    }
    wait_for_libro(libro, t);
    if (row.output == Output::Pipe) {
        read_pipe(from_pipe, t.out, std::string::npos);
    } else if (row.output == Output::File) {
        char buffer[4096];
        DWORD n = 0;
        SetFilePointer(output, 0, nullptr, FILE_BEGIN);
        while (ReadFile(output, buffer, sizeof buffer, &n, nullptr) && n > 0)
            t.out.append(buffer, n);
    } else {
        t.out = read_screen(restore.screen, shown);
    }
    return t;
}

class OwnConsole : public testing::TestWithParam<AloneRow>
{
};

// Only where libro is alone on the console with both its input and output there does the record
// stay on the screen until Enter; elsewhere it ends at once with the bytes and status of a
// shell's start.
TEST_P(OwnConsole, WaitsForEnterOnlyWhenAloneOnIt)
{
    const AloneRow &row = GetParam();
    std::string why;
    const HANDLE console = console_input(why);
    if (console == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << why;
    // Ctrl+C reaches the test too, once it is back on the console.
    ASSERT_TRUE(SetConsoleCtrlHandler(let_pass, TRUE));
    const Typed t = run_alone(console, row);
    CloseHandle(console);
    ASSERT_EQ(t.failure, "");
    const std::string expected = row.waits ? row.out + "ok\n" : row.out;
    const std::string given = "typed \"" + test::escape(utf8(row.typed)) + "\", written \"" +
                              test::escape(row.written) + "\"";
    EXPECT_EQ(t.out, expected) << given << "\n" << test::difference(expected, t.out);
    EXPECT_EQ(t.status, row.status) << given << ", status 0x" << std::hex << t.status;
}

constexpr std::string_view Close = "Premi Invio per chiudere la finestra.\n";
const test::Fields Record{"1", "T", "A", "C", "1.00", "1"};
const std::string Written = test::written_here(test::dialogue("HITACPN") + test::printout(Record));
const std::string Echoes = "1\nT\nA\nC\n1\n1\n";

// CTest runs each row in a process of its own. Where one process runs them all, the last two
// rows come last: after a Ctrl+C typed there, Wine's console gave a later libro in the same
// process nothing that was typed; and libro that reads a file ends before the test can come
// back to the console, which leaves the test without one.
INSTANTIATE_TEST_SUITE_P(
    Rows, OwnConsole,
    testing::Values(
        AloneRow{"RestOfThePagesLineIsNoEnter", false, Input::Console, Output::Screen,
                 L"T\rA\rC\r1\r1 2\r", "",
                 echoed({"1", "T", "A", "C", "1", "1 2"}, Record) + std::string(Close), 0, true},
        AloneRow{"KeysTypedAheadAreNoEnter", false, Input::Console, Output::Screen,
                 L"T\rA\rC\r1\r1\rsi\r\r", "",
                 echoed({"1", "T", "A", "C", "1", "1"}, Record) + std::string(Close), 0, true},
        AloneRow{"StartedByCmd", true, Input::Console, Output::Screen, L"T\rA\rC\r1\r1\rsi\r", "",
                 echoed({"1", "T", "A", "C", "1", "1"}, Record), 0},
        AloneRow{"OutputToAPipe", false, Input::Console, Output::Pipe, L"T\rA\rC\r1\r1\r", "",
                 Written, 0},
        AloneRow{"OutputToAFile", false, Input::Console, Output::File, L"T\rA\rC\r1\r1\r", "",
                 Written, 0},
        AloneRow{"InputFromAPipe", false, Input::Pipe, Output::RawScreen, L"",
                 "T\r\nA\r\nC\r\n1\r\n1\r\n", Written, 0},
        AloneRow{"EndOfTheInput", false, Input::Console, Output::Screen, L"T\r\x1a\r", "",
                 echoed({"1", "T", "^Z"}, {}), 1},
        AloneRow{"WriteError", false, Input::Console, Output::ReadOnlyScreen, L"T\rA\rC\r1\r1\r",
                 "", Echoes, 2},
        // At the title's prompt, for which libro waits once the test types.
        AloneRow{"CtrlC", false, Input::Console, Output::Screen, L"\x03", "",
                 echoed({"1"}, {}) + waiting_prompt(1), STATUS_CONTROL_C_EXIT},
        AloneRow{"InputFromAFileToAFile", false, Input::File, Output::File, L"",
                 "T\r\nA\r\nC\r\n1\r\n1\r\n", Written, 0}),
    [](const testing::TestParamInfo<AloneRow> &p) { return std::string(p.param.name); });

} // namespace
