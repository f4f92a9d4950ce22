/* A stand-in for the desktop's opener (xdg-open, xdg-email): writes the
   descriptors it was started with, one per line, whether it was given
   QT_ENABLE_HIGHDPI_SCALING, and its address to the file named by
   VSU_FD_REPORT; then, if VSU_FD_LINGER_MS is set, stays running that long,
   as a browser does. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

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
    const char *scaling = getenv("QT_ENABLE_HIGHDPI_SCALING");
    fprintf(out, "%sscaling:%s\n%s\n", listed, scaling ? scaling : "unset", argc > 1 ? argv[1] : "");
    fclose(out);
    if (rename(partial, report) != 0)
        return 5;
    const char *linger = getenv("VSU_FD_LINGER_MS");
    if (linger) {
        const long ms = atol(linger);
        struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&wait, NULL);
    }
    return 0;
}
