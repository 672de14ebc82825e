#pragma once
// The file half of a landscape send, off the editor's thread: the bands of rows the send reads from
// its render targets are filtered, deflated, digested and appended to their PNG files by a worker
// thread of the send's own, so that the editor's frame pays only for the drawing.
//
// Thread safety: every member is called from the editor's thread. The worker touches only what it
// is handed (copied rows, the PNG writers made for it) and its own files, never editor state; its
// results are picked up by the editor's thread through result().
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace unreal {
class RenderTargetPngWriter;
}

namespace corvane_editor {

// Bytes of rows handed to a send's worker and not yet written, above which the send hands over no
// more in that frame: what a slow disk lets wait stays bounded.
inline constexpr std::size_t TER_SEND_QUEUED_BYTES = std::size_t(32) << 20;

class TerrainImageWriter {
 public:
  // What became of one image: its content digest once written and in place, or the error that
  // ended it (its unfinished file is gone then).
  struct Result {
    std::optional<std::string> digest;
    std::string error;
  };

  TerrainImageWriter();
  // Cancels: the worker stops after the band under way and is joined; every image not yet in place
  // is let go with its unfinished file.
  ~TerrainImageWriter();
  TerrainImageWriter(const TerrainImageWriter&) = delete;
  TerrainImageWriter& operator=(const TerrainImageWriter&) = delete;

  // Takes an image begun on the editor's thread (its file opened there) that lands at `path`;
  // returns its number. `remove_when_done`: the file is deleted once written (a priming export).
  int open(std::unique_ptr<unreal::RenderTargetPngWriter> png, const std::string& path, bool remove_when_done);
  // Hands over `count` rows of RGBA8 pixels of image `image`, in order.
  void rows(int image, std::vector<std::uint8_t> rgba, int count);
  // After the last rows: the file is finished and put in place.
  void finish(int image);
  // Lets the image go (its unfinished file with it); it gets no result.
  void drop(int image);
  // Bytes handed over and not yet written.
  std::size_t queued_bytes() const;
  // The result of `image`, or nothing while it is under way.
  std::optional<Result> result(int image) const;
  // Waits up to `seconds` of real time for everything handed over to be done; true when it is.
  bool wait_idle(double seconds);

 private:
  struct Task {
    int image = 0;
    enum class Kind { rows, finish, drop } kind = Kind::rows;
    std::vector<std::uint8_t> rgba;
    int count = 0;
  };
  struct Image;
  void run();
  void work(Image& img, Task& t);

  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::deque<Task> tasks_;
  std::size_t queued_bytes_ = 0;
  bool busy_ = false, stop_ = false;
  std::map<int, std::unique_ptr<Image>> images_;  // owned by the worker once handed over
  std::map<int, Result> results_;
  int next_ = 0;
  std::thread thread_;
};

}  // namespace corvane_editor
