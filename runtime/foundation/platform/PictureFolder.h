#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// The folder of saved pictures and recordings: <data root>/Documents/CameraRoll.
std::string pictureFolder();

// Writes the bytes as a new file of the picture folder (made with its parents, owner only) under the
// next free name prefix_nnnn.extension (nnnn from 0001), readable and writable by its owner only;
// an existing file is never replaced nor followed. The file's path, or empty with `failure` set: 1
// when the disk is full, 2 for any other failure.
std::string writeNewPictureFile(
    const char* prefix, const char* extension, const std::vector<uint8_t>& bytes, int32_t* failure);

} // namespace tapestry
