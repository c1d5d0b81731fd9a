/*
 * Drives a private tmux server by running the tmux command once for each request. run_tool forks,
 * collects the command's standard output and exit status, and tmux_session::tmux puts the
 * session's socket name in front of the arguments so that each call reaches the same server. The
 * constructor starts the server and must succeed before other calls make sense; wait_for then
 * captures the pane again and again until a condition holds. The pane helpers at the end work on
 * captured text alone and do not contact tmux.
 */
#include "support/tmux.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/support.h"

namespace pelk::test {

namespace {

// Runs argv with standard output read back; standard error goes to the
// test's own, so tmux failures are seen in the log.
std::string run_tool(const std::vector<std::string> &argv, int *status)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        // A test run from inside tmux must not talk to that tmux.
        unsetenv("TMUX");
        std::vector<char *> args;
        std::vector<std::string> copy = argv;
        for (std::string &a : copy)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // With the parent's write end open, the read loop below would never see the end of the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reading to the end before waitpid matters: a tool with more output than the pipe holds would
    // block, and never exit, if it were waited for first.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (status)
        *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return out;
}

} // namespace

bool tmux_available()
{
    int status = -1;
    // Without tmux on the path execvp fails and the child exits with 127, so the answer is false.
    run_tool({"tmux", "-V"}, &status);
    return status == 0;
}

std::string shell_quote(const std::string &text)
{
    std::string q = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

tmux_session::tmux_session(int cols, int rows, const std::string &command)
{
    // Together with the process id, the counter gives sessions in one test process different
    // sockets, even when several exist at once.
    static std::atomic<int> serial{0};
    socket_ = "pelk-e2e-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    int status = -1;
    // No user configuration; the window keeps the size it is given.
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "sh", "-c",
          command},
         &status);
    if (status != 0)
        throw std::runtime_error("tmux new-session failed");
    // The pane stays after its command has ended, so its last screen can still be captured.
    tmux({"set-option", "-g", "remain-on-exit", "on"});
    // Asked for now because the destructor needs the path after the server is gone and can no
    // longer answer. The reply ends in a newline, which is not part of the path.
    socket_path_ = tmux({"display-message", "-p", "#{socket_path}"});
    while (!socket_path_.empty() && socket_path_.back() == '\n')
        socket_path_.pop_back();
}

tmux_session::~tmux_session()
{
    tmux({"kill-server"});
    if (!socket_path_.empty())
        unlink(socket_path_.c_str());
}

std::string tmux_session::tmux(const std::vector<std::string> &args, int *status) const
{
    std::vector<std::string> argv = {"tmux", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, status);
}

pane tmux_session::capture() const
{
    return split_lines(tmux({"capture-pane", "-p"}));
}

bool tmux_session::wait_for(const std::function<bool(const pane &)> &holds, double seconds, pane *last) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        pane p = capture();
        // The condition is tested before the deadline, so the pane is checked at least once even
        // with zero seconds.
        bool ok = holds(p);
        if (last)
            *last = p;
        if (ok)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void tmux_session::type(const std::string &text) const
{
    // The "--" ends the options, so text that begins with a dash is typed too.
    tmux({"send-keys", "-l", "--", text});
}

void tmux_session::key(const std::string &name) const
{
    tmux({"send-keys", name});
}

void tmux_session::resize(int cols, int rows) const
{
    tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

int tmux_session::pane_pid() const
{
    return std::atoi(tmux({"display-message", "-p", "#{pane_pid}"}).c_str());
}

std::string pane_text(const pane &p)
{
    std::string text;
    for (const std::string &row : p)
        text += row + "\n";
    return text;
}

bool pane_has(const pane &p, const std::string &text)
{
    for (const std::string &row : p)
        if (row.find(text) != std::string::npos)
            return true;
    return false;
}

std::string pane_cells(const pane &p, int row, int col, int len)
{
    if (row < 0 || row >= static_cast<int>(p.size()))
        return "";
    std::string r = p[static_cast<size_t>(row)];
    // A short row is filled with blanks first, so the result has len characters: "ab" from column
    // 1 with len 4 gives "b" and three blanks.
    if (static_cast<int>(r.size()) < col + len)
        r.resize(static_cast<size_t>(col + len), ' ');
    return r.substr(static_cast<size_t>(col), static_cast<size_t>(len));
}

} // namespace pelk::test
