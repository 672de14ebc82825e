#pragma once
// The file half of a landscape send, off the editor's thread: each image of the send, read back
// from the render target the send drew when it began, is drawn a band of rows at a time, filtered,
// deflated, digested and written to its PNG file by worker threads of the send's own, so that the
// editor's frames pay for none of it.
//
// Thread safety: every member is called from the editor's thread. The worker touches only what it
// is handed (readbacks, which read only what their draws recorded, and the PNG writers made for it)
// and its own files, never editor state; its results are picked up through result(). What a draw
// recorded is the landscape's own values, shared copy on write: the editor writes them in place
// once it holds the only reference, so a worker never lets a readback go; the editor's thread does,
// in the calls below.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor_link/scene/folders.hpp"

namespace unreal {
class RenderTargetPngWriter;
class RenderTargetReadback;
}  // namespace unreal

namespace corvane_editor {

// Threads of a send's writer: images are written side by side, each by one thread. The one-go send
// writes them one after another on the editor's thread; two let a spread send answer sooner than
// that on a machine the editor shares.
inline constexpr int TER_SEND_WRITER_THREADS = 2;

class TerrainImageWriter {
 public:
  // What became of one image: its content digest once written and in place, or the error that
  // ended it (its unfinished file is gone then).
  struct Result {
    std::optional<std::string> digest;
    std::string error;
  };

  // Writes into `folder`, held open (opened on the editor's thread) until the workers are done.
  explicit TerrainImageWriter(Folder folder);
  // Cancels: the workers stop after the band under way and are joined; every image not yet in place
  // is let go with its unfinished file.
  ~TerrainImageWriter();
  TerrainImageWriter(const TerrainImageWriter&) = delete;
  TerrainImageWriter& operator=(const TerrainImageWriter&) = delete;

  // The folder the images are written into: a PNG writer is made for folder().held("") and a file
  // name of it, and a message of the writer's is shown through folder().shown().
  const Folder& folder() const { return folder_; }
  // Queues the image `pixels`, to be written through `png` (its file opened on the editor's
  // thread) that lands as `name` in the folder; returns its number. Images are begun in the order
  // queued. `remove_when_done`: the file is deleted once written (a priming export).
  int write(std::shared_ptr<const unreal::RenderTargetReadback> pixels, std::unique_ptr<unreal::RenderTargetPngWriter> png,
            const std::string& name, bool remove_when_done);
  // Lets the image go (its unfinished file with it) and gives it no result; a file already in place
  // stays.
  void drop(int image);
  // The result of `image`, or nothing while it is under way.
  std::optional<Result> result(int image);
  // Waits up to `seconds` of real time for every image queued to be done; true when they are.
  bool wait_idle(double seconds);

 private:
  struct Image;
  void run();
  // Writes `img` a band at a time; its content digest, or nothing when it was cancelled or dropped
  // between two bands.
  std::optional<std::string> write_image(Image& img);
  // Lets go, on the caller's thread, of the readbacks the workers are done with.
  void let_go_spent();

  const Folder folder_;  // read only, by every thread
  mutable std::mutex mu_;
  std::condition_variable wake_, idle_;
  std::deque<std::unique_ptr<Image>> queue_;
  std::set<int> dropped_;
  std::map<int, Result> results_;
  std::vector<std::shared_ptr<const unreal::RenderTargetReadback>> spent_;  // the workers are done with
  int next_ = 0;
  int busy_ = 0;  // images being written
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Tests: while set, a send's workers wait before each image, so that a send stays under way.
std::atomic<bool>& _ter_writer_held();

}  // namespace corvane_editor
