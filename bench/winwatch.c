/* Starts a program and prints, in milliseconds, how long it took until a
 * window with the given name was mapped on the X display. Used by
 * bench/startup.sh under Xvfb.  Usage: winwatch NAME PROGRAM [ARGS...]
 * With WINWATCH_CPU set, the line also gives the CPU seconds the program
 * (to the microsecond, from wait4) and its children (in clock ticks) had used
 * 300 ms after the map, when it is ended (bench/sidebyside.sh).  */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int has_name(Display *d, Window w, const char *name)
{
    XTextProperty prop;
    int match = 0;
    if (XGetWMName(d, w, &prop) && prop.value) {
        match = strcmp((const char *)prop.value, name) == 0;
        XFree(prop.value);
    }
    return match;
}

/* utime + stime of pid, in clock ticks; 0 when it is gone. */
static unsigned long long cpu_ticks(pid_t pid, pid_t *parent)
{
    char path[64], buf[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char *p = strrchr(buf, ')');
    if (!p)
        return 0;
    int ppid = 0;
    unsigned long long ut = 0, st = 0;
    /* state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime */
    if (sscanf(p + 2, "%*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ppid, &ut, &st) != 3)
        return 0;
    if (parent)
        *parent = ppid;
    return ut + st;
}

/* The CPU seconds of pid's living children. */
static double children_cpu(pid_t pid)
{
    unsigned long long ticks = 0;
    DIR *proc = opendir("/proc");
    struct dirent *e;
    while (proc && (e = readdir(proc))) {
        pid_t child = (pid_t)atoi(e->d_name), parent = 0;
        if (child > 0 && child != pid) {
            unsigned long long t = cpu_ticks(child, &parent);
            if (parent == pid)
                ticks += t;
        }
    }
    if (proc)
        closedir(proc);
    return (double)ticks / (double)sysconf(_SC_CLK_TCK);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s NAME PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    const double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && has_name(d, e.xmap.window, argv[1])) {
            const double mapped = now_ms() - start;
            if (getenv("WINWATCH_CPU")) {
                struct timespec settle = {0, 300000000L};
                nanosleep(&settle, NULL);
                const double children = children_cpu(pid);
                struct rusage usage;
                kill(pid, SIGKILL);
                wait4(pid, NULL, 0, &usage);
                const double own = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
                    + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                printf("%.1f %.4f\n", mapped, own + children);
                fflush(stdout);
                XCloseDisplay(d);
                return 0;
            }
            printf("%.1f\n", mapped);
            fflush(stdout);
            break;
        }
    }
    /* Leave it a moment to render the start page, then end it. */
    struct timespec pause = {0, 300000000L};
    nanosleep(&pause, NULL);
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    XCloseDisplay(d);
    return 0;
}
