// Voronoi texture: fills one parameter block and calls the one library search that the feature
// asks for. The octaves, cell search and normalisation all run in the generated code.
#include "shader_compiler/gen.hpp"
#include "shader_compiler/translators.hpp"
#include "shader_funcs/library.hpp"

namespace corvane_shader {

// Fills a KVXVoronoiParams block field by field in the generated code, then calls one library
// search chosen by feature: distance to edge (3), n-sphere radius (4), or the fractal search for
// F1, F2 and smooth F1. Outputs the chosen search does not produce stay at zero.
void _tex_voronoi(Gen& g, const Json& n) {
  const Json& props = at(n, "props");
  int d = _DIMS(prop(props, "voronoi_dimensions", Json("3D")));
  int feature = prop_code(props, "feature", "F1",
                          {{"F1", 0}, {"F2", 1}, {"SMOOTH_F1", 2}, {"DISTANCE_TO_EDGE", 3}, {"N_SPHERE_RADIUS", 4}});
  int metric = prop_code(props, "distance", "EUCLIDEAN",
                         {{"EUCLIDEAN", 0}, {"MANHATTAN", 1}, {"CHEBYCHEV", 2}, {"MINKOWSKI", 3}});
  // In 1D the metric is forced to 0 whatever the property says.
  if (d == 1) metric = 0;  // a line has one distance
  // The struct names are recorded so the generator can include their declarations.
  g.structs.insert("KVXVoronoiParams");
  g.structs.insert("KVXVoronoiOutput");
  const std::string vp = g.tmp("vp");
  const std::string ds = std::to_string(d);
  g.emit("KVXVoronoiParams " + vp + ";");
  g.emit(vp + ".feature = " + std::to_string(feature) + "; " + vp + ".metric = " + std::to_string(metric) + "; " + vp +
         ".scale = " + g.inp(n, "Scale", "VALUE") + ";");
  {
    std::string det = g.inp(n, "Detail", "VALUE", "0.0");
    std::string rough = g.inp(n, "Roughness", "VALUE", "0.5");
    std::string lac = g.inp(n, "Lacunarity", "VALUE", "2.0");
    g.emit(vp + ".detail = clamp(" + det + ", 0.0, 15.0); " + vp + ".roughness = clamp(" + rough + ", 0.0, 1.0); " +
           vp + ".lacunarity = " + lac + ";");
  }
  {
    std::string sm = g.inp(n, "Smoothness", "VALUE", "1.0");
    std::string ex = g.inp(n, "Exponent", "VALUE", "0.5");
    std::string rnd = g.inp(n, "Randomness", "VALUE", "1.0");
    // Smoothness is halved and clamped to [0, 0.5]: 0.4 gives 0.2, while 1.0 and 3.0 both give
    // 0.5.
    g.emit(vp + ".smoothness = clamp(" + sm + " / 2.0, 0.0, 0.5); " + vp + ".exponent = " + ex + "; " + vp +
           ".randomness = clamp(" + rnd + ", 0.0, 1.0);");
  }
  // max_distance starts at 0 and is overwritten below only on the distance-to-edge and fractal
  // paths; an absent normalize property gives 0.0.
  g.emit(vp + ".max_distance = 0.0; " + vp + ".normalize = " +
         (truthy(prop(props, "normalize", Json(nullptr))) ? "1.0" : "0.0") + ";");
  const std::string& T = corvane_shader_funcs::TYPES().at(d);
  // The coordinate is scaled by the block's scale field, so the Scale input is written into the
  // program only once.
  std::string c = g.var(T, _coord(g, n, d, vp + ".scale"));
  // r runs from 0.5 at randomness 0 to 1.0 at randomness 1.
  const std::string r = "(0.5 + 0.5 * " + vp + ".randomness)";
  const std::string zero3 = "float3(0.0, 0.0, 0.0)";
  const std::string id = key_text(at(n, "id"));
  std::string distance, color = zero3, position = zero3, w = "0.0", radius = "0.0";
  if (feature == 3) {
    g.use("fractal_voronoi_distance_to_edge" + ds);
    g.emit(vp + ".max_distance = " + r + ";");
    distance = g.var("float", "L.fractal_voronoi_distance_to_edge" + ds + "(" + vp + ", " + c + ")");
  } else if (feature == 4) {
    g.use("voronoi_n_sphere_radius" + ds);
    distance = "0.0";
    radius = g.var("float", "L.voronoi_n_sphere_radius" + ds + "(" + vp + ", " + c + ")");
  } else {
    g.use("fractal_voronoi_x_fx" + ds);
    // F2 (feature 1) doubles the distance; the choice is made in the generated code from
    // vp.feature.
    const std::string f = " * ((" + vp + ".feature == 1) ? 2.0 : 1.0)";
    if (d == 1) {
      g.emit(vp + ".max_distance = " + r + f + ";");
    } else {
      g.use("voronoi_distance" + ds);
      // In 2D to 4D the distance is L.voronoi_distance under vp from the origin to a point whose
      // every component is r; the cast spreads the scalar r over all components.
      g.emit(vp + ".max_distance = L.voronoi_distance" + ds + "((" + T + ")0.0, (" + T + ")" + r + ", " + vp + ")" + f +
             ";");
    }
    std::string res = g.var("KVXVoronoiOutput", "L.fractal_voronoi_x_fx" + ds + "(" + vp + ", " + c + ")");
    distance = res + ".distance";
    color = res + ".color";
    position = res + ".position.xyz";
    w = res + ".position.w";
  }
  g.set(n, "Distance", distance, "VALUE", false);
  g.set(n, "Color", color, "RGBA", false);
  g.set(n, "Position", position, "VECTOR", false);
  g.set(n, "W", w, "VALUE", false);
  g.set(n, "Radius", radius, "VALUE", false);
}

}  // namespace corvane_shader
