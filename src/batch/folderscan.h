// Finding the images of a folder as a file manager shows it, and the one name each file is known
// by, for the window's list and for batches run without it alike.
#pragma once

#include <QString>
#include <functional>

// The name a listed file is known by when names are compared: absolute, without "." and ".."
// parts or doubled slashes. Links are not followed; the name as given is what the user sees.
QString ListedName(const QString& path);

// Orders names as people read them, whatever the locale: runs of digits by their value (img2
// before img10), letters without regard to case; names that differ only there, by case.
// Negative, 0 or positive, as a comparison does.
int CompareNaturally(const QString& a, const QString& b);

// Hands `found` every image of a supported type in `folder`, and in its subfolders while
// `includeSubfolders` holds (read at each folder), depth first, each folder in name order: its
// subfolders, then its images. A linked subfolder is scanned like any other, but no folder twice.
void ScanFolder(const QString& folder, const std::function<bool()>& includeSubfolders,
                const std::function<void(const QString& path)>& found);
