/*
 * Fills a TAppIdentity. The web host and folders are set before the version block is read, so they
 * stay set when that read throws.
 */
#include "appidentity.h"

#include "about/versioninfo.h"
#include "platform/files.h"

TAppIdentity ReadAppIdentity(const std::function<void(const std::exception&)>& onUnreadableVersion)
{
    TAppIdentity identity;
    identity.webHost = QStringLiteral(GRANDORA_WEB_HOST);
    identity.dataFolder = platform::ProgramDataFolder();
    identity.upscalerFolder = platform::ProgramDataFolder() + QStringLiteral("realesrgan/");
    const QString executable = platform::ExecutablePath();
    try {
        const TEXEVersionData version = ReadEXEVersionData(executable);
        identity.companyName = version.CompanyName;
        identity.productName = version.ProductName;
    } catch (const std::exception& error) {
        onUnreadableVersion(error);
        // On failure, the names, version and title are left empty.
        return identity;
    }
    const std::uint32_t versionMS = ReadFileVersionMS(executable);
    // The high 16 bits are the major number and the low 16 the minor, so 0x00030007 gives "3.7".
    identity.version = QStringLiteral("%1.%2").arg(versionMS >> 16).arg(versionMS & 0xFFFF);
    identity.title = identity.companyName + QStringLiteral(" - ") + identity.productName;
    return identity;
}
