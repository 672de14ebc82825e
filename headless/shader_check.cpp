/*
 * Checks HLSL text with glslang's front end and keeps the results. check_hlsl parses the source
 * for the chosen stage under Vulkan and SPIR-V rules, then links a program holding that one shader
 * so that the entry point is resolved. ShaderCheckCache::check keys each request by a SHA-256
 * digest of the stage, the entry and the text, and runs check_hlsl only when that key is not
 * already held.
 */
#include "headless/shader_check.hpp"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <mutex>

#include "common/digests.hpp"

namespace unreal {

ShaderCheck check_hlsl(const std::string& source, ShaderStage stage, const std::string& entry) {
  // The front end's tables are built once per process and shared by every thread that parses.
  static std::once_flag init;
  std::call_once(init, [] { glslang::InitializeProcess(); });
  const EShLanguage lang = stage == ShaderStage::Compute ? EShLangCompute : EShLangFragment;
  // The rules of a Vulkan target, as the shaders the editor compiles would meet them.
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
  glslang::TShader shader(lang);
  const char* text = source.c_str();
  const int length = static_cast<int>(source.size());
  shader.setStringsWithLengths(&text, &length, 1);
  shader.setEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  ShaderCheck r;
  // On a parse failure the function returns at once with ok still false and only the parse log;
  // linking is tried only on a shader that parsed.
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    r.log = shader.getInfoLog();
    return r;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  r.ok = program.link(messages);
  r.log = std::string(shader.getInfoLog()) + program.getInfoLog();
  return r;
}

const ShaderCheck& ShaderCheckCache::check(const std::string& source, ShaderStage stage, const std::string& entry) {
  corvane::Hasher h(corvane::DigestKind::sha256);
  // The newline after each field keeps the fields apart, so moving characters between the entry
  // name and the text changes the digest.
  h.update(stage == ShaderStage::Compute ? "cs\n" : "ps\n");
  h.update(entry);
  h.update("\n");
  h.update(source);
  std::string key = h.finish();
  if (auto it = results_.find(key); it != results_.end()) return it->second;
  ShaderCheck r = check_hlsl(source, stage, entry);
  ++checks_;
  // Eviction is first in, first out, and a hit does not refresh a key: once 4096 results are held,
  // the next new text drops the first one stored, however often it was asked for.
  if (results_.size() >= MAX_ENTRIES) {
    results_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(key);
  return results_.emplace(std::move(key), std::move(r)).first->second;
}

}  // namespace unreal
