#pragma once
// Binary FBX scenes whose objects are linked many times over, shared by the import tests (at small
// sizes, for what they import as) and the bench that times them at full size: stacks that share
// one animation layer, models that share one (skinned) geometry, a skin linked again and again;
// and large n-gons as Blender writes them.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/fbx_records.hpp"

namespace corvane_test {

using bench_fbx::Rec;

// An object record: id, "Name\0\1Class", sub-class, and its children.
inline Rec fbx_object(const std::string& kind, std::int64_t id, const std::string& name, const std::string& sub,
                      std::vector<Rec> kids = {}) {
  return Rec{kind, bench_fbx::prop_l(id) + bench_fbx::prop_s(name + std::string("\0\1", 2) + kind) + bench_fbx::prop_s(sub), 3,
             std::move(kids)};
}

// A model (the reader takes a model only with a scope of its own), at `x` along the file's X.
inline Rec fbx_model(std::int64_t id, const std::string& name, const std::string& sub, double x = 0) {
  std::vector<Rec> kids{Rec{"Version", bench_fbx::prop_i(232), 1, {}}};
  if (x != 0)
    kids.push_back(Rec{"Properties70", "", 0,
                       {bench_fbx::prop70("Lcl Translation", "Lcl Translation",
                                          bench_fbx::prop_d(x) + bench_fbx::prop_d(0) + bench_fbx::prop_d(0), 3)}});
  return fbx_object("Model", id, name, sub, std::move(kids));
}

// A connection of `child` to a property of `parent`.
inline Rec fbx_property_link(std::int64_t child, std::int64_t parent, const std::string& property) {
  return Rec{"C", bench_fbx::prop_s("OP") + bench_fbx::prop_l(child) + bench_fbx::prop_l(parent) + bench_fbx::prop_s(property), 4, {}};
}

// A geometry of `side` x `side` unit squares in the file's XY plane, one polygon each.
inline Rec fbx_square(std::int64_t id, int side = 1) {
  std::vector<double> points;
  std::vector<std::int32_t> corners;
  for (int y = 0; y <= side; ++y)
    for (int x = 0; x <= side; ++x) points.insert(points.end(), {double(x), double(y), 0});
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::int32_t a = y * (side + 1) + x;
      corners.insert(corners.end(), {a, a + 1, a + side + 2, ~(a + side + 1)});
    }
  return fbx_object("Geometry", id, "Square", "Mesh",
                    {bench_fbx::array_rec("Vertices", 'd', points), bench_fbx::array_rec("PolygonVertexIndex", 'i', corners)});
}

// `stacks` animation stacks that all hold one layer of `nodes` curve nodes, each node driving one
// of `targets` models.
inline std::string stacks_sharing_a_layer_fbx(int stacks, int nodes, int targets = 1) {
  std::vector<Rec> objects{fbx_object("AnimationLayer", 2, "Layer", "")};
  std::vector<Rec> links;
  for (int t = 0; t < targets; ++t) {
    objects.push_back(fbx_model(3 + t, "Target" + std::to_string(t), "Null"));
    links.push_back(bench_fbx::connection(3 + t, 0));
  }
  for (int k = 0; k < nodes; ++k) {
    objects.push_back(fbx_object("AnimationCurveNode", 100000 + k, "T", ""));
    links.push_back(bench_fbx::connection(100000 + k, 2));
    links.push_back(fbx_property_link(100000 + k, 3 + k % targets, "Lcl Translation"));
  }
  for (int s = 0; s < stacks; ++s) {
    objects.push_back(fbx_object("AnimationStack", 1000000 + s, "Take" + std::to_string(s), ""));
    links.push_back(bench_fbx::connection(2, 1000000 + s));
  }
  return bench_fbx::fbx_file(std::move(objects), std::move(links));
}

// `models` models that all show one square skinned by `bones` bones, one cluster each; the clusters
// of odd bones weigh no vertex (they have no Indexes). The skin is linked to the geometry
// `skin_links` times over.
inline std::string shared_skinned_square_fbx(int models, int bones, int skin_links = 1) {
  std::vector<Rec> objects{fbx_square(10), fbx_object("Deformer", 11, "Skin", "Skin")};
  std::vector<Rec> links;
  for (int l = 0; l < skin_links; ++l) links.push_back(bench_fbx::connection(11, 10));
  for (int b = 0; b < bones; ++b) {
    std::vector<Rec> weights;
    if (b % 2 == 0)
      weights = {bench_fbx::array_rec("Indexes", 'i', std::vector<std::int32_t>{0, 1, 2, 3}),
                 bench_fbx::array_rec("Weights", 'd', std::vector<double>{1, 1, 1, 1})};
    objects.push_back(fbx_object("Deformer", 20000 + b, "Cluster" + std::to_string(b), "Cluster", std::move(weights)));
    objects.push_back(fbx_model(30000 + b, "Bone" + std::to_string(b), "LimbNode"));
    links.push_back(bench_fbx::connection(20000 + b, 11));
    links.push_back(bench_fbx::connection(30000 + b, 20000 + b));
    links.push_back(bench_fbx::connection(30000 + b, 0));
  }
  for (int m = 0; m < models; ++m) {
    objects.push_back(fbx_model(100000 + m, "Body" + std::to_string(m), "Mesh"));
    links.push_back(bench_fbx::connection(100000 + m, 0));
    links.push_back(bench_fbx::connection(10, 100000 + m));
  }
  return bench_fbx::fbx_file(std::move(objects), std::move(links));
}

// `models` models that all show one square of `side` x `side` squares, model m at m * side along
// the file's X.
inline std::string shared_square_fbx(int models, int side = 1) {
  std::vector<Rec> objects{fbx_square(10, side)};
  std::vector<Rec> links;
  for (int m = 0; m < models; ++m) {
    objects.push_back(fbx_model(100000 + m, "Tile" + std::to_string(m), "Mesh", m * side));
    links.push_back(bench_fbx::connection(100000 + m, 0));
    links.push_back(bench_fbx::connection(10, 100000 + m));
  }
  return bench_fbx::fbx_file(std::move(objects), std::move(links));
}

// Where a point (x, y) of an outline drawn in the file's XY plane lies in space: (x, y, 0) when
// none is given, else as a deform (a bend, a ripple) moves it.
using Place3 = std::array<double, 3> (*)(double x, double y);
inline std::array<double, 3> placed(double x, double y, Place3 place) { return place ? place(x, y) : std::array<double, 3>{x, y, 0}; }

// One model showing n-gons of the points `polygons` (each x, y pairs in the file's XY plane, in
// order, put in space by `place`), in the form Blender writes large n-gons
// (`tests/data/blender-*-files/gear_400.fbx`): their vertices floats widened to doubles, each
// polygon's corners in order, a normal for each corner.
inline std::string ngons_fbx(const std::vector<std::vector<double>>& polygons, Place3 place = nullptr) {
  std::vector<double> points, normals;
  std::vector<std::int32_t> corners;
  for (const std::vector<double>& xy : polygons) {
    for (std::size_t k = 0; k + 1 < xy.size(); k += 2) {
      corners.push_back(static_cast<std::int32_t>(points.size() / 3));
      for (const double c : placed(xy[k], xy[k + 1], place)) points.push_back(static_cast<float>(c));
      normals.insert(normals.end(), {0, 0, 1});
    }
    corners.back() = ~corners.back();
  }
  const auto text = [](const char* name, const char* v) { return Rec{name, bench_fbx::prop_s(v), 1, {}}; };
  Rec normal{"LayerElementNormal", bench_fbx::prop_i(0), 1,
             {text("MappingInformationType", "ByPolygonVertex"), text("ReferenceInformationType", "Direct"),
              bench_fbx::array_rec("Normals", 'd', normals)}};
  Rec geometry = fbx_object("Geometry", 10, "Ngon", "Mesh",
                            {bench_fbx::array_rec("Vertices", 'd', points), bench_fbx::array_rec("PolygonVertexIndex", 'i', corners),
                             std::move(normal)});
  return bench_fbx::fbx_file({std::move(geometry), fbx_model(20, "Ngon", "Mesh")}, {bench_fbx::connection(20, 0), bench_fbx::connection(10, 20)});
}
inline std::string ngon_fbx(const std::vector<double>& xy) { return ngons_fbx({xy}); }

// One model showing the n-gon of the points `xy` (put in space by `place`) `times` times over,
// every copy naming the same vertices: a hand-made file whose deflated corner list holds tens of
// millions of corners in a megabyte.
inline std::string repeated_ngon_fbx(const std::vector<double>& xy, int times, Place3 place = nullptr) {
  std::vector<double> points;
  std::vector<std::int32_t> one, corners;
  for (std::size_t k = 0; k + 1 < xy.size(); k += 2) {
    one.push_back(static_cast<std::int32_t>(points.size() / 3));
    for (const double c : placed(xy[k], xy[k + 1], place)) points.push_back(static_cast<float>(c));
  }
  one.back() = ~one.back();
  corners.reserve(one.size() * static_cast<std::size_t>(times));
  for (int t = 0; t < times; ++t) corners.insert(corners.end(), one.begin(), one.end());
  Rec geometry = fbx_object("Geometry", 10, "Ngons", "Mesh",
                            {bench_fbx::array_rec("Vertices", 'd', points), bench_fbx::array_rec("PolygonVertexIndex", 'i', corners)});
  return bench_fbx::fbx_file({std::move(geometry), fbx_model(20, "Ngons", "Mesh")}, {bench_fbx::connection(20, 0), bench_fbx::connection(10, 20)});
}

// A comb of `teeth` teeth 0.2 m high on a bar 0.1 m deep, one tooth every 0.1 m, its corner at
// (x, y): 4 teeth + 2 corners.
inline std::vector<double> comb_xy(int teeth, double x, double y) {
  std::vector<double> xy = {x, y, x + 0.1 * teeth, y};
  for (int t = teeth; t-- > 0;)
    for (const auto& [dx, dy] : {std::pair{0.1 * t + 0.1, 0.3}, {0.1 * t + 0.05, 0.3}, {0.1 * t + 0.05, 0.1}, {0.1 * t, 0.1}})
      xy.insert(xy.end(), {x + dx, y + dy});
  return xy;
}

// A gear of `n` corners alternately 10 m and 9.5 m from the centre, as floats, from an outer one.
inline std::vector<double> gear_xy(int n) {
  std::vector<double> xy;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * 3.14159265358979323846 * k / n, r = k % 2 ? 9.5 : 10;
    xy.insert(xy.end(), {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
  }
  return xy;
}

// A circle of `n` corners 1 m from the centre (Add > Circle, filled as one n-gon), as floats: their
// rounding turns about a third of the corners reflex. Started at the corner before the first reflex
// one, whose fan leaves the circle.
inline std::vector<double> circle_xy(int n) {
  std::vector<double> x, y;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * 3.14159265358979323846 * k / n;
    x.push_back(static_cast<float>(std::cos(a)));
    y.push_back(static_cast<float>(std::sin(a)));
  }
  int start = 0;
  for (int k = 1; k + 1 < n && start == 0; ++k)
    if ((x[k] - x[k - 1]) * (y[k + 1] - y[k - 1]) - (y[k] - y[k - 1]) * (x[k + 1] - x[k - 1]) < 0) start = k - 1;
  std::vector<double> xy;
  for (int k = 0; k < n; ++k) xy.insert(xy.end(), {x[(start + k) % n], y[(start + k) % n]});
  return xy;
}

}  // namespace corvane_test
