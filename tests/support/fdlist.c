/* A stand-in for the desktop's opener (xdg-open, xdg-email): writes the
   descriptors it was started with, one per line, and its address to the
   file named by VSU_FD_REPORT. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    const char *report = getenv("VSU_FD_REPORT");
    if (!report)
        return 2;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return 3;
    char listed[4096] = "";
    size_t used = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(dir))
            continue;
        used += (size_t)snprintf(listed + used, sizeof listed - used, "%s\n", entry->d_name);
        if (used >= sizeof listed)
            break;
    }
    closedir(dir);
    char partial[4096];
    snprintf(partial, sizeof partial, "%s.part", report);
    FILE *out = fopen(partial, "w");
    if (!out)
        return 4;
    fprintf(out, "%s%s\n", listed, argc > 1 ? argv[1] : "");
    fclose(out);
    return rename(partial, report) == 0 ? 0 : 5;
}
