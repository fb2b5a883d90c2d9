// Runs the built libro as a user does: a child process fed through a pipe.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bytes.h"

extern char **environ;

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
    std::vector<std::string> env;      // empty: the test's own environment
    rlim_t data_limit = RLIM_INFINITY; // bytes of heap and other private data
    // The input is written at once into a non-blocking pipe that stays open, so the read after
    // it fails with EAGAIN, as on a descriptor an earlier program left non-blocking.
    bool then_read_error = false;
};

struct Result {
    std::string out;
    std::string err;  // libro writes none: anything here is a sanitizer's report
    int status = -1;  // exit code, or 128 + signal number
    long max_rss = 0; // KiB
};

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

inline Result run(const Options &o)
{
    // The child may end before it has read all its input: that must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);

    int in[2], out[2];
    if (!open_pipe(in) || !open_pipe(out))
        return {};

    std::vector<std::string> args{LIBRO_PATH};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = o.env;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char **child_env = o.env.empty() ? environ : envp.data();

    std::FILE *err = std::tmpfile();
    const int full = o.out == Stdout::DevFull ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    if (o.out == Stdout::BrokenPipe)
        ::close(out[0]);

    if (o.then_read_error) {
        for (const auto &p : o.input)
            for (std::size_t i = 0; i < p.times; ++i)
                write_all(in[1], p.bytes);
        ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
    }

    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // A libro that loops for ever fails its test instead of hanging it.
        const struct rlimit cpu = {20, 20};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const struct rlimit data = {o.data_limit, o.data_limit};
        if (o.data_limit != RLIM_INFINITY)
            ::setrlimit(RLIMIT_DATA, &data);
        if (o.close_stdin)
            ::close(0);
        else
            ::dup2(in[0], 0);
        if (o.out == Stdout::Closed)
            ::close(1);
        else
            ::dup2(o.out == Stdout::DevFull ? full : out[1], 1);
        ::dup2(::fileno(err), 2);
        ::execve(argv[0], argv.data(), child_env);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (full >= 0)
        ::close(full);

    std::thread feeder([&] {
        if (o.then_read_error)
            return;
        for (const auto &p : o.input)
            for (std::size_t i = 0; i < p.times; ++i)
                write_all(in[1], p.bytes);
        ::close(in[1]);
    });

    Result r;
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

    int status = 0;
    struct rusage usage {
    };
    ::wait4(pid, &status, 0, &usage);
    if (o.then_read_error)
        ::close(in[1]);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#ifdef __APPLE__
    r.max_rss = usage.ru_maxrss / 1024; // bytes there
#else
    r.max_rss = usage.ru_maxrss;
#endif
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;)
        r.err += static_cast<char>(c);
    std::fclose(err);
    return r;
}

inline Result run(std::string input)
{
    Options o;
    o.input.push_back({std::move(input)});
    return run(o);
}

} // namespace test
