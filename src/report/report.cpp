/*
 * Turns command-line arguments into one HTML page and an exit status. report_main takes the steps
 * in order: parse the arguments, refuse an output that is the input, parse the zone, read the
 * capture, build the model, render, write. The first step that fails prints its own message to err
 * and ends the run. Status 2 means bad usage or a bad zone, 1 a refused output or a failed read or
 * write, 0 a written page, help or the version. The page is complete in memory before writing
 * starts, so an unreadable capture never reaches the output step.
 */
#include "report/report.h"

#include "capture_reader/capture_reader.h"
#include "capture_reader/output_file.h"
#include "capture_reader/zone.h"
#include "core/text.h"
#include "core/version.h"
#include "report/model.h"
#include "report/page.h"

namespace pelk::report {

namespace {

// What the command line asks for; done >= 0 when it has been answered
// already (help, version, bad usage) with that exit status.
struct request {
    std::string input, output, zone, host;
    // Each flag records that its option was seen, which is how a repeat is refused. have_output
    // also decides on the default name, and have_host on replacing the file's host.
    bool have_output = false, have_zone = false, have_host = false;
    int done = -1;
};

int bad_usage(FILE *err, const std::string &why)
{
    fprintf(err, "pelk-report: %s\n%s", why.c_str(), usage_text);
    return 2;
}

// Parsing stops at the first argument that sets done, so later arguments are not looked at.
request read_arguments(const std::vector<std::string> &args, FILE *out, FILE *err)
{
    request r;
    for (size_t i = 0; i < args.size() && r.done < 0; ++i) {
        const std::string &a = args[i];
        if (a == "-h" || a == "--help") {
            fputs(usage_text, out);
            r.done = 0;
        } else if (a == "--version") {
            fprintf(out, "pelk version %s\n", version);
            r.done = 0;
        } else if (a == "-o") {
            if (i + 1 >= args.size() || r.have_output)
                r.done = bad_usage(err, r.have_output ? "-o given twice" : "-o needs a file name");
            else if ((r.output = args[++i]).empty())
                r.done = bad_usage(err, "-o needs a file name");
            r.have_output = true;
        } else if (a == "--zone" || a.rfind("--zone=", 0) == 0 || a == "--host" || a.rfind("--host=", 0) == 0) {
            // Both options share this branch, and the references let one body fill either pair of
            // fields. "--zone=UTC" has eq = 6 and takes the value from position 7; "--zone UTC"
            // has no "=" and consumes the next argument, even one that starts with a dash.
            const bool zone = a.rfind("--zone", 0) == 0;
            const char *name = zone ? "--zone" : "--host";
            bool &have = zone ? r.have_zone : r.have_host;
            std::string &value = zone ? r.zone : r.host;
            size_t eq = a.find('=');
            if (have)
                r.done = bad_usage(err, std::string(name) + " given twice");
            else if (eq == std::string::npos && i + 1 >= args.size())
                r.done = bad_usage(err, std::string(name) + (zone ? " needs a zone" : " needs a name"));
            else if ((value = eq == std::string::npos ? args[++i] : a.substr(eq + 1)).empty())
                r.done = bad_usage(err, std::string(name) + (zone ? " needs a zone" : " needs a name"));
            have = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" fails the size test and is taken as the input name.
            r.done = bad_usage(err, "unknown option " + shown_text(a));
        } else if (r.input.empty()) {
            r.input = a;
        } else {
            r.done = bad_usage(err, "one capture file at a time (" + shown_text(r.input) + " and " + shown_text(a) + ")");
        }
    }
    if (r.done < 0 && r.input.empty()) {
        fputs(usage_text, err);
        r.done = 2;
    }
    // The default waits until the loop is over because it is derived from the input.
    if (r.done < 0 && !r.have_output)
        r.output = default_output(r.input);
    return r;
}

// Reads the capture file and names on err what could not be read in it.
bool read_input(const std::string &input, capture_data &d, FILE *err)
{
    const std::string shown = shown_text(input);
    std::string error;
    if (!read_capture_file(input, d, error)) {
        fprintf(err, "pelk-report: cannot read %s: %s\n", shown.c_str(), error.c_str());
        return false;
    }
    if (!d.recognised) {
        fprintf(err, "pelk-report: %s is not a capture file (no AAA, ZZZZ, section or rrdtool update lines)\n",
                shown.c_str());
        return false;
    }
    // With 23 problems, 20 are named here and the line below reports 3 more. Damage alone does not
    // fail the read, so a page is still made. A problem whose line is 0 is printed without a line
    // number.
    for (size_t i = 0; i < d.problems.size() && i < problems_named; ++i) {
        const capture_problem &p = d.problems[i];
        if (p.line)
            fprintf(err, "pelk-report: %s:%d: %s\n", shown.c_str(), p.line, p.text.c_str());
        else
            fprintf(err, "pelk-report: %s: %s\n", shown.c_str(), p.text.c_str());
    }
    if (d.problems.size() > problems_named)
        fprintf(err, "pelk-report: %s: %zu more damaged lines, listed in the report\n", shown.c_str(),
                d.problems.size() - problems_named);
    if (!d.dropped_snapshot.empty())
        fprintf(err, "pelk-report: %s: the run was cut short; its incomplete last snapshot %s is left out\n",
                shown.c_str(), d.dropped_snapshot.c_str());
    return true;
}

// The page to output ("-": out), whole or not at all.
bool write_page(const std::string &page, const std::string &output, FILE *out, FILE *err)
{
    if (output == "-") {
        // fwrite may only fill the stream's buffer, so a full disk can first show up in fflush;
        // both must succeed.
        if (fwrite(page.data(), 1, page.size(), out) != page.size() || fflush(out) != 0) {
            fprintf(err, "pelk-report: cannot write the report to standard output\n");
            return false;
        }
        return true;
    }
    std::string error;
    // A short write makes the callback return false, which tells write_output that the page is
    // incomplete.
    auto put = [&](FILE *f) { return fwrite(page.data(), 1, page.size(), f) == page.size(); };
    if (!write_output(output, put, error)) {
        fprintf(err, "pelk-report: cannot write %s: %s\n", shown_text(output).c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string default_output(const std::string &input)
{
    std::string base = input;
    size_t slash = base.rfind('/');
    // The last dot counts only when it belongs to the file name: "logs/run.pelk" becomes
    // "logs/run.html", while "dir.d/run" keeps its dot and becomes "dir.d/run.html".
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        base.erase(dot);
    return base + ".html";
}

int report_main(const std::vector<std::string> &args, FILE *out, FILE *err)
{
    request r = read_arguments(args, out, err);
    if (r.done >= 0)
        return r.done;
    // This runs after the default is filled in, since an input named run.html without -o gets
    // run.html as its output too.
    if (r.output != "-" && !output_is_input(r.output, {r.input}).empty()) {
        fprintf(err, "pelk-report: %s is the capture file itself; name another page with -o\n",
                shown_text(r.output).c_str());
        return 1;
    }
    capture_zone zone;
    std::string why;
    if (!parse_zone(r.zone, zone, why))
        return bad_usage(err, shown_text(why));
    capture_data d;
    if (!read_input(r.input, d, err))
        return 1;
    // The override has to precede build_model and render_page, as both work from d.
    if (r.have_host) {
        d.run.host = r.host;
        d.run.host_from_titles = false;
    }
    // The page is given the name without its directories: "logs/run.pelk" gives "run.pelk", and a
    // path without a slash is kept whole.
    std::string name = r.input.substr(r.input.rfind('/') == std::string::npos ? 0 : r.input.rfind('/') + 1);
    return write_page(render_page(d, build_model(d, zone), name), r.output, out, err) ? 0 : 1;
}

} // namespace pelk::report
