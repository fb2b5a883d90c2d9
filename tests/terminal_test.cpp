// SPDX-License-Identifier: MIT
// libro at a terminal: every prompt must be on the screen before anyone types its entry.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#elif defined(__FreeBSD__)
#include <libutil.h>
#else
#include <pty.h>
#endif

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "run_libro.h"
#include "texts.h"

namespace
{

// How long a libro that neither writes nor ends is waited for. Every wait ends at its event
// as soon as it comes; this bound only turns a hang into a failure, so it is far above what a
// busy machine or an emulator takes.
constexpr std::chrono::seconds Patience(120);

// What the terminal shows for these bytes: each line feed as CR LF.
std::string shown(std::string_view written)
{
    std::string s;
    for (const char c : written)
        s += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
    return s;
}

const std::string Printout = shown(test::printout(
    {"88-04-1234", "Il nome della rosa", "Umberto Eco", "Bompiani", "12.50", "503"}));

// The prompts in order, each with what is typed for it; the first ISBN is one byte too long.
const std::pair<std::string_view, std::string> Entries[] = {
    {test::Prompts[0], "88-04-12345"},
    {test::Prompts[0], "88-04-1234"},
    {test::Prompts[1], "Il nome della rosa"},
    {test::Prompts[2], "Umberto Eco"},
    {test::Prompts[3], "Bompiani"},
    {test::Prompts[4], "12.50"},
    {test::Prompts[5], "503"},
};

// The screen side of a pseudo-terminal with libro on the other side.
struct Screen {
    int master = -1;
    pid_t pid = -1;
    std::string shown;     // all the terminal has shown so far
    std::size_t fresh = 0; // where what is shown after the last entry begins

    ~Screen()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            ::close(master);
    }

    // Reads what the terminal shows until it ends with text, shown after the last entry;
    // false once the terminal has shown nothing for as long as Patience.
    bool wait_for(std::string_view text)
    {
        while (!std::string_view(shown).substr(fresh).ends_with(text))
            if (!read_some())
                return false;
        return true;
    }

    // Sends bytes to fd, as typed or piped, once the screen has shown what it should.
    bool send(int fd, std::string_view bytes)
    {
        fresh = shown.size();
        return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }

    // Reads until libro has ended and the terminal has nothing more to show.
    bool read_to_end()
    {
        while (read_some()) {
        }
        return eof;
    }

    // The exit status, or -1 if libro has not ended within Patience of being asked.
    int status()
    {
        auto ended = std::async(std::launch::async, [child = pid] {
            int s = 0;
            pid_t done;
            while ((done = ::waitpid(child, &s, 0)) < 0 && errno == EINTR) {
            }
            return done == child ? s : -1;
        });
        const bool in_time = ended.wait_for(Patience) == std::future_status::ready;
        if (!in_time)
            ::kill(pid, SIGKILL); // and the wait above reaps it
        const int s = ended.get();
        pid = -1;
        if (!in_time || s == -1)
            return -1;
        return WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    }

  private:
    bool eof = false;

    bool read_some()
    {
        pollfd p{master, POLLIN, 0};
        int ready;
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Patience);
        while ((ready = ::poll(&p, 1, static_cast<int>(wait_ms.count()))) < 0 && errno == EINTR) {
        }
        if (ready <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) { // EIO: every process has closed the terminal
            eof = true;
            return false;
        }
        shown.append(buf, static_cast<std::size_t>(n));
        return true;
    }
};

// A person's terminal: line editing, echo, Enter read as a line feed, LF shown as CR LF.
termios cooked()
{
    termios t{};
    t.c_iflag = ICRNL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG;
    t.c_cc[VEOF] = 4;
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VINTR] = 3;
    cfsetspeed(&t, B38400);
    return t;
}

void exec_libro()
{
    std::vector<std::string> command = test::libro_command();
    std::vector<char *> argv;
    for (auto &a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// libro with the terminal as its standard input and output.
bool start_on_terminal(Screen &s)
{
    termios t = cooked();
    s.pid = ::forkpty(&s.master, nullptr, &t, nullptr);
    if (s.pid == 0)
        exec_libro();
    return s.pid > 0;
}

// libro writing to the terminal and reading from a pipe; in is the pipe's write end.
bool start_piped(Screen &s, int &in)
{
    int slave = -1, p[2];
    termios t = cooked();
    if (::openpty(&s.master, &slave, nullptr, &t, nullptr) != 0 || ::pipe(p) != 0)
        return false;
    s.pid = ::fork();
    if (s.pid == 0) {
        ::dup2(p[0], 0);
        ::dup2(slave, 1);
        ::close(p[1]);
        exec_libro();
    }
    ::close(slave);
    ::close(p[0]);
    in = p[1];
    return s.pid > 0;
}

// Sends each entry to fd, ended by enter, only once its prompt is on the screen; then
// expects the whole screen, with the entries on it where the terminal echoes them, and
// status 0.
void answer_every_prompt(Screen &s, int fd, const std::string &enter, bool echoed)
{
    std::string expected = shown(test::ReadHeader);
    for (const auto &[prompt, entry] : Entries) {
        ASSERT_TRUE(s.wait_for(prompt)) << "not on the screen: \"" << prompt << "\"; shown: \""
                                        << test::escape(s.shown) << "\"";
        ASSERT_TRUE(s.send(fd, entry + enter));
        expected += prompt;
        expected += echoed ? entry + "\r\n" : "";
    }
    if (!echoed)
        ::close(fd); // the pipe: nothing more comes
    expected += Printout;
    EXPECT_TRUE(s.read_to_end());
    EXPECT_EQ(s.shown, expected) << test::difference(expected, s.shown);
    EXPECT_EQ(s.status(), 0);
}

TEST(Terminal, EveryPromptShowsBeforeItsEntryIsTyped)
{
    Screen s;
    if (!start_on_terminal(s))
        GTEST_SKIP() << "no pseudo-terminal here";
    answer_every_prompt(s, s.master, "\r", true); // Enter, echoed
}

TEST(Terminal, EveryPromptShowsBeforeItsEntryIsPiped)
{
    Screen s;
    int in = -1;
    if (!start_piped(s, in))
        GTEST_SKIP() << "no pseudo-terminal here";
    answer_every_prompt(s, in, "\n", false);
}

// Part of the next line is already in when a prompt is written: the prompt must still show
// before libro waits for the rest.
TEST(Terminal, PromptShowsWhilePartOfItsLineIsIn)
{
    Screen s;
    int in = -1;
    if (!start_piped(s, in))
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(s.wait_for(test::Prompts[0])) << "shown: " << test::escape(s.shown);
    ASSERT_TRUE(s.send(in, "88-04-1234\nIl nome"));
    ASSERT_TRUE(s.wait_for(test::Prompts[1])) << "shown: " << test::escape(s.shown);
    ASSERT_TRUE(s.send(in, " della rosa\nUmberto Eco\nBompiani\n12.50\n5"));
    ASSERT_TRUE(s.wait_for(test::Prompts[5])) << "shown: " << test::escape(s.shown);
    ASSERT_TRUE(s.send(in, "03\n"));
    ::close(in);
    EXPECT_TRUE(s.read_to_end());
    const std::string expected = shown(test::dialogue("HITACPN")) + Printout;
    EXPECT_EQ(s.shown, expected) << test::difference(expected, s.shown);
    EXPECT_EQ(s.status(), 0);
}

TEST(Terminal, CtrlDAtAnEmptyPromptEndsWithStatusOne)
{
    Screen s;
    if (!start_on_terminal(s))
        GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(s.wait_for(test::Prompts[0])) << "shown: " << test::escape(s.shown);
    ASSERT_TRUE(s.send(s.master, "88-04\r"));
    ASSERT_TRUE(s.wait_for(test::Prompts[1])) << "shown: " << test::escape(s.shown);
    ASSERT_TRUE(s.send(s.master, "\x04")); // Ctrl-D
    EXPECT_TRUE(s.read_to_end());
    const std::string expected = shown(test::dialogue("HI") + "88-04\n" + test::dialogue("T"));
    EXPECT_EQ(s.shown, expected) << test::difference(expected, s.shown);
    EXPECT_EQ(s.status(), 1);
}

// A terminal sends what is typed, never UTF-16: a UTF-16 mark typed first is bytes of the ISBN.
TEST(Terminal, Utf16MarkTypedIsBytes)
{
    Screen s;
    if (!start_on_terminal(s))
        GTEST_SKIP() << "no pseudo-terminal here";
    std::string expected = shown(test::ReadHeader);
    const std::pair<std::string_view, std::string> typed[] = {
        {test::Prompts[0], "\xFF\xFE"}, {test::Prompts[1], "T"}, {test::Prompts[2], "A"},
        {test::Prompts[3], "C"},        {test::Prompts[4], "1"}, {test::Prompts[5], "1"}};
    for (const auto &[prompt, entry] : typed) {
        ASSERT_TRUE(s.wait_for(prompt)) << "shown: " << test::escape(s.shown);
        ASSERT_TRUE(s.send(s.master, entry + "\r"));
        expected += std::string(prompt) + entry + "\r\n";
    }
    EXPECT_TRUE(s.read_to_end());
    expected += shown(test::printout({"\xFF\xFE", "T", "A", "C", "1.00", "1"}));
    EXPECT_EQ(s.shown, expected) << test::difference(expected, s.shown);
    EXPECT_EQ(s.status(), 0);
}

// Only a terminal on standard input keeps a UTF-16 mark as bytes: piped in, to a terminal's
// screen, UTF-16 is read as its UTF-8 form.
TEST(Terminal, Utf16PipedToATerminalIsConverted)
{
    Screen s;
    int in = -1;
    if (!start_piped(s, in))
        GTEST_SKIP() << "no pseudo-terminal here";
    // Little-endian, each unit below U+0100 its byte and a zero.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string_view("1\nT\xe8\nA\nC\n1\n1\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    ASSERT_TRUE(s.send(in, utf16));
    ::close(in);
    EXPECT_TRUE(s.read_to_end());
    const std::string expected = shown(test::dialogue("HITACPN") +
                                       test::printout({"1", "T\xc3\xa8", "A", "C", "1.00", "1"}));
    EXPECT_EQ(s.shown, expected) << test::difference(expected, s.shown);
    EXPECT_EQ(s.status(), 0);
}

// The first bytes of a byte order mark or all of it, then the end of the input: libro must not
// wait for the rest of the mark, nor ask for the end twice, once the terminal has said that
// nothing more comes.
TEST(Terminal, CtrlDAfterAByteOrderMarkEndsWithStatusOne)
{
    for (const std::string mark : {"\xEF\xBB", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE("typed: \"" + test::escape(mark) + "\"");
        Screen s;
        if (!start_on_terminal(s))
            GTEST_SKIP() << "no pseudo-terminal here";
        ASSERT_TRUE(s.wait_for(test::Prompts[0])) << "shown: " << test::escape(s.shown);
        ASSERT_TRUE(s.send(s.master, mark + "\x04")); // Ctrl-D hands over the bytes
        ASSERT_TRUE(s.wait_for(mark)) << "shown: " << test::escape(s.shown);
        ASSERT_TRUE(s.send(s.master, "\x04")); // and now ends the input
        EXPECT_TRUE(s.read_to_end());
        const std::string expected = shown(test::dialogue("HI") + mark);
        EXPECT_EQ(s.shown, expected) << test::difference(expected, s.shown);
        EXPECT_EQ(s.status(), 1);
    }
}

} // namespace
