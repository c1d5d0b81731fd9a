#include "core/options.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/arguments.h"
#include "core/capture_modes.h"
#include "core/help_text.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/version.h"

namespace pelk {

namespace {

constexpr size_t run_name_max = 255;
constexpr size_t user_filename_max = 511;

// What an option answers: start-up goes on, or it ends with a status.
constexpr int go_on = -1;

// What the options ask for beyond the fields they set at once, applied
// together once all are read, so that their order does not matter.
struct request {
    settings &set;
    const capture_mode *mode = nullptr;
    bool capture = false;              // -F or -R: capture, in -f's mode unless another is given
    bool rrd = false;
    bool top = false;
    bool top_args = false;
    const char *directory = nullptr;   // -m: entered once the paths are absolute
};

// Every message on standard error begins with "pelk:", whatever name the
// program was started by.
int refuse(char opt, const char *what, const char *arg)
{
    std::fprintf(stderr, "pelk: option -%c needs %s, not \"%s\"\n", opt, what, arg);
    return exit_usage;
}

// -f, -x, -X and -z: one capture mode, given as often as wanted.
int choose_mode(request &r, char letter)
{
    const capture_mode &m = capture_mode_of(letter);
    if (r.mode && r.mode != &m) {
        std::fprintf(stderr, "pelk: options -%c and -%c choose different capture modes; use one of them\n",
                     r.mode->letter, m.letter);
        return exit_usage;
    }
    r.mode = &m;
    if (m.own_file)
        r.set.varperftmp++;
    return go_on;
}

int take_file_name(request &r, const char *name)
{
    if (std::strlen(name) > user_filename_max) {
        std::fprintf(stderr, "pelk: the file name of -F is longer than %zu characters\n", user_filename_max);
        return exit_usage;
    }
    r.set.user_filename = name;
    r.set.user_filename_set++;
    r.capture = true;
    return go_on;
}

// A run name becomes a field of every section header: it must go into a
// capture line as it is (a comma would add a field, a control character
// would break the line).
bool fit_for_a_field(const char *text)
{
    for (const char *c = text; *c; c++)
        if (capture_char(*c) != *c)
            return false;
    return true;
}

int take_run_name(request &r, const char *name)
{
    if (std::strlen(name) > run_name_max) {
        std::fprintf(stderr, "pelk: the run name of -r is longer than %zu characters\n", run_name_max);
        return exit_usage;
    }
    if (!fit_for_a_field(name)) {
        std::fprintf(stderr, "pelk: the run name of -r may not hold a comma or a control character\n");
        return exit_usage;
    }
    r.set.run_name = name;
    return go_on;
}

int take_seconds(request &r, const char *value)
{
    std::optional<int> v = whole_number(value);
    if (!v || *v < 0)
        return refuse('s', "a number of seconds, 0 or more", value);
    r.set.seconds = *v;
    return go_on;
}

// -1 stands for a count not given: keep what the capture mode sets. A run
// takes at least one snapshot, so 0 and below are mistakes rather than a
// count.
int take_count(request &r, const char *value)
{
    std::optional<int> v = whole_number(value);
    if (!v || (*v < 1 && *v != -1))
        return refuse('c', "a number of snapshots, 1 or more", value);
    if (*v != -1)
        r.set.maxloops = *v;
    return go_on;
}

// -d caps the disk tables; without it they grow with the disks.
int take_disk_limit(request &r, const char *value)
{
    std::optional<int> v = whole_number(value);
    if (!v || *v < 1)
        return refuse('d', "a number of disks, 1 or more", value);
    r.set.diskmax = *v;
    r.set.diskmax_set = 1;
    return go_on;
}

int take_disks_per_line(request &r, const char *value)
{
    std::optional<int> v = whole_number(value);
    if (!v || *v < 3 || *v > 250)
        return refuse('l', "a number of disks per line from 3 to 250", value);
    r.set.disks_per_line = *v;
    return go_on;
}

int take_threshold(request &r, const char *value)
{
    std::optional<double> v = decimal_fraction(value);
    if (!v || *v < 0)
        return refuse('I', "a percentage, 0 or more", value);
    r.set.ignore_procdisk_threshold = *v;
    return go_on;
}

int take_groups(request &r, const char *file)
{
    r.set.show_dgroup = 1;
    r.set.dgroup_filename = file;
    return go_on;
}

// -C a:b:c: the programs whose processes are listed, at most 64; they take
// the place of those of the PELKCMD variables.
int take_commands(request &r, const char *value)
{
    std::string list(value);
    int n = 0;
    size_t start = 0;
    while (n < 64 && !list.empty()) {
        size_t colon = list.find(':', start);
        r.set.cmdlist[n++] = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (n > 0)
        r.set.cmdfound = n;
    return go_on;
}

int ignored(request &, const char *)
{
    return go_on;
}

// An option: its letter, whether it takes a value, and what it does.
struct option_rule {
    char letter;
    bool takes_value;
    int (*apply)(request &r, const char *value);   // go_on, or the status to exit with
};

constexpr option_rule option_rules[] = {
    // The capture mode, the capture file and the form of its lines.
    {'f', false, [](request &r, const char *) { return choose_mode(r, 'f'); }},
    {'x', false, [](request &r, const char *) { return choose_mode(r, 'x'); }},
    {'X', false, [](request &r, const char *) { return choose_mode(r, 'X'); }},
    {'z', false, [](request &r, const char *) { return choose_mode(r, 'z'); }},
    {'F', true, take_file_name},
    {'R', false, [](request &r, const char *) { r.rrd = r.capture = true; return go_on; }},
    {'r', true, take_run_name},
    {'m', true, [](request &r, const char *dir) { r.directory = dir; return go_on; }},
    // The interval, the count and the limits.
    {'s', true, take_seconds},
    {'c', true, take_count},
    {'d', true, take_disk_limit},
    {'l', true, take_disks_per_line},
    {'I', true, take_threshold},
    // What is recorded and shown, and how.
    {'t', false, [](request &r, const char *) { r.top = true; return go_on; }},
    {'T', false, [](request &r, const char *) { r.top = r.top_args = true; return go_on; }},
    {'N', false, [](request &r, const char *) { r.set.show_nfs = 1; return go_on; }},
    {'g', true, take_groups},
    {'C', true, take_commands},
    {'Z', false, [](request &r, const char *) { r.set.show_raw = 1; return go_on; }},
    {'b', false, [](request &r, const char *) { r.set.colour = 0; return go_on; }},
    {'p', false, [](request &r, const char *) { r.set.print_pid = 1; return go_on; }},
    // Accepted and ignored.
    {'D', false, ignored}, {'e', false, ignored}, {'E', false, ignored}, {'q', false, ignored},
    // Requests answered at once.
    {'V', false, [](request &, const char *) { std::printf("pelk version %s\n", version); return 0; }},
    {'h', false, [](request &r, const char *) { help(r.set, stdout); return 0; }},
    {'?', false, [](request &r, const char *) { hint(r.set, stdout); return 0; }},
};

// A letter given two rules would leave the second one unused.
constexpr bool letters_unique()
{
    for (size_t i = 0; i < std::size(option_rules); i++)
        for (size_t j = i + 1; j < std::size(option_rules); j++)
            if (option_rules[i].letter == option_rules[j].letter)
                return false;
    return true;
}
static_assert(letters_unique());

// The letters as getopt takes them: each, with a ':' after those that take
// a value.
constexpr auto option_letters = [] {
    std::array<char, 2 * std::size(option_rules) + 1> out{};
    size_t n = 0;
    for (const option_rule &o : option_rules) {
        out[n++] = o.letter;
        if (o.takes_value)
            out[n++] = ':';
    }
    return out;
}();

const option_rule *rule_of(int letter)
{
    for (const option_rule &o : option_rules)
        if (o.letter == letter)
            return &o;
    return nullptr;
}

// The parser's own complaint, in the program's words.
int parser_error(const settings &set, int opt)
{
    const option_rule *rule = opt > 0 && opt != ':' ? rule_of(opt) : nullptr;
    if (rule && rule->takes_value)
        std::fprintf(stderr, "pelk: option -%c needs a value\n", opt);
    else if (opt == '-')
        std::fprintf(stderr, "pelk: unknown option; the long ones are --help, --version and --replay\n");
    else if (opt > 0x20 && opt < 0x7f)
        std::fprintf(stderr, "pelk: unknown option -%c\n", opt);
    else
        std::fprintf(stderr, "pelk: unknown option\n");
    hint(set, stdout);
    return exit_usage;
}

// The words with the conventional long spellings of -h and -V, up to a
// "--", turned into those letters, and --replay FILE and --listen ADDR
// (or --NAME=VALUE) taken out of them into set. Returns -1, or the status
// of a long option without its value.
int short_spellings(settings &set, std::vector<std::string> &words)
{
    for (size_t i = 1; i < words.size() && words[i] != "--"; i++) {
        std::string &w = words[i];
        if (w == "--help") {
            w = "-h";
        } else if (w == "--version") {
            w = "-V";
        }
    }
    if (!take_long_option(words, "--replay", set.replay_file)) {
        std::fprintf(stderr, "pelk: --replay needs the name of a capture file\n");
        return exit_usage;
    }
    if (!take_long_option(words, "--listen", set.listen)) {
        std::fprintf(stderr, "pelk: option --listen needs [ADDR:]PORT\n");
        return exit_usage;
    }
    return go_on;
}

// Each option in turn, through its rule.
int read_options(request &r, int argc, char **argv)
{
    optind = 0;   // a full re-initialisation, so the options can be read again
    opterr = 0;   // its complaints are ours, so they begin with "pelk:"
    for (;;) {
        optopt = 0;
        int c = getopt(argc, argv, option_letters.data());
        if (c == -1)
            return go_on;
        // getopt reports an unknown letter or a missing value as '?'; only
        // a real "-?" is a request.
        if (c == '?' && optopt != 0 && optopt != '?')
            return parser_error(r.set, optopt);
        const option_rule *rule = rule_of(c);
        if (!rule)
            return parser_error(r.set, c);
        int status = rule->apply(r, optarg);
        if (status != go_on)
            return status;
    }
}

// What the options cannot be read as: words that are not options (they
// would be ignored silently: a count without its -c, a file name without
// its -F), and two names for the capture file (-z names it by the day,
// under /var/perf/tmp).
int check_leftovers(const settings &set, int argc, char **argv)
{
    if (optind < argc) {
        std::fprintf(stderr, "pelk: unexpected argument \"%s\"\n", argv[optind]);
        hint(set, stdout);
        return exit_usage;
    }
    if (set.varperftmp && set.user_filename_set) {
        std::fprintf(stderr, "pelk: options -z and -F both name the capture file; use one of them\n");
        return exit_usage;
    }
    return go_on;
}

// The mode first, then what adds to it.
void apply_request(const request &r)
{
    settings &set = r.set;
    // An endpoint alone records nothing: it is not the monitor either.
    if (!set.listen.empty() && !r.mode && !r.capture) {
        set.interactive = 0;
        set.listen_only = 1;
    }
    if (r.mode || r.capture)
        start_capture(set, r.mode ? *r.mode : capture_mode_of('f'));
    if (r.rrd) {
        set.show_rrd = 1;
        set.header_block = 0;
    }
    if (r.top) {
        set.show_top = 1;
        set.show_topmode = top_mode::perf;
    }
    if (r.top_args)
        set.show_args = 1;
}

// Every path given is taken from the directory pelk was started in, also
// after -m.
int enter_directory(settings &set, const char *directory)
{
    set.user_filename = from_here(set.user_filename);
    if (set.dgroup_filename)
        set.dgroup_filename = from_here(*set.dgroup_filename);
    if (directory && chdir(directory) != 0) {
        std::perror("pelk: changing directory failed");
        std::printf("Directory attempted was:%s\n", directory);
        std::fflush(stdout);
        return exit_chdir;
    }
    return go_on;
}

} // namespace

int parse_options(settings &set, int argc, char **argv)
{
    set.command_line.assign(argv, argv + argc);
    std::vector<std::string> words(argv, argv + argc);
    if (int status = short_spellings(set, words); status != go_on)
        return status;
    argc = static_cast<int>(words.size());
    std::vector<char *> args;
    for (std::string &w : words)
        args.push_back(w.data());
    args.push_back(nullptr);

    request r{set};
    int status = read_options(r, argc, args.data());
    if (status == go_on)
        status = check_leftovers(set, argc, args.data());
    if (status != go_on)
        return status;
    apply_request(r);
    return enter_directory(set, r.directory);
}

} // namespace pelk
