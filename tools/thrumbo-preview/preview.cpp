/*
 * Shows one plug-in's editor in a plain X11 window, from command line to optional PNG. Run
 * connects to the X server, loads the module, starts an EditingHost, applies the requested
 * settings, then opens a window of the view's size and attaches the view to it by window id. After
 * that one loop alternates between the frame's timers and descriptors, the window's events and the
 * pending edits until something ends it. The resize callback keeps window, view and report at one
 * size, and the captures rely on that size. Teardown detaches the view while window, frame and
 * instance still exist.
 */
#include "tools/thrumbo-preview/preview.h"

#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "pkg/base/textfmt.h"
#include "tools/common/replacing_file.h"
#include "tools/vst3-host/editing_host.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/module.h"
#include "tools/vst3-host/text.h"

namespace preview {

using norvan::Fail;
using Clock = std::chrono::steady_clock;

// ParseArgs returns this same text as its error for -h, and main tells help from a mistake by
// comparing the two strings, so the text must not vary between calls.
std::string Usage() {
  return "usage: thrumbo-preview [options]\n"
         "Shows a VST3 plug-in's editor (Thrumbo by default) in a window of its own.\n"
         "  --plugin PATH         the bundle or library to load (default: the Thrumbo bundle)\n"
         "  --scale F             content scale factor for the editor (e.g. 1.5, 2)\n"
         "  --set NAME=TEXT       set a parameter from its value text before opening (repeatable)\n"
         "  --screenshot FILE.png write the editor's pixels after the first paint, then exit\n"
         "  --seconds N           close after N seconds (default: when the window is closed);\n"
         "                        with --screenshot, take the shot after N seconds\n"
         "  -h, --help            this text\n";
}

namespace {

Result<double> positiveNumber(std::string_view flag, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" fails the end test. The empty
  // string needs a test of its own, because there the end pointer does equal the end of the text.
  // Infinity and NaN parse as numbers and are caught by isfinite.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v <= 0)
    return Fail(fmt::format("{}: want a positive number, got {}", flag, norvan::Quote(text)));
  return v;
}

}  // namespace

// Goes through the arguments once and stops at the first mistake or -h. A repeated option keeps
// its last value, except --set, whose entries add up in the order given.
Result<Options> ParseArgs(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the loop's own index on, so the value is not read again as an option, while a stays
    // bound to the option's name. Whatever follows is taken: in "--plugin --scale" the path is
    // "--scale".
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return Fail(a + ": missing value");
      return args[++i];
    };
    if (a == "-h" || a == "--help") return Fail(Usage());
    if (a == "--plugin" || a == "--screenshot") {
      auto v = value();
      if (!v) return Fail(v.error());
      // Empty would mean the default plug-in, or no screenshot at all (a
      // preview that never ends on its own).
      if (v->empty()) return Fail(a + ": want a path, got an empty one");
      (a == "--plugin" ? o.plugin : o.screenshot) = *v;
    } else if (a == "--scale" || a == "--seconds") {
      auto v = value();
      if (!v) return Fail(v.error());
      auto n = positiveNumber(a, *v);
      if (!n) return Fail(n.error());
      if (a == "--scale") {
        o.scale = static_cast<float>(*n);
      } else {
        o.seconds = *n;
      }
    } else if (a == "--set") {
      auto v = value();
      if (!v) return Fail(v.error());
      auto s = render::ParseSetting(*v);
      if (!s) return Fail(s.error());
      o.sets.push_back(*s);
    } else {
      return Fail(fmt::format("unknown argument {}", norvan::Quote(a)));
    }
  }
  return o;
}

// ---- PNG ----

namespace {

// libpng requires an error handler that does not return. This one stores the message in the string
// given to png_create_write_struct and jumps back to the setjmp in writePNGTo.
void pngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which prints warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

Result<> writePNGTo(std::FILE* f, const std::string& path, const Image& image) {
  // Serves as the message if creation fails without a call to pngError. libpng keeps the string's
  // address, so it must outlive the write struct.
  std::string why = "cannot set up the PNG writer";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Fail(why);
  }
  // An error in a libpng call below lands here with the message in why. Locals read in this branch
  // must not change between setjmp and the failing call, or their values after the jump are
  // undefined.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Fail(fmt::format("cannot write {}: {}", path, why));
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, so with a width of 200 row 2 starts at byte 2 * 200 * 3 =
  // 1200.
  for (int32_t y = 0; y < image.height; ++y)
    png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Part of the picture may still sit in the stdio buffer. Flushing here turns a full disk into an
  // error before the caller renames the file into place.
  if (std::fflush(f) != 0 || std::ferror(f) != 0)
    return Fail(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
  return {};
}

}  // namespace

Result<> WritePNG(const std::string& path, const Image& image) {
  // A pipe or a device (/dev/stdout) is written as it is; a file is written
  // beside its name (through a symbolic link, beside what it names) and
  // renamed over it when complete, so a failed write leaves an older picture
  // as it was and no partial one.
  std::string target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    // The link may name a file not yet there.
    std::filesystem::path to = std::filesystem::read_symlink(path, ec);
    if (!ec) {
      // A relative link counts from the directory that holds it, not from the working directory:
      // out/p.png naming ../x.png becomes out/../x.png.
      if (to.is_relative()) to = std::filesystem::path(path).parent_path() / to;
      // Resolves the part of the path that exists, including further links, and keeps the rest as
      // written.
      const auto resolved = std::filesystem::weakly_canonical(to, ec);
      target = ec ? to.string() : resolved.string();
    }
  }
  struct stat st {};
  // A failed stat is treated like a regular file, since the target may simply not exist yet.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return Fail(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
    return writePNGTo(f.get(), path, image);
  }
  auto out = tools::ReplacingFile::Create(target);
  if (!out) return Fail(out.error().Wrap(fmt::format("cannot write {}", path)));
  std::FILE* f = ::fdopen(out->Descriptor(), "wb");
  if (f == nullptr) return Fail(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
  // Called only after fdopen has succeeded, because on failure there is no stream that would close
  // the descriptor.
  out->TakeDescriptor();  // closed with f
  Result<> written = writePNGTo(f, path, image);
  // fclose can report a late write error, so it counts as well, but an earlier error is kept in
  // preference.
  if (std::fclose(f) != 0 && written) written = Fail(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
  if (!written) return written;
  if (auto r = out->Commit(); !r) return Fail(r.error().Wrap(fmt::format("cannot write {}", path)));
  return {};
}

namespace {

// ---- the X11 side of the host ----

struct freeReply {
  // xcb allocates replies with malloc and leaves it to the caller to free them.
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using reply = std::unique_ptr<T, freeReply>;

// One 8-bit channel from a pixel value under a visual's mask.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  // The mask's bits are taken to be contiguous. For the red mask 0xF800 shift is 11 and max 31, so
  // a field value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
  const uint32_t max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

// A dark colour of three distinct channels shows where the editor does not
// paint (and whether a screenshot kept the channel order).
constexpr uint8_t kBackground[3] = {0x30, 0x28, 0x38};

// The pixel value of an 8-bit channel triple under a TrueColor visual.
uint32_t pixelOf(const xcb_visualtype_t* v, const uint8_t (&rgb)[3]) {
  if (v == nullptr) return 0;
  uint32_t p = 0;
  const uint32_t masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
  for (int i = 0; i < 3; ++i) {
    if (masks[i] == 0) continue;
    const int shift = std::countr_zero(masks[i]);
    const uint32_t max = masks[i] >> shift;
    // Scales 0..255 to the range of the field, rounded to nearest: 0x30 under a 5-bit mask gives
    // (48 * 31 + 127) / 255 = 6, and under an 8-bit mask it stays 48.
    p |= ((rgb[i] * max + 127) / 255) << shift;
  }
  return p;
}

// Owns one X connection and the window made on it. Connect has to succeed before Open, and Open
// before Resize or Capture.
class window {
 public:
  window() = default;
  window(const window&) = delete;
  window& operator=(const window&) = delete;
  ~window() {
    if (!conn_) return;
    // xcb_connect returns an object even when it fails, and that too must go to xcb_disconnect. So
    // the error state decides only about the destroy request.
    if (id_ != 0 && !xcb_connection_has_error(conn_)) xcb_destroy_window(conn_, id_);
    xcb_disconnect(conn_);
  }

  Result<> Connect() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
      return Fail("no X display: DISPLAY is not set (run it in an X session, or under xvfb-run)");
    int screen = 0;
    conn_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(conn_)) return Fail(fmt::format("cannot connect to the X display {}", display));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // xcb_connect reports the screen number from DISPLAY, such as the 1 in ":0.1". The iterator
    // can only be stepped, so it is advanced that many times.
    for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    return {};
  }

  Result<> Open(int32_t width, int32_t height, const std::string& title, bool fixed) {
    id_ = xcb_generate_id(conn_);
    // The values must stand in the order of their mask bits, back pixel before event mask.
    // Structure events bring the map and destroy notices that pump waits for.
    const uint32_t values[] = {pixelOf(visualType(screen_->root_visual), kBackground), XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id_, screen_->root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // WM_NAME is the older property, in Latin-1; _NET_WM_NAME carries UTF-8, and window managers
    // that know it prefer it.
    for (const char* name : {"WM_NAME", "_NET_WM_NAME"}) {
      const xcb_atom_t a = atom(name);
      const xcb_atom_t type =
          std::string_view(name) == "WM_NAME" ? static_cast<xcb_atom_t>(XCB_ATOM_STRING) : atom("UTF8_STRING");
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id_, a, type, 8, static_cast<uint32_t>(title.size()),
                          title.data());
    }
    protocols_ = atom("WM_PROTOCOLS");
    deleteWindow_ = atom("WM_DELETE_WINDOW");
    // With this protocol announced, the window manager sends a message when the user closes the
    // window. Without it, it would usually cut the connection, and pump would report an error.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id_, protocols_, XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
    fixed_ = fixed;
    // fixed_ must be set by now, as hints does nothing for a resizable window. Setting the limits
    // before mapping lets the window manager see them from the start.
    hints(width, height);
    xcb_map_window(conn_, id_);
    xcb_flush(conn_);
    // Wait until the window can be drawn into and read back.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!mapped_) {
      if (auto r = pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())); !r) return r;
      if (Clock::now() >= end) return Fail("the preview window was not mapped");
    }
    return {};
  }

  void Resize(int32_t width, int32_t height) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // The hints go first, since a window manager that still holds a fixed window to its old
    // minimum and maximum could refuse the new size.
    hints(width, height);
    xcb_configure_window(conn_, id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(conn_);
  }

  // Handles the window's events, waiting up to `wait` for the first.
  Result<> pump(std::chrono::milliseconds wait) {
    if (xcb_connection_has_error(conn_)) return Fail("lost the connection to the X server");
    pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
    // A wait of zero or less skips poll, so the call does not sleep. The result can be ignored
    // because the loop below drains whatever has arrived.
    if (wait.count() > 0) (void)poll(&p, 1, static_cast<int>(wait.count()));
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
      // The top bit marks events sent by another client, as a window manager's close message is.
      // Masking it lets both forms match.
      switch (e->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
          if (reinterpret_cast<xcb_map_notify_event_t*>(e)->window == id_) mapped_ = true;
          break;
        case XCB_DESTROY_NOTIFY:
          if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == id_) closed_ = true;
          break;
        case XCB_CLIENT_MESSAGE: {
          auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
          if (m->type == protocols_ && m->data.data32[0] == deleteWindow_) closed_ = true;
          break;
        }
        default:
          break;
      }
      std::free(e);
    }
    // xcb_poll_for_event returns null both for an empty queue and for a broken connection, so the
    // two are told apart here.
    if (xcb_connection_has_error(conn_)) return Fail("lost the connection to the X server");
    return {};
  }

  // Reads the window's pixels from the server and converts them to packed RGB. The width and
  // height must lie within the window, or the server refuses the request.
  Result<Image> Capture(int32_t width, int32_t height) {
    xcb_get_image_cookie_t ck = xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, 0, 0,
                                              static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u);
    reply<xcb_get_image_reply_t> r(xcb_get_image_reply(conn_, ck, nullptr));
    if (!r) return Fail("GetImage of the editor failed");
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    int bpp = 0, pad = 0;
    // The storage size depends on the server's format for this depth, not on the depth itself:
    // depth 24 is commonly stored in 32 bits.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
      if (f.data->depth == r->depth) {
        bpp = f.data->bits_per_pixel;
        pad = f.data->scanline_pad;
      }
    }
    const xcb_visualtype_t* visual = visualType(r->visual != 0 ? r->visual : screen_->root_visual);
    if (visual == nullptr || (bpp != 16 && bpp != 24 && bpp != 32) || pad == 0)
      return Fail(fmt::format("cannot read pixels of depth {}", r->depth));
    // Rows are padded to a multiple of pad bits: 3 pixels of 24 bits make 72 bits, rounded up to
    // 96 for a pad of 32, so the stride is 12 bytes.
    const size_t stride = static_cast<size_t>((width * bpp + pad - 1) / pad * pad / 8);
    const uint8_t* data = xcb_get_image_data(r.get());
    if (static_cast<size_t>(xcb_get_image_data_length(r.get())) < stride * static_cast<size_t>(height))
      return Fail("GetImage returned too few bytes");
    const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const int bytes = bpp / 8;
    Image img{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)};
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = data + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* px = row + static_cast<size_t>(x) * static_cast<size_t>(bytes);
        uint32_t v = 0;
        // Puts the pixel value together from its bytes in either server order: 0x38 0x28 0x30
        // 0x00, least significant first, gives 0x00302838.
        for (int b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(px[lsb ? b : bytes - 1 - b]) << (8 * b);
        uint8_t* out = &img.rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        out[0] = channel(v, visual->red_mask);
        out[1] = channel(v, visual->green_mask);
        out[2] = channel(v, visual->blue_mask);
      }
    }
    return img;
  }

  uint32_t Id() const { return id_; }
  bool Closed() const { return closed_; }

 private:
  // Each call waits for a reply from the server. The 0 asks for the atom to be created if the name
  // is new.
  xcb_atom_t atom(const char* name) {
    auto ck = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, ck, nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // WM_NORMAL_HINTS: an editor that cannot resize gets a window that cannot either.
  void hints(int32_t width, int32_t height) {
    if (!fixed_) return;
    uint32_t h[18] = {};
    h[0] = 16 | 32;  // program-specified minimum and maximum size
    // Words 5 and 6 are the minimum width and height, 7 and 8 the maximum. Making them equal
    // leaves a single permitted size.
    h[5] = h[7] = static_cast<uint32_t>(width);
    h[6] = h[8] = static_cast<uint32_t>(height);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        h);
  }

  // The result points into setup data owned by the connection and is null for an id the screen
  // does not list.
  const xcb_visualtype_t* visualType(xcb_visualid_t id) const {
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
        if (v.data->visual_id == id) return v.data;
    }
    return nullptr;
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  uint32_t id_ = 0;
  xcb_atom_t protocols_ = XCB_ATOM_NONE, deleteWindow_ = XCB_ATOM_NONE;
  bool fixed_ = false, mapped_ = false, closed_ = false;
};

void note(Report& report, std::FILE* log, std::string text) {
  if (log) std::fprintf(log, "%s\n", text.c_str());
  report.notes.push_back(std::move(text));
}

}  // namespace

Result<Report> Run(const Options& options, std::FILE* log) {
  Report report;
  // Must stay declared before the module, instance and view: locals are destroyed in reverse
  // order, so the window outlives them on every early return.
  window win;
  if (auto r = win.Connect(); !r) return Fail(r.error());

  auto module = vst3host::Module::Load(options.plugin);
  if (!module) return Fail(module.error().Wrap("load plug-in"));
  report.plugin = (*module)->Path();
  auto factory = (*module)->GetFactory();
  if (!factory) return Fail(factory.error().Wrap("get factory"));
  auto classes = factory->Classes();
  if (!classes) return Fail(classes.error().Wrap("list classes"));
  const vst3host::ClassInfo* effect = nullptr;
  for (const auto& c : *classes) {
    if (c.category == "Audio Module Class") {
      effect = &c;
      break;
    }
  }
  if (effect == nullptr) return Fail("the module offers no audio effect class");
  report.name = effect->name;
  auto inst = factory->CreateInstance(effect->cid);
  if (!inst) return Fail(inst.error().Wrap("create instance"));
  if (auto r = inst->Initialize(); !r) return Fail(r.error().Wrap("initialize"));
  auto params = inst->Parameters();
  if (!params) return Fail(params.error().Wrap("list parameters"));

  // Edits are applied to the processor as a host does, and each finished
  // gesture is shown with the plug-in's own value text.
  vst3host::EditingHost host(*inst, [&](const vst3host::ComponentHandler::Call& c) {
    using Kind = vst3host::ComponentHandler::Kind;
    // Counts only edits reported through the handler. The --set values go in through host.Perform
    // and do not raise the number.
    if (c.kind == Kind::PerformEdit) ++report.edits;
    // Logging at the end of a gesture gives one line for a whole drag instead of one for each
    // step.
    if (c.kind != Kind::EndEdit || log == nullptr) return;
    std::string title = fmt::format("parameter {}", c.id);
    for (const auto& p : *params)
      if (p.id == c.id) title = p.title;
    auto text = inst->ParamStringByValue(c.id, inst->ParamNormalized(c.id));
    std::fprintf(log, "edit %s = %s\n", title.c_str(), text ? text->c_str() : "?");
  });
  // Has to come before ApplyPending, which needs the block that Start creates.
  if (auto r = host.Start(48000, 256); !r) return Fail(r.error().Wrap("start processing"));
  for (const render::Setting& s : options.sets) {
    auto set = render::ResolveSetting(*inst, s);
    if (!set) return Fail(set.error());
    // Controller and processor hold the value separately: this call updates the controller, and
    // Perform queues the change for the processor.
    inst->SetParamNormalized(set->id, set->normalized);
    host.Perform(set->id, set->normalized);
    for (std::string& n : set->notes) note(report, log, std::move(n));
  }
  if (auto r = host.ApplyPending(); !r) return Fail(r.error());

  vst3host::Ptr<IPlugView> view = inst->CreateView("editor");
  if (!view) return Fail(fmt::format("{} has no editor", report.name));
  if (view.vt()->isPlatformTypeSupported(view.get(), kPlatformTypeX11EmbedWindowID) != kResultTrue)
    return Fail(fmt::format("the editor of {} cannot be embedded in an X11 window", report.name));
  vst3host::Ref<vst3host::PlugFrame> frame = vst3host::MakeRef<vst3host::PlugFrame>();
  // The scale is set before getSize, so the plug-in can take it into account in the size it
  // reports.
  if (options.scale) {
    auto scale = view.Query<IPlugViewContentScaleSupport>();
    if (!scale) {
      note(report, log, "the editor does not scale; shown at its own size");
    } else if (const tresult r = scale.vt()->setContentScaleFactor(scale.get(), *options.scale); r != kResultOk) {
      return Fail(fmt::format("the editor refused the scale {} ({})", norvan::FormatG(*options.scale),
                              vst3host::ResultName(r)));
    }
  }
  ViewRect rect{};
  if (const tresult r = view.vt()->getSize(view.get(), &rect); r != kResultOk)
    return Fail(vst3host::CallError("getSize", r));
  report.width = rect.right - rect.left;
  report.height = rect.bottom - rect.top;
  // X11 coordinates are signed 16-bit numbers, so 32767 is the largest extent used. The limit also
  // keeps the 16-bit casts in window from losing bits.
  if (report.width <= 0 || report.height <= 0 || report.width > 32767 || report.height > 32767)
    return Fail(fmt::format("the editor asks for an unusable size {} × {}", report.width, report.height));
  const bool resizable = view.vt()->canResize(view.get()) == kResultTrue;
  if (auto r = win.Open(report.width, report.height, report.name + " Preview", !resizable); !r) return Fail(r.error());

  // A granted resize: the window follows, then the view is told.
  frame->OnResize([&](IPlugView* v, const ViewRect& want) -> tresult {
    const int32_t w = want.right - want.left, h = want.bottom - want.top;
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return kResultFalse;
    win.Resize(w, h);
    ViewRect granted = want;
    const tresult r = v->lpVtbl->onSize(v, &granted);
    // The report follows only an accepted size, as Capture takes its width and height from it.
    if (r == kResultOk) {
      report.width = w;
      report.height = h;
    }
    return r;
  });
  (void)view.vt()->setFrame(view.get(), frame->AsFrame());
  // The frame is set beforehand because a view may look for its run loop and register timers while
  // being attached. The window id itself travels in the pointer argument, not an address of it.
  if (const tresult r = view.vt()->attached(view.get(), reinterpret_cast<void*>(uintptr_t{win.Id()}),
                                            kPlatformTypeX11EmbedWindowID);
      r != kResultOk)
    return Fail(vst3host::CallError("attached", r));

  // The host's loop: the editor's timers and descriptors, this window's
  // events, and the edits applied between rounds.
  const Clock::time_point start = Clock::now();
  // A time beyond what the clock holds is no limit, not an overflow.
  Clock::time_point limit = Clock::time_point::max();
  // The comparison is made in floating seconds, so only a value that fits is converted to the
  // clock's integer ticks.
  if (options.seconds && std::chrono::duration<double>(*options.seconds) < Clock::time_point::max() - start)
    limit = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options.seconds));
  // The editor paints when attached; give its requests time to reach the
  // server (or wait the time asked for), then read until two captures agree.
  const Clock::time_point settle = std::max(start + std::chrono::milliseconds(200), options.seconds ? limit : start);
  // With a screenshot, --seconds 2 moves settle to two seconds after the start and the loop gets
  // no end time; without one, the loop ends at that point.
  const Clock::time_point end = options.screenshot.empty() ? limit : Clock::time_point::max();
  std::optional<Image> previous;
  Result<> outcome;
  bool shot = false;
  while (!win.Closed() && Clock::now() < end && !(options.stopRequested && options.stopRequested())) {
    frame->Run(std::chrono::milliseconds(10));
    if (auto r = win.pump(std::chrono::milliseconds(0)); !r) {
      outcome = Fail(r.error());
      break;
    }
    // Comes after the frame's round, so edits made by the editor's timers reach the processor in
    // the same round.
    if (auto r = host.ApplyPending(); !r) {
      outcome = Fail(r.error());
      break;
    }
    if (options.screenshot.empty() || Clock::now() < settle) continue;
    auto img = win.Capture(report.width, report.height);
    if (!img) {
      outcome = Fail(img.error());
      break;
    }
    const bool stable = previous && previous->width == img->width && previous->height == img->height &&
                        previous->rgb == img->rgb;
    // An editor that animates may never give two equal captures, so three seconds after settle the
    // current one is written anyway.
    if (stable || Clock::now() >= settle + std::chrono::seconds(3)) {
      if (auto r = WritePNG(options.screenshot, *img); !r) {
        outcome = Fail(r.error());
      } else {
        note(report, log, fmt::format("wrote {} ({} × {})", options.screenshot, img->width, img->height));
        shot = true;
      }
      break;
    }
    previous = std::move(*img);
  }
  // An error from the loop takes precedence; this message is for a close or an interrupt that came
  // first.
  if (outcome && !options.screenshot.empty() && !shot)
    outcome = Fail("closed before the screenshot was taken");

  (void)view.vt()->removed(view.get());
  view.Reset();
  // The callback refers to locals of this function, so it must be gone before Run returns, even if
  // the plug-in still holds the frame.
  frame->OnResize(nullptr);
  frame.Reset();
  inst->Stop();
  // Loop errors are held back until here so that they go through the same teardown as a normal
  // close.
  if (!outcome) return Fail(outcome.error());
  return report;
}

}  // namespace preview
