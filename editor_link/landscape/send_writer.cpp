#include "editor_link/landscape/send_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

#include "common/digests.hpp"
#include "editor_link/landscape/send_job.hpp"
#include "headless/rendering.hpp"

namespace corvane_editor {

struct TerrainImageWriter::Image {
  int number = 0;
  std::shared_ptr<const unreal::RenderTargetReadback> pixels;
  std::unique_ptr<unreal::RenderTargetPngWriter> png;
  std::string name;
  bool remove_when_done = false;
};

std::atomic<bool>& _ter_writer_held() {
  static std::atomic<bool> held{false};
  return held;
}

TerrainImageWriter::TerrainImageWriter(Folder folder) : folder_(std::move(folder)) {
  try {
    for (int i = 0; i < TER_SEND_WRITER_THREADS; ++i) threads_.emplace_back([this] { run(); });
  } catch (...) {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    throw;
  }
}

TerrainImageWriter::~TerrainImageWriter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  queue_.clear();  // unfinished writers take their files with them
}

int TerrainImageWriter::write(std::shared_ptr<const unreal::RenderTargetReadback> pixels,
                              std::unique_ptr<unreal::RenderTargetPngWriter> png, const std::string& name,
                              bool remove_when_done) {
  auto img = std::make_unique<Image>();
  img->pixels = std::move(pixels);
  img->png = std::move(png);
  img->name = name;
  img->remove_when_done = remove_when_done;
  int n = 0;
  {
    std::lock_guard lock(mu_);
    // Room for every readback a worker may hand back, so that handing one back never allocates.
    spent_.reserve(spent_.size() + queue_.size() + static_cast<std::size_t>(busy_) + 1);
    n = img->number = next_++;
    queue_.push_back(std::move(img));
  }
  wake_.notify_one();
  return n;
}

void TerrainImageWriter::drop(int image) {
  std::lock_guard lock(mu_);
  dropped_.insert(image);
}

std::optional<TerrainImageWriter::Result> TerrainImageWriter::result(int image) {
  let_go_spent();
  std::lock_guard lock(mu_);
  const auto it = results_.find(image);
  if (it == results_.end()) return std::nullopt;
  return it->second;
}

bool TerrainImageWriter::wait_idle(double seconds) {
  bool idle = false;
  {
    std::unique_lock lock(mu_);
    idle = idle_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                          [&] { return queue_.empty() && busy_ == 0; });
  }
  let_go_spent();
  return idle;
}

void TerrainImageWriter::let_go_spent() {
  std::vector<std::shared_ptr<const unreal::RenderTargetReadback>> spent;
  {
    std::lock_guard lock(mu_);
    spent.assign(std::make_move_iterator(spent_.begin()), std::make_move_iterator(spent_.end()));
    spent_.clear();  // keeps the room write() made
  }
  // Dropped here, after the lock: the last reference to a landscape's values goes on this thread.
}

void TerrainImageWriter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (stop_) return;
    if (_ter_writer_held()) {
      wake_.wait_for(lock, std::chrono::milliseconds(1));  // a test's switch is looked at again
      continue;
    }
    if (queue_.empty()) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      continue;
    }
    std::unique_ptr<Image> img = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    std::optional<Result> done;
    try {
      if (auto digest = write_image(*img)) done = Result{std::move(digest), {}};
    } catch (const unreal::WriteError& e) {
      // Said as a failed save says it: the file Blender would have read, and why.
      done = Result{std::nullopt, unreal::could_not_write(img->name, e.code)};
    } catch (const std::exception& e) {
      done = Result{std::nullopt, folder_.shown(e.what())};
    } catch (...) {
      done = Result{std::nullopt, "the image could not be written"};
    }
    const int n = img->number;
    auto pixels = std::move(img->pixels);
    img.reset();  // an unfinished file goes with its writer
    lock.lock();
    // A worker letting go of the last reference to values the draw shared with the landscape would
    // race with the editor's next in-place write of them: the editor's thread lets the readback go.
    spent_.push_back(std::move(pixels));
    --busy_;
    if (done && !dropped_.count(n)) results_[n] = std::move(*done);
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

std::optional<std::string> TerrainImageWriter::write_image(Image& img) {
  const int width = img.pixels->width(), height = img.pixels->height();
  const int band = static_cast<int>(std::clamp<long long>(TER_SEND_SLICE_PIXELS / width, 1, height));
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(band) * static_cast<std::size_t>(width) * 4);
  corvane::Hasher md5(corvane::DigestKind::md5);
  for (int row = 0; row < height; row += band) {
    {
      std::lock_guard lock(mu_);
      if (stop_ || dropped_.count(img.number)) return std::nullopt;
    }
    const int rows = std::min(band, height - row);
    img.pixels->rows(row, rows, rgba.data());
    img.png->add_rows(rgba.data(), rows, [&](const std::vector<std::uint8_t>& line) {
      md5.update(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));
    });
  }
  img.png->finish();
  if (img.remove_when_done) ::unlinkat(folder_.fd(), img.name.c_str(), 0);
  return md5.finish_hex();
}

}  // namespace corvane_editor
