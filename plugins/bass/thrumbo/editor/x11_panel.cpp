// The editor's panel window on the panel layer's X11 window.
#include <string>
#include <vector>

#include "internal/kelvanepanel/panel.h"
#include "plugins/bass/thrumbo/editor/x11.h"

namespace thrumbo {
namespace {

// Adapts a kelvanepanel window to the interface the editor draws and polls through. Events are
// copied out field by field, frames go in whole or as a band of rows, and the remaining calls
// forward directly. The adapter is the window's sole owner, so the window lives as long as the
// adapter's last shared reference.
class kelvanePanelWindow final : public panelWindow {
 public:
  explicit kelvanePanelWindow(std::unique_ptr<kelvanepanel::Window> w) : w_(std::move(w)) {}

  bool Next(panelEvent& e) override {
    if (!w_->Next(event_)) return false;
    // The kind passes through unmapped, so panelEventKind must keep the panel layer's numbers.
    e = {event_.Kind, event_.X, event_.Y, event_.Button, event_.Modifiers};
    return true;
  }

  void Draw(std::span<const uint8_t> rgba, int y0, int y1) override {
    const int w = w_->Width(), h = w_->Height();
    if (y0 <= 0 && y1 >= h) {
      w_->Draw(rgba);
      return;
    }
    // Only the changed rows are converted and sent.
    const auto& native = w_->Native();
    // The span must hold the whole frame even for one changed row: 400 x 300 needs 480000 bytes.
    // Otherwise the update is dropped silently.
    if (!native || rgba.size() < size_t(w) * size_t(h) * 4) return;
    (void)native->Present({rgba, w, h, w * 4}, {0, y0, w, y1});
  }

  bool Resize(int width, int height) override { return w_->Resize(width, height); }
  void Close() override { w_->Close(); }

  void OpenMenu(std::string_view title, const editorMenuImage& image, int selected,
                std::span<const char* const> items) override {
    std::vector<std::string> texts(items.begin(), items.end());
    w_->OpenMenu(title, image.Width, selected, image.RGB, 0, texts);
  }
  void CloseMenu() override { w_->CloseMenu(); }
  void WatchInput() override { w_->WatchInput(); }
  bool Capture() override { return w_->Capture(); }
  void EndCapture() override { w_->EndCapture(); }
  bool Alive() override { return w_->Alive(); }

 private:
  std::unique_ptr<kelvanepanel::Window> w_;
  kelvanepanel::Event event_;  // reused: its text keeps its buffer
};

}  // namespace

std::shared_ptr<panelWindow> openPanelX11(uintptr_t parent, int width, int height, std::string_view title) {
  auto w = kelvanepanel::Window::OpenX11(parent, width, height, title);
  // A failed open yields null, never an adapter around nothing.
  if (!w) return nullptr;
  return std::make_shared<kelvanePanelWindow>(std::move(w));
}

}  // namespace thrumbo
