/*
 * Loads the Vulkan loader by name at run time and creates a bare Vulkan 1.0 instance through
 * vkGetInstanceProcAddr. It then sorts the physical devices that instance lists into three
 * outcomes: a GPU among them, only other device types, or none. Every failure along the way, from
 * loading to enumeration, ends in None unless some device was already listed. The instance and the
 * library are both released before returning.
 */
#include "vulkandevices.h"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <dlfcn.h>
#include <vector>

TVulkanDevices ListVulkanDevices(const char* loader)
{
    // RTLD_LOCAL keeps the loader's symbols out of the global namespace. Every entry point is
    // fetched through vkGetInstanceProcAddr rather than linked, so a missing library only yields
    // None.
    void* library = ::dlopen(loader, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return TVulkanDevices::None;
    const auto getProc =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(library, "vkGetInstanceProcAddr"));
    bool graphics = false;
    bool any = false;
    const auto createInstance =
        getProc ? reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance"))
                : nullptr;
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    VkInstance instance = VK_NULL_HANDLE;
    // No layers or extensions are requested, so creation depends only on a working loader and
    // driver.
    if (createInstance && createInstance(&info, nullptr, &instance) == VK_SUCCESS) {
        const auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
            getProc(instance, "vkEnumeratePhysicalDevices"));
        const auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
            getProc(instance, "vkGetPhysicalDeviceProperties"));
        const auto destroy =
            reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
        std::uint32_t count = 0;
        // Two calls: the first gets the count, the second fills a vector of that size.
        if (enumerate && properties && enumerate(instance, &count, nullptr) == VK_SUCCESS) {
            std::vector<VkPhysicalDevice> devices(count);
            // VK_INCOMPLETE is a positive success code, so a list cut short is still read up to
            // the count written back.
            if (enumerate(instance, &count, devices.data()) >= VK_SUCCESS) {
                any = count > 0;
                for (std::uint32_t i = 0; i < count; ++i) {
                    VkPhysicalDeviceProperties device{};
                    properties(devices[i], &device);
                    // A CPU or other device type leaves graphics false but still sets any, which
                    // gives SoftwareOnly.
                    graphics = graphics ||
                               device.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ||
                               device.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ||
                               device.deviceType == VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
                }
            }
        }
        // The instance is destroyed before the library that provides vkDestroyInstance is closed.
        if (destroy)
            destroy(instance, nullptr);
    }
    ::dlclose(library);
    return graphics ? TVulkanDevices::Graphics
           : any    ? TVulkanDevices::SoftwareOnly
                    : TVulkanDevices::None;
}
