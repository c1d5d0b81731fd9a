// A real terminal for end-to-end tests: a tmux server of its own (a socket
// name unique to the test process) running one shell command in a detached
// window of a given size. The pane is read back as text and polled against
// a deadline, never after fixed sleeps.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pelk::test {

// tmux can be run here.
bool tmux_available();

// text quoted for sh.
std::string shell_quote(const std::string &text);

// The pane's rows as text (tmux shows the terminal library's line
// characters as letters such as q and x; tests should not depend on them).
using pane = std::vector<std::string>;

class tmux_session {
public:
    // Starts a server and a window of cols x rows running command with sh.
    tmux_session(int cols, int rows, const std::string &command);
    ~tmux_session();
    tmux_session(const tmux_session &) = delete;
    tmux_session &operator=(const tmux_session &) = delete;

    pane capture() const;
    // Polls the pane until holds(pane) is true or seconds pass. Returns
    // whether it held; the last pane read is left in last.
    bool wait_for(const std::function<bool(const pane &)> &holds, double seconds, pane *last = nullptr) const;
    // Types text as it is (send-keys -l).
    void type(const std::string &text) const;
    // Sends a named key, e.g. "C-c".
    void key(const std::string &name) const;
    void resize(int cols, int rows) const;
    // The process id of the pane's command (the shell).
    int pane_pid() const;

private:
    std::string socket_;
    std::string socket_path_;    // removed at the end: tmux leaves it behind
    std::string tmux(const std::vector<std::string> &args, int *status = nullptr) const;
};

// Seconds a terminal test waits for what it expects to appear: long, since
// a loaded machine may take that long to draw a frame; a test that passes
// never waits it out.
inline constexpr double patience = 30;

// Skips the test, saying what installs tmux, where it cannot run.
#define NEED_TMUX()                                                                                                    \
    do {                                                                                                               \
        if (!::pelk::test::tmux_available())                                                                           \
            GTEST_SKIP() << "tmux is not installed (tools/deps.sh --test installs it)";                                \
    } while (0)

// Text of the whole pane, rows joined with newlines (for failure messages).
std::string pane_text(const pane &p);
// The pane holds text somewhere.
bool pane_has(const pane &p, const std::string &text);
// The characters of row row from column col, len of them ("" off the pane,
// blanks past a row's end).
std::string pane_cells(const pane &p, int row, int col, int len);

} // namespace pelk::test
