/*
 * Serves the program's own page scheme, using each request's path as the key. A Source made at
 * registration chooses the place to read from: the embedded page files, or the files on disk under
 * a folder when one is given. The web context hands the Source to every request and frees it with
 * the handler. A found body goes out as a memory stream with a content type and status 200; a
 * missing one fails as not found.
 */
#include "shell/bridge/page_scheme.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "shell/bridge/bridge.h"

namespace shell {
namespace {

// Searches the list in order. A key that is not listed is sent with the generic binary type.
std::string_view content_type_for(const context::PageFiles& files, std::string_view key) {
  for (const auto& f : files.files)
    if (f.key == key) return f.content_type;
  return "application/octet-stream";
}

struct Source {
  const context::PageFiles* files;
  std::string folder;
};

std::optional<std::string> read_from_folder(const std::string& folder, const std::string& key) {
  // Only keys that begin with '/' and contain no "/.." are read. So "/../x" or "x" answers not
  // found.
  if (key.empty() || key[0] != '/' || key.find("/..") != std::string::npos) return std::nullopt;
  std::ifstream in(folder + key, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // Reads the whole file into memory in one go.
  out << in.rdbuf();
  return out.str();
}

std::string_view content_type_by_extension(std::string_view key) {
  // Any other extension, images included, is sent as text/plain.
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  return "text/plain";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* source = static_cast<const Source*>(data);
  const auto* files = source->files;
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string key = path ? path : "";
  // An empty folder selects the embedded files.
  auto body = source->folder.empty() ? context::read_page_file(*files, key) : read_from_folder(source->folder, key);
  if (!body) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gssize>(body->size());
  // The bytes move to the heap so that they outlive this call. The stream's free function does
  // nothing, because the bytes belong to the data attached below.
  auto* heap = new std::string(std::move(*body));
  GInputStream* stream = g_memory_input_stream_new_from_data(heap->data(), size, [](gpointer) {});
  // The stream does not own the bytes; tie them to the stream's life.
  g_object_set_data_full(G_OBJECT(stream), "ktc-bytes", heap, [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  const std::string type(source->folder.empty() ? content_type_for(*files, key) : content_type_by_extension(key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only this function's own references once the request has been finished with the
  // response.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const context::PageFiles* files,
                          const std::string& folder) {
  const std::string scheme(page_scheme());
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, new Source{files, folder},
                                         [](gpointer p) { delete static_cast<Source*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Registering the scheme as secure lets its pages count as secure contexts.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

// The file is appended as given, with no escaping. Serve reads only the path, so the host
// "localhost" is never checked.
std::string page_url(std::string_view file) { return std::string(page_scheme()) + "://localhost/" + std::string(file); }

}  // namespace shell
