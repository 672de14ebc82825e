// The connection, its line framing, _send and _coalesce.
#include <deque>
#include <optional>

#include "common/keyed_hash.hpp"
#include "editor_link/link/coalesce.hpp"
#include "editor_link/link/conn.hpp"
#include "link_support.hpp"

namespace link_test {
namespace {

using namespace corvane_editor;

class ConnTest : public LinkTest {};

TEST_F(ConnTest, ThreeMebibytesGoOutInThreeWritesOfOneMebibyte) {
  auto [sock, c] = fake_conn();
  std::string line(3 * 1048576 - 1, 'x');
  line.reserve(line.size() + 1);  // room for its line feed, as encoded messages have
  c->send_line(std::move(line));
  sock->sends = {{IoStatus::ok, ALL}, {IoStatus::ok, ALL}, {IoStatus::ok, ALL}};
  c->flush();
  EXPECT_EQ(sock->send_sizes, (std::vector<std::size_t>{1048576, 1048576, 1048576}));
  EXPECT_TRUE(c->pending().empty());
  EXPECT_FALSE(c->closed);
}

TEST_F(ConnTest, AQueueWrittenOverManyFlushesKeepsItsOrderWithLinesQueuedMeanwhile) {
  auto [sock, c] = fake_conn();
  std::string big(3 * 1048576, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = char('a' + i / 4096 % 26);
  c->send_line(std::string(big));
  std::string expected = big + "\n";
  // Partial writes end inside blocks, with lines queued between writes.
  for (int i = 0; i < 6; ++i) {
    sock->sends = {{IoStatus::ok, 700000}, {IoStatus::would_block, 0}};
    c->flush();
    c->send(Json{{"t", i}});
    expected += "{\"t\":" + std::to_string(i) + "}\n";
    EXPECT_EQ(c->pending(), std::string_view(expected).substr(sock->written.size()));
    EXPECT_EQ(c->pending_size(), expected.size() - sock->written.size());
  }
  std::string tail(2 * 1048576, 'y');
  tail.reserve(4 * 1048576);
  c->send_line(std::move(tail));
  expected += std::string(2 * 1048576, 'y') + "\n";
  sock->sends.assign(8, {IoStatus::ok, ALL});
  c->flush();
  EXPECT_EQ(sock->written.size(), expected.size());
  EXPECT_TRUE(sock->written == expected);
  EXPECT_TRUE(c->pending().empty());
  EXPECT_FALSE(c->closed);
}

TEST_F(ConnTest, ABigMessageGoesOutFromWhereItWasBuiltWithoutBeingCopiedOrMoved) {
  // A snapshot behind a short line, written a part at a time while short lines keep coming: every
  // write takes its bytes from the message's own block, right after the last write's, and only the
  // short lines are copied.
  auto [sock, c] = fake_conn();
  c->send(Json{{"t", "a"}});
  std::string big(8 * 1048576, 'x');
  big.reserve(big.size() + 1);
  const char* const at = big.data();
  c->send_line(std::move(big));
  std::size_t short_bytes = 10;
  EXPECT_EQ(c->copied_bytes(), short_bytes);
  std::size_t flushes = 0;
  while (sock->written.size() < 10 + 8 * 1048576 + 1) {
    const std::size_t sends_before = sock->send_from.size(), written_before = sock->written.size();
    sock->sends = {{IoStatus::ok, 700000}, {IoStatus::would_block, 0}};
    c->flush();
    EXPECT_EQ(c->copied_bytes(), short_bytes);  // a flush copies nothing
    // The write of this flush that fell inside the big message started where the last one ended.
    if (written_before >= 10) {
      EXPECT_EQ(sock->send_from[sends_before], at + (written_before - 10));
    }
    c->send(Json{{"t", "b"}});
    short_bytes += 10;
    ASSERT_LT(++flushes, 100u);
  }
  sock->sends = {{IoStatus::ok, ALL}};
  c->flush();
  EXPECT_EQ(c->copied_bytes(), short_bytes);
  EXPECT_EQ(sock->written.size(), short_bytes + 8 * 1048576 + 1);
  EXPECT_EQ(c->pending_size(), 0u);
}

TEST_F(ConnTest, FlushKeepsUnwrittenBytesInOrderAndStopsWithoutErrorOnWouldBlockOrInterruption) {
  auto [sock, c] = fake_conn();
  c->send(Json{{"t", "a"}});
  c->send(Json{{"t", "b"}});
  std::string all(c->pending());
  EXPECT_EQ(all, "{\"t\":\"a\"}\n{\"t\":\"b\"}\n");

  sock->sends = {{IoStatus::would_block, 0}};
  c->flush();  // blocks at once: nothing moves
  EXPECT_EQ(c->pending(), all);

  sock->sends = {{IoStatus::ok, 5}, {IoStatus::interrupted, 0}};
  c->flush();  // part of a line, then interrupted
  EXPECT_EQ(c->pending(), all.substr(5));
  EXPECT_FALSE(c->closed);

  sock->sends = {{IoStatus::ok, 0}};
  c->flush();  // a zero-byte write stops too
  EXPECT_EQ(c->pending(), all.substr(5));

  sock->sends = {{IoStatus::ok, ALL}};
  c->flush();
  EXPECT_EQ(sock->written, all);
  EXPECT_TRUE(c->pending().empty());
}

TEST_F(ConnTest, LinesQueueInOrderWhateverRoomTheyCarry) {
  // A line of any length behind a short one, with and without spare room of its own: short lines
  // are joined into blocks, long ones go in as they are, their line feed beside them when they
  // have no room for it.
  for (std::size_t size : {std::size_t{4096}, OUT_JOIN_BYTES - 1, OUT_JOIN_BYTES, OUT_BLOCK_BYTES, 3 * OUT_BLOCK_BYTES})
    for (std::size_t spare : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(spare) + " spare");
      auto [sock, c] = fake_conn();
      c->send(Json{{"t", "a"}});
      std::string line(size, 'x');
      line.reserve(line.size() + spare);
      c->send_line(std::move(line));
      c->send_line("y");
      const bool joined = size + 1 <= OUT_JOIN_BYTES;
      EXPECT_EQ(c->copied_bytes(), 10 + 2 + (joined ? size + 1 : spare == 0 ? 1 : 0));
      sock->sends.assign(4, {IoStatus::ok, ALL});  // one write per block
      c->flush();
      EXPECT_TRUE(sock->written == "{\"t\":\"a\"}\n" + std::string(size, 'x') + "\ny\n");
      EXPECT_EQ(c->pending_size(), 0u);
    }
}

TEST_F(ConnTest, ASocketErrorClosesOnceAndLeavesTheRestUnwritten) {
  auto [sock, c] = fake_conn();
  c->send(Json{{"t", "a"}});
  sock->sends = {{IoStatus::error, 0}};
  c->flush();
  EXPECT_TRUE(c->closed);
  EXPECT_EQ(sock->closes, 1);
  EXPECT_FALSE(c->pending().empty());
  c->flush();  // closed: no more socket calls
  EXPECT_EQ(sock->send_sizes.size(), 1u);
  c->close();
  EXPECT_EQ(sock->closes, 1);
  c->send(Json{{"t", "late"}});  // still appends, to no effect
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ConnTest, ReadSplitsLinesAcrossChunksSkipsBlanksAndWarnsOnBadLines) {
  auto [sock, c] = fake_conn();
  sock->recvs = {{IoStatus::ok, 0, "{\"t\":\"a\"}\n{\"t\":\"b\",\"x\""},
                 {IoStatus::interrupted, 0, ""}};
  auto first = c->read();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["t"], "a");
  EXPECT_EQ(c->rbuf, "{\"t\":\"b\",\"x\"");

  sock->recvs = {{IoStatus::ok, 0, ":1}\r\n\n   \t\r\nnot json\n[1,2]\n\"text\"\n{\"t\":\"c\"}\n{\"t\":\"d"}};
  auto second = c->read();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], (Json{{"t", "b"}, {"x", 1}}));
  EXPECT_EQ(second[1]["t"], "c");
  EXPECT_EQ(c->rbuf, "{\"t\":\"d");  // the unfinished line waits
  auto w = warnings();
  ASSERT_EQ(w.size(), 3u);  // the invalid line and the two values that are not objects
  for (const auto& l : w) EXPECT_EQ(l.rfind("[Tremsel] bad message: ", 0), 0u) << l;
  EXPECT_FALSE(c->closed);
}

TEST_F(ConnTest, PeerCloseStillReturnsTheCompleteLinesAndAResetCloses) {
  auto [sock, c] = fake_conn();
  sock->recvs = {{IoStatus::ok, 0, "{\"t\":\"last\"}\n{\"t\":\"cut"}, {IoStatus::ok, 0, ""}};
  auto got = c->read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(c->closed);
  EXPECT_TRUE(c->read().empty());

  auto [sock2, c2] = fake_conn();
  sock2->recvs = {{IoStatus::error, 0, ""}};
  EXPECT_TRUE(c2->read().empty());
  EXPECT_TRUE(c2->closed);
}

TEST_F(ConnTest, ALineLongerThanTheLimitClosesWithABadMessageWarning) {
  auto [sock, c] = fake_conn();
  c->limits.max_line_bytes = 64;
  sock->recvs = {{IoStatus::ok, 0, "{\"t\":\"ok\"}\n" + std::string(40, ' ')}, {IoStatus::ok, 0, std::string(40, 'y')}};
  auto got = c->read();
  ASSERT_EQ(got.size(), 1u);  // what came complete before still counts
  EXPECT_TRUE(c->closed);
  EXPECT_TRUE(c->rbuf.empty());
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("[Tremsel] bad message: ", 0), 0u);

  // A long line that completes within one chunk is refused the same way.
  auto [sock2, c2] = fake_conn();
  c2->limits.max_line_bytes = 64;
  sock2->recvs = {{IoStatus::ok, 0, std::string(60, ' ') + "\n" + std::string(70, ' ') + "\n"}};
  c2->read();
  EXPECT_TRUE(c2->closed);
}

// A long line that arrives over many reads is decoded in its place: after the lines that came
// before it, before those that came after it in the same chunks; one that grows past the limit
// while it arrives closes the connection.
TEST_F(ConnTest, ALongLineOverManyReadsKeepsItsPlaceAndItsLimit) {
  std::string lng = "{\"t\":\"long\",\"v\":[";
  for (int i = 0; i < 150000; ++i) lng += (i ? "," : "") + std::to_string(1000000 + i);
  lng += "]}";
  const std::size_t third = lng.size() / 3;
  auto [sock, c] = fake_conn();
  sock->recvs = {{IoStatus::ok, 0, "{\"t\":\"a\"}\n" + lng.substr(0, third)},
                 {IoStatus::ok, 0, lng.substr(third, third)},
                 {IoStatus::ok, 0, lng.substr(2 * third) + "\n{\"t\":\"b\"}\n{\"t\":\"c"}};
  std::vector<Json> got;
  for (int i = 0; i < 50 && got.size() < 3; ++i)
    for (Json& m : c->read()) got.push_back(std::move(m));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["t"], "a");
  EXPECT_EQ(corvane::encode(got[1]), lng);
  EXPECT_EQ(got[2]["t"], "b");
  EXPECT_EQ(c->rbuf, "{\"t\":\"c");
  EXPECT_FALSE(c->closed);

  // A long text member is decoded over several calls when the budget is spent after each slice.
  std::string text_line = "{\"t\":\"synced\",\"x\":\"";
  for (int i = 0; i < 40000; ++i) text_line += "ab\\u00e9\\ud83d\\ude00\\\"\\\\\\n";
  text_line += "\"}";
  auto [sock4, c4] = fake_conn();
  c4->limits.decode_budget_s = 0;
  sock4->recvs = {{IoStatus::ok, 0, text_line + "\n"}};
  std::vector<Json> texts;
  int calls = 0;
  for (; calls < 100 && texts.empty(); ++calls) texts = c4->read();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0] == corvane::decode(text_line));
  EXPECT_GE(calls, 4);

  // A long blank line is skipped without a word, like a short one.
  auto [sock3, c3] = fake_conn();
  sock3->recvs = {{IoStatus::ok, 0, std::string(300000, ' ')}, {IoStatus::ok, 0, std::string(300000, '\t') + "\n{\"t\":\"z\"}\n"}};
  std::vector<Json> after_blank;
  for (int i = 0; i < 50 && after_blank.empty(); ++i) after_blank = c3->read();
  ASSERT_EQ(after_blank.size(), 1u);
  EXPECT_EQ(after_blank[0]["t"], "z");
  EXPECT_TRUE(warnings().empty());

  auto [sock2, c2] = fake_conn();
  c2->limits.max_line_bytes = lng.size() / 2;
  sock2->recvs = {{IoStatus::ok, 0, lng.substr(0, third)}, {IoStatus::ok, 0, lng.substr(third, third)}};
  c2->read();
  EXPECT_TRUE(c2->closed);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("[Tremsel] bad message: a line longer than", 0), 0u);

  // A long number is decoded over several calls too: a float is read, an integer that long is a bad
  // message quoted by its head, and the line after it is read.
  const std::string digits(300000, '1');
  auto [sock5, c5] = fake_conn();
  c5->limits.decode_budget_s = 0;
  sock5->recvs = {{IoStatus::ok, 0, "{\"t\":\"synced\",\"x\":0." + digits + "}\n{\"t\":\"synced\",\"x\":" + digits +
                                        "}\n{\"t\":\"after\"}\n"}};
  std::vector<Json> numbers;
  calls = 0;
  for (; calls < 1000 && numbers.size() < 2; ++calls)
    for (Json& m : c5->read()) numbers.push_back(std::move(m));
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0]["x"], 0.1111111111111111);
  EXPECT_EQ(numbers[1]["t"], "after");
  EXPECT_GE(calls, 4);
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings()[1].rfind("[Tremsel] bad message: integer 1111", 0), 0u) << warnings()[1].substr(0, 200);
  EXPECT_LT(warnings()[1].size(), 200u);
}

// --- bounds ----------------------------------------------------------------------------------

TEST_F(ConnTest, ReadTakesAtMostItsByteBudgetPerCallAndKeepsOrderAcrossCalls) {
  auto [sock, c] = fake_conn();
  c->limits.read_bytes_per_step = 16;
  // Six 10-byte lines, then one line longer than the budget, arriving in pieces of at most 16.
  std::string all;
  for (int i = 0; i < 6; ++i) all += "{\"t\":\"" + std::to_string(i) + "\"}\n";
  all += "{\"t\":\"long\",\"x\":\"" + std::string(30, 'y') + "\"}\n";
  for (std::size_t i = 0; i < all.size(); i += 16) sock->recvs.push_back({IoStatus::ok, 0, all.substr(i, 16)});
  const std::size_t pieces = sock->recvs.size();

  std::vector<std::string> got;
  for (int call = 0; call < 20 && got.size() < 7; ++call) {
    std::size_t before = sock->recvs.size();
    for (const Json& m : c->read()) got.push_back(m["t"]);
    EXPECT_LE(before - sock->recvs.size(), 1u) << "one budget's worth per call";
  }
  EXPECT_EQ(got, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "long"}));
  EXPECT_TRUE(sock->recvs.empty());
  EXPECT_GE(pieces, 4u);
  EXPECT_FALSE(c->closed);
  EXPECT_GT(state().limit_hits.read_budget, 0);
}

TEST_F(ConnTest, DecodingStopsAtItsTimeBudgetAndABacklogLeavesTheRestInTheSocket) {
  auto [sock, c] = fake_conn();
  c->limits.read_bytes_per_step = 20;
  c->limits.decode_budget_s = 0;  // spent after the first line of every call
  for (const char* t : {"a", "b", "c", "d", "e"}) sock->recvs.push_back({IoStatus::ok, 0, std::string("{\"t\":\"") + t + "\"}\n"});
  auto types = [&] {
    std::string out;
    for (const Json& m : c->read()) out += m["t"].get<std::string>();
    return out;
  };
  EXPECT_EQ(types(), "a");  // two lines taken, one decoded
  EXPECT_EQ(types(), "b");  // two more taken
  EXPECT_EQ(sock->recvs.size(), 1u);
  EXPECT_EQ(types(), "c");  // a budget's worth is waiting: the socket is left alone
  EXPECT_EQ(sock->recvs.size(), 1u);
  EXPECT_EQ(types(), "d");
  EXPECT_EQ(types(), "e");
  EXPECT_EQ(types(), "");
  EXPECT_GT(state().limit_hits.decode_budget, 0);
}

TEST_F(ConnTest, OutputPastTheHardCapOrPastTheSoftCapForTooLongClosesTheConnection) {
  // Hard cap: the message that would pass it closes the connection, and nothing more is queued.
  auto [sock, c] = fake_conn();
  c->limits.max_wbuf_bytes = 100;
  c->limits.soft_wbuf_bytes = 1000;
  for (int i = 0; i < 20; ++i) c->send(Json{{"t", "resync"}});  // 16 bytes each; the peer never reads
  EXPECT_TRUE(c->closed);
  EXPECT_TRUE(c->pending().empty());
  EXPECT_EQ(state().limit_hits.output_hard_cap, 1);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0],
            "[Tremsel] closed the connection from 127.0.0.1:4242: more than 100 bytes of output unsent (it is not "
            "reading)");

  // Soft cap: above it for less than the allowed time is fine; staying above it closes.
  auto [sock2, c2] = fake_conn();
  c2->limits.max_wbuf_bytes = 1000;
  c2->limits.soft_wbuf_bytes = 40;
  c2->limits.soft_wbuf_s = 5.0;
  for (int i = 0; i < 4; ++i) c2->send(Json{{"t", "resync"}});
  c2->flush();  // the socket takes nothing
  clk.advance(4.9);
  c2->flush();
  EXPECT_FALSE(c2->closed);
  clk.advance(0.2);
  c2->flush();
  EXPECT_TRUE(c2->closed);
  EXPECT_EQ(state().limit_hits.output_soft_cap, 1);

  // Draining below the soft cap starts the count afresh.
  auto [sock3, c3] = fake_conn();
  c3->limits.soft_wbuf_bytes = 40;
  c3->limits.soft_wbuf_s = 5.0;
  for (int i = 0; i < 4; ++i) c3->send(Json{{"t", "resync"}});
  c3->flush();
  clk.advance(4.0);
  sock3->sends = {{IoStatus::ok, 40}};
  c3->flush();  // 24 bytes left: below the cap
  for (int i = 0; i < 2; ++i) c3->send(Json{{"t", "resync"}});
  c3->flush();
  clk.advance(4.0);
  c3->flush();
  EXPECT_FALSE(c3->closed);
}

TEST_F(ConnTest, SendWritesOneAsciiLinePerMessage) {
  auto [sock, c] = fake_conn();
  c->send(Json{{"t", "xf"}, {"items", Json::array()}});
  EXPECT_EQ(c->pending(), "{\"t\":\"xf\",\"items\":[]}\n");
  EXPECT_EQ(c->pending_size(), 22u);
  sock->sends = {{IoStatus::ok, ALL}};
  c->flush();
  c->send(Json{{"t", "n"}, {"s", "caf\xc3\xa9\nx"}});
  EXPECT_EQ(c->pending(), "{\"t\":\"n\",\"s\":\"caf\\u00e9\\nx\"}\n");
}

TEST_F(ConnTest, NagleRefusalIsIgnored) {
  auto s = std::make_unique<FakeSocket>();
  s->fail_nodelay = true;
  Conn c(std::move(s), PeerAddr{"127.0.0.1", 1});
  EXPECT_FALSE(c.closed);
}

TEST_F(ConnTest, SendGoesToAnOpenLinkOnlyAndSilently) {
  _send(Json{{"t", "x"}});  // no link: nothing, no log
  auto [sock, c] = fake_conn();
  state().conn = c;
  _send(Json{{"t", "x"}});
  EXPECT_EQ(c->pending(), "{\"t\":\"x\"}\n");
  c->close();
  _send(Json{{"t", "y"}});
  EXPECT_EQ(c->pending(), "{\"t\":\"x\"}\n");
  EXPECT_TRUE(ed.output_log.lines().empty());
}

TEST_F(ConnTest, RealLoopbackCarriesLinesBothWays) {
  Listener l;
  int p = free_port();
  ASSERT_TRUE(l.bind(HOST, p));
  l.listen(2);
  l.set_nonblocking();
  EXPECT_EQ(l.accept().status, IoStatus::would_block);
  Client blender(p);
  Accepted a = l.accept();
  ASSERT_TRUE(a.sock);
  EXPECT_EQ(a.addr.host, "127.0.0.1");
  EXPECT_EQ(a.addr.port, blender.local_port);
  Conn c(std::move(a.sock), a.addr);
  EXPECT_TRUE(c.read().empty());  // nothing yet: would block, still open
  EXPECT_FALSE(c.closed);

  blender.send_raw("{\"t\":\"a\"}\n{\"t\":");
  blender.send_raw("\"b\"}\n");
  std::vector<Json> got;
  for (int i = 0; i < 100 && got.size() < 2; ++i) {
    auto more = c.read();
    got.insert(got.end(), more.begin(), more.end());
    if (got.size() < 2) usleep(2000);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["t"], "b");

  c.send(Json{{"t", "hi"}});
  c.flush();
  EXPECT_EQ(blender.line(), "{\"t\":\"hi\"}");

  blender.send_raw("{\"t\":\"bye\"}\n");
  blender.close();
  got.clear();
  for (int i = 0; i < 100 && !c.closed; ++i) {
    auto more = c.read();
    got.insert(got.end(), more.begin(), more.end());
    if (!c.closed) usleep(2000);
  }
  EXPECT_TRUE(c.closed);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["t"], "bye");
}

// --- coalescing -----------------------------------------------------------------------------

Json msg(const char* t, Json extra = Json::object()) {
  Json m{{"t", t}};
  for (auto& [k, v] : extra.items()) m[k] = v;
  return m;
}

TEST_F(ConnTest, CoalesceKeepsTheNewestOfEachKeyInItsPlace) {
  struct Case {
    const char* name;
    std::vector<Json> in;
    std::vector<Json> out;
  };
  Json P = "P", Q = "Q";
  std::vector<Case> cases = {
      {"empty", {}, {}},
      {"one", {msg("cam", {{"n", 1}})}, {msg("cam", {{"n", 1}})}},
      {"cam xf cam", {msg("cam", {{"n", 1}}), msg("xf"), msg("cam", {{"n", 2}})}, {msg("xf"), msg("cam", {{"n", 2}})}},
      {"tex P Q P",
       {msg("tex", {{"path", P}, {"n", 1}}), msg("tex", {{"path", Q}}), msg("tex", {{"path", P}, {"n", 2}})},
       {msg("tex", {{"path", Q}}), msg("tex", {{"path", P}, {"n", 2}})}},
      {"mat_params merged",
       {msg("mat_params", {{"path", P}, {"params", {{"a", 1}, {"b", 1}}}, {"v", 1}}),
        msg("mat_params", {{"path", P}, {"params", {{"b", 2}}}, {"v", 2}})},
       {msg("mat_params", {{"path", P}, {"params", {{"a", 1}, {"b", 2}}}, {"v", 2}})}},
      {"mat splits mat_params",
       {msg("mat_params", {{"path", P}, {"params", {{"a", 1}}}}), msg("mat", {{"path", P}}),
        msg("mat_params", {{"path", P}, {"params", {{"a", 2}}}})},
       {msg("mat_params", {{"path", P}, {"params", {{"a", 1}}}}), msg("mat", {{"path", P}}),
        msg("mat_params", {{"path", P}, {"params", {{"a", 2}}}})}},
      {"mat does not split tex",
       {msg("tex", {{"path", P}, {"n", 1}}), msg("mat"), msg("tex", {{"path", P}, {"n", 2}})},
       {msg("mat"), msg("tex", {{"path", P}, {"n", 2}})}},
      {"survivor without params carries the merged map",
       {msg("mat_params", {{"path", P}}), msg("mat_params", {{"path", P}, {"x", 1}})},
       {msg("mat_params", {{"path", P}, {"x", 1}, {"params", Json::object()}})}},
      {"params that is not an object counts as empty",
       {msg("mat_params", {{"path", P}, {"params", {{"a", 1}}}}), msg("mat_params", {{"path", P}, {"params", 7}})},
       {msg("mat_params", {{"path", P}, {"params", {{"a", 1}}}})}},
      {"phys without id share a key", {msg("phys", {{"n", 1}}), msg("phys", {{"n", 2}})}, {msg("phys", {{"n", 2}})}},
      {"phys by id", {msg("phys", {{"id", "a"}}), msg("phys", {{"id", "b"}})}, {msg("phys", {{"id", "a"}}), msg("phys", {{"id", "b"}})}},
      {"coll keyed by asset alone",
       {msg("coll", {{"asset", "A"}, {"shape", "BOX"}}), msg("coll", {{"asset", "A"}, {"shape", "HULL"}})},
       {msg("coll", {{"asset", "A"}, {"shape", "HULL"}})}},
      {"numeric keys compare by value",
       {msg("phys", {{"id", 1}}), msg("phys", {{"id", 1.0}})},
       {msg("phys", {{"id", 1.0}})}},
      {"identical xf both stay", {msg("xf"), msg("xf")}, {msg("xf"), msg("xf")}},
      {"exposure", {msg("exposure", {{"v", 1}}), msg("exposure", {{"v", 2}})}, {msg("exposure", {{"v", 2}})}},
  };
  // Keys are hashed keyed; with every key in one bucket (what keys chosen against a known key would
  // make of them) the result is the same.
  for (const bool one_bucket : {false, true}) {
    std::optional<corvane::HashSeam> seam;
    if (one_bucket) seam.emplace(corvane::HashSeam::one_bucket);
    for (const auto& c : cases) {
      auto before = c.in;
      EXPECT_EQ(_coalesce(c.in), c.out) << c.name << (one_bucket ? ", one bucket" : "");
      EXPECT_EQ(c.in, before) << c.name << ": the given batch changed";
    }
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ConnTest, CoalesceDropsMessagesThatCannotBeKeyedAndKeepsTheRest) {
  std::vector<Json> in = {msg("tex", {{"path", Json::array({1})}}), msg("xf"), msg("phys", {{"id", {{"a", 1}}}}),
                          msg("cam")};
  EXPECT_EQ(_coalesce(in), (std::vector<Json>{msg("xf"), msg("cam")}));
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings()[0].rfind("[Tremsel] bad message: ", 0), 0u);
  // Also alone in its batch.
  EXPECT_TRUE(_coalesce({msg("coll", {{"asset", Json::array()}})}).empty());
  EXPECT_TRUE(_coalesce({Json::array({1, 2}), msg("xf")}).size() == 1);
}

}  // namespace
}  // namespace link_test
