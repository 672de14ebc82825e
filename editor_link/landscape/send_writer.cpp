#include "editor_link/landscape/send_writer.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string_view>

#include "common/digests.hpp"
#include "headless/rendering.hpp"

namespace corvane_editor {

struct TerrainImageWriter::Image {
  std::unique_ptr<unreal::RenderTargetPngWriter> png;
  corvane::Hasher md5{corvane::DigestKind::md5};
  std::string path;
  bool remove_when_done = false;
};

TerrainImageWriter::TerrainImageWriter() : thread_([this] { run(); }) {}

TerrainImageWriter::~TerrainImageWriter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  images_.clear();  // unfinished writers take their files with them
}

int TerrainImageWriter::open(std::unique_ptr<unreal::RenderTargetPngWriter> png, const std::string& path,
                             bool remove_when_done) {
  auto img = std::make_unique<Image>();
  img->png = std::move(png);
  img->path = path;
  img->remove_when_done = remove_when_done;
  std::lock_guard lock(mu_);
  const int n = next_++;
  images_.emplace(n, std::move(img));
  return n;
}

void TerrainImageWriter::rows(int image, std::vector<std::uint8_t> rgba, int count) {
  {
    std::lock_guard lock(mu_);
    queued_bytes_ += rgba.size();
    tasks_.push_back({image, Task::Kind::rows, std::move(rgba), count});
  }
  wake_.notify_one();
}

void TerrainImageWriter::finish(int image) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back({image, Task::Kind::finish, {}, 0});
  }
  wake_.notify_one();
}

void TerrainImageWriter::drop(int image) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back({image, Task::Kind::drop, {}, 0});
  }
  wake_.notify_one();
}

std::size_t TerrainImageWriter::queued_bytes() const {
  std::lock_guard lock(mu_);
  return queued_bytes_;
}

std::optional<TerrainImageWriter::Result> TerrainImageWriter::result(int image) const {
  std::lock_guard lock(mu_);
  const auto it = results_.find(image);
  if (it == results_.end()) return std::nullopt;
  return it->second;
}

bool TerrainImageWriter::wait_idle(double seconds) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                        [&] { return tasks_.empty() && !busy_; });
}

void TerrainImageWriter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
    if (stop_) return;
    Task t = std::move(tasks_.front());
    tasks_.pop_front();
    const auto it = images_.find(t.image);
    if (t.kind == Task::Kind::drop) {
      if (it != images_.end()) images_.erase(it);
      if (tasks_.empty()) idle_.notify_all();
      continue;
    }
    Image* img = it == images_.end() || results_.count(t.image) ? nullptr : it->second.get();
    busy_ = true;
    lock.unlock();
    std::optional<Result> done;
    if (img) {
      try {
        work(*img, t);
        if (t.kind == Task::Kind::finish) done = Result{img->md5.finish_hex(), {}};
      } catch (const std::exception& e) {
        done = Result{std::nullopt, e.what()};
      } catch (...) {
        done = Result{std::nullopt, "the image could not be written"};
      }
    }
    const std::size_t bytes = t.rgba.size();
    t.rgba = {};
    lock.lock();
    queued_bytes_ -= bytes;
    busy_ = false;
    if (done) {
      results_[t.image] = *done;
      // A failed image's unfinished file goes at once; a finished one is let go.
      images_.erase(t.image);
    }
    if (tasks_.empty()) idle_.notify_all();
  }
}

void TerrainImageWriter::work(Image& img, Task& t) {
  if (t.kind == Task::Kind::rows) {
    img.png->add_rows(t.rgba.data(), t.count, [&](const std::vector<std::uint8_t>& line) {
      img.md5.update(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));
    });
    return;
  }
  img.png->finish();
  if (img.remove_when_done) {
    std::error_code ec;
    std::filesystem::remove(img.path, ec);
  }
}

}  // namespace corvane_editor
