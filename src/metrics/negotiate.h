// Which text a scraper asked for in its Accept header.
#pragma once

#include <string_view>

namespace pelk {

enum class metrics_format {
    text,          // the Prometheus text format 0.0.4
    openmetrics,   // OpenMetrics 1.0.0
};

// OpenMetrics when the header names application/openmetrics-text with a
// weight above 0 and at least that of text/plain (or text/plain is not
// named); the Prometheus text otherwise, also for a header that cannot be
// read. Media types and parameter names are compared without case.
metrics_format negotiate_format(std::string_view accept);

// The Content-Type of each text.
const char *content_type(metrics_format f);

} // namespace pelk
