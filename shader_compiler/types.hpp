#pragma once
// Module tables shared by the generator, the program assembly and the translators.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace corvane_shader {

// IR socket type -> HLSL value type ("float", "float3" or "closure"), in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> HL{{
    {"VALUE", "float"},
    {"INT", "float"},
    {"BOOLEAN", "float"},
    {"VECTOR", "float3"},
    {"RGBA", "float3"},
    {"SHADER", "closure"},
    {"ROTATION", "float3"},
}};

// The HLSL value kind of an IR type, or an empty view when HL has no entry.
std::string_view hl_find(std::string_view ir_type);
// As hl_find, with "float" for a type HL lacks (the fallback of param and convert).
std::string_view hl_or_float(std::string_view ir_type);
// Indexed lookup: KeyError for a type HL lacks.
std::string_view hl_at(std::string_view ir_type);

inline constexpr std::array<std::string_view, 5> VALUE_TYPES{"VALUE", "RGBA", "VECTOR", "INT", "BOOLEAN"};
bool is_value_type(std::string_view ir_type);

inline constexpr std::array<double, 3> LUMA{0.2126, 0.7152, 0.0722};

// The texture translators' dimension table and the colour spaces that hold data.
inline constexpr std::array<std::pair<std::string_view, int>, 4> DIMS{{{"1D", 1}, {"2D", 2}, {"3D", 3}, {"4D", 4}}};
inline constexpr std::array<std::string_view, 4> DATA_SPACES{"Non-Color", "Raw", "Generic Data", "Data"};

// The closure record's declaration and its helper functions (members of the library struct).
extern const std::string CLOSURE;
extern const std::string CLOSURE_LIB;

// The first line of every surface or emission program.
inline constexpr std::string_view HEADER =
    "// Corvane - generated from Blender's node tree. Edit the material in Blender, not here.";

}  // namespace corvane_shader
