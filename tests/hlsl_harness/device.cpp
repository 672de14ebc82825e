// The one file that speaks Vulkan: a process-wide instance and compute device, one pipeline per
// distinct shader module, and a dispatch over two storage buffers.
#include "tests/hlsl_harness/device.hpp"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "common/error.hpp"

namespace hlsl_harness::device {
namespace {

// Formats a duration with the stream's default precision, so 0.5 prints as 0.5 and 2 as 2, for the
// timeout message.
std::string seconds_text(double s) {
  std::ostringstream o;
  o << s;
  return o.str();
}

using corvane::Error;


// A zeroed Vulkan structure with its type tag set.
template <class T>
T info(VkStructureType type) {
  T v{};
  v.sType = type;
  return v;
}

// Turns any result other than VK_SUCCESS into an Error that names the call and the numeric result.
void check(VkResult r, const char* what) {
  if (r != VK_SUCCESS) throw Error(std::string("Vulkan: ") + what + " failed (VkResult " + std::to_string(r) + ")");
}

// A cached compute pipeline with the shader module it was built from. Both are destroyed together
// when the cache is cleared.
struct Pipeline {
  VkShaderModule module = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// Holds everything kept between runs: the instance, the chosen device with its compute queue
// family, its limits and memory types, the layouts and pipelines cached across dispatches, the
// command pool and the two persistent buffers.
struct Context {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
  // Gives the limits that dispatch checks against, and the device name.
  VkPhysicalDeviceProperties props{};
  VkPhysicalDeviceMemoryProperties memory{};
  struct Layout {
    VkDescriptorSetLayout set = VK_NULL_HANDLE;
    VkPipelineLayout pipeline = VK_NULL_HANDLE;
  };
  std::map<std::size_t, Layout> layouts;  // by the number of textures
  VkCommandPool pool = VK_NULL_HANDLE;
  // Keyed by the full SPIR-V words, so identical shader code reuses one pipeline.
  std::map<std::vector<uint32_t>, Pipeline> pipelines;
  // The input and output buffers, mapped for good and grown as needed: fresh buffers for every run
  // would cost more than the run itself for small kernels.
  struct Io {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // Stays mapped for the buffer's whole life. fill writes and read reads straight through this
    // pointer.
    uint32_t* mapped = nullptr;
    VkDeviceSize size = 0;
  } io[2];
};

// Without a choice of our own the loader would also load every GPU driver installed (and, under the
// sanitizers, their start-up leaks); the shaders are meant to run on the CPU driver, so point the
// loader at it when it is installed and the caller has not chosen drivers.
void prefer_cpu_driver() {
  // A driver choice already in the environment wins. setenv with overwrite 0 also keeps any value
  // set meanwhile.
  if (std::getenv("VK_DRIVER_FILES") || std::getenv("VK_ICD_FILENAMES")) return;
  std::error_code ec;
  for (const char* dir : {"/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
    // The error_code overload makes a missing directory yield no entries instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string f = e.path().filename().string();
      // Matches file names that start with the prefix in the code and end in .json. The size check
      // keeps substr from starting before the first character.
      if (f.rfind("lvp_icd.", 0) == 0 && f.size() > 5 && f.substr(f.size() - 5) == ".json") {
        setenv("VK_DRIVER_FILES", e.path().c_str(), 0);
        return;
      }
    }
  }
}

std::unique_ptr<Context> create_context() {
  prefer_cpu_driver();
  auto c = std::make_unique<Context>();
  auto app = info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "corvane-hlsl-harness";
  app.apiVersion = VK_API_VERSION_1_1;
  auto ici = info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  ici.pApplicationInfo = &app;
  // A failed instance creation means no driver can be used at all; the error reports the numeric
  // result.
  VkResult r = vkCreateInstance(&ici, nullptr, &c->instance);
  if (r != VK_SUCCESS)
    throw Error("Vulkan: no usable driver (vkCreateInstance returned " + std::to_string(r) +
                "); install mesa-vulkan-drivers for the CPU device");

  uint32_t n = 0;
  // The usual two-call enumeration: first the count, then the handles.
  vkEnumeratePhysicalDevices(c->instance, &n, nullptr);
  std::vector<VkPhysicalDevice> devs(n);
  if (n) vkEnumeratePhysicalDevices(c->instance, &n, devs.data());
  // A CPU device first: it runs everywhere the tests run and gives the same numbers everywhere.
  int best = -1;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qs(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &qn, qs.data());
    int family = -1;
    // Takes the first queue family with compute support, and skips a device that has none.
    for (uint32_t q = 0; q < qn; ++q)
      if (qs[q].queueFlags & VK_QUEUE_COMPUTE_BIT) { family = int(q); break; }
    if (family < 0) continue;
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(devs[i], &p);
    bool cpu = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // The first usable device is taken. It is replaced only by a CPU device, and only while the
    // current choice is not a CPU device. So among several CPU devices the first wins, and with no
    // CPU device the first compute-capable device stays.
    if (best < 0 || (cpu && c->props.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU)) {
      best = int(i);
      c->physical = devs[i];
      c->family = uint32_t(family);
      c->props = p;
    }
  }
  // The context is discarded on this throw, so its instance is destroyed here first.
  if (best < 0) {
    vkDestroyInstance(c->instance, nullptr);
    throw Error("Vulkan: the loader found no device with a compute queue (" + std::to_string(n) +
                " devices); install mesa-vulkan-drivers for the CPU device");
  }
  vkGetPhysicalDeviceMemoryProperties(c->physical, &c->memory);

  float priority = 1.0f;
  auto qci = info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  qci.queueFamilyIndex = c->family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  auto dci = info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  check(vkCreateDevice(c->physical, &dci, nullptr, &c->device), "vkCreateDevice");
  vkGetDeviceQueue(c->device, c->family, 0, &c->queue);

  auto cp = info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // Lets each command buffer from the pool be reset on its own.
  cp.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  cp.queueFamilyIndex = c->family;
  check(vkCreateCommandPool(c->device, &cp, nullptr, &c->pool), "vkCreateCommandPool");
  return c;
}

// Guards shared and abandoned. dispatch and name hold it for their whole call, so runs from
// several threads go one at a time.
std::mutex mu;
// The shared context lives until the process ends and is never destroyed: destroying it would unload
// the driver before the leak checker could name the driver's own allocations.
Context* shared = nullptr;
// Contexts whose device still runs a shader that did not finish: nothing may be destroyed while it
// runs, so they are kept here, still reachable, and a fresh context takes over.
std::vector<Context*>* abandoned = nullptr;

// Creates the context on first use, and again after a hang has abandoned the previous one. Callers
// must hold mu.
Context& context() {
  if (!shared) shared = create_context().release();
  return *shared;
}

// Bindings 0 and 1 the input and output words, then one sampled image per texture.
const Context::Layout& layout_for(Context& c, std::size_t textures) {
  // Layouts are cached per texture count and never destroyed. The returned reference stays valid
  // because std::map elements do not move.
  auto it = c.layouts.find(textures);
  if (it != c.layouts.end()) return it->second;
  std::vector<VkDescriptorSetLayoutBinding> b(2 + textures);
  for (uint32_t i = 0; i < b.size(); ++i) {
    b[i].binding = i;
    b[i].descriptorType = i < 2 ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    b[i].descriptorCount = 1;
    b[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  }
  Context::Layout l;
  auto dl = info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  dl.bindingCount = uint32_t(b.size());
  dl.pBindings = b.data();
  check(vkCreateDescriptorSetLayout(c.device, &dl, nullptr, &l.set), "vkCreateDescriptorSetLayout");
  // Three 32-bit push constants: the point count, the threads in one row of groups, and
  // kLoopProbe.
  VkPushConstantRange pc{VK_SHADER_STAGE_COMPUTE_BIT, 0, 3 * sizeof(uint32_t)};
  auto pl = info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &l.set;
  pl.pushConstantRangeCount = 1;
  pl.pPushConstantRanges = &pc;
  VkResult r = vkCreatePipelineLayout(c.device, &pl, nullptr, &l.pipeline);
  // On failure, the set layout just created is destroyed before check throws, so nothing is left
  // behind.
  if (r != VK_SUCCESS) {
    vkDestroyDescriptorSetLayout(c.device, l.set, nullptr);
    check(r, "vkCreatePipelineLayout");
  }
  return c.layouts.emplace(textures, l).first->second;
}

Pipeline& pipeline_for(Context& c, const std::vector<uint32_t>& spirv, const Context::Layout& layout) {
  // Looked up by the SPIR-V words alone.
  auto it = c.pipelines.find(spirv);
  if (it != c.pipelines.end()) return it->second;
  Pipeline p;
  auto sm = info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  sm.codeSize = spirv.size() * sizeof(uint32_t);
  sm.pCode = spirv.data();
  check(vkCreateShaderModule(c.device, &sm, nullptr, &p.module), "vkCreateShaderModule");
  auto ci = info<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  ci.stage.module = p.module;
  // Every shader must name its entry point corv_main.
  ci.stage.pName = "corv_main";
  ci.layout = layout.pipeline;
  VkResult r = vkCreateComputePipelines(c.device, VK_NULL_HANDLE, 1, &ci, nullptr, &p.pipeline);
  if (r != VK_SUCCESS) {
    vkDestroyShaderModule(c.device, p.module, nullptr);
    check(r, "vkCreateComputePipelines");
  }
  // Tests make a bounded number of distinct shaders; still, keep the cache from growing without end.
  if (c.pipelines.size() >= 256) {
    for (auto& [k, old] : c.pipelines) {
      vkDestroyPipeline(c.device, old.pipeline, nullptr);
      vkDestroyShaderModule(c.device, old.module, nullptr);
    }
    c.pipelines.clear();
  }
  return c.pipelines.emplace(spirv, p).first->second;
}

// Picks the first memory type that the resource allows (bit i of bits) and that the host can see
// without flushes, so the host writes and reads it directly.
uint32_t memory_type(const Context& c, uint32_t bits) {
  const VkMemoryPropertyFlags want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  for (uint32_t i = 0; i < c.memory.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (c.memory.memoryTypes[i].propertyFlags & want) == want) return i;
  throw Error("Vulkan: the device has no host-visible coherent memory for storage buffers");
}

// The objects of one dispatch. Destroyed when done, unless the device is abandoned with them.
struct Call {
  // Not owned: the context outlives every call.
  Context* c;
  std::vector<VkBuffer> buffers;  // input, output, then one staging buffer per image
  std::vector<VkDeviceMemory> memories;
  std::vector<VkImage> images;
  std::vector<VkImageView> views;
  VkDescriptorPool dpool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  // Set when the device may still be using these objects; the destructor then frees nothing.
  bool keep = false;

  explicit Call(Context* ctx) : c(ctx) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Frees users before what they use: fence, command buffer, descriptor pool, views, images,
  // buffers, then memory.
  ~Call() {
    if (keep) return;
    if (fence) vkDestroyFence(c->device, fence, nullptr);
    if (cmd) vkFreeCommandBuffers(c->device, c->pool, 1, &cmd);
    if (dpool) vkDestroyDescriptorPool(c->device, dpool, nullptr);
    for (VkImageView v : views) vkDestroyImageView(c->device, v, nullptr);
    for (VkImage i : images) vkDestroyImage(c->device, i, nullptr);
    for (VkBuffer b : buffers) vkDestroyBuffer(c->device, b, nullptr);
    for (VkDeviceMemory m : memories) vkFreeMemory(c->device, m, nullptr);
  }

  // Each allocation is recorded in memories at once, so a later failure in the same call still
  // frees it.
  VkDeviceMemory allocate(const VkMemoryRequirements& req) {
    auto ai = info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = memory_type(*c, req.memoryTypeBits);
    VkDeviceMemory m;
    check(vkAllocateMemory(c->device, &ai, nullptr, &m), "vkAllocateMemory");
    memories.push_back(m);
    return m;
  }

  // A host-visible buffer, filled with `words` when given.
  VkBuffer buffer(VkDeviceSize bytes, VkBufferUsageFlags usage, const std::vector<uint32_t>* words) {
    auto bi = info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bi.size = bytes;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer b;
    check(vkCreateBuffer(c->device, &bi, nullptr, &b), "vkCreateBuffer");
    buffers.push_back(b);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(c->device, b, &req);
    VkDeviceMemory m = allocate(req);
    check(vkBindBufferMemory(c->device, b, m, 0), "vkBindBufferMemory");
    // Copies the words through a temporary mapping. The memory is coherent, so no flush is needed.
    if (words && !words->empty()) {
      void* mapped = nullptr;
      check(vkMapMemory(c->device, m, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
      std::memcpy(mapped, words->data(), words->size() * 4);
      vkUnmapMemory(c->device, m);
    }
    return b;
  }

  // Makes a 2D image of four 32-bit floats per texel with one mip level, usable as a copy target
  // and for sampling. It starts undefined and is filled by dispatch from a staging buffer.
  VkImageView texture(const Image& im) {
    auto ii = info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    ii.extent = {im.width, im.height, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage img;
    check(vkCreateImage(c->device, &ii, nullptr, &img), "vkCreateImage");
    images.push_back(img);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(c->device, img, &req);
    // allocate picks a host-visible coherent memory type here as well.
    check(vkBindImageMemory(c->device, img, allocate(req), 0), "vkBindImageMemory");
    auto vi = info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    vi.image = img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = ii.format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view;
    check(vkCreateImageView(c->device, &vi, nullptr, &view), "vkCreateImageView");
    views.push_back(view);
    return view;
  }
};

// Input (0) or output (1) buffer of at least `bytes`; only called between runs, when the device is idle.
VkBuffer io_buffer(Context& c, int i, VkDeviceSize bytes) {
  Context::Io& io = c.io[i];
  // Buffers only grow: a run that needs no more than the current size reuses the buffer as it is.
  if (io.size >= bytes) return io.buffer;
  if (io.buffer) {
    vkUnmapMemory(c.device, io.memory);
    vkDestroyBuffer(c.device, io.buffer, nullptr);
    vkFreeMemory(c.device, io.memory, nullptr);
    io = {};
  }
  // At least 64 KiB, so small runs share one allocation. For example, a run of 100 words (400
  // bytes) gets 65536 bytes.
  const VkDeviceSize size = std::max<VkDeviceSize>(bytes, 1 << 16);
  auto bi = info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  bi.size = size;
  bi.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  check(vkCreateBuffer(c.device, &bi, nullptr, &io.buffer), "vkCreateBuffer");
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(c.device, io.buffer, &req);
  auto ai = info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = memory_type(c, req.memoryTypeBits);
  VkResult r = vkAllocateMemory(c.device, &ai, nullptr, &io.memory);
  if (r == VK_SUCCESS) r = vkBindBufferMemory(c.device, io.buffer, io.memory, 0);
  void* mapped = nullptr;
  if (r == VK_SUCCESS) r = vkMapMemory(c.device, io.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
  // Any failure once the buffer exists frees what was made and clears the slot, so the next call
  // starts from an empty slot.
  if (r != VK_SUCCESS) {
    vkDestroyBuffer(c.device, io.buffer, nullptr);
    if (io.memory) vkFreeMemory(c.device, io.memory, nullptr);
    io = {};
    check(r, "allocating a storage buffer");
  }
  io.mapped = static_cast<uint32_t*>(mapped);
  io.size = size;
  return io.buffer;
}

// Records one layout change for the single colour mip and layer. The access and stage masks make
// earlier writes visible to the later stage.
void transition(VkCommandBuffer cmd, VkImage img, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                VkAccessFlags dst_access, VkPipelineStageFlags src, VkPipelineStageFlags dst) {
  auto b = info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  b.srcAccessMask = src_access;
  b.dstAccessMask = dst_access;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, src, dst, 0, 0, nullptr, 0, nullptr, 1, &b);
}

}  // namespace

void dispatch(const std::vector<uint32_t>& spirv, std::size_t in_words, const std::function<void(uint32_t*)>& fill,
              const std::vector<Image>& images, std::size_t out_words,
              const std::function<void(const uint32_t*)>& read, uint32_t count, double timeout_seconds) {
  // Held for the whole run, because the context, its caches and the persistent buffers are shared.
  std::lock_guard lock(mu);
  Context& c = context();
  // An empty run does nothing else, but the context is still created first, so a missing driver is
  // reported even then.
  if (count == 0) return;

  // Sizes in bytes, four per word, never below 4, so a buffer with no words can still be bound.
  const VkDeviceSize in_bytes = std::max<VkDeviceSize>(4, in_words * 4);
  const VkDeviceSize out_bytes = std::max<VkDeviceSize>(4, out_words * 4);
  const VkDeviceSize limit = c.props.limits.maxStorageBufferRange;
  if (in_bytes > limit || out_bytes > limit)
    throw Error("Vulkan: " + std::to_string(std::max(in_bytes, out_bytes)) +
                " bytes of values exceed the device's storage buffer limit of " + std::to_string(limit) +
                " bytes; evaluate fewer points per run");
  for (const Image& im : images)
    if (im.width > c.props.limits.maxImageDimension2D || im.height > c.props.limits.maxImageDimension2D)
      throw Error("Vulkan: a " + std::to_string(im.width) + " x " + std::to_string(im.height) +
                  " image exceeds the device's limit of " + std::to_string(c.props.limits.maxImageDimension2D));
  // Spreads the groups over X up to the device limit and wraps the rest into Y. For example,
  // 200,000 groups with an X limit of 65535 give gx = 65535 and gy = ceil(200000 / 65535) = 4,
  // launching 262,140 groups. That can be more than needed, which is why count is pushed along
  // with the row width.
  const uint64_t groups = (uint64_t(count) + kGroupSize - 1) / kGroupSize;
  const uint32_t max_x = c.props.limits.maxComputeWorkGroupCount[0];
  const uint32_t gx = uint32_t(std::min<uint64_t>(groups, max_x));
  const uint64_t gy = (groups + gx - 1) / gx;
  if (gy > c.props.limits.maxComputeWorkGroupCount[1])
    throw Error("Vulkan: " + std::to_string(count) + " points exceed the device's dispatch limits");

  // Layout and pipeline come from the context's caches and are created on first use.
  const Context::Layout& layout = layout_for(c, images.size());
  Pipeline& p = pipeline_for(c, spirv, layout);
  Call call(&c);
  VkBuffer in_buf = io_buffer(c, 0, in_bytes);
  VkBuffer out_buf = io_buffer(c, 1, out_bytes);
  // The caller writes the input words straight into the mapped input buffer, which holds at least
  // in_words words.
  fill(c.io[0].mapped);
  std::vector<VkBuffer> staging;
  for (const Image& im : images) {
    call.texture(im);
    // Each image gets a staging buffer with its texels at four bytes per float, copied into the
    // image by the commands below. staging[i] and call.images[i] match by index.
    staging.push_back(call.buffer(VkDeviceSize(im.texels->size()) * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, im.texels));
  }

  // The pool holds exactly one set: two storage buffers, plus one sampled image per texture, added
  // only when there are textures.
  std::vector<VkDescriptorPoolSize> ps = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
  if (!images.empty()) ps.push_back({VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, uint32_t(images.size())});
  auto dp = info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  dp.maxSets = 1;
  dp.poolSizeCount = uint32_t(ps.size());
  dp.pPoolSizes = ps.data();
  check(vkCreateDescriptorPool(c.device, &dp, nullptr, &call.dpool), "vkCreateDescriptorPool");
  auto da = info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  da.descriptorPool = call.dpool;
  da.descriptorSetCount = 1;
  da.pSetLayouts = &layout.set;
  VkDescriptorSet set;
  check(vkAllocateDescriptorSets(c.device, &da, &set), "vkAllocateDescriptorSets");
  VkDescriptorBufferInfo bi[2] = {{in_buf, 0, VK_WHOLE_SIZE}, {out_buf, 0, VK_WHOLE_SIZE}};
  std::vector<VkDescriptorImageInfo> ii(images.size());
  std::vector<VkWriteDescriptorSet> w(2 + images.size());
  for (uint32_t i = 0; i < w.size(); ++i) {
    w[i] = info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w[i].dstSet = set;
    w[i].dstBinding = i;
    w[i].descriptorCount = 1;
    if (i < 2) {
      w[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      w[i].pBufferInfo = &bi[i];
    } else {
      // Images are bound as sampled images without a sampler, in the layout they are moved to
      // before the dispatch.
      ii[i - 2] = {VK_NULL_HANDLE, call.views[i - 2], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      w[i].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
      w[i].pImageInfo = &ii[i - 2];
    }
  }
  vkUpdateDescriptorSets(c.device, uint32_t(w.size()), w.data(), 0, nullptr);

  auto ca = info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  ca.commandPool = c.pool;
  ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ca.commandBufferCount = 1;
  check(vkAllocateCommandBuffers(c.device, &ca, &call.cmd), "vkAllocateCommandBuffers");
  auto begin = info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check(vkBeginCommandBuffer(call.cmd, &begin), "vkBeginCommandBuffer");
  // For each image: from undefined to transfer destination, then a copy of the whole extent from
  // staging, then to shader-read for the compute stage.
  for (std::size_t i = 0; i < images.size(); ++i) {
    VkImage img = call.images[i];
    transition(call.cmd, img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
               VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {images[i].width, images[i].height, 1};
    vkCmdCopyBufferToImage(call.cmd, staging[i], img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    transition(call.cmd, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  }
  vkCmdBindPipeline(call.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
  vkCmdBindDescriptorSets(call.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout.pipeline, 0, 1, &set, 0, nullptr);
  // Matches the layout's three-word push range: the point count, the threads across one row of
  // groups (gx * kGroupSize), and kLoopProbe.
  const uint32_t push[3] = {count, gx * kGroupSize, kLoopProbe};
  vkCmdPushConstants(call.cmd, layout.pipeline, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
  vkCmdDispatch(call.cmd, gx, uint32_t(gy), 1);
  // Makes the shader's writes to the output buffer visible to the host read that follows the
  // fence.
  auto mb = info<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(call.cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0,
                       nullptr, 0, nullptr);
  check(vkEndCommandBuffer(call.cmd), "vkEndCommandBuffer");

  auto fi = info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  check(vkCreateFence(c.device, &fi, nullptr, &call.fence), "vkCreateFence");
  auto si = info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  si.commandBufferCount = 1;
  si.pCommandBuffers = &call.cmd;
  check(vkQueueSubmit(c.queue, 1, &si, call.fence), "vkQueueSubmit");
  // A negative timeout becomes zero, so the wait only polls; the value is converted to
  // nanoseconds.
  const auto ns = uint64_t(std::max(0.0, timeout_seconds) * 1e9);
  VkResult r = vkWaitForFences(c.device, 1, &call.fence, VK_TRUE, ns);
  // On timeout or device loss, the context moves to abandoned and shared is cleared. The next call
  // then builds a fresh context, while this context and the call's objects stay allocated.
  if (r != VK_SUCCESS) {
    // The device is still busy (or lost) with this shader: nothing of it can be freed safely.
    call.keep = true;
    if (!abandoned) abandoned = new std::vector<Context*>;
    abandoned->push_back(shared);
    shared = nullptr;
    if (r == VK_TIMEOUT)
      throw Error("the shader did not finish within " + seconds_text(timeout_seconds) +
                  " s; its device is abandoned and the next run starts a new one");
    check(r, "vkWaitForFences");
  }
  // Reached only after the fence has signalled. The output is read through the persistent mapping,
  // then call's destructor frees the per-run objects.
  read(c.io[1].mapped);
}

// Reports the chosen device's name, creating the context first if needed.
std::string name() {
  std::lock_guard lock(mu);
  Context& c = context();
  return c.props.deviceName;
}

}  // namespace hlsl_harness::device
