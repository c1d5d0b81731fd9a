// A snapshot command for the tests: writes the descriptors it was started
// with (one number a line) into the file named by PELK_TEST_FD_FILE.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>

int main()
{
    const char *out = std::getenv("PELK_TEST_FD_FILE");
    if (!out)
        return 2;
    std::string found;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return 3;
    int own = dirfd(d);
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        if (std::atoi(e->d_name) == own)
            continue;
        found += e->d_name;
        found += "\n";
    }
    closedir(d);
    FILE *f = std::fopen(out, "w");
    if (!f)
        return 4;
    std::fputs(found.c_str(), f);
    std::fclose(f);
    return 0;
}
