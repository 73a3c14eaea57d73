// Starts a program and times, from just before its start, three moments of its window
// named TITLE as the X server sees them: mapped, first painted, and settled (the last
// paint, once SETTLE-MS have passed without another). Prints one line, "<pid> <mapped µs>
// <first paint µs> <settled µs>", then keeps running until killed, and then ends the
// program. Used by bench/startup.sh and bench/wine_startup.sh.
//   damage_watch TITLE SETTLE-MS TIMEOUT-S PROGRAM [ARGUMENTS...]
// Every window made on the root is watched from its creation (XDamage), so no paint done
// between the mapping and this program's look at the window's name is missed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

static int64_t NowUs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

static pid_t child;

static void EndChild(int signal_number) {
  (void)signal_number;
  if (child > 0) kill(child, SIGTERM);
}

// Windows vanish while they are looked at: errors about them are expected, not fatal.
static int IgnoreError(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

// True when the window's name (_NET_WM_NAME, else WM_NAME) is exactly `title`.
static int IsNamed(Display* display, Window window, const char* title) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = nullptr;
  int same = 0;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &value) == Success &&
      value != nullptr && type == utf8) {
    same = strlen(title) == count && memcmp(value, title, count) == 0;
    XFree(value);
    return same;
  }
  if (value != nullptr) XFree(value);
  XTextProperty text;
  if (XGetWMName(display, window, &text) && text.value != nullptr) {
    same = strlen(title) == text.nitems && memcmp(text.value, title, text.nitems) == 0;
    XFree(text.value);
  }
  return same;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s TITLE SETTLE-MS TIMEOUT-S PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const char* title = argv[1];
  const int64_t settle_us = atoll(argv[2]) * 1000;
  const int64_t timeout_us = atoll(argv[3]) * 1000000;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    fprintf(stderr, "damage_watch: cannot open the display\n");
    return 1;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    fprintf(stderr, "damage_watch: the X server has no DAMAGE extension\n");
    return 1;
  }
  XSetErrorHandler(IgnoreError);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const int64_t start = NowUs();
  child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  signal(SIGTERM, EndChild);
  signal(SIGINT, EndChild);

  Window window = None;  // the one named TITLE, once mapped
  int64_t mapped = 0, first = 0, last = 0;
  const int fd = ConnectionNumber(display);
  for (;;) {
    const int64_t now = NowUs() - start;
    if (last != 0 && now - last >= settle_us) break;
    if (now >= timeout_us) {
      fprintf(stderr, "damage_watch: no settled window \"%s\" within %s s\n", title, argv[3]);
      kill(child, SIGKILL);
      return 1;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      fprintf(stderr, "damage_watch: %s ended before its window settled\n", argv[4]);
      return 1;
    }
    if (XPending(display) == 0) {
      int64_t wait_us = last != 0 ? settle_us - (now - last) : 10000;
      if (wait_us > 10000) wait_us = 10000;  // to look at the child now and then
      struct pollfd readable = {fd, POLLIN, 0};
      poll(&readable, 1, static_cast<int>((wait_us + 999) / 1000));
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    const int64_t at = NowUs() - start;
    if (event.type == CreateNotify) {
      XDamageCreate(display, event.xcreatewindow.window, XDamageReportRawRectangles);
    } else if (event.type == MapNotify && window == None &&
               IsNamed(display, event.xmap.window, title)) {
      window = event.xmap.window;
      mapped = at;
    } else if (event.type == damage_event + XDamageNotify) {
      const XDamageNotifyEvent* damage = reinterpret_cast<const XDamageNotifyEvent*>(&event);
      if (window != None && damage->drawable == window) {
        if (getenv("DAMAGE_WATCH_LOG") != nullptr)
          fprintf(stderr, "damage at %lld us: %dx%d+%d+%d\n", static_cast<long long>(at),
                  damage->area.width, damage->area.height, damage->area.x, damage->area.y);
        if (first == 0) first = at;
        last = at;
      }
    }
  }
  printf("%d %lld %lld %lld\n", static_cast<int>(child), static_cast<long long>(mapped),
         static_cast<long long>(first), static_cast<long long>(last));
  fflush(stdout);
  int status;
  while (waitpid(child, &status, 0) < 0) {
  }
  return 0;
}
