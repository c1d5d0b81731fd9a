/*
 * Serves the page and the metrics over HTTP with libmicrohttpd, without a thread of its own. The
 * order is http_bind, http_start, then http_wait again and again, and http_stop at the end.
 * http_wait sleeps on the library's epoll descriptor and calls MHD_run, which runs the callbacks
 * on the caller's thread, so the slots and cached answers need no lock. Each accepted connection
 * holds a slot whose time stamp drop_slow compares with the deadlines.
 */
#include "metrics/server.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <microhttpd.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelk {

namespace {

constexpr char page_text[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>pelk</title></head>\n"
    "<body><h1>pelk</h1>\n<p><a href=\"/metrics\">/metrics</a>: this host's counters in the Prometheus text "
    "format (OpenMetrics when the scraper asks for it).</p>\n</body></html>\n";
constexpr char not_found_text[] = "Not found: this endpoint serves / and /metrics only\n";
constexpr char not_allowed_text[] = "Method not allowed: GET and HEAD only\n";

// A marker for a request already answered (its body, if any, is dropped).
char answered_mark;

double now_of(const http_server &s)
{
    return s.clock ? s.clock() : 0.0;
}

// Gives the slot that on_connection stored with the connection, or null when it got none.
http_slot *slot_of(MHD_Connection *c)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<http_slot *>(info->socket_context) : nullptr;
}

// Shuts the connection's socket: the library sees it end and closes it.
void drop(http_server &s, http_slot &slot)
{
    if (slot.dropped || slot.fd < 0)
        return;
    // Only shut down, not closed: the descriptor belongs to the library, and closing it here could
    // hit a reused number. The slot stays taken until the closing notice arrives, and the dropped
    // flag keeps it from being counted twice.
    shutdown(slot.fd, SHUT_RDWR);
    slot.dropped = true;
    s.dropped_slow++;
}

// At the limit, the connection that has waited longest without a request
// goes, so that a flood of idle connections cannot keep scrapes out.
void make_room(http_server &s)
{
    http_slot *oldest = nullptr;
    // Connections with a request under way are passed over, so if all are busy nobody is dropped.
    for (http_slot &slot : s.slots)
        if (slot.conn && !slot.dropped && !slot.in_request && (!oldest || slot.since < oldest->since))
            oldest = &slot;
    if (oldest)
        drop(s, *oldest);
}

void on_connection(void *cls, MHD_Connection *c, void **socket_context, MHD_ConnectionNotificationCode toe)
{
    http_server &s = *static_cast<http_server *>(cls);
    if (toe == MHD_CONNECTION_NOTIFY_CLOSED) {
        // A connection that was turned away has no slot and was never counted, so only one with a
        // slot lowers the count.
        if (auto *slot = static_cast<http_slot *>(*socket_context)) {
            *slot = http_slot{};
            s.closed_one = s.open >= http_connections_max;
            s.open--;
        }
        *socket_context = nullptr;
        return;
    }
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    int fd = info ? info->connect_fd : -1;
    http_slot *free = nullptr;
    for (http_slot &slot : s.slots)
        if (!slot.conn) {
            free = &slot;
            break;
        }
    // With no slot left the connection is shut at once and its context stays null, which the
    // closing notice relies on.
    if (!free) {
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
        *socket_context = nullptr;
        return;
    }
    *free = http_slot{c, fd, now_of(s), false, false};
    *socket_context = free;
    s.open++;
    s.open_most = std::max(s.open_most, s.open);
    if (s.open >= http_connections_max)
        make_room(s);
}

void on_completed(void *cls, MHD_Connection *c, void **, MHD_RequestTerminationCode)
{
    http_server &s = *static_cast<http_server *>(cls);
    if (http_slot *slot = slot_of(c)) {
        // The stamp restarts here, so a kept-alive connection gets the full http_request_seconds
        // for its next request.
        slot->in_request = false;
        slot->since = now_of(s);
    }
}

// The text is not copied, so it must outlive the response; the constant arrays above do. Returns
// null on failure, which http_start checks for.
MHD_Response *fixed_answer(const char *text, size_t n, const char *type)
{
    MHD_Response *r = MHD_create_response_from_buffer(n, const_cast<char *>(text), MHD_RESPMEM_PERSISTENT);
    if (r)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return r;
}

// The answer of /metrics in format f, made anew when its text has changed.
MHD_Response *metrics_answer(http_server &s, metrics_format f)
{
    // Each format has its own cached answer: index 0 for the Prometheus text, 1 for OpenMetrics.
    size_t k = f == metrics_format::openmetrics ? 1 : 0;
    uint64_t generation = 0;
    const std::string &text = s.source.text(s.source.owner, f, generation);
    // The generation alone decides on reuse, so the source has to change it whenever the text
    // changes.
    if (s.answers[k] && s.answer_generation[k] == generation)
        return s.answers[k];
    if (s.answers[k])
        MHD_destroy_response(s.answers[k]);   // connections still sending it keep it until they are done
    // Copied, because the source may rewrite its string while a slow connection is still being
    // sent the old text. If this fails the entry is null and the next request tries again.
    s.answers[k] = MHD_create_response_from_buffer(text.size(), const_cast<char *>(text.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    s.answer_generation[k] = generation;
    if (s.answers[k])
        MHD_add_response_header(s.answers[k], MHD_HTTP_HEADER_CONTENT_TYPE, content_type(f));
    return s.answers[k];
}

// The library may call this more than once for a request, with *request null the first time. The
// first call queues the answer and leaves the marker; later calls only discard body data.
MHD_Result answer(void *cls, MHD_Connection *c, const char *url, const char *method, const char *, const char *,
                  size_t *upload_size, void **request)
{
    http_server &s = *static_cast<http_server *>(cls);
    if (*request == &answered_mark) {
        *upload_size = 0;   // a body after the answer is not read
        return MHD_YES;
    }
    *request = &answered_mark;
    if (http_slot *slot = slot_of(c)) {
        slot->in_request = true;
        slot->since = now_of(s);
    }
    bool root = std::strcmp(url, "/") == 0;
    bool metrics = std::strcmp(url, "/metrics") == 0;
    // The path is checked before the method, so a POST to an unknown path gets 404 and a POST to
    // /metrics gets 405.
    if (!root && !metrics)
        return MHD_queue_response(c, MHD_HTTP_NOT_FOUND, s.not_found);
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return MHD_queue_response(c, MHD_HTTP_METHOD_NOT_ALLOWED, s.not_allowed);
    if (root)
        return MHD_queue_response(c, MHD_HTTP_OK, s.page);
    const char *accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT);
    // The response stays owned by the cache, so it is not destroyed here. Without an Accept header
    // the empty text selects the Prometheus format.
    MHD_Response *r = metrics_answer(s, negotiate_format(accept ? accept : ""));
    return r ? MHD_queue_response(c, MHD_HTTP_OK, r) : MHD_NO;
}

// Drops the connections past their deadline; returns the next deadline.
double drop_slow(http_server &s, double now)
{
    // Stays infinite when no connection is waiting, so it does not shorten the caller's sleep.
    double next = HUGE_VAL;
    for (http_slot &slot : s.slots) {
        if (!slot.conn || slot.dropped)
            continue;
        // The stamp is renewed when a request starts and when it completes, so each phase is timed
        // by itself.
        double due = slot.since + (slot.in_request ? http_answer_seconds : http_request_seconds);
        if (now >= due)
            drop(s, slot);
        else
            next = std::min(next, due);
    }
    return next;
}

} // namespace

http_server::~http_server()
{
    http_stop(*this);
}

bool http_bind(http_server &s, const listen_address &a, std::string &why, bool *not_numeric)
{
    s.listen_fd = listen_socket(a, why, not_numeric);
    s.v6 = a.host.find(':') != std::string::npos;
    return s.listen_fd >= 0;
}

bool http_start(http_server &s, double (*clock)(), metrics_source source)
{
    if (s.listen_fd < 0)
        return false;
    s.clock = clock;
    s.source = source;
    s.page = fixed_answer(page_text, sizeof page_text - 1, "text/html; charset=utf-8");
    s.not_found = fixed_answer(not_found_text, sizeof not_found_text - 1, "text/plain; charset=utf-8");
    s.not_allowed = fixed_answer(not_allowed_text, sizeof not_allowed_text - 1, "text/plain; charset=utf-8");
    if (s.not_allowed)
        MHD_add_response_header(s.not_allowed, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    // No internal thread is asked for, so the daemon moves only when http_wait runs it.
    unsigned flags = MHD_USE_EPOLL | (s.v6 ? MHD_USE_IPv6 : 0);
    s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, answer, &s,
                                MHD_OPTION_LISTEN_SOCKET, s.listen_fd,
                                MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(http_connections_max),
                                MHD_OPTION_CONNECTION_TIMEOUT, http_idle_seconds,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, http_request_room,
                                MHD_OPTION_NOTIFY_CONNECTION, on_connection, &s,
                                MHD_OPTION_NOTIFY_COMPLETED, on_completed, &s,
                                MHD_OPTION_END);
    if (!s.daemon)
        return false;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(s.daemon, MHD_DAEMON_INFO_EPOLL_FD);
    // This one descriptor becomes readable when any of the library's sockets needs work, so
    // http_wait polls nothing else.
    s.poll_fd = info ? info->epoll_fd : -1;
    if (s.poll_fd < 0 || !s.page || !s.not_found || !s.not_allowed) {
        http_stop(s);
        return false;
    }
    return true;
}

// Returns true once the deadline has passed and false when a signal interrupted the wait. At least
// one pass is made even with a deadline already past, so ready connections are still served.
bool http_wait(http_server &s, double deadline, const sigset_t *mask)
{
    for (bool first = true;; first = false) {
        double now = now_of(s);
        if (now >= deadline && !first)
            return true;
        // The sleep ends at the earliest of the caller's deadline, the next slot's deadline and
        // the library's own timeout.
        double until = std::min(deadline, drop_slow(s, now));
        MHD_UNSIGNED_LONG_LONG ms = 0;
        if (MHD_get_timeout(s.daemon, &ms) == MHD_YES)
            until = std::min(until, now + static_cast<double>(ms) / 1000.0);
        // When closed_one is set the sleep is skipped, so the library runs again at once and can
        // accept a connection into the freed place.
        double wait = s.closed_one ? 0.0 : std::max(0.0, until - now);
        s.closed_one = false;
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(wait);
        // The fraction becomes nanoseconds: a wait of 1.25 gives 1 second and 250000000 ns.
        ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
        pollfd pfd{s.poll_fd, POLLIN, 0};
        // The mask applies only during the sleep and is swapped in atomically, so a signal the
        // caller otherwise keeps blocked cannot slip in just before it and be missed.
        int r = ppoll(&pfd, 1, &ts, mask);
        // Saved because MHD_run may change errno.
        int e = errno;
        // Runs after a timeout or a signal as well: the library has timeouts of its own, and
        // sockets shut by drop are closed here.
        MHD_run(s.daemon);
        if (r < 0 && e == EINTR)
            return false;
        if (now >= deadline)
            return true;
    }
}

void http_stop(http_server &s)
{
    if (s.daemon) {
        // The daemon closes the socket it was given.
        MHD_stop_daemon(s.daemon);
        s.daemon = nullptr;
        s.listen_fd = -1;
    }
    MHD_Response **all[] = {&s.answers[0], &s.answers[1], &s.page, &s.not_found, &s.not_allowed};
    for (MHD_Response **r : all) {
        if (*r)
            MHD_destroy_response(*r);
        *r = nullptr;
    }
    // Reached with an open socket when no daemon took it over, as after http_bind without
    // http_start. Resetting each handle lets the destructor call this again after an explicit
    // stop.
    if (s.listen_fd >= 0)
        close(s.listen_fd);
    s.listen_fd = -1;
    s.poll_fd = -1;
    s.open = 0;
    for (http_slot &slot : s.slots)
        slot = http_slot{};
}

} // namespace pelk
