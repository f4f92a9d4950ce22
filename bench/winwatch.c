/* Starts a program and prints, in milliseconds, how long it took until a
 * window with the given name was mapped on the X display. Used by
 * bench/startup.sh under Xvfb.  Usage: winwatch NAME PROGRAM [ARGS...]  */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
            printf("%.1f\n", now_ms() - start);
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
