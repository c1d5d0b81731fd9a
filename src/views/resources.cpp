#include "views/resources.h"

#include "screen/screen.h"

namespace pelk {

namespace {

constexpr int text_col = 4;

// text with each tab as blanks up to the next multiple of eight characters
// of the text (cpuinfo's "model name\t: ..." lines up as in the file), cut
// to fit out.
void expand_tabs(const char *text, char *out, size_t size)
{
    size_t n = 0;
    for (const char *c = text; *c && n + 1 < size; c++) {
        if (*c != '\t') {
            out[n++] = *c;
            continue;
        }
        do
            out[n++] = ' ';
        while (n % 8 != 0 && n + 1 < size);
    }
    out[n] = '\0';
}

// A label and a text from the system, which is shown as text (tabs as
// blanks, other control bytes as ^X), never as a format.
void labelled(WINDOW *pad, int row, const char *label, const char *text)
{
    int cols = getmaxx(pad);
    wmove(pad, row, 0);
    wclrtoeol(pad);
    int used = put_text(pad, row, text_col, label, cols - 1);
    char shown[1024];   // wider than any pad
    expand_tabs(text ? text : "", shown, sizeof shown);
    put_text(pad, row, text_col + used, shown, cols - 1);
}

} // namespace

resources_fig resources_figures(const proc_file &cpuinfo, const proc_file &version_file, const host_facts &host,
                                const identity &id, int cpus)
{
    resources_fig f;
    f.linux_line = line_at(version_file, 0);
    f.build = line_at(version_file, 1);
    f.release = host.release.c_str();
    f.version = host.version.c_str();
    // Picked by position, whatever the lines hold: on x86 they are the
    // model name, the vendor, the clock and the cache size.
    static constexpr int picked[4] = {4, 1, 6, 17};
    for (int i = 0; i < 4; i++)
        f.cpuinfo[static_cast<size_t>(i)] = line_at(cpuinfo, picked[i]);
    f.cpus = cpus;
    f.machine = host.machine.c_str();
    f.nodename = host.nodename.c_str();
    for (size_t i = 0; i < 4; i++) {
        f.easy[i] = id.easy[i].c_str();
        f.lsb_release[i] = id.lsb_release[i].c_str();
    }
    return f;
}

void resources_paint(WINDOW *pad, const resources_fig &f)
{
    panel_heading(pad, "Linux and Processor Details");
    labelled(pad, 1, "Linux: ", f.linux_line);
    labelled(pad, 2, "Build: ", f.build);
    labelled(pad, 3, "Release  : ", f.release);
    labelled(pad, 4, "Version  : ", f.version);
    for (int i = 0; i < 4; i++)
        labelled(pad, 5 + i, "cpuinfo: ", f.cpuinfo[static_cast<size_t>(i)]);
    wmove(pad, 9, 0);
    wclrtoeol(pad);
    print_at(pad, 9, text_col, "# of CPUs: %d", f.cpus);
    labelled(pad, 10, "Machine  : ", f.machine);
    labelled(pad, 11, "Nodename : ", f.nodename);
    static constexpr const char *ease[4] = {"/etc/*ease[1]: ", "/etc/*ease[2]: ", "/etc/*ease[3]: ",
                                            "/etc/*ease[4]: "};
    for (int i = 0; i < 4; i++)
        labelled(pad, 12 + i, ease[i], f.easy[static_cast<size_t>(i)]);
    for (int i = 0; i < 4; i++)
        labelled(pad, 16 + i, "lsb_release: ", f.lsb_release[static_cast<size_t>(i)]);
}

area_status resources_area(const interval &, resources_view &view, const resources_fig &fig, area_out out)
{
    if (!out.scr)
        return area_status::ok;   // the machine's description in a capture file is its configuration section
    WINDOW *pad = pad_sized(view.pad, resources_rows + 2);
    resources_paint(pad, fig);
    panel_place(*out.scr, pad, resources_rows);
    return area_status::ok;
}

namespace {

constexpr area_step<resources_view> resources_steps[] = {
    {"resources",
     [](const settings &set, const resources_view &) { return set.interactive && set.show_resources; }, 0, true,
     [](const interval &iv, resources_view &view, area_out out) {
         const sources &src = iv.rd.src;
         resources_fig fig =
             resources_figures(src.proc[PROC_CPUINFO], src.proc[PROC_VERSION], iv.host, view.id, iv.rd.cpu.cpus);
         return resources_area(iv, view, fig, out);
     }},
};

} // namespace

const area_def<resources_view> resources_record{
    .name = "resources",
    .steps = resources_steps,
    .read =
        [](area_context &ctx, const interval &, resources_view &, area_out) {
            refresh_once(ctx.rd.src, ctx.rd.src.proc[PROC_CPUINFO], ctx.loop);
            refresh_once(ctx.rd.src, ctx.rd.src.proc[PROC_VERSION], ctx.loop);
        },
    // Only the panel shows the release texts, and only on the screen.
    .startup =
        [](area_context &ctx, resources_view &view) {
            if (ctx.set.interactive)
                find_release(ctx.rd.src, ctx.host, view.id);
            return area_goes_on;
        },
};

} // namespace pelk
