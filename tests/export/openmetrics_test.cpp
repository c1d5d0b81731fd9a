// pelk-export against a real Prometheus: the OpenMetrics text of two hosts'
// capture files is turned into blocks by promtool, a Prometheus started on
// them (127.0.0.1 only, no scrape targets) answers a range query per host
// with the values of its file, and one query across hosts returns both.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

#include "capture_reader/capture_reader.h"
#include "capture_synth.h"
#include "export/figures.h"
#include "capture_reader/zone.h"
#include "export_support.h"
#include "support/support.h"

namespace pelk::test {
namespace {

// Just enough JSON for the query API's answers.
struct json {
    // A value starts as null, and the reader leaves it so for a literal null or at the end of the
    // input.
    enum kind_t { null, boolean, number, string, array, object } kind = null;
    double num = 0;
    std::string str;
    // std::vector accepts an element type that is not complete yet, which lets a json hold further
    // json values here and in fields.
    std::vector<json> items;
    std::vector<std::pair<std::string, json>> fields;
    // The pointer leads into this object and is valid as long as it is. A missing key gives
    // nullptr, and of a repeated key the first one is found.
    const json *get(const std::string &k) const
    {
        for (const auto &[n, v] : fields)
            if (n == k)
                return &v;
        return nullptr;
    }
};

// A recursive reader with one position, i, shared by its methods: each leaves i just behind what
// it has read. It expects well-formed JSON and steps over quotes, colons and closing brackets. The
// text is held by reference and has to outlive the reader.
struct json_reader {
    const std::string &s;
    size_t i = 0;
    bool ok = true;
    void space()
    {
        // isspace is undefined for negative values, and a plain char can be negative for bytes
        // above 127, hence the cast.
        while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
            ++i;
    }
    // To be called with i on the opening quote; it returns with i behind the closing one.
    std::string text()
    {
        std::string out;
        ++i;   // the opening quote
        while (i < s.size() && s[i] != '"') {
            // A backslash takes the character after it along, so an escaped quote does not end the
            // string. Other than n, t and u, that character stands for itself.
            if (s[i] == '\\' && i + 1 < s.size()) {
                char e = s[++i];
                if (e == 'n')
                    out += '\n';
                else if (e == 't')
                    out += '\t';
                else if (e == 'u' && i + 4 < s.size()) {
                    out += char(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                } else
                    out += e;
                ++i;
                continue;
            }
            out += s[i++];
        }
        ++i;
        return out;
    }
    // The first character that is not a space decides the kind, and objects and arrays call back
    // into this method for their members.
    json value()
    {
        json v;
        space();
        // The input ended where a value had to begin; this is the one place that clears ok.
        if (i >= s.size()) {
            ok = false;
            return v;
        }
        char c = s[i];
        if (c == '{') {
            v.kind = json::object;
            ++i;
            // Spaces are skipped before each test of the condition, so the closing brace is seen
            // even behind blanks, and an empty object never enters the loop.
            for (space(); i < s.size() && s[i] != '}'; space()) {
                std::string k = text();
                space();
                ++i;   // ':'
                v.fields.emplace_back(k, value());
                space();
                if (s[i] == ',')
                    ++i;
            }
            ++i;
        } else if (c == '[') {
            v.kind = json::array;
            ++i;
            for (space(); i < s.size() && s[i] != ']'; space()) {
                v.items.push_back(value());
                space();
                if (s[i] == ',')
                    ++i;
            }
            ++i;
        } else if (c == '"') {
            v.kind = json::string;
            v.str = text();
        } else if (s.compare(i, 4, "null") == 0) {
            i += 4;
        } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
            // Just the kind is kept, not whether it was true or false.
            v.kind = json::boolean;
            i += s[i] == 't' ? 4 : 5;
        } else {
            v.kind = json::number;
            size_t used = 0;
            // stod stops at the first character that is no part of the number and reports the
            // length it used. From [1709632860,"0.4"] it takes 10 characters and leaves i on the
            // comma. The cut at 32 avoids copying the rest of a long answer for each number.
            v.num = std::stod(s.substr(i, 32), &used);
            i += used;
        }
        return v;
    }
};

json parse_json(const std::string &s)
{
    json_reader r{s};
    json v = r.value();
    // A failure is recorded but does not stop the test; the caller then gets whatever was read, at
    // worst a null value.
    EXPECT_TRUE(r.ok) << s.substr(0, 200);
    return v;
}

// A series key as "name{k=v,...}" with the labels in name order.
std::string key_of(const std::string &family, const std::string &host, const std::string &run,
                   const std::vector<std::pair<std::string, std::string>> &labels)
{
    // The map puts the labels in name order, so their order in the export does not matter. Labels
    // mode=user and cpu=0 of host h and run r give name{cpu=0,host=h,mode=user,run=r,}, the last
    // comma included.
    std::map<std::string, std::string> l(labels.begin(), labels.end());
    l["host"] = host;
    l["run"] = run;
    std::string k = family + "{";
    for (const auto &[n, v] : l)
        k += n + "=" + v + ",";
    return k + "}";
}

// The same key from a metric object of the query API. Both functions must write the same form,
// since the test looks up one's key among the other's.
std::string key_of(const json &metric)
{
    std::map<std::string, std::string> l;
    std::string name;
    // Prometheus gives the metric name as a label called __name__. The conditional picks the
    // string to assign to, the name or the label's entry in the map.
    for (const auto &[n, v] : metric.fields)
        (n == "__name__" ? name : l[n]) = v.str;
    std::string k = name + "{";
    for (const auto &[n, v] : l)
        k += n + "=" + v + ",";
    return k + "}";
}

// What a capture file should look like once it is in Prometheus: the labels, the times and the
// values to compare the answers with.
struct host_file {
    std::string path, host, run;
    int64_t step = 0;
    std::vector<int64_t> times;
    std::vector<export_series> series;
};

// A file's series as the export makes them; host and step where the file
// has no AAA lines to say them (rrd form).
host_file load(const std::string &path, const std::string &host = "", int64_t step = 0)
{
    host_file h;
    h.path = path;
    capture_data d;
    std::string error;
    EXPECT_TRUE(read_capture_file(path, d, error)) << error;
    capture_zone utc;
    parse_zone("UTC", utc, error);
    // A host passed in wins over the file's. A file without a run name uses its host as the run,
    // so the rrd form file gets run="delta" next to host="delta".
    h.host = host.empty() ? d.run.host : host;
    h.run = d.run.runname.empty() ? h.host : d.run.runname;
    h.step = step ? step : d.run.interval;
    // The times come first because capture_series needs them to turn counts per interval into
    // rates. UTC matches the --zone given to the export; another zone would shift the samples.
    h.times = snapshot_epochs(d, utc);
    h.series = capture_series(d, h.times).series;
    return h;
}

json query(int port, const std::string &path)
{
    auto [status, body] = http_get(port, path);
    EXPECT_EQ(status, 200) << body.substr(0, 300);
    json j = parse_json(body);
    const json *st = j.get("status");
    EXPECT_TRUE(st && st->str == "success") << body.substr(0, 300);
    const json *data = j.get("data");
    // An answer without data becomes a null value, on which get returns nullptr. The result is
    // returned as a copy because data points into j, which ends with this function.
    static const json none;
    return data ? *data : none;
}

// A file recorded with -R: no AAA lines, the host at the end of its
// section headers, epoch seconds, paging counts per interval.
std::string rrd_form_file(const std::string &host, int64_t start, int snapshots)
{
    std::string t = "CPU_ALL,CPU Total " + host + ",User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                    "MEM,Memory MB " + host + ",memtotal,hightotal,lowtotal,swaptotal,memfree\n"
                    "VM,Paging and Virtual Memory,nr_dirty,pgfault\n";
    // The figures change with i, so a sample stored at the wrong time shows. At i = 2 the CPU
    // shares are 12.3, 2.1, 0.0 and 85.6, which add up to 100.
    for (int i = 0; i < snapshots; ++i) {
        std::string at = std::to_string(start + 60 * i);
        t += "rrdtool update cpu.rrd " + at + ":" + std::to_string(10 + i) + ".3:2.1:0.0:" + std::to_string(87 - i) +
             ".6\n";
        t += "rrdtool update mem.rrd " + at + ":7954.1:-0.0:-0.0:2048.0:" + std::to_string(1000 + i) + ".5\n";
        // The paging count is 600 * i per 60 seconds, so snapshot i should come out as 10 * i
        // events per second.
        t += "rrdtool update vm.rrd " + at + ":" + std::to_string(40 + i) + ":" + std::to_string(600 * i) + "\n";
    }
    return t;
}

TEST(export_openmetrics, hosts_and_an_rrd_form_file_backfilled_and_queried_in_a_real_prometheus)
{
    temp_dir dir;
    // Host one: this machine's program on a fixture root. Host two: a
    // synthetic file of another host over the same minutes, with every
    // section.
    record("sysstat-root1", dir.file("real.pelk"), 3);
    host_file real = load(dir.file("real.pelk"));
    // front() and back() are used on these times further down, so an empty recording has to stop
    // the test here.
    ASSERT_FALSE(real.host.empty());
    ASSERT_FALSE(real.times.empty());
    // The host name must differ from this machine's, or two files would share their host label and
    // their series could not be told apart.
    synth::synth_shape sh{.snapshots = 20, .interval = 60, .cpus = 2, .disks = 3, .interfaces = 2, .filesystems = 2,
                          .processes = 2, .groups = 1, .host = real.host == "beta" ? "gamma" : "beta"};
    // The file begins 600 seconds before the real one's first snapshot and spans 19 steps of 60,
    // so it runs on to 540 seconds after it.
    time_t start = time_t(real.times.front() - 600);
    std::tm tm{};
    gmtime_r(&start, &tm);
    // tm counts years from 1900 and months from 0, while the shape takes them as the calendar
    // writes them.
    sh.year = tm.tm_year + 1900, sh.month = tm.tm_mon + 1, sh.day = tm.tm_mday;
    sh.hour = tm.tm_hour, sh.minute = tm.tm_min, sh.second = tm.tm_sec;
    write_file(dir.file("other.pelk"), synth::synth_capture(sh));
    host_file other = load(dir.file("other.pelk"));
    // Host three: recorded with -R over the same minutes.
    write_file(dir.file("rrd.pelk"), rrd_form_file("delta", real.times.front() - 300, 12));
    // The rrd form has no AAA lines to give the host and the interval, so both are passed in.
    host_file rrd = load(dir.file("rrd.pelk"), "delta", 60);

    run_result r = run_export({"openmetrics", "--zone", "UTC", "-o", dir.file("fleet.om"), dir.file("real.pelk"),
                               dir.file("other.pelk"), dir.file("rrd.pelk")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The names and help lines as Prometheus' own linter wants them.
    r = run_command({"sh", "-c", "promtool check metrics < \"$1\"", "sh", dir.file("fleet.om")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Advice from the linter counts as a failure too, even with status 0.
    EXPECT_EQ(r.out + r.err, "");
    // The blocks are made before the server starts, which then opens the same directory as its
    // storage.
    r = run_command({"promtool", "tsdb", "create-blocks-from", "openmetrics", dir.file("fleet.om"),
                     dir.file("data")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // With no scrape targets, what the server answers comes from the backfilled blocks.
    write_file(dir.file("prometheus.yml"), "global: {}\nscrape_configs: []\n");
    int port = free_port();
    ASSERT_GT(port, 0);
    // The long retention keeps blocks with old samples from being deleted. The server is declared
    // after dir, so it is stopped before the directory goes even if an assertion ends the test
    // early.
    auto server = std::make_unique<background>(std::vector<std::string>{
        "prometheus", "--config.file=" + dir.file("prometheus.yml"), "--storage.tsdb.path=" + dir.file("data"),
        "--storage.tsdb.retention.time=100y", "--web.listen-address=127.0.0.1:" + std::to_string(port)});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (http_get(port, "/-/ready").first != 200) {
        // A server that died is reported at once with its messages instead of after the full 90
        // seconds.
        ASSERT_TRUE(server->running()) << server->err();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "not ready: " << server->err();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // Per host: every series of its file, every sample at its time.
    for (const host_file *h : {&real, &other, &rrd}) {
        SCOPED_TRACE(h->host);
        int64_t first = h->times.front(), last = h->times.back();
        // The real recording is asked for second by second, so its snapshots need not lie on a
        // regular grid. Prometheus fills a step without a sample with the latest one from the
        // minutes before, so the answer can hold more points than the file has snapshots.
        json data = query(port, "/api/v1/query_range?query=" + url_encode("{host=\"" + h->host + "\"}") +
                                    "&start=" + std::to_string(first) + "&end=" + std::to_string(last) +
                                    "&step=" + std::to_string(h == &real ? 1 : h->step));
        const json *result = data.get("result");
        ASSERT_NE(result, nullptr);
        std::map<std::string, std::map<int64_t, double>> got;
        for (const json &s : result->items) {
            auto &points = got[key_of(*s.get("metric"))];
            // A point is a pair such as [1709632860,"0.4"], the time as a number and the value as
            // a string.
            for (const json &p : s.get("values")->items)
                points[int64_t(p.items[0].num)] = std::stod(p.items[1].str);
        }
        size_t samples = 0;
        for (const export_series &s : h->series) {
            std::string k = key_of(s.family, h->host, h->run, s.labels);
            auto it = got.find(k);
            ASSERT_NE(it, got.end()) << k;
            for (size_t j = 0; j < s.values.size(); ++j) {
                if (std::isnan(s.values[j]))
                    continue;
                // A series may hold values for some of the snapshots only, so j is translated to
                // the snapshot it belongs to before its time is looked up.
                size_t i = snapshot_of(s, j);
                auto p = it->second.find(h->times[i]);
                ASSERT_NE(p, it->second.end()) << k << " at " << h->times[i];
                // The comparison is exact: the value has gone through decimal text and back and
                // must still be the same double.
                EXPECT_EQ(p->second, s.values[j]) << k << " at " << h->times[i];
                ++samples;
            }
            // Series found are removed, so what is left after the loop is in Prometheus but not in
            // the file.
            got.erase(it);
        }
        EXPECT_TRUE(got.empty()) << got.size() << " series that are not in the file, e.g. " << got.begin()->first;
        // A lower bound on the samples compared keeps the loop from passing with next to nothing
        // checked.
        EXPECT_GT(samples, h == &rrd ? 50u : 200u);
    }

    // Across hosts: one query, both hosts, each with its own file's figure.
    auto latest = [](const host_file &h, const std::string &family, int64_t at) {
        // The last value at or before the given time, as an instant query answers it, or NaN if
        // there is none. The times ascend, so later matches overwrite earlier ones.
        double v = capture_missing;
        for (const export_series &s : h.series)
            if (s.family == family)
                for (size_t j = 0; j < s.values.size(); ++j)
                    if (h.times[snapshot_of(s, j)] <= at && !std::isnan(s.values[j]))
                        v = s.values[j];
        return v;
    };
    int64_t at = real.times.back();
    json data = query(port, "/api/v1/query?query=" + url_encode("pelk_memory_free_bytes") +
                                "&time=" + std::to_string(at));
    std::map<std::string, double> by_host;
    for (const json &s : data.get("result")->items)
        by_host[s.get("metric")->get("host")->str] = std::stod(s.get("value")->items[1].str);
    // Hosts are the keys, so two files under one host name would show here as a missing entry.
    EXPECT_EQ(by_host.size(), 3u);
    EXPECT_EQ(by_host[real.host], latest(real, "pelk_memory_free_bytes", at));
    EXPECT_EQ(by_host[other.host], latest(other, "pelk_memory_free_bytes", at));
    EXPECT_EQ(by_host["delta"], latest(rrd, "pelk_memory_free_bytes", at));
    // The -R file's paging events per second, none in its first snapshot.
    data = query(port, "/api/v1/query_range?query=" + url_encode("pelk_vm_pgfault_per_second{host=\"delta\"}") +
                           "&start=" + std::to_string(rrd.times.front()) + "&end=" + std::to_string(rrd.times[2]) +
                           "&step=60");
    // The range covers three steps. The first has no sample and none before it to fill in, so two
    // points remain.
    ASSERT_EQ(data.get("result")->items.size(), 1u);
    const json &points = *data.get("result")->items[0].get("values");
    ASSERT_EQ(points.items.size(), 2u);
    EXPECT_EQ(int64_t(points.items[0].items[0].num), rrd.times[1]);
    // 600 and 1200 faults over 60 seconds each.
    EXPECT_EQ(points.items[0].items[1].str, "10");
    EXPECT_EQ(points.items[1].items[1].str, "20");

    server.reset();   // stopped before its directory goes
}

TEST(export_openmetrics, odd_names_and_values_still_load)
{
    // Process names are whatever bytes a program gave itself; a figure may
    // read "inf"; a mount point may hold a backslash or be listed twice. promtool takes the
    // whole text or nothing, so each of these must come out as valid text.
    temp_dir dir;
    // The run name contains quotes, and "/" stands in the first and the third column of the
    // header.
    std::string text = "AAA,host,odd\nAAA,runname,odd run \"1\"\nAAA,interval,60\n"
                       "JFSFILE,JFS Filespace %Used odd,/,/mnt/a\\b,/\n"
                       "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MajorFault,MinorFault,Command\n";
    for (int i = 1; i <= 3; ++i) {
        std::string tag = "T000" + std::to_string(i);
        text += "ZZZZ," + tag + ",10:0" + std::to_string(i) + ":00,05-MAR-2024\n";
        // The second snapshot reads "inf" for /mnt/a\b, the one value that must not reach the
        // output.
        text += "JFSFILE," + tag + ",12.5," + (i == 2 ? "inf" : "40.0") + ",13.5\n";
        // The literal is split after \xfe because a hexadecimal escape would otherwise take the a
        // and d as further digits.
        text += "TOP,0000042," + tag + ",5.0,4.0,1.0,100,50,10,20,5,0,1,b\xff\xfe" "ad\"x\n";
    }
    write_file(dir.file("odd.pelk"), text);
    run_result r = run_export({"openmetrics", "--zone", "UTC", "--processes", "-o", dir.file("odd.om"),
                               dir.file("odd.pelk")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string om = read_file(dir.file("odd.om"));
    const std::string fs = "pelk_filesystem_used_ratio{host=\"odd\",run=\"odd run \\\"1\\\"\",mountpoint=";
    // 40.0 percent becomes 0.4, and the backslash in the mount point is doubled as a label value
    // requires.
    EXPECT_NE(om.find(fs + "\"/mnt/a\\\\b\"} 0.4 1709632860"), std::string::npos) << om;
    // Three snapshots less the one with "inf".
    EXPECT_EQ(lines_starting(om, fs + "\"/mnt").size(), 2u);
    // The two bytes that are not valid UTF-8 become one question mark each, and the quote is
    // escaped.
    EXPECT_NE(om.find("command=\"b??ad\\\"x\"} 0.05 1709632860"), std::string::npos) << om;
    // "/" twice in the header: two series, the repeat with its column
    // number, every sample kept, and the message names the series.
    std::vector<std::string> root = lines_starting(om, fs + "\"/\"}");
    // The prefix closes the label set right after the mount point, so lines of the repeat, which
    // carry a column label, are not counted.
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].substr(root[0].find("} ")), "} 0.125 1709632860");
    std::vector<std::string> repeat = lines_starting(om, fs + "\"/\",column=\"3\"}");
    ASSERT_EQ(repeat.size(), 3u);
    // The third column's 13.5 percent at the first snapshot, 10:01:00 UTC.
    EXPECT_EQ(repeat[0].substr(repeat[0].find("} ")), "} 0.135 1709632860");
    EXPECT_NE(r.err.find("JFSFILE column 3 repeats mountpoint \"/\"; exported as "
                         "pelk_filesystem_used_ratio{mountpoint=\"/\",column=\"3\"}"),
              std::string::npos)
        << r.err;
    // The repeated column is renamed and not dropped, so no message may speak of anything left
    // out.
    EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
    r = run_command({"promtool", "tsdb", "create-blocks-from", "openmetrics", dir.file("odd.om"), dir.file("data")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

} // namespace
} // namespace pelk::test
