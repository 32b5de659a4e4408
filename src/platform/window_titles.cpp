#include "platform/window_titles.hpp"

#include <cstdlib>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace olvex::platform {
namespace {

// A window that goes away between the listing and the title is an error Xlib would end the
// process for by default.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

void prepare_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(ignore_x_error);
  });
}

}  // namespace

struct WindowTitles::Impl {
  Display* display = nullptr;
  Atom pid_atom = None;
  Atom name_atom = None;
  Atom utf8_atom = None;

  ~Impl() {
    if (display != nullptr) XCloseDisplay(display);
  }

  bool owned_by(Window window, pid_t pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                          &after, &data);
    bool match = false;
    if (status == Success && data != nullptr && format == 32 && count == 1) {
      match = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    }
    if (data != nullptr) XFree(data);
    return match;
  }
};

WindowTitles::WindowTitles() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return;
  prepare_xlib();
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(name);
  if (impl->display == nullptr) return;
  impl->pid_atom = XInternAtom(impl->display, "_NET_WM_PID", False);
  impl->name_atom = XInternAtom(impl->display, "_NET_WM_NAME", False);
  impl->utf8_atom = XInternAtom(impl->display, "UTF8_STRING", False);
  impl_ = std::move(impl);
}

WindowTitles::~WindowTitles() = default;

int WindowTitles::set_titles(pid_t pid, const std::string& title) {
  if (!impl_) return 0;
  Display* display = impl_->display;
  Window root = DefaultRootWindow(display), parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  int set = 0;
  for (unsigned int i = 0; i < count; ++i) {
    // A reparenting window manager puts the client one level down.
    Window target = impl_->owned_by(children[i], pid) ? children[i] : None;
    Window sub_root = None, sub_parent = None;
    Window* grandchildren = nullptr;
    unsigned int sub_count = 0;
    if (target == None && XQueryTree(display, children[i], &sub_root, &sub_parent, &grandchildren, &sub_count) != 0) {
      for (unsigned int j = 0; j < sub_count && target == None; ++j) {
        if (impl_->owned_by(grandchildren[j], pid)) target = grandchildren[j];
      }
      if (grandchildren != nullptr) XFree(grandchildren);
    }
    if (target == None) continue;
    XStoreName(display, target, title.c_str());
    XChangeProperty(display, target, impl_->name_atom, impl_->utf8_atom, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    ++set;
  }
  if (children != nullptr) XFree(children);
  XFlush(display);
  return set;
}

}  // namespace olvex::platform
