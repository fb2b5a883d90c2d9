// SPDX-License-Identifier: MIT
// Runs the built libro as a user does: a child process fed through a pipe.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/personality.h>
#endif

extern char **environ;
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bytes.h"

namespace test
{

// A run of the same bytes, so that a huge input need not be held in memory.
struct Piece {
    std::string bytes;
    std::size_t times = 1;
};

enum class Stdout { Pipe, DevFull, Closed, BrokenPipe };

struct Options {
    std::vector<Piece> input;
    Stdout out = Stdout::Pipe;
    bool close_stdin = false;
    std::vector<std::string> args;
    std::vector<std::string> env;  // empty: the test's own environment
    std::uint64_t data_limit = 0;  // bytes of heap and other private data, if not 0
    std::uint64_t stack_limit = 0; // bytes of stack, if not 0
    bool sigpipe_ignored = false;  // as a shell may leave it; else at its default
    // The input is written at once into a non-blocking pipe that stays open, so the read after
    // it fails with EAGAIN, as on a descriptor an earlier program left non-blocking.
    bool then_read_error = false;
    // Each piece written once libro has read all of the one before, so that it comes in reads
    // of its own.
    bool paced = false;
    // The input is a file, as after a shell's <, rather than a pipe. On Windows it is a file
    // unless paced.
    bool from_file = false;
};

struct Result {
    std::string out;
    std::string err;  // libro writes none: a sanitizer's report, or why libro did not run
    int status = -1;  // exit code, or 128 + signal number
    long max_rss = 0; // KiB
};

// Writes each piece once libro has read every byte of the one before: a read that empties a
// pipe returns with what it took, so no read of libro's holds bytes of two pieces. The read end
// stays open in the test too, to see what is unread; the pipe then does not break when libro
// ends, and writing stops once it has ended instead. put(bytes) gives the bytes written, 0 if
// none fit yet, -1 on an error; unread() the bytes in the pipe, -1 on an error. The wait only
// ends a hang, far above what a busy machine or an emulator takes. Empty, or why the input
// stopped short.
template <class Put, class Unread, class Ended>
std::string write_paced(const std::vector<Piece> &input, Put put, Unread unread, Ended ended)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto Longest = std::chrono::seconds(120);
    std::size_t count = 0, number = 0;
    for (const auto &p : input)
        count += p.times;
    for (const auto &p : input)
        for (std::size_t i = 0; i < p.times; ++i) {
            ++number;
            const std::string which = "piece " + std::to_string(number) + " of " +
                                      std::to_string(count) + " (\"" + escape(p.bytes, 40) + "\")";
            std::string_view bytes = p.bytes;
            for (auto since = Clock::now();;) {
                if (!bytes.empty()) {
                    const long n = put(bytes);
                    if (n < 0)
                        return "cannot write " + which + ": error " + std::to_string(errno);
                    if (n > 0) {
                        bytes.remove_prefix(static_cast<std::size_t>(n));
                        since = Clock::now();
                        continue;
                    }
                } else {
                    const long left = unread();
                    if (left < 0)
                        return "cannot see how much of " + which + " is unread";
                    if (left == 0)
                        break;
                }
                if (ended())
                    return {};
                if (Clock::now() - since > Longest)
                    return which + " still unread after " + std::to_string(Longest.count()) + " s";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    return {};
}

#ifdef _WIN32
// On Windows, files stand in for the pipes, as from a command prompt's redirections, but for
// paced input: the input is read as it is, and the output is written in the console runtime's
// text mode. Only the input, its pacing, the arguments and the environment are options there.
inline Result run(const Options &o)
{
    const std::string base = "libro-run-" + std::to_string(_getpid());
    const std::string in_name = base + ".in", out_name = base + ".out", err_name = base + ".err";
    Result r;
    int in = -1, to_libro = -1, in_error = 0;
    if (o.paced) {
        // Large enough for any piece, so that no write waits for libro, which may have ended.
        std::size_t largest = 1 << 16;
        for (const auto &p : o.input)
            largest = p.bytes.size() > largest ? p.bytes.size() : largest;
        int fds[2];
        // libro's end in text mode, as the runtime makes a command prompt's pipe; the test's
        // own end writes the bytes as they are.
        if (_pipe(fds, static_cast<unsigned>(largest), _O_TEXT | _O_NOINHERIT) == 0 &&
            _setmode(fds[1], _O_BINARY) != -1) {
            in = fds[0];
            to_libro = fds[1];
        }
    } else {
        std::ofstream file(in_name, std::ios::binary);
        for (const auto &p : o.input)
            for (std::size_t i = 0; i < p.times; ++i)
                file << p.bytes;
        file.close();
        // In text mode, as a command prompt's redirection gives it: the runtime hands the mode
        // on to libro.
        in = _open(in_name.c_str(), _O_RDONLY | _O_TEXT);
    }
    if (in < 0)
        in_error = errno;
    std::vector<std::string> args{LIBRO_PATH};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<const char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    for (auto &e : o.env)
        envp.push_back(e.c_str());
    envp.push_back(nullptr);

    const int out = _open(out_name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IWRITE);
    const int err = _open(err_name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IWRITE);
    const int saved[3] = {_dup(0), _dup(1), _dup(2)};
    std::fflush(stdout);
    std::fflush(stderr);
    _dup2(in, 0);
    _dup2(out, 1);
    _dup2(err, 2);
    // Wine, busy with many tests at once, now and then fails to start a process: try again.
    // Paced, libro runs while it is fed, and gives its process handle.
    const int mode = o.paced ? _P_NOWAIT : _P_WAIT;
    intptr_t status = -1;
    int spawn_error = 0;
    for (int attempt = 0; attempt < 5 && status == -1 && in >= 0; ++attempt) {
        status = o.env.empty() ? _spawnv(mode, argv[0], argv.data())
                               : _spawnve(mode, argv[0], argv.data(), envp.data());
        spawn_error = errno;
    }
    const bool started = status != -1;
    for (int fd = 0; fd < 3; ++fd) {
        _dup2(saved[fd], fd);
        _close(saved[fd]);
    }

    if (o.paced && started) {
        const auto libro = reinterpret_cast<HANDLE>(status);
        const auto pipe = reinterpret_cast<HANDLE>(_get_osfhandle(in));
        const auto put = [&](std::string_view bytes) -> long {
            return _write(to_libro, bytes.data(), static_cast<unsigned>(bytes.size()));
        };
        const auto unread = [&]() -> long {
            DWORD n = 0;
            return PeekNamedPipe(pipe, nullptr, 0, nullptr, &n, nullptr) ? static_cast<long>(n)
                                                                         : -1;
        };
        const auto ended = [&] { return WaitForSingleObject(libro, 0) == WAIT_OBJECT_0; };
        r.err = write_paced(o.input, put, unread, ended);
        _close(to_libro);
        if (!r.err.empty())
            TerminateProcess(libro, 1); // no longer fed, libro could wait for ever
        int code = -1;
        if (_cwait(&code, status, 0) == -1)
            r.err += "cannot wait for libro: errno " + std::to_string(errno);
        status = code;
    }
    if (in >= 0)
        _close(in);
    _close(out);
    _close(err);

    auto slurp = [](const std::string &name) {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    r.out = slurp(out_name);
    r.err += slurp(err_name);
    r.status = static_cast<int>(status);
    if (in < 0)
        r.err = "no input for libro: errno " + std::to_string(in_error);
    else if (!started)
        r.err = "cannot start libro: errno " + std::to_string(spawn_error);
    std::remove(in_name.c_str());
    std::remove(out_name.c_str());
    std::remove(err_name.c_str());
    return r;
}

#else
// pipe2 is not everywhere: the close-on-exec flag comes after.
inline bool open_pipe(int fds[2])
{
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

inline void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the child stopped reading; that is its right
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

inline void write_input(int fd, const std::vector<Piece> &input)
{
    for (const auto &p : input)
        for (std::size_t i = 0; i < p.times; ++i)
            write_all(fd, p.bytes);
}

// Whether the child has ended; it is left for wait4 to collect.
inline bool has_ended(pid_t pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid != 0;
}

// The read error must come right after the last byte of the input. Fed while libro runs, the
// pipe would fail the read whenever libro overtook the feeder, so the whole input goes in
// before libro starts: the pipe is made to hold it, and an input it cannot hold is refused,
// never left to hang. Empty if it all went in, else why not.
inline std::string fill_before_read_error(int fds[2], const std::vector<Piece> &input)
{
    std::size_t size = 0;
    for (const auto &p : input)
        size += p.bytes.size() * p.times;
#ifdef F_SETPIPE_SZ
    if (size > static_cast<std::size_t>(::fcntl(fds[1], F_GETPIPE_SZ)))
        ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
#endif
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    for (const auto &p : input)
        for (std::size_t i = 0; i < p.times; ++i)
            for (std::string_view bytes = p.bytes; !bytes.empty();) {
                const ssize_t n = ::write(fds[1], bytes.data(), bytes.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return "the read-error pipe holds " + std::to_string(written) + " of the " +
                           std::to_string(size) + " bytes of input";
                bytes.remove_prefix(static_cast<std::size_t>(n));
                written += static_cast<std::size_t>(n);
            }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return {};
}

// A cross build runs its tests under the emulator it names, with libro's path as its first
// argument.
#ifdef LIBRO_EMULATOR
inline constexpr std::string_view Emulator = LIBRO_EMULATOR;
#else
inline constexpr std::string_view Emulator = "";
#endif

// The command line that starts libro with these arguments.
inline std::vector<std::string> libro_command(const std::vector<std::string> &args = {})
{
    std::vector<std::string> c;
    if (!Emulator.empty())
        c.emplace_back(Emulator);
    c.emplace_back(LIBRO_PATH);
    c.insert(c.end(), args.begin(), args.end());
    return c;
}

inline Result run(const Options &o)
{
    // The child may end before it has read all its input: that must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);

    Result r;
    int in[2], out[2];
    if (!open_pipe(in))
        return r;
    if (!open_pipe(out)) {
        ::close(in[0]);
        ::close(in[1]);
        return r;
    }
    std::vector<std::string> args = libro_command(o.args);
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = o.env;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char **child_env = o.env.empty() ? environ : envp.data();

    if (o.then_read_error)
        r.err = fill_before_read_error(in, o.input);
    std::FILE *err = std::tmpfile();
    std::FILE *file = o.from_file ? std::tmpfile() : nullptr;
    if (file != nullptr) {
        for (const auto &p : o.input)
            for (std::size_t i = 0; i < p.times; ++i)
                std::fwrite(p.bytes.data(), 1, p.bytes.size(), file);
        std::rewind(file);
    }
    if (o.from_file && file == nullptr)
        r.err = "no file for libro's standard input";
    const int full = o.out == Stdout::DevFull ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    if (o.out == Stdout::BrokenPipe)
        ::close(out[0]);

    const pid_t pid = r.err.empty() && err != nullptr ? ::fork() : -1;
    if (pid == 0) {
        ::signal(SIGPIPE, o.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        // A libro that loops for ever fails its test instead of hanging it. The limit is of
        // time on a CPU, which a busy machine does not make longer, set by the build from
        // what its heaviest case takes.
        const struct rlimit cpu = {LIBRO_CPU_SECONDS, LIBRO_CPU_SECONDS};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const auto data_limit = static_cast<rlim_t>(o.data_limit);
        const struct rlimit data = {data_limit, data_limit};
        if (o.data_limit != 0)
            ::setrlimit(RLIMIT_DATA, &data);
        const auto stack_limit = static_cast<rlim_t>(o.stack_limit);
        const struct rlimit stack = {stack_limit, stack_limit};
        if (o.stack_limit != 0) {
            ::setrlimit(RLIMIT_STACK, &stack);
#ifdef __linux__
            // The kernel starts the stack up to 8 KiB lower at random, and that comes off the
            // limit: one run in a hundred had too little left. Unmoved, every run has the same.
            ::personality(ADDR_NO_RANDOMIZE);
#endif
        }
        if (o.close_stdin)
            ::close(0);
        else
            ::dup2(file != nullptr ? ::fileno(file) : in[0], 0);
        if (o.out == Stdout::Closed)
            ::close(1);
        else
            ::dup2(o.out == Stdout::DevFull ? full : out[1], 1);
        ::dup2(::fileno(err), 2);
        ::execve(argv[0], argv.data(), child_env);
        ::_exit(127);
    }
    const int fork_error = errno;
    if (!o.paced || pid < 0)
        ::close(in[0]);
    ::close(out[1]);
    if (full >= 0)
        ::close(full);
    if (pid < 0) {
        if (r.err.empty())
            r.err = err == nullptr ? "no file for libro's standard error"
                                   : "cannot fork: errno " + std::to_string(fork_error);
        ::close(in[1]);
        if (o.out != Stdout::BrokenPipe)
            ::close(out[0]);
        if (err != nullptr)
            std::fclose(err);
        if (file != nullptr)
            std::fclose(file);
        return r;
    }

    std::string feed_error;
    std::thread feeder([&] {
        if (o.then_read_error)
            return;
        if (o.from_file) {
            ::close(in[1]);
            return;
        }
        if (o.paced) {
            ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
            const auto put = [&](std::string_view bytes) -> long {
                const ssize_t n = ::write(in[1], bytes.data(), bytes.size());
                return n >= 0 || errno == EAGAIN || errno == EINTR ? std::max<long>(n, 0) : -1;
            };
            const auto unread = [&]() -> long {
                int n = 0;
                if (::ioctl(in[0], FIONREAD, &n) == 0)
                    return n;
                return errno == EINTR ? 1 : -1; // not known yet: asked again
            };
            feed_error = write_paced(o.input, put, unread, [&] { return has_ended(pid); });
            ::close(in[0]);
        } else
            write_input(in[1], o.input);
        ::close(in[1]);
        if (!feed_error.empty())
            ::kill(pid, SIGKILL); // no longer fed, libro could wait for ever
    });

    if (o.out != Stdout::BrokenPipe) {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            r.out.append(buf, static_cast<std::size_t>(n));
            if (r.out.size() > (64 << 20)) {
                ::kill(pid, SIGKILL); // no case writes this much: it is writing for ever
                break;
            }
        }
        ::close(out[0]);
    }
    feeder.join();
    r.err += feed_error;

    int status = 0;
    struct rusage usage {
    };
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (o.then_read_error)
        ::close(in[1]);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#ifdef __APPLE__
    r.max_rss = usage.ru_maxrss / 1024; // bytes there
#else
    r.max_rss = usage.ru_maxrss;
#endif
    if (file != nullptr)
        std::fclose(file);
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;)
        r.err += static_cast<char>(c);
    std::fclose(err);
    return r;
}

#endif

// The bytes libro writes for these: Windows' console runtime writes every line end as CR LF.
inline std::string written_here(std::string_view s)
{
#ifdef _WIN32
    std::string crlf;
    for (const char c : s)
        crlf += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
    return crlf;
#else
    return std::string(s);
#endif
}

inline Result run(std::string input)
{
    Options o;
    o.input.push_back({std::move(input)});
    return run(o);
}

} // namespace test
