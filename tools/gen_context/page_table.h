#pragma once

#include <filesystem>
#include <string>

namespace gen_context {

/// The C++ definition of `context::embedded_page_files()`: every regular file below `page_folder`, Brotli
/// compressed, keyed "/" + its path below the folder, sorted by key, with its content type and the script
/// hash of "app.js". A missing folder gives an empty table and an empty hash. Throws BuildError when a file
/// cannot be read or compressed.
std::string page_table_source(const std::filesystem::path& page_folder);

}  // namespace gen_context
