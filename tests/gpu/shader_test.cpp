// The overlay engine's two compute shaders, compiled from the engine's own HLSL text to SPIR-V at
// build time and run on a Vulkan device (Mesa's software device is enough) over small textures.
// Their results are compared with a reference computed here on the CPU: `downsample` samples the
// captured image bilinearly at the pixel centres of the smaller image and makes it opaque;
// `composite` adds the full image's detail to the neural result,
// saturate(loDlss + hiRaw - loRaw), opaque.
//
// Leaks: the test runs under LeakSanitizer. The Vulkan loader unloads the drivers when the instance
// ends, and a driver's caches, referenced only from its own data, would then look leaked and come
// from "no module"; every library loaded by then stays loaded until the process ends
// (`keep_loaded_libraries`), and what the drivers keep for themselves is named in
// vulkan_driver.supp. Our own Vulkan objects are checked apart from that: the instance runs with
// the Khronos validation layer, which reports any object of ours still alive when the device or the
// instance ends (and any misuse of the API), and every report it makes fails the test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Binding numbers given to glslang at build time: textures from 0, samplers from 8, storage
// images from 16 (the HLSL registers t, s and u).
constexpr std::uint32_t kTextureBinding = 0;
constexpr std::uint32_t kSamplerBinding = 8;
constexpr std::uint32_t kStorageBinding = 16;

// One 8-bit RGBA image in memory, channels in R, G, B, A order whatever the GPU format.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<float, 4> at(std::int64_t x, std::int64_t y) const {
        x = std::clamp<std::int64_t>(x, 0, width - 1);
        y = std::clamp<std::int64_t>(y, 0, height - 1);
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
};

// Busy, deterministic content with strong pixel-to-pixel differences, so that a sample taken at
// the wrong place or with the wrong filter shows.
Image noise_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    std::uint32_t s = seed;
    for (auto& b : img.rgba) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(s >> 24);
    }
    return img;
}

// Bilinear filtering with clamped addressing at normalized coordinates (u, v), mip 0.
std::array<float, 4> sample_bilinear(const Image& img, float u, float v) {
    float x = u * static_cast<float>(img.width) - 0.5f;
    float y = v * static_cast<float>(img.height) - 0.5f;
    float x0 = std::floor(x), y0 = std::floor(y);
    float fx = x - x0, fy = y - y0;
    auto ix = static_cast<std::int64_t>(x0), iy = static_cast<std::int64_t>(y0);
    auto a = img.at(ix, iy), b = img.at(ix + 1, iy), c = img.at(ix, iy + 1), d = img.at(ix + 1, iy + 1);
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) {
        float top = a[i] + (b[i] - a[i]) * fx;
        float bottom = c[i] + (d[i] - c[i]) * fx;
        out[i] = top + (bottom - top) * fy;
    }
    return out;
}

std::uint8_t unorm8(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

Image reference_downsample(const Image& src, std::uint32_t w, std::uint32_t h) {
    Image out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto c = sample_bilinear(src, (x + 0.5f) / w, (y + 0.5f) / h);
            std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = unorm8(c[0]);
            p[1] = unorm8(c[1]);
            p[2] = unorm8(c[2]);
            p[3] = 255;
        }
    return out;
}

Image reference_composite(const Image& full_raw, const Image& neural_src, const Image& neural_out) {
    std::uint32_t w = full_raw.width, h = full_raw.height;
    Image out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            auto hi = full_raw.at(x, y);
            auto lo = sample_bilinear(neural_src, u, v);
            auto dlss = sample_bilinear(neural_out, u, v);
            std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            for (int i = 0; i < 3; ++i) p[i] = unorm8(dlss[i] + (hi[i] - lo[i]));
            p[3] = 255;
        }
    return out;
}

std::vector<std::uint32_t> read_spirv(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Direct3D takes a storage texture's format from its view; Vulkan wants it declared in the
// shader, and glslang gives `RWTexture2D<unorm float4>` a 32-bit float format. The one storage
// image of each shader is declared 8-bit normalized here, as the engine's views are.
int declare_storage_rgba8(std::vector<std::uint32_t>& words) {
    constexpr std::uint32_t kOpTypeImage = 25, kSampledStorage = 2, kFormatRgba32f = 1, kFormatRgba8 = 4;
    int patched = 0;
    for (std::size_t i = 5; i < words.size();) {
        std::uint32_t count = words[i] >> 16, opcode = words[i] & 0xFFFF;
        if (count == 0) break;
        if (opcode == kOpTypeImage && count >= 9 && words[i + 7] == kSampledStorage && words[i + 8] == kFormatRgba32f) {
            words[i + 8] = kFormatRgba8;
            ++patched;
        }
        i += count;
    }
    return patched;
}

// Takes one more reference, never dropped, on every library loaded so far, so that a driver the
// Vulkan loader closes stays mapped: its data is still searched for pointers and its code still
// has a name when the leak report is made at exit.
void keep_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// A Vulkan structure with its type set and everything else zero.
template <class T>
T vk(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

#define VK_OK(call) ASSERT_EQ((call), VK_SUCCESS) << #call

class VulkanShaders : public ::testing::Test {
protected:
    struct GpuImage {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkFormat format = VK_FORMAT_UNDEFINED;
        std::uint32_t width = 0, height = 0;
    };

    void SetUp() override {
        auto app = vk<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        app.apiVersion = VK_API_VERSION_1_0;
        auto ici = vk<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        ici.pApplicationInfo = &app;
        const char* layers[] = {kValidationLayer};
        const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
        ici.enabledLayerCount = 1;
        ici.ppEnabledLayerNames = layers;
        ici.enabledExtensionCount = 1;
        ici.ppEnabledExtensionNames = extensions;
        // The same messenger is chained to the instance's creation, for what happens while the
        // instance itself is made and ended, and made for everything in between.
        auto messenger = vk<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
        messenger.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        // Performance advice is left out: the images stay in the GENERAL layout, as the engine's do.
        messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
        messenger.pfnUserCallback = [](VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                       const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) -> VkBool32 {
            static_cast<VulkanShaders*>(self)->validation_reports_.push_back(data->pMessage ? data->pMessage : "?");
            return VK_FALSE;
        };
        messenger.pUserData = this;
        ici.pNext = &messenger;
        VkResult created = vkCreateInstance(&ici, nullptr, &instance_);
        if (created == VK_ERROR_LAYER_NOT_PRESENT)
            FAIL() << "the Vulkan validation layer is missing (install vulkan-validationlayers)";
        if (created != VK_SUCCESS)
            GTEST_SKIP() << "no Vulkan loader or driver on this system (install mesa-vulkan-drivers)";
        auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
        ASSERT_NE(create_messenger, nullptr);
        VK_OK(create_messenger(instance_, &messenger, nullptr, &messenger_));
        std::uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance_, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance_, &count, devices.data());
        for (VkPhysicalDevice d : devices) {
            std::uint32_t qn = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, nullptr);
            std::vector<VkQueueFamilyProperties> families(qn);
            vkGetPhysicalDeviceQueueFamilyProperties(d, &qn, families.data());
            for (std::uint32_t q = 0; q < qn; ++q)
                if (families[q].queueFlags & VK_QUEUE_COMPUTE_BIT) {
                    physical_ = d;
                    family_ = q;
                    break;
                }
            if (physical_) break;
        }
        if (!physical_) GTEST_SKIP() << "no Vulkan device with a compute queue (install mesa-vulkan-drivers)";

        float priority = 1.0f;
        auto qci = vk<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        qci.queueFamilyIndex = family_;
        qci.queueCount = 1;
        qci.pQueuePriorities = &priority;
        auto dci = vk<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &qci;
        VK_OK(vkCreateDevice(physical_, &dci, nullptr, &device_));
        vkGetDeviceQueue(device_, family_, 0, &queue_);

        auto pci = vk<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        pci.queueFamilyIndex = family_;
        pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        VK_OK(vkCreateCommandPool(device_, &pci, nullptr, &pool_));

        // The engine's linear-clamp sampler: linear filtering, clamped on every axis, mip 0 only.
        auto sci = vk<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
        sci.magFilter = sci.minFilter = VK_FILTER_LINEAR;
        sci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sci.minLod = sci.maxLod = 0.0f;
        VK_OK(vkCreateSampler(device_, &sci, nullptr, &sampler_));
    }

    void TearDown() override {
        keep_loaded_libraries();
        if (device_) {
            vkDeviceWaitIdle(device_);
            for (auto& img : images_) {
                vkDestroyImageView(device_, img.view, nullptr);
                vkDestroyImage(device_, img.image, nullptr);
                vkFreeMemory(device_, img.memory, nullptr);
            }
            for (VkPipeline p : pipelines_) vkDestroyPipeline(device_, p, nullptr);
            for (VkPipelineLayout l : layouts_) vkDestroyPipelineLayout(device_, l, nullptr);
            for (VkDescriptorSetLayout l : set_layouts_) vkDestroyDescriptorSetLayout(device_, l, nullptr);
            for (VkShaderModule m : modules_) vkDestroyShaderModule(device_, m, nullptr);
            for (VkDescriptorPool p : descriptor_pools_) vkDestroyDescriptorPool(device_, p, nullptr);
            vkDestroySampler(device_, sampler_, nullptr);
            vkDestroyCommandPool(device_, pool_, nullptr);
            vkDestroyDevice(device_, nullptr);
        }
        if (messenger_) {
            auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
            destroy_messenger(instance_, messenger_, nullptr);
        }
        if (instance_) vkDestroyInstance(instance_, nullptr);
        for (const std::string& report : validation_reports_) ADD_FAILURE() << "Vulkan validation: " << report;
    }

    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) {
        VkPhysicalDeviceMemoryProperties props;
        vkGetPhysicalDeviceMemoryProperties(physical_, &props);
        for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
        ADD_FAILURE() << "no memory type";
        return 0;
    }

    // Runs `record` in one command buffer and waits for it.
    template <class F>
    void submit(F record) {
        auto ai = vk<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        ai.commandPool = pool_;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        VkCommandBuffer cb;
        VK_OK(vkAllocateCommandBuffers(device_, &ai, &cb));
        auto bi = vk<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
        record(cb);
        vkEndCommandBuffer(cb);
        auto si = vk<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        VK_OK(vkQueueSubmit(queue_, 1, &si, VK_NULL_HANDLE));
        VK_OK(vkQueueWaitIdle(queue_));
        vkFreeCommandBuffers(device_, pool_, 1, &cb);
    }

    static void barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
        auto b = vk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &b);
    }

    struct Staging {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mapped = nullptr;
    };
    Staging staging(VkDeviceSize size) {
        Staging s;
        auto bci = vk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        bci.size = size;
        bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        EXPECT_EQ(vkCreateBuffer(device_, &bci, nullptr, &s.buffer), VK_SUCCESS);
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, s.buffer, &req);
        auto mai = vk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        mai.allocationSize = req.size;
        mai.memoryTypeIndex =
            memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        EXPECT_EQ(vkAllocateMemory(device_, &mai, nullptr, &s.memory), VK_SUCCESS);
        vkBindBufferMemory(device_, s.buffer, s.memory, 0);
        vkMapMemory(device_, s.memory, 0, size, 0, &s.mapped);
        return s;
    }
    void release(Staging& s) {
        vkUnmapMemory(device_, s.memory);
        vkDestroyBuffer(device_, s.buffer, nullptr);
        vkFreeMemory(device_, s.memory, nullptr);
    }

    // A texture in GENERAL layout. B8G8R8A8 textures hold the image with red and blue swapped in
    // memory, as the captured frames do; the shader sees R, G, B, A either way.
    GpuImage& texture(VkFormat format, const Image& content) {
        GpuImage img;
        img.format = format;
        img.width = content.width;
        img.height = content.height;
        auto ci = vk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        ci.imageType = VK_IMAGE_TYPE_2D;
        ci.format = format;
        ci.extent = {content.width, content.height, 1};
        ci.mipLevels = 1;
        ci.arrayLayers = 1;
        ci.samples = VK_SAMPLE_COUNT_1_BIT;
        ci.tiling = VK_IMAGE_TILING_OPTIMAL;
        ci.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                   (format == VK_FORMAT_R8G8B8A8_UNORM ? VK_IMAGE_USAGE_STORAGE_BIT : 0);
        ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        EXPECT_EQ(vkCreateImage(device_, &ci, nullptr, &img.image), VK_SUCCESS);
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, img.image, &req);
        auto mai = vk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        EXPECT_EQ(vkAllocateMemory(device_, &mai, nullptr, &img.memory), VK_SUCCESS);
        vkBindImageMemory(device_, img.image, img.memory, 0);
        auto vci = vk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vci.image = img.image;
        vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vci.format = format;
        vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        EXPECT_EQ(vkCreateImageView(device_, &vci, nullptr, &img.view), VK_SUCCESS);

        std::vector<std::uint8_t> bytes = content.rgba;
        if (format == VK_FORMAT_B8G8R8A8_UNORM)
            for (std::size_t i = 0; i < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
        Staging s = staging(bytes.size());
        std::memcpy(s.mapped, bytes.data(), bytes.size());
        submit([&](VkCommandBuffer cb) {
            barrier(cb, img.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {img.width, img.height, 1};
            vkCmdCopyBufferToImage(cb, s.buffer, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            barrier(cb, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
        });
        release(s);
        images_.push_back(img);
        return images_.back();
    }

    Image read_back(const GpuImage& img) {
        Image out{img.width, img.height, std::vector<std::uint8_t>(static_cast<std::size_t>(img.width) * img.height * 4)};
        Staging s = staging(out.rgba.size());
        submit([&](VkCommandBuffer cb) {
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {img.width, img.height, 1};
            vkCmdCopyImageToBuffer(cb, img.image, VK_IMAGE_LAYOUT_GENERAL, s.buffer, 1, &region);
        });
        std::memcpy(out.rgba.data(), s.mapped, out.rgba.size());
        release(s);
        return out;
    }

    // Runs one of the engine's shaders over `textures` (t0, t1, …) into `target` (u0), with
    // thread groups of 8 x 8 covering the target as the engine dispatches them.
    void run_shader(const char* spirv_path, const std::vector<const GpuImage*>& textures, const GpuImage& target) {
        std::vector<std::uint32_t> code = read_spirv(spirv_path);
        ASSERT_GT(code.size(), 5u) << spirv_path;
        ASSERT_EQ(declare_storage_rgba8(code), 1) << spirv_path;
        auto mci = vk<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        mci.codeSize = code.size() * 4;
        mci.pCode = code.data();
        VkShaderModule module;
        VK_OK(vkCreateShaderModule(device_, &mci, nullptr, &module));
        modules_.push_back(module);

        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (std::uint32_t i = 0; i < textures.size(); ++i)
            bindings.push_back({kTextureBinding + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        bindings.push_back({kSamplerBinding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        bindings.push_back({kStorageBinding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        auto lci = vk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        lci.bindingCount = static_cast<std::uint32_t>(bindings.size());
        lci.pBindings = bindings.data();
        VkDescriptorSetLayout set_layout;
        VK_OK(vkCreateDescriptorSetLayout(device_, &lci, nullptr, &set_layout));
        set_layouts_.push_back(set_layout);
        auto plci = vk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        plci.setLayoutCount = 1;
        plci.pSetLayouts = &set_layout;
        VkPipelineLayout layout;
        VK_OK(vkCreatePipelineLayout(device_, &plci, nullptr, &layout));
        layouts_.push_back(layout);
        auto cpci = vk<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
        cpci.stage = vk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        cpci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        cpci.stage.module = module;
        cpci.stage.pName = "main";
        cpci.layout = layout;
        VkPipeline pipeline;
        VK_OK(vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &cpci, nullptr, &pipeline));
        pipelines_.push_back(pipeline);

        VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4},
                                        {VK_DESCRIPTOR_TYPE_SAMPLER, 1},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
        auto dpci = vk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        dpci.maxSets = 1;
        dpci.poolSizeCount = 3;
        dpci.pPoolSizes = sizes;
        VkDescriptorPool descriptor_pool;
        VK_OK(vkCreateDescriptorPool(device_, &dpci, nullptr, &descriptor_pool));
        descriptor_pools_.push_back(descriptor_pool);
        auto dsai = vk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        dsai.descriptorPool = descriptor_pool;
        dsai.descriptorSetCount = 1;
        dsai.pSetLayouts = &set_layout;
        VkDescriptorSet set;
        VK_OK(vkAllocateDescriptorSets(device_, &dsai, &set));

        std::vector<VkDescriptorImageInfo> infos;
        infos.reserve(textures.size() + 2);
        std::vector<VkWriteDescriptorSet> writes;
        auto write = [&](std::uint32_t binding, VkDescriptorType type, VkDescriptorImageInfo info) {
            infos.push_back(info);
            auto w = vk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
            w.dstSet = set;
            w.dstBinding = binding;
            w.descriptorCount = 1;
            w.descriptorType = type;
            w.pImageInfo = &infos.back();
            writes.push_back(w);
        };
        for (std::uint32_t i = 0; i < textures.size(); ++i)
            write(kTextureBinding + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                  {VK_NULL_HANDLE, textures[i]->view, VK_IMAGE_LAYOUT_GENERAL});
        write(kSamplerBinding, VK_DESCRIPTOR_TYPE_SAMPLER, {sampler_, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
        write(kStorageBinding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, {VK_NULL_HANDLE, target.view, VK_IMAGE_LAYOUT_GENERAL});
        vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);

        submit([&](VkCommandBuffer cb) {
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
            vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
            vkCmdDispatch(cb, (target.width + 7) / 8, (target.height + 7) / 8, 1);
            barrier(cb, target.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
        });
    }

    static constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
    std::vector<std::string> validation_reports_;  // written by the driver's threads only while we wait on them
    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    std::uint32_t family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    std::deque<GpuImage> images_;  // handed out by reference
    std::vector<VkShaderModule> modules_;
    std::vector<VkDescriptorSetLayout> set_layouts_;
    std::vector<VkPipelineLayout> layouts_;
    std::vector<VkPipeline> pipelines_;
    std::vector<VkDescriptorPool> descriptor_pools_;
};

// Largest difference of any channel, in 8-bit steps, and where it is.
struct Difference {
    int worst = 0;
    std::string where;
};
Difference compare(const Image& got, const Image& want) {
    Difference d;
    for (std::size_t i = 0; i < want.rgba.size(); ++i) {
        int diff = std::abs(int(got.rgba[i]) - int(want.rgba[i]));
        if (diff > d.worst) {
            d.worst = diff;
            std::size_t px = i / 4;
            d.where = "pixel (" + std::to_string(px % want.width) + ", " + std::to_string(px / want.width) +
                      ") channel " + std::to_string(i % 4) + ": got " + std::to_string(got.rgba[i]) + ", want " +
                      std::to_string(want.rgba[i]);
        }
    }
    return d;
}

// Software devices filter with a few bits of sub-texel precision; two steps of 255 allow for that
// while any misplaced sample in this noise is off by far more.
constexpr int kTolerance = 2;

TEST_F(VulkanShaders, DownsampleSamplesPixelCentresAndIsOpaque) {
    struct Case {
        std::uint32_t src_w, src_h, dst_w, dst_h;
    };
    // Halving, an uneven ratio with sides that are not multiples of 8, and the same size.
    const Case cases[] = {{32, 24, 16, 12}, {37, 29, 20, 14}, {19, 11, 19, 11}};
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.src_w) + "x" + std::to_string(c.src_h) + " to " + std::to_string(c.dst_w) + "x" +
                     std::to_string(c.dst_h));
        Image src = noise_image(c.src_w, c.src_h, seed++);
        Image blank{c.dst_w, c.dst_h, std::vector<std::uint8_t>(static_cast<std::size_t>(c.dst_w) * c.dst_h * 4, 0)};
        const GpuImage& captured = texture(VK_FORMAT_B8G8R8A8_UNORM, src);
        const GpuImage& neural_src = texture(VK_FORMAT_R8G8B8A8_UNORM, blank);
        run_shader(KESTREL_DOWNSAMPLE_SPV, {&captured}, neural_src);
        Difference d = compare(read_back(neural_src), reference_downsample(src, c.dst_w, c.dst_h));
        EXPECT_LE(d.worst, kTolerance) << d.where;
    }
}

TEST_F(VulkanShaders, CompositeRestoresFullResolutionDetail) {
    const std::uint32_t full_w = 37, full_h = 29, render_w = 20, render_h = 14;
    Image full = noise_image(full_w, full_h, 11);
    Image low = noise_image(render_w, render_h, 12);
    Image neural = noise_image(render_w, render_h, 13);
    Image blank{full_w, full_h, std::vector<std::uint8_t>(static_cast<std::size_t>(full_w) * full_h * 4, 0)};
    const GpuImage& full_raw = texture(VK_FORMAT_B8G8R8A8_UNORM, full);
    const GpuImage& neural_src = texture(VK_FORMAT_R8G8B8A8_UNORM, low);
    const GpuImage& neural_out = texture(VK_FORMAT_R8G8B8A8_UNORM, neural);
    const GpuImage& out = texture(VK_FORMAT_R8G8B8A8_UNORM, blank);
    run_shader(KESTREL_COMPOSITE_SPV, {&full_raw, &neural_src, &neural_out}, out);

    Image got = read_back(out);
    Image want = reference_composite(full, low, neural);
    Difference d = compare(got, want);
    EXPECT_LE(d.worst, kTolerance) << d.where;
    // The noise drives the sum past both ends, so saturation is exercised on both sides.
    std::size_t zeros = 0, fulls = 0;
    for (std::size_t i = 0; i < want.rgba.size(); ++i) {
        if (i % 4 == 3) continue;
        zeros += want.rgba[i] == 0;
        fulls += want.rgba[i] == 255;
    }
    EXPECT_GT(zeros, 50u);
    EXPECT_GT(fulls, 50u);
}

TEST_F(VulkanShaders, CompositeOfAnUnchangedImageGivesTheFullImage) {
    // When the neural pass changes nothing, the composite pass must hand back the full image:
    // the bilinear upscale of the low-resolution copy cancels exactly.
    const std::uint32_t full_w = 40, full_h = 24;
    Image full = noise_image(full_w, full_h, 21);
    for (std::size_t i = 3; i < full.rgba.size(); i += 4) full.rgba[i] = 255;
    Image low = reference_downsample(full, 20, 12);
    Image blank{full_w, full_h, std::vector<std::uint8_t>(static_cast<std::size_t>(full_w) * full_h * 4, 0)};
    const GpuImage& full_raw = texture(VK_FORMAT_B8G8R8A8_UNORM, full);
    const GpuImage& neural_src = texture(VK_FORMAT_R8G8B8A8_UNORM, low);
    const GpuImage& neural_out = texture(VK_FORMAT_R8G8B8A8_UNORM, low);
    const GpuImage& out = texture(VK_FORMAT_R8G8B8A8_UNORM, blank);
    run_shader(KESTREL_COMPOSITE_SPV, {&full_raw, &neural_src, &neural_out}, out);
    Difference d = compare(read_back(out), full);
    EXPECT_LE(d.worst, 1) << d.where;
}

}  // namespace
