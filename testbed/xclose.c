/* Closes an X window the way a window manager's close button does: by sending it the
   WM_DELETE_WINDOW client message. Waits for a window of that title to appear first.

   usage: xclose TITLE [TIMEOUT_MS]   exit 0 once sent, 1 when no such window came up
          xclose --wait TITLE [TIMEOUT_MS]   only wait for the window */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int HasTitle(Display* display, Window window, const char* title) {
  char* name = NULL;
  int match = 0;
  if (XFetchName(display, window, &name) && name != NULL) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  return match;
}

static Window Find(Display* display, Window parent, const char* title) {
  Window root_return, parent_return, *children = NULL;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (HasTitle(display, children[i], title) && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    } else {
      found = Find(display, children[i], title);
    }
  }
  if (children != NULL) XFree(children);
  return found;
}

static int IgnoreErrors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

int main(int argc, char** argv) {
  int wait_only = argc > 1 && strcmp(argv[1], "--wait") == 0;
  int first = wait_only ? 2 : 1;
  if (argc <= first) {
    fprintf(stderr, "usage: xclose [--wait] TITLE [TIMEOUT_MS]\n");
    return 2;
  }
  const char* title = argv[first];
  long timeout_ms = argc > first + 1 ? atol(argv[first + 1]) : 10000;
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "xclose: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  struct timespec pause = {0, 20 * 1000 * 1000};
  Window window = 0;
  for (long waited = 0; waited <= timeout_ms; waited += 20) {
    window = Find(display, DefaultRootWindow(display), title);
    if (window) break;
    nanosleep(&pause, NULL);
  }
  if (!window) {
    fprintf(stderr, "xclose: no window \"%s\"\n", title);
    return 1;
  }
  if (!wait_only) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
