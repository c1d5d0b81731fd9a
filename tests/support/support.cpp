/*
 * Gives tests a controlled setting for the program: environment and working directory that are put
 * back, scratch directories, kernel text and a host with a simulated clock. The fixed host's
 * functions share one clock: fixed_sleep_until raises slept_total, the wall and monotonic times
 * add it to their starting points, and fixed_host() sets it back to zero. The three run functions
 * fork, redirect the child's streams and let exec_pelk replace the child, while the parent
 * collects the output and the exit status under a timeout. They differ in which streams go to
 * files in a temp_dir and which are read during the run.
 */
#include "support/support.h"

#include "support/program.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelk::test {

namespace fs = std::filesystem;

scoped_env::scoped_env(std::initializer_list<std::pair<std::string, std::string>> values)
{
    for (const auto &[name, value] : values)
        set(name, value);
}

scoped_env::~scoped_env()
{
    // Each name is in saved at most once, with its value from before the first change; an empty
    // optional marks a variable that did not exist and is removed again.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    tzset();
}

scoped_env::scoped_env(const std::vector<std::pair<std::string, std::string>> &values)
{
    for (const auto &[name, value] : values)
        set(name, value);
}

void scoped_env::keep(const std::string &name)
{
    // Only the first change of a name is recorded: after TZ is set to A and then to B, the entry
    // still holds what was there before A.
    for (const auto &entry : saved)
        if (entry.first == name)
            return;
    const char *v = std::getenv(name.c_str());
    saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
}

void scoped_env::set(const std::string &name, const std::string &value)
{
    keep(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void scoped_env::unset(const std::string &name)
{
    keep(name);
    unsetenv(name.c_str());
}

scoped_cwd::scoped_cwd(const std::string &dir)
{
    std::error_code ec;
    before = fs::current_path(ec).string();
    // When the current directory cannot be read there is nothing to return to, so no change is
    // tried; ok is then false and the destructor does nothing.
    ok = !ec && chdir(dir.c_str()) == 0;
}

scoped_cwd::~scoped_cwd()
{
    if (ok && chdir(before.c_str()) != 0)
        std::perror("restoring the working directory");
}

std::string fixture_root(const std::string &name)
{
    return std::string(PELK_FIXTURES) + "/roots/" + name;
}

std::string fixture_path(const std::string &relative)
{
    return std::string(PELK_FIXTURES) + "/" + relative;
}

std::vector<std::string> fixture_root_names()
{
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code passed in, a roots directory that cannot be opened gives an empty list,
    // not an exception. Dot names and entries without a proc directory are left out.
    for (const auto &e : fs::directory_iterator(fixture_root(""), ec))
        if (e.path().filename().string()[0] != '.' && fs::is_directory(e.path() / "proc", ec))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string test_name_part(const std::string &text)
{
    std::string n = text;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

std::string pelk_binary()
{
    return PELK_BINARY;
}

std::string fd_lister_binary()
{
    return PELK_FD_LISTER;
}

temp_dir::temp_dir()
{
    std::string tmpl = (fs::temp_directory_path() / "pelk-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
    // template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

temp_dir::~temp_dir()
{
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A final newline adds no empty line: "a\nb\n" gives two lines, "a\n\nb" three, and empty text
    // none.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &line : split_lines(text))
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

void kernel_text::put(const std::string &name, const std::string &text)
{
    write_file(root.path + "/proc/" + name, text);
    // An empty file name in entry 0 is the sign that the cache still has to be set up for the
    // scratch root; read() makes the same check, so either may come first.
    if (src.proc[0].filename.empty())
        proc_init(src, root.path);
}

const proc_file &kernel_text::read(int num)
{
    if (src.proc[0].filename.empty())
        proc_init(src, root.path);
    proc_read(src, num);
    // The reference points into src, so it must not outlive this kernel_text.
    return src.proc[num];
}

namespace {

// 2024-03-05 10:15:07 UTC
constexpr time_t fixed_start = 1709633707;
// Simulated seconds slept, shared by the whole process: a new fixed_host() also turns back the
// clock of hosts made earlier.
double slept_total = 0;
double mono_now = 1000.0;

void fixed_wall(timeval *now)
{
    now->tv_sec = fixed_start + static_cast<time_t>(slept_total);
    // The fraction of the slept time becomes microseconds: after 2.5 s the clock reads 10:15:09
    // and 500000 us.
    now->tv_usec = static_cast<suseconds_t>((slept_total - std::floor(slept_total)) * 1e6);
}

double fixed_monotonic()
{
    return mono_now + slept_total;
}

bool fixed_sleep_until(double deadline)
{
    // A deadline of 1002.5 sets slept_total to 2.5 without any real waiting. The maximum keeps the
    // clock from going backwards when the deadline has already passed.
    slept_total = std::max(slept_total, deadline - mono_now);
    return true;
}

} // namespace

host_facts fixed_host()
{
    slept_total = 0;
    host_facts h;
    h.hostname = "myhost";
    h.sysname = "Linux";
    h.release = "5.10.0-test";
    h.version = "#1 SMP Tue Mar 5 2024";
    h.machine = "x86_64";
    h.nodename = "myhost.example.com";
    h.wall_clock = fixed_wall;
    h.monotonic = fixed_monotonic;
    h.sleep_until = fixed_sleep_until;
    // Looked up at each call, so variables changed through scoped_env after the host was made are
    // seen.
    h.env = [](const char *name) -> const char * { return std::getenv(name); };
    // No program is installed on the fixed host: runs are reproducible.
    h.command_output = [](const std::vector<std::string> &, std::string &out, size_t) {
        out.clear();
        return false;
    };
    // Commands it is asked to start do run, for real.
    h.spawn = host_from_system().spawn;
    return h;
}

double fixed_host_slept()
{
    return slept_total;
}

void exec_pelk(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env)
{
    for (const auto &[k, v] : env)
        setenv(k.c_str(), v.c_str(), 1);
    std::string prog = pelk_binary();
    // execv wants pointers to writable text, so argv points into prog and this copy; both must
    // stay alive and unchanged until the call.
    std::vector<std::string> copy = args;
    std::vector<char *> argv = {prog.data()};
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers inherited
    // from the test process, which would otherwise run or be flushed twice.
    _exit(127);
}

run_result run_pelk(const std::vector<std::string> &args,
                    const std::vector<std::pair<std::string, std::string>> &env, const std::string &cwd, int timeout)
{
    // Output goes through files, so a detached child that keeps a stream
    // open cannot make the test wait.
    temp_dir io;
    std::string out_path = io.file("out"), err_path = io.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard input is at its end from the start, so a program that reads it does not wait
        // for a key.
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; fd++)
            close(fd);   // the program starts with the standard streams only
        // Status 126 tells a directory that could not be entered from 127, a program that could
        // not be started.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        exec_pelk(args, env);
    }
    run_result r;
    // The files are read only after the wait, when the program has finished writing to them.
    r.status = wait_child(pid, timeout).status;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

run_result run_pelk_with_its_commands(const std::vector<std::string> &args,
                                     const std::vector<std::pair<std::string, std::string>> &env, int timeout)
{
    temp_dir io;
    std::string out_path = io.file("out");
    int err_pipe[2];
    // The child's copy made by dup2 on descriptor 2 does not inherit close-on-exec, so the program
    // and its commands keep standard error while the original pipe ends go away.
    if (pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err_pipe[1], 2);
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        exec_pelk(args, env);
    }
    // The parent's own write end must be closed, or the pipe would never report its end and the
    // loop would run to the deadline.
    close(err_pipe[1]);
    run_result r;
    int wstatus = 0;
    bool ended = false, closed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    // Standard error reaches its end once the program and every command it
    // started (each holds a copy) have closed it.
    while (!(ended && closed)) {
        // Once reaped, the process must not be waited for again, hence the check of ended.
        if (!ended && waitpid(pid, &wstatus, WNOHANG) == pid)
            ended = true;
        if (std::chrono::steady_clock::now() > deadline) {
            // If only a command still holds standard error, the program's own status is kept and
            // the text read so far is returned.
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                ended = true;
            }
            break;
        }
        // The wait is limited to 10 ms so that the loop also notices the program's end and the
        // deadline while nothing is written.
        pollfd pfd{err_pipe[0], POLLIN, 0};
        if (!closed && poll(&pfd, 1, 10) > 0) {
            char buf[4096];
            ssize_t n = read(err_pipe[0], buf, sizeof buf);
            if (n > 0)
                r.err.append(buf, static_cast<size_t>(n));
            else if (n == 0)
                closed = true;
        } else if (closed) {
            // With the pipe at its end only the program's exit is awaited; the pause keeps the
            // loop from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    close(err_pipe[0]);
    // A program killed at the deadline gives 128 + 9 = 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out_path);
    return r;
}

run_result run_pelk_on_terminal(const std::vector<std::string> &args,
                                const std::vector<std::pair<std::string, std::string>> &env, int timeout)
{
    temp_dir io;
    std::string err_path = io.file("err");
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // forkpty has already put all three standard streams on the terminal; moving standard
        // error to a file keeps it out of the screen output.
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        exec_pelk(args, env);
    }
    // Without O_NONBLOCK the read in drain would wait for more output, and neither the exit nor
    // the deadline would be checked.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    run_result r;
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    auto drain = [&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<size_t>(n));
    };
    for (;;) {
        drain();   // the program never blocks on a full terminal
        pid_t w = waitpid(pid, &wstatus, WNOHANG);
        if (w == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Picks up what the program wrote between the last drain and its exit; the master must stay
    // open until then.
    drain();
    close(master);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.err = read_file(err_path);
    return r;
}

} // namespace pelk::test
