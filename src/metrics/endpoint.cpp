/*
 * Joins the HTTP server to the readings it serves. Binding comes first and can refuse a bad
 * address; starting then sets up the readers and hands the server a callback, through which a
 * scrape reaches endpoint_text. A generation number ties each cached text to the reading it was
 * built from.
 */
#include "metrics/endpoint.h"

#include <cstdio>

#include "core/text.h"

namespace pelk {

namespace {

const std::string &text_for(void *owner, metrics_format f, uint64_t &generation)
{
    return endpoint_text(*static_cast<metrics_endpoint *>(owner), f, generation);
}

} // namespace

// Covers the paths that leave without an explicit end, among them a failed start.
metrics_endpoint::~metrics_endpoint()
{
    endpoint_end(*this);
}

int endpoint_bind(metrics_endpoint &ep, const std::string &address)
{
    listen_address a = parse_listen_address(address);
    if (!a.problem.empty()) {
        std::fprintf(stderr, "pelk: --listen %s: %s\n", shown_text(address).c_str(), a.problem.c_str());
        return exit_usage;
    }
    std::string why;
    bool not_numeric = false;
    if (!http_bind(ep.server, a, why, &not_numeric)) {
        std::fprintf(stderr, "pelk: cannot listen on %s: %s\n", shown_text(address_text(a)).c_str(),
                     shown_text(why).c_str());
        return not_numeric ? exit_usage : 1;
    }
    return -1;
}

bool endpoint_start(metrics_endpoint &ep, const std::string &root, const settings &set, const host_facts &host)
{
    // Both pointers are kept, not copies, so the settings and host facts must outlive the
    // endpoint's serving. They are set before the server starts because the callback uses them.
    ep.set = &set;
    ep.host = &host;
    metrics_reading_start(ep.reading, root, set, host);
    // Set before the server is tried, so that endpoint_end lets the readers go even when the start
    // fails.
    ep.started = true;
    if (!http_start(ep.server, host.monotonic, metrics_source{&ep, text_for})) {
        std::fprintf(stderr, "pelk: the HTTP server of --listen cannot start\n");
        return false;
    }
    return true;
}

bool endpoint_wait(metrics_endpoint &ep, double deadline, const sigset_t *mask)
{
    return http_wait(ep.server, deadline, mask);
}

const std::string &endpoint_text(metrics_endpoint &ep, metrics_format f, uint64_t &generation)
{
    double now = ep.host->monotonic();
    // Generation 0 forces a reading on the first scrape. After that, with a reading at 10.0, a
    // scrape at 10.4 reuses it and one at 11.0 takes a new one.
    if (ep.generation == 0 || now - ep.reading.at >= metrics_fresh_seconds) {
        metrics_read(ep.reading, *ep.set);
        ep.generation++;
    }
    size_t k = f == metrics_format::openmetrics ? 1 : 0;
    // Each format is built when first asked for, so two scrapes in different formats can share one
    // reading.
    if (ep.built[k] != ep.generation) {
        metrics_text(ep.texts[k], metrics_input_of(ep.reading), f);
        ep.built[k] = ep.generation;
    }
    generation = ep.generation;
    return ep.texts[k].out;
}

void endpoint_end(metrics_endpoint &ep)
{
    // The server goes first, as its callback uses the readings.
    http_stop(ep.server);
    if (ep.started)
        metrics_reading_end(ep.reading);
    ep.started = false;
}

} // namespace pelk
