/*
 * Forks and execs Xvfb, learns the display it chose through a pipe, and then drives that server
 * over a separate xcb connection. Xvfb::Start returns an owner whose pid_ says whether a child is
 * still to be stopped: the destructor asks politely first and falls back on Kill. Host holds its
 * own connection, and its window and input calls end in Sync, so the server has handled them when
 * they return. Start has to succeed before a Host is built on its display, and Host's other
 * methods need the connection and screen that its constructor sets up.
 */
#include "tests/support/x11/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testx11 {

// xcb hands out events as malloc'ed blocks, so they go back through free, not delete.
void FreeDeleter::operator()(void* p) const { free(p); }

namespace {

// Reads the display number Xvfb writes once it accepts connections.
bool readDisplay(int fd, std::string& out, std::chrono::milliseconds timeout) {
  // One fixed deadline covers the whole wait, so interrupted polls and partial reads do not extend
  // it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string got;
  while (got.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the server died before it was ready
    got.append(buf, static_cast<size_t>(n));
  }
  // "99\n" from the pipe becomes ":99"; reading up to the newline keeps a number split over two
  // reads whole.
  out = ":" + got.substr(0, got.find('\n'));
  return true;
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::Start(XvfbOptions o) {
  int fds[2];
  // Close-on-exec on both ends leaves the exec'ed server holding just the duplicate made for it
  // below.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  const std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x" + std::to_string(o.depth);
  // Taken before the fork, so the child can compare it with its current parent.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The server goes with the test, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no death signal; the changed parent pid
    // reveals that case.
    if (getppid() != parent) _exit(127);
    const int wfd = dup(fds[1]);  // a copy without close-on-exec for -displayfd
    const std::string fdText = std::to_string(wfd);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // Reached when exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early gives end of file at once instead
  // of a 30 second wait.
  close(fds[1]);
  std::unique_ptr<Xvfb> s(new Xvfb());
  s->pid_ = pid;
  const bool ok = readDisplay(fds[0], s->display_, std::chrono::seconds(30));
  close(fds[0]);
  if (!ok) {
    std::fprintf(stderr, "testx11: Xvfb did not start\n");
    return nullptr;  // the destructor stops the child
  }
  // Changes the whole process's environment: the latest server started wins, and the destructor
  // does not put the old value back.
  setenv("DISPLAY", s->display_.c_str(), 1);
  return s;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Bounded: a server that ignores SIGTERM is killed.
  for (int i = 0; i < 200; ++i) {
    // 200 tries 10 ms apart give the server about 2 seconds. ECHILD means the child was already
    // reaped, so there is nothing left to wait for.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  Kill();
}

// Resetting pid_ after the reap makes a second call, or the destructor after it, do nothing rather
// than signal a pid the system may have reused.
void Xvfb::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// ---------------------------------------------------------------- Host

Host::Host(const std::string& display) {
  int screenNum = 0;
  // xcb_connect returns a connection object even on failure, which still has to be disconnected.
  // screen_ then stays null, so check Ok() before using the other methods.
  conn_ = xcb_connect(display.c_str(), &screenNum);
  if (xcb_connection_has_error(conn_)) return;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
  screen_ = it.data;
}

Host::~Host() {
  if (conn_) xcb_disconnect(conn_);
}

// Depth 0 or the root's own depth takes the root visual; another depth searches for a TrueColor
// visual and returns 0 before creating anything if there is none.
uint32_t Host::CreateParent(int width, int height, uint32_t eventMask, int x, int y, int depth) {
  uint32_t visual = screen_->root_visual;
  uint8_t d = screen_->root_depth;
  uint32_t colormap = 0;
  if (depth != 0 && depth != screen_->root_depth) {
    visual = 0;
    for (auto di = xcb_screen_allowed_depths_iterator(screen_); di.rem && !visual; xcb_depth_next(&di)) {
      if (di.data->depth != depth) continue;
      for (auto vi = xcb_depth_visuals_iterator(di.data); vi.rem; xcb_visualtype_next(&vi))
        if (vi.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
          visual = vi.data->visual_id;
          break;
        }
    }
    if (visual == 0) return 0;
    d = static_cast<uint8_t>(depth);
    // A window whose visual differs from its parent's cannot inherit the colormap; without its
    // own, creation fails with a match error.
    colormap = xcb_generate_id(conn_);
    xcb_create_colormap(conn_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root, visual);
  }
  const uint32_t win = xcb_generate_id(conn_);
  // The border pixel is set even at border width 0: the default copies the parent's border pixmap,
  // which fails when the depths differ.
  uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
  // Values must follow the order of the mask bits, lowest first; the colormap bit is the highest
  // used here, so its value goes last.
  std::vector<uint32_t> values = {0x00204060, 0, eventMask};
  if (colormap) {
    mask |= XCB_CW_COLORMAP;
    values.push_back(colormap);
  }
  xcb_create_window(conn_, d, win, screen_->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    visual, mask, values.data());
  xcb_map_window(conn_, win);
  Sync();
  return win;
}

void Host::Destroy(uint32_t window) {
  xcb_destroy_window(conn_, window);
  Sync();
}

// The focus query is just a small request with a reply. Requests are handled in order, so its
// arrival shows the earlier ones are done; a lost connection gives null, which free accepts.
void Host::Sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

void Host::MovePointer(int x, int y) {
  // Detail 0 makes the motion absolute rather than relative.
  xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 0);
  Sync();
}

void Host::Button(int button, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void Host::Key(uint8_t keycode, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

uint8_t Host::KeycodeFor(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
  auto* r = xcb_get_keyboard_mapping_reply(
      conn_, xcb_get_keyboard_mapping(conn_, lo, static_cast<uint8_t>(hi - lo + 1)), nullptr);
  if (!r) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  const int per = r->keysyms_per_keycode;
  uint8_t found = 0;
  // The mapping has `per` keysyms for each keycode, starting at `lo`: with lo 8 and per 7, keycode
  // 10 has its column 0 at index 14.
  for (int code = lo; code <= hi && !found; ++code)
    if (syms[(code - lo) * per] == keysym) found = static_cast<uint8_t>(code);
  free(r);
  return found;
}

std::vector<uint8_t> Host::GetImage(uint32_t window, int x, int y, int width, int height) {
  auto* r = xcb_get_image_reply(conn_,
                                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                                              static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                              static_cast<uint16_t>(height), ~0u),
                                nullptr);
  if (!r) return {};
  const uint8_t* data = xcb_get_image_data(r);
  std::vector<uint8_t> out(data, data + xcb_get_image_data_length(r));
  free(r);
  return out;
}

uint32_t Host::Pixel(uint32_t window, int x, int y) {
  auto* r = xcb_get_image_reply(
      conn_,
      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1,
                    ~0u),
      nullptr);
  // A failed read gives this marker value instead of a pixel.
  if (!r) return 0xDEADBEEF;
  int bpp = 32;
  // Storage width can exceed depth: a depth 24 pixel commonly takes 32 bits, so the server's
  // format list decides how many bytes to join.
  for (auto fi = xcb_setup_pixmap_formats_iterator(xcb_get_setup(conn_)); fi.rem; xcb_format_next(&fi))
    if (fi.data->depth == r->depth) bpp = fi.data->bits_per_pixel;
  const uint8_t* d = xcb_get_image_data(r);
  uint32_t v = 0;
  // The first byte is the lowest: 60 40 20 00 in hex gives 0x00204060, the background CreateParent
  // sets.
  for (int i = 0; i < bpp / 8; ++i) v |= uint32_t{d[i]} << (8 * i);
  free(r);
  return v;
}

EventPtr Host::WaitEvent(const std::function<bool(const xcb_generic_event_t*)>& match,
                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Queued events are emptied before polling, since xcb may already have read them off the
    // socket. Those that do not match are freed and lost to later calls.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
      EventPtr p(ev);
      if (match(ev)) return p;
    }
    if (xcb_connection_has_error(conn_)) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
    // The result is not needed: after data, a timeout or a signal, the loop checks queue,
    // connection and deadline again.
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

std::vector<EventPtr> Host::DrainEvents() {
  // Events the server sent before the Sync reply are read in along with it, so they are queued by
  // now.
  Sync();
  std::vector<EventPtr> out;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) out.emplace_back(ev);
  return out;
}

}  // namespace testx11
