// The text of one scrape, family by family, in the Prometheus text format
// or in OpenMetrics: a family's HELP and TYPE lines before its first
// sample, label values escaped, every series once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/negotiate.h"

namespace pelk {

enum class family_type { counter, gauge, info };

// A family: its name (a counter's without "_total", an info's without
// "_info": the sample names add them), one line of help, and its type.
struct family {
    const char *name;
    const char *help;
    family_type type;
};

struct label {
    const char *name;
    std::string_view value;     // outside text has been through shown_text
};

// One sample line of the current family: where it and its labels are in
// the text, and a hash of the labels.
struct written_sample {
    uint64_t hash;
    size_t line, labels, labels_size;
    bool repeat;                 // the same series as an earlier sample: taken out
};

struct exposition {
    metrics_format format = metrics_format::text;
    std::string out;
    const family *current = nullptr;      // the family whose lines are being written
    std::vector<written_sample> samples;  // its samples so far, checked for repeats when it closes
    std::vector<size_t> order;            // room for that check
    std::string kept;
};

// Starts a text in format f (out emptied, its room kept).
void begin_exposition(exposition &x, metrics_format f);

// One sample of fam. The samples of a family come together; a second
// sample with the same labels is left out (two mount table entries of one
// mount point, say), as the formats allow a series only once. Once warm,
// writing a text allocates nothing.
void add_sample(exposition &x, const family &fam, std::initializer_list<label> labels, double value);
void add_sample(exposition &x, const family &fam, std::initializer_list<label> labels, uint64_t value);

// Ends the text (OpenMetrics: "# EOF").
void end_exposition(exposition &x);

// value with backslash, double quote and line end escaped, as a label value
// is written.
void escape_label_value(std::string &out, std::string_view value);

} // namespace pelk
