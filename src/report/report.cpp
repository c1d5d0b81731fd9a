#include "report/report.h"

#include "capture_reader/capture_reader.h"
#include "capture_reader/output_file.h"
#include "core/text.h"
#include "core/version.h"
#include "report/model.h"
#include "report/page.h"

namespace pelk::report {

std::string default_output(const std::string &input)
{
    std::string base = input;
    size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        base.erase(dot);
    return base + ".html";
}

int report_main(const std::vector<std::string> &args, FILE *out, FILE *err)
{
    std::string input, output;
    bool have_output = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-h" || a == "--help") {
            fputs(usage_text, out);
            return 0;
        }
        if (a == "--version") {
            fprintf(out, "pelk version %s\n", version);
            return 0;
        }
        if (a == "-o") {
            if (i + 1 >= args.size() || have_output) {
                fprintf(err, "pelk-report: %s\n%s", have_output ? "-o given twice" : "-o needs a file name", usage_text);
                return 2;
            }
            output = args[++i];
            have_output = true;
            if (output.empty()) {
                fprintf(err, "pelk-report: -o needs a file name\n%s", usage_text);
                return 2;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            fprintf(err, "pelk-report: unknown option %s\n%s", shown_text(a).c_str(), usage_text);
            return 2;
        } else if (input.empty()) {
            input = a;
        } else {
            fprintf(err, "pelk-report: one capture file at a time (%s and %s)\n%s", shown_text(input).c_str(),
                    shown_text(a).c_str(), usage_text);
            return 2;
        }
    }
    if (input.empty()) {
        fputs(usage_text, err);
        return 2;
    }
    if (!have_output)
        output = default_output(input);
    const std::string in_shown = shown_text(input), out_shown = shown_text(output);
    if (output != "-" && !output_is_input(output, {input}).empty()) {
        fprintf(err, "pelk-report: %s is the capture file itself; name another page with -o\n", out_shown.c_str());
        return 1;
    }

    capture_data d;
    std::string error;
    if (!read_capture_file(input, d, error)) {
        fprintf(err, "pelk-report: cannot read %s: %s\n", in_shown.c_str(), error.c_str());
        return 1;
    }
    if (!d.recognised) {
        fprintf(err, "pelk-report: %s is not a capture file (no AAA, ZZZZ, section or rrdtool update lines)\n",
                in_shown.c_str());
        return 1;
    }
    for (size_t i = 0; i < d.problems.size() && i < problems_named; ++i) {
        const capture_problem &p = d.problems[i];
        if (p.line)
            fprintf(err, "pelk-report: %s:%d: %s\n", in_shown.c_str(), p.line, p.text.c_str());
        else
            fprintf(err, "pelk-report: %s: %s\n", in_shown.c_str(), p.text.c_str());
    }
    if (d.problems.size() > problems_named)
        fprintf(err, "pelk-report: %s: %zu more damaged lines, listed in the report\n", in_shown.c_str(),
                d.problems.size() - problems_named);
    if (!d.dropped_snapshot.empty())
        fprintf(err, "pelk-report: %s: the run was cut short; its incomplete last snapshot %s is left out\n",
                in_shown.c_str(), d.dropped_snapshot.c_str());

    std::string name = input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    std::string page = render_page(d, build_model(d), name);
    if (output == "-") {
        if (fwrite(page.data(), 1, page.size(), out) != page.size() || fflush(out) != 0) {
            fprintf(err, "pelk-report: cannot write the report to standard output\n");
            return 1;
        }
        return 0;
    }
    auto put = [&](FILE *f) { return fwrite(page.data(), 1, page.size(), f) == page.size(); };
    if (!write_output(output, put, error)) {
        fprintf(err, "pelk-report: cannot write %s: %s\n", out_shown.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

} // namespace pelk::report
