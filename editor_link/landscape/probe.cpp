#include "editor_link/landscape/probe.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "editor_link/landscape/digests.hpp"
#include "editor_link/landscape/heights.hpp"
#include "editor_link/landscape/paint.hpp"
#include "editor_link/landscape/send_job.hpp"
#include "editor_link/landscape/snap.hpp"
#include "editor_link/landscape/terrain.hpp"
#include "editor_link/link/conn.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/link/guard.hpp"
#include "editor_link/link/neighbours.hpp"
#include "editor_link/log.hpp"
#include "editor_link/scene/actors.hpp"
#include "headless/map_package.hpp"
#include "headless/rendering.hpp"

namespace corvane_editor {

using corvane::Json;
using unreal::Ref;

// The landscape a pass is reading: its heights image, then each paint image, a slice of rows at a
// time, each digested as the file an export would write (no file is written).
struct ProbedLandscape {
  std::string aid;
  Ref<unreal::Landscape> land;
  TerrainLayout lay;
  // Its send record when the probe began: a send meanwhile starts the probe again.
  long long rev = 0, prev = 0;
  std::string md5;
  std::optional<std::string> pmd5;
  bool paint = false;                     // reading the paint images (else the heights)
  long long row = 0;                      // the next row of the image being read
  std::unique_ptr<RowsDigest> digest;     // of the image being read
  std::vector<PaintLayerEntry> lays;
  std::size_t group = 0;                  // first layer of the paint image being read
  std::map<std::string, std::string> files;  // paint image name -> content digest
};

// A pass: the landscapes with a send record when it began, in the records' order.
struct ProbePass {
  std::optional<std::set<std::string>> dirty;  // package names dirty then; nothing: no filter
  std::vector<std::string> aids;
  std::size_t next = 0;  // the next landscape to begin
  std::unique_ptr<ProbedLandscape> cur;
};

namespace {

// Ends the send under way, clearing its busy notice.
void end_send() {
  state().ter_send.reset();
  _busy(std::nullopt);
}

// Goes on with the send under way, or begins the first queued one, until the frame's budget is
// spent; false when there is neither. Whatever fails under a send, Blender gets the error form:
// it asks only once.
bool serve_queue() {
  S& s = state();
  const double deadline = corvane::clock::now() + TER_SEND_BUDGET_S;
  if (!s.ter_send) {
    auto& q = s.ter_q;
    if (q.empty()) return false;
    const TerrainRequest r = q.front();
    q.pop_front();
    std::string why;
    const auto land = _ter_landscape(r.id, why);
    if (land.expired()) {  // gone while it waited (a level switch), or never one
      _ter_send_failed(r.id, why, r.paint_only);
      return true;
    }
    std::shared_ptr<TerrainSendJob> job;
    bool paint_form = r.paint_only;
    try {
      if (const auto err = guarded([&] {
            // A paint-only send of a landscape without paint layers is a full send with colour and
            // paint echo. Only full sends show the busy notice.
            bool full = !r.paint_only;
            if (r.paint_only) job = begin_terrain_paint_send(r.id, land, r.color, full);
            if (!full) return;
            paint_form = false;
            _busy(std::string("sending the landscape"));
            job = r.paint_only ? begin_terrain_send(r.id, land, true, false, true)
                               : begin_terrain_send(r.id, land, r.color, r.echo, r.paint_echo);
          })) {
        end_send();
        _ter_send_failed(r.id, *err, paint_form);
        return true;
      }
    } catch (...) {
      end_send();
      throw;
    }
    if (!job) {  // answered already: nothing of it is loaded
      end_send();
      return true;
    }
    s.ter_send = job;
  }
  const std::shared_ptr<TerrainSendJob> job = s.ter_send;  // outlives end_send below
  // Up again should a handler's notice have replaced it meanwhile.
  if (!terrain_send_paint_only(*job)) _busy(std::string("sending the landscape"));
  bool done = false;
  try {
    if (const auto err = guarded([&] { done = advance_terrain_send(*job, deadline); })) {
      end_send();
      _ter_send_failed(terrain_send_id(*job), *err, terrain_send_paint_only(*job));
      return true;
    }
  } catch (...) {
    end_send();
    throw;
  }
  if (done) end_send();
  return true;
}

}  // namespace

void _ter_client_gone() {
  S& s = state();
  if (!s.ter_send) return;
  const TerrainRequest r = terrain_send_request(*s.ter_send);
  s.ter_send.reset();
  auto& q = s.ter_q;
  std::erase_if(q, [&](const TerrainRequest& o) {
    return o.id == r.id && o.color == r.color && o.echo == r.echo && o.paint_echo == r.paint_echo &&
           o.paint_only == r.paint_only;
  });
  q.push_front(r);
}

namespace {

const TerrainSendState* record_of(const std::string& aid) {
  for (const auto& [id, rec] : state().ter)
    if (id == aid) return &rec;
  return nullptr;
}

void queue_send(const std::string& aid) { state().ter_q.push_back({aid, true, false}); }

void count_work(long long rows) {
  if (auto& w = _ter_probe_work()) w(rows);
}

// Looks one landscape up: passed over, queued at once when its extent changed, or its probe begun.
void begin_landscape(ProbePass& pass, const std::string& aid) {
  count_work(0);
  const TerrainSendState* rec = record_of(aid);
  const auto land = _find_actor(aid).cast<unreal::Landscape>();
  if (!rec || land.expired() || !rec->md5 || rec->md5->empty()) return;
  const auto parts = _land_parts(land);
  if (pass.dirty) {
    bool any = false;
    for (const auto& p : parts) any = any || pass.dirty->count(p->get_package()->get_name()) > 0;
    if (!any) return;
  }
  const auto lay = _land_layout(land, parts);
  if (!lay || lay->ext != rec->ext) {
    queue_send(aid);
    return;
  }
  check_render_size(lay->width(), lay->height());
  auto p = std::make_unique<ProbedLandscape>();
  p->aid = aid;
  p->land = land;
  p->lay = *lay;
  p->rev = rec->rev;
  p->prev = rec->prev;
  p->md5 = *rec->md5;
  p->pmd5 = rec->pmd5;
  p->digest = std::make_unique<RowsDigest>(static_cast<std::uint32_t>(lay->width()));
  pass.cur = std::move(p);
}

// Ends the landscape's probe, queueing it when it changed. A layout that changed while the rows were
// read makes a digest of two layouts: the landscape is queued as for a changed extent.
void end_landscape(ProbePass& pass, bool changed) {
  const ProbedLandscape& p = *pass.cur;
  const auto lay = _land_layout(p.land);
  if (changed || !lay || lay->ext != p.lay.ext || lay->bases != p.lay.bases) queue_send(p.aid);
  pass.cur.reset();
}

// The rows of the next slice of an image of the landscape's size.
long long slice_rows(const ProbedLandscape& p) {
  return std::min(p.lay.height() - p.row, std::max(1LL, TER_PROBE_SLICE_PIXELS / p.lay.width()));
}

// Feeds each rendered band to the digest of the image being read.
std::function<void(unreal::TextureRenderTarget2D&)> into_digest(ProbedLandscape& p) {
  return [&p](unreal::TextureRenderTarget2D& rt) {
    p.digest->add(rt.pixels().data(), static_cast<std::size_t>(rt.size_y));
  };
}

void heights_slice(ProbePass& pass) {
  ProbedLandscape& p = *pass.cur;
  const long long rows = slice_rows(p);
  count_work(rows);
  render_height_rows(p.land, p.lay, static_cast<int>(p.row), static_cast<int>(rows), into_digest(p));
  p.row += rows;
  if (p.row < p.lay.height()) return;
  if (p.digest->finish_hex() != p.md5) return end_landscape(pass, true);
  // The costlier paint images only when the heights are unchanged.
  p.lays = _ter_layers(p.land);
  if (p.lays.empty()) return end_landscape(pass, false);
  p.paint = true;
  p.row = 0;
  p.digest = std::make_unique<RowsDigest>(static_cast<std::uint32_t>(p.lay.width()));
}

// The paint images are the files _ter_export_layers would write, four layers to an image.
void paint_slice(ProbePass& pass) {
  ProbedLandscape& p = *pass.cur;
  std::optional<bool> changed;  // decided once the last image is read
  try {
    const std::size_t n = std::min<std::size_t>(4, p.lays.size() - p.group);
    const std::vector<PaintLayerEntry> group(p.lays.begin() + static_cast<std::ptrdiff_t>(p.group),
                                             p.lays.begin() + static_cast<std::ptrdiff_t>(p.group + n));
    const long long rows = slice_rows(p);
    count_work(rows);
    render_paint_rows(p.land, p.lay, group, static_cast<int>(p.row), static_cast<int>(rows), into_digest(p));
    p.row += rows;
    if (p.row < p.lay.height()) return;
    // Named as the probe's files would be: the paint digest takes the images in path order, and
    // within one folder that is the order of the names.
    p.files[_ter_digest6(p.aid) + "_pprobe_w" + std::to_string(p.group / 4) + ".png"] = p.digest->finish_hex();
    p.group += 4;
    p.row = 0;
    if (p.group < p.lays.size()) return;
    changed = !p.pmd5 || paint_md5_of(p.files) != *p.pmd5;
  } catch (const corvane::Error& e) {
    // A paint probe that fails counts as unchanged.
    _warn("paint layers of " + p.land->get_actor_label() + ": " + e.what());
    changed = false;
  }
  end_landscape(pass, *changed);
}

void probe_slice(ProbePass& pass) {
  ProbedLandscape& p = *pass.cur;
  if (p.land.expired()) {  // deleted meanwhile: nothing left to send
    pass.cur.reset();
    return;
  }
  const TerrainSendState* rec = record_of(p.aid);
  if (!rec || rec->rev != p.rev || rec->prev != p.prev) {  // sent meanwhile: against the new record
    pass.cur.reset();
    --pass.next;
    return;
  }
  if (p.paint) paint_slice(pass);
  else heights_slice(pass);
}

// Runs the pass under way until the frame's budget is spent, between two units of work; lets it go
// once it is done. A failure ends the pass, as it would end one run in a single frame.
void advance_pass(double deadline) {
  S& s = state();
  try {
    while (corvane::clock::now() < deadline) {
      ProbePass& pass = *s.ter_pass;
      if (pass.cur) probe_slice(pass);
      else if (pass.next < pass.aids.size()) begin_landscape(pass, pass.aids[pass.next++]);
      else break;
    }
  } catch (...) {
    s.ter_pass.reset();
    throw;
  }
  if (!s.ter_pass->cur && s.ter_pass->next >= s.ter_pass->aids.size()) s.ter_pass.reset();
}

std::shared_ptr<ProbePass> new_pass() {
  auto pass = std::make_shared<ProbePass>();
  try {
    std::set<std::string> names;
    for (const auto& p : unreal::EditorLoadingAndSavingUtils::get_dirty_map_packages()) names.insert(p->get_name());
    pass->dirty = std::move(names);
  } catch (const corvane::Error&) {
    pass->dirty.reset();  // no filter
  }
  for (const auto& [aid, rec] : state().ter) pass->aids.push_back(aid);
  return pass;
}

}  // namespace

std::function<void(long long)>& _ter_probe_work() {
  static std::function<void(long long)> w;
  return w;
}

void _ter_tick() {
  S& s = state();
  if (!s.ter_snap.empty()) _ter_snap_tick();
  if (serve_queue()) return;
  if (s.ter.empty()) return;
  const double now = corvane::clock::now();
  const bool in_unreal = neighbours().user_in_unreal ? neighbours().user_in_unreal() : false;
  if (in_unreal) {
    // A pass under way waits too: the user's edits now are for the next pass, which this marks due.
    s.ter_ue_t = now;
    return;
  }
  if (!s.ter_pass) {
    if (s.ter_ue_t <= s.ter_probe_t) return;
    if (now - s.ter_check_t < TER_CHECK) return;
    s.ter_check_t = s.ter_probe_t = now;
    s.ter_pass = new_pass();
  }
  advance_pass(now + TER_PROBE_BUDGET_S);
}

}  // namespace corvane_editor
