// SPDX-License-Identifier: MIT
// libro.exe at a Windows console: keys put into the console's input buffer as a user would
// type them, at a given code page, and what libro writes read back through a pipe.
#include <gtest/gtest.h>

#include <windows.h>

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
    int status = -1;
    std::string failure; // why no status could be had
};

// A key press and its release for each UTF-16 unit; a CR is the Enter key, Ctrl-Z is Z with
// Ctrl held down.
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
            if (unit == 0x1A) {
                r.Event.KeyEvent.wVirtualKeyCode = 'Z';
                r.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
            }
            keys.push_back(r);
        }
    return keys;
}

// The console's input, or INVALID_HANDLE_VALUE where the test has none.
HANDLE console_input()
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, OPEN_EXISTING, 0, nullptr);
}

// Types into the console at the code page, then runs libro.exe with the console as its
// standard input and a pipe as its standard output.
Typed type_at_console(HANDLE console, UINT code_page, std::wstring_view typed)
{
    Typed t;
    const UINT old_input = GetConsoleCP(), old_output = GetConsoleOutputCP();
    // The pipe holds all that libro writes, which is read once libro has ended.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE from_libro = nullptr, to_test = nullptr;
    DWORD written = 0;
    const std::vector<INPUT_RECORD> keys = keys_for(typed);
    if (!SetConsoleCP(code_page) || !SetConsoleOutputCP(code_page))
        t.failure = "cannot set code page " + std::to_string(code_page);
    else if (!FlushConsoleInputBuffer(console) ||
             !WriteConsoleInputW(console, keys.data(), static_cast<DWORD>(keys.size()), &written) ||
             written != keys.size())
        t.failure = "the console took " + std::to_string(written) + " of " +
                    std::to_string(keys.size()) + " key events";
    else if (!CreatePipe(&from_libro, &to_test, &inherited, 1 << 16))
        t.failure = "no pipe: error " + std::to_string(GetLastError());
    if (!t.failure.empty()) {
        SetConsoleCP(old_input);
        SetConsoleOutputCP(old_output);
        return t;
    }
    SetHandleInformation(from_libro, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = console;
    startup.hStdOutput = to_test;
    startup.hStdError = to_test;
    const std::string path = LIBRO_PATH;
    std::wstring command = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
    PROCESS_INFORMATION libro{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &libro);
    CloseHandle(to_test);
    if (started) {
        // A libro that waits for more keys than were typed never closes the pipe: the wait
        // is bounded, and ending libro ends the read.
        if (WaitForSingleObject(libro.hProcess, 120000) != WAIT_OBJECT_0) {
            TerminateProcess(libro.hProcess, 99);
            t.failure = "libro still waited for input after 120 s";
        }
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(from_libro, buffer, sizeof buffer, &n, nullptr) && n > 0)
            t.out.append(buffer, n);
        DWORD status = 0;
        GetExitCodeProcess(libro.hProcess, &status);
        if (t.failure.empty())
            t.status = static_cast<int>(status);
        CloseHandle(libro.hThread);
        CloseHandle(libro.hProcess);
    } else {
        t.failure = "cannot start " + path + ": error " + std::to_string(GetLastError());
    }
    CloseHandle(from_libro);
    SetConsoleCP(old_input);
    SetConsoleOutputCP(old_output);
    return t;
}

struct Row {
    const char *name;
    UINT code_page;
    std::wstring_view typed; // a CR for each Enter
    const char *prompts;
    test::Fields printed;
    int status;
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
    const HANDLE console = console_input();
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        GTEST_SKIP() << "no console: Wine makes one only of a terminal on standard input, "
                        "which tests/with_console.sh gives through script(1)";
    }
    const Typed t = type_at_console(console, row.code_page, row.typed);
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
                    Row{"CtrlZThenEnterEndsTheInput", 850, L"1\rT\r\x1a\r", "HITA", {}, 1},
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

} // namespace
