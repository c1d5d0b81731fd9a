// Feeds arbitrary bytes to the three disk parsers. The first byte picks the
// parser and a cap; the rest is the kernel text.
#include <cstddef>
#include <cstdint>

#include "sources/proc_disk.h"
#include "sources/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace pelk;
    if (size < 1)
        return 0;
    int pick = data[0] % 3;
    int cap = (data[0] >> 2) % 8;   // 0: no cap
    proc_file f;
    proc_set_text(f, reinterpret_cast<const char *>(data + 1), size - 1);
    disk_table t;
    switch (pick) {
    case 0:
        parse_diskstats(f, cap, t);
        break;
    case 1:
        parse_partitions(f, cap, t);
        break;
    default:
        parse_disk_io(f, cap, t);
        break;
    }
    if (t.disks < 0 || static_cast<size_t>(t.disks) > t.dk.size() || (cap > 0 && t.disks > cap))
        __builtin_trap();
    for (int i = 0; i < t.disks; i++) {
        const dsk_stat &d = t.dk[static_cast<size_t>(i)];
        if (d.dk_name[sizeof d.dk_name - 1] != '\0')
            __builtin_trap();
    }
    return 0;
}
