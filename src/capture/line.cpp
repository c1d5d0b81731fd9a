#include "capture/line.h"

namespace pelk {

void line_writer::begin(const char *section, const char *rrd_file, const char *tag)
{
    if (rrd)
        out_printf(fp, "rrdtool update %s %s", rrd_file, tag);
    else
        out_printf(fp, "%s,%s", section, tag);
}

void line_writer::value(double v)
{
    out_printf(fp, rrd ? ":%.1f" : ",%.1f", v);
}

void line_writer::value(int64_t v)
{
    out_printf(fp, rrd ? ":%lld" : ",%lld", static_cast<long long>(v));
}

void line_writer::value_int(int v)
{
    out_printf(fp, rrd ? ":%d" : ",%d", v);
}

void line_writer::missing()
{
    out_printf(fp, rrd ? ":U" : ",0.0");
}

void line_writer::end(bool trailing_comma)
{
    out_printf(fp, (trailing_comma && !rrd) ? ",\n" : "\n");
}

} // namespace pelk
