/*
 * Runs the whole program on a chosen root and returns the capture file it wrote, or sets up a
 * run_state by hand so that a test can drive single areas. A state from area_state stands at
 * interval 1, and next_interval moves it on before each later reading.
 */
#include "views/view_run.h"

#include <cstdlib>
#include <sstream>

#include "support/support.h"

namespace pelk::test {

std::string capture_run(const std::string &root, const std::vector<std::string> &args, int *status)
{
    temp_dir dir;
    std::string out = dir.file("run.pelk");
    scoped_env env{{"PELKDEBUG", "1"}, {"PELK_ROOT", root}};   // in the foreground, on root
    std::vector<std::string> words = {"pelk", "-F", out};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, so words must be complete first: adding to it later
    // could move them and leave the pointers dangling.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    auto s = std::make_unique<run_state>();
    s->host = fixed_host();
    int rc = pelk_run(*s, static_cast<int>(words.size()), argv.data());
    if (status)
        *status = rc;
    return read_file(out);
}

std::unique_ptr<run_state> area_state(const std::string &root)
{
    auto s = std::make_unique<run_state>();
    s->host = fixed_host();
    s->set.cursed = 0;
    s->set.run_name = "myhost";
    proc_init(s->src, root);
    proc_read(s->src, PROC_STAT);
    count_cpus(s->src.proc[PROC_STAT], s->cpu_rd);
    store_size(s->st, s->cpu_rd.cpus);
    s->st.loop = 1;
    s->st.timer = 1709633707;
    s->st.elapsed = 1;
    return s;
}

void next_interval(run_state &s, double seconds)
{
    switcher(s.st);
    s.st.loop++;
    s.st.timer += static_cast<time_t>(seconds);
    s.st.elapsed = seconds;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ','))
        out.push_back(f);
    // getline yields nothing after a trailing comma, so the empty last field is added here: "a,b,"
    // gives a, b and "".
    if (!line.empty() && line.back() == ',')
        out.push_back("");
    return out;
}

} // namespace pelk::test
