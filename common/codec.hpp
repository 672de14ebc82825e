#pragma once
// The wire codec of link messages: one JSON text per line.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"

namespace corvane {

struct DecodeError : Error {
  using Error::Error;
};

// Compact, ASCII-only, members in insertion order, shortest round-trip doubles, bare NaN/Infinity.
// No trailing line feed.
std::string encode(const Json& value);
// Appends what encode() would return: large texts built piece by piece skip the extra copy.
void encode_to(std::string& dst, const Json& value);
// The same for a text value, with no value made of it.
void encode_text_to(std::string& dst, std::string_view text);

// Room for a large text (a snapshot built piece by piece): the block an earlier large text gave
// back when there is one, so its pages are warm. encode() hands out the same block for a large
// message.
std::string take_room(std::size_t bytes);
// Gives back the block of a large text that is done with (sent), whatever is still written in it,
// for the next large text. One block is kept per thread, the largest, up to 256 MiB.
void give_back(std::string&& text);

// Strict UTF-8 JSON text with surrounding whitespace; accepts NaN/Infinity/-Infinity; a repeated
// member keeps its last value at its first position. Throws DecodeError.
Json decode(std::string_view text);

// A long text held in blocks of a fixed size: it grows without ever being copied, and the blocks
// already read are given back to the system while the rest is still in use.
class Blocks {
 public:
  static constexpr std::size_t kBlock = std::size_t(1) << 20;
  Blocks() = default;
  ~Blocks();
  Blocks(Blocks&& other) noexcept;
  Blocks& operator=(Blocks&& other) noexcept;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  void append(std::string_view bytes);
  std::size_t size() const { return size_; }
  char operator[](std::size_t pos) const { return blocks_[pos / kBlock][pos % kBlock]; }
  // The bytes from `pos` to the end of its block, or of the text.
  std::string_view span(std::size_t pos) const;
  // Appends the bytes [from, to) to `out`.
  void copy_to(std::string& out, std::size_t from, std::size_t to) const;
  // Gives back every whole block before `pos`: those bytes are never read again.
  void drop_before(std::size_t pos);

 private:
  std::vector<char*> blocks_;  // a block given back is null
  std::size_t size_ = 0;
  std::size_t dropped_ = 0;  // blocks given back, from the front
};

// Decodes one line over as many calls as it takes, so that a long line never holds up a frame: a
// container longer than a slice is split into its elements (recursively), runs of small elements
// decoded together, and sized once so that no decoded value is moved again; a text (or member
// name) longer than a slice is counted, then decoded a chunk per call into one buffer of its decoded
// size; a number longer than a slice is read a share per call, keeping only what decides its value.
// The result is the same value decode() gives, or the same kind of DecodeError. What a failed or
// abandoned decoding had built is freed through dispose().
class Decoding {
 public:
  explicit Decoding(std::string_view text);
  // The line is text[from, to); the blocks before each piece are given back once it is decoded.
  Decoding(Blocks text, std::size_t from, std::size_t to);
  ~Decoding();
  Decoding(Decoding&&) noexcept;
  Decoding& operator=(Decoding&&) noexcept;
  // Works through about `bytes` more of the text; true once the value is complete or has failed.
  bool advance(std::size_t bytes);
  // The decoded value; throws DecodeError when the text is not valid. Only after advance() is true.
  Json take();
  // After advance() is true: the text was nothing but whitespace (take() has no value to give).
  bool blank() const;
  std::size_t size() const;
  // The work done so far, in bytes scanned or decoded (each call does about its `bytes`, plus at
  // most one run of small elements).
  std::size_t work() const;

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// About the memory a decoded value holds: a node per value, and the characters of its texts and
// keys. Any depth.
std::size_t footprint(const Json& value);

// Frees a value a piece at a time: dispose() queues it (nothing is freed yet for a container or a
// long text), dispose_some() frees up to `nodes` values (elements, members and containers; a long
// text counts a node per 4 KiB page) of what is queued, oldest first, stopping early once `seconds`
// have passed; it returns the nodes freed. So a huge message costs each frame only its share. One
// queue per thread.
void dispose(Json&& value);
std::size_t dispose_some(std::size_t nodes, double seconds);
bool disposing();

// Frees a value, children first and in place. Cheaper than letting it go out of scope for large
// arrays: the JSON library's destructor first moves every element of a container onto a stack of
// its own (fresh memory, one page fault per 4 KiB). The room of the largest array is kept for the
// next decode on this thread, up to a bound, so its pages are warm.
void release(Json&& value);

}  // namespace corvane
