#pragma once
// What the screen holds at this moment: the graphics canvas or the 80x25
// text screen, and the background colour. The flow's thread writes it (through
// Pc); a backend's thread reads it to present or to save a screenshot. Every
// access goes through the lock, and each change bumps the version so that a
// presenter knows when to draw again.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/pixels/canvas.h"
#include "platform/pixels/font.h"

namespace platform {

enum class Mode { text, graphics };

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kGraphicsTextRows = 30;  // 480 / 16
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

struct TextCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // high nibble background, low nibble foreground
  bool operator==(const TextCell&) const = default;
};
using TextScreen = std::array<TextCell, kTextColumns * kTextRows>;

class Display {
 public:
  explicit Display(const Font& cell_font) : cell_font_(&cell_font) {}

  // The state itself, for the writer that holds the lock.
  struct State {
    Mode mode = Mode::text;
    Canvas graphics{kScreenWidth, kScreenHeight};
    TextScreen text{};
    int background = 0;  // the colour that index 0 shows in graphics mode
  };

  // Runs `change` on the state under the lock and bumps the version.
  template <class F>
  void modify(F&& change) {
    std::lock_guard lock(mutex_);
    change(state_);
    version_.fetch_add(1, std::memory_order_release);
  }
  // Runs `look` on the state under the lock.
  template <class F>
  auto inspect(F&& look) const {
    std::lock_guard lock(mutex_);
    return look(state_);
  }

  // The picture that the screen shows now: 640x480 in graphics mode, 640x400
  // in text mode (the text cells drawn with the 8x16 font), with the palette
  // in force (index 0 remapped to the background colour in graphics mode).
  Image frame() const;
  uint64_t version() const { return version_.load(std::memory_order_acquire); }
  const Font& cell_font() const { return *cell_font_; }

 private:
  const Font* cell_font_;
  mutable std::mutex mutex_;
  State state_;
  std::atomic<uint64_t> version_{0};
};

}  // namespace platform
