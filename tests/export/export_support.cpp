/*
 * Lets the tests run the exporter in process or as a child program, and gives them their input:
 * captures recorded on a fixture root or written out as text with known tags and values. A server
 * test takes a port from free_port(), starts the program as a background object and reads replies
 * with http_get(); the object's destructor ends whatever still runs.
 */
#include "export_support.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export/export.h"

namespace pelk::test {

run_result run_export(const std::vector<std::string> &args)
{
    return run_main(export_main, args);
}

run_result run_export_program(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {PELK_EXPORT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    env_list env;
    // Unwinding without the fast method gives LeakSanitizer full stacks through libraries built
    // without frame pointers, so its suppressions can match.
    if (std::find(args.begin(), args.end(), "--graphs") != args.end())
        env.push_back({"LSAN_OPTIONS", std::string("fast_unwind_on_malloc=0:suppressions=") + PELK_FIXTURES +
                                           "/../export/lsan.supp"});
    return run_command(argv, ".", 300, env);
}

background::background(const std::vector<std::string> &argv)
{
    pid = start_command(argv, ".", io.file("out"), io.file("err"));
}

background::~background()
{
    // Without this guard a pid of -1 would become kill(1, SIGTERM), and 0 would signal the test's
    // own process group.
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    // A child that running() has already collected must not be waited for again.
    if (ended)
        return;
    wait_child(pid, 20, true);
}

bool background::running()
{
    int wstatus;
    if (pid <= 0 || ended)
        return false;
    // WNOHANG gives 0 only while the child still runs. Any other result marks it ended, which also
    // keeps later calls and the destructor from waiting for it.
    if (waitpid(pid, &wstatus, WNOHANG) == 0)
        return true;
    ended = true;
    return false;
}

std::string background::err() const
{
    return read_file(io.file("err"));
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() then tells which port it took. The socket is
    // closed before returning so that a server can bind the number; 0 comes back if either call
    // fails.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

std::pair<int, std::string> http_get(int port, const std::string &path)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    // A server silent for 10 seconds makes read() fail, which ends the loop below; what has
    // arrived by then is still parsed.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return {0, ""};
    }
    // HTTP/1.0 with Connection: close asks the server to close after the body, so end of file
    // marks the end of the reply.
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, req.data(), req.size()) != ssize_t(req.size())) {
        close(fd);
        return {0, ""};
    }
    std::string resp;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        resp.append(buf, size_t(n));
    close(fd);
    // In "HTTP/1.0 200 OK" the number after the first space is the status, and atoi() stops at the
    // next space.
    size_t sp = resp.find(' ');
    size_t body = resp.find("\r\n\r\n");
    if (sp == std::string::npos || body == std::string::npos)
        return {0, ""};
    return {std::atoi(resp.c_str() + sp + 1), resp.substr(body + 4)};
}

std::string url_encode(const std::string &s)
{
    std::string out;
    // Unsigned, so that bytes from 0x80 up are valid for isalnum() and print as two digits; a
    // blank becomes %20.
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char b[4];
            snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
    }
    return out;
}

std::string record(const std::string &root, const std::string &file, int count, const std::vector<std::string> &extra)
{
    std::vector<std::string> args = {"-F", file, "-s", "1", "-c", std::to_string(count)};
    args.insert(args.end(), extra.begin(), extra.end());
    run_result r = run_pelk(args, {{"PELK_ROOT", fixture_root(root)}, {"PELKDEBUG", "1"}}, ".", 60);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(file);
}

synth::synth_shape small_shape()
{
    return {.snapshots = 12, .interval = 60, .cpus = 4, .disks = 8, .interfaces = 2, .filesystems = 3, .processes = 3,
            .groups = 2, .ticks = true, .host = "alpha"};
}

std::string timed_file(const std::vector<std::pair<std::string, std::string>> &clock_dates)
{
    // Three lines come before the first time line, and each time adds two: a file with one time
    // has five lines, which tests that check line numbers count on.
    std::string t = "AAA,host,h\nAAA,interval,60\nCPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n";
    for (size_t i = 0; i < clock_dates.size(); ++i) {
        char tag[32];
        snprintf(tag, sizeof tag, "T%04d", int(i + 1));
        t += std::string("ZZZZ,") + tag + "," + clock_dates[i].first + "," + clock_dates[i].second + "\n";
        t += std::string("CPU_ALL,") + tag + ",1.0,2.0,0.0,97.0,,1\n";
    }
    return t;
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace pelk::test
