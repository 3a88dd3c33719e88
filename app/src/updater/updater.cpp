/*
 * Fetches the update manifest and package over HTTP and installs a package once its signature
 * checks out. `check` tries the configured endpoints in order. `download` fetches the offered
 * package's bytes within the package limits. `install` verifies the signature and then the signed
 * version before the program folder is replaced. `download_and_install` runs the cheap checks
 * first and then chains the two steps.
 */
#include "updater/updater.h"

#include "net/http_client.h"
#include "net/http_status.h"
#include "net/url_text.h"
#include "updater/minisign.h"
#include "updater/signed_version.h"

namespace updater {

namespace {

// Integer division: 1.5 MiB shows as "1 MiB", and anything under 1 MiB as "0 MiB".
std::string mib(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

struct BodyTexts {
  std::string refused;  // "the update address", "the update package's address"
  std::string too_large;
  std::string cut_short;
};

// One GET whose whole body is wanted, within a deadline and a body-size cap.
util::Result<std::string> fetch_body(const std::string& url, std::chrono::milliseconds deadline,
                                     const net::http::ClientLimits& client_limits, const BodyTexts& texts) {
  auto client = net::http::Client::make(deadline, client_limits);
  if (!client) return util::Error{client.error()};
  net::http::Request request;
  request.url = url;
  auto reply = client->send(request, net::http::BodyPolicy::on_success);
  if (!reply) return util::Error{reply.error()};
  const std::string shown = " (" + net::url_for_text(url) + ")";
  // Any status outside 2xx fails here, before the body's flags are looked at.
  if (reply->status < 200 || reply->status > 299) {
    return util::Error{texts.refused + " answered " + net::status_text(reply->status) + shown};
  }
  // An oversized body is reported as too large, not as cut short.
  if (reply->body_over_limit) return util::Error{texts.too_large + shown};
  if (!reply->body_complete) return util::Error{texts.cut_short + shown};
  return std::move(reply->body);
}

util::Result<std::string> fetch_manifest(const std::string& url, const Limits& limits) {
  net::http::ClientLimits client_limits;
  // Only the body cap is set; redirects keep the client's default limit, unlike the package
  // download.
  client_limits.max_body_bytes = limits.max_manifest_bytes;
  return fetch_body(url, limits.check_deadline, client_limits,
                    {"the update address", "the update manifest is larger than " + mib(limits.max_manifest_bytes),
                     "the update manifest did not arrive whole"});
}

}  // namespace

util::Result<std::optional<Offer>> check(const Settings& settings, const util::SemVer& running,
                                         const Limits& limits) {
  // Returned as is when the endpoint list is empty; otherwise the last endpoint's failure replaces
  // it.
  util::Error last{"no update address is configured"};
  for (const std::string& url : settings.endpoints) {
    auto text = fetch_manifest(url, limits);
    if (!text) {
      last = util::Error{text.error()};
      continue;
    }
    auto manifest = parse_manifest(*text);
    if (!manifest) {
      last = util::Error{manifest.error()};
      continue;
    }
    // The first endpoint whose manifest parses decides the result; later endpoints are not tried.
    return offer_from(*manifest, running);
  }
  return last;
}

util::Result<std::string> download(const Offer& offer, const Limits& limits) {
  if (!offer.package) {
    return util::Error{"the update manifest offers no package for " + std::string(kPlatform)};
  }
  net::http::ClientLimits client_limits;
  client_limits.max_body_bytes = limits.max_package_bytes;
  client_limits.max_redirects = limits.max_redirects;
  return fetch_body(offer.package->url, limits.download_deadline, client_limits,
                    {"the update package's address", "the update package is larger than " + mib(limits.max_package_bytes),
                     "the download of the update was cut short"});
}

util::Status install(const Offer& offer, std::string_view package, const Settings& settings,
                     const InstallTarget& target, const SwapOptions& options) {
  if (!offer.package) {
    return util::Error{"the update manifest offers no package for " + std::string(kPlatform)};
  }
  // The key is parsed again here even after `download_and_install` checked it, since `install` can
  // be called on its own.
  auto key = parse_public_key(settings.pubkey);
  if (!key) return util::Error{key.error()};
  auto signature = parse_signature(offer.package->signature);
  if (!signature) return util::Error{signature.error()};
  // Before anything is written: the bytes are the signer's, and the signer says they are the version on
  // offer. The checks of what the package unpacks to follow in `replace_program_folder`.
  if (util::Status verified = verify(*key, *signature, package); !verified) return verified;
  if (util::Status same = check_signed_version(*signature, offer.version); !same) return same;
  // The folder replacement receives the same package bytes that were just verified.
  return replace_program_folder(target.program_dir, target.executable_name, offer.version, package, options);
}

util::Status download_and_install(const Offer& offer, const Settings& settings, const InstallTarget& target,
                                  const Limits& limits, const SwapOptions& options) {
  // A key that cannot verify anything, or a folder the update cannot be written to, is reported before the
  // download, not after.
  if (auto key = parse_public_key(settings.pubkey); !key) return util::Error{key.error()};
  if (util::Status s = check_program_folder_writable(target.program_dir); !s) return s;
  auto package = download(offer, limits);
  if (!package) return util::Error{package.error()};
  // The folder's writability was checked before the download, but `install` does not check it
  // again.
  return install(offer, *package, settings, target, options);
}

}  // namespace updater
