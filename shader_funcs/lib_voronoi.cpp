// Voronoi texture functions: distance metrics, the F1, smooth F1, F2, distance-to-edge and
// n-sphere-radius cell searches, and the fractal drivers that sum octaves of a search. The 1-D
// functions are written out; 2-D to 4-D are generated, their neighbourhood loops by _loops.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

namespace {

const char* const DISTANCE = R"(
float voronoi_distance%(d)d(%(t)s a, %(t)s b, KVXVoronoiParams params) {
  %(t)s d = abs(a - b);
  if (params.metric == 0) {
    return distance(a, b);
  }
  if (params.metric == 1) {
    return dot(d, (%(t)s)1.0);
  }
  if (params.metric == 2) {
    return %(maxc)s;
  }
  if (params.metric == 3) {
    return pow(dot(pow(d, (%(t)s)params.exponent), (%(t)s)1.0), 1.0 / params.exponent);
  }
  return 0.0;
}
)";

// The same ordering as DISTANCE without the final root or power: F1 compares candidates with it.
const char* const DISTANCE_BOUND = R"(
float voronoi_distance_bound%(d)d(%(t)s a, %(t)s b, KVXVoronoiParams params) {
  %(t)s d = abs(a - b);
  if (params.metric == 0) {
    return dot(a - b, a - b);
  }
  if (params.metric == 1) {
    return dot(d, (%(t)s)1.0);
  }
  if (params.metric == 2) {
    return %(maxc)s;
  }
  if (params.metric == 3) {
    return dot(pow(d, (%(t)s)params.exponent), (%(t)s)1.0);
  }
  return 0.0;
}
)";

// One neighbour step of the F1 search; @OFF@ marks the cell offset in this body, which is handed
// to _loops. A cell's point sits at its offset plus the hash of the absolute cell times
// params.randomness, so randomness 0 puts every point on its cell's integer corner. The strict <
// keeps the first of equally near points.
const char* const F1_BODY = R"(
    %(it)s cellOffset = @OFF@;
    %(t)s pointPosition = %(t)s(cellOffset) + %(hf)s(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = voronoi_distance_bound%(d)d(pointPosition, localPosition, params);
    if (distanceToPoint < minDistance) { targetOffset = cellOffset; minDistance = distanceToPoint; targetPosition = pointPosition; })";

// Neighbours are compared with the cheaper bound, and the true metric distance is computed only
// once, for the winner. minDistance starts at the largest float so the first candidate always
// wins. The colour is hashed from the winning cell's absolute position, so all samples nearest the
// same point share a colour.
const char* const F1 = R"(
KVXVoronoiOutput voronoi_f1_%(d)d(KVXVoronoiParams params, %(t)s coord) {
  %(t)s cellPosition_f = floor(coord);
  %(t)s localPosition = coord - cellPosition_f;
  %(it)s cellPosition = %(it)s(cellPosition_f);
  float minDistance = 3.402823466e+38;
  %(it)s targetOffset = (%(it)s)0;
  %(t)s targetPosition = (%(t)s)0.0;
  %(loop)s
  KVXVoronoiOutput octave;
  octave.distance = voronoi_distance%(d)d(targetPosition, localPosition, params);
  octave.color = %(hc)s(cellPosition + targetOffset);
  octave.position = %(pos)s;
  return octave;
}
)";

// Blends each neighbour into a running result. The first cell finds h at its −1 marker and is
// taken whole (h = 1), so smoothDistance starts at its distance. Later cells are weighted by a
// smoothstep of the distance gap over params.smoothness, and the correction smoothness·h·(1 − h)
// pulls the blend below both inputs. With smoothness 1 and equal distances d: h = 0.5,
// smoothDistance = d − 0.25, and colour and position lose 0.25 / 4 = 0.0625. The fractal driver
// calls this only with non-zero smoothness, since the weight divides by it.
const char* const SMOOTH_F1_BODY = R"(
    %(it)s cellOffset = @OFF@;
    %(t)s pointPosition = %(t)s(cellOffset) + %(hf)s(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = voronoi_distance%(d)d(pointPosition, localPosition, params);
    if (h == -1.0) { h = 1.0; }
    else { h = smoothstepc(0.0, 1.0, 0.5 + 0.5 * (smoothDistance - distanceToPoint) / params.smoothness); }
    float correctionFactor = params.smoothness * h * (1.0 - h);
    smoothDistance = lerp(smoothDistance, distanceToPoint, h) - correctionFactor;
    correctionFactor /= 1.0 + 3.0 * params.smoothness;
    float3 cellColor = %(hc)s(cellPosition + cellOffset);
    smoothColor = lerp(smoothColor, cellColor, h) - correctionFactor;
    smoothPosition = lerp(smoothPosition, pointPosition, h) - correctionFactor;)";

// The searches pass −2 and 2 to _loops for this body, against −1 and 1 for F1, because the blend
// takes in points beyond the nearest. There is no %(hc)s here since colour is blended inside the
// loop body.
const char* const SMOOTH_F1 = R"(
KVXVoronoiOutput voronoi_smooth_f1_%(d)d(KVXVoronoiParams params, %(t)s coord) {
  %(t)s cellPosition_f = floor(coord);
  %(t)s localPosition = coord - cellPosition_f;
  %(it)s cellPosition = %(it)s(cellPosition_f);
  float smoothDistance = 0.0;
  float3 smoothColor = float3(0.0, 0.0, 0.0);
  %(t)s smoothPosition = (%(t)s)0.0;
  float h = -1.0;
  %(loop)s
  KVXVoronoiOutput octave;
  octave.distance = smoothDistance;
  octave.color = smoothColor;
  octave.position = %(pos)s;
  return octave;
}
)";

// Keeps the two nearest points in order: a new nearest pushes the old one down to second,
// otherwise it can replace only the second. Visiting 0.5, 0.3, 0.4 gives F1 0.5; then F1 0.3 with
// F2 0.5; then F2 0.4.
const char* const F2_BODY = R"(
    %(it)s cellOffset = @OFF@;
    %(t)s pointPosition = %(t)s(cellOffset) + %(hf)s(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = voronoi_distance%(d)d(pointPosition, localPosition, params);
    if (distanceToPoint < distanceF1) { distanceF2 = distanceF1; distanceF1 = distanceToPoint; offsetF2 = offsetF1; offsetF1 = cellOffset; positionF2 = positionF1; positionF1 = pointPosition; }
    else if (distanceToPoint < distanceF2) { distanceF2 = distanceToPoint; offsetF2 = cellOffset; positionF2 = pointPosition; })";

// Compares with the full metric distance and reports the second-nearest point's distance, cell
// colour and position; both distances start at the largest float so the first two candidates fill
// them.
const char* const F2 = R"(
KVXVoronoiOutput voronoi_f2_%(d)d(KVXVoronoiParams params, %(t)s coord) {
  %(t)s cellPosition_f = floor(coord);
  %(t)s localPosition = coord - cellPosition_f;
  %(it)s cellPosition = %(it)s(cellPosition_f);
  float distanceF1 = 3.402823466e+38;
  float distanceF2 = 3.402823466e+38;
  %(it)s offsetF1 = (%(it)s)0;
  %(t)s positionF1 = (%(t)s)0.0;
  %(it)s offsetF2 = (%(it)s)0;
  %(t)s positionF2 = (%(t)s)0.0;
  %(loop)s
  KVXVoronoiOutput octave;
  octave.distance = distanceF2;
  octave.color = %(hc)s(cellPosition + offsetF2);
  octave.position = %(pos)s;
  return octave;
}
)";

// First pass: finds the nearest point by squared Euclidean length, whatever params.metric says,
// and keeps the vector from the sample to it.
const char* const EDGE_BODY1 = R"(
    %(it)s cellOffset = @OFF@;
    %(t)s vectorToPoint = %(t)s(cellOffset) + %(hf)s(cellPosition + cellOffset) * params.randomness - localPosition;
    float distanceToPoint = dot(vectorToPoint, vectorToPoint);
    if (distanceToPoint < minDistance) { minDistance = distanceToPoint; vectorToClosest = vectorToPoint; })";

// Second pass: the distance from the sample to the plane halfway between the nearest point and
// each other point is their midpoint vector projected on the unit direction between them. Squared
// separations of 0.0001 or less are skipped, which drops the nearest point itself (zero vector)
// and keeps normalize away from near-zero vectors.
const char* const EDGE_BODY2 = R"(
    %(it)s cellOffset = @OFF@;
    %(t)s vectorToPoint = %(t)s(cellOffset) + %(hf)s(cellPosition + cellOffset) * params.randomness - localPosition;
    %(t)s perpendicularToEdge = vectorToPoint - vectorToClosest;
    if (dot(perpendicularToEdge, perpendicularToEdge) > 0.0001) { minDistance = min(minDistance, dot((vectorToClosest + vectorToPoint) / 2.0, normalize(perpendicularToEdge))); })";

// minDistance is reset between the passes because the first leaves a squared point distance there,
// while the second takes the minimum of plane distances.
const char* const EDGE = R"(
float voronoi_distance_to_edge%(d)d(KVXVoronoiParams params, %(t)s coord) {
  %(t)s cellPosition_f = floor(coord);
  %(t)s localPosition = coord - cellPosition_f;
  %(it)s cellPosition = %(it)s(cellPosition_f);
  %(t)s vectorToClosest = (%(t)s)0.0;
  float minDistance = 3.402823466e+38;
  %(e1)s
  minDistance = 3.402823466e+38;
  %(e2)s
  return minDistance;
}
)";

// Also records the nearest point's cell offset, so the second pass can centre on that cell instead
// of the sample's.
const char* const RADIUS_BODY1 = R"(
    %(it)s cellOffset = @OFF@;
    %(t)s pointPosition = %(t)s(cellOffset) + %(hf)s(cellPosition + cellOffset) * params.randomness;
    %(t)s toPoint = pointPosition - localPosition;
    float distanceToPoint = dot(toPoint, toPoint);
    if (distanceToPoint < minDistance) { minDistance = distanceToPoint; closestPoint = pointPosition; closestPointOffset = cellOffset; })";

// Second pass around the nearest point's cell: offsets meeting the condition from _skip(d) are
// passed over, and squared distances are measured from the nearest point to the others.
const char* const RADIUS_BODY2 = R"(
    if (%(skip)s) { continue; }
    %(it)s cellOffset = @OFF@ + closestPointOffset;
    %(t)s pointPosition = %(t)s(cellOffset) + %(hf)s(cellPosition + cellOffset) * params.randomness;
    %(t)s toPoint = closestPoint - pointPosition;
    float distanceToPoint = dot(toPoint, toPoint);
    if (distanceToPoint < minDistance) { minDistance = distanceToPoint; closestPointToClosestPoint = pointPosition; })";

// Returns half the distance from the nearest point to its own nearest neighbour, so the radius
// reaches the midpoint between them; a point at 0.2 with its neighbour at 1.0 gives 0.4.
const char* const RADIUS = R"(
float voronoi_n_sphere_radius%(d)d(KVXVoronoiParams params, %(t)s coord) {
  %(t)s cellPosition_f = floor(coord);
  %(t)s localPosition = coord - cellPosition_f;
  %(it)s cellPosition = %(it)s(cellPosition_f);
  %(t)s closestPoint = (%(t)s)0.0;
  %(it)s closestPointOffset = (%(it)s)0;
  float minDistance = 3.402823466e+38;
  %(r1)s
  minDistance = 3.402823466e+38;
  %(t)s closestPointToClosestPoint = (%(t)s)0.0;
  %(r2)s
  return distance(closestPointToClosestPoint, closestPoint) / 2.0;
}
)";

// Sums ceil(detail) + 1 octaves of the feature chosen by params.feature: 1 is F2, 2 is smooth F1
// only with non-zero smoothness, and anything else is plain F1. Octaves up to the whole part of
// detail count fully; one more is scaled by the fractional remainder. With detail 1.5 and
// roughness 0.5: weights 1 and 0.5, then amplitude 0.25 at remainder 0.5, so max_amplitude =
// lerp(1.5, 1.75, 0.5) = 1.625. Zero detail or roughness keeps only the first octave, with
// max_amplitude 1. Positions are divided by scale, then by params.scale, or zeroed when that is 0.
const char* const FRACTAL_X_FX = R"(
KVXVoronoiOutput fractal_voronoi_x_fx%(d)d(KVXVoronoiParams params, %(t)s coord) {
  float amplitude = 1.0;
  float max_amplitude = 0.0;
  float scale = 1.0;
  KVXVoronoiOutput result;
  result.distance = 0.0;
  result.color = float3(0.0, 0.0, 0.0);
  result.position = float4(0.0, 0.0, 0.0, 0.0);
  bool zero_input = params.detail == 0.0 || params.roughness == 0.0;
  [loop] for (int i = 0; i <= int(ceil(params.detail)); i++) {
    KVXVoronoiOutput octave;
    if (params.feature == 1) {
      octave = voronoi_f2_%(d)d(params, coord * scale);
    }
    else if (params.feature == 2 && params.smoothness != 0.0) {
      octave = voronoi_smooth_f1_%(d)d(params, coord * scale);
    }
    else {
      octave = voronoi_f1_%(d)d(params, coord * scale);
    }
    if (zero_input) {
      max_amplitude = 1.0;
      result = octave;
      break;
    }
    else if (float(i) <= params.detail) {
      max_amplitude += amplitude;
      result.distance += octave.distance * amplitude;
      result.color += octave.color * amplitude;
      result.position = lerp(result.position, octave.position / scale, amplitude);
      scale *= params.lacunarity;
      amplitude *= params.roughness;
    }
    else {
      float remainder = params.detail - floor(params.detail);
      if (remainder != 0.0) {
        max_amplitude = lerp(max_amplitude, max_amplitude + amplitude, remainder);
        result.distance = lerp(result.distance, result.distance + octave.distance * amplitude, remainder);
        result.color = lerp(result.color, result.color + octave.color * amplitude, remainder);
        result.position = lerp(result.position, lerp(result.position, octave.position / scale, amplitude), remainder);
      }
    }
  }
  if (params.normalize != 0.0) {
    result.distance /= max_amplitude * params.max_distance;
    result.color /= max_amplitude;
  }
  if (params.scale != 0.0) {
    result.position = result.position / params.scale;
  }
  else {
    result.position = float4(0.0, 0.0, 0.0, 0.0);
  }
  return result;
}
)";

// Each octave can only lower the edge distance: dist moves toward min(dist, octave distance /
// scale) by the octave's amplitude, starting from 8.0. max_amplitude follows max_distance / scale
// the same way, so normalizing divides by a matching bound. As in the F-feature driver, fractional
// detail adds one octave weighted by the remainder. Zero detail or roughness returns the first
// octave, still divided by max_distance when normalizing.
const char* const FRACTAL_EDGE = R"(
float fractal_voronoi_distance_to_edge%(d)d(KVXVoronoiParams params, %(t)s coord) {
  float amplitude = 1.0;
  float max_amplitude = params.max_distance;
  float scale = 1.0;
  float dist = 8.0;
  bool zero_input = params.detail == 0.0 || params.roughness == 0.0;
  [loop] for (int i = 0; i <= int(ceil(params.detail)); i++) {
    float octave_distance = voronoi_distance_to_edge%(d)d(params, coord * scale);
    if (zero_input) {
      dist = octave_distance;
      break;
    }
    else if (float(i) <= params.detail) {
      max_amplitude = lerp(max_amplitude, params.max_distance / scale, amplitude);
      dist = lerp(dist, min(dist, octave_distance / scale), amplitude);
      scale *= params.lacunarity;
      amplitude *= params.roughness;
    }
    else {
      float remainder = params.detail - floor(params.detail);
      if (remainder != 0.0) {
        float lerp_amplitude = lerp(max_amplitude, params.max_distance / scale, amplitude);
        max_amplitude = lerp(max_amplitude, lerp_amplitude, remainder);
        float lerp_distance = lerp(dist, min(dist, octave_distance / scale), amplitude);
        dist = lerp(dist, min(dist, lerp_distance), remainder);
      }
    }
  }
  if (params.normalize != 0.0) {
    dist /= max_amplitude;
  }
  return dist;
}
)";

}  // namespace

// In 1-D the distance is the absolute difference for every metric, so it takes no params and has
// no dependencies.
void register_voronoi_distance1(Lib& L) {
  lib(L, "voronoi_distance1", {}, R"(
float voronoi_distance1(float a, float b) {
  return abs(b - a);
}
)");
}

// Registers voronoi_distanceN and voronoi_distance_boundN for N = 2 to 4 from one field set. The
// 1-D searches compare absolute differences directly and need no bound form.
void register_voronoi_distances(Lib& L) {
  for (int d = 2; d <= 4; ++d) {
    const std::string ds = std::to_string(d);
    const Fields f = {{"d", ds}, {"t", TYPES().at(d)}, {"maxc", MAXC.at(d)}};
    lib(L, "voronoi_distance" + ds, {}, fill(DISTANCE, f));
    lib(L, "voronoi_distance_bound" + ds, {}, fill(DISTANCE_BOUND, f));
  }
}

void register_voronoi_1d(Lib& L) {
  lib(L, "voronoi_f1_1", {"hash_float_to_float", "hash_float_to_float3", "voronoi_distance1"}, R"(
KVXVoronoiOutput voronoi_f1_1(KVXVoronoiParams params, float coord) {
  float cellPosition = floor(coord);
  float localPosition = coord - cellPosition;
  float minDistance = 3.402823466e+38;
  float targetOffset = 0.0;
  float targetPosition = 0.0;
  [loop] for (int i = -1; i <= 1; i++) {
    float cellOffset = float(i);
    float pointPosition = cellOffset + hash_float_to_float(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = voronoi_distance1(pointPosition, localPosition);
    if (distanceToPoint < minDistance) {
      targetOffset = cellOffset;
      minDistance = distanceToPoint;
      targetPosition = pointPosition;
    }
  }
  KVXVoronoiOutput octave;
  octave.distance = minDistance;
  octave.color = hash_float_to_float3(cellPosition + targetOffset);
  octave.position = float4(0.0, 0.0, 0.0, targetPosition + cellPosition);
  return octave;
}
)");
  lib(L, "voronoi_smooth_f1_1", {"hash_float_to_float", "hash_float_to_float3", "voronoi_distance1", "smoothstepc"}, R"(
KVXVoronoiOutput voronoi_smooth_f1_1(KVXVoronoiParams params, float coord) {
  float cellPosition = floor(coord);
  float localPosition = coord - cellPosition;
  float smoothDistance = 0.0;
  float3 smoothColor = float3(0.0, 0.0, 0.0);
  float smoothPosition = 0.0;
  float h = -1.0;
  [loop] for (int i = -2; i <= 2; i++) {
    float cellOffset = float(i);
    float pointPosition = cellOffset + hash_float_to_float(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = voronoi_distance1(pointPosition, localPosition);
    if (h == -1.0) {
      h = 1.0;
    }
    else {
      h = smoothstepc(0.0, 1.0, 0.5 + 0.5 * (smoothDistance - distanceToPoint) / params.smoothness);
    }
    float correctionFactor = params.smoothness * h * (1.0 - h);
    smoothDistance = lerp(smoothDistance, distanceToPoint, h) - correctionFactor;
    correctionFactor /= 1.0 + 3.0 * params.smoothness;
    float3 cellColor = hash_float_to_float3(cellPosition + cellOffset);
    smoothColor = lerp(smoothColor, cellColor, h) - correctionFactor;
    smoothPosition = lerp(smoothPosition, pointPosition, h) - correctionFactor;
  }
  KVXVoronoiOutput octave;
  octave.distance = smoothDistance;
  octave.color = smoothColor;
  octave.position = float4(0.0, 0.0, 0.0, cellPosition + smoothPosition);
  return octave;
}
)");
  lib(L, "voronoi_f2_1", {"hash_float_to_float", "hash_float_to_float3", "voronoi_distance1"}, R"(
KVXVoronoiOutput voronoi_f2_1(KVXVoronoiParams params, float coord) {
  float cellPosition = floor(coord);
  float localPosition = coord - cellPosition;
  float distanceF1 = 3.402823466e+38;
  float distanceF2 = 3.402823466e+38;
  float offsetF1 = 0.0;
  float positionF1 = 0.0;
  float offsetF2 = 0.0;
  float positionF2 = 0.0;
  [loop] for (int i = -1; i <= 1; i++) {
    float cellOffset = float(i);
    float pointPosition = cellOffset + hash_float_to_float(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = voronoi_distance1(pointPosition, localPosition);
    if (distanceToPoint < distanceF1) {
      distanceF2 = distanceF1;
      distanceF1 = distanceToPoint;
      offsetF2 = offsetF1;
      offsetF1 = cellOffset;
      positionF2 = positionF1;
      positionF1 = pointPosition;
    }
    else if (distanceToPoint < distanceF2) {
      distanceF2 = distanceToPoint;
      offsetF2 = cellOffset;
      positionF2 = pointPosition;
    }
  }
  KVXVoronoiOutput octave;
  octave.distance = distanceF2;
  octave.color = hash_float_to_float3(cellPosition + offsetF2);
  octave.position = float4(0.0, 0.0, 0.0, positionF2 + cellPosition);
  return octave;
}
)");
  // Gives the distance to the nearer of the two midpoints between the cell's point and its left
  // and right neighbours. With points at 0.5, −0.5 and 1.5, the midpoints are 0 and 1, so local
  // position 0.3 gives min(0.3, 0.7) = 0.3.
  lib(L, "voronoi_distance_to_edge1", {"hash_float_to_float"}, R"(
float voronoi_distance_to_edge1(KVXVoronoiParams params, float coord) {
  float cellPosition = floor(coord);
  float localPosition = coord - cellPosition;
  float midPointPosition = hash_float_to_float(cellPosition) * params.randomness;
  float leftPointPosition = -1.0 + hash_float_to_float(cellPosition - 1.0) * params.randomness;
  float rightPointPosition = 1.0 + hash_float_to_float(cellPosition + 1.0) * params.randomness;
  float distanceToMidLeft = abs((midPointPosition + leftPointPosition) / 2.0 - localPosition);
  float distanceToMidRight = abs((midPointPosition + rightPointPosition) / 2.0 - localPosition);
  return min(distanceToMidLeft, distanceToMidRight);
}
)");
  // The second loop centres on the closest point's cell and skips j = 0, that point's own cell.
  // With the closest point at 0.6 and neighbours at −0.8 and 1.3, the distances are 1.4 and 0.7,
  // so the result is 0.35.
  lib(L, "voronoi_n_sphere_radius1", {"hash_float_to_float"}, R"(
float voronoi_n_sphere_radius1(KVXVoronoiParams params, float coord) {
  float cellPosition = floor(coord);
  float localPosition = coord - cellPosition;
  float closestPoint = 0.0;
  float closestPointOffset = 0.0;
  float minDistance = 3.402823466e+38;
  [loop] for (int i = -1; i <= 1; i++) {
    float cellOffset = float(i);
    float pointPosition = cellOffset + hash_float_to_float(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = abs(pointPosition - localPosition);
    if (distanceToPoint < minDistance) {
      minDistance = distanceToPoint;
      closestPoint = pointPosition;
      closestPointOffset = cellOffset;
    }
  }
  minDistance = 3.402823466e+38;
  float closestPointToClosestPoint = 0.0;
  [loop] for (int j = -1; j <= 1; j++) {
    if (j == 0) {
      continue;
    }
    float cellOffset = float(j) + closestPointOffset;
    float pointPosition = cellOffset + hash_float_to_float(cellPosition + cellOffset) * params.randomness;
    float distanceToPoint = abs(closestPoint - pointPosition);
    if (distanceToPoint < minDistance) {
      minDistance = distanceToPoint;
      closestPointToClosestPoint = pointPosition;
    }
  }
  return abs(closestPointToClosestPoint - closestPoint) / 2.0;
}
)");
}

// Generates the 2-D to 4-D searches. For each dimension, a per-cell body is filled from body and
// passed to _loops, and the loop text is spliced into the function template. Each dependency list
// names the hashes it calls and the distance functions its template uses.
void register_voronoi_searches(Lib& L) {
  for (int d = 2; d <= 4; ++d) {
    const std::string ds = std::to_string(d);
    const std::string& t = TYPES().at(d);
    const std::string& it = IT.at(d);
    const std::string& hf = HASHF.at(d);
    const std::string& hc = HASHC.at(d);
    const Fields body = {{"d", ds}, {"t", t}, {"it", it}, {"hf", hf}, {"hc", hc}};

    std::string loop = _loops(d, -1, 1, fill(F1_BODY, body)).first;
    // F1 lists both voronoi_distance and voronoi_distance_bound because the loop compares by the
    // bound and the final distance uses the metric.
    lib(L, "voronoi_f1_" + ds, {hf, hc, "voronoi_distance" + ds, "voronoi_distance_bound" + ds},
        fill(F1, {{"d", ds}, {"t", t}, {"it", it}, {"loop", loop}, {"hc", hc},
                  {"pos", _pos(d, "(targetPosition + cellPosition_f)")}}));

    loop = _loops(d, -2, 2, fill(SMOOTH_F1_BODY, body)).first;
    // Smooth F1 blends true distances, so it needs voronoi_distance only, plus smoothstepc for the
    // weight.
    lib(L, "voronoi_smooth_f1_" + ds, {hf, hc, "voronoi_distance" + ds, "smoothstepc"},
        fill(SMOOTH_F1, {{"d", ds}, {"t", t}, {"it", it}, {"loop", loop},
                         {"pos", _pos(d, "(cellPosition_f + smoothPosition)")}}));

    loop = _loops(d, -1, 1, fill(F2_BODY, body)).first;
    lib(L, "voronoi_f2_" + ds, {hf, hc, "voronoi_distance" + ds},
        fill(F2, {{"d", ds}, {"t", t}, {"it", it}, {"loop", loop}, {"hc", hc},
                  {"pos", _pos(d, "(positionF2 + cellPosition_f)")}}));

    std::string e1 = _loops(d, -1, 1, fill(EDGE_BODY1, body)).first;
    std::string e2 = _loops(d, -1, 1, fill(EDGE_BODY2, body)).first;
    // Both edge passes use dot products instead of the metric, so only the hash for point
    // positions is a dependency.
    lib(L, "voronoi_distance_to_edge" + ds, {hf}, fill(EDGE, {{"d", ds}, {"t", t}, {"it", it}, {"e1", e1}, {"e2", e2}}));

    // Only the second radius pass needs the skip field, so the first is filled from the plain body
    // and the second from this extended copy.
    Fields radius_body = body;
    radius_body["skip"] = _skip(d);
    std::string r1 = _loops(d, -1, 1, fill(RADIUS_BODY1, body)).first;
    std::string r2 = _loops(d, -1, 1, fill(RADIUS_BODY2, radius_body)).first;
    lib(L, "voronoi_n_sphere_radius" + ds, {hf}, fill(RADIUS, {{"d", ds}, {"t", t}, {"it", it}, {"r1", r1}, {"r2", r2}}));
  }
}

// Builds drivers for every dimension from 1 to 4. Each lists all three search functions because
// the feature is chosen at run time.
void register_fractal_voronoi(Lib& L) {
  for (int d = 1; d <= 4; ++d) {
    const std::string ds = std::to_string(d);
    const Fields f = {{"d", ds}, {"t", TYPES().at(d)}};
    lib(L, "fractal_voronoi_x_fx" + ds, {"voronoi_f1_" + ds, "voronoi_f2_" + ds, "voronoi_smooth_f1_" + ds},
        fill(FRACTAL_X_FX, f));
    lib(L, "fractal_voronoi_distance_to_edge" + ds, {"voronoi_distance_to_edge" + ds}, fill(FRACTAL_EDGE, f));
  }
}

}  // namespace corvane_shader_funcs
