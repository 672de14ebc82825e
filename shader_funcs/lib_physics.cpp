// Physically based helpers: dielectric Fresnel reflectance, black-body colour in linear Rec.709
// and the CIE XYZ colour of a spectral wavelength.
#include "shader_funcs/registry.hpp"

namespace corvane_shader_funcs {

// blackbody_rec709 picks its coefficient row by the highest band threshold t reaches. For example,
// 5000 K uses row 5 and anything under 965 K uses row 0. wavelength_xyz maps 380 nm to index 0 and
// 382.5 nm to 0.5, weighting rows 0 and 1 by half each. Between 375 and 380 nm it extrapolates
// from the first two rows; at or below 375 nm, or at or above 780 nm, it returns black.
void register_physics(Lib& L) {
  // Uses the cosine's magnitude, so incidence from either side gives the same result. When g² is
  // not positive, no transmitted ray exists and the function returns 1. For cosi = 1 and eta =
  // 1.5: g = 1.5, A = 0.2 and B = 1, giving 0.5 * 0.04 * 2 = 0.04.
  lib(L, "fresnel_dielectric_cos", {}, R"(
float fresnel_dielectric_cos(float cosi, float eta) {
  float c = abs(cosi);
  float g = eta * eta - 1.0 + c * c;
  if (g > 0.0) {
    g = sqrt(g);
    float A = (g - c) / (g + c);
    float B = (c * (g + c) - 1.0) / (c * (g - c) + 1.0);
    return 0.5 * A * A * (1.0 + B * B);
  }
  return 1.0;
}
)");
  // A piecewise rational fit in seven temperature bands; red and green are a / t + b t + c,
  // blue a cubic in t.
  lib(L, "blackbody_rec709", {}, R"(
float3 blackbody_rec709(float t) {
  if (t >= 12000.0) {
    return float3(0.8262954810464208, 0.9945080501520986, 1.566307710274283);
  }
  if (t < 800.0) {
    return float3(5.413294490189271, -0.20319390035873933, -0.0822535242887164);
  }
  const float tr[21] = {
    1619.19106, -0.00205010916, 5.02995757,
    2488.45471, -0.00111330907, 3.22621544,
    3341.43193, -0.000486551192, 1.76486769,
    4094.61742, -0.000127446582, 0.725731635,
    4670.28036, 2.91258199e-05, 0.126703442,
    4595.09185, 2.87495649e-05, 0.15034502,
    3787.1745, 9.35907826e-06, 0.399075871
  };
  const float tg[21] = {
    -488.999748, 0.000604330754, -0.0755807526,
    -755.994277, 0.000316730098, 0.478306139,
    -1023.63977, 0.00012022347, 0.936662319,
    -1265.71316, 4.87340896e-06, 1.27054498,
    -1425.29332, -4.01150431e-05, 1.43972784,
    -1175.54822, -2.16378048e-05, 1.30408023,
    -500.799571, -4.59832026e-06, 1.09098763
  };
  const float tb[28] = {
    5.96945309e-11, -4.85742887e-08, -9.70622247e-05, -0.00407936148,
    2.40430366e-11, 5.55021075e-08, -0.000198503712, 0.0289312858,
    -1.40949732e-11, 1.89878968e-07, -0.000356632824, 0.0910767778,
    -3.61460868e-11, 2.84822009e-07, -0.000493211319, 0.15672344,
    -1.97075738e-11, 1.75359352e-07, -0.000250542825, -0.0222783266,
    -1.61997957e-13, -1.64216008e-08, 0.000386216271, -0.738077418,
    6.72650283e-13, -2.73078809e-08, 0.000424098264, -0.752335691
  };
  int i = 0;
  if (t >= 6365.0) {
    i = 6;
  }
  else if (t >= 3315.0) {
    i = 5;
  }
  else if (t >= 1902.0) {
    i = 4;
  }
  else if (t >= 1449.0) {
    i = 3;
  }
  else if (t >= 1167.0) {
    i = 2;
  }
  else if (t >= 965.0) {
    i = 1;
  }
  float r = tr[3 * i] / t + tr[3 * i + 1] * t + tr[3 * i + 2];
  float g = tg[3 * i] / t + tg[3 * i + 1] * t + tg[3 * i + 2];
  float b = ((tb[4 * i] * t + tb[4 * i + 1]) * t + tb[4 * i + 2]) * t + tb[4 * i + 3];
  return float3(r, g, b);
}
)");
  // CIE 1931 2-degree colour-matching functions, every 5 nm from 380 to 780 nm, four decimals
  // (rows from colord-data's CIE1931-2deg-XYZ.cmf, printed by tools/cie1931_rows.py). The two rows
  // around the wavelength are blended by tent weights over every row with constant indices: a
  // table indexed by a run-time value would be lowered to a long chain of branches by some drivers.
  lib(L, "wavelength_xyz", {}, R"(
float3 wavelength_xyz(float lambda_nm) {
  static const float3 c[81] = {
    float3(0.0014, 0.0, 0.0065), float3(0.0022, 0.0001, 0.0105), float3(0.0042, 0.0001, 0.0201), float3(0.0077, 0.0002, 0.0362),
    float3(0.0143, 0.0004, 0.0679), float3(0.0232, 0.0006, 0.1102), float3(0.0435, 0.0012, 0.2074), float3(0.0776, 0.0022, 0.3713),
    float3(0.1344, 0.004, 0.6456), float3(0.2148, 0.0073, 1.0391), float3(0.2839, 0.0116, 1.3856), float3(0.3285, 0.0168, 1.623),
    float3(0.3483, 0.023, 1.7471), float3(0.3481, 0.0298, 1.7826), float3(0.3362, 0.038, 1.7721), float3(0.3187, 0.048, 1.7441),
    float3(0.2908, 0.06, 1.6692), float3(0.2511, 0.0739, 1.5281), float3(0.1954, 0.091, 1.2876), float3(0.1421, 0.1126, 1.0419),
    float3(0.0956, 0.139, 0.813), float3(0.058, 0.1693, 0.6162), float3(0.032, 0.208, 0.4652), float3(0.0147, 0.2586, 0.3533),
    float3(0.0049, 0.323, 0.272), float3(0.0024, 0.4073, 0.2123), float3(0.0093, 0.503, 0.1582), float3(0.0291, 0.6082, 0.1117),
    float3(0.0633, 0.71, 0.0782), float3(0.1096, 0.7932, 0.0573), float3(0.1655, 0.862, 0.0422), float3(0.2257, 0.9149, 0.0298),
    float3(0.2904, 0.954, 0.0203), float3(0.3597, 0.9803, 0.0134), float3(0.4334, 0.995, 0.0087), float3(0.5121, 1.0, 0.0057),
    float3(0.5945, 0.995, 0.0039), float3(0.6784, 0.9786, 0.0027), float3(0.7621, 0.952, 0.0021), float3(0.8425, 0.9154, 0.0018),
    float3(0.9163, 0.87, 0.0017), float3(0.9786, 0.8163, 0.0014), float3(1.0263, 0.757, 0.0011), float3(1.0567, 0.6949, 0.001),
    float3(1.0622, 0.631, 0.0008), float3(1.0456, 0.5668, 0.0006), float3(1.0026, 0.503, 0.0003), float3(0.9384, 0.4412, 0.0002),
    float3(0.8544, 0.381, 0.0002), float3(0.7514, 0.321, 0.0001), float3(0.6424, 0.265, 0.0), float3(0.5419, 0.217, 0.0),
    float3(0.4479, 0.175, 0.0), float3(0.3608, 0.1382, 0.0), float3(0.2835, 0.107, 0.0), float3(0.2187, 0.0816, 0.0),
    float3(0.1649, 0.061, 0.0), float3(0.1212, 0.0446, 0.0), float3(0.0874, 0.032, 0.0), float3(0.0636, 0.0232, 0.0),
    float3(0.0468, 0.017, 0.0), float3(0.0329, 0.0119, 0.0), float3(0.0227, 0.0082, 0.0), float3(0.0158, 0.0057, 0.0),
    float3(0.0114, 0.0041, 0.0), float3(0.0081, 0.0029, 0.0), float3(0.0058, 0.0021, 0.0), float3(0.0041, 0.0015, 0.0),
    float3(0.0029, 0.001, 0.0), float3(0.002, 0.0007, 0.0), float3(0.0014, 0.0005, 0.0), float3(0.001, 0.0004, 0.0),
    float3(0.0007, 0.0002, 0.0), float3(0.0005, 0.0002, 0.0), float3(0.0003, 0.0001, 0.0), float3(0.0002, 0.0001, 0.0),
    float3(0.0002, 0.0001, 0.0), float3(0.0001, 0.0, 0.0), float3(0.0001, 0.0, 0.0), float3(0.0001, 0.0, 0.0),
    float3(0.0, 0.0, 0.0)
  };
  float ii = (lambda_nm - 380.0) / 5.0;
  if (ii <= -1.0 || ii >= 80.0) {
    return float3(0.0, 0.0, 0.0);
  }
  if (ii < 0.0) {
    return lerp(c[0], c[1], ii);
  }
  float3 r = float3(0.0, 0.0, 0.0);
  [unroll] for (int k = 0; k < 81; k++) {
    r += saturate(1.0 - abs(ii - float(k))) * c[k];
  }
  return r;
}
)");
}

}  // namespace corvane_shader_funcs
