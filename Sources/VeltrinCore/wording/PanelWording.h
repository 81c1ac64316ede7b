#pragma once

#include <string>

// The sentences of the application's file panels (the Open panel and the folder panel of
// saving) that are not the names of their parts.
namespace veltrin::PanelWording {

// Said inside the folder panel when the folder it shows cannot take a copy; Save Here then
// keeps the panel open.
inline constexpr const char* folderNotWritable =
    "Veltrin can't write in this folder. Choose another folder.";

// The folder panel's prompt while one of the folders listed is picked, which it saves in.
inline std::string saveIn(const std::string& folder) {
    return "Save in \u201c" + folder + "\u201d";
}

}  // namespace veltrin::PanelWording
