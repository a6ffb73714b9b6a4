// Whether Vulkan can compute on a graphics device here, asked of the Vulkan loader at run time so
// that the program also starts where Vulkan is not installed.
#pragma once

enum class TVulkanDevices {
    None,         // `loader` cannot be loaded, or Vulkan lists no device
    SoftwareOnly, // only processor devices: a software driver such as llvmpipe
    Graphics,     // a discrete, integrated or virtual GPU
};
TVulkanDevices ListVulkanDevices(const char* loader = "libvulkan.so.1");
