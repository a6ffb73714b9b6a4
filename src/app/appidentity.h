// What the program is: its names and version from its own version block, the maker's web host
// and the folders it was installed with. Read once at start and handed to whoever needs it.
#pragma once

#include <QString>
#include <exception>
#include <functional>

struct TAppIdentity {
    QString companyName; // CompanyName of the executable's version block
    QString productName; // ProductName of the executable's version block
    QString title;       // companyName + " - " + productName
    QString version;     // "major.minor" of the executable's file version
    QString webHost;     // the maker's web host, for every address of the maker
    // The program's data beside the executable (Languages/, license.txt), ending with '/'.
    QString dataFolder;
    // The upscaler's folder with its models, ending with '/'.
    QString upscalerFolder;
};

// The identity of the running executable. When its version block cannot be read, the names and
// version stay empty and `onUnreadableVersion` is told why; the rest is still filled in.
TAppIdentity ReadAppIdentity(const std::function<void(const std::exception&)>& onUnreadableVersion);
