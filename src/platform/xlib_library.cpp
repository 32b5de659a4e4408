// Xlib, loaded when the launcher first looks at the desktop's windows (utils/lazy_library.hpp):
// the executable is not linked with it, and these forwarders define the part of its interface
// the launcher calls. A function the launcher starts to use needs a line here.
//
// Without the library (no X11 installed) the display cannot be opened and the window
// functions report failure, as they do with no display to talk to.

#pragma GCC visibility push(hidden)
#include <X11/Xlib.h>
#pragma GCC visibility pop

#include "utils/lazy_library.hpp"

namespace {
constinit olvex::utils::LazyLibrary kXlib("libX11.so.6");
}  // namespace

#pragma GCC visibility push(hidden)
extern "C" {

OLVEX_LAZY_FORWARD(kXlib, Status, XInitThreads, 0, (void), ())
OLVEX_LAZY_FORWARD(kXlib, XErrorHandler, XSetErrorHandler, nullptr, (XErrorHandler handler), (handler))
OLVEX_LAZY_FORWARD(kXlib, Display*, XOpenDisplay, nullptr, (const char* name), (name))
OLVEX_LAZY_FORWARD(kXlib, int, XCloseDisplay, 0, (Display * display), (display))
OLVEX_LAZY_FORWARD(kXlib, int, XFree, 0, (void* data), (data))
OLVEX_LAZY_FORWARD(kXlib, int, XFlush, 0, (Display * display), (display))
OLVEX_LAZY_FORWARD(kXlib, Atom, XInternAtom, None, (Display * display, const char* name, Bool only_if_exists),
                   (display, name, only_if_exists))
OLVEX_LAZY_FORWARD(kXlib, Status, XQueryTree, 0,
                   (Display * display, Window window, Window* root, Window* parent, Window** children,
                    unsigned int* count),
                   (display, window, root, parent, children, count))
OLVEX_LAZY_FORWARD(kXlib, int, XGetWindowProperty, BadImplementation,
                   (Display * display, Window window, Atom property, long offset, long length, Bool remove,
                    Atom wanted, Atom* type, int* format, unsigned long* count, unsigned long* after,
                    unsigned char** data),
                   (display, window, property, offset, length, remove, wanted, type, format, count, after, data))
OLVEX_LAZY_FORWARD(kXlib, int, XStoreName, 0, (Display * display, Window window, const char* name),
                   (display, window, name))
OLVEX_LAZY_FORWARD(kXlib, int, XChangeProperty, 0,
                   (Display * display, Window window, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int count),
                   (display, window, property, type, format, mode, data, count))

}  // extern "C"
#pragma GCC visibility pop
