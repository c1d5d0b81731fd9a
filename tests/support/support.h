// Helpers shared by the tests: fixture roots, scratch directories, kernel
// text fed through the real file cache, a fixed host, and running the
// program itself.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host.h"
#include "sources/proc_cache.h"

namespace pelk::test {

// Environment variables set or removed for one scope: each keeps the value
// it had before (or its absence) once the scope ends, so a test leaves the
// process as it found it. TZ is re-read (tzset) on the way out.
struct scoped_env {
    scoped_env() = default;
    scoped_env(std::initializer_list<std::pair<std::string, std::string>> values);
    explicit scoped_env(const std::vector<std::pair<std::string, std::string>> &values);
    ~scoped_env();
    scoped_env(const scoped_env &) = delete;
    scoped_env &operator=(const scoped_env &) = delete;
    void set(const std::string &name, const std::string &value);
    void unset(const std::string &name);

private:
    void keep(const std::string &name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// The working directory changed for one scope and restored after it.
struct scoped_cwd {
    explicit scoped_cwd(const std::string &dir);
    ~scoped_cwd();
    scoped_cwd(const scoped_cwd &) = delete;
    scoped_cwd &operator=(const scoped_cwd &) = delete;
    bool ok = false;   // the change succeeded

private:
    std::string before;
};

// A replayable kernel root from tests/fixtures/roots.
std::string fixture_root(const std::string &name);
// A file under tests/fixtures.
std::string fixture_path(const std::string &relative);
// The names of the replayable roots of tests/fixtures/roots, sorted.
std::vector<std::string> fixture_root_names();
// text as a part of a test's name: letters and digits, "_" for the rest.
std::string test_name_part(const std::string &text);

// The built program.
std::string pelk_binary();
// A test command that writes the descriptors it started with into the file
// named by PELK_TEST_FD_FILE.
std::string fd_lister_binary();

// A scratch directory removed with everything in it at the end of the test.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
std::vector<std::string> split_lines(const std::string &text);
// The lines of text that begin with prefix.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix);

// Kernel text read through the real cache, as a reader sees it. The file
// is written under a scratch root so proc_read paths work too.
struct kernel_text {
    temp_dir root;
    sources src;
    // Writes text as root/proc/<name> (e.g. "stat", "meminfo").
    void put(const std::string &name, const std::string &text);
    // Cache entry num, freshly read.
    const proc_file &read(int num);
};

// A host with a fixed name and identity, and a clock that starts at
// 2024-03-05 10:15:07 UTC (1000 s on its monotonic clock) and moves only
// when the program sleeps, straight to the deadline. Its environment is the
// process's; it has no programs to run.
host_facts fixed_host();
// Seconds the fixed host's clock has slept so far (reset by fixed_host()).
double fixed_host_slept();

// In a child process: adds env to the environment and replaces the process
// with the program and args (argv[0] excluded). Never returns.
[[noreturn]] void exec_pelk(const std::vector<std::string> &args,
                            const std::vector<std::pair<std::string, std::string>> &env);

// The outcome of running the program.
struct run_result {
    int status = -1;          // exit status, or 128 + signal
    std::string out;          // standard output
    std::string err;          // standard error
};

// Runs the program with args (argv[0] excluded) in directory cwd, with the
// extra environment variables env added, and waits at most timeout seconds.
run_result run_pelk(const std::vector<std::string> &args,
                    const std::vector<std::pair<std::string, std::string>> &env = {},
                    const std::string &cwd = ".", int timeout = 60);

// The same, with standard error read until the program and every command
// it started have closed it: what a command it started says on its way out
// is in err too. Standard output goes to a file as above.
run_result run_pelk_with_its_commands(const std::vector<std::string> &args,
                                      const std::vector<std::pair<std::string, std::string>> &env = {},
                                      int timeout = 60);

// The same with standard input and output on a pseudo-terminal of 80x24
// (what the program writes there lands in out); standard error is kept apart.
run_result run_pelk_on_terminal(const std::vector<std::string> &args,
                                const std::vector<std::pair<std::string, std::string>> &env = {}, int timeout = 60);

} // namespace pelk::test
