#include "export_support.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/program.h"

namespace pelk::test {

namespace {

pid_t start(const std::vector<std::string> &argv, const std::string &cwd, const std::string &out_path,
            const std::string &err_path, const std::vector<std::pair<std::string, std::string>> &env)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<std::string> copy = argv;
        std::vector<char *> a;
        for (std::string &s : copy)
            a.push_back(s.data());
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

int wait_for(pid_t pid, int timeout)
{
    return wait_child(pid, timeout, true).status;
}

} // namespace

run_result run_command(const std::vector<std::string> &argv, const std::string &cwd, int timeout,
                       const std::vector<std::pair<std::string, std::string>> &env)
{
    temp_dir io;
    pid_t pid = start(argv, cwd, io.file("out"), io.file("err"), env);
    run_result r;
    r.status = wait_for(pid, timeout);
    r.out = read_file(io.file("out"));
    r.err = read_file(io.file("err"));
    return r;
}

run_result run_export(const std::vector<std::string> &args, const std::string &cwd,
                      const std::vector<std::pair<std::string, std::string>> &env)
{
    std::vector<std::string> argv = {PELK_EXPORT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> e = env;
    for (const std::string &a : args)
        if (a == "--graphs")
            e.push_back({"LSAN_OPTIONS", std::string("fast_unwind_on_malloc=0:suppressions=") + PELK_FIXTURES +
                                             "/../export/lsan.supp"});
    return run_command(argv, cwd, 300, e);
}

background::background(const std::vector<std::string> &argv)
{
    pid = start(argv, ".", io.file("out"), io.file("err"), {});
}

background::~background()
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    if (ended)
        return;
    wait_child(pid, 20, true);
}

bool background::running()
{
    int wstatus;
    if (pid <= 0 || ended)
        return false;
    if (waitpid(pid, &wstatus, WNOHANG) == 0)
        return true;
    ended = true;
    return false;
}

std::string background::err() const
{
    return read_file(io.file("err"));
}

fifo_reader::fifo_reader(const std::string &path, int timeout)
{
    // Open at once, without waiting for a writer; until one has written,
    // an end of file only means that none has come yet.
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    worker = std::thread([this, timeout] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        char buf[65536];
        while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
            else if (n == 0 && !got.empty())
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

fifo_reader::~fifo_reader()
{
    if (worker.joinable())
        worker.join();
    if (fd >= 0)
        close(fd);
}

std::string fifo_reader::text()
{
    if (worker.joinable())
        worker.join();
    return got;
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return {0, ""};
    }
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
    size_t sp = resp.find(' ');
    size_t body = resp.find("\r\n\r\n");
    if (sp == std::string::npos || body == std::string::npos)
        return {0, ""};
    return {std::atoi(resp.c_str() + sp + 1), resp.substr(body + 4)};
}

std::string url_encode(const std::string &s)
{
    std::string out;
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

} // namespace pelk::test
